// The linker's reference classes and its start-up: the 8-slot class table (kept in the global
// block gLinkClassTable) with each class's patch, load and unpatch methods, and InitLinker, which
// fills it and makes the link table, the name table and the site-list heap.
// Errors: kErrMemFull (2) from InitLinker when a table cannot be made (nothing is left made).
#pragma once

#include "datatype.h"
#include "filemgr.h"
#include "findvi.h"
#include "mgdefs.h"

// Class tags.
constexpr ResType kLinkTagDataSpace = MakeResType("VIDS");  // a VI's main data space
constexpr ResType kLinkTagHandle = MakeResType("GENH");     // a generic resource handle
constexpr ResType kLinkTagFunction = MakeResType("XFun");   // a library function
constexpr ResType kLinkTagNone = MakeResType("NONE");       // no class (load requests only)

// Class indexes (the top byte of every record).
enum : uInt16 {
  kLinkClassVI = 0,
  kLinkClassDataSpace = 1,
  kLinkClassPanel = 2,
  kLinkClassEmpty = 3,
  kLinkClassSubr = 4,
  kLinkClassHandle = 5,
  kLinkClassControl = 6,
  kLinkClassFunction = 7,
  kLinkClassNone = 8,
  kLinkClassUnknown = 65535,
};
constexpr int32 kLinkClassCount = 8;

// Class flag: a public record of the class keeps a list of clones in its site-list word.
constexpr uInt32 kLinkClassKeepsClones = 0x1;

// Writes the target into the reference's sites (site -1: every site).
using LinkPatchMethod = void (*)(uInt32 publicRecord, uInt32 referenceRecord, int32 siteIndex);
// Tries to make a public record of that name exist; one of the find and load answers (findvi.h).
using LinkLoadMethod = int32 (*)(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass,
                                 TypeDescriptor* qualifier, int32 openPanel);
// Clears the reference's sites (site -1: every site).
using LinkUnpatchMethod = void (*)(uInt32 referenceRecord, int32 siteIndex);

// One slot of the class table.
struct MG_PACKED LinkRefClass {
  ResType tag;
  LinkPatchMethod patch;
  LinkLoadMethod load;
  LinkUnpatchMethod unpatch;
  uInt32 flags;  // kLinkClassKeepsClones
};
static_assert(sizeof(LinkRefClass) == 20);
static_assert(offsetof(LinkRefClass, patch) == 4 && offsetof(LinkRefClass, load) == 8 &&
              offsetof(LinkRefClass, unpatch) == 12 && offsetof(LinkRefClass, flags) == 16);
static_assert(sizeof(LinkRefClass) * kLinkClassCount == 160, "the class table's global block");

extern "C" {
// Fills the class table and makes the tables (a second call does nothing). 0 or 2; a heap that
// cannot be made is also reported as an internal failure.
[[nodiscard]] MgErr InitLinker();
// Releases the tables and clears the class table and the buckets (tests, and a start-up that
// failed half-way).
void DisposeLinker();
// The extension hook run at the end of InitLinker: nothing to do in this run-time.
void InitLinkerHook();

// The slot of a class index 0..7, null otherwise.
LinkRefClass* LinkClassAt(int32 index);
// The index of a class tag; kLinkClassNone for 'NONE', kLinkClassUnknown for a tag of no slot.
uInt16 LinkClassIndex(ResType tag);

// Methods of the slots that do nothing: patch and unpatch return at once, load answers 0.
void LinkNoPatchMethod(uInt32 publicRecord, uInt32 referenceRecord, int32 siteIndex);
int32 LinkNoLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                       int32 openPanel);
void LinkNoUnpatchMethod(uInt32 referenceRecord, int32 siteIndex);
// Methods of the slots whose class methods are not part of this run-time yet: each reports an
// internal failure naming the class; the load method then answers 0 (nothing loaded).
void LinkUnboundPatchMethod(uInt32 publicRecord, uInt32 referenceRecord, int32 siteIndex);
int32 LinkUnboundLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass,
                            TypeDescriptor* qualifier, int32 openPanel);
void LinkUnboundUnpatchMethod(uInt32 referenceRecord, int32 siteIndex);
}
