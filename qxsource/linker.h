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
constexpr uInt32 kVIFlagSubVIMissing = 0x4;        // a subVI missing, mismatched or recursive
constexpr uInt32 kVIFlagSubVIBroken = 0x8;         // a subVI that cannot run
constexpr uInt32 kVIFlagControlMissing = 0x400000; // the same for a custom control

// 'STR ' resource of the recursion alert (a %p conversion for the VI's name).
constexpr int32 kLinkRecursionTextID = 2023;
// Results of LinkVIRefs beside the load results: the section was refused (bad link
// information or no memory); nothing of it remains.
constexpr int32 kLinkRefsFailed = 0;
// Result of AddLinkRef and AddLinkRefSite when no record or site could be had (memory full).
constexpr int32 kLinkAddFailed = -1;

// Offsets in a code descriptor of external code and in the objects the panel methods write.
constexpr uInt32 kLinkSubrSiteMin = 56;     // first offset of a subroutine site
constexpr uInt32 kLinkPanelVIWord = 48;     // a panel object's VI record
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
int32 AddLinkRef(uInt32 ownerTarget, const void* sites, ConstPStr ownerName, ResType ownerTag,
                 ConstPStr targetName, const TypeDescriptor* qualifier, ResType targetTag, int32 openPanel);
// The same with one site (routine-table entry 691).
int32 AddLinkRefSite(uInt32 ownerTarget, uInt32 site, ConstPStr ownerName, ResType ownerTag,
                     ConstPStr targetName, const TypeDescriptor* qualifier, ResType targetTag, int32 openPanel);
// Unpatches and removes one site of the owner's reference (routine-table entry 692): 1 when
// the reference went away with its last site (an external target left unused is unloaded).
int32 RemoveLinkRefSite(uInt32 ownerTarget, uInt32 site, ConstPStr ownerName, ResType ownerTag,
                        ConstPStr targetName, ResType targetTag);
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
// patched. 1, or the last load result 2, 5 or 6; kLinkRefsFailed for a section that is not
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
int32 SetPanelSiteFlag(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag,
                       ConstPStr targetName, int32 set);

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
