// The loader: turns the resources of one VI in an open resource file into a VI record with its
// code, type maps, description, help, datalog binding and main data space; loads a VI's front
// panel heap (at load or on first need), records and re-checks the file date, loads the code of
// external subroutines, and reads and rewrites the link information of owners.
//
// Every resource is untrusted: each count, length and offset is checked against the block that
// holds it, and a VI with a bad resource is refused with its load error code (gQXLoadErrorCode),
// leaving nothing half-built.
#pragma once

#include <vector>

#include "filemgr.h"
#include "findvi.h"  // the find and load answers
#include "instr.h"
#include "objheap.h"
#include "objmsg.h"
#include "resource.h"
#include "setstate.h"  // kModLogBinding
#include "textmgr.h"   // FontNumber

// Load error codes: the entries of string list kLoadErrorList (entry 1 is the alert's format).
enum : int32 {
  kLoadErrFormat = 1,
  kLoadErrPanelLinks = 2,
  kLoadErrPanel = 3,
  kLoadErrPanelLinkError = 4,
  kLoadErrDiagramLinks = 5,
  kLoadErrDiagram = 6,
  kLoadErrDiagramLinkError = 7,
  kLoadErrVIResource = 8,
  kLoadErrTooNew = 9,
  kLoadErrTooOld = 10,
  kLoadErrNoDiagramToConvert = 11,
  kLoadErrConnector = 12,
  kLoadErrIcon = 13,
  kLoadErrDSTypeMap = 14,
  kLoadErrDefaultData = 15,
  kLoadErrDSLinks = 16,
  kLoadErrVILinks = 17,
  kLoadErrPlatformRsrc = 18,
  kLoadErrUnused = 20,
  kLoadErrMissingSubroutine = 21,
  kLoadErrOtherPlatform = 22,
  kLoadErrMemory = 23,
  kLoadErrBrokenNoDiagram = 24,
  kLoadErrIncompatible = 25,
  kLoadErrUnknownObject = 26,
  kLoadErrHistory = 29,
  kLoadErrFileDate = 30,
  kLoadErrRegister = 31,
};
// Load warnings: entries of string list kLoadWarningList.
enum : int32 {
  kLoadWarnLogBinding = 1,
  kLoadWarnOldCIN = 3,
  kLoadWarnNewerTools = 4,
  kLoadWarnTempFile = 5,
  kLoadWarnNoResource = 8,
  kLoadWarnNoResourceIn = 9,
  kLoadWarnSubroutineAsCIN = 12,
};
constexpr int32 kLoadErrorList = 14547;
constexpr int32 kLoadWarningList = 14545;
constexpr int32 kFileChangedList = 14560;  // the message that a VI's file changed since its load
constexpr int32 kLoadErrorTitle = 81;      // 'STR ': "An error occurred loading VI '%p'."

// Entry n of one of the loader's string lists: from the run-time resource file when it carries
// the list, else from the copy built into the program (empty when neither has it).
void LoadListText(int32 list, int32 n, PStr buf);

// VI resources.
constexpr ResType kRsrcIDType = MakeResType("RSID");       // named by the VI: its resource id
constexpr ResType kCodeType = MakeResType("VICD");         // compiled code
constexpr ResType kDSTypeMapType = MakeResType("DSTM");    // data-space type map
constexpr ResType kDefaultDataType = MakeResType("DFDS");  // default data, flattened
constexpr ResType kDatalogType = MakeResType("DLDR");      // datalog record (kind 2)
constexpr ResType kDatalogPathType = MakeResType("DLLP");  // the log file's flattened path
constexpr ResType kVILinksType = MakeResType("LIvi");      // the VI's own references
constexpr ResType kPanelLinksType = MakeResType("LIfp");   // references of the panel heap
constexpr ResType kDSLinksType = MakeResType("LIds");      // references of the data space
constexpr ResType kSubrLinksType = MakeResType("LIsb");    // references of an external subroutine
constexpr ResType kPlatformType = MakeResType("PLAT");     // platform tag of an external subroutine
constexpr ResType kCINKind = MakeResType("CIN ");          // code called from a diagram node
constexpr ResType kPlatformTag = MakeResType("i386");
constexpr int32 kVersOldestRuntime = 4;  // 'vers' id: oldest run-time that loads it
constexpr int32 kFontTableID = 128;

// Versions (major << 24 | minor << 20 | fix << 16 | stage << 8 | build).
constexpr uInt32 kOldestVIVersion = 0x04008000;     // the oldest version converted
constexpr uInt32 kLoadOptionsVersion = 0x04022001;  // load-options bit 2 is kept from this on
constexpr uInt32 kMisnumberedVersion = 0x03302000;  // stored by mistake for the next one
constexpr uInt32 kMisnumberedVersionFix = 0x03102002;
constexpr uInt32 kTypeHeapRequiredVersion = 0x03202013;  // from here on a VI needs a type heap
constexpr uInt32 kClearFlag28Version = 0x03102000;
constexpr uInt32 kClearTopFlagsVersion = 0x03106002;

// Flags and state bits the loader reads and sets.
constexpr uInt32 kVIFlagsUnrunnableOrNoCode = 0x0041001F;  // none set: the VI can be made idle
constexpr uInt32 kVIFlagHasTypes = 0x00000200;             // stored: the VI needs no type heap of its own
constexpr uInt32 kVIFlagPanelOnLoad = 0x00000100;
constexpr uInt32 kVIFlagControlMapWord = 0x00200000;  // custom control: keep the map's 2nd word
constexpr uInt32 kVIFlagsClearedOnLoad = 0x04000080;
constexpr uInt32 kVIFlagsStoredIdle = 0x18;
constexpr uInt32 kVIFlagsTopBits = 0xE0000000;
constexpr uInt32 kVIFlag28 = 0x10000000;
constexpr uInt32 kVIStateClearedOnLoad = 0x00084DC0;
constexpr uInt32 kVIStateSetOnLoad = 0x00800000;
constexpr uInt32 kVIStatePanelNow = 0x00019000;  // any of these: the panel is loaded with the VI
constexpr uInt32 kVIStateBound = 0x00040000;
constexpr uInt32 kVIStateNeedsCompile = 0x00200000;
constexpr uInt32 kVIFlagLogAtEndSeen = 0x00040000;
constexpr uInt32 kVIFlags2FromLibraryLoad = 0x2;
constexpr uInt32 kVIFlags2Option2 = 0x4;
// Modification masks the loader logs.
constexpr uInt32 kModRenamed = 0x10000200;
constexpr uInt32 kModNoCode = 0x10000004;

constexpr int32 kVIListBlockSize = 18;  // the callers and called-VI lists of a new VI
constexpr int32 kRetrieveBlockSize = 18;
constexpr int32 kDatalogRecordSize = 28;
constexpr int32 kNumExecPriorities = 5;
constexpr uInt32 kDSHeaderSizeWord = 10;  // 'DSTM': i32 count of the header filler

// Heap flags of a panel heap being loaded.
constexpr uInt32 kHeapLoading = 0x10000;
constexpr uInt32 kHeapFontsDiffer = 0x40000000;
constexpr uInt32 kHeapLoadFailed = 0x8000000;
constexpr uInt32 kHeapFlagsClearedOnLoad = 0x2020000;
// The older heap form: a 96-byte root record right after the header.
constexpr uInt32 kOldRootSize = 96;
constexpr uInt32 kHeapOpLoad = 7;

// Link information: section, entry and end tags.
constexpr int16 kLinkSectionTag = 1, kLinkEntryTag = 2, kLinkEndTag = 3;
constexpr uInt32 kLinkOwnerNameOffset = 6;
constexpr uInt32 kNoSite = 0xFFFFFFFF;
// Run-time request 5 to the root window: reload the VI from the path that comes with it.
constexpr uInt32 kReloadRequest = 5;

// What a check of a link-information block found.
struct LinkInfoSummary {
  ResType ownerClass;
  uInt8 ownerName[256];
  uInt32 refCount;
  uInt32 size;  // bytes of the section, end tag included
};

// One reference entry of a link-information section as read.
struct LinkEntry {
  ResType tag = 0;  // the target class
  uInt8 name[256] = {0};
  std::vector<uInt32> sites;
  std::vector<uInt8> qualifier;      // a checked host-order type descriptor; empty for none
  uInt32 pathPos = 0, pathSize = 0;  // the flattened path in the block; size 0: none
};

// The one reader of link information: reads a section from its start field by field (tags,
// names, qualifiers, sites and flattened paths), each read bounded by the block and each count
// by the bytes left; kErrBadArg for any breach. Made on a handle, it reads the block afresh at
// every call and keeps only its position, so the block may move between entries.
class LinkSectionReader {
 public:
  LinkSectionReader(const uInt8* data, uInt32 size) : data_(data), size_(data ? size : 0) {}
  explicit LinkSectionReader(Handle h) : h_(h) {}

  [[nodiscard]] MgErr Header(ResType* ownerClass, PStr ownerName, std::vector<uInt8>* qualifier, uInt32* count);
  [[nodiscard]] MgErr Entry(LinkEntry* e);
  [[nodiscard]] MgErr End();
  // Bytes read so far.
  uInt32 Pos() const { return pos_; }
  const uInt8* At(uInt32 pos) const { return Base() + pos; }

 private:
  const uInt8* Base() const;
  uInt32 Size() const;

  Handle h_ = nullptr;
  const uInt8* data_ = nullptr;
  uInt32 size_ = 0;
  uInt32 pos_ = 0;
};

// The code and resource information of a loaded external subroutine.
struct SubroutineCodeInfo {
  int32 id;
  ResType type;
  uInt8 name[256];
};

// Checks one section of link information from its start through LinkSectionReader.
// kErrBadArg for any breach.
[[nodiscard]] MgErr LinkInfoCheck(const uInt8* data, uInt32 size, LinkInfoSummary* out);
// Replaces the owner name (padded to even) and moves the rest of the block. kErrBadArg for a
// block that is not link information, kErrMemFull.
[[nodiscard]] MgErr SetLinkInfoName(Handle linkInfo, ConstPStr name);
// Converts a heap read from a file to host order (every object sent standardize through the
// sender; none when null), rebuilds its free list and turns the older form into one with a
// 132-byte root record. Errors of ObjHeapSwap and ObjHeapFixFreeList, kErrMemFull.
[[nodiscard]] MgErr ConvertLoadedHeap(ObjHeap heap, ObjMsgSender standardize);
// Builds the main data space from the type map and the default data ('DFDS'): 0, kErrMemFull,
// or kLoadErrDefaultData when the image does not fit the map.
[[nodiscard]] MgErr MakeDefaultDataSpace(VIRecordHandle vi, Handle defaults, DataSpaceHandle* out);

// The linker's current-load-file pair (the file being read and its path), 0 outside a load.
RsrcRefnum LoadCurrentFile();
Path LoadCurrentPath();
// The suppress-alert flag: 1, a failed load shows no alert.
int32 LoadSetSuppressAlert(int32 on);

extern "C" {
// The code of the last failed VI load, 0 when none.
extern uInt32 gQXLoadErrorCode;

// Loads the VI from its open file (closed before return in every case); the path becomes the
// VI's. 0 failed (*out null, gQXLoadErrorCode set and reported), 2 loaded, 5 loaded but the user
// stopped the loading of its references, 6 loaded without the missing references.
int32 LoadInstrument(Path path, int32 openPanel, ConstPStr name, RsrcRefnum file, VIRecordHandle* out,
                     int32 fromLibrary);
// Loads the VI's front-panel heap with its link information ('LIfp') and font table: sets
// gQXLoadErrorCode to errBase (no link information), errBase + 1 (no heap), 26, 30.
[[nodiscard]] MgErr LoadVIHeap(VIRecordHandle vi, ResType kind, uInt32 id, RsrcRefnum file, int32 errBase,
                               int32* linkResult);
// 0 when the panel heap is in memory or has been loaded now.
[[nodiscard]] MgErr EnsureFPLoaded(VIRecordHandle vi);
// Reopens the VI's file when it is not open, loads the heap and closes what it opened.
[[nodiscard]] MgErr LoadVIPart(VIRecordHandle vi, ResType kind, int32 errBase);
// Loads an external subroutine: 'PLAT', 'QXSB' and 'LIsb' named by it. 15 refused, or the error
// of the read or of the code preparation. With a prepared code of another kind than 'CIN ' the
// file is closed (*file 0), unless it is the file of the VI being loaded.
[[nodiscard]] MgErr LoadSubroutineCode(RsrcRefnum* file, Path path, ConstPStr name, void** code,
                                       SubroutineCodeInfo* info, int32* linkResult, int32 asCodeInterface);
// Stores the modification time of the VI's file (the library member's for a library VI).
[[nodiscard]] MgErr RecordVIFileDate(VIRecordHandle vi, RsrcRefnum file);
// Compares it again: 0, 1017 when the file changed (the user told), or the date query's error.
[[nodiscard]] MgErr CheckVIFileDate(VIRecordHandle vi, int32 part);
// The data-space offset of a panel object's value: the stored one with code, else computed from
// the type map entry at mapOffset (0 when no entry starts there).
int32 ResolveDSOffset(VIRecordHandle vi, int32 mapOffset, int32 storedOffset);
}

extern "C" {
// The text of a multi-label's text record (word 36) becomes entry index of its string list
// (word 44); the empty string for an empty list or an index outside it.
[[nodiscard]] MgErr SetMultiLabelText(ObjHeap heap, ObjID label, int32 index);

// oLoad of the panel classes: read the object's resources saved beside the heap (numbered from
// its base, through NextPictId), resolve its data-space offsets and clear its run-time words. A
// non-zero result stops the heap load; a record whose words direct the load outside itself or
// the data space is refused with kErrBadArg.
int32 DDOOLoadMethod(ObjHeap heap, ObjID id);
int32 BooleanOLoadMethod(ObjHeap heap, ObjID id);
int32 StringOLoadMethod(ObjHeap heap, ObjID id);
int32 PathOLoadMethod(ObjHeap heap, ObjID id);
int32 UserItemOLoadMethod(ObjHeap heap, ObjID id);
int32 ClusterOLoadMethod(ObjHeap heap, ObjID id);
int32 RefNumOLoadMethod(ObjHeap heap, ObjID id);
int32 PictureOLoadMethod(ObjHeap heap, ObjID id);
int32 StdNumOLoadMethod(ObjHeap heap, ObjID id);
int32 ColorRampOLoadMethod(ObjHeap heap, ObjID id);
int32 RingOLoadMethod(ObjHeap heap, ObjID id);
int32 SlideOLoadMethod(ObjHeap heap, ObjID id);
int32 IndArrOLoadMethod(ObjHeap heap, ObjID id);
int32 ListboxOLoadMethod(ObjHeap heap, ObjID id);
int32 TableOLoadMethod(ObjHeap heap, ObjID id);
int32 GraphOLoadMethod(ObjHeap heap, ObjID id);
int32 FrontPanelOLoadMethod(ObjHeap heap, ObjID id);
int32 FPDCOLoadMethod(ObjHeap heap, ObjID id);
int32 ScaleOLoadMethod(ObjHeap heap, ObjID id);
int32 CosmeticOLoadMethod(ObjHeap heap, ObjID id);
int32 MultiCosmeticOLoadMethod(ObjHeap heap, ObjID id);
int32 BigMultiCosmeticOLoadMethod(ObjHeap heap, ObjID id);
int32 LabelOLoadMethod(ObjHeap heap, ObjID id);
int32 MultiLabelOLoadMethod(ObjHeap heap, ObjID id);
int32 AnnexOLoadMethod(ObjHeap heap, ObjID id);
// oUnload: release what the load methods acquired and clear the words.
int32 DDOOUnloadMethod(ObjHeap heap, ObjID id);
int32 TableOUnloadMethod(ObjHeap heap, ObjID id);
// A table's font list (a u32 count, then its font numbers): each font's reference is given back,
// then the list disposed; a null list is nothing.
void DisposeTableFontList(Handle fonts);
// Calls each for every font number the list holds (as far as the handle holds them).
void ForEachTableFont(Handle fonts, void (*each)(FontNumber));
int32 GraphOUnloadMethod(ObjHeap heap, ObjID id);
int32 PictureOUnloadMethod(ObjHeap heap, ObjID id);
int32 SlideOUnloadMethod(ObjHeap heap, ObjID id);
int32 FrontPanelOUnloadMethod(ObjHeap heap, ObjID id);
int32 CosmeticOUnloadMethod(ObjHeap heap, ObjID id);
int32 MultiCosmeticOUnloadMethod(ObjHeap heap, ObjID id);
int32 BigMultiCosmeticOUnloadMethod(ObjHeap heap, ObjID id);
int32 LabelOUnloadMethod(ObjHeap heap, ObjID id);
int32 MultiLabelOUnloadMethod(ObjHeap heap, ObjID id);
}
