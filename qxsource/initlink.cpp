// The linker's reference classes and start-up (see initlink.h).
#include "initlink.h"

#include <cstdio>
#include <cstring>

#include "azpalloc.h"
#include "dbgtools.h"
#include "exec.h"
#include "linker.h"
#include "linkperm.h"
#include "memory.h"

namespace {

// The classes as InitLinker installs them, with the patch, load and unpatch methods of the
// linker and the load side.
const LinkRefClass kClasses[kLinkClassCount] = {
    {kTypeVI, InstPatchMethod, InstLoadMethod, InstUnpatchMethod, 0},
    {kLinkTagDataSpace, DSPatchMethod, LinkNoLoadMethod, DSUnpatchMethod, kLinkClassKeepsClones},
    {kObjHeapFrontPanel, LinkNoPatchMethod, LinkNoLoadMethod, LinkNoUnpatchMethod, 0},
    {0, LinkNoPatchMethod, LinkNoLoadMethod, LinkNoUnpatchMethod, 0},
    {kTypeSubroutine, SubrPatchMethod, SubrLoadMethod, SubrUnpatchMethod, 0},
    {kLinkTagHandle, GenhPatchMethod, GenhLoadMethod, GenhUnpatchMethod, 0},
    {kTypeControl, InstPatchMethod, CCLoadMethod, InstUnpatchMethod, 0},
    {kLinkTagFunction, XFunPatchMethod, XFunLoadMethod, XFunUnpatchMethod, 0},
};

// The run command relinks a VI marked for it: its users get the data space its reentrancy
// asks for (a reentrant VI's clones made anew).
void RelinkUsersForRun(VIRecordHandle vi) {
  // Does nothing for a null VI, for one without a main data space, or for one whose name has no
  // public data-space record, so mainDS can be dereferenced below.
  if (vi == nullptr || (*vi)->mainDS == nullptr) return;
  uInt32 pub = 0;
  if (LinkFindByNameTag((*vi)->name, kLinkTagDataSpace, &pub) == 0) return;
  const bool reentrant = ((*vi)->flags & kVIFlagReentrant) != 0;
  auto main = reinterpret_cast<DataSpaceHandle>((*vi)->mainDS);
  // A reentrant VI that already has clones takes two passes, with 0 and then with 1 on the next
  // line. Without clones, only the second pass runs.
  if (reentrant && (*main)->nextClone != nullptr) RelinkDataSpaceUsers(vi, 0);
  RelinkDataSpaceUsers(vi, reentrant ? 1 : 0);
}

// Reports a call of an unbound method, naming the class of the reference when there is one.
void ReportUnbound(const char* method, uInt32 ref) {
  char text[96];
  const LinkRecord* r = LinkRec(ref);
  // LinkClassAt answers null for an index outside 0..7, so a record with an odd class word falls
  // to the plain message instead of reading past the class table.
  const LinkRefClass* cls = r != nullptr ? LinkClassAt(int32(LinkClassOf(r))) : nullptr;
  if (cls != nullptr) {
    // The tag's first character is its lowest byte, so the bytes are printed from low to high.
    const ResType t = cls->tag;
    std::snprintf(text, sizeof text, "%s method of class '%c%c%c%c' is not bound", method, char(t & 0xFF),
                  char(t >> 8 & 0xFF), char(t >> 16 & 0xFF), char(t >> 24));
  } else {
    std::snprintf(text, sizeof text, "%s method is not bound", method);
  }
  (void)MG_FAILURE(text);
}

}  // namespace

extern "C" {

MgErr InitLinker() {
  // gLinkTable is set only once both heaps and the table itself exist, so a non-null value means
  // start-up got through. A repeated call just installs the relink procedures again.
  if (gLinkTable != nullptr) {
    SetRelinkProcs(nullptr, RelinkUsersForRun);
    return kNoErr;
  }
  if (gLinkClassTable == nullptr || gLinkRecordBuckets == nullptr) {
    (void)MG_FAILURE("InitLinker: the global link blocks are missing");
    return kErrMemFull;
  }
  // The class table is filled before the link table exists. Until gLinkTable is set,
  // LinkClassIndex still answers kLinkClassUnknown for real tags.
  std::memcpy(gLinkClassTable, kClasses, sizeof kClasses);
  gLinkSiteHeap = ObjHeapNew(kLinkSiteHeapExtra, kObjHeapLinkSites, 0, 0);
  gLinkNameHeap = ObjHeapNew(kLinkNameHeapExtra, kObjHeapLinkNames, kLinkNameHeapRootSize, kLinkNameHeapRootClass);
  if (gLinkSiteHeap == nullptr || gLinkNameHeap == nullptr || ObjHeapHdr(gLinkNameHeap)->root == 0) {
    (void)MG_FAILURE("InitLinker: the site-list heap or the name table could not be made");
    // gLinkTable is still null here, so DisposeLinker skips the stored paths and the table, and
    // undoes just the heaps and the class table.
    DisposeLinker();
    return kErrMemFull;
  }
  Handle table = AZNewHandleClear(int32(kLinkInitialCapacity) * kLinkRecordSize);
  if (table == nullptr) {
    DisposeLinker();
    return kErrMemFull;
  }
  gLinkTable = table;
  LinkTableHeader* h = LinkTableHdr();
  h->tag = kLinkHeaderWord;
  h->nextFree = 1;
  h->capacity = kLinkInitialCapacity;
  // Slot 0 of the table is the header itself, which leaves one record fewer than the capacity. For
  // the same reason the loop below starts at 1.
  h->freeCount = kLinkInitialCapacity - 1;
  std::memcpy(h->marker, kLinkHeaderMarker, sizeof h->marker);
  for (uInt32 i = 1; i < kLinkInitialCapacity; ++i) LinkRec(i)->classFlags = kLinkFreeWord;
  std::memset(gLinkRecordBuckets, 0, kLinkRecordBucketsSize);
  SetRelinkProcs(nullptr, RelinkUsersForRun);
  InitLinkerHook();
  return kNoErr;
}

void DisposeLinker() {
  // The relink procedures are taken out first, so no run command can reach the tables while they
  // are being released.
  if (gLinkTable != nullptr) SetRelinkProcs(nullptr, nullptr);
  // References own their stored paths; everything else lives in the two heaps.
  if (gLinkTable != nullptr) {
    for (uInt32 i = 1; i < LinkTableHdr()->capacity; ++i) LinkDropStoredPath(i);
    AZDisposeHandle(gLinkTable);
    gLinkTable = nullptr;
  }
  ObjHeapDispose(gLinkSiteHeap);
  ObjHeapDispose(gLinkNameHeap);
  gLinkSiteHeap = nullptr;
  gLinkNameHeap = nullptr;
  // The two global blocks are zeroed but not freed, because InitLinker refuses to start without
  // them.
  if (gLinkClassTable != nullptr) std::memset(gLinkClassTable, 0, kLinkClassTableSize);
  if (gLinkRecordBuckets != nullptr) std::memset(gLinkRecordBuckets, 0, kLinkRecordBucketsSize);
}

void InitLinkerHook() {}

LinkRefClass* LinkClassAt(int32 index) {
  if (gLinkClassTable == nullptr || index < 0 || index >= kLinkClassCount) return nullptr;
  // Slots are 20 bytes apart, so index 5, for instance, lies at byte 100 of the block.
  return reinterpret_cast<LinkRefClass*>(gLinkClassTable) + index;
}

uInt16 LinkClassIndex(ResType tag) {
  if (tag == kLinkTagNone) return kLinkClassNone;
  if (gLinkTable == nullptr) return kLinkClassUnknown;  // the slots are not filled yet
  // A tag of 0 is found as well: it matches the empty class in slot 3.
  for (int32 i = 0; i < kLinkClassCount; ++i)
    if (LinkClassAt(i)->tag == tag) return uInt16(i);
  return kLinkClassUnknown;
}

void LinkNoPatchMethod(uInt32, uInt32, int32) {}
int32 LinkNoLoadMethod(ConstPStr, Path, Path, ResType, TypeDescriptor*, int32) { return kFindNotFound; }
void LinkNoUnpatchMethod(uInt32, int32) {}

void LinkUnboundPatchMethod(uInt32, uInt32 referenceRecord, int32) { ReportUnbound("the patch", referenceRecord); }

int32 LinkUnboundLoadMethod(ConstPStr, Path, Path, ResType, TypeDescriptor*, int32) {
  // A load request has no reference record, so 0 is passed in its place.
  ReportUnbound("the load", 0);
  return kFindNotFound;
}

void LinkUnboundUnpatchMethod(uInt32 referenceRecord, int32) { ReportUnbound("the unpatch", referenceRecord); }

}  // extern "C"
