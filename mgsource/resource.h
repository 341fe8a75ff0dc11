// Resource-file manager: resource files by path, over an open host file or over an image in
// memory (also when carried at the end of another file), resources loaded into AZ handles that
// the manager owns until they are released or detached, adding, removing and marking resources,
// and the write-back that leaves unchanged data where it lies.
// Errors: kErrBadArg (1) bad mode or argument, or a chain where a file is needed; kErrMemFull
// (2); kErrEOF (4) a record past the data area, or a map or data area past the end of the file;
// kErrFilePerm (8) the file is read only (also a resource file carried inside another file);
// kErrRsrcFileNotFound (13) not a resource file, a malformed map, an unknown refnum, or the
// manager not started; kErrRsrcAdd (14) no handle, the handle is already a resource, or the id
// is taken; kErrRsrcNotFound (15) not found, out of range, or protected. Host-file errors pass
// through as the file manager maps them.
#pragma once

#include "cookie.h"
#include "filemgr.h"
#include "mgdefs.h"

using RsrcRefnum = Cookie;

// On-disk sizes.
constexpr int32 kRsrcHeaderSize = 32;   // file header, also the first 32 bytes of the map
constexpr int32 kRsrcMapHeadSize = 52;  // fixed part of the map; the type list follows
constexpr int32 kRsrcTypeEntrySize = 12;
constexpr int32 kRsrcRefSize = 20;
constexpr int32 kRsrcVersion = 3;  // written; version 2 is also read

constexpr ResType kRsrcTag = MakeResType("RSRC");       // first four bytes of a resource file
constexpr ResType kTypeStrList = MakeResType("STR#");   // string list
constexpr ResType kTypeString = MakeResType("STR ");    // single string
constexpr ResType kTypePathList = MakeResType("PTH#");  // path list
constexpr ResType kTypeExtList = MakeResType("EXTL");   // extension list
constexpr ResType kTypeVersion = MakeResType("vers");   // version record

// Resource attributes.
enum : uInt32 {
  kRsrcAttrChanged = 2,
  kRsrcAttrProtected = 8,
};
// File attributes of a map in memory.
enum : uInt32 {
  kRsrcFileChanged = 0x20,
  kRsrcFileReadOnly = 0x80,
};
// Open modes.
enum : int32 { kRsrcReadWrite = 0, kRsrcReadOnly = 1 };
// Kinds of a file-table entry.
enum : uInt32 { kRsrcEntryChain = 0, kRsrcEntryFile = 1 };

// The file header and the map in memory, host order; the header copy's offsets are absolute
// (the start of a carried resource file added).
struct MG_PACKED RsrcHeader {
  uInt8 tag[4];   // "RSRC"
  uInt8 crlf[2];  // 13, 10
  uInt16 version;
  ResType fileType;
  ResType creator;
  uInt32 mapOffset;
  uInt32 mapSize;
  uInt32 dataOffset;
  uInt32 dataSize;
};
static_assert(sizeof(RsrcHeader) == kRsrcHeaderSize);
static_assert(offsetof(RsrcHeader, version) == 6 && offsetof(RsrcHeader, fileType) == 8 &&
              offsetof(RsrcHeader, mapOffset) == 16 && offsetof(RsrcHeader, dataSize) == 28);

struct MG_PACKED RsrcMapHead {
  RsrcHeader header;
  uInt32 reserved;
  uInt32 refnum;          // the open file's refnum
  uInt32 attrs;           // kRsrcFileReadOnly, kRsrcFileChanged
  uInt32 typeListOffset;  // from the map's start (52)
  uInt32 nameListOffset;  // from the map's start, 0 when no resource has a name
};
static_assert(sizeof(RsrcMapHead) == kRsrcMapHeadSize);
static_assert(offsetof(RsrcMapHead, attrs) == 40 && offsetof(RsrcMapHead, typeListOffset) == 44);

// The type list starts with i32 number of types - 1, then these entries.
struct MG_PACKED RsrcTypeEntry {
  ResType type;
  int32 countMinus1;
  uInt32 refOffset;  // of the type's first reference, from the type list's start
};
static_assert(sizeof(RsrcTypeEntry) == kRsrcTypeEntrySize);

struct MG_PACKED RsrcRef {
  int32 id;
  int32 nameOffset;  // in the name list, -1 for none
  uInt32 attrs;
  uInt32 dataOffset;  // of the record, from the data area's start
  Handle handle;      // the loaded data, 0 on disk
};
static_assert(sizeof(RsrcRef) == kRsrcRefSize);
static_assert(offsetof(RsrcRef, attrs) == 8 && offsetof(RsrcRef, dataOffset) == 12 && offsetof(RsrcRef, handle) == 16);

// One entry of the open-file table.
struct MG_PACKED RsrcFileEntry {
  RsrcRefnum refnum;  // 0 = free entry
  uInt32 kind;        // kRsrcEntryFile or kRsrcEntryChain
  File file;          // host file, 0 for an image (a chain: number of members)
  Handle mapHandle;   // 0 for an image (a chain: a plain block of the member refnums)
  RsrcMapHead* map;   // the map handle's data, or the map inside the image
  void* view;         // mapped view of a read-only file's data area, or the image's handle
  uInt8* data;        // the data area in memory, 0 when data is read from the file
  uInt32 dataLen;     // length of the mapped or image area
};
static_assert(sizeof(RsrcFileEntry) == 32);

extern "C" {
// ---- Start-up ----

// Allocation granularity, a table of 20 entries and the refnum jar: 0, 2.
[[nodiscard]] MgErr RInit();
// Releases the jar and the table (files still open are closed first).
void RShutdown();

// ---- Files ----

// Creates the file (an existing one only when replacing) holding an empty resource file.
[[nodiscard]] MgErr RCreateFile(Path p, Bool32 replace, ResType creator, ResType type, int32 perm);
// Makes an open host file (read and write) an empty resource file: 0 and host errors.
[[nodiscard]] MgErr RInitEmptyFile(File f, ResType creator, ResType type);
// Opens a resource file by path (mode 0 read and write, 1 read only): 0, 1, 4, 13 and host errors.
[[nodiscard]] MgErr ROpenFile(Path p, int32 mode, RsrcRefnum* refnum, ResType* type, ResType* creator);
// A null or relative path opens the running executable's carried resource file.
[[nodiscard]] MgErr ROpenPath(Path p, int32 mode, RsrcRefnum* refnum);
// Over an open host file, or over an image (an AZ handle owned by the manager on success).
[[nodiscard]] MgErr ROpenRefNum(File f, int32 mode, RsrcRefnum* refnum, ResType* type, ResType* creator, Handle image);
// Updates, releases everything and closes: 0, 13, or the update's or host's error.
[[nodiscard]] MgErr RCloseFile(RsrcRefnum refnum);
// Writes changes back: 0, 1, 8, 13, 4 and host errors.
[[nodiscard]] MgErr RUpdateFile(RsrcRefnum refnum);
// Writes n bytes at the end of the file: 0, 1, 8, 13 and host errors.
[[nodiscard]] MgErr RPreAllocFile(RsrcRefnum refnum, int32 n);
// Stores type and creator in a resource file's header: 0, 13 and host errors.
[[nodiscard]] MgErr RSetFileTypeCreator(Path p, ResType type, ResType creator);
// Modification time of the file (by path, or of the open file when a refnum is given).
[[nodiscard]] MgErr RGetFileModTime(Path p, RsrcRefnum refnum, uInt32* time);
// A copy of the table entry of an open file: 0, 13.
[[nodiscard]] MgErr RGetFileEntry(RsrcRefnum refnum, RsrcFileEntry* entry);

// ---- Getting ----

[[nodiscard]] MgErr RGet(RsrcRefnum refnum, ResType type, int32 id, Handle* h);
[[nodiscard]] MgErr RGetNamed(RsrcRefnum refnum, ResType type, ConstPStr name, Handle* h);
[[nodiscard]] MgErr RGetInd(RsrcRefnum refnum, ResType type, int32 index, Handle* h);
[[nodiscard]] MgErr RCountTypes(RsrcRefnum refnum, int32* count);
[[nodiscard]] MgErr RGetIndType(RsrcRefnum refnum, ResType* type, int32 index);
[[nodiscard]] MgErr RCount(RsrcRefnum refnum, ResType type, int32* count);
[[nodiscard]] MgErr RGetString(RsrcRefnum refnum, int32 id, Handle* h);
// Entry index (from 1) of 'STR#' list id into buf (emptied first): 0, 15, 4.
[[nodiscard]] MgErr RGetIndString(RsrcRefnum refnum, PStr buf, int32 listID, int32 index);
// Entry index (from 1) of 'PTH#' list id into *pp (a new path when null).
[[nodiscard]] MgErr RGetIndPath(RsrcRefnum refnum, Path* pp, int32 listID, int32 index);

// ---- Loaded resources ----

[[nodiscard]] MgErr RGetInfo(Handle h, int32* id, ResType* type, PStr name);
[[nodiscard]] MgErr RGetAttrs(Handle h, uInt32* attrs);
[[nodiscard]] MgErr RSetAttrs(Handle h, uInt32 attrs);
[[nodiscard]] MgErr RGetSize(Handle h, int32* size);
// 0 for a loaded resource, else 15.
[[nodiscard]] MgErr RCheckResource(Handle h);
Bool32 RIsResource(Handle h);
// The entry, reference and type that hold a loaded handle (each address may be null): 0, 15.
// The pointers stay valid until the file's map or the table next changes.
[[nodiscard]] MgErr RFindHandle(Handle h, RsrcFileEntry** entry, RsrcRef** ref, ResType* type);
[[nodiscard]] MgErr RAdd(Handle h, RsrcRefnum refnum, ResType type, int32 id, ConstPStr name);
[[nodiscard]] MgErr RRemove(Handle h, RsrcRefnum refnum);
[[nodiscard]] MgErr RMarkChanged(Handle h);
[[nodiscard]] MgErr RWriteResource(Handle h);
// An id not yet used for the type (0 when none is left; 1 is refused for a chain).
int32 RUniqueID(RsrcRefnum refnum, ResType type);
[[nodiscard]] MgErr RReleaseResource(Handle h);
[[nodiscard]] MgErr RDetachResource(Handle h);
// Stores the load flag and hands out the previous one.
[[nodiscard]] MgErr RSetLoadFlag(int16 flag, int16* previous);

// ---- Chains ----

// An ordered list of open files searched by RGet and RGetIndString and closed together by
// RCloseFile; every other routine refuses a chain. Nothing in the run-time makes one.
[[nodiscard]] MgErr RNewChain(const RsrcRefnum* members, int32 n, RsrcRefnum* refnum);
}

// The executable whose carried resource file ROpenPath opens for a null or relative path; null
// restores the running program (tests).
void RSetExecutablePath(const char* path);
// The unique-id counter (tests).
int32 RGetUniqueIDCounter();
void RSetUniqueIDCounter(int32 value);
// Makes the next mapping of a read-only file's data fail, so data is read from the file (tests).
void RFailNextMapping();
