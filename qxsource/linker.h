// The linker: binds the things VIs refer to with the things that exist, through the link table
// (linkperm.h) and the reference classes (initlink.h). This file holds the look-ups of an owner's
// references by site, and the linker state the loader and the load methods share.
//
// The linker proper: link information of an owner turned into reference records (LinkVIRefs),
// waiting references attached when their target is defined (Resolve, DefineLink), references
// added and removed one site at a time, the patch and unpatch methods of the reference classes,
// the clones of reentrant data spaces, the connector check and the caller/subVI relation.
//
// Owner targets by owner class: 'VIDS' a DataSpace handle (sites: byte offsets of at least 200,
// the 4 bytes inside it), 'FPHP' a panel ObjHeap (sites: ObjIDs, bit 0 a flag), 'QXIN'/'QXCC' a
// VIRecord handle (site 0xFFFFFFFF), 'QXSB' an external subroutine's code descriptor (sites:
// offsets of at least 56 into its code). A data-space site receives the address of the target
// data space (what compiled code calls through), a subroutine descriptor, a library function
// address or a handle.
#pragma once

#include "filemgr.h"
#include "instr.h"
#include "linkperm.h"
#include "resource.h"

// Reasons in a caller's VI flags why it cannot run, set by the connector check and the methods.
constexpr uInt32 kVIFlagSubVIMissing = 0x4;         // a subVI missing, mismatched or recursive
constexpr uInt32 kVIFlagSubVIBroken = 0x8;          // a subVI that cannot run
constexpr uInt32 kVIFlagControlMissing = 0x400000;  // the same for a custom control

// 'STR ' resource of the recursion alert (a %p conversion for the VI's name).
constexpr int32 kLinkRecursionTextID = 2023;
// Results of LinkVIRefs beside the load results: the section was refused (bad link
// information or no memory); nothing of it remains.
constexpr int32 kLinkRefsFailed = 0;
// Result of AddLinkRef and AddLinkRefSite when no record or site could be had (memory full).
constexpr int32 kLinkAddFailed = -1;

// Offsets in a code descriptor of external code and in the objects the panel methods write.
constexpr uInt32 kLinkSubrSiteMin = 56;          // first offset of a subroutine site
constexpr uInt32 kLinkPanelVIWord = 48;          // a panel object's VI record
constexpr uInt32 kLinkPanelRecursive = 0x40000;  // object flag: refused for recursion

extern "C" {
// The file being read by a load (refnum and path, not owned), and the flag a failed external
// subroutine or function load sets.
extern RsrcRefnum gLinkLoadFile;
extern Path gLinkLoadPath;
extern Bool32 gLinkMissingExternal;

// The reference owned by the public record (ownerName, ownerTag) whose class is targetTag's and
// whose site list holds the site exactly; 0 when there is none. An unknown tag is an internal
// failure (answer 0).
uInt32 FindLinkUser(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag);
// The same search; 1 and the found reference's target name in out (256 bytes), else 0 and out
// left as it was.
int32 GetLinkTargetName(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag, PStr out);

// Makes the target public under the name and class (qualifier copied, extra kept) and resolves
// the references waiting for it: 0 defined now, 1 already defined (nothing changed), -1 when no
// record could be had (nothing made). An unknown tag is an internal failure (answer -1).
int32 DefineLink(uInt32 target, ConstPStr name, const TypeDescriptor* qualifier, ResType tag, uInt32 extra);
// Adds the sites ({i32 count, u32 sites...}) of the owner's reference to the target, loading the
// target through its class when it is not public: 1 patched, 0 waiting, kLinkAddFailed (memory;
// the reference is as it was). The owner must be public (internal failure, kLinkAddFailed).
int32 AddLinkRef(uInt32 ownerTarget, const void* sites, ConstPStr ownerName, ResType ownerTag, ConstPStr targetName,
                 const TypeDescriptor* qualifier, ResType targetTag, int32 openPanel);
// The same with one site (routine-table entry 691).
int32 AddLinkRefSite(uInt32 ownerTarget, uInt32 site, ConstPStr ownerName, ResType ownerTag, ConstPStr targetName,
                     const TypeDescriptor* qualifier, ResType targetTag, int32 openPanel);
// Unpatches and removes one site of the owner's reference (routine-table entry 692): 1 when
// the reference went away with its last site (an external target left unused is unloaded).
int32 RemoveLinkRefSite(uInt32 ownerTarget, uInt32 site, ConstPStr ownerName, ResType ownerTag, ConstPStr targetName,
                        ResType targetTag);
// Removes the public record of that name and class with its class's clean-up (library
// functions released, external subroutines unloaded); its users are unpatched and wait again.
// A missing record or unknown tag is an internal failure.
void RemoveLink(ConstPStr name, ResType tag);
// RemoveLink when the public record of that name and class stands for this target (and the
// linker runs); a record of another object of the same name stays.
void RemoveLinkOf(ConstPStr name, ResType tag, const void* target);
// Removes a public record: attached references unpatched and back in their bucket, owned
// references detached and disposed (external targets left unused unloaded), the record freed.
void RemovePublicLink(uInt32 pub);
// Unloads an external subroutine's code and removes its public record / releases a library
// function's binding and removes its public record.
void RemoveSubrLink(uInt32 pub);
void RemoveXFunLink(uInt32 pub);
// Attaches and patches every reference waiting in the bucket for the public record.
void Resolve(int16 bucket, uInt32 pub);
// Links one owner section of link information ('LIvi', 'LIds', 'LIfp', 'LIsb'): the owner made
// public with ownerPath as its extra word, each reference made, its target found or loaded and
// patched. kFindFound, or the last load answer kFindFoundNearby, kFindStop or kFindWithoutMissing
// (findvi.h); kLinkRefsFailed for a section that is not
// well-formed link information for that owner or when memory ran out (nothing is left made).
int32 LinkVIRefs(uInt32 ownerTarget, Handle linkInfo, Path ownerPath);
// Repatches every user of the VI's data space for the reentrancy mode (1: every site its own
// clone; 0: the main data space everywhere); the VI's flag 0x20 holds the mode afterwards.
void RelinkDataSpaceUsers(VIRecordHandle vi, int32 reentrant);
// 1 when a VI or custom control in the VI list other than the VI itself, or the root VI, uses it.
int32 VIInUseByOthers(VIRecordHandle vi);
// Closes the file of a load and forgets it (the VI's refnum word and the current-load-file pair).
void CloseLoadFile(VIRecordHandle vi, RsrcRefnum file);

// A clone of the VI's main data space made from its default data (owner set, not initialised),
// or null when memory is short.
DataSpaceHandle CloneDataSpace(VIRecordHandle vi);
// Appends the clone to the public 'VIDS' record's clone list and patches the record's resolved
// references into it: 0, or kErrMemFull (the list is as it was, nothing patched).
[[nodiscard]] MgErr RegisterClone(DataSpaceHandle clone, uInt32 pub);
// Unpatches the record's resolved references from the clone and takes it off the list.
void UnregisterClone(DataSpaceHandle clone, uInt32 pub);

// The connector check of a subVI reference: relates the VIs and marks the caller unrunnable for
// recursion, a connector mismatch, a subVI that cannot run or a busy subVI. A null expected type
// means the reference's check has run already: only the relation and the states are looked at.
void CheckSubVIConnector(VIRecordHandle subVI, VIRecordHandle caller, const TypeDescriptor* subQualifier,
                         const TypeDescriptor* expected);
// 1 when only one of the types exists or their bytes differ over the expected type's size.
int32 QualifierDiffers(const TypeDescriptor* expected, const TypeDescriptor* actual);
// The caller/subVI relation in both lists (each entry once; both VIs re-inserted in the VI list,
// subVI first, when both were listed). 0 or kErrMemFull (RelateVIs; nothing changed).
[[nodiscard]] MgErr RelateVIs(VIRecordHandle caller, VIRecordHandle subVI);
void UnrelateVIs(VIRecordHandle caller, VIRecordHandle subVI);
// UnrelateVIs, then the caller's broken-subVI and reserved marks cleared once no subVI is left
// broken or busy (recursively for its callers).
void UnrelateAndRecheck(VIRecordHandle caller, VIRecordHandle subVI);
// Sets (or clears) bit 0 of the panel's site for the target; relates or unrelates the panel's VI
// and the target VI when that changes whether a site without the bit is left. 1 when found.
int32 SetPanelSiteFlag(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag, ConstPStr targetName,
                       int32 set);

// The patch and unpatch methods of the classes (signatures in initlink.h).
void InstPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex);
void DSPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex);
void SubrPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex);
void GenhPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex);
void XFunPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex);
void InstUnpatchMethod(uInt32 ref, int32 siteIndex);
void DSUnpatchMethod(uInt32 ref, int32 siteIndex);
void SubrUnpatchMethod(uInt32 ref, int32 siteIndex);
void GenhUnpatchMethod(uInt32 ref, int32 siteIndex);
void XFunUnpatchMethod(uInt32 ref, int32 siteIndex);

// Clones that could not be made since start-up (each left its calling site empty and its
// caller unrunnable).
int32 LinkCloneFailures();
}

// ---- Load methods ----
// The load methods of the reference classes (VIs and custom controls by name, external
// subroutines, library functions, generic handles), the entry points that start a load from
// outside the linker, and the load-progress dialog's callback with its record.
//
// A library function named by a VI is bound only from an absolute path, or by its bare name from
// the application's folder and the system folder: never through the current directory or the
// host's plain search order, so that a library planted there is not loaded.

#include "instr.h"

// String lists of the run-time resource file.
constexpr int32 kLoadProgressTitleList = 318;  // 1 "Loading:"
// Entries of the load-progress texts (kLoadProgressTextList).
enum : int32 {
  kLoadTextOpenWithout = 3,  // "Some subVIs or controls have not been loaded yet. ..."
  kLoadTextYes = 4,
  kLoadTextNo = 5,
  kLoadTextContinue = 6,  // "Continue Loading"
  kLoadTextIgnoreControl = 7,
  kLoadTextIgnoreSubr = 8,
  kLoadTextIgnoreVI = 9,
  kLoadTextIgnoreLibrary = 10,
  kLoadTextLoaded = 11,  // "%ld Loaded"
};
constexpr int32 kSelectLibraryPrompt = 27;  // of kFilePromptList: "Select a library:"

// The extension of external subroutine files, and the qualifier word that asks for the
// control-library search.
constexpr uInt8 kSubrExtension[] = "\004.qsb";
constexpr uInt16 kSubrCtrlLibQualifier = 0x4450;
// The qualifier of a generic handle: {i16 size 10, ResType type, u32 id}.
constexpr int32 kGenhQualifierSize = 10;
// The call block of a code-interface node: selector 16 is the load call.
constexpr uInt32 kCINSelectorLoad = 16;
// The target block of a bound library function.
struct MG_PACKED XFunBinding {
  void* library;
  void* function;
};
static_assert(sizeof(XFunBinding) == 8);

// The load-progress dialog, kept as the dialog would show it: its place, title and items 1..7
// (texts and states, 0 normal, 2 disabled and dimmed).
constexpr int32 kLoadStatusItemCount = 7;
constexpr int32 kLoadStatusLeft = 150, kLoadStatusTop = 150;
constexpr int32 kLoadStatusUpdateMs = 500;
enum : int32 { kDlgItemNormal = 0, kDlgItemDimmed = 2 };
enum : int32 {
  kLoadItemCurrent = 1,  // the item being loaded or looked for
  kLoadItemDir = 2,      // the folder being searched
  kLoadItemSkip = 3,     // "Ignore SubVI" and its kin
  kLoadItemBrowse = 4,
  kLoadItemStop = 5,
  kLoadItemCaption = 6,  // "Loading:"
  kLoadItemCount = 7,    // "%ld Loaded"
};
struct LoadStatusItem {
  uInt8 text[256];  // PStr
  int32 state;
  Bool32 textItem;
};
struct LoadStatusDialog {
  int32 left, top;
  uInt8 title[256];
  LoadStatusItem items[kLoadStatusItemCount + 1];  // [0] unused
};

// The load-progress record (the data word of the status-dialog hook while it is installed).
struct LoadStatusRecord {
  int32 result;              // the last answer that ended a wait (kFindSkip, kFindStop, kFindWithoutMissing), -1 none
  LoadStatusDialog* dialog;  // null until shown
  int32 loaded;              // VIs loaded
  int32 loadingDelay;        // -1: the dialog does not open while only loading
  uInt32 startTime;          // ms
  uInt32 lastUpdate;
  int32 updateInterval;  // kLoadStatusUpdateMs
  int32 lastMode;        // 0 none yet, kLoadProgressLoading, kLoadProgressSearching
  uInt32 lastKind;       // the type whose skip label item 3 shows
  Bool32 titled;         // the first call gave the title
  uInt8 titleName[256];  // PStr: the top-level VI's name
  uInt8 item[256];       // PStr: the current item
};

extern "C" {
// Finds the VI (or custom control) of that name in memory or loads it from path, with the
// load-progress dialog when none is up: 1 and *out, or 0 and *out null (also when the user
// stopped the load: everything loaded for it is closed again).
int32 FindOrLoadVI(ConstPStr name, Path path, VIRecordHandle* out, int32 openPanel);
// A built-in object class of that name (*out its class id), else the target of the public
// record of that name and class tag, loaded by the class when missing: 1, or 0 with *out 0.
int32 FindOrLoadLinkTarget(ConstPStr name, ResType tag, uInt32* out);
// Installs the load-progress callback with a fresh record unless a status hook is installed:
// 1 when this call installed it.
int32 BeginLoadStatus();
// With installed set: removes the callback and disposes of its record and dialog.
void EndLoadStatus(int32 installed);
// The load-progress callback (a status-dialog hook): kind kLoadProgressLoading (a path, b type,
// extra name) or kLoadProgressSearching (a folder, b type, extra name). 0 or -1 go on; kFindSkip,
// kFindBrowse, kFindStop, kFindWithoutMissing.
int32 LoadStatusCallback(uInt32 data, int32 kind, int32 a, int32 b, int32 c, int32 d, uintptr_t extra);
// Asks whether to open the top-level VI without the items not loaded yet: kFindWithoutMissing yes,
// kFindStop no, 0 go on.
int32 AskOpenWithoutMissing(LoadStatusRecord* rec);

// Class load methods (LinkLoadMethod): kFindNotFound nothing loaded, kFindFound or kFindFoundNearby
// loaded, kFindSkip skipped, kFindStop stopped, kFindWithoutMissing go on without the missing items.
int32 InstLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                     int32 openPanel);
int32 CCLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                   int32 openPanel);
int32 SubrLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                     int32 openPanel);
int32 GenhLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                     int32 openPanel);
int32 XFunLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                     int32 openPanel);

// Finds and loads a VI or custom control by name: the search result (kFindFound, kFindFoundNearby)
// when it loaded, else kFindNotFound, kFindStop or kFindWithoutMissing. The paths stay the caller's.
int32 LoadVIByName(ConstPStr name, Path basePath, FileTypeCode type, Path storedPath, ResType ownerTag,
                   TypeDescriptor* qualifier, int32 openPanel);
// The path a library is first bound from: the library name alone without a stored path, a
// relative stored path of several names appended to the base, else the stored path resolved
// against the well-known directories. A new path, or null.
Path MakeXFunSearchPath(ConstPStr libName, Path basePath, Path storedPath);
// Looks for the library file in a folder (and, with recursive, its subfolders in listing order):
// kFindFound with dir set to the folder that holds it, kFindNotFound (dir as it was), or the
// load-progress answer kFindSkip, kFindBrowse, kFindStop, kFindWithoutMissing.
int32 SearchXFunDir(Path dir, ConstPStr libName, int32 recursive);
}

// Test seams. The filter of the load-progress dialog: answers the button the user hits while
// the dialog is polled (-1 none, 3 skip, 4 browse, 5 stop); a hit on a dimmed item counts as
// none. Without a seam no button is ever hit. The clock of the record (MilliTicks by default).
using LoadStatusFilterSeam = int32 (*)(const LoadStatusDialog* dialog);
LoadStatusFilterSeam SetLoadStatusFilterSeam(LoadStatusFilterSeam seam);
using LoadStatusClock = uInt32 (*)();
LoadStatusClock SetLoadStatusClock(LoadStatusClock clock);
// The record of the installed load-progress callback, null when none is installed.
LoadStatusRecord* CurrentLoadStatus();
