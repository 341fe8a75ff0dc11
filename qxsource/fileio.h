// Files of compiled code: the refnum table (a 32-bit number in place of an open file), the
// entries that open, create, close, read, write, position and lock files by refnum, the byte
// stream reads and writes of text and flattened data, and datalog files ("DTLG" version 2: a
// header, the stored record type, the records and, for records that hold handles, a 128-way
// radix index of 512-byte nodes), with the conversion of version 1 files.
// Errors: kErrBadArg (1) a dead or stale refnum, a bad path, mode or count; kErrMemFull (2);
// kErrEOF (4) a read or seek past the data, or a file whose records or index cannot be read;
// kErrCancelled (43) the conversion of an old datalog refused; kErrDatalogType (71) not a
// datalog of the record type (or, for an append, one whose header or index cannot be walked);
// file-manager errors unchanged.
#pragma once

#include "datatype.h"
#include "filemgr.h"
#include "mgdefs.h"

// index << 16 | magic; never 0.
using FileRefnum = uInt32;

// Datalog files.
constexpr ResType kDatalogMagic = MakeResType("DTLG");
constexpr uInt32 kDatalogVersion = 2;
constexpr uInt32 kDatalogOldVersion = 1;
constexpr int32 kDatalogHeaderSize = 16;
// Offset of the index root in the header: the one-slot parent of the root node.
constexpr int32 kDatalogRootField = 12;
constexpr int32 kDatalogNodeSlots = 128;
constexpr int32 kDatalogNodeSize = 4 * kDatalogNodeSlots;
// Name of the temporary file a conversion writes, beside the file it converts.
constexpr char kDatalogTempName[] = "tmp%ld.log";
// The conversion question: entries of string list 701.
constexpr int32 kDatalogTextList = 701;
constexpr int32 kDatalogConvertText = 8;
constexpr int32 kDatalogConvertButton = 12;

// Entries of the table: index is the high half of a refnum, taken as signed.
constexpr int32 kMaxFileRefnums = 32767;
constexpr uInt16 kFileRefnumInUse = 0xFFFF;
// Options of FileReadTypedOpts.
constexpr uInt32 kReadOptOldExt = 0x100000;
constexpr uInt32 kReadOptOldPad = 0x200000;

struct MG_PACKED FileRefnumEntry {
  Path path;  // the entry's own copy; 0 when free
  File file;
  uInt32 record;    // the next datalog record
  uInt16 nextFree;  // kFileRefnumInUse, or the next free index
  uInt16 magic;     // the low half of the refnum
};
static_assert(sizeof(FileRefnumEntry) == 16);
static_assert(offsetof(FileRefnumEntry, record) == 8 && offsetof(FileRefnumEntry, magic) == 14);

// The head of the table's handle; the entries follow.
struct MG_PACKED FileRefnumTable {
  uInt32 count;     // entries ever made
  uInt32 freeHead;  // first free index, count when none
};
static_assert(sizeof(FileRefnumTable) == 8);

// The inputs of the next typed read, write, seek or end-of-file call (one per thread).
struct MG_PACKED FileRWRequest {
  FileRefnum refnum;
  Handle refType;  // holds the refnum's descriptor (code 0x70)
  uInt32 refTypeOffset;
  uInt16 posMode;   // 0 start, 1 end, 2 current
  int32 posOffset;  // bytes, or records of a datalog
  Handle elemType;  // 0 for a text read
  uInt32 elemTypeOffset;
  uInt32 convertEOL;
};
static_assert(sizeof(FileRWRequest) == 30);
static_assert(offsetof(FileRWRequest, posMode) == 12 && offsetof(FileRWRequest, posOffset) == 14 &&
              offsetof(FileRWRequest, convertEOL) == 26);

// The first 16 bytes of a datalog file, host order in memory.
struct DatalogHeader {
  uInt32 magic;  // kDatalogMagic
  uInt32 version;
  uInt32 count;
  uInt32 root;
};

struct DatalogIndexNode {
  uInt32 slot[kDatalogNodeSlots];
};
static_assert(sizeof(DatalogIndexNode) == kDatalogNodeSize);

extern "C" {
// ---- The table ----
[[nodiscard]] MgErr NewFileRefnum(Path p, File f, FileRefnum* refnum);
// 1 for a dead refnum; the file stays open.
[[nodiscard]] MgErr FreeFileRefnum(FileRefnum refnum);
// The entry's index, -1 when the refnum is not live.
int32 FileRefnumIndex(FileRefnum refnum);
// FClose, then FreeFileRefnum; an FClose error leaves the entry live.
[[nodiscard]] MgErr FileRefnumClose(FileRefnum refnum);
// Closes every live file and frees the table (the run-time's reset of its caches).
void DisposeFileRefnumTable();

// ---- Entries of compiled code ----
[[nodiscard]] MgErr FileOpenRefnum(Path p, int32 openMode, int32 denyMode, Handle recType, int32 recOffset,
                                   FileRefnum* refnum);
[[nodiscard]] MgErr NewDatalogFile(Path p, int32 denyMode, LStrHandle group, const uInt16* perm, Handle recType,
                                   int32 recOffset, FileRefnum* refnum, uInt32 replace);
[[nodiscard]] MgErr FileRefClose(FileRefnum refnum);
[[nodiscard]] MgErr FileRefFlush(FileRefnum refnum);
[[nodiscard]] MgErr FPBundleRWInputs(FileRefnum refnum, Handle refType, int32 refOffset, uInt16 posMode,
                                     int32 posOffset, Handle elemType, int32 elemOffset, uInt32 convertEOL);
// count: 0, one i32, or the i32 sizes of a multi-dimensional read (countTd a cluster of i32).
// data: the element (no count), or the address of the array's handle field; a text read's
// data is the address of the string's handle field.
[[nodiscard]] MgErr FileReadTyped(const int32* count, uInt32 lineMode, int32* pos, void* data,
                                  const TypeDescriptor* dataTd, const TypeDescriptor* countTd);
[[nodiscard]] MgErr FileReadTypedOpts(const int32* count, uInt32 lineMode, int32* pos, void* data,
                                      const TypeDescriptor* dataTd, const TypeDescriptor* countTd, uInt32 options);
[[nodiscard]] MgErr FileWriteTyped(void* data, uInt32 header, int32* pos);
[[nodiscard]] MgErr DatalogSeek(FileRefnum refnum, Handle refType, int32 refOffset, uInt16 posMode, int32 offset,
                                int32* pos);
[[nodiscard]] MgErr FileEOF(FileRefnum refnum, Handle refType, int32 refOffset, uInt16 posMode, int32 offset,
                            int32* size);
[[nodiscard]] MgErr FileLockRange(FileRefnum refnum, uInt16 posMode, int32 offset, int32 length, uInt32 lock);
// kinds 1, 2 a live file refnum; 3, 4 nonzero; 5 a live connection; 6 a live VISA session.
int32 RefnumIsValid(uInt32 refnum, uInt16 kind);
int32 IsFileRefnum(uInt32 refnum);
[[nodiscard]] MgErr NewFileRefnumRT(Path p, File f, FileRefnum* refnum);
[[nodiscard]] MgErr FreeFileRefnumRT(FileRefnum refnum);
[[nodiscard]] MgErr FileRefnumToFile(FileRefnum refnum, File* f);
// On failure the handle is made not-a-path.
[[nodiscard]] MgErr FileRefnumToPath(FileRefnum refnum, Path p);
// The same, but a dead refnum answers 0.
[[nodiscard]] MgErr FileRefnumPath(FileRefnum refnum, Path p);

// ---- Byte streams ----
[[nodiscard]] MgErr FileReadBytes(const FileRWRequest* rq, File f, const int32* count, uInt32 lineMode, void* data,
                                  const TypeDescriptor* dataTd, const TypeDescriptor* countTd);
[[nodiscard]] MgErr FileWriteBytes(const FileRWRequest* rq, File f, void* data, uInt32 header);
// Reads one flattened value from the file's position (at most limit bytes) into data.
[[nodiscard]] MgErr FileReadItem(File f, TypeDescriptor* td, void* data, int32 limit);
// The reader of FileReadItem; ctx is its stream record.
[[nodiscard]] MgErr FileStreamReader(void* buf, int32 count, void* ctx);
// A flattened boolean array (dims sizes, packed words) to one big-endian word per element.
[[nodiscard]] MgErr ExpandBoolArray(Handle flat, int32 dims);
// An array handle of one host word per element (top bit true) to the packed form, shrunk.
[[nodiscard]] MgErr PackBoolArray(Handle arr, int32 dims);

// ---- Datalog files ----
// invalid: 1 when the file is not a readable datalog; with a record type, 71 for an invalid
// file or another type. The file position is restored.
[[nodiscard]] MgErr DatalogReadHeader(File f, int32* invalid, Handle recType, int32 recOffset, int32* version);
[[nodiscard]] MgErr DatalogReadRecords(FileRefnum refnum, Handle refType, int32 refOffset, int32 posMode, int32 offset,
                                       const int32* count, int32* pos, void* data, const TypeDescriptor* dataTd,
                                       const TypeDescriptor* countTd);
[[nodiscard]] MgErr DatalogWriteRecord(FileRefnum refnum, Handle refType, int32 refOffset, void* data, Handle dataType,
                                       int32 dataOffset, int32* pos);
// k records of sizes[i] bytes (sizes 0: a fixed size type, total bytes) at the end of the file.
[[nodiscard]] MgErr DatalogAppendRecords(File f, DatalogHeader* h, int32 fixed, int32 k, const uInt8* bytes,
                                         const int32* sizes, int32 total, uInt32* current);
// Writes a batch whose first record number is h->count; h->root follows the tree.
[[nodiscard]] MgErr DatalogIndexInsert(File f, DatalogHeader* h, int32 k, const uInt8* bytes, const int32* sizes);
[[nodiscard]] MgErr DatalogIndexLevel(File f, int32 level, uInt32 r, uInt32 parent, int32 k, const uInt8* bytes,
                                      const int32* sizes, uInt32* node, int32* isNew);
int32 DatalogIndexDepth(uInt32 n);
[[nodiscard]] MgErr ConvertDatalogFile(FileRefnum refnum, int32 openMode, int32 denyMode);

// Called with the new count after every header rewrite (tests).
using DatalogHeaderSpy = void (*)(uInt32 count, void* ctx);
void SetDatalogHeaderSpy(DatalogHeaderSpy spy, void* ctx);
}

// ---- Paths, folders and dates of compiled code ----
// Outputs on failure: a path becomes not-a-path, a string length 0, numbers 0.
extern "C" {
// base (0: the empty absolute path) followed by name: relative path text (a string, nameTd code
// 0x30) or a relative path (code 0x32). 1 for a name that is not relative, names past the base's
// root, a name the host refuses (illegal characters, a device, a trailing dot, a zero byte, more
// than 255 characters) and the empty text.
[[nodiscard]] MgErr FileBuildPath(Path base, Handle name, const TypeDescriptor* nameTd, Path out);
[[nodiscard]] MgErr FileStripPath(Path p, Path parent, LStrHandle name);
// 0 absolute, 1 relative, 3 a share; 2 for not-a-path (with 1).
[[nodiscard]] MgErr FileGetPathType(Path p, uInt16* type);
// names: a string array handle; relative above 0x7FFF. An empty name goes up one level.
[[nodiscard]] MgErr FileArrayToPath(Handle names, uInt16 relative, Path out);
[[nodiscard]] MgErr FileArrayToPathRT(Handle names, int32 relative, Path out);
// names (a string array handle, resized) in path order; relative 0x8000 for a relative path.
[[nodiscard]] MgErr FilePathToArray(Path p, uInt16* relative, Handle names);
[[nodiscard]] MgErr FilePathToArrayRT(Path p, int32* relative, Handle names);
[[nodiscard]] MgErr FileCopyPath(Path src, Path out);
[[nodiscard]] MgErr FileVILibDir(Path out);
[[nodiscard]] MgErr FileTempDir(Path out);
[[nodiscard]] MgErr FileDefaultDir(Path out);
// style 0 short, 1 long, 2 abbreviated; seconds when flag 0x8000 is set.
[[nodiscard]] MgErr FormatDateString(LStrHandle out, uInt32 stamp, int32 style);
[[nodiscard]] MgErr FormatTimeString(LStrHandle out, uInt32 stamp, uInt32 flags);
// folder 0x8000 for a folder; size in bytes, or entries of a folder; the modification stamp.
[[nodiscard]] MgErr FileGetInfo(Path p, uInt16* folder, uInt32* size, uInt32* modified);
// The type and creator as 4-byte strings; an input of another length 1, any input 12.
[[nodiscard]] MgErr FileGetTypeInfo(Path p, LStrHandle typeIn, LStrHandle creatorIn, LStrHandle typeOut,
                                    LStrHandle creatorOut);
void FileRTStubEmpty();
int32 FileRTStubZero();
}

extern "C" {
// FNewDir, then the group when given. 1: not a path, a negative group length.
[[nodiscard]] MgErr FileNewDir(Path p, LStrHandle group, const int16* perm);
// Sets what is given, then reads owner, group and permissions back.
[[nodiscard]] MgErr FileAccessRights(Path p, LStrHandle ownerIn, LStrHandle groupIn, const int16* permIn,
                                     LStrHandle ownerOut, LStrHandle groupOut, uInt16* permOut);
// Cuts the path to its volume; on failure the numbers are 0 and the path not-a-path.
[[nodiscard]] MgErr FileVolumeInfo(Path p, uInt32* total, uInt32* free, uInt32* used);
[[nodiscard]] MgErr FileCopy(Path src, Path target, Path out);
[[nodiscard]] MgErr FileMove(Path src, Path target, Path out);
// A file or an empty folder; 6 for a folder that holds anything.
[[nodiscard]] MgErr FileDeleteAny(Path p);
// Copy (copy 1) or move a file or folder to target, or into target when that is a folder.
// 1: a path of one name as the source, a folder into its own subtree; 10: the destination exists.
// A folder moves by a whole copy, then the source's removal; a failed copy leaves no copy.
[[nodiscard]] MgErr FileCopyOrMove(Path src, Path target, Path out, int32 copy);
[[nodiscard]] MgErr FileCopyFolder(Path src, Path dst);
[[nodiscard]] MgErr FileDeleteTree(Path p, int32 recursive);
}

extern "C" {
// True when the file opens (read-only, deny write) as a datalog of the record type.
int32 IsDatalogOfType(Path p, Handle recType, int32 recOffset);
// The files and folders of a folder (the members of a VI library when the path names a file),
// names matching the pattern when one is given, files only the datalogs of the record type when
// one is given; both arrays emptied on failure.
[[nodiscard]] MgErr FileListDir(Path folder, LStrHandle pattern, Handle recType, int32 recOffset, Handle files,
                                Handle folders);
}

// ---- Dialogs shown for compiled code ----

// The head of every request: filled and owned by compiled code, read and written in place.
struct MG_PACKED DialogRequestHead {
  Handle postedProc;  // from NewDialogRequest; cleared when the dialog is over
  uInt32 occurrence;  // fired when the dialog is over
  uInt32 poster[2];
};
static_assert(sizeof(DialogRequestHead) == 16);

struct MG_PACKED FileDialogRequestData {
  Path start;  // or 0
  Path result;
  LStrHandle defaultName;  // or 0
  LStrHandle pattern;      // or 0
  Handle recType;          // or 0: only datalogs of this record type are listed
  uInt32 recOffset;
  LStrHandle prompt;  // or 0
  int16 selectMode;   // 0..5
  uInt16 exists;      // out: 0x8000 when the choice exists
  MgErr err;          // out
};
static_assert(sizeof(FileDialogRequestData) == 36);

struct MG_PACKED OneButtonRequestData {
  LStrHandle message;
  LStrHandle button;  // or 0
};

struct MG_PACKED TwoButtonRequestData {
  LStrHandle message;
  LStrHandle button1;  // or 0
  LStrHandle button2;  // or 0
  uInt16* answer;      // out: 0x8000 for button 1, else 0
};

struct MG_PACKED DialogRequest {
  DialogRequestHead head;
  union {
    FileDialogRequestData file;
    OneButtonRequestData one;
    TwoButtonRequestData two;
  };
};
static_assert(offsetof(DialogRequest, file.start) == 16 && offsetof(DialogRequest, file.recOffset) == 36 &&
              offsetof(DialogRequest, file.selectMode) == 44 && offsetof(DialogRequest, file.exists) == 46 &&
              offsetof(DialogRequest, file.err) == 48 && offsetof(DialogRequest, two.answer) == 28);

enum : int32 { kDialogRequestFile = 0, kDialogRequestOneButton = 1, kDialogRequestTwoButton = 2 };

extern "C" {
// The PostedProc (an AZ handle) that runs the request's dialog; 0 when memory is full.
Handle NewDialogRequest(DialogRequest* request, int32 kind);
void DialogRequestFile(uInt32* request);
void DialogRequestOneButton(uInt32* request);
void DialogRequestTwoButton(uInt32* request);
// The file dialog's filter of a file request with a record type.
int32 DatalogFileFilter(Path file, void* request);
}
