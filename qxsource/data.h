// Typed data: the walkers that manage data laid out by a type descriptor without knowing its
// type (default values, dispose, empty, release of variable parts, deep copy, conversion
// between compatible descriptors, the handle exchange around external code), the array sizing
// routines they rest on, and the flattened form of data (size, writer, the readers from a
// handle, a string and a stream, default data, type cast).
//
// Data is a block of packed bytes: scalars in place; strings, plain handles, paths and arrays as
// 4-byte handle fields that the data owns. A null handle is a valid empty value of its kind.
// Types are descriptor addresses, except in the At forms: a type handle and the byte offset of
// the descriptor inside it. A slot is the address of a 4-byte handle field. The walkers trust
// data made in memory; flattened images are untrusted and every length and count in them is
// checked against the bytes that hold it before anything is allocated.
#pragma once

#include "datatype.h"
#include "mgdefs.h"

// Arrays hold fewer than 2^30 bytes of elements.
constexpr int32 kArrayByteLimit = 1 << 30;

extern "C" {
// ---- Array sizing ----

// Number of significant bits of |v| (0 for 0).
int32 BitLength(int32 v);
// The product of n sizes (1 for n = 0); -1 for a negative size or a product of 2^30 or more.
int32 ArrayElemCount(int32 n, const int32* sizes);
// The same with the last size counted in 16-bit words (booleans).
int32 BoolArrayWordCount(int32 n, const int32* sizes);
// Sizes the array of element type elem and n dimensions to count elements (words for
// booleans); the dimension words are left to the caller. Elements that fall away are disposed,
// new ones cleared. kErrMemFull for a count beyond the limits or memory exhaustion.
[[nodiscard]] MgErr SetArraySize(const TypeDescriptor* elem, int32 n, Handle* slot, int32 count);
// Sizes the array like src (null: empty) and copies its n sizes.
[[nodiscard]] MgErr ResizeArrayDimsToMatch(const TypeDescriptor* elem, int32 n, Handle* slot, Handle src);

// ---- Typed data operations ----

// Gives fresh data (holding no handles) its default value. kErrMemFull; what was allocated stays
// in its fields for DisposeData.
[[nodiscard]] MgErr InitData(TypeDescriptor* td, void* data);
MgErr InitDataAt(Handle th, int32 off, void* data);
// Stores a new default array (fixed sizes of the descriptor) in the slot.
[[nodiscard]] MgErr InitArray(TypeDescriptor* arrayTd, Handle* slot);
// Frees every handle of the data (fields set to 0); members at or after end are left alone.
// Answer: the handle bytes given back.
int32 DisposeData(const TypeDescriptor* td, void* data, const void* end);
int32 DisposeDataAt(Handle th, int32 off, void* data, const void* end);
// Empties the data, keeping every top-level handle (length 0, size 0, empty path, zero sizes).
int32 EmptyData(const TypeDescriptor* td, void* data, const void* end);
int32 EmptyDataAt(Handle th, int32 off, void* data, const void* end);
int32 DisposeOrEmptyData(const TypeDescriptor* td, void* data, const void* end, int32 dispose);
int32 DisposeArrayElems(const TypeDescriptor* elem, int32 n, Handle h);
int32 EmptyArrayElems(const TypeDescriptor* elem, int32 n, int32 dispose, Handle h);
// Releases variable parts, skipping descriptors flagged keep (0x10) or stored default (0x20).
int32 EmptyVarData(const TypeDescriptor* td, void* data, const void* end);

// Deep copy into valid destination data of the same type, reusing its handles.
[[nodiscard]] MgErr CopyData(const TypeDescriptor* td, const void* src, void* dst);
MgErr CopyStringHandle(Handle src, Handle* slot);
MgErr CopyPlainHandle(Handle src, Handle* slot);
MgErr CopyPathHandle(Handle src, Handle* slot);
[[nodiscard]] MgErr CopyArrayHandle(const TypeDescriptor* arrayTd, Handle src, Handle* slot);
// Copies data of one descriptor into data of a compatible other one. kErrBadArg for blocks of
// different sizes; incompatible pairs are internal failures.
[[nodiscard]] MgErr ConvertData(const TypeDescriptor* srcTd, const TypeDescriptor* dstTd, const void* src,
                                void* dst);
[[nodiscard]] MgErr ConvertArrayData(const TypeDescriptor* srcArrayTd, const TypeDescriptor* dstArrayTd,
                                     Handle src, Handle* slot);

// ---- Handles around calls of external code ----

// Sets *count to the number of handles HandlesToPointers lists for the data (data may be null);
// answers 1 when the count depends on the values, else 0.
int32 CountDataHandles(const TypeDescriptor* td, const void* data, int32* count);
int32 CountDataHandlesAt(Handle th, int32 off, const void* data, int32* count);
// Replaces the string (code 0x30) and array handles of the data by the addresses of their bytes,
// appending each handle to the list {u32 count, handles} (sized by the caller); copy, when
// given, receives the same values and the scalars. kErrBadArg when the list is too small or the
// type holds other handle kinds (internal failure).
MgErr HandlesToPointers(void* data, void* copy, Handle th, int32 off, Handle list);
// Undoes HandlesToPointers, taking the handles back from the list in order (its count word is the
// read position, 0 at the start); scalars come back from the copy into the data.
MgErr PointersToHandles(void* data, void* copy, Handle th, int32 off, Handle list);
}
