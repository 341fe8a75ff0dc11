// Type descriptors: the self-sizing records that describe every piece of VI data, the walkers
// over them (data size, alignment, handle kind, members, names, enum items, dimensions), their
// comparison, the built-in descriptors, the numeric limits, the two array routines that read
// elements through a descriptor, the byte-order conversion of stored descriptors and the
// start-up self-test of the packed data layout.
//
// Descriptors made by this system are walked as they are. A descriptor that comes from outside
// (a file, flattened data) is first checked with TypeDescCheck, which answers kErrBadArg for one
// whose sizes or counts do not fit; the walkers themselves never read past a descriptor's size
// word, and report a malformed one as an internal failure with a neutral result.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

// A 1-based index into a VI's current type list (of the type manager); 0 names no type.
using TypeID = int32;

// Type codes (low byte of the type word).
enum : uInt8 {
  kTDVoid = 0x00,
  kTDI8 = 0x01,
  kTDI16 = 0x02,
  kTDI32 = 0x03,
  kTDI64 = 0x04,
  kTDU8 = 0x05,
  kTDU16 = 0x06,
  kTDU32 = 0x07,
  kTDU64 = 0x08,
  kTDSgl = 0x09,
  kTDDbl = 0x0A,
  kTDExt = 0x0B,
  kTDCSgl = 0x0C,
  kTDCDbl = 0x0D,
  kTDCExt = 0x0E,
  kTDEnumU8 = 0x15,
  kTDEnumU16 = 0x16,
  kTDEnumU32 = 0x17,
  kTDUnitSgl = 0x19,
  kTDUnitDbl = 0x1A,
  kTDUnitExt = 0x1B,
  kTDUnitCSgl = 0x1C,
  kTDUnitCDbl = 0x1D,
  kTDUnitCExt = 0x1E,
  kTDBoolean = 0x20,
  kTDString = 0x30,
  kTDHandle = 0x31,  // plain handle; body: u16 handle kind
  kTDPath = 0x32,
  kTDString33 = 0x33,   // further string kind
  kTDHandle34 = 0x34,   // reserved handle kind
  kTDHandle35 = 0x35,   // reserved handle kind
  kTDString37 = 0x37,   // further string kind
  kTDArray = 0x40,      // body: i16 dims n, n x i32 sizes (-1 variable), element descriptor
  kTDCluster = 0x50,    // body: i16 member count, members
  kTDVariant = 0x52,    // body: i16 member count, members; data as large as the largest
  kTDBlock = 0x60,      // body: i32 byte count
  kTDWrapData = 0x61,   // body: inner descriptor, with its data
  kTDWrap = 0x62,       // body: inner descriptor, no data
  kTDRefnum = 0x70,     // body: u16 kind; kind 1 a record descriptor, kind 6 a padded PStr
  kTDWrapRef = 0x83,    // body: inner descriptor; data a 4-byte reference
  kTDFunction = 0xF0,   // body: i16 n, u16 word, n x u16, then n member descriptors
  kTDNamedType = 0xF1,  // body: 4 bytes, padded PStr name, inner descriptor; no data
};

// Flags (high byte of the type word).
constexpr uInt8 kTDFlagNamed = 0x40;    // a PStr name, padded to even, follows the body
constexpr uInt8 kTDFlagDefault = 0x20;  // a type-map member whose default value is stored
constexpr uInt8 kTDFlagKeep = 0x10;     // kept when variable data is emptied
constexpr uInt8 kTDFlagAttr = 0x80;     // attribute members of the built-in table (no name)

// Refnum kinds that the walkers look into.
constexpr uInt16 kRefnumGeneric = 0;
constexpr uInt16 kRefnumDatalog = 1;     // the record type descriptor follows the kind
constexpr uInt16 kRefnumNamedClass = 6;  // a padded PStr class name follows the kind
constexpr uInt16 kRefnumFirstUnstorable = 8;

// Difference bits of TypeCompareOpts.
enum : int32 {
  kTCReprConvert = 0x1,     // representations differ but convert
  kTCNumKind = 0x10,        // numeric kinds differ
  kTCClassName = 0x40,      // named-class refnums differ in class name
  kTCEnumItems = 0x80,      // enums differ in their item texts
  kTCIncompatible = 0x100,  // different codes or other incompatible difference
  kTCDimCount = 0x200,      // arrays differ in dimension count
  kTCDimSize = 0x400,       // two fixed dimension sizes differ
  kTCUnits = 0x800,         // physical units differ
  kTCMemberCount = 0x1000,  // member counts differ
  kTCFuncWords = 0x2000,    // function types differ in their words or flags
  kTCRefnumKind = 0x4000,   // refnum kinds or datalog record types differ
  kTCNames = 0x8000,        // names differ (option kTCOptNames)
  kTCStringKind = 0x10000,  // string kinds differ (0x30 against 0x37)
};
// Options of TypeCompareOpts.
enum : int32 {
  kTCOptNames = 0x1,          // compare names at this level and in all members
  kTCOptMemberNames = 0x2,    // compare names of members only
  kTCOptU32IsRefnum = 0x100,  // u32 and a refnum match each other
};

// The head of every descriptor, in host order in memory. The body follows at offset 4.
struct MG_PACKED TypeDescriptor {
  int16 size;   // total size: head, body and name; even
  uInt8 code;   // low byte of the type word
  uInt8 flags;  // high byte of the type word
};
static_assert(sizeof(TypeDescriptor) == 4);
static_assert(offsetof(TypeDescriptor, code) == 2 && offsetof(TypeDescriptor, flags) == 3);

using TypeDescPtr = TypeDescriptor*;
using ConstTypeDescPtr = const TypeDescriptor*;

// Bytes of the head; offset of the first member of a cluster or variant; number of built-ins.
constexpr int32 kTDHeadSize = 4;
constexpr int32 kTDMembersOffset = 6;
constexpr int32 kBuiltinTypeCount = 99;
// Members and expected offsets of the alignment self-test's probe cluster.
constexpr int32 kAlignProbeMembers = 54;
// Rows of the unit table that are base units: unit indexes of descriptors lie below this.
constexpr int32 kTDBaseUnitCount = 9;
// Deepest nesting that TypeDescCheck accepts.
constexpr int32 kTDMaxDepth = 64;

extern "C" {
// The process-wide maximum data alignment; 1 in this system (data in memory is packed).
extern int16 MaxDataAlignment;

// Byte size of the data the descriptor describes.
int32 TypeDataSize(const TypeDescriptor* td);
// The offset rounded up to the descriptor's alignment (unchanged while MaxDataAlignment < 2).
int32 AlignDataOffset(const TypeDescriptor* td, int32 offset);
// 2 when the data is itself a handle, 1 when it contains handles, 0 otherwise.
int32 TypeHandleKind(const TypeDescriptor* td);
// 1 when the data has a fixed size, else 0.
int32 TypeIsFixedSize(const TypeDescriptor* td);
// 1 when the data can be written to a typed file, else 0.
int32 TypeIsStorable(const TypeDescriptor* td);
// Element count of n dimensions whose sizes start at dims: 0 for a variable dimension, -1 on
// overflow. A boolean element descriptor right after the sizes makes the last dimension count
// 16-bit words.
int32 DimsElemCount(const int32* dims, int32 n);
// Member n of a cluster, variant or function type (n = count: the end of the members).
TypeDescriptor* TypeNthElem(const TypeDescriptor* td, int32 n);
// The same walk for a cluster at byte offset off inside h; the member's byte offset, or 0.
int32 TypeNthElemAt(Handle h, int32 off, int32 n);
// The descriptor's name, or null when flag 0x40 is clear.
PStr TypeGetName(const TypeDescriptor* td);
// 0 both unnamed or equal names, 1 exactly one named, 2 different names.
int32 TypeNamesDiffer(const TypeDescriptor* a, const TypeDescriptor* b);
// 1 when an item text differs within the shorter count of the two enums, else 0.
int32 EnumItemsDiffer(const TypeDescriptor* a, const TypeDescriptor* b);
// Index of the enum item with that text, -1 when absent.
int32 EnumFindItem(ConstPStr text, const TypeDescriptor* td);
// Difference bits of two descriptors (0 = same type).
int32 TypeCompare(const TypeDescriptor* a, const TypeDescriptor* b);
int32 TypeCompareOpts(const TypeDescriptor* a, const TypeDescriptor* b, int32 options);

// The minimum or maximum value of the numeric code written into buf (other codes: untouched).
void MinNumValue(int32 code, void* buf);
void MaxNumValue(int32 code, void* buf);

// The array routines of compiled code. codes: the low 16 bits the x code, the high 16 bits the
// y code (numeric codes 1-14); with x code 0 the array holds plain y numbers, else clusters
// {x, y}. An empty array gives the not-a-number whose bits are all set.
// The value at fractional index (plain) or abscissa *x (clusters), linearly interpolated.
void InterpolateArray(uInt32 codes, Handle arr, const float64* x, float64* result);
// Where the values first reach *threshold at or after the start index: a fractional index
// (plain) or an interpolated x (clusters).
void ThresholdArray(uInt32 codes, Handle arr, int32 start, const float64* threshold, float64* result);

// Built-in descriptor n (0..98), or null (with an internal failure) outside that range.
const TypeDescriptor* BuiltinType(int32 n);
// The probe cluster of the alignment self-test and its expected member offsets.
const TypeDescriptor* AlignProbeType();
extern const int32 kAlignProbeOffsets[kAlignProbeMembers];

// Checks a descriptor from outside: its size word, every count, nested size and name lies
// within its own size and within avail bytes, its codes are known and its nesting is at most
// kTDMaxDepth deep. kNoErr, or kErrBadArg for a malformed descriptor.
[[nodiscard]] MgErr TypeDescCheck(const void* td, int32 avail);
// Converts a descriptor and everything nested in it in place: direction 0 from stored
// (big-endian) to host order, any other value from host to stored. The walk stays within the
// descriptor's own size word; nested parts that do not fit are left as they are.
void SwapTypeDescriptor(void* td, int32 direction);
// The same within at most avail bytes (the block that holds the descriptor).
void SwapTypeDescriptorIn(void* td, int32 avail, int32 direction);
// The byte-order method of type-descriptor objects, (handle, offset, direction): converts the
// descriptor at byte offset off of the handle (an object heap and an ObjID, or a type-map handle
// and 0), never past the handle's end. Answers 0.
int32 TypeDescOStandardizeMethod(Handle h, uInt32 off, ...);

// The start-up self-test of the packed layout: logs each wrong offset and shows an alert.
void CheckDataAlignment();

// Ids for descriptors in a VI (its front-panel heap), through the type manager.
// A new id naming the descriptor, 0 (the slot it took emptied) when out of memory.
TypeID AddTypeDesc(ObjHeap fp, const TypeDescriptor* td);
// AddTypeDesc of built-in descriptor n.
TypeID AddBuiltinType(ObjHeap fp, int32 n);
// Points the id (a new one when *id is 0) at the 4-byte descriptor of the type word.
// kErrMemFull when the type heap cannot grow.
[[nodiscard]] MgErr SetTypeIDToScalar(ObjHeap fp, TypeID* id, uInt16 typeWord);
// Points the id at a copy of its descriptor with the new name (null or empty: no name);
// kErrMemFull when the type heap cannot grow.
[[nodiscard]] MgErr TypeSetName(ObjHeap fp, TypeID* id, ConstPStr name);
// oGetType of data controllers and data displays: the TypeID the object keeps.
TypeID DCOOTypeIDMethod(ObjHeap heap, ObjID obj);
TypeID DDOOTypeIDMethod(ObjHeap heap, ObjID obj);
}

// Where data controllers and data displays keep their TypeIDs.
constexpr uInt32 kDCOTypeID = 12;
constexpr uInt32 kDDOTypeID = 36;
