// VI libraries: resource files of type 'QXAR' whose directory 'ADir' lists members (VIs,
// controls, external subroutines), each stored compressed as 'CPRF' with its side resources;
// extraction into memory or into temporary member files, the library cache, writing, deleting
// and listing members, palette menus, and the library tools that compiled code calls.
// Errors: kErrBadArg (1) a file that is not a VI library, or an unusable argument; kErrMemFull
// (2); kErrEOF (4) a compressed member or directory that claims more bytes than it holds;
// kErrFileNotFound (7) a missing member; kErrRsrcFileNotFound (13) an empty compressed member;
// kErrRsrcNotFound (15) a missing directory entry on deletion. Errors of the resource and file
// managers pass through. The library tools also fill an error text from string list 14551.
#pragma once

#include "filemgr.h"
#include "mgdefs.h"
#include "resource.h"
#include "support2.h"

// Library resources.
constexpr ResType kTypeArcDir = MakeResType("ADir");        // the member directory, id 0
constexpr ResType kTypeCompressed = MakeResType("CPRF");    // a compressed member
constexpr ResType kTypePalette = MakeResType("PLM2");       // palette menu entries
constexpr ResType kTypePaletteNames = MakeResType("CPST");  // names shown in a palette menu
constexpr ResType kTypeOldPalette = MakeResType("PALM");    // palette menu of old libraries
constexpr ResType kTypeIcon = MakeResType("ICON");
constexpr ResType kTypeConPane = MakeResType("CPTM");
constexpr ResType kTypeVIStrings = MakeResType("STRG");
constexpr ResType kTypeHelpPath = MakeResType("HLPP");
constexpr ResType kTypeHelpTag = MakeResType("HLPT");
constexpr ResType kArcDirTag = MakeResType("adir");

// On-disk sizes and constants.
constexpr int32 kArcDirHeaderSize = 24;
constexpr int32 kArcDirVersion = 2;
constexpr int32 kArcEntryFixedSize = 32;   // entry bytes before the name
constexpr int32 kArcPaletteFixedSize = 8;  // 'PLM2' entry bytes before the use name
constexpr int32 kArcOldPaletteFixedSize = 4;
constexpr int32 kArcPaletteHeaderSize = 4;
constexpr int32 kVIRecordVersionOffset = 96;  // version word of a 'QXIN' record
constexpr int32 kArcChunkSize = 51200;        // compression and expansion stream in these chunks
constexpr int32 kArcDefaultMemoryLimit = 250000;
constexpr int32 kArcPaletteVIs = -1;       // 'PLM2'/'CPST' list of VIs
constexpr int32 kArcPaletteControls = -2;  // and of everything else
constexpr uInt32 kArcTopLevel = 16;        // directory flag: opened when the application starts
constexpr int32 kArcErrorList = 14551;     // the library tools' error texts

// Texts of the library tools (entries of string list 14551).
enum : int32 {
  kArcTextNoLibName = 1,
  kArcTextNoFileName = 2,
  kArcTextExtract = 3,
  kArcTextNewPath = 4,
  kArcTextOpenLib = 5,
  kArcTextRemove = 6,
  kArcTextOpenFile = 7,
  kArcTextFileType = 8,
  kArcTextPosRange = 9,
  kArcTextCreate = 10,
  kArcTextExists = 11,
  kArcTextNotFound = 12,
  kArcTextPalette = 13,
  kArcTextPosTaken = 14,
  kArcTextRebuild = 15,
  kArcTextVersion = 16,
  kArcTextAdd = 17,
  kArcTextLibExists = 18,
  kArcTextDirExists = 19,
  kArcTextImage = 20,
  kArcTextBadType = 21,
  kArcTextIsDir = 22,
  kArcTextBadMode = 23,
  kArcTextNotAbsolute = 24,
  kArcTextOverwrite = 25,
  kArcTextList = 26,
};

// Modes of ArcRemoveFile.
enum : int32 { kArcRemove = 0, kArcMoveOut = 1, kArcCopyOut = 2 };

// What ArcGetMemberInfo and its kin report of a member.
struct MG_PACKED MemberInfo {
  FileTypeCode type;
  ResType creator;    // always QRVX
  uInt32 createDate;  // TimeStamp
  uInt32 modDate;     // TimeStamp
};
static_assert(sizeof(MemberInfo) == 16);

// One directory entry in host order.
struct ArcDirEntry {
  uInt32 id;
  FileTypeCode type;
  uInt32 version;
  uInt32 flags;
  uInt32 modDate;
  uInt32 createDate;
  uInt8 name[256];  // PStr
};

// A palette position (v, h); (-1, -1) gives none.
using ArcPalettePos = Point;

// Adds the palette picture of a list (-1 or -2) named "paletteMenu" or "ctlMenu" to a library;
// the drawing layer registers it. Without one no picture is made.
using ArcPalettePictureProc = MgErr (*)(RsrcRefnum lib, int32 list);

extern "C" {
// ---- Compression ----

// Compresses a file into *h (a new AZ handle when null).
[[nodiscard]] MgErr ArcCompressFile(Path src, Handle* h);
// Expands a compressed member: into a new AZ handle in *image when image is given and the member
// is below the memory limit, else into the target file (replaced), whose open file is handed
// back in *file when file is given. 13 for an empty member, 4 for one that claims more than it
// holds; nothing is allocated or written for a bad member.
[[nodiscard]] MgErr ArcUncompress(Handle compressed, Path target, File* file, Handle* image);

// ---- Libraries ----

[[nodiscard]] MgErr ArcOpenLibrary(RsrcRefnum* refnum, Path lib, ResType* type, ResType* creator);
[[nodiscard]] MgErr ArcCloseLibrary(RsrcRefnum refnum);
void ArcHoldOpen();
[[nodiscard]] MgErr ArcReleaseHold();
[[nodiscard]] MgErr ArcCloseCached();
Bool32 FileIsVILibrary(Path p);
[[nodiscard]] MgErr ArcCreateLibrary(Path lib, ConstPStr name, Bool32 replace);

// ---- Members ----

[[nodiscard]] MgErr ArcLookupMember(RsrcRefnum lib, ConstPStr name, int32* id, FileTypeCode* type);
[[nodiscard]] MgErr ArcFindVI(Path lib, ConstPStr name, int32* id);
[[nodiscard]] MgErr ArcReadMemberInfo(RsrcRefnum lib, ConstPStr name, MemberInfo* info);
[[nodiscard]] MgErr ArcGetMemberInfo(Path lib, ConstPStr name, MemberInfo* info);
[[nodiscard]] MgErr ArcGetPathInfo(Path member, MemberInfo* info);
[[nodiscard]] MgErr ArcExtractToTemp(RsrcRefnum lib, ConstPStr name, Path target, RsrcRefnum* refnum,
                                     FileTypeCode type);
[[nodiscard]] MgErr ArcExtractVI(Path member, Path target, RsrcRefnum* refnum, int32* id, ArcPalettePos* pos);
[[nodiscard]] MgErr ArcReadDir(RsrcRefnum lib, Handle names, Handle types, int32 sortMode);
[[nodiscard]] MgErr ArcListDir(Path lib, Handle names, Handle types, int32 sortMode);
[[nodiscard]] MgErr ArcWriteMember(RsrcRefnum lib, Path src, ConstPStr name, FileTypeCode type, uInt32 version,
                                   int32* id, Bool32 noPalette);
[[nodiscard]] MgErr ArcAddFile(Path src, RsrcRefnum lib, ConstPStr srcName, ConstPStr memberName, int32* id,
                               FileTypeCode type, PStr errText, Bool32 noPalette);
[[nodiscard]] MgErr ArcDeleteEntry(RsrcRefnum lib, ConstPStr name);

// ---- Library tools (routine table) ----

[[nodiscard]] MgErr ArcAddMember(Path member, Path src, ArcPalettePos* pos, Bool32 posFlag, PStr errText);
[[nodiscard]] MgErr ArcRemoveFile(Path member, Path target, ArcPalettePos* pos, PStr errText, int32 mode, int32* id);

// ---- Palette menus ----

[[nodiscard]] MgErr ArcAddToPalette(RsrcRefnum lib, int32 id, FileTypeCode type, ConstPStr name);
[[nodiscard]] MgErr ArcRemoveFromPalette(RsrcRefnum lib, int32 id);
[[nodiscard]] MgErr ArcSetPaletteFlags(RsrcRefnum lib, FileTypeCode type, int32 id, int32 set, int32 clear);
[[nodiscard]] MgErr ArcConvertPALM(RsrcRefnum lib, int32 list);

// Removes the temporary member files made so far (shut-down); the last error.
[[nodiscard]] MgErr CleanUpArchive();
// Removes temporary member files of the run-time's patterns that no running instance holds
// (start-up); answers how many.
int32 ArcRemoveUnheldTempFiles();
// Releases the chunk buffer of compression and expansion, made on first use (shut-down; tests).
void ArcDisposeChunkBuffer();
}

// The memory limit of expansion: the configuration key "maxVISizeForMemoryUncompress" read on
// first use (default 250000). A value below 0 makes the next use read the key again (tests).
int32 ArcMemoryLimit();
void ArcSetMemoryLimit(int32 limit);
void ArcSetPalettePictureProc(ArcPalettePictureProc proc);
// The application library (the run-time resource file of a built application), searched first.
void ArcSetAppLibrary(RsrcRefnum lib);
RsrcRefnum ArcAppLibrary();
