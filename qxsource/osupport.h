// Object support: walking the elements of a cluster's data.
#pragma once

#include "datatype.h"
#include "mgdefs.h"

extern "C" {
// The data offset of element n of the cluster *desc whose data starts at offset (which must be
// aligned for its first element), each element placed after the previous one by
// AlignDataOffset; *desc then names element n. A descriptor that is not a cluster answers the
// offset unchanged. An element number outside the cluster is an internal failure: the offset
// and *desc stay unchanged.
int32 ClusterElemOffset(const TypeDescriptor** desc, int32 offset, int32 n);
}
