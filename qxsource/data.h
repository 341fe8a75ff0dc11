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
#include "math.h"
#include "mgdefs.h"

// Arrays hold fewer than 2^30 bytes of elements.
constexpr int32 kArrayByteLimit = 1 << 30;

struct VIRecord;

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
[[nodiscard]] MgErr InitDataAt(Handle th, int32 off, void* data);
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
[[nodiscard]] MgErr CopyStringHandle(Handle src, Handle* slot);
[[nodiscard]] MgErr CopyPlainHandle(Handle src, Handle* slot);
[[nodiscard]] MgErr CopyPathHandle(Handle src, Handle* slot);
[[nodiscard]] MgErr CopyArrayHandle(const TypeDescriptor* arrayTd, Handle src, Handle* slot);
// Copies data of one descriptor into data of a compatible other one. kErrBadArg for blocks of
// different sizes; incompatible pairs are internal failures.
[[nodiscard]] MgErr ConvertData(const TypeDescriptor* srcTd, const TypeDescriptor* dstTd, const void* src, void* dst);
[[nodiscard]] MgErr ConvertArrayData(const TypeDescriptor* srcArrayTd, const TypeDescriptor* dstArrayTd, Handle src,
                                     Handle* slot);

// ---- Handles around calls of external code ----

// Sets *count to the number of handles HandlesToPointers lists for the data (data may be null);
// answers 1 when the count depends on the values, else 0.
int32 CountDataHandles(const TypeDescriptor* td, const void* data, int32* count);
int32 CountDataHandlesAt(Handle th, int32 off, const void* data, int32* count);
// Replaces the string (code 0x30) and array handles of the data by the addresses of their bytes,
// appending each handle to the list {u32 count, handles} (sized by the caller); copy, when
// given, receives the same values and the scalars. kErrBadArg when the list is too small or the
// type holds other handle kinds (internal failure).
[[nodiscard]] MgErr HandlesToPointers(void* data, void* copy, Handle th, int32 off, Handle list);
// Undoes HandlesToPointers, taking the handles back from the list in order (its count word is the
// read position, 0 at the start); scalars come back from the copy into the data.
[[nodiscard]] MgErr PointersToHandles(void* data, void* copy, Handle th, int32 off, Handle list);

// ---- Flattened data ----

// Option bits of the option word of UnflattenFromStringOpts and TypeCastDataOpts.
constexpr int32 kFlatOptOldExt = 0x100000;   // extended numbers in the old 12-byte form
constexpr int32 kFlatOptEvenPad = 0x300000;  // pad byte before members at odd positions
// Result of UnflattenFromString for an image that ended early or was malformed.
constexpr int32 kFlatTooShort = 0x8000;

// Reader callback of UnflattenFromStream: 0 when all count bytes were read, kErrEOF when fewer
// were available, another code on error.
using FlatStreamReader = MgErr (*)(void* buf, int32 count, void* ctx);

// Bytes of the image (data null: the fixed part), under the calling thread's reading options.
int32 FlattenedSize(const TypeDescriptor* td, const void* data);
// Writes the image at dst (sized by FlattenedSize) and answers the address after it.
uInt8* FlattenData(uInt8* dst, const TypeDescriptor* td, const void* data);
// Sizes the string to the image plus its length word and writes both; the resize error.
[[nodiscard]] MgErr FlattenToString(Handle str, const TypeDescriptor* td, const void* data);
[[nodiscard]] MgErr FlattenToStringAt(Handle str, Handle th, int32 off, const void* data);
// The image in h (application zone; a new handle when null), or null when memory is full.
Handle FlattenToHandle(Handle h, const TypeDescriptor* td, const void* data);
Handle FlattenToHandleAt(Handle h, Handle th, int32 off, const void* data);
// Reads the image at start of src (avail bytes) into the data, reusing its handles; answers the
// bytes consumed, more than avail when the image is short or malformed (the data then holds
// what was read, still valid data of the type).
int32 UnflattenData(Handle src, int32 start, TypeDescriptor* td, void* data, int32 avail);
// The same, but the data changes only when the whole image was good.
int32 UnflattenFromHandle(Handle src, int32 start, TypeDescriptor* td, void* data, int32 avail);
int32 UnflattenFromHandleAt(Handle src, int32 start, Handle th, int32 off, void* data, int32 avail);
// Reads the image held in a string: 0, or kFlatTooShort (the data left as it was).
int32 UnflattenFromString(Handle str, TypeDescriptor* td, void* data);
int32 UnflattenFromStringAt(Handle str, Handle th, int32 off, void* data);
int32 UnflattenFromStringOpts(Handle str, TypeDescriptor* td, void* data, int32 options);
int32 UnflattenFromStringOptsAt(Handle str, Handle th, int32 off, void* data, int32 options);
// Reads an image through the reader: 0, or the first error (kErrBadArg for a bad length, tag or
// selector, kErrMemFull, or the reader's own), the data then left as it was.
[[nodiscard]] MgErr UnflattenFromStream(TypeDescriptor* td, void* data, FlatStreamReader reader, void* ctx);

// ---- Default data (the stored defaults of a VI's data space) ----

// 1 when a member of the cluster that holds handles is flagged neither keep nor stored default
// (unflagged clusters entered), else 0.
int32 TypeMapHandlesDefaulted(const TypeDescriptor* cluster);
// Bytes of the images of the cluster's stored-default members (unflagged clusters entered),
// the cluster's data at byte offset of base; -1 when they cannot be sized.
int32 DefaultDataSize(const TypeDescriptor* cluster, const void* base, int32 offset);
// Writes those images at dst; answers the address after them.
uInt8* FlattenDefaultMembers(const TypeDescriptor* cluster, const void* base, int32 offset, uInt8* dst);
// The default data of the VI's main data space in a new application-zone handle; null when
// memory is full (or, an internal failure, the VI has no data space).
Handle FlattenDefaultData(VIRecord** vi);
// Reads the stored defaults of the cluster at position start of the image (avail bytes) into
// the fresh data of the data space ds at byte offset; unflagged members that hold handles get
// their default value. Answers the bytes consumed, more than avail when the image is short or
// malformed or memory ran out (the members read so far keep their values); the offset after
// the cluster's last member goes to endOffset when given.
int32 UnflattenDefaults(Handle defaults, int32 start, TypeDescriptor* cluster, Handle ds, int32 offset, int32 avail,
                        int32* endOffset);
// A new main data space (data zone) of the VI's type map filled from its default data, its size
// word set; flags the type map keep when every member that holds handles is keep or stored
// default. Null when memory is full, the type map cannot lay out a data space or the default
// data is short or malformed (nothing then remains of it).
Handle NewDefaultData(VIRecord** vi, Handle defaults);

// ---- Type cast ----

// Reinterprets src (type at srcOff of srcTH) as the type at dstOff of dstTH through its byte
// image; src and dst are the handle itself for strings and arrays (one-dimensional), else the
// value's address. kErrMemFull for an image of 2^30 bytes or more or memory exhaustion,
// kErrBadArg when an array image holds fewer whole elements than it claims (even padding) or
// for a null destination; the destination then stays as it was.
[[nodiscard]] MgErr TypeCastData(Handle srcTH, int32 srcOff, Handle dstTH, int32 dstOff, void* src, void* dst);
// The same under the reading options of the option word.
[[nodiscard]] MgErr TypeCastDataOpts(Handle srcTH, int32 srcOff, Handle dstTH, int32 dstOff, void* src, void* dst,
                                     int32 options);
}

// ---- Where panel values lie ----
// Modes of oGetData.
constexpr int32 kGetDataValue = 0;  // the value; an array element is made when missing
constexpr int32 kGetDataDefault = 1;
constexpr int32 kGetDataDisplay = 2;  // an array element falls back to the default element
// Every answer here is 0 for "no data" (and a null handle out where one is given): a location
// read from a panel object or a data space that does not fit the handle holding it is no data,
// with a debug line naming the routine.

// The bit address of a Boolean stored at byte offset o: it names the top bit of the 16-bit
// value at o, also at an odd o.
constexpr int32 BoolBitAddress(int32 o) { return (o + 2 * (o & 1)) * 8; }
// The byte offset of the 16-bit word a bit address lies in, and its bit in that word.
constexpr int32 BitAddressWord(int32 b) { return (b & ~8) / 8; }
constexpr uInt16 BitAddressMask(int32 b) { return uInt16(0x8000u >> (b & 15)); }

extern "C" {
// slot 36 (heap, object, part or 0, mode, Handle* out or 0) of the classes that locate data.
int32 FPDCOOGetDataMethod(ObjHeap heap, ObjID dco, ObjID part, int32 mode, Handle* out);
int32 DDOOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 BoolOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 NumOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 CRampOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 SlideOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 RingOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 ClusterOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 ArrayOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 TableOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 RefNumOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);
int32 GraphOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out);

// The location of a member's data inside the cluster's data at base (an offset or an address):
// base plus the member's offset, its descriptor through *type; 0 (and a null type) when base
// is 0 or the object is not a member.
int32 ClusterElemData(ObjHeap heap, ObjID cluster, ObjID member, int32 base, const TypeDescriptor** type);
// The element the array object addresses (index list plus cell offsets) in the array handle:
// its address, for Boolean elements its bit address from the start of the handle's data; 0
// when it does not exist and may not be made. With mayGrow a variable dimension grows to hold
// it, new elements taking the array record's default element.
int32 IndArrElemOffset(ObjHeap heap, ObjID array, Handle arrayHandle, int32 mayGrow);
// What the array object's current cell shows of the array handle (null: no value): the
// element's address; for an array of Booleans its bit as the u16 0x8000 or 0, written into
// *boolWord, whose address is answered. Null past the end of the data.
void* ArrayCellElement(ObjHeap heap, ObjID array, Handle arrayHandle, uInt16* boolWord);
// The first indexes of an array's cells, read once for a walk over its cells: n is 0 when the
// array cannot show elements (no array type, no private area or index list).
struct ArrayCellWalk {
  int32 n;
  int32 boolean;
  int32 esize;
  int32 origins[8];
};
int32 ArrayCellWalkInit(ObjHeap heap, ObjID array, ArrayCellWalk* walk);
// The element cell (row, col) shows of the array handle, as ArrayCellElement answers it.
void* ArrayCellWalkElement(const ArrayCellWalk* walk, Handle arrayHandle, int32 row, int32 col, uInt16* boolWord);
// The default element of the array's private area (a Boolean one as the u16 0x8000 or 0 in
// *boolWord); null without a private area or when it lies outside the data space.
void* ArrayDefaultElement(ObjHeap heap, ObjID array, uInt16* boolWord);
// The address of the table's current cell (in the cell array), row header or column header;
// 0 when there is none. With mayGrow the cells or headers grow to hold it.
int32 TableCellOffset(ObjHeap heap, ObjID table, Handle cells, int32 mayGrow);
}
