// The linker (see linker.h).
#include "linker.h"
#include "panelobj.h"

#include <climits>
#include <cstring>
#include <vector>

#include "azpalloc.h"
#include "bigend.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "exec.h"
#include "extcode.h"
#include "gencode.h"
#include "initlink.h"
#include "load.h"
#include "math.h"
#include "memory.h"
#include "owner.h"
#include "objlist.h"
#include "save.h"
#include "setstate.h"
#include "support.h"
#include "support2.h"
#include "typemgr.h"
#include "window.h"

extern "C" {
// The file and path of the load in progress, kept as a pair. LoadVIByName sets both around
// LoadInstrument and puts the outer pair back, FindOrLoadVI starts from an empty pair and restores
// it too, and CloseLoadFile clears both. Code that sets one must set the other and restore both on
// the way out, since loads nest.
RsrcRefnum gLinkLoadFile;
Path gLinkLoadPath;
// Raised to 1 by SubrLoadMethod and XFunLoadMethod when an external target cannot be had. A later
// successful load through them does not lower it again, so it tells about a whole run of loads and
// not about the last one.
Bool32 gLinkMissingExternal;
}

namespace {

// The site is compared as it is stored, low bit included. A panel site that carries the mark of
// SetPanelSiteFlag is stored as an odd number, so asking for 12 does not match an entry of 13.
bool ListHolds(ObjID list, uInt32 site) {
  const int32 n = LinkListCount(list);
  for (int32 i = 0; i < n; ++i)
    if (LinkListItem(list, i) == site) return true;
  return false;
}

}  // namespace

extern "C" {

// Goes from the owner to the target: the owner's public record is found by name and class, then
// its references are searched for one of the target class that holds the site. Gives the
// reference, not the target, and 0 for an unknown class, an owner that is not public or a site
// without a reference.
uInt32 FindLinkUser(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag) {
  const uInt16 ownerClass = LinkClassIndex(ownerTag), targetClass = LinkClassIndex(targetTag);
  if (ownerClass >= kLinkClassCount || targetClass >= kLinkClassCount) {
    (void)MG_FAILURE("FindLinkUser: unknown class tag");
    return 0;
  }
  uInt32 owner;
  if (LinkFindByNameTag(ownerName, ownerTag, &owner) == 0) return 0;
  // The field owned plays two parts: on the public record it is the head of the list, on a
  // reference it is the link to the next one. The field users works the same way for the
  // references attached to a target.
  for (uInt32 ref = LinkRec(owner)->owned; ref != 0; ref = LinkRec(ref)->owned) {
    const LinkRecord* r = LinkRec(ref);
    if (LinkClassOf(r) == targetClass && ListHolds(r->sites, site)) return ref;
  }
  return 0;
}

int32 GetLinkTargetName(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag, PStr out) {
  const uInt32 ref = FindLinkUser(ownerName, ownerTag, site, targetTag);
  if (ref == 0 || out == nullptr) return 0;
  // Names are Pascal strings, a length byte and then the text, so the name "Add" copies 3 + 1 = 4
  // bytes. The caller's buffer must have room for 256; when the answer is 0 it is left untouched.
  ConstPStr name = LinkEntryName(LinkRec(ref)->name);
  std::memcpy(out, name, size_t(name[0]) + 1);
  return 1;
}

}  // extern "C"

// ---- The linker proper ----

namespace {

// R and D go through the handle at each use instead of keeping the inner pointer, so a block that
// was moved by a call in between is still reached at its present address.
VIRecord* R(VIRecordHandle vi) { return *vi; }
DataSpace* D(DataSpaceHandle ds) { return *ds; }

uInt32 Flags(uInt32 rec) { return LinkFlagsOf(LinkRec(rec)); }
uInt32 ClassIdx(uInt32 rec) { return LinkClassOf(LinkRec(rec)); }
// The clear mask is applied before the set mask, so a bit named in both ends up set. The class
// index shares this word with the flags, and the masks must leave its bits alone.
void SetFlags(uInt32 rec, uInt32 set, uInt32 clear) {
  LinkRecord* r = LinkRec(rec);
  r->classFlags = (r->classFlags & ~clear) | set;
}
// This bit says how hashNext is to be read: while the reference waits it is the next record of the
// bucket, once attached it is the public record. Reading hashNext without asking first would take
// a neighbour in the bucket for the target.
bool Unresolved(uInt32 ref) { return (Flags(ref) & kLinkUnresolved) != 0; }
// The public record an attached reference hangs on (0 for a waiting one).
uInt32 TargetOf(uInt32 ref) { return Unresolved(ref) ? 0 : LinkRec(ref)->hashNext; }

const LinkRefClass* Cls(uInt32 classIndex) { return LinkClassAt(int32(classIndex)); }

// A record whose class keeps clones and that has its clone list.
bool KeepsClones(uInt32 rec) {
  if (rec == 0) return false;
  // On a public record the field sites holds the list of clones, on a reference it holds the
  // places to patch. The test of kLinkPublic below keeps a site list from being walked as if it
  // held data-space handles.
  const LinkRecord* r = LinkRec(rec);
  const LinkRefClass* c = Cls(LinkClassOf(r));
  return (LinkFlagsOf(r) & kLinkPublic) != 0 && r->sites != 0 && c != nullptr &&
         (c->flags & kLinkClassKeepsClones) != 0;
}

uInt32* RecordBuckets() { return reinterpret_cast<uInt32*>(gLinkRecordBuckets); }

// The first record of the bucket after its public records.
uInt32 FirstWaiting(int16 bucket) {
  // A bucket is one chain with the public records in front and the waiting references behind. For
  // P1, P2, r1, r2 the last public record is P2 and the answer is r1; with no public record in the
  // chain its head is already the first waiting one.
  const uInt32 last = LinkLastPublic(bucket);
  return last != 0 ? LinkRec(last)->hashNext : RecordBuckets()[bucket];
}

// The site indexes a method call covers: every site for -1, else that one (none outside).
void SiteRange(uInt32 ref, int32 siteIndex, int32* first, int32* end) {
  // With 5 sites, index -1 gives 0 to 5, index 3 gives 3 to 4, and index 7 gives 7 to 7, which the
  // callers' loops run through zero times. An index that is too large therefore patches nothing.
  const int32 n = LinkListCount(LinkRec(ref)->sites);
  if (siteIndex < 0) {
    *first = 0, *end = n;
  } else {
    *first = siteIndex, *end = siteIndex < n ? siteIndex + 1 : siteIndex;
  }
}
uInt32 SiteAt(uInt32 ref, int32 i) { return LinkListItem(LinkRec(ref)->sites, i); }

void Alert(const char* text) {
  uInt8 msg[256];
  (void)FormatToPasStr(msg, "%s", text);
  (void)WAlert(msg);
}

// Calls f() once for every clone of the owner, with the owner's target standing for the clone.
template <class F> void ForEachClone(uInt32 owner, F f) {
  if (!KeepsClones(owner)) return;
  // The patch methods find the memory to write through the owner record's target. Swapping the
  // target makes the same method write into a clone without knowing it, and the saved value has to
  // go back, or later patches would miss the main data space.
  const uInt32 saved = LinkRec(owner)->target;
  // The count and the list are read again on each turn, because f can end in clone making or
  // disposal, which changes site lists in the same heap.
  for (int32 i = 0; i < LinkListCount(LinkRec(owner)->sites); ++i) {
    LinkRec(owner)->target = LinkListItem(LinkRec(owner)->sites, i);
    f();
  }
  LinkRec(owner)->target = saved;
}

// Patches (unpatches) the reference into every clone of its owner, then plainly.
void PatchEverywhere(uInt32 pub, uInt32 ref, int32 siteIndex) {
  // The clones of the owner come first and the owner's own target last. Without clones, or without
  // an owner record, only the plain call remains.
  const LinkPatchMethod patch = Cls(ClassIdx(pub))->patch;
  ForEachClone(LinkRec(ref)->target, [&] { patch(pub, ref, siteIndex); });
  patch(pub, ref, siteIndex);
}
void UnpatchEverywhere(uInt32 ref, int32 siteIndex) {
  const LinkUnpatchMethod unpatch = Cls(ClassIdx(ref))->unpatch;
  ForEachClone(LinkRec(ref)->target, [&] { unpatch(ref, siteIndex); });
  unpatch(ref, siteIndex);
}

// Attaches a reference to its public record and patches it.
void AttachAndPatch(uInt32 pub, uInt32 ref, int32 siteIndex, bool everywhere) {
  // A target that still waits for references of its own passes that state on to its user as
  // kLinkTargetPending; otherwise the mark goes off both records. In both cases the unresolved bit
  // is cleared before the patch method runs, since RegisterClone and UnregisterClone pass over
  // references that still carry it.
  if (LinkHasPendingRefs(pub) != 0) {
    SetFlags(ref, kLinkTargetPending, kLinkUnresolved);
  } else {
    SetFlags(ref, 0, kLinkTargetPending | kLinkUnresolved);
    SetFlags(pub, 0, kLinkTargetPending);
  }
  if (everywhere) PatchEverywhere(pub, ref, siteIndex);
  else Cls(ClassIdx(pub))->patch(pub, ref, siteIndex);
}

// ---- Owners and sites ----

// A data-space site: at least 200 bytes in, its 4 bytes inside the data space.
bool DSSiteOK(DataSpaceHandle ds, uInt32 site) {
  if (ds == nullptr || *ds == nullptr) return false;
  // The size has to be known to be at least 4 before size - 4 is made unsigned: a size of 2 would
  // give 4294967294 and let any site through. For a data space of 1000 bytes the sites from 200 to
  // 996 pass.
  const int32 size = DZGetHandleSize(reinterpret_cast<Handle>(ds));
  return size >= 4 && site >= uInt32(kDataSpaceHeaderSize) && site <= uInt32(size - 4);
}
// A subroutine site: at least 56 bytes into a code image of known extent.
bool SubrSiteOK(const void* code, uInt32 site) {
  const int32 size = ExternalCodeSize(code);
  return size >= 4 && site >= kLinkSubrSiteMin && site <= uInt32(size - 4);
}
// A panel site: a used object of at least minSize bytes.
bool PanelSiteOK(ObjHeap heap, uInt32 site, int32 minSize) {
  // The low bit of a panel site is a mark and not part of the object's id, so it is taken off
  // before the heap is asked. The size test comes last because it needs an id that ObjCheckID has
  // accepted.
  const ObjID obj = site & ~1u;
  return heap != nullptr && obj != 0 && ObjCheckID(heap, obj) == kNoErr && ObjGetSize(heap, obj) >= minSize;
}

// Sites are byte offsets that need not fall on a 4-byte boundary, hence memcpy instead of a store
// through a uInt32 pointer.
void PutWord(void* at, uInt32 v) { std::memcpy(at, &v, 4); }
uInt32 GetWord(const void* at) {
  uInt32 v;
  std::memcpy(&v, at, 4);
  return v;
}

// The owner record of a reference and its class.
uInt32 OwnerOf(uInt32 ref) { return LinkRec(ref)->target; }
// A reference without an owner gets the unknown class, so the patch methods turn it away in their
// class test. OwnerTarget has no such test and may be called only once the class is known to be a
// real one.
uInt32 OwnerClass(uInt32 ref) {
  const uInt32 owner = OwnerOf(ref);
  return owner != 0 ? ClassIdx(owner) : uInt32(kLinkClassUnknown);
}
uInt32 OwnerTarget(uInt32 ref) { return LinkRec(OwnerOf(ref))->target; }

// Writes v at each covered site of a data-space owner (a stale layout takes no writes).
template <class F> void ForDSSites(uInt32 ref, int32 siteIndex, F valueAt) {
  auto ds = reinterpret_cast<DataSpaceHandle>(uintptr_t(OwnerTarget(ref)));
  // A site that does not fit is reported and passed over while the others are still written. The
  // callback gets the handle and not an address, because making a clone runs a lot of code and the
  // address has to be formed at the moment of writing.
  if (ds == nullptr || D(ds)->staleLayout == 1) return;
  int32 first, end;
  SiteRange(ref, siteIndex, &first, &end);
  for (int32 i = first; i < end; ++i) {
    const uInt32 site = SiteAt(ref, i);
    if (!DSSiteOK(ds, site)) {
      (void)MG_FAILURE("a data-space site outside its owner");
      continue;
    }
    valueAt(ds, site);
  }
}

// ---- Clones ----

int32 gCloneFailures;
// Nesting of clones made while clones are registered (reentrant VIs calling reentrant VIs); a
// cycle of such calls is refused as a clone that cannot be made.
int32 gCloneDepth;
// Nesting arises when registering a clone patches its references to other reentrant VIs, which
// makes clones in turn. With a cycle of such calls the depth climbs from 0 to 32 and the next
// MakeSiteClone gives null, so the cycle ends in CloneFailed instead of using up the stack.
constexpr int32 kMaxCloneDepth = 32;

void DisposeUnusedClone(VIRecordHandle vi, DataSpaceHandle c) {
  // For a clone that RegisterClone refused, and so one that InitDataSpace has not seen. The type
  // map tells DisposeData which parts of the block own further memory, so this has to happen
  // before the block itself goes; without a map only the block is freed.
  Handle map = R(vi)->dsTypeMap;
  if (map != nullptr) {
    const int32 size = DZGetHandleSize(reinterpret_cast<Handle>(c));
    (void)DisposeData(reinterpret_cast<TypeDescriptor*>(*map), *c, reinterpret_cast<uInt8*>(*c) + size);
  }
  DZDisposeHandle(reinterpret_cast<Handle>(c));
}

// A clone for one calling site: made, registered with the public record, initialised and
// started; null when any of it failed (nothing is left of it).
DataSpaceHandle MakeSiteClone(VIRecordHandle vi, uInt32 pub) {
  if (gCloneDepth >= kMaxCloneDepth) return nullptr;
  DataSpaceHandle c = CloneDataSpace(vi);
  if (c == nullptr) return nullptr;
  ++gCloneDepth;
  // The depth is raised around this call alone, as it is the step that can lead back here.
  // RegisterClone fails only before the clone is on the list, so after an error the clone can be
  // thrown away without being unregistered.
  const MgErr e = RegisterClone(c, pub);
  --gCloneDepth;
  if (e != kNoErr) {
    DisposeUnusedClone(vi, c);
    return nullptr;
  }
  InitDataSpace(c);
  // From here on the clone is registered and initialised, so giving it up takes the full way: off
  // the list first, while its sites can still be cleared, and then DisposeDataSpace.
  if (D(c)->waitQueue == nullptr || D(c)->pauseQueue == nullptr) {
    // A clone without its queue tables cannot be called.
    UnregisterClone(c, pub);
    DisposeDataSpace(c, 0);
    return nullptr;
  }
  (void)ExecCodeSel5(c);
  (void)ExecCodeSel12(c, 0);
  return c;
}

// A calling site whose clone could not be made gets no data space at all (sharing the main
// one would mix the calls' data): the site is cleared and its VI cannot run.
void CloneFailed(DataSpaceHandle ds, uInt32 site) {
  // The cleared site and the flag belong together: the site holds no address to call with, and the
  // flag on the owner's record marks the VI for it. The owner can be null, and then the clearing
  // and the count are all that happens.
  PutWord(reinterpret_cast<uInt8*>(*ds) + site, 0);
  ++gCloneFailures;
  if (VIRecordHandle owner = D(ds)->owner; owner != nullptr) {
    R(owner)->flags |= kVIFlagSubVIMissing;
    SetVIIdleState(owner);
  }
  Alert("*Reentrant data space could not be Cloned!!");
}

// The clone of the list whose data space lies at addr, or null.
DataSpaceHandle CloneAt(uInt32 pub, uInt32 addr) {
  // A patched site holds the address of the data space, the list holds handles, so each handle is
  // followed before the comparison. This depends on a clone staying at the address it had when its
  // site was patched; a moved one would no longer be recognised and would not be disposed of with
  // its site.
  const ObjID list = LinkRec(pub)->sites;
  for (int32 i = 0; i < LinkListCount(list); ++i) {
    auto c = reinterpret_cast<DataSpaceHandle>(uintptr_t(LinkListItem(list, i)));
    if (c != nullptr && uInt32(uintptr_t(*c)) == addr) return c;
  }
  return nullptr;
}

// ---- The VI list and the relations ----

bool Listed(VIRecordHandle vi) {
  // Looks for the handle itself and does not follow the one it was given, so it can be asked about
  // a handle that may no longer belong to a VI.
  for (VIRecordHandle v = gVIList; v != nullptr; v = reinterpret_cast<VIRecordHandle>(R(v)->next))
    if (v == vi) return true;
  return false;
}

// Both VIs in the list again, the subVI first, so that subVIs stay ahead of their callers.
void Reinsert(VIRecordHandle caller, VIRecordHandle sub) {
  // A VI that is not in the list stays out of it: the function restores the order of two listed
  // VIs and does not add new ones. A VI that calls itself has no order to restore.
  if (caller == sub || !Listed(caller) || !Listed(sub)) return;
  (void)RemoveVIFromList(sub);
  (void)RemoveVIFromList(caller);
  InsertVIInList(sub);
  InsertVIInList(caller);
}

// Record targets, sites and relation lists are 32-bit words, and handles are kept in them by this
// cast. The linker therefore depends on pointers that fit in 32 bits.
uInt32 Ref(VIRecordHandle vi) { return uInt32(uintptr_t(vi)); }

// ---- Texts ----

// 'STR ' id of the run-time resource file, else the built-in text.
void RunTimeText(int32 id, const char* builtIn, PStr out) {
  Handle h = nullptr;
  if (RunTimeState.runTimeRsrc != 0 && RGetString(RunTimeState.runTimeRsrc, id, &h) == kNoErr && h != nullptr) {
    const int32 size = AZGetHandleSize(h);
    // The length byte comes from a resource and is checked against the block: with 10 bytes a
    // length of 9 passes and a length of 10 falls back to the built-in text. The text is copied
    // before the resource is released.
    const bool ok = size >= 1 && (*h)[0] + 1 <= size;
    if (ok) std::memcpy(out, *h, size_t((*h)[0]) + 1);
    (void)RReleaseResource(h);
    if (ok) return;
  }
  (void)FormatToPasStr(out, "%s", builtIn);
}

void RecursionAlert(ConstPStr name) {
  // In these format strings %p stands for a Pascal string and not for a pointer. The format may
  // come from the resource file, so a replaced text has to keep exactly one such place for the
  // name.
  uInt8 fmt[256], msg[256];
  RunTimeText(kLinkRecursionTextID, "The recursive use of \"%p\" is not allowed.", fmt);
  (void)FormatPasToPasStr(msg, fmt, name);
  (void)WAlert(msg);
}

// A copy of a qualifier entry of the name table (empty for none): the table may move while it
// is used.
std::vector<uInt8> QualifierCopy(ObjID entry) {
  std::vector<uInt8> q;
  if (entry == 0) return q;
  const int32 size = ObjGetSize(gLinkNameHeap, entry);
  // An entry too small for a type descriptor counts as no qualifier: the copy stays empty, AsType
  // turns it into null, and the connector check then has nothing to compare.
  if (size < int32(sizeof(TypeDescriptor))) return q;
  const uInt8* p = ObjAddr(gLinkNameHeap, entry);
  q.assign(p, p + size);
  return q;
}
const TypeDescriptor* AsType(const std::vector<uInt8>& q) {
  return q.empty() ? nullptr : reinterpret_cast<const TypeDescriptor*>(q.data());
}

// The owner's reference of that class and name (0 when there is none).
uInt32 OwnedRef(uInt32 owner, uInt32 classIndex, ObjID name) {
  // Names are kept once in the name table, so two equal names have the same entry id and comparing
  // ids is enough. An owner keeps one reference per class and name, with several sites, which is
  // why the first hit will do.
  for (uInt32 r = LinkRec(owner)->owned; r != 0; r = LinkRec(r)->owned)
    if (ClassIdx(r) == classIndex && LinkRec(r)->name == name) return r;
  return 0;
}

// The reference of the owner target to the target: attached to pub, or waiting in the bucket.
uInt32 FindUserRef(uInt32 pub, int16 bucket, uInt32 classIndex, ObjID name, uInt32 ownerTarget) {
  // With a public record its user list is complete for that class and name, so only the owner is
  // compared. Without one the waiting part of the bucket is shared by several names and classes,
  // and all of them have to match. The owner is known here by its target and not by its record.
  if (pub != 0) {
    for (uInt32 r = LinkRec(pub)->users; r != 0; r = LinkRec(r)->users)
      if (OwnerOf(r) != 0 && OwnerTarget(r) == ownerTarget) return r;
    return 0;
  }
  for (uInt32 r = FirstWaiting(bucket); r != 0; r = LinkRec(r)->hashNext) {
    const LinkRecord* q = LinkRec(r);
    if ((LinkFlagsOf(q) & kLinkReference) != 0 && LinkClassOf(q) == classIndex && q->name == name && q->target != 0 &&
        LinkRec(q->target)->target == ownerTarget)
      return r;
  }
  return 0;
}

// Takes a reference off its owner and its target (or bucket) and disposes of it; an external
// target left without users is unloaded.
void DropRef(uInt32 owner, uInt32 ref) {
  // The target has to be read first, as detaching changes what hashNext means. The patched sites
  // are not cleared here; a caller whose owner lives on has to unpatch before, as
  // RemoveLinkRefSite does.
  const uInt32 pub = TargetOf(ref);
  if (pub != 0) LinkDetachUser(pub, ref);
  else LinkUnhash(LinkNameHash(LinkEntryName(LinkRec(ref)->name)), ref);
  LinkRemoveFromOwner(owner, ref);
  LinkDisposeRecord(ref);
  // Subroutines and library functions exist for their users alone and go with the last one. VIs,
  // controls, data spaces and handles keep their public record without any user. Since
  // RemoveSubrLink drops the subroutine's own references, this can run on through a chain of
  // subroutines.
  if (pub != 0 && LinkRec(pub)->users == 0) {
    if (ClassIdx(pub) == kLinkClassSubr) RemoveSubrLink(pub);
    else if (ClassIdx(pub) == kLinkClassFunction) RemoveXFunLink(pub);
  }
}

// Writes v into each covered site of a data-space or subroutine owner.
void PutIntoOwner(uInt32 ref, int32 siteIndex, uInt32 v, const char* what) {
  // The shared writer for the methods that put one and the same word into each covered site; a
  // value of 0 is how they unpatch. An owner of another class is reported with the text in what,
  // so a caller may pass null there only after it has tested the class itself.
  if (OwnerClass(ref) == kLinkClassDataSpace) {
    ForDSSites(ref, siteIndex,
               [&](DataSpaceHandle ds, uInt32 site) { PutWord(reinterpret_cast<uInt8*>(*ds) + site, v); });
    return;
  }
  if (OwnerClass(ref) == kLinkClassSubr) {
    auto* owner = reinterpret_cast<uInt8*>(uintptr_t(OwnerTarget(ref)));
    int32 first, end;
    SiteRange(ref, siteIndex, &first, &end);
    for (int32 i = first; i < end; ++i) {
      const uInt32 site = SiteAt(ref, i);
      if (!SubrSiteOK(owner, site)) {
        (void)MG_FAILURE("a site outside the subroutine's code");
        continue;
      }
      PutWord(owner + site, v);
    }
    return;
  }
  (void)MG_FAILURE(what);
}

}  // namespace

extern "C" {

// A running count that is not set back. To learn whether one load lost a clone, take a reading
// before and after it.
int32 LinkCloneFailures() { return gCloneFailures; }

// ---- Clones ----

DataSpaceHandle CloneDataSpace(VIRecordHandle vi) {
  // The clone is made by flattening the VI's default data and building a new block from it, so it
  // starts from the defaults and not from the present values of the main data space. The flat copy
  // is freed before the result is tested, and the clone comes back unregistered; MakeSiteClone
  // does the rest.
  if (vi == nullptr || R(vi)->mainDS == nullptr) return nullptr;
  Handle flat = FlattenDefaultData(vi);
  if (flat == nullptr) return nullptr;
  auto c = reinterpret_cast<DataSpaceHandle>(NewDefaultData(vi, flat));
  AZDisposeHandle(flat);
  if (c == nullptr) return nullptr;
  D(c)->owner = vi;
  D(c)->boundHeap = nullptr;
  return c;
}

MgErr RegisterClone(DataSpaceHandle clone, uInt32 pub) {
  if (!KeepsClones(pub)) {
    (void)MG_FAILURE("RegisterClone: not a record with a clone list");
    return kErrBadArg;
  }
  // Inserting may give the list another id, so the id is stored back into the record. This is the
  // last step that can fail; once the clone is on the list the function answers kNoErr.
  ObjID list = LinkRec(pub)->sites;
  MG_TRY(OListInsert(gLinkSiteHeap, &list, ObjID(uintptr_t(clone)), kOListAppend));
  LinkRec(pub)->sites = list;
  // The record poses as the clone while its references are patched, so that the clone gets
  // addresses at the same sites as the main data space. References still waiting are passed over;
  // when they are resolved later, PatchEverywhere finds the clone on the list.
  const uInt32 saved = LinkRec(pub)->target;
  LinkRec(pub)->target = uInt32(uintptr_t(clone));
  for (uInt32 r = LinkRec(pub)->owned; r != 0; r = LinkRec(r)->owned)
    if (!Unresolved(r)) Cls(ClassIdx(r))->patch(TargetOf(r), r, -1);
  LinkRec(pub)->target = saved;
  return kNoErr;
}

void UnregisterClone(DataSpaceHandle clone, uInt32 pub) {
  if (!KeepsClones(pub)) {
    (void)MG_FAILURE("UnregisterClone: not a record with a clone list");
    return;
  }
  const uInt32 saved = LinkRec(pub)->target;
  LinkRec(pub)->target = uInt32(uintptr_t(clone));
  // The clone leaves the list before its sites are cleared, and the target stands for it during
  // the unpatching. That unpatching can dispose of clones made for the clone's own calls. The
  // clone itself remains and is the caller's to dispose of.
  const ObjID list = LinkRec(pub)->sites;
  for (int32 i = 0; i < LinkListCount(list); ++i) {
    if (LinkListItem(list, i) != uInt32(uintptr_t(clone))) continue;
    (void)OListRemoveAt(gLinkSiteHeap, list, i);
    break;
  }
  for (uInt32 r = LinkRec(pub)->owned; r != 0; r = LinkRec(r)->owned)
    if (!Unresolved(r)) Cls(ClassIdx(r))->unpatch(r, -1);
  LinkRec(pub)->target = saved;
}

// ---- Patch and unpatch methods ----

void DSPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex) {
  // Done first in the patch methods: a reference that has reached its target no longer carries the
  // path it was stored with.
  LinkDropStoredPath(ref);
  if (OwnerClass(ref) != kLinkClassDataSpace) {
    (void)MG_FAILURE("DSPatchMethod: the owner is not a data space");
    return;
  }
  // The padding option is global and has to be off while MakeSiteClone flattens default data and
  // builds it up again. The return inside the callback leaves one site and not the method, so the
  // option is put back after a failed clone too.
  const Bool32 savedEven = gFlattenOptions.evenPadding;
  gFlattenOptions.evenPadding = 0;
  ForDSSites(ref, siteIndex, [&](DataSpaceHandle ds, uInt32 site) {
    auto target = reinterpret_cast<DataSpaceHandle>(uintptr_t(LinkRec(pub)->target));
    VIRecordHandle vi = target != nullptr ? D(target)->owner : nullptr;
    uInt32 value = target != nullptr ? uInt32(uintptr_t(*target)) : 0;
    // A reentrant VI with code gets a clone for each calling site, any other target lends its one
    // data space to all of them. Three calls of a reentrant VI give three addresses, three calls
    // of a plain one give the same address three times. A missing target gives 0.
    if (vi != nullptr && (R(vi)->flags & kVIFlagReentrant) != 0 && R(vi)->code != nullptr) {
      DataSpaceHandle c = MakeSiteClone(vi, pub);
      if (c == nullptr) {
        CloneFailed(ds, site);
        return;
      }
      value = uInt32(uintptr_t(*c));
    }
    // The address inside the caller is worked out here, after the clone has been made, and not
    // before.
    PutWord(reinterpret_cast<uInt8*>(*ds) + site, value);
  });
  gFlattenOptions.evenPadding = savedEven;
}

void DSUnpatchMethod(uInt32 ref, int32 siteIndex) {
  if (OwnerClass(ref) != kLinkClassDataSpace) {
    (void)MG_FAILURE("DSUnpatchMethod: the owner is not a data space");
    return;
  }
  ForDSSites(ref, siteIndex, [&](DataSpaceHandle ds, uInt32 site) {
    // What the site holds decides: 0 means there is nothing to undo, the address of a clone means
    // the clone was made for this site and goes with it. The address of the main data space is not
    // found by CloneAt, so a shared data space is not disposed of.
    const uInt32 value = GetWord(reinterpret_cast<uInt8*>(*ds) + site);
    const uInt32 pub = TargetOf(ref);
    if (pub != 0 && value != 0) {
      auto target = reinterpret_cast<DataSpaceHandle>(uintptr_t(LinkRec(pub)->target));
      VIRecordHandle vi = target != nullptr ? D(target)->owner : nullptr;
      if (vi != nullptr && (R(vi)->flags & kVIFlagReentrant) != 0) {
        if (DataSpaceHandle c = CloneAt(pub, value); c != nullptr) {
          (void)ExecCodeSel4(c);
          // The clone must be unregistered while its block still exists, because UnregisterClone
          // clears sites inside it.
          UnregisterClone(c, pub);
          DisposeDataSpace(c, 0);
        }
      }
    }
    // Clearing the site after disposal makes a repeated unpatch harmless: it reads 0 and leaves
    // the clone list alone.
    PutWord(reinterpret_cast<uInt8*>(*ds) + site, 0);
  });
}

void InstPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex) {
  LinkDropStoredPath(ref);
  // Two kinds of owner lead to different work. In a panel the VI handle is written into each
  // object named by a site; for a VI or a control no memory is patched, but the connector is
  // checked and caller and subVI are related.
  auto target = reinterpret_cast<VIRecordHandle>(uintptr_t(LinkRec(pub)->target));
  const uInt32 ownerClass = OwnerClass(ref);
  if (ownerClass == kLinkClassPanel) {
    auto heap = reinterpret_cast<ObjHeap>(uintptr_t(OwnerTarget(ref)));
    auto panelVI = reinterpret_cast<VIRecordHandle>(uintptr_t(FPRootWord(heap, offsetof(ObjHeapHdrExtension, vi))));
    uInt8 name[256];
    PasStrCopy(name, LinkEntryName(LinkRec(pub)->name));
    int32 first, end;
    SiteRange(ref, siteIndex, &first, &end);
    for (int32 i = first; i < end; ++i) {
      const uInt32 site = SiteAt(ref, i);
      if (!PanelSiteOK(heap, site, int32(kLinkPanelVIWord) + 4)) {
        (void)MG_FAILURE("InstPatchMethod: a site that is no panel object");
        continue;
      }
      // A panel object whose VI would contain itself gets no handle but the recursion mark. The
      // mark is cleared in the other case, so an object refused earlier recovers when it is
      // patched again with an allowed target.
      const bool recursive = panelVI != nullptr && SearchVIHierarchy(panelVI, name) != 0;
      if (recursive) RecursionAlert(name);
      // The object's address is taken after the search and the alert, so that nothing else runs
      // between getting it and writing through it.
      UPtr obj = ObjAddr(heap, site & ~1u);
      PutWord(obj + kLinkPanelVIWord, recursive ? 0 : uInt32(uintptr_t(target)));
      const uInt32 flags = GetWord(obj);
      PutWord(obj, recursive ? flags | kLinkPanelRecursive : flags & ~kLinkPanelRecursive);
    }
    return;
  }
  if (ownerClass != kLinkClassVI && ownerClass != kLinkClassControl) {
    (void)MG_FAILURE("InstPatchMethod: an owner of a class it does not handle");
    return;
  }
  auto caller = reinterpret_cast<VIRecordHandle>(uintptr_t(OwnerTarget(ref)));
  int32 first, end;
  SiteRange(ref, siteIndex, &first, &end);
  for (int32 i = first; i < end; ++i) {
    // Both qualifiers are copied anew for each site because CheckSubVIConnector gets pointers to
    // them, and a pointer into the name heap would not survive a move of that heap.
    const std::vector<uInt8> sub = QualifierCopy(LinkRec(pub)->qualifier);
    const std::vector<uInt8> expected = QualifierCopy(LinkRec(ref)->qualifier);
    CheckSubVIConnector(target, caller, AsType(sub), AsType(expected));
  }
  // The connector is checked once per reference.
  if (const ObjID q = LinkRec(ref)->qualifier; q != 0 && first < end) {
    // The field is emptied before the entry is disposed of, so the record does not name an entry
    // that is gone. When no site was covered, no check took place and the qualifier stays for a
    // later one.
    LinkRec(ref)->qualifier = 0;
    ObjDispose(gLinkNameHeap, q);
  }
}

void InstUnpatchMethod(uInt32 ref, int32 siteIndex) {
  const uInt32 ownerClass = OwnerClass(ref);
  if (ownerClass == kLinkClassPanel) {
    auto heap = reinterpret_cast<ObjHeap>(uintptr_t(OwnerTarget(ref)));
    int32 first, end;
    SiteRange(ref, siteIndex, &first, &end);
    for (int32 i = first; i < end; ++i) {
      const uInt32 site = SiteAt(ref, i);
      if (!PanelSiteOK(heap, site, int32(kLinkPanelVIWord) + 4)) {
        (void)MG_FAILURE("InstUnpatchMethod: a site that is no panel object");
        continue;
      }
      PutWord(ObjAddr(heap, site & ~1u) + kLinkPanelVIWord, 0);
    }
    return;
  }
  if (ownerClass != kLinkClassVI && ownerClass != kLinkClassControl) {
    (void)MG_FAILURE("InstUnpatchMethod: an owner of a class it does not handle");
    return;
  }
  auto caller = reinterpret_cast<VIRecordHandle>(uintptr_t(OwnerTarget(ref)));
  if (caller == nullptr) return;
  // LinkEntries also calls this for a reference whose target could not be loaded. There is no
  // relation to undo then, and the call serves to mark the caller as missing a subVI.
  if (Unresolved(ref)) {
    R(caller)->flags |= kVIFlagSubVIMissing;
    SetVIIdleState(caller);
    return;
  }
  // An attached reference leads to the target VI, and the relation is undone as a whole: the site
  // index plays no part for VI and control owners.
  auto sub = reinterpret_cast<VIRecordHandle>(uintptr_t(LinkRec(TargetOf(ref))->target));
  if (sub != nullptr) UnrelateAndRecheck(caller, sub);
}

void SubrPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex) {
  LinkDropStoredPath(ref);
  auto* code = reinterpret_cast<QXSBHeader*>(uintptr_t(LinkRec(pub)->target));
  // The word written depends on the owner: panel objects and other subroutines get the entry
  // point, data spaces get the address of the code's header. A record without code gives 0 in all
  // three cases.
  const uInt32 entry = code != nullptr ? uInt32(uintptr_t(code->entry)) : 0;
  switch (OwnerClass(ref)) {
    case kLinkClassPanel: {
      auto heap = reinterpret_cast<ObjHeap>(uintptr_t(OwnerTarget(ref)));
      int32 first, end;
      SiteRange(ref, siteIndex, &first, &end);
      for (int32 i = first; i < end; ++i) {
        const uInt32 site = SiteAt(ref, i);
        if (!PanelSiteOK(heap, site, 4)) {
          (void)MG_FAILURE("SubrPatchMethod: a site that is no panel object");
          continue;
        }
        PutWord(ObjAddr(heap, site & ~1u), entry);
      }
      return;
    }
    case kLinkClassDataSpace:  // the descriptor
      PutIntoOwner(ref, siteIndex, uInt32(uintptr_t(code)), nullptr);
      return;
    case kLinkClassSubr:  // the entry
      PutIntoOwner(ref, siteIndex, entry, nullptr);
      return;
    default: (void)MG_FAILURE("SubrPatchMethod: an owner of a class it does not handle");
  }
}

void SubrUnpatchMethod(uInt32 ref, int32 siteIndex) {
  if (OwnerClass(ref) == kLinkClassPanel) {
    auto heap = reinterpret_cast<ObjHeap>(uintptr_t(OwnerTarget(ref)));
    int32 first, end;
    SiteRange(ref, siteIndex, &first, &end);
    for (int32 i = first; i < end; ++i) {
      const uInt32 site = SiteAt(ref, i);
      if (!PanelSiteOK(heap, site, 4)) {
        (void)MG_FAILURE("SubrUnpatchMethod: a site that is no panel object");
        continue;
      }
      PutWord(ObjAddr(heap, site & ~1u), 0);
    }
    return;
  }
  PutIntoOwner(ref, siteIndex, 0, "SubrUnpatchMethod: an owner of a class it does not handle");
}

void GenhPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex) {
  LinkDropStoredPath(ref);
  // The target may be 0, since GenhLoadMethod makes a record even when the resource was not found;
  // the owner's sites then get 0.
  PutIntoOwner(ref, siteIndex, LinkRec(pub)->target, "GenhPatchMethod: an owner of a class it does not handle");
}

void GenhUnpatchMethod(uInt32 ref, int32 siteIndex) {
  PutIntoOwner(ref, siteIndex, 0, "GenhUnpatchMethod: an owner of a class it does not handle");
}

void XFunPatchMethod(uInt32 pub, uInt32 ref, int32 siteIndex) {
  LinkDropStoredPath(ref);
  if (OwnerClass(ref) != kLinkClassDataSpace) {
    (void)MG_FAILURE("XFunPatchMethod: the owner is not a data space");
    return;
  }
  auto block = reinterpret_cast<Handle>(uintptr_t(LinkRec(pub)->target));
  // The target is a block holding an XFunBinding, the library in the first 4 bytes and the
  // function in the next 4, so the function is read at offset 4. A missing or shorter block gives
  // 0.
  const uInt32 fn = block != nullptr && AZGetHandleSize(block) >= 8 ? GetWord(*block + 4) : 0;
  ForDSSites(ref, siteIndex, [&](DataSpaceHandle ds, uInt32 site) {
    PutWord(reinterpret_cast<uInt8*>(*ds) + site, fn);
    VIRecordHandle vi = D(ds)->owner;
    // The VI's state is worked out again after the write, because the code may also use routines
    // that are absent and binding this one function does not change that.
    if (vi != nullptr && R(vi)->code != nullptr && CodeUsesAbsentRoutines(R(vi)->code) != 0) SetVIIdleState(vi);
  });
}

void XFunUnpatchMethod(uInt32 ref, int32 siteIndex) {
  if (OwnerClass(ref) != kLinkClassDataSpace) {
    (void)MG_FAILURE("XFunUnpatchMethod: the owner is not a data space");
    return;
  }
  ForDSSites(ref, siteIndex,
             [&](DataSpaceHandle ds, uInt32 site) { PutWord(reinterpret_cast<uInt8*>(*ds) + site, 0); });
}

// ---- The connector check and the relations ----

int32 QualifierDiffers(const TypeDescriptor* expected, const TypeDescriptor* actual) {
  if ((expected == nullptr) != (actual == nullptr)) return 1;
  if (expected == nullptr) return 0;
  // The comparison covers the size field as well, so descriptors of 12 and 20 bytes differ even if
  // their further bytes agree. The test of m against n is there to keep memcmp inside the shorter
  // block.
  const int32 n = expected->size, m = actual->size;
  if (n < int32(sizeof(TypeDescriptor)) || m < n) return 1;
  return std::memcmp(expected, actual, size_t(n)) != 0 ? 1 : 0;
}

MgErr RelateVIs(VIRecordHandle caller, VIRecordHandle sub) {
  if (caller == nullptr || sub == nullptr || R(caller)->subVIs == nullptr || R(sub)->callers == nullptr)
    return kErrBadArg;
  // The two lists mirror each other, and a pair stands in each of them once, however many
  // references join the two VIs. Whether the first entry is new has to be remembered for the way
  // back.
  const bool newSub = HObjListFind(R(caller)->subVIs, Ref(sub)) < 0;
  if (newSub) MG_TRY(HObjListInsert(R(caller)->subVIs, Ref(sub), INT32_MAX));
  if (HObjListFind(R(sub)->callers, Ref(caller)) < 0) {
    if (MgErr e = HObjListInsert(R(sub)->callers, Ref(caller), INT32_MAX); e != kNoErr) {
      // When the second list cannot grow, the entry just made in the first is taken out again, so
      // that the subVI is not listed without its caller. An entry that was there before the call
      // is kept.
      if (newSub) (void)HObjListRemove(R(caller)->subVIs, Ref(sub));
      return e;
    }
  }
  Reinsert(caller, sub);
  return kNoErr;
}

void UnrelateVIs(VIRecordHandle caller, VIRecordHandle sub) {
  if (caller == nullptr || sub == nullptr) return;
  if (R(caller)->subVIs != nullptr) (void)HObjListRemove(R(caller)->subVIs, Ref(sub));
  if (R(sub)->callers != nullptr) (void)HObjListRemove(R(sub)->callers, Ref(caller));
  // After the relation is gone the two VIs are still put back with the subVI ahead, as other
  // callers may need that order. Removing an entry that is not in a list is no error here.
  Reinsert(caller, sub);
}

void UnrelateAndRecheck(VIRecordHandle caller, VIRecordHandle sub) {
  // UnrelateVIs accepts null, the lines after it need a real caller. The relation goes first, so
  // that clearing the broken mark and the reservation, both of which CheckSubVIConnector may have
  // set for this subVI, starts from the lists without it.
  UnrelateVIs(caller, sub);
  if (R(caller)->connTypeMap != nullptr && (R(caller)->flags & kVIFlagSubVIBroken) != 0) ClearSubVIBrokenMark(caller);
  if ((R(caller)->flags & kVIFlagReserved) != 0) UnreserveVI(caller);
}

void CheckSubVIConnector(VIRecordHandle sub, VIRecordHandle caller, const TypeDescriptor* subQualifier,
                         const TypeDescriptor* expected) {
  if (sub == nullptr || caller == nullptr) return;
  uInt8 name[256];
  PasStrCopy(name, R(sub)->name);
  const bool recursive = SearchVIHierarchy(caller, name) != 0;
  // Recursion is looked for before relating, as a related pair would put the cycle into the
  // hierarchy. A failure to relate is logged and the rest of the check still runs.
  if (!recursive && RelateVIs(caller, sub) != kNoErr) DbgPrintf("CheckSubVIConnector: the VIs could not be related");
  bool mismatch = false;
  if (expected != nullptr) {
    // A qualifier of the public record goes before the VI's own connector type. LinkVIRefs drops
    // the qualifier of VI and control owners, so for those the connector type map is what gets
    // compared.
    const TypeDescriptor* actual = subQualifier;
    if (actual == nullptr && R(sub)->connTypeMap != nullptr)
      actual = reinterpret_cast<const TypeDescriptor*>(*R(sub)->connTypeMap);
    mismatch = QualifierDiffers(expected, actual) != 0;
  }
  // A caller of subroutine priority may call only VIs of the same priority; a custom control is
  // not called and is exempt.
  if ((R(caller)->flags & kVIFlagSubroutinePriority) != 0 && R(sub)->kind == kVIKindVI &&
      (R(sub)->flags & kVIFlagSubroutinePriority) == 0)
    mismatch = true;
  const uInt32 state = R(sub)->state;
  const uInt32 n = state & kVIStateExecMask;
  const bool busy = n == kExecRunning || (R(sub)->flags & kVIFlagReserved) != 0 ||
                    (state & (kVIStateHeldRunning | kVIStateRetrieval)) != 0;
  // The usual way out: a usable subVI that fits and is idle leaves the caller's state alone. Past
  // this line at least one flag is set. A subVI with state 0 that fits and is not busy gives
  // kVIFlagSubVIBroken alone, while recursion or a mismatch is recorded as a missing subVI or
  // control.
  if (!recursive && n != 0 && !mismatch && !busy) return;
  if (recursive || mismatch)
    R(caller)->flags |= R(sub)->kind == kVIKindControl ? kVIFlagControlMissing : kVIFlagSubVIMissing;
  if (n == 0) R(caller)->flags |= kVIFlagSubVIBroken;
  if (busy) R(caller)->flags |= kVIFlagReserved;
  SetVIIdleState(caller);
}

int32 SetPanelSiteFlag(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag, ConstPStr targetName,
                       int32 set) {
  const uInt16 tc = LinkClassIndex(targetTag);
  if (tc >= kLinkClassCount || LinkClassIndex(ownerTag) >= kLinkClassCount) {
    (void)MG_FAILURE("SetPanelSiteFlag: unknown class tag");
    return 0;
  }
  uInt32 owner;
  const ObjID name = LinkLookupName(targetName);
  if (name == 0 || LinkFindByNameTag(ownerName, ownerTag, &owner) == 0) return 0;
  const uInt32 ref = OwnedRef(owner, tc, name);
  if (ref == 0) return 0;
  // The low bit of each site is a mark per panel object, and the panel's VI stays related to the
  // target as long as one site has the bit clear. With the sites 8 and 13, marking 8 makes it 9,
  // leaves no clear site and ends the relation; clearing either of them brings it back.
  const ObjID list = LinkRec(ref)->sites;
  const int32 n = LinkListCount(list);
  auto anyClear = [&] {
    for (int32 i = 0; i < LinkListCount(LinkRec(ref)->sites); ++i)
      if ((LinkListItem(LinkRec(ref)->sites, i) & 1) == 0) return true;
    return false;
  };
  int32 at = -1;
  for (int32 i = 0; i < n && at < 0; ++i)
    if ((LinkListItem(list, i) & ~1u) == (site & ~1u)) at = i;
  if (at < 0) return 0;
  const bool before = anyClear();
  const uInt32 v = set != 0 ? LinkListItem(list, at) | 1 : LinkListItem(list, at) & ~1u;
  // The list is a 4-byte count followed by the 4-byte sites, so the entry at index 2 lies 12 bytes
  // in. The value is written in place and the order of the sites does not change.
  PutWord(ObjAddr(gLinkSiteHeap, list) + 4 + 4 * at, v);
  const bool after = anyClear();
  const uInt32 pub = TargetOf(ref);
  // The relation changes only when the first clear site appears or the last one goes, so marking
  // one of several clear sites has no effect on it. Relating again is refused when the target
  // contains the panel's VI in its hierarchy.
  if (before != after && pub != 0 && (tc == kLinkClassVI || tc == kLinkClassControl)) {
    auto heap = reinterpret_cast<ObjHeap>(uintptr_t(LinkRec(owner)->target));
    auto panelVI = reinterpret_cast<VIRecordHandle>(uintptr_t(FPRootWord(heap, offsetof(ObjHeapHdrExtension, vi))));
    auto target = reinterpret_cast<VIRecordHandle>(uintptr_t(LinkRec(pub)->target));
    if (panelVI != nullptr && target != nullptr) {
      if (!after) UnrelateVIs(panelVI, target);
      else if (SearchVIHierarchy(panelVI, R(target)->name) == 0) (void)RelateVIs(panelVI, target);
    }
  }
  return 1;
}

}  // extern "C"

// ---- Defining, resolving and adding references ----

extern "C" {

void Resolve(int16 bucket, uInt32 pub) {
  if (LinkRec(pub) == nullptr) return;
  // The search starts from the front of the waiting part after each reference, because a patch can
  // load, clone or remove things and change the bucket. Each round takes one reference out of the
  // bucket, which is what brings the loop to an end.
  for (;;) {
    const ObjID name = LinkRec(pub)->name;
    const uInt32 cls = ClassIdx(pub);
    uInt32 ref = 0;
    for (uInt32 r = FirstWaiting(bucket); r != 0 && ref == 0; r = LinkRec(r)->hashNext) {
      const LinkRecord* q = LinkRec(r);
      if ((LinkFlagsOf(q) & kLinkReference) != 0 && q->name == name && LinkClassOf(q) == cls) ref = r;
    }
    if (ref == 0) return;
    // Leaving the bucket has to come before attaching, since both use hashNext: the first needs
    // the link to the next record, the second replaces it by the public record.
    LinkUnhash(bucket, ref);
    LinkAttachUser(pub, ref);
    AttachAndPatch(pub, ref, -1, true);
  }
}

int32 DefineLink(uInt32 target, ConstPStr name, const TypeDescriptor* qualifier, ResType tag, uInt32 extra) {
  const uInt16 cls = LinkClassIndex(tag);
  if (cls >= kLinkClassCount || name == nullptr) {
    (void)MG_FAILURE("DefineLink: unknown class tag");
    return -1;
  }
  ObjID entry = 0;
  const int16 bucket = LinkInternName(name, &entry);
  if (bucket < 0) return -1;
  // Three answers: 0 made, 1 a record of that name and class exists, -1 failed. With 1 or -1 the
  // record has not taken over target or extra, so they stay with the caller, who has to free them.
  if (LinkFindRecord(bucket, int16(cls), entry) != 0) return 1;
  uInt32 pub = 0;
  if (LinkNewPublic(bucket, int16(cls), target, entry, qualifier, extra, &pub) != kNoErr) return -1;
  // References that were waiting for this name are patched at once, so a caller needs no second
  // step to reach the sites of VIs loaded earlier.
  Resolve(bucket, pub);
  return 0;
}

int32 AddLinkRef(uInt32 ownerTarget, const void* sites, ConstPStr ownerName, ResType ownerTag, ConstPStr targetName,
                 const TypeDescriptor* qualifier, ResType targetTag, int32 openPanel) {
  (void)openPanel;
  const uInt16 oc = LinkClassIndex(ownerTag), tc = LinkClassIndex(targetTag);
  if (oc >= kLinkClassCount || tc >= kLinkClassCount || sites == nullptr || targetName == nullptr) {
    (void)MG_FAILURE("AddLinkRef: unknown class tag or no sites");
    return kLinkAddFailed;
  }
  int32 count;
  // The sites come as a 4-byte count followed by that many 4-byte values, in the form
  // AddLinkRefSite builds for one site. Answers are 1 when the target is there and patched, 0 when
  // the reference waits, and kLinkAddFailed.
  std::memcpy(&count, sites, 4);
  if (count < 0) {
    (void)MG_FAILURE("AddLinkRef: a negative site count");
    return kLinkAddFailed;
  }
  uInt32 owner = 0;
  if (LinkFindByNameTag(ownerName, ownerTag, &owner) == 0) {
    (void)MG_FAILURE("AddLinkRef: the owner is not public");
    return kLinkAddFailed;
  }
  ObjID name = 0;
  int16 bucket = LinkInternName(targetName, &name);
  if (bucket < 0) return kLinkAddFailed;
  uInt32 pub = LinkFindRecord(bucket, int16(tc), name);
  // The answer of the load method is not used; whether a record of the name exists afterwards
  // decides. Bucket, name, target and owner are all looked up again, as a load can run the linker
  // itself and leave the old values behind.
  if (pub == 0) {
    (void)Cls(tc)->load(targetName, nullptr, nullptr, ownerTag, const_cast<TypeDescriptor*>(qualifier), 0);
    // The load may have changed the name table.
    if ((bucket = LinkInternName(targetName, &name)) < 0) return kLinkAddFailed;
    pub = LinkFindRecord(bucket, int16(tc), name);
    if (LinkFindByNameTag(ownerName, ownerTag, &owner) == 0) {
      (void)MG_FAILURE("AddLinkRef: the owner went away while its target loaded");
      return kLinkAddFailed;
    }
  }
  uInt32 ref = FindUserRef(pub, bucket, tc, name, ownerTarget);
  const bool isNew = ref == 0;
  if (isNew && (ref = LinkNewRefWithQualifier(name, qualifier, int16(tc), 0)) == 0) return kLinkAddFailed;
  // For a panel the low bit is left out when sites are compared, so the same object with and
  // without its mark counts as one site.
  const int32 mask = oc == kLinkClassPanel ? 1 : 0;
  int32 added = -1;
  for (int32 i = 0; i < count; ++i) {
    uInt32 site;
    std::memcpy(&site, static_cast<const uInt8*>(sites) + 4 + 4 * i, 4);
    const int32 at = LinkAddSite(ref, site, mask);
    if (at < 0) {
      // Memory full: a new reference is dropped, an existing one keeps the sites it had.
      if (isNew) {
        LinkDisposeRecord(ref);
      } else {
        for (int32 k = 0; k < i; ++k) {
          uInt32 s;
          std::memcpy(&s, static_cast<const uInt8*>(sites) + 4 + 4 * k, 4);
          (void)LinkRemoveSite(ref, s, mask);
        }
      }
      return kLinkAddFailed;
    }
    added = at;
  }
  // The reference joins its owner only after all its sites are in. Up to here a new one hangs on
  // nothing, which is why the failure above can simply dispose of the record.
  if (isNew) {
    LinkAddToOwner(owner, ref);
    if (pub != 0) LinkAttachUser(pub, ref);
    else LinkHashInsert(bucket, ref, 0);
  }
  if (pub == 0) return 0;
  // With one site the index of that site limits the patch to it, and the other sites of an
  // existing reference are left as they are. With several sites -1 covers the whole list.
  AttachAndPatch(pub, ref, count == 1 ? added : -1, true);
  return 1;
}

int32 AddLinkRefSite(uInt32 ownerTarget, uInt32 site, ConstPStr ownerName, ResType ownerTag, ConstPStr targetName,
                     const TypeDescriptor* qualifier, ResType targetTag, int32 openPanel) {
  uInt32 list[2] = {1, site};
  return AddLinkRef(ownerTarget, list, ownerName, ownerTag, targetName, qualifier, targetTag, openPanel);
}

int32 RemoveLinkRefSite(uInt32 ownerTarget, uInt32 site, ConstPStr ownerName, ResType ownerTag, ConstPStr targetName,
                        ResType targetTag) {
  const uInt16 oc = LinkClassIndex(ownerTag), tc = LinkClassIndex(targetTag);
  if (oc >= kLinkClassCount || tc >= kLinkClassCount || targetName == nullptr) {
    (void)MG_FAILURE("RemoveLinkRefSite: unknown class tag");
    return 0;
  }
  const int32 mask = oc == kLinkClassPanel ? 1 : 0;
  // The mark is set before the site is taken away, so that the panel's VI loses its relation to
  // the target when this was the last unmarked site.
  if (oc == kLinkClassPanel && (tc == kLinkClassVI || tc == kLinkClassControl))
    (void)SetPanelSiteFlag(ownerName, ownerTag, site, targetTag, targetName, 1);
  const ObjID name = LinkLookupName(targetName);
  if (name == 0) return 0;
  const int16 bucket = LinkNameHash(targetName);
  const uInt32 pub = LinkFindRecord(bucket, int16(tc), name);
  const uInt32 ref = FindUserRef(pub, bucket, tc, name, ownerTarget);
  if (ref == 0) {
    // The name may stand in the table without a record that uses it. With a use count of 0 it is
    // taken out here, else it would stay behind.
    if (const LinkName* n = reinterpret_cast<const LinkName*>(ObjAddr(gLinkNameHeap, name)); n->useCount == 0)
      LinkRemoveName(name);
    return 0;
  }
  if (pub != 0) {
    // The site must be unpatched while it is still in the list, because the method is told its
    // index. The clones of the owner are covered too. A waiting reference has nothing patched and
    // skips this.
    const ObjID list = LinkRec(ref)->sites;
    for (int32 i = 0; i < LinkListCount(list); ++i) {
      if ((LinkListItem(list, i) & (mask ? ~1u : ~0u)) != (site & (mask ? ~1u : ~0u))) continue;
      UnpatchEverywhere(ref, i);
      break;
    }
  }
  // The result tells about the reference and not about the site: 0 while other sites keep it
  // alive, 1 when the last one went and the reference was dropped, perhaps together with an
  // external target.
  if (LinkRemoveSite(ref, site, mask) != 0) return 0;
  DropRef(OwnerOf(ref), ref);
  return 1;
}

// ---- Removing links ----

void RemovePublicLink(uInt32 pub) {
  if (LinkRec(pub) == nullptr || (Flags(pub) & kLinkPublic) == 0) {
    (void)MG_FAILURE("RemovePublicLink: not a public record");
    return;
  }
  // The bucket is worked out from the name while the record still exists; the users and the record
  // itself all belong to this one bucket.
  const int16 bucket = LinkNameHash(LinkEntryName(LinkRec(pub)->name));
  // Its users wait for a new definition of the name.
  while (const uInt32 u = LinkRec(pub)->users) {
    LinkDetachUser(pub, u);
    // The loop takes the head of the list until it is empty. If a detach left the head in place
    // the loop would not end, so that case is reported and the record is kept.
    if (LinkRec(pub)->users == u) {
      (void)MG_FAILURE("RemovePublicLink: a user could not be detached");
      return;
    }
    LinkHashInsert(bucket, u, 0);
  }
  while (const uInt32 r = LinkRec(pub)->owned) DropRef(pub, r);
  LinkUnhash(bucket, pub);
  LinkDisposeRecord(pub);
}

void RemoveXFunLink(uInt32 pub) {
  auto block = reinterpret_cast<Handle>(uintptr_t(LinkRec(pub)->target));
  if (block != nullptr) {
    // The first word of the block is the library. It is unloaded before the block goes, since the
    // block is what holds it, and the record's target is emptied before RemovePublicLink takes the
    // record apart.
    if (AZGetHandleSize(block) >= 4) UnloadExternalLib(reinterpret_cast<void*>(uintptr_t(GetWord(*block))));
    AZDisposeHandle(block);
  }
  LinkRec(pub)->target = 0;
  if (const uInt32 extra = LinkRec(pub)->extra; extra != 0) {
    LinkRec(pub)->extra = 0;
    FDisposePath(reinterpret_cast<Path>(uintptr_t(extra)));
  }
  RemovePublicLink(pub);
}

}  // extern "C"

namespace {

using CodeEntry = int32 (*)(void* arg);

// The unload call of a code-interface node: its call block asks for the unload selector.
constexpr uInt32 kCINUnloadSelector = 24;
constexpr ResType kNodeCodeKind = MakeResType("QXND");

// The subroutine's resources in the temporary subroutine file.
void RemoveTempSubrResources(uInt32 id) {
  const RsrcRefnum file = RunTimeState.tempSubrRsrc;
  if (file == 0) return;
  for (ResType t : {MakeResType("QXSB"), MakeResType("PLAT")}) {
    Handle h = nullptr;
    if (RGet(file, t, int32(id), &h) != kNoErr || h == nullptr) continue;
    // A resource that was removed from its file is an ordinary block and must be freed; one that
    // could not be removed still belongs to the file and is only released. When there is no
    // temporary file nothing was stored.
    if (RRemove(h, file) == kNoErr) AZDisposeHandle(h);
    else (void)RReleaseResource(h);
  }
}

}  // namespace

extern "C" {

void RemoveSubrLink(uInt32 pub) {
  auto* code = reinterpret_cast<QXSBHeader*>(uintptr_t(LinkRec(pub)->target));
  // Code whose own references are not all resolved is not entered, because it could run into a
  // site that holds no address. It is then unloaded without its unload call.
  const bool pending = LinkHasPendingRefs(pub) != 0;
  if (code != nullptr) {
    auto entry = reinterpret_cast<CodeEntry>(code->entry);
    if (code->kind == kCINKind && code->version > 0) {
      // The call block starts at word11, with the selector in word12 after it, and the entry gets
      // the address of word11. Both words are written even when the call is then left out.
      code->word11 = 0;
      code->word12 = kCINUnloadSelector;
      if (!pending && entry != nullptr) (void)entry(&code->word11);
    }
    RemoveTempSubrResources(code->word5);
    if ((code->kind == kTypeControlCode || code->kind == kNodeCodeKind) && !pending && entry != nullptr)
      (void)entry(reinterpret_cast<void*>(1));
  }
  if (const uInt32 extra = LinkRec(pub)->extra; extra != 0) {
    LinkRec(pub)->extra = 0;
    FDisposePath(reinterpret_cast<Path>(uintptr_t(extra)));
  }
  RemovePublicLink(pub);
  // The code goes last: its entry was called above, and RemovePublicLink still works on the
  // references it owns. The address was kept in a local variable because the record no longer
  // exists here.
  if (code != nullptr) UnloadExternalCode(code);
}

void RemoveLink(ConstPStr name, ResType tag) {
  const uInt16 cls = LinkClassIndex(tag);
  uInt32 pub = 0;
  if (cls >= kLinkClassCount || LinkFindByNameTag(name, tag, &pub) == 0) {
    (void)MG_FAILURE("RemoveLink: unknown class tag or no public record");
    return;
  }
  // Functions and subroutines hold something outside the link table, a library or a code image,
  // and need their own way out. For the other classes the record is all there is to remove.
  if (cls == kLinkClassFunction) RemoveXFunLink(pub);
  else if (cls == kLinkClassSubr) RemoveSubrLink(pub);
  else RemovePublicLink(pub);
}

void RemoveLinkOf(ConstPStr name, ResType tag, const void* target) {
  uInt32 pub = 0;
  if (gLinkTable == nullptr || name == nullptr || target == nullptr || LinkClassIndex(tag) >= kLinkClassCount) return;
  // The target is compared as well as the name, so a VI that goes away cannot take down the record
  // of another VI that holds the name by now. A target that is not the linked one is passed over
  // without a report.
  if (LinkFindByNameTag(name, tag, &pub) != 0 && LinkRec(pub)->target == uInt32(uintptr_t(target)))
    RemoveLink(name, tag);
}

// ---- Reentrancy, users and files ----

void RelinkDataSpaceUsers(VIRecordHandle vi, int32 reentrant) {
  if (vi == nullptr || R(vi)->mainDS == nullptr) return;
  uInt32 pub = 0;
  if (LinkFindByNameTag(R(vi)->name, kLinkTagDataSpace, &pub) == 0) {
    (void)MG_FAILURE("RelinkDataSpaceUsers: the data space is not public");
    return;
  }
  auto main = reinterpret_cast<DataSpaceHandle>(R(vi)->mainDS);
  // Clones found before the change to reentrant would not belong to any patched site, so the
  // change is refused and the flag stays as it was.
  if (reentrant != 0 && D(main)->nextClone != nullptr) {
    (void)MG_FAILURE("RelinkDataSpaceUsers: the VI has clones already");
    return;
  }
  const uInt32 oldMode = reentrant != 0 ? 0 : kVIFlagReentrant;
  const uInt32 newMode = reentrant != 0 ? kVIFlagReentrant : 0;
  for (uInt32 r = LinkRec(pub)->users; r != 0; r = LinkRec(r)->users) {
    // The flag steers the methods: DSUnpatchMethod looks for clones only under it and
    // DSPatchMethod makes them only under it. Each user is therefore unpatched in the old mode and
    // patched in the new one. Doing both in the new mode would leave the old clones behind when
    // reentrancy is switched off.
    R(vi)->flags = (R(vi)->flags & ~kVIFlagReentrant) | oldMode;
    UnpatchEverywhere(r, -1);
    R(vi)->flags = (R(vi)->flags & ~kVIFlagReentrant) | newMode;
    PatchEverywhere(pub, r, -1);
  }
  // Needed for a VI without users, where the loop does not run and the flag would keep its old
  // value.
  R(vi)->flags = (R(vi)->flags & ~kVIFlagReentrant) | newMode;
}

int32 VIInUseByOthers(VIRecordHandle vi) {
  if (vi == nullptr || gLinkTable == nullptr) return 0;
  const ResType tag = R(vi)->kind == kVIKindControl ? kTypeControl : kTypeVI;
  uInt32 pub = 0;
  if (LinkFindByNameTag(R(vi)->name, tag, &pub) == 0) return 0;
  for (uInt32 r = LinkRec(pub)->users; r != 0; r = LinkRec(r)->users) {
    const uInt32 owner = OwnerOf(r);
    if (owner == 0) continue;
    const uInt32 oc = ClassIdx(owner);
    if (oc != kLinkClassVI && oc != kLinkClassControl) continue;
    auto user = reinterpret_cast<VIRecordHandle>(uintptr_t(LinkRec(owner)->target));
    // Use by itself does not count, and neither does use by a VI that is not in the VI list, apart
    // from the root VI, which counts without being listed.
    if (user != nullptr && ((user != vi && Listed(user)) || user == RootVI())) return 1;
  }
  return 0;
}

void CloseLoadFile(VIRecordHandle vi, RsrcRefnum file) {
  if (file != 0) (void)RCloseFile(file);
  // After closing, the number must not be used again, so the VI's copy and the global pair are
  // cleared together. The path is only forgotten and not disposed of here, as LoadInstrument has
  // taken it over.
  if (vi != nullptr) R(vi)->rsrcRefnum = 0;
  gLinkLoadFile = 0;
  gLinkLoadPath = nullptr;
}

}  // extern "C"

// ---- Link information ----

namespace {

// The target classes each owner class may refer to (a class whose methods do nothing goes
// with any owner).
bool TargetAllowed(uInt32 owner, uInt32 target) {
  // Asked only for sections read from a file; AddLinkRef does not consult it. A data space may
  // refer to a subroutine but not to a VI, and one entry outside these pairs makes the whole
  // section unusable.
  if (target == kLinkClassPanel || target == kLinkClassEmpty) return true;
  switch (owner) {
    case kLinkClassDataSpace:
      return target == kLinkClassDataSpace || target == kLinkClassSubr || target == kLinkClassFunction ||
             target == kLinkClassHandle;
    case kLinkClassPanel: return target == kLinkClassVI || target == kLinkClassControl || target == kLinkClassSubr;
    case kLinkClassVI:
    case kLinkClassControl: return target == kLinkClassVI || target == kLinkClassControl;
    case kLinkClassSubr: return target == kLinkClassSubr || target == kLinkClassHandle;
    default: return false;
  }
}

// The classes that own references.
bool OwnerClassOK(uInt32 c) {
  return c == kLinkClassDataSpace || c == kLinkClassPanel || c == kLinkClassVI || c == kLinkClassControl ||
         c == kLinkClassSubr;
}

// Whether a site read from a file fits its owner; the methods then never meet a bad one.
bool SiteFits(uInt32 ownerClass, uInt32 ownerTarget, uInt32 targetClass, uInt32 site) {
  switch (ownerClass) {
    case kLinkClassDataSpace: return DSSiteOK(reinterpret_cast<DataSpaceHandle>(uintptr_t(ownerTarget)), site);
    case kLinkClassPanel:
      return PanelSiteOK(reinterpret_cast<ObjHeap>(uintptr_t(ownerTarget)), site,
                         targetClass == kLinkClassSubr ? 4 : int32(kLinkPanelVIWord) + 4);
    case kLinkClassSubr: return SubrSiteOK(reinterpret_cast<const void*>(uintptr_t(ownerTarget)), site);
    // The sites of VI and control owners are not places in memory: InstPatchMethod counts them and
    // writes nothing, so there is no range to check.
    default: return true;
  }
}

// Checks the whole section against its owner before anything is made of it.
bool SectionUsable(Handle info, uInt32 ownerTarget, uInt32* ownerClass) {
  // The first of two readings. Here nothing is created, so a section with one bad entry leaves no
  // trace; LinkVIRefs then starts a second reader for the real work.
  LinkSectionReader rd(info);
  ResType tag = 0;
  uInt8 name[256];
  std::vector<uInt8> q;
  uInt32 count = 0;
  if (rd.Header(&tag, name, &q, &count) != kNoErr) return false;
  const uInt16 oc = LinkClassIndex(tag);
  if (!OwnerClassOK(oc) || ownerTarget == 0) return false;
  if (name[0] == 0) return false;
  // The count comes from the file and is not used to reserve anything; the loop ends at the first
  // entry that cannot be read. End must also agree, so a section with a wrong count or left-over
  // bytes is refused.
  for (uInt32 i = 0; i < count; ++i) {
    LinkEntry e;
    if (rd.Entry(&e) != kNoErr || e.name[0] == 0) return false;
    const uInt16 cls = LinkClassIndex(e.tag);
    if (cls >= kLinkClassCount || !TargetAllowed(oc, cls)) return false;
    for (uInt32 s : e.sites)
      if (!SiteFits(oc, ownerTarget, cls, s)) return false;
  }
  if (rd.End() != kNoErr) return false;
  *ownerClass = oc;
  return true;
}

// The entry's stored path, or null (none, or one that cannot be read).
Path EntryPath(const LinkSectionReader& rd, const LinkEntry& e) {
  if (e.pathSize == 0) return nullptr;
  Path p = nullptr;
  // The answer is the number of bytes the path takes. More than the entry holds means the path ran
  // past its end, and what was read is thrown away. The entry is then linked without a path
  // instead of failing.
  if (FUnflattenPath(rd.At(e.pathPos), &p, int32(e.pathSize)) > int32(e.pathSize)) {
    if (p != nullptr) FDisposePath(p);
    return nullptr;
  }
  return p;
}

// Links the entries of a section whose owner is public (see LinkVIRefs): the last load result,
// or kLinkRefsFailed when memory ran out.
int32 LinkEntries(LinkSectionReader& rd, uInt32 owner, uInt32 count, Path ownerPath, ResType ownerTag) {
  int32 result = kFindFound;
  bool loadMore = true;
  const int32 mask = ClassIdx(owner) == kLinkClassPanel ? 1 : 0;
  for (uInt32 i = 0; i < count; ++i) {
    LinkEntry e;
    if (rd.Entry(&e) != kNoErr) return kLinkRefsFailed;  // checked before: the block changed
    const uInt16 cls = LinkClassIndex(e.tag);
    if (cls >= kLinkClassCount) return kLinkRefsFailed;
    ObjID name = 0;
    int16 bucket = LinkInternName(e.name, &name);
    if (bucket < 0) return kLinkRefsFailed;
    PathOwner path(EntryPath(rd, e));
    // A second entry of the same class and name does not make a second reference: its sites are
    // merged into the first, and where the target is already there each new site is patched by
    // itself. Other code depends on one reference per class and name for an owner.
    uInt32 ref = OwnedRef(owner, cls, name);
    if (ref != 0) {
      Alert("Purging redundant reference");
      const uInt32 pub = TargetOf(ref);
      for (uInt32 s : e.sites) {
        bool present = false;
        for (int32 k = 0; k < LinkListCount(LinkRec(ref)->sites) && !present; ++k)
          present = (LinkListItem(LinkRec(ref)->sites, k) & (mask ? ~1u : ~0u)) == (s & (mask ? ~1u : ~0u));
        if (present) continue;
        const int32 at = LinkAddSite(ref, s, mask);
        if (at < 0) return kLinkRefsFailed;
        if (pub != 0) PatchEverywhere(pub, ref, at);
      }
      continue;
    }
    // A new reference: its own sites (each once), qualifier and a copy of the stored path.
    std::vector<uInt32> sites;
    for (uInt32 s : e.sites) {
      bool dup = false;
      // Each site is kept once, apart from kLinkNoSite, which may repeat. For a panel owner the
      // sites 8, 9 and 12 become 8 and 12, since 8 and 9 name the same object.
      for (uInt32 t : sites) dup |= (t & (mask ? ~1u : ~0u)) == (s & (mask ? ~1u : ~0u)) && s != kLinkNoSite;
      if (!dup) sites.push_back(s);
    }
    ObjID list = 0, qual = 0;
    Path copy = path.get();
    bool ok = LinkNewSiteList(sites.data(), int32(sites.size()), &list) == kNoErr &&
              LinkCopyQualifier(AsType(e.qualifier), &qual) == kNoErr && (!path || FPathDup(&copy) == kNoErr);
    // FPathDup replaces copy by the new path. If it did not, copy is still the path that the owner
    // named path will free, so it must not get a second owner.
    PathOwner dup(path && copy != path.get() ? copy : nullptr);
    if (ok) ref = LinkNewRef(int16(cls), name, list, qual, uInt32(uintptr_t(dup.get())));
    if (!ok || ref == 0) {
      // LinkNewRef takes over the list and the qualifier only when it succeeds; before that they
      // belong to this function and are freed here, and the path copy goes with its own owner.
      if (list != 0) ObjDispose(gLinkSiteHeap, list);
      if (qual != 0) ObjDispose(gLinkNameHeap, qual);
      return kLinkRefsFailed;
    }
    dup.release();  // the reference keeps it
    LinkAddToOwner(owner, ref);
    // The reference is put among the waiting ones before its target is loaded. The load ends in
    // DefineLink, whose Resolve looks there, so the sites are patched as soon as the target
    // becomes public.
    LinkHashInsert(bucket, ref, 0);
    uInt32 pub = LinkFindRecord(bucket, int16(cls), name);
    int32 loaded = kFindFound;
    // After the answer kFindWithoutMissing loadMore is off: the remaining entries are still
    // recorded, and linked where their target is already public, but nothing further is loaded for
    // them.
    if (pub == 0 && loadMore) {
      loaded = Cls(cls)->load(e.name, ownerPath, path.get(), ownerTag,
                              e.qualifier.empty() ? nullptr : reinterpret_cast<TypeDescriptor*>(e.qualifier.data()), 0);
      if (loaded == kFindFound || loaded == kFindFoundNearby || loaded == kFindWithoutMissing) {
        // The load may have changed the name table, so bucket and entry are taken from it again
        // before the record is looked up.
        if ((bucket = LinkInternName(e.name, &name)) < 0) return kLinkRefsFailed;
        pub = LinkFindRecord(bucket, int16(cls), name);
      }
      if (loaded == kFindFound || loaded == kFindFoundNearby || loaded == kFindStop || loaded == kFindWithoutMissing)
        result = loaded;
    }
    path.reset();
    if (pub == 0) {
      // No target was found. The unpatch method clears the sites, or marks a VI owner as missing a
      // subVI, and the reference goes on waiting for a later definition of the name.
      if (Unresolved(ref)) Cls(cls)->unpatch(ref, -1);
    } else {
      // Often there is nothing left to do after a load, as DefineLink has resolved the reference
      // already; a target that was public beforehand is attached here.
      Resolve(bucket, pub);
    }
    // A stop leaves the entries after this one unread. It is not kLinkRefsFailed, so LinkVIRefs
    // keeps the owner and the references made up to here.
    if (loaded == kFindStop) return kFindStop;
    if (loaded == kFindWithoutMissing) loadMore = false;
  }
  return rd.End() == kNoErr ? result : kLinkRefsFailed;
}

}  // namespace

extern "C" int32 LinkVIRefs(uInt32 ownerTarget, Handle info, Path ownerPath) {
  if (gLinkTable == nullptr || info == nullptr) {
    (void)MG_FAILURE("LinkVIRefs: the linker is not started or there is no link information");
    return kLinkRefsFailed;
  }
  uInt32 oc = 0;
  if (!SectionUsable(info, ownerTarget, &oc)) return kLinkRefsFailed;
  LinkSectionReader rd(info);
  ResType ownerTag = 0;
  uInt8 ownerName[256];
  std::vector<uInt8> ownerQual;
  uInt32 count = 0;
  if (rd.Header(&ownerTag, ownerName, &ownerQual, &count) != kNoErr) return kLinkRefsFailed;
  // A VI's own connector type is its connector type map; only other owners keep the qualifier.
  if (oc == kLinkClassVI || oc == kLinkClassControl) ownerQual.clear();
  ObjID entry = 0;
  const int16 bucket = LinkInternName(ownerName, &entry);
  if (bucket < 0) return kLinkRefsFailed;
  if (LinkFindRecord(bucket, int16(oc), entry) != 0) {
    (void)MG_FAILURE("LinkVIRefs: the owner is public already");
    return kLinkRefsFailed;
  }
  uInt32 owner = 0;
  // The owner becomes public before its entries are linked. If A calls B and B refers back to A,
  // the load of B finds A's record and attaches to it instead of loading A a second time.
  if (LinkNewPublic(bucket, int16(oc), ownerTarget, entry, AsType(ownerQual), uInt32(uintptr_t(ownerPath)), &owner) !=
      kNoErr)
    return kLinkRefsFailed;
  const Bool32 savedEven = gFlattenOptions.evenPadding;
  // Off for the whole section, since entries may make clones at some depth, and put back before
  // the result is looked at, so a failure restores it too.
  gFlattenOptions.evenPadding = 0;
  const int32 result = LinkEntries(rd, owner, count, ownerPath, ownerTag);
  gFlattenOptions.evenPadding = savedEven;
  // The owner record may have been looked up again by nested loads: find it by name.
  uInt32 again = 0;
  ObjID e2 = 0;
  const int16 b2 = LinkInternName(ownerName, &e2);
  if (b2 >= 0) again = LinkFindRecord(b2, int16(oc), e2);
  // The owner is gone when a nested load removed it, and then there is nothing to take down.
  // Otherwise a failed section is removed through the record found now and not through the number
  // from before.
  if (again == 0) return kLinkRefsFailed;
  if (result == kLinkRefsFailed) {
    // Nothing of a section that could not be linked remains.
    RemovePublicLink(again);
    return kLinkRefsFailed;
  }
  // References to the owner can have gathered while its entries were loading; they are attached
  // now.
  Resolve(b2, again);
  return result;
}

// ---- Load methods ----

#include <windows.h>

#include <iterator>

#include "archive.h"
#include "extcode.h"
#include "filedlgs.h"
#include "findvi.h"
#include "gencode.h"
#include "load.h"
#include "memory.h"
#include "objmsg.h"
#include "path.h"
#include "qxmain.h"
#include "showerr.h"
#include "support.h"
#include "support2.h"
#include "window.h"

namespace {

#include "linktexts.inc"

// One record at a time, owned by the outermost load. Nested loads report into it through the
// callback and do not make their own.
LoadStatusRecord* gLoadStatus = nullptr;
// The source of button hits. As long as none is set PollDialog answers -1, so the dialog's record
// is kept up to date but cannot stop a load.
LoadStatusFilterSeam gFilterSeam = nullptr;
LoadStatusClock gClock = nullptr;

uInt32 Now() { return gClock ? gClock() : MilliTicks(); }

constexpr uInt8 kNoName[] = "\0";

// An entry of one of the load texts: from the run-time resource file when it carries it, else
// from the copy built into the program.
void LoadText(int32 list, int32 index, PStr out) {
  out[0] = 0;
  RsrcRefnum rt = RunTimeState.runTimeRsrc != 0 ? RsrcRefnum(RunTimeState.runTimeRsrc) : ErrorTextFile();
  if (rt && RGetIndString(rt, out, list, index) == kNoErr && out[0] != 0) return;
  // A failed or empty read may have left something in the buffer, so it is emptied again. Entries
  // count from 1, so index 1 is table[0]; an index out of range leaves the text empty.
  out[0] = 0;
  const char* const* table = nullptr;
  int32 n = 0;
  switch (list) {
    case kLoadProgressTitleList:
      table = kStrList318;
      n = int32(std::size(kStrList318));
      break;
    case kLoadProgressTextList:
      table = kStrList15000;
      n = int32(std::size(kStrList15000));
      break;
    case kFilePromptList:
      table = kStrList11501;
      n = int32(std::size(kStrList11501));
      break;
    default: return;
  }
  if (index >= 1 && index <= n) CStrToPasStr(table[index - 1], out);
}

Path NewCopy(Path p) {
  Path c = FEmptyPath(nullptr);
  if (c && FPathCopy(c, p) != kNoErr) {
    FDisposePath(c);
    return nullptr;
  }
  return c;
}

void Dispose(Path p) {
  if (p) FDisposePath(p);
}

// The stored path made absolute against the base: a relative one appended to the base, an
// absolute one resolved against the well-known directories (an ordinary absolute path stays as
// it is). Without a base the stored path as it is; without either the empty path. Null when
// memory is short.
Path ExpectedPath(Path basePath, Path storedPath) {
  if (!FIsPath(storedPath)) return FEmptyPath(nullptr);
  Path p = NewCopy(storedPath);
  if (!p || !FIsPath(basePath)) return p;
  if (FIsPathOfType(storedPath, kRelPath)) {
    // If the two paths cannot be joined, the stored path alone is tried as the expected one; null
    // comes back only when that copy fails as well.
    if (FAppendPath(basePath, storedPath, p) != kNoErr && FPathCopy(p, storedPath) != kNoErr) {
      Dispose(p);
      return nullptr;
    }
  } else {
    (void)ResolveInKnownDirs(p, kKnownDirLink);
  }
  return p;
}

bool HasExtension(ConstPStr name) {
  // One dot anywhere is enough: "filter.v2" is taken as it is, while "filter" becomes
  // "filter.qsb".
  for (int32 i = 1; i <= name[0]; ++i)
    if (name[i] == '.') return true;
  return false;
}

// The subroutine's file name: the name, with ".qsb" appended when it has no extension. False
// when that does not fit a name.
bool SubrFileName(ConstPStr name, PStr out) {
  PasStrCopy(out, name);
  if (HasExtension(name)) return true;
  // The length has to fit in one byte. With the 4 characters of the extension a name of 251 just
  // fits and one of 252 is refused.
  if (int32(name[0]) + kSubrExtension[0] > 255) return false;
  std::memcpy(out + 1 + out[0], kSubrExtension + 1, kSubrExtension[0]);
  out[0] = uInt8(out[0] + kSubrExtension[0]);
  return true;
}

// The file being read by the load in progress (the loader's pair: it is cleared when the loader
// closes the file, so it never names a closed file).
RsrcRefnum CurrentFile(Path* path) {
  *path = LoadCurrentPath();
  return LoadCurrentFile();
}

// ---- The dialog ----

void SetItemText(LoadStatusDialog* d, int32 item, ConstPStr text) { PasStrCopy(d->items[item].text, text); }

void SetItemState(LoadStatusDialog* d, int32 item, int32 state) { d->items[item].state = state; }

void ShowCount(LoadStatusRecord* rec) {
  uInt8 fmt[256], text[256];
  LoadText(kLoadProgressTextList, kLoadTextLoaded, fmt);
  (void)FormatPasToPasStr(text, fmt, long(rec->loaded));
  SetItemText(rec->dialog, kLoadItemCount, text);
}

// The dialog as 'DLG2' 6306 makes it: placed at 150, 150, titled with the top-level VI's name,
// items 1, 2, 6 and 7 text items, item 6 "Loading:". False when memory is short.
bool OpenDialog(LoadStatusRecord* rec) {
  auto* d = reinterpret_cast<LoadStatusDialog*>(AZNewPtrClear(int32(sizeof(LoadStatusDialog))));
  if (!d) return false;
  d->left = kLoadStatusLeft;
  d->top = kLoadStatusTop;
  PasStrCopy(d->title, rec->titleName);
  for (int32 item : {kLoadItemCurrent, kLoadItemDir, kLoadItemCaption, kLoadItemCount}) d->items[item].textItem = 1;
  uInt8 caption[256];
  LoadText(kLoadProgressTitleList, 1, caption);
  SetItemText(d, kLoadItemCaption, caption);
  // The record gets the dialog last, once it is filled in, and EndLoadStatus frees it. After a
  // shortage of memory the field stays null and the next report tries again.
  rec->dialog = d;
  return true;
}

// One pass over the dialog's pending events: the button hit (3 skip, 4 browse, 5 stop), -1 none.
// A dimmed button cannot be hit.
int32 PollDialog(LoadStatusRecord* rec) {
  if (!rec->dialog || !gFilterSeam) return -1;
  int32 hit = gFilterSeam(rec->dialog);
  if (hit < kLoadItemSkip || hit > kLoadItemStop) return -1;
  return rec->dialog->items[hit].state == kDlgItemNormal ? hit : -1;
}

// The skip button's label for the type of the item looked for.
int32 SkipLabel(FileTypeCode type) {
  if (type == kTypeControl) return kLoadTextIgnoreControl;
  if (type == kTypeSubroutine) return kLoadTextIgnoreSubr;
  if (type == kLinkTagFunction) return kLoadTextIgnoreLibrary;
  return kLoadTextIgnoreVI;
}

// Three buttons: 1 to 3. The dialog manager's alert is not part of this run-time: under the
// alert seam the question goes through WAlert (the seam answers the button), else it is a host
// box whose Yes, No and Cancel stand for the three buttons.
int32 ThreeButtonQuestion(ConstPStr message, ConstPStr b1, ConstPStr b2, ConstPStr b3) {
  // There is no call that just reads the seam, so it is taken out and put straight back.
  WAlertSeam seam = WSetAlertSeam(nullptr);
  (void)WSetAlertSeam(seam);
  if (seam) {
    uInt8 text[256];
    (void)FormatToPasStr(text, "%p [%p/%p/%p]", message, b1, b2, b3);
    int32 a = WAlert(text);
    return a >= 1 && a <= 3 ? a : 3;
  }
  char text[256];
  PasStrToCStrMax(message, text, sizeof text);
  // The host box has its own labels, so the texts of the three buttons are not shown on this way.
  // Closing the box counts as the third button, as does an answer outside 1 to 3 on the other way.
  switch (MessageBoxA(static_cast<HWND>(WGetMainFrameHost()), text, "", MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: return 1;
    case IDNO: return 2;
    default: return 3;
  }
}

// ---- Library functions ----

// The library name and the function name of a link name "library:function" (at the first ':').
bool SplitFunctionName(ConstPStr name, PStr lib, char* function, size_t functionSize) {
  int32 colon = 0;
  // Only the first colon separates. "mathlib:sum" has it at 8, which gives a library of 7
  // characters and a function of 11 - 8 = 3; in "a:b:c" the function is "b:c". An empty part on
  // either side is refused by the last line.
  for (int32 i = 1; i <= name[0] && colon == 0; ++i)
    if (name[i] == ':') colon = i;
  if (colon == 0) return false;
  lib[0] = uInt8(colon - 1);
  std::memcpy(lib + 1, name + 1, size_t(colon - 1));
  size_t n = size_t(name[0] - colon);
  if (n + 1 > functionSize) return false;
  std::memcpy(function, name + colon + 1, n);
  function[n] = 0;
  return lib[0] > 0 && n > 0;
}

// Binds the function from the library at the path (an absolute one, or the library's bare name):
// 0, or the error of LoadExternalLibFunc (7 library not found, 15 function not found).
MgErr Bind(Path p, const char* function, XFunBinding* b) {
  char native[kMaxNativePath + 1];
  // An absolute path goes to the loader in native form; otherwise the path must be a single name,
  // and finding it is left to LoadExternalLibFunc. A relative path with folders is not accepted.
  // The binding is filled in only on success, so a failed try leaves the earlier contents.
  if (FIsAbsPath(p)) {
    if (FPathToNative(p, native) != kNoErr) return kErrFileNotFound;
  } else {
    uInt8 last[256];
    if (FPathDepth(p) != 1 || FPathLastName(p, last) != kNoErr) return kErrFileNotFound;
    PasStrToCStrMax(last, native, sizeof native);
  }
  void* library = nullptr;
  void* address = nullptr;
  MgErr e = LoadExternalLibFunc(native, function, &library, &address);
  if (e == kNoErr) {
    b->library = library;
    b->function = address;
  }
  return e;
}

// The search path's folder i as a real folder: resolved against the well-known directories, a
// trailing "*" stripped (*tree set), a file stripped to its folder; null when it is not one.
Path SearchFolder(Handle list, int32 i, bool* tree) {
  *tree = false;
  uInt32 n = 0;
  int32 size = AZGetHandleSize(list);
  if (size < 4) return nullptr;
  std::memcpy(&n, *list, 4);
  // The index is checked against both the count stored in the list and the size of the block, so a
  // count that is too large does not lead past the end.
  if (uInt32(i) >= n || uInt32(i) >= uInt32(size - 4) / sizeof(Path)) return nullptr;
  Path entry = nullptr;
  std::memcpy(&entry, *list + 4 + size_t(i) * sizeof(Path), sizeof entry);
  // The entry belongs to the search path and the steps below change the path they work on, hence a
  // copy. The caller disposes of the folder it gets.
  Path dir = NewCopy(entry);
  if (!dir) return nullptr;
  (void)ResolveInKnownDirs(dir, kKnownDirLink);
  uInt8 last[256];
  if (FIsAbsPath(dir) && FPathDepth(dir) > 0 && FPathLastName(dir, last) == kNoErr && last[0] == 1 && last[1] == '*') {
    *tree = true;
    (void)FStripLastName(dir, dir);
  }
  // FExists tells 1 for a file and 2 for a folder. An entry that names a file stands for the
  // folder it lies in, and the question is asked again after the name is stripped.
  int32 kind = FExists(dir);
  if (kind == 1 && FStripLastName(dir, dir) == kNoErr) kind = FExists(dir);
  if (kind != 2) {
    Dispose(dir);
    return nullptr;
  }
  return dir;
}

int32 SearchXFunTree(Path dir, ConstPStr libName, int32 recursive, int32 depth) {
  if (FExists(dir) != 2) return 0;
  // Each folder is reported, which gives the user a chance to answer during a long search. An
  // answer from kFindSkip to kFindWithoutMissing ends the search at all levels.
  int32 a = ReportLoadProgress(kLoadProgressSearching, libName, dir, kLinkTagFunction);
  if (a >= kFindSkip && a <= kFindWithoutMissing) return a;
  if (FAppendName(dir, libName) != kNoErr) return 0;
  bool here = FExists(dir) == 1;
  if (FStripLastName(dir, dir) != kNoErr) {
    (void)MG_FAILURE("SearchXFunDir: cannot restore the folder");
    return 0;
  }
  // One path is used for the whole search, growing and shrinking with the level. On success it is
  // left at the folder that holds the library, and that is how the caller learns the place; in
  // other cases it is brought back to where it was.
  if (here) return 1;
  if (!recursive || depth >= kFindMaxTreeDepth) return 0;
  AZOwner names(AZNewHandle(0)), types(AZNewHandle(0));
  int32 r = 0;
  if (names && types && FListDir(dir, names.get(), types.get()) == kNoErr) {
    int32 count = AZGetHandleSize(types.get()) / int32(sizeof(DirTypeRecord));
    for (int32 i = 0; i < count && r == 0; ++i) {
      DirTypeRecord rec;
      std::memcpy(&rec, *types.get() + size_t(i) * sizeof rec, sizeof rec);
      // Only real folders: a shortcut could lead back up the tree.
      if ((rec.flags & kDirIsFile) || (rec.flags & (kDirWasShortcut | kDirUnreadable))) continue;
      PStr entry = StrListGet(names.get(), i);
      if (!entry || FAppendName(dir, entry) != kNoErr) continue;
      r = SearchXFunTree(dir, libName, recursive, depth + 1);
      // The name is stripped unless the library was found, so an answer from below also leaves the
      // path restored. Any result but 0 ends the loop.
      if (r != 1 && FStripLastName(dir, dir) != kNoErr) {
        (void)MG_FAILURE("SearchXFunDir: cannot restore the folder");
        break;
      }
    }
  }
  return r;
}

// Step 5: the search path. 1 with *found the folder holding the library, 0 none, or the answer
// 3, 4, 5, 6.
int32 WalkXFunSearchPath(ConstPStr libName, Path* found) {
  *found = nullptr;
  Handle list = VISearchPath();
  if (!list) return 0;
  uInt32 n = 0;
  if (AZGetHandleSize(list) >= 4) std::memcpy(&n, *list, 4);
  bool trees = false;
  for (int32 i = 0; uInt32(i) < n; ++i) {
    bool tree = false;
    Path dir = SearchFolder(list, i, &tree);
    // Stays on once it is set: for the entries A, B\* and C the folder A is searched by itself, B
    // and C with their subfolders.
    if (tree) trees = true;
    if (!dir) continue;
    int32 r = SearchXFunDir(dir, libName, trees ? 1 : 0);
    // The folder, changed by the search to the one that holds the library, passes to the caller
    // here; in the other cases it is disposed of before the next entry.
    if (r == 1) {
      *found = dir;
      return 1;
    }
    Dispose(dir);
    if (r >= kFindSkip && r <= kFindWithoutMissing) return r;
  }
  return 0;
}

// Step 6: the user chooses the library until one binds or the user cancels. 1 with *path the
// chosen file, else 0.
int32 BrowseForLibrary(ConstPStr libName, const char* function, XFunBinding* b, Path* path) {
  uInt8 prompt[256];
  LoadText(kFilePromptList, kSelectLibraryPrompt, prompt);
  for (;;) {
    Path choice = FEmptyPath(nullptr);
    if (!choice) return 0;
    uInt8 chosenName[256];
    PasStrCopy(chosenName, libName);
    MgErr e = FileDialog(-32768, -32768, prompt, choice, chosenName, nullptr, kFDOpen | kFDBrowse | kFDChooseFiles, 0,
                         nullptr, nullptr, kFDFLSharedLibraries);
    // A cancel ends here as well as a failure of the dialog; the caller's path and binding are
    // then as they were.
    if (e != kNoErr) {
      Dispose(choice);
      return 0;
    }
    e = FIsAbsPath(choice) ? Bind(choice, function, b) : MgErr(kErrFileNotFound);
    if (e == kNoErr) {
      // The caller's old path is given up only when the new choice has bound, so path and binding
      // change together.
      Dispose(*path);
      *path = choice;
      return 1;
    }
    Dispose(choice);
    // A library without the function is another wrong choice: the user is asked again.
    if (e != kErrFileNotFound && e != kErrRsrcNotFound) return 0;
  }
}

// Answers 1 and the public record when one of that name and tag exists.
bool PublicRecord(ConstPStr name, ResType tag, uInt32* rec) { return LinkFindByNameTag(name, tag, rec) != 0; }

}  // namespace

LoadStatusFilterSeam SetLoadStatusFilterSeam(LoadStatusFilterSeam seam) {
  LoadStatusFilterSeam old = gFilterSeam;
  gFilterSeam = seam;
  return old;
}

LoadStatusClock SetLoadStatusClock(LoadStatusClock clock) {
  LoadStatusClock old = gClock;
  gClock = clock;
  return old;
}

LoadStatusRecord* CurrentLoadStatus() { return gLoadStatus; }

extern "C" {

// ---- The load-progress dialog ----

int32 BeginLoadStatus() {
  // The answer says who installed the dialog: 1 for the outermost load, 0 for a nested one or when
  // memory is short. It has to be handed to EndLoadStatus, so that a nested load does not close
  // the dialog of the outer one.
  if (gLoadStatus) return 0;
  auto* rec = reinterpret_cast<LoadStatusRecord*>(AZNewPtrClear(int32(sizeof(LoadStatusRecord))));
  if (!rec) return 0;
  rec->result = -1;
  // With -1 the delay never counts as reached in LoadStatusCallback, so by default loading alone
  // opens no dialog and only a search does.
  rec->loadingDelay = -1;
  rec->startTime = Now();
  rec->updateInterval = kLoadStatusUpdateMs;
  if (!SetStatusProc(LoadStatusCallback, uInt32(uintptr_t(rec)))) {
    AZDisposePtr(reinterpret_cast<Ptr>(rec));
    return 0;
  }
  gLoadStatus = rec;
  return 1;
}

void EndLoadStatus(int32 installed) {
  if (!installed || !gLoadStatus) return;
  LoadStatusRecord* rec = gLoadStatus;
  // The hook is taken off before the record is freed, because it carries the record's address and
  // a later report would write into freed memory.
  if (TakeStatusProc() != uInt32(uintptr_t(rec))) (void)MG_FAILURE("EndLoadStatus: another status hook was installed");
  gLoadStatus = nullptr;
  if (rec->dialog) AZDisposePtr(reinterpret_cast<Ptr>(rec->dialog));
  AZDisposePtr(reinterpret_cast<Ptr>(rec));
}

int32 AskOpenWithoutMissing(LoadStatusRecord* rec) {
  uInt8 fmt[256], text[256], yes[256], no[256], cont[256];
  LoadText(kLoadProgressTextList, kLoadTextOpenWithout, fmt);
  (void)FormatPasToPasStr(text, fmt, rec ? rec->titleName : kNoName);
  LoadText(kLoadProgressTextList, kLoadTextYes, yes);
  LoadText(kLoadProgressTextList, kLoadTextNo, no);
  LoadText(kLoadProgressTextList, kLoadTextContinue, cont);
  // The third button gives 0, which is no answer at all: the callback does not record it and the
  // search goes on.
  switch (ThreeButtonQuestion(text, yes, no, cont)) {
    case 1: return kFindWithoutMissing;
    case 2: return kFindStop;
    default: return 0;
  }
}

int32 LoadStatusCallback(uInt32 data, int32 kind, int32 a, int32 b, int32, int32, uintptr_t extra) {
  auto* rec = reinterpret_cast<LoadStatusRecord*>(uintptr_t(data));
  if (!rec || (kind != kLoadProgressLoading && kind != kLoadProgressSearching)) return 1;
  const bool loading = kind == kLoadProgressLoading;
  Path path = reinterpret_cast<Path>(uintptr_t(uInt32(a)));
  const FileTypeCode type = FileTypeCode(uInt32(b));
  ConstPStr name = reinterpret_cast<ConstPStr>(extra);
  // 1. The first call names the load.
  if (!rec->titled) {
    // The first report is that of the top-level item and serves for the title alone; it opens no
    // dialog and is not counted as loaded.
    rec->titled = 1;
    if (name) PasStrCopy(rec->titleName, name);
    else if (!FIsPath(path) || FPathLastName(path, rec->titleName) != kNoErr) rec->titleName[0] = 0;
    return 0;
  }
  const uInt32 now = Now();
  // 2. A search opens the dialog; loading alone opens it only after a delay of 1 ms or more.
  if (!rec->dialog) {
    // The times are unsigned, so the difference stays right when the millisecond clock wraps
    // round. A loadingDelay of -1 fails the first test and is not converted.
    bool open = !loading || (rec->loadingDelay >= 1 && now - rec->startTime >= uInt32(rec->loadingDelay));
    if (open && !OpenDialog(rec)) open = false;
  }
  // 3. The item text: the path, else the name, else nothing.
  if (loading) ++rec->loaded;
  uInt8 text[256];
  text[0] = 0;
  Handle t = (FIsPath(path) && !FIsEmptyPath(path)) ? FPathToCStr(path) : nullptr;
  if (t) {
    (void)CStrToPasStr(reinterpret_cast<ConstCStr>(*t), text);
    AZDisposeHandle(t);
  } else if (name) {
    PasStrCopy(text, name);
  }
  // Kept even while there is no dialog: when a search opens it, the item being loaded can be shown
  // beside the folder being searched.
  if (loading) PasStrCopy(rec->item, text);
  if (!rec->dialog) return 0;
  // Loading reports that follow each other within the update interval only poll the buttons, so
  // that drawing does not slow down a load of many items. A change of mode and each search report
  // with a path or name get through.
  bool pollOnly = (!FIsPath(path) && !name) || (loading && rec->lastMode == kLoadProgressLoading &&
                                                now - rec->lastUpdate < uInt32(rec->updateInterval));
  LoadStatusDialog* d = rec->dialog;
  // 4. The update.
  if (!pollOnly) {
    if (loading) {
      if (rec->lastMode != kLoadProgressLoading) {
        uInt8 caption[256];
        LoadText(kLoadProgressTitleList, 1, caption);
        SetItemText(d, kLoadItemCaption, caption);
        // While loading there is nothing to skip or browse for, so those buttons are dimmed and
        // PollDialog ignores them; stop stays open. A search makes all of them normal again.
        for (int32 item = kLoadItemDir; item <= kLoadItemBrowse; ++item) SetItemState(d, item, kDlgItemDimmed);
        SetItemState(d, kLoadItemStop, kDlgItemNormal);
      }
      SetItemText(d, kLoadItemCurrent, rec->item);
      ShowCount(rec);
    } else {
      if (rec->lastMode != kLoadProgressSearching) {
        ShowCount(rec);
        SetItemText(d, kLoadItemCurrent, rec->item);
        for (int32 item = kLoadItemDir; item <= kLoadItemStop; ++item) SetItemState(d, item, kDlgItemNormal);
      }
      // The label depends on the type looked for and is fetched again only when that changes,
      // which saves reading the resource for each folder.
      if (type != rec->lastKind) {
        uInt8 label[256];
        LoadText(kLoadProgressTextList, SkipLabel(type), label);
        SetItemText(d, kLoadItemSkip, label);
        rec->lastKind = type;
      }
      SetItemText(d, kLoadItemDir, text);
    }
    rec->lastMode = kind;
    rec->lastUpdate = now;
  }
  // 5. The dialog's events; 6. a stop asks whether to open without the missing items.
  int32 answer = PollDialog(rec);
  if (answer == kFindStop) answer = AskOpenWithoutMissing(rec);
  else if (loading) answer = -1;
  // The last real answer stays in the record, where FindOrLoadVI reads it after the load. The
  // values -1 and 0 are not kept.
  if (answer >= kFindSkip) rec->result = answer;
  return answer;
}

// ---- Entry points ----

int32 FindOrLoadVI(ConstPStr name, Path path, VIRecordHandle* out, int32 openPanel) {
  VIRecordHandle dummy = nullptr;
  if (!out) out = &dummy;
  *out = nullptr;
  if (!name) return 0;
  const int32 installed = BeginLoadStatus();
  ArcHoldOpen();
  // This load stands apart from one that may be in progress, so it starts without a current file
  // and gives the outer pair back at the end.
  const RsrcRefnum savedFile = gLinkLoadFile;
  const Path savedPath = gLinkLoadPath;
  gLinkLoadFile = 0;
  gLinkLoadPath = nullptr;
  if (FIsAbsPath(path) && FPathDepth(path) > 0) {
    Path dir = NewCopy(path);
    if (dir && FStripLastName(dir, dir) == kNoErr) (void)SetTopVIDir(dir);
    Dispose(dir);
  }
  uInt32 rec = 0;
  bool loaded = false;
  int32 r = kFindFound;
  // A VI or control that is already public is taken from the link table without touching a file,
  // and r stays kFindFound. The stop branch below therefore cannot dispose of a VI that was there
  // before the call.
  if (!PublicRecord(name, kTypeVI, &rec) && !PublicRecord(name, kTypeControl, &rec)) {
    ClearRememberedDirs();
    if (gLoadStatus) gLoadStatus->result = -1;
    r = LoadVIByName(name, nullptr, kTypeVIOrControl, path, kLinkTagNone, nullptr, openPanel);
    // A stop ends the load of the VI itself as a failure: the dialog's record keeps the answer.
    if (gLoadStatus && gLoadStatus->result == kFindStop) r = kFindStop;
    loaded = true;
    if (!PublicRecord(name, kTypeVI, &rec)) (void)PublicRecord(name, kTypeControl, &rec);
    ClearRememberedDirs();
  }
  VIRecordHandle vi = rec ? reinterpret_cast<VIRecordHandle>(uintptr_t(LinkRec(rec)->target)) : nullptr;
  // A VI loaded just now was given openPanel with its load; one found in memory still has to have
  // its window opened.
  if (vi && !loaded && openPanel) (void)OpenFPWindow(vi);
  EndLoadStatus(installed);
  (void)ArcReleaseHold();
  gLinkLoadFile = savedFile;
  gLinkLoadPath = savedPath;
  if (r == kFindStop) {
    if (vi) {
      // The window is closed before the parts of the VI it shows are disposed of. The subVIs
      // loaded on the way have lost their caller then, and CloseAllUnusedVIs clears them away.
      if (FPHeapWindow((*vi)->panelHeap)) CloseFPWindow((*vi)->panelHeap, 0);
      DisposeInstrParts(vi, 1);
    }
    CloseAllUnusedVIs(0);
    return 0;
  }
  *out = vi;
  return vi ? 1 : 0;
}

int32 FindOrLoadLinkTarget(ConstPStr name, ResType tag, uInt32* out) {
  uInt32 dummy = 0;
  if (!out) out = &dummy;
  *out = 0;
  if (!name) return 0;
  // Classes are asked first, and for them the answer is the class id and not the target of a link
  // record. A class name thus hides a link target of the same name.
  if (int32 id = FindClassByName(name); id != 0) {
    *out = uInt32(id);
    return 1;
  }
  const uInt16 cls = LinkClassIndex(tag);
  LinkRefClass* c = LinkClassAt(cls);
  if (cls >= kLinkClassCount || !c) return 0;
  uInt32 rec = 0;
  if (!PublicRecord(name, tag, &rec)) {
    (void)c->load(name, nullptr, nullptr, 0, nullptr, 0);
    // Whether the load worked is judged by the public record and not by the method's answer, which
    // can be positive or negative for reasons of its own.
    if (!PublicRecord(name, tag, &rec)) return 0;
  }
  *out = LinkRec(rec)->target;
  return 1;
}

// ---- VIs and custom controls ----

int32 LoadVIByName(ConstPStr name, Path basePath, FileTypeCode type, Path storedPath, ResType, TypeDescriptor*,
                   int32 openPanel) {
  if (!name) return 0;
  Path path = ExpectedPath(basePath, storedPath);
  if (!path) return 0;
  int32 a = ReportLoadProgress(kLoadProgressLoading, name, path, type == kTypeControl ? kTypeControl : kTypeVI);
  // Two answers end the load before a file is opened; a skip does not, as the item itself has been
  // named and not yet looked for.
  if (a == kFindStop || a == kFindWithoutMissing) {
    Dispose(path);
    return a;
  }
  RsrcRefnum file = 0;
  int32 fromLibrary = 0;
  const int32 found = FindVIResFile(path, name, type, kRsrcReadOnly, &file, &fromLibrary);
  if (found != kFindFound && found != kFindFoundNearby) {
    Dispose(path);
    return found == kFindStop || found == kFindWithoutMissing ? found : 0;
  }
  // Loading an instrument loads its subVIs through this same function, so the pair is saved on
  // each level and put back after it. The path is not disposed of past this point.
  const RsrcRefnum savedFile = gLinkLoadFile;
  const Path savedPath = gLinkLoadPath;
  gLinkLoadFile = file;
  gLinkLoadPath = path;
  VIRecordHandle vi = nullptr;
  // The path becomes the VI's (or is disposed of by the failed load).
  const int32 r = LoadInstrument(path, openPanel, name, file, &vi, fromLibrary);
  gLinkLoadFile = savedFile;
  gLinkLoadPath = savedPath;
  // This one answer of LoadInstrument is replaced by the way the file was found, so the caller can
  // tell the expected place from a nearby one. Failures and stops pass through unchanged.
  return r == kFindFoundNearby ? found : r;
}

int32 InstLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                     int32 openPanel) {
  // A reference from a panel loads nothing here: it waits until the VI becomes public through a
  // VI's own reference or by a direct call. CCLoadMethod lets control owners through as well,
  // since controls may contain controls.
  if (ownerClass != kTypeVI && ownerClass != kLinkTagNone) return 0;
  return LoadVIByName(name, basePath, kTypeVI, storedPath, ownerClass, qualifier, openPanel);
}

int32 CCLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                   int32 openPanel) {
  if (ownerClass != kTypeVI && ownerClass != kTypeControl && ownerClass != kLinkTagNone) return 0;
  return LoadVIByName(name, basePath, kTypeControl, storedPath, ownerClass, qualifier, openPanel);
}

// ---- External subroutines ----

int32 SubrLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                     int32) {
  if (!name || name[0] == 0) return 0;
  RsrcRefnum file = 0;
  Path path = nullptr;
  bool openedHere = false;
  int32 found = kFindFoundNearby;
  // 1. The file being loaded may hold it.
  Path currentPath = nullptr;
  const RsrcRefnum current = CurrentFile(&currentPath);
  Handle probe = nullptr;
  // Only a test for presence, so the resource is released at once. The current file belongs to the
  // load in progress, and openedHere stays false to keep it from being closed at the end.
  if (current != 0 && RGetNamed(current, kTypeSubroutine, name, &probe) == kNoErr) {
    (void)RReleaseResource(probe);
    file = current;
    path = FIsPath(currentPath) ? NewCopy(currentPath) : FEmptyPath(nullptr);
    if (!path) return 0;
  } else {
    // 2. The expected path, then the search.
    uInt8 fileName[256];
    if (!SubrFileName(name, fileName)) {
      gLinkMissingExternal = 1;
      return 0;
    }
    if (FIsPath(storedPath)) {
      path = ExpectedPath(basePath, storedPath);
    } else {
      // Without a stored path the subroutine is expected beside its user: the last name of the
      // base path is replaced, so a base ending in main.vi becomes the same folder with
      // filter.qsb.
      path = FIsPath(basePath) ? NewCopy(basePath) : FEmptyPath(nullptr);
      if (path && FIsAbsPath(path) && FPathDepth(path) > 0 &&
          (FStripLastName(path, path) != kNoErr || FAppendName(path, fileName) != kNoErr)) {
        Dispose(path);
        path = nullptr;
      }
    }
    if (!path) {
      gLinkMissingExternal = 1;
      return 0;
    }
    uInt16 ask = 0;
    // The 16-bit word after the size field of the qualifier chooses the search: with
    // kSubrCtrlLibQualifier the folder or the control library, else the report and the general
    // search.
    if (qualifier) std::memcpy(&ask, reinterpret_cast<const uInt8*>(qualifier) + 2, 2);
    if (qualifier && ask == kSubrCtrlLibQualifier) {
      found = FindInDirOrCtrlLib(path, fileName, kTypeSubroutine, kRsrcReadOnly, &file);
    } else {
      found = ReportLoadProgress(kLoadProgressLoading, name, path, kTypeSubroutine);
      if (found != kFindStop) found = FindVIResFile(path, fileName, kTypeSubroutine, kRsrcReadOnly, &file, nullptr);
    }
    if (found != kFindFound && found != kFindFoundNearby) {
      // A failed search may still have left a file open, and it is closed here because the common
      // end of the method is not reached.
      if (file) (void)RCloseFile(file);
      Dispose(path);
      if (found == kFindStop || found == kFindWithoutMissing) {
        gLinkMissingExternal = 1;
        return found;
      }
      gLinkMissingExternal = 1;
      return 0;
    }
    openedHere = true;
  }
  // 3.
  if (ownerClass != kLinkTagDataSpace && ownerClass != kTypeSubroutine) {
    char tag[5] = {char(ownerClass & 0xFF), char(ownerClass >> 8 & 0xFF), char(ownerClass >> 16 & 0xFF),
                   char(ownerClass >> 24), 0};
    DbgPrintf("SubrLoadMethod: unexpected reference class %4s", tag);
  }
  // 4. The code.
  void* code = nullptr;
  SubroutineCodeInfo info;
  int32 linkResult = 0;
  RsrcRefnum codeFile = file;
  MgErr e =
      LoadSubroutineCode(&codeFile, path, name, &code, &info, &linkResult, ownerClass == kLinkTagDataSpace ? 1 : 0);
  if (codeFile == 0) openedHere = false;  // closed with the code's load
  int32 result = 0;
  uInt32 pub = 0;
  if (e == kNoErr && code && !PublicRecord(name, kTypeSubroutine, &pub)) {
    // Code without references of its own is made public here; the record keeps the path.
    if (DefineLink(uInt32(uintptr_t(code)), name, nullptr, kTypeSubroutine, uInt32(uintptr_t(path))) == 0) {
      path = nullptr;
      (void)PublicRecord(name, kTypeSubroutine, &pub);
    } else {
      UnloadExternalCode(code);
      code = nullptr;
    }
  }
  Dispose(path);
  if (code) {
    // A stop or a go-on-without answer given while the code's own references were linked goes
    // before the way the file was found, so that it reaches the outer loads.
    result = linkResult == kFindStop || linkResult == kFindWithoutMissing ? linkResult : found;
    // 5. A code-interface node gets its call block and its load call.
    auto* hdr = static_cast<QXSBHeader*>(code);
    if (hdr->kind == kCINKind) {
      hdr->word13 = uInt32(uintptr_t(&RunTimeGlobals));
      hdr->word11 = 0;
      hdr->word12 = kCINSelectorLoad;
      // The load call runs after the code is public and its call block is filled in, and it is
      // left out while references of the code are pending, as the code could use a site that is
      // not patched.
      if (pub == 0 || !LinkHasPendingRefs(pub)) (void)reinterpret_cast<int32 (*)(uInt32)>(hdr->entry)(uInt32(codeFile));
    }
  } else {
    gLinkMissingExternal = 1;
  }
  // 6.
  if (openedHere && codeFile != 0) (void)RCloseFile(codeFile);
  return result;
}

// ---- Generic handles ----

int32 GenhLoadMethod(ConstPStr name, Path basePath, Path, ResType, TypeDescriptor* qualifier, int32) {
  Path currentPath = nullptr;
  const RsrcRefnum file = CurrentFile(&currentPath);
  if (!name || !qualifier || file == 0) return 0;
  uInt8 q[kGenhQualifierSize];
  // The size field is read and checked first, and the rest is copied only when it shows a
  // qualifier of the right length. After it come the resource type at offset 2 and the id at
  // offset 6.
  std::memcpy(q, qualifier, 2);
  int16 size = 0;
  std::memcpy(&size, q, 2);
  if (size != kGenhQualifierSize) return 0;
  std::memcpy(q, qualifier, sizeof q);
  ResType type;
  uInt32 id;
  std::memcpy(&type, q + 2, 4);
  std::memcpy(&id, q + 6, 4);
  Handle h = nullptr;
  MgErr e = id != 0 ? RGet(file, type, int32(id), &h) : RGetNamed(file, type, name, &h);
  if (e == kNoErr && h) {
    int32 gotId = 0;
    ResType gotType = 0;
    uInt8 gotName[256];
    if (RGetInfo(h, &gotId, &gotType, gotName) == kNoErr) {
      // The id found is written into the copy that goes into the record, so a resource that was
      // found by name is known by its number afterwards.
      id = uInt32(gotId);
      std::memcpy(q + 6, &id, 4);
    }
    // Detaching cuts the block loose from the file, which will be closed while the handle lives
    // on. A block that cannot be detached is given back and treated as not found.
    if (RDetachResource(h) != kNoErr) {
      (void)RReleaseResource(h);
      h = nullptr;
    }
  } else {
    h = nullptr;
  }
  // The record is made even with a null handle, so users of the name are resolved to 0 and do not
  // wait. The qualifier is a local copy. A handle that the record did not take is freed below.
  if (DefineLink(uInt32(uintptr_t(h)), name, reinterpret_cast<const TypeDescriptor*>(q), kLinkTagHandle,
                 uInt32(uintptr_t(basePath))) != 0 &&
      h)
    AZDisposeHandle(h);  // one of that name is there already, or none could be defined
  return 1;
}

// ---- Library functions ----

Path MakeXFunSearchPath(ConstPStr libName, Path basePath, Path storedPath) {
  if (!FIsPath(storedPath)) return FMakePath(nullptr, kRelPath, libName, nullptr);
  Path p = NewCopy(storedPath);
  if (!p) return nullptr;
  // Only a relative path with folders in it is joined to the base. A bare library name is left
  // without one, so that Bind can hand it over as a plain name.
  if (FIsPathOfType(storedPath, kRelPath) && FPathDepth(storedPath) > 1) {
    if (!FIsPath(basePath)) {
      (void)MG_FAILURE("MakeXFunSearchPath: a relative library path without a base");
      Dispose(p);
      return nullptr;
    }
    if (FAppendPath(basePath, storedPath, p) != kNoErr) {
      Dispose(p);
      return nullptr;
    }
    return p;
  }
  (void)ResolveInKnownDirs(p, kKnownDirLink);
  return p;
}

int32 SearchXFunDir(Path dir, ConstPStr libName, int32 recursive) {
  // Checked once here for the whole tree: the search appends the name to the folder at each level,
  // so it must be one plain name and the folder an absolute path.
  if (!FIsAbsPath(dir) || !FindVIPlainName(libName)) return 0;
  return SearchXFunTree(dir, libName, recursive, 0);
}

int32 XFunLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType, TypeDescriptor* qualifier, int32) {
  if (!name) return 0;
  uInt8 lib[256];
  char function[256];
  // The name comes from a VI's file: one without a library and a function is refused.
  if (!SplitFunctionName(name, lib, function, sizeof function)) {
    DbgPrintf("XFunLoadMethod: %p names no library function", name);
    gLinkMissingExternal = 1;
    return 0;
  }
  Handle block = AZNewHandleClear(int32(sizeof(XFunBinding)));
  Path path = block ? MakeXFunSearchPath(lib, basePath, storedPath) : nullptr;
  if (!path) {
    if (block) AZDisposeHandle(block);
    gLinkMissingExternal = 1;
    return 0;
  }
  XFunBinding b{};
  int32 result = ReportLoadProgress(kLoadProgressLoading, name, path, kLinkTagFunction);
  if (result == kFindStop || result == kFindWithoutMissing) {
    // ends the method with that answer
  } else if (Bind(path, function, &b) == kNoErr) {
    result = 2;
  } else {
    Path found = nullptr;
    int32 walk = WalkXFunSearchPath(lib, &found);
    bool browse = walk == kFindBrowse;
    result = 0;
    if (walk == kFindSkip || walk == kFindStop || walk == kFindWithoutMissing) {
      result = walk;
    } else if (!browse) {
      // Here at and found are the same path when the search found a folder, so one Dispose serves
      // for both and found is emptied with it. Without a folder the bare name gets its turn.
      Path at = found ? found : FMakePath(nullptr, kRelPath, lib, nullptr);
      if (at && found && FAppendName(at, lib) != kNoErr) {
        Dispose(at);
        at = nullptr;
        found = nullptr;
      }
      if (at && Bind(at, function, &b) == kNoErr) {
        Dispose(path);
        path = at;
        result = 1;
      } else {
        Dispose(at);
        browse = true;
      }
    }
    if (browse && BrowseForLibrary(lib, function, &b, &path)) result = 1;
  }
  if (result == 1 || result == 2) {
    std::memcpy(*block, &b, sizeof b);
    const int32 d = DefineLink(uInt32(uintptr_t(block)), name, qualifier, kLinkTagFunction, uInt32(uintptr_t(path)));
    if (d == 0) return result;  // the record keeps the block and the path
    // Bind loaded the library once more for this call, and no record has taken that over. When the
    // name was bound already, its record has a library of its own and the call still counts as a
    // success.
    UnloadExternalLib(b.library);
    if (d == 1) {  // bound already under that name
      AZDisposeHandle(block);
      Dispose(path);
      return result;
    }
    result = 0;
  }
  AZDisposeHandle(block);
  Dispose(path);
  gLinkMissingExternal = 1;
  return result;
}

}  // extern "C"
