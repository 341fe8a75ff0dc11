// Arrays: element counts and size limits, the sizing routines (set a size, size like another
// array, size to the smaller of two), insert and delete in every dimension at once, block
// replacement, changing the number of dimensions, and the array primitives that compiled code
// calls through the routine table (reshape, initialise, transpose, rotate, reverse, split), with
// the reading of a number from a string at an offset.
//
// An array is a data-zone handle: n i32 dimension sizes, outermost first, then the elements in
// row-major order from AlignDataOffset(element, 4n). Booleans are packed 16 to a 16-bit word,
// most significant bit first, each run of the last dimension starting on a new word. A null
// handle is an empty array. A counted handle {i32 count, elements} is the one-dimensional form
// used without a descriptor.
//
// Limits: element counts stay below 2^30 (ArrayElemCount refuses products whose bit lengths add
// to 31 or more), and count x element size below 2^30 bytes; boolean word counts below 2^29.
// Counts beyond the limits and memory exhaustion give kErrMemFull (2) with the array unchanged.
// A missing handle where one is required, a fill address of -1 and invalid counts found in an
// existing array are internal failures (reported, kErrBadArg returned).
//
// "Type" is the element descriptor; the At forms take a type handle and the descriptor's byte
// offset in it. A slot is the address of a handle field; a null handle in it is allowed unless
// said otherwise.
#pragma once

#include "datatype.h"
#include "objheap.h"
#include "mgdefs.h"

extern "C" {

// Number of significant bits of |v| (0 for 0, 32 for -2^31).
int32 BitLength(int32 v);
// Product of the n sizes (1 for n = 0); -1 for a negative size or a product of 2^30 or more.
int32 ArrayElemCount(int32 n, const int32* sizes);
// The same over the first n - 1 sizes times ceil(last / 16): 16-bit words of a boolean array.
int32 BoolArrayWordCount(int32 n, const int32* sizes);

// ---- Sizing ----
// Sizes the array to count elements (words for booleans); the dimension words are the caller's.
[[nodiscard]] MgErr SetArraySize(const TypeDescriptor* td, int32 n, Handle* slot, int32 count);
[[nodiscard]] MgErr SetArraySizeAt(Handle th, int32 off, int32 n, Handle* slot, int32 count);
// SetArraySize with the built-in descriptor numbered code (numeric codes 1-14).
[[nodiscard]] MgErr SetNumArraySize(int32 code, int32 n, Handle* slot, int32 count);

// Sizes like src and copies its n sizes (zeros for a null source).
[[nodiscard]] MgErr ResizeArrayDimsToMatch(const TypeDescriptor* td, int32 n, Handle* slot, Handle src);
[[nodiscard]] MgErr ResizeArrayDimsToMatchAt(Handle th, int32 off, int32 n, Handle* slot, Handle src);
[[nodiscard]] MgErr ResizeBoolArrayDimsToMatch(int32 n, Handle* slot, Handle src);
[[nodiscard]] MgErr ResizeNDArrayToMatch(int32 elemSize, int32 headerSize, int32 n, Handle* slot, Handle src);
[[nodiscard]] MgErr ResizeArrayToMatch(const TypeDescriptor* td, Handle* slot, Handle src);
[[nodiscard]] MgErr ResizeArrayToMatchAt(Handle th, int32 off, Handle* slot, Handle src);
[[nodiscard]] MgErr ResizeBoolArrayToMatch(Handle* slot, Handle src);
[[nodiscard]] MgErr SetCountedHandleSize(int32 elemSize, int32 headerSize, Handle* slot, Handle src);

// Sizes to the smaller element count of a and b and copies that array's sizes (a on a tie; the
// boolean n-dimensional form compares word counts first, then element counts).
[[nodiscard]] MgErr ResizeArrayDimsToMin(const TypeDescriptor* td, int32 n, Handle* slot, Handle a, Handle b);
[[nodiscard]] MgErr ResizeArrayDimsToMinAt(Handle th, int32 off, int32 n, Handle* slot, Handle a, Handle b);
[[nodiscard]] MgErr ResizeBoolArrayDimsToMin(int32 n, Handle* slot, Handle a, Handle b);
[[nodiscard]] MgErr ResizeNDArrayToMin(int32 elemSize, int32 headerSize, int32 n, Handle* slot, Handle a, Handle b);
[[nodiscard]] MgErr ResizeArrayToMin(const TypeDescriptor* td, Handle* slot, Handle a, Handle b);
[[nodiscard]] MgErr ResizeArrayToMinAt(Handle th, int32 off, Handle* slot, Handle a, Handle b);
[[nodiscard]] MgErr ResizeBoolArrayToMin(Handle* slot, Handle a, Handle b);
[[nodiscard]] MgErr SetCountedHandleSizeToMin(int32 elemSize, int32 headerSize, Handle* slot, Handle a, Handle b);

// ---- Structure ----
// Inserts (positive counts) or deletes (negative counts) in every dimension at once; the mode
// is the sign of the first non-zero count and counts of the other sign become 0. Starts and
// counts are clamped in place. fill (may be null: the element's default) is the value of new
// elements; for booleans new bits are true when the i16 at fill is negative. td is the array's
// own descriptor; h must exist.
[[nodiscard]] MgErr ArrayInsertDelete(const TypeDescriptor* arrayTd, Handle h, int32* starts, int32* counts,
                                      const void* fill);
// Replaces the block of dst from starts on by the elements of src (same descriptor, arrayTd).
[[nodiscard]] MgErr ReplaceArraySubset(const TypeDescriptor* arrayTd, Handle dst, const int32* starts, Handle src);
// Changes the number of dimensions of h from oldN to newN (fewer: the innermost sizes kept; more:
// new outer sizes of 1).
[[nodiscard]] MgErr ReshapeArrayDims(const TypeDescriptor* td, Handle h, int32 oldN, int32 newN);
[[nodiscard]] MgErr ReshapeArrayDimsAt(Handle th, int32 off, Handle h, int32 oldN, int32 newN);

// ---- Primitives ----
// Copies the source's elements into the destination sized by dstSizes (negative sizes are 0),
// padding with defaults. Not for booleans; both handles must exist and differ.
[[nodiscard]] MgErr ReshapeArray(Handle th, int32 off, Handle* srcSlot, Handle* dstSlot, int32 srcN, int32 dstN,
                                 const int32* dstSizes);
// Sizes the destination to sizes and sets every element to the value.
[[nodiscard]] MgErr InitializeArray(Handle th, int32 off, const void* value, Handle* dstSlot, int32 n,
                                    const int32* sizes);
// Transposes a two-dimensional array in its own handle through the caller's scratch handle.
[[nodiscard]] MgErr TransposeArray(Handle h, Handle* scratch, int32 elemSize, int32 headerSize);
[[nodiscard]] MgErr TransposeBoolArray(Handle h, Handle* scratch);
// Rotates count elements at first by k places (element i goes to (i + k) mod count); elemSize 0
// means packed booleans. Leaves the array as it was when no temporary block can be had.
void RotateArray(int32 k, int32 count, void* first, int32 elemSize);
// Reverses count elements at first in place; elemSize 0 means packed booleans.
void ReverseArray(int32 count, void* first, int32 elemSize);
// The first n bits of a one-dimensional boolean array into first, the following m into second
// (either slot may be null).
[[nodiscard]] MgErr SplitBoolArray(Handle src, int32 n, int32 m, Handle* first, Handle* second);

// Reads a number from the string's bytes at offset by kind (1 any number as the code, 64
// decimal integer, 66 hexadecimal, 67 octal) into result as numeric code; returns the offset
// after the characters used (offset when nothing was read).
int32 ScanNumberAt(Handle str, int32 offset, int32 kind, int32 code, void* result);

// ---- Charts ----
// The address of the newest value of the chart obj in the panel heap (or of its member index):
// data is the chart's value in the VI's data space, asked from the chart's owner when null. For
// a chart whose type is an array the newest entry of the circular history (ChartHistory in the
// VI's main data space) is taken; with a two-dimensional history the entry's element index of
// that row (0 when index is not below the row length). A cluster element or value answers its
// member index. 0 when there is no such data; an object that is not a chart with a history is an
// internal failure.
UPtr ObjElemDataAddr(ObjHeap heap, ObjID obj, UPtr data, int32 index);
}
