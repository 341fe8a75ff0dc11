// File manager: paths (relocatable records of names, their text, native and flattened forms,
// name checks and wildcard matching) and files (byte streams by path, information, listings,
// moves, copies, volumes, the temporary folder, extension tables and host error translation).
// Errors: kErrBadArg (1) an invalid path, handle or argument; kErrMemFull (2); kErrEOF (4) a
// position or read past the end; kErrFileIO (6); kErrFileNotFound (7); kErrFilePerm (8);
// kErrDiskFull (9); kErrDupPath (10); kErrTooManyFiles (11); kErrRsrcNotFound (15) a type
// without an extension.
#pragma once

#include "mgdefs.h"
#include "support2.h"

// A path: an AZ handle of {i16 kind, i16 count, count PStr names packed}, host order.
using Path = Handle;
// The host's handle of an open file; null is never a valid one.
using File = void*;
using FileTypeCode = ResType;

// Path kinds.
enum : int32 {
  kAbsPath = 0,  // first name is a drive letter
  kRelPath = 1,
  kNotAPath = 2,
  kUNCPath = 3,  // first name is "\\server\share"
};

// Flattened path tag.
constexpr ResType kFlatPathTag = MakeResType("PTH0");
// Size of the record header of a path: kind and count.
constexpr int32 kPathHeaderSize = 4;
// Longest native path, without its terminator.
constexpr int32 kMaxNativePath = 260;
// The text of the not-a-path value.
constexpr char kNotAPathText[] = "<Not A Path>";

// FCheckName flags.
enum : int32 {
  kNameIllegalChar = 8,
  kNameReservedDevice = 16,
  kNameTrailingDot = 64,
};

// File types and the creator of typed files.
constexpr FileTypeCode kCreatorQRVX = MakeResType("QRVX");
constexpr FileTypeCode kTypeUnknown = MakeResType("????");
// The program's own file types; each is also the resource type and link class of what the file holds
// (a VI record, a custom control's VI record, an external subroutine's code).
constexpr FileTypeCode kTypeVILibrary = MakeResType("QXAR");
constexpr FileTypeCode kTypeVI = MakeResType("QXIN");
constexpr FileTypeCode kTypeControl = MakeResType("QXCC");
constexpr FileTypeCode kTypeSubroutine = MakeResType("QXSB");
// The kind of a control's external code, and the family of the control classes.
constexpr FileTypeCode kTypeControlCode = MakeResType("QXCT");
constexpr FileTypeCode kVolFloppy = MakeResType("flpy");    // removable or CD-ROM volume
constexpr FileTypeCode kVolHardDisk = MakeResType("hdsk");  // fixed volume
constexpr FileTypeCode kVolServer = MakeResType("srvr");    // network volume

// Access modes of FOpen.
enum : int32 { kAccessReadWrite = 0, kAccessRead = 1, kAccessWrite = 2, kAccessWriteTrunc = 3 };
// Deny modes.
enum : int32 { kDenyAll = 0, kDenyWrite = 1, kDenyNone = 2 };
// Positioning modes of FSetFilePos (any other mode counts from the end).
enum : int32 { kFromStart = 1, kFromEOF = 2, kFromCur = 3 };

// Directory type record flags.
enum : uInt32 {
  kDirIsFile = 1,
  kDirTypeKnown = 2,
  kDirWasShortcut = 4,
  kDirUnreadable = 32,
};

// Filled by FGetFileInfo.
struct MG_PACKED FileInfo {
  FileTypeCode type;
  ResType creator;
  uInt32 permissions;
  int32 size;  // bytes of a file, entries of a folder, volumes of the empty path
  uInt32 reserved;
  uInt32 createDate;  // TimeStamp
  uInt32 modDate;     // TimeStamp
  uInt32 folder;      // 1 folder, 0 file
  uInt32 zero1;
  uInt32 zero2;
  uInt8 owner[256];  // PStr
  uInt8 group[256];  // PStr
};
static_assert(sizeof(FileInfo) == 552);
static_assert(offsetof(FileInfo, size) == 12 && offsetof(FileInfo, createDate) == 20 &&
              offsetof(FileInfo, modDate) == 24 && offsetof(FileInfo, folder) == 28 &&
              offsetof(FileInfo, owner) == 40 && offsetof(FileInfo, group) == 296);

// One per listed entry.
struct MG_PACKED DirTypeRecord {
  uInt32 flags;
  FileTypeCode type;
};
static_assert(sizeof(DirTypeRecord) == 8);

struct MG_PACKED VolumeInfo {
  uInt32 total;
  uInt32 used;
  uInt32 free;
};
static_assert(sizeof(VolumeInfo) == 12);

// One entry of an extension table ('EXTL' body: u32 count in host order, then entries).
struct MG_PACKED ExtTableEntry {
  FileTypeCode type;
  uInt8 ext[4];  // padded with zero bytes
};
static_assert(sizeof(ExtTableEntry) == 8);

extern "C" {
// ---- Paths: building and taking apart (1 an invalid path, 2 memory) ----

// Sets p (or a new handle) to the empty absolute path; null when memory is short.
Path FEmptyPath(Path p);
// Sets p (or a new handle) to the not-a-path value.
Path FNotAPath(Path p);
MgErr FDisposePath(Path p);
// Replaces *pp by a new copy: 1 unless it holds a path or not-a-path.
[[nodiscard]] MgErr FPathDup(Path* pp);
// Copies src (path or not-a-path) into dst, resized.
[[nodiscard]] MgErr FPathCopy(Path dst, Path src);
// Builds a path of a kind from a null-terminated list of PStr names; null on failure.
Path FMakePath(Path p, int32 kind, ...);
// Appends one name; absolute and share paths refuse an empty or missing name.
[[nodiscard]] MgErr FAppendName(Path p, ConstPStr name);
// result = base followed by the names of a relative path, in normal form.
[[nodiscard]] MgErr FAppendPath(Path base, Path rel, Path result);
// result = the relative path leading from one absolute path to another.
[[nodiscard]] MgErr FRelativePath(Path from, Path to, Path result);
// result = p without its last name: 1 for no names or a share path of one name.
[[nodiscard]] MgErr FStripLastName(Path p, Path result);
[[nodiscard]] MgErr FPathLastName(Path p, PStr buf);
// The last name as a PStr in the resized handle.
[[nodiscard]] MgErr FLastNameToHandle(Path p, Handle h);
// Name n (from 0) of an absolute path.
[[nodiscard]] MgErr FNthName(Path p, int32 n, PStr buf);
// The first name of an absolute path alone.
[[nodiscard]] MgErr FPathRoot(Path p, Path result);
// The name count, -1 when not a valid path.
int32 FPathDepth(Path p);
[[nodiscard]] MgErr FSetPathType(Path p, int32 kind);
[[nodiscard]] MgErr FGetPathType(Path p, int32* kind);
Bool32 FIsPath(Path p);
Bool32 FIsEmptyPath(Path p);
Bool32 FIsPathOrNotAPath(Path p);
Bool32 FIsPathOfType(Path p, int32 kind);
Bool32 FIsAbsPath(Path p);
// -1 for null or different kinds; else the 1-based position of the first differing name,
// the shorter count + 1 when one is a prefix of the other, 0 when equal.
int32 FPathCmp(Path a, Path b);
// 4 + the bytes of the names (failure report for an invalid handle).
int32 FPathByteSize(Path p);
[[nodiscard]] MgErr FNormalizePath(Path p);

// ---- Paths: text and native strings ----

// Parses text into *pp (a new handle when null); any text parses, 2 for memory.
[[nodiscard]] MgErr FTextToPath(const uInt8* text, int32 len, Path* pp);
// The same from an LStr handle.
[[nodiscard]] MgErr FLStrToPath(LStrHandle lstr, Path* pp);
// Writes the text into a counted buffer {i32 count, chars}; a negative count measures.
[[nodiscard]] MgErr FPathToText(Path p, void* counted);
// The text as an LStr in a new or resized AZ handle.
[[nodiscard]] MgErr FPathToLStr(Path p, LStrHandle* hp);
// The text as an LStr in a new or resized DZ handle.
[[nodiscard]] MgErr FPathToDSString(Path p, LStrHandle* hp);
// A new handle holding the text zero-terminated; null on failure.
Handle FPathToCStr(Path p);
// A new or resized AZ handle holding an empty LStr.
LStrHandle FEmptyLStr(LStrHandle h);
// The host's path string (at most 260 characters) into a buffer of 261.
[[nodiscard]] MgErr FPathToNative(Path p, char* buf);
// The path converted to native form and parsed back (shortcuts resolved); null on failure.
Path FCanonicalPath(Path result, Path p);

// ---- Paths: flattening (untrusted input: bad data answers more than was available) ----

// Writes the "PTH0" form when buf is given; returns its size in either case.
int32 FFlattenPath(Path p, void* buf);
// Under the even-padding option (gFlattenOptions) the bytes consumed are rounded up to even.
int32 FUnflattenPath(const void* buf, Path* pp, int32 avail);
// Without a length limit: only for buffers the caller has already checked.
int32 FUnflattenPathAny(const void* buf, Path* pp);
int32 FUnflattenOldPath(const void* buf, Path* pp, int32 avail);

// ---- Names and patterns ----

// FileNameCheck flags of one name; illegal characters found are appended to a C string.
int32 FCheckName(ConstPStr name, char* illegal, int32 spare);
// 2 for an empty name, 0 with skip set, else the flags of FCheckName.
int32 FCheckNewName(ConstPStr name, Path p, int32 skip, char* illegal, char* spare);
// Matches a file name against a pattern (* ? and the escape `), without case.
Bool32 FStrMatchPattern(const uInt8* pattern, const uInt8* name, int32 plen, int32 nlen);
// The matcher under FStrMatchPattern, on the texts as given.
Bool32 FWildcardMatch(const uInt8* pattern, int32 plen, const uInt8* name, int32 nlen);
// Advances *index to the next wildcard; 0 (index at len) when none is left.
Bool32 FFindWildcard(const uInt8* pattern, int32* index, int32 len);

// ---- Files ----

[[nodiscard]] MgErr FCreate(File* fp, Path p, int32 perm, int32 access, int32 deny, ConstPStr group);
[[nodiscard]] MgErr FCreateAlways(File* fp, Path p, int32 perm, int32 access, int32 deny, ConstPStr group);
// createNew: fail when the file exists; else replace it. Creator and type are not stored.
[[nodiscard]] MgErr FCreateFile(File* fp, Path p, int32 perm, int32 access, int32 deny, ConstPStr group,
                                Bool32 createNew, ResType creator, FileTypeCode type);
[[nodiscard]] MgErr FOpen(File* fp, Path p, int32 access, int32 deny);
[[nodiscard]] MgErr FClose(File f);
[[nodiscard]] MgErr FSetFilePos(File f, int32 offset, int32 mode);
[[nodiscard]] MgErr FGetFilePos(File f, int32* pos);
[[nodiscard]] MgErr FGetEOF(File f, int32* size);
[[nodiscard]] MgErr FSetEOF(File f, int32 size);
[[nodiscard]] MgErr FRead(File f, int32 count, int32* got, void* buf);
[[nodiscard]] MgErr FWrite(File f, int32 count, int32* put, const void* buf);
[[nodiscard]] MgErr FFlush(File f);
[[nodiscard]] MgErr FLockRange(File f, int32 mode, int32 offset, int32 count, Bool32 lock);
[[nodiscard]] MgErr FGetFileInfo(Path p, FileInfo* info);
[[nodiscard]] MgErr FSetFileInfo(Path p, const FileInfo* info);
[[nodiscard]] MgErr FGetModTime(Path p, File f, uInt32* time);
// 0 missing (or not absolute), 1 file, 2 folder; the empty path is a folder.
int32 FExists(Path p);
[[nodiscard]] MgErr FGetAccessRights(Path p, PStr owner, PStr group, int32* perm);
[[nodiscard]] MgErr FSetAccessRights(Path p, ConstPStr owner, ConstPStr group, const int32* perm);
int32 FApplyUMask(int32 perm);
[[nodiscard]] MgErr FMove(Path from, Path to);
[[nodiscard]] MgErr FCopy(Path from, Path to);
[[nodiscard]] MgErr FRemove(Path p);
[[nodiscard]] MgErr FNewDir(Path p);
// Lists a folder: names as {u32 count, PStr...}, types as DirTypeRecords; sorted by name.
[[nodiscard]] MgErr FListDir(Path folder, Handle names, Handle types);
// Option bit 0: take the type of resource files from their header.
[[nodiscard]] MgErr FListDirEx(Path folder, Handle names, Handle types, uInt8 options);
[[nodiscard]] MgErr FSortDirList(Handle names, Handle types);
[[nodiscard]] MgErr FListVolumes(Handle names, Handle types);
// Cuts p down to its volume in place and fills the record.
[[nodiscard]] MgErr FVolumeInfo(Path p, VolumeInfo* vi);
// 0 an existing folder, 7 missing, 1 a file.
[[nodiscard]] MgErr FCheckDir(Path p);
// Replaces the last name by the file system's spelling (7 when missing).
[[nodiscard]] MgErr FTrueLastName(Path p);
[[nodiscard]] MgErr FCurrentDir(Path* pp);
[[nodiscard]] MgErr FAppPath(Path p);
[[nodiscard]] MgErr FAppDir(Path p);
// The executable's full path as text into a buffer of 260 characters.
[[nodiscard]] MgErr FAppFileName(char* buf);
[[nodiscard]] MgErr FConfigDir(ConstPStr key, Path* pp, Path deflt);
[[nodiscard]] MgErr FTempDirPath(Path p);
int32 FVolumeAction();
void FSetCritErrMode();
// Host error (the thread's last error) and C-library errno to manager codes.
[[nodiscard]] MgErr FMapOSErr();
[[nodiscard]] MgErr FMapOSErrCode(uInt32 oserr);
[[nodiscard]] MgErr FMapErrno(int32 err, Bool32 notFoundIsArg);

// Installs the two extension tables (AZ handles, owned by the manager from now on).
void FSetFileTypeTables(Handle common, Handle platform);
// Builds and installs the tables the run-time resource file carries ('EXTL' 0 and 1).
[[nodiscard]] MgErr FInstallDefaultFileTypeTables();
FileTypeCode FTypeFromExtension(Path p);
FileTypeCode FNameToFileType(ConstPStr name);
FileTypeCode FExtToFileType(const uInt8* ext, int32 len);
[[nodiscard]] MgErr FAddTypeExtension(PStr name, FileTypeCode type);
int32 FStripTypeExtension(PStr name, FileTypeCode type);
}
