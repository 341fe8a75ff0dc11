// The linker's permanent store (see linkperm.h).
#include "linkperm.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "azpalloc.h"
#include "dbgtools.h"
#include "initlink.h"
#include "memory.h"
#include "objlist.h"
#include "support2.h"

extern "C" {
// Code reaches records through *gLinkTable afresh, so a resize that moves the block is picked up
// by the next LinkRec or LinkTableHdr call.
Handle gLinkTable;
ObjHeap gLinkSiteHeap;
ObjHeap gLinkNameHeap;
}

namespace {

// Each head is a record index, 0 for an empty bucket.
uInt32* RecordBuckets() { return reinterpret_cast<uInt32*>(gLinkRecordBuckets); }

// The name table's root: 751 bucket heads (the heap may move on every allocation in it).
uInt32* NameBuckets() { return reinterpret_cast<uInt32*>(ObjAddr(gLinkNameHeap, ObjHeapHdr(gLinkNameHeap)->root)); }

// Does no checking. Take the address again after any ObjNew in the name heap; the ObjID itself
// stays good.
LinkName* NameAt(ObjID entry) { return reinterpret_cast<LinkName*>(ObjAddr(gLinkNameHeap, entry)); }

// The index is signed, so the lower bound matters: the -1 that LinkInternName returns on failure
// is refused here.
bool ValidBucket(int16 bucket) { return bucket >= 0 && bucket < kLinkBucketCount; }
bool ValidClass(int16 classIndex) { return classIndex >= 0 && classIndex < kLinkClassCount; }

// A live name entry of the name table.
bool ValidName(ObjID entry) {
  // The class test matters because qualifier copies live in the same heap under kLinkListClass; a
  // valid object ID alone does not make a name entry.
  return gLinkNameHeap != nullptr && entry != 0 && ObjCheckID(gLinkNameHeap, entry) == kNoErr &&
         ObjClassOf(gLinkNameHeap, entry) == kLinkNameClass;
}

// A public record whose class keeps its clones in the record's list word.
bool KeepsClones(const LinkRecord* r) {
  const LinkRefClass* cls = LinkClassAt(int32(LinkClassOf(r)));
  // The public flag is tested because the same word holds a site list in a reference record.
  return (LinkFlagsOf(r) & kLinkPublic) != 0 && r->sites != 0 && cls != nullptr &&
         (cls->flags & kLinkClassKeepsClones) != 0;
}

// Marks a record of the table (index checked by the caller) free.
void MarkFree(uInt32 index) {
  LinkRecord* r = reinterpret_cast<LinkRecord*>(*gLinkTable) + index;
  // Clearing the whole record also means that LinkNewRecord hands it out with no stale chain
  // links, name or list.
  std::memset(r, 0, sizeof *r);
  // The low byte of this word is 0, so a free record fails both the kLinkPublic and the
  // kLinkReference test.
  r->classFlags = kLinkFreeWord;
}

bool IsFree(const LinkRecord* r) { return r->classFlags == kLinkFreeWord; }

// Walks a bucket's name chain: the entry equal to the name, else 0 with *before the first
// greater entry (0 at the end) and *after the last smaller one (0 when none).
ObjID FindName(int16 bucket, ConstPStr name, ObjID* after, ObjID* before) {
  // The chain is kept in ascending order without regard to case. With "add" and "mul" in one
  // bucket, a search for "div" stops at "mul" and reports "add" as *after and "mul" as *before,
  // the two neighbours a new entry needs. Both outputs are set only on a miss.
  ObjID prev = 0, cur = NameBuckets()[bucket];
  while (cur != 0) {
    int32 d = PasStrCompareNoCase(NameAt(cur)->name, name);
    if (d == 0) return cur;
    // Stopping early relies on the order; an entry linked in out of order could be missed and then
    // interned twice.
    if (d > 0) break;
    prev = cur;
    cur = NameAt(cur)->next;
  }
  *after = prev;
  *before = cur;
  return 0;
}

// A new list object of `size` bytes and count 0 in the site-list heap, or 0.
ObjID NewList(int32 size) { return ObjNew(gLinkSiteHeap, size, kLinkListClass); }

// A list starts with a 4-byte count, followed by 4-byte items. Copying the bytes avoids any
// assumption about the alignment of heap addresses.
int32 ListCount(ObjID list) {
  int32 n;
  std::memcpy(&n, ObjAddr(gLinkSiteHeap, list), 4);
  return n;
}

// Item 2, for example, lies at offset 4 + 4 * 2 = 12. The index is not checked here; LinkListItem
// is the checked form.
uInt32 ListItem(ObjID list, int32 i) {
  uInt32 v;
  std::memcpy(&v, ObjAddr(gLinkSiteHeap, list) + 4 + 4 * i, 4);
  return v;
}

// Where a block of the caller's lies inside a heap: its offset, or -1 when it lies elsewhere
// (a copy from the heap itself must be re-derived after the heap may have moved).
int32 OffsetInHeap(ObjHeap heap, const void* p) {
  const uInt8* base = *heap;
  const uInt8* q = static_cast<const uInt8*>(p);
  if (q < base || q >= base + AZGetHandleSize(heap)) return -1;
  return int32(q - base);
}

}  // namespace

extern "C" {

LinkRecord* LinkRec(uInt32 index) {
  // Index 0 means "no record" in every chain and is also the header's slot, so it yields null
  // without a failure report.
  if (index == 0 || gLinkTable == nullptr) return nullptr;
  // Capacity counts the header, so a capacity of 1000 allows indexes 1 to 999. Free records pass
  // too; callers that care test IsFree.
  if (index >= LinkTableHdr()->capacity) {
    (void)MG_FAILURE("LinkRec: record index beyond the link table");
    return nullptr;
  }
  return reinterpret_cast<LinkRecord*>(*gLinkTable) + index;
}

// Dereferences the handle without a test, so callers must know that gLinkTable is set.
LinkTableHeader* LinkTableHdr() { return reinterpret_cast<LinkTableHeader*>(*gLinkTable); }

// Each character shifts the hash left by 4 and is added. "Ab" gives 97, then 97 * 16 + 98 = 1650,
// and 1650 % 751 = 148. A null name and an empty one both give bucket 0.
int16 LinkNameHash(ConstPStr name) {
  if (name == nullptr) return 0;
  uInt32 h = 0;
  for (int32 i = 1; i <= name[0]; ++i) {
    uInt32 c = name[i];
    // Names that FindName treats as equal apart from A-Z case must land in the same bucket, or the
    // lookup would search the wrong chain.
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    h = (h << 4) + c;
    // Folds the top four bits back into bits 4-7 and clears them, so the value stays below 2^28
    // and the next shift loses nothing.
    if (uInt32 g = h & 0xF0000000u; g != 0) h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
  }
  return int16(h % kLinkBucketCount);
}

int16 LinkInternName(ConstPStr name, ObjID* entry) {
  if (entry != nullptr) *entry = 0;
  if (name == nullptr || entry == nullptr || gLinkNameHeap == nullptr) {
    (void)MG_FAILURE("LinkInternName: no name or no name table");
    return -1;
  }
  const int16 bucket = LinkNameHash(name);
  ObjID after, before;
  // A hit leaves the use count alone; it rises only when LinkNewPublic or LinkNewRef makes a
  // record that names the entry.
  if (ObjID found = FindName(bucket, name, &after, &before); found != 0) {
    *entry = found;
    return bucket;
  }
  // The name may lie in the name table itself, which the allocation can move.
  uInt8 copy[256];
  std::memcpy(copy, name, size_t(name[0]) + 1);
  // The size is the 8-byte head, the length byte and the characters: 12 bytes for "abc".
  ObjID e = ObjNew(gLinkNameHeap, kLinkNameHeadSize + 1 + copy[0], kLinkNameClass);
  if (e == 0) return -1;
  LinkName* n = NameAt(e);
  // The neighbours found before the allocation are still usable because they are object IDs, not
  // addresses.
  n->next = before;
  n->useCount = 0;
  std::memcpy(n->name, copy, size_t(copy[0]) + 1);
  // NameBuckets is called again here because the allocation above can move the bucket heads as
  // well.
  if (after == 0) NameBuckets()[bucket] = e;
  else NameAt(after)->next = e;
  *entry = e;
  return bucket;
}

ObjID LinkLookupName(ConstPStr name) {
  if (name == nullptr || gLinkNameHeap == nullptr) return 0;
  ObjID after, before;
  return FindName(LinkNameHash(name), name, &after, &before);
}

// A bad entry yields a static zero-length string, so the caller gets something readable instead of
// null.
ConstPStr LinkEntryName(ObjID entry) {
  static const uInt8 kEmpty[1] = {0};
  if (!ValidName(entry)) {
    (void)MG_FAILURE("LinkEntryName: not a name entry");
    return kEmpty;
  }
  return NameAt(entry)->name;
}

// The use count is not looked at here; LinkDisposeRecord calls this once the count has dropped to
// 0.
void LinkRemoveName(ObjID entry) {
  if (!ValidName(entry)) {
    (void)MG_FAILURE("LinkRemoveName: not a name entry");
    return;
  }
  // An entry does not store its bucket, so the bucket is worked out again from the stored name.
  const int16 bucket = LinkNameHash(NameAt(entry)->name);
  ObjID prev = 0, cur = NameBuckets()[bucket];
  while (cur != 0 && cur != entry) {
    prev = cur;
    cur = NameAt(cur)->next;
  }
  if (cur == 0) {
    (void)MG_FAILURE("LinkRemoveName: the entry is not in its bucket");
    return;
  }
  // The chain is relinked before the disposal because the successor is read from the entry itself.
  if (prev == 0) NameBuckets()[bucket] = NameAt(entry)->next;
  else NameAt(prev)->next = NameAt(entry)->next;
  ObjDispose(gLinkNameHeap, entry);
}

uInt32 LinkFindRecord(int16 bucket, int16 classIndex, ObjID name) {
  if (gLinkTable == nullptr || !ValidBucket(bucket)) return 0;
  for (uInt32 i = RecordBuckets()[bucket]; i != 0;) {
    const LinkRecord* r = LinkRec(i);
    // Public records stand before references in a bucket, so the first one that is not public ends
    // the search.
    if (r == nullptr || (LinkFlagsOf(r) & kLinkPublic) == 0) return 0;
    // Comparing entry IDs is enough, since LinkInternName keeps one entry for names that match
    // without regard to case.
    if (LinkClassOf(r) == uInt32(classIndex) && r->name == name) return i;
    i = r->hashNext;
  }
  return 0;
}

int32 LinkFindByNameTag(ConstPStr name, ResType tag, uInt32* record) {
  if (record != nullptr) *record = 0;
  const uInt16 cls = LinkClassIndex(tag);
  if (cls >= kLinkClassCount) {
    (void)MG_FAILURE("LinkFindByNameTag: unknown class tag");
    return 0;
  }
  const ObjID entry = LinkLookupName(name);
  // A name that was never interned cannot belong to a record, so the record chain need not be
  // searched.
  if (entry == 0) return 0;
  const uInt32 found = LinkFindRecord(LinkNameHash(name), int16(cls), entry);
  if (record != nullptr) *record = found;
  return found != 0 ? 1 : 0;
}

uInt32 LinkNewRecord() {
  if (gLinkTable == nullptr) {
    (void)MG_FAILURE("LinkNewRecord: the linker is not started");
    return 0;
  }
  LinkTableHeader* h = LinkTableHdr();
  if (h->freeCount == 0) {
    // Full: grow by a step; when memory is short the table stays as it was.
    const uInt32 oldCap = h->capacity;
    // Keeps the new size in bytes within an int32.
    if (oldCap > uInt32(INT32_MAX / kLinkRecordSize) - kLinkGrowStep) return 0;
    if (AZSetHandleSize(gLinkTable, int32((oldCap + kLinkGrowStep) * kLinkRecordSize)) != kNoErr) return 0;
    // The resize may have moved the table, so the old header pointer must not be used.
    h = LinkTableHdr();
    // From capacity 1000 this gives 1040: records 1000 to 1039 become free and 1000 is the next
    // one handed out. LinkRec below accepts index 1000 only because the capacity has been raised.
    h->capacity = oldCap + kLinkGrowStep;
    for (uInt32 i = oldCap; i < h->capacity; ++i) MarkFree(i);
    h->freeCount = kLinkGrowStep;
    h->nextFree = oldCap;
  }
  const uInt32 taken = h->nextFree;
  // Checked before anything is changed, so a damaged free index cannot hand out the header or a
  // record in use.
  if (taken == 0 || taken >= h->capacity || !IsFree(LinkRec(taken))) {
    (void)MG_FAILURE("LinkNewRecord: the next-free index names no free record");
    return 0;
  }
  // This takes the record out of the free state; its other words are already zero from MarkFree.
  LinkRec(taken)->classFlags = 0;
  h->freeCount -= 1;
  h->nextFree = 0;
  if (h->freeCount != 0) {
    // The search runs upward from the taken record and then wraps. If 5 was taken while 3 and 9
    // are free, 9 comes next; 3 is chosen only when nothing above 5 is free.
    for (uInt32 i = taken + 1; i < h->capacity && h->nextFree == 0; ++i)
      if (IsFree(LinkRec(i))) h->nextFree = i;
    for (uInt32 i = 1; i < taken && h->nextFree == 0; ++i)
      if (IsFree(LinkRec(i))) h->nextFree = i;
    if (h->nextFree == 0) (void)MG_FAILURE("LinkNewRecord: the free count names records that are not free");
  }
  return taken;
}

// Gives back only the slot. The name use, lists and stored path must be dealt with first, as
// LinkDisposeRecord does.
void LinkFreeRecord(uInt32 index) {
  LinkRecord* r = LinkRec(index);
  if (r == nullptr || IsFree(r)) {
    (void)MG_FAILURE("LinkFreeRecord: no record, or a record already free");
    return;
  }
  MarkFree(index);
  LinkTableHeader* h = LinkTableHdr();
  // The previous next-free record is not lost: its own word marks it free, and the scan in
  // LinkNewRecord can find it again.
  h->nextFree = index;
  h->freeCount += 1;
}

MgErr LinkCopyQualifier(const TypeDescriptor* qualifier, ObjID* entry) {
  *entry = 0;
  if (qualifier == nullptr) return kNoErr;
  const int32 size = qualifier->size;
  if (size < 2 || (size & 1) != 0) return kErrBadArg;
  // The offset is taken before ObjNew, because afterwards a qualifier inside this heap may lie at
  // another address.
  const int32 inHeap = OffsetInHeap(gLinkNameHeap, qualifier);
  ObjID copy = ObjNew(gLinkNameHeap, size, kLinkListClass);
  if (copy == 0) return kErrMemFull;
  const void* src = inHeap >= 0 ? static_cast<const void*>(*gLinkNameHeap + inHeap) : qualifier;
  std::memcpy(ObjAddr(gLinkNameHeap, copy), src, size_t(size));
  *entry = copy;
  return kNoErr;
}

MgErr LinkNewSiteList(const uInt32* sites, int32 count, ObjID* list) {
  *list = 0;
  // The upper bound keeps count * 4 + 4 within an int32: the largest count, 536870910, needs
  // 2147483644 bytes.
  if (count < 0 || count > (INT32_MAX - 4) / 4 || (count > 0 && sites == nullptr)) return kErrBadArg;
  ObjID l = NewList(count * 4 + 4);
  if (l == 0) return kErrMemFull;
  UPtr p = ObjAddr(gLinkSiteHeap, l);
  std::memcpy(p, &count, 4);
  if (count > 0) std::memcpy(p + 4, sites, size_t(count) * 4);
  *list = l;
  return kNoErr;
}

MgErr LinkNewPublic(int16 bucket, int16 classIndex, uInt32 target, ObjID name, const TypeDescriptor* qualifier,
                    uInt32 extra, uInt32* index) {
  if (index != nullptr) *index = 0;
  // The bucket must match the name's hash, or LinkFindByNameTag would look in another chain and
  // miss the record.
  if (index == nullptr || !ValidBucket(bucket) || !ValidClass(classIndex) || !ValidName(name) ||
      LinkNameHash(NameAt(name)->name) != bucket) {
    (void)MG_FAILURE("LinkNewPublic: bad bucket, class or name entry");
    return kErrBadArg;
  }
  if (LinkFindRecord(bucket, classIndex, name) != 0) {
    (void)MG_FAILURE("LinkNewPublic: the name is public in this class already");
    return kErrBadArg;
  }
  ObjID qual = 0;
  // Everything that can fail comes first: qualifier, clone list, record. Each failure disposes of
  // what was made before it, and the name's use count and the bucket change only after all have
  // succeeded.
  MG_TRY(LinkCopyQualifier(qualifier, &qual));
  ObjID clones = 0;
  if ((LinkClassAt(classIndex)->flags & kLinkClassKeepsClones) != 0) {
    clones = NewList(kLinkCloneListSize);
    if (clones == 0) {
      if (qual != 0) ObjDispose(gLinkNameHeap, qual);
      return kErrMemFull;
    }
  }
  const uInt32 i = LinkNewRecord();
  if (i == 0) {
    if (clones != 0) ObjDispose(gLinkSiteHeap, clones);
    if (qual != 0) ObjDispose(gLinkNameHeap, qual);
    return kErrMemFull;
  }
  LinkRecord* r = LinkRec(i);
  // Class 3, for example, gives 0x03000080.
  r->classFlags = uInt32(classIndex) << 24 | kLinkPublic;
  r->name = name;
  r->target = target;
  r->sites = clones;
  r->qualifier = qual;
  r->extra = extra;
  NameAt(name)->useCount += 1;
  LinkHashInsert(bucket, i, 1);
  *index = i;
  return kNoErr;
}

// The new record is in no chain yet; the caller hashes it, attaches it to a public record or adds
// it to an owner.
uInt32 LinkNewRef(int16 classIndex, ObjID name, ObjID siteList, ObjID qualifierEntry, uInt32 extra) {
  if (!ValidClass(classIndex) || !ValidName(name) || siteList == 0) {
    (void)MG_FAILURE("LinkNewRef: bad class, name entry or site list");
    return 0;
  }
  const uInt32 i = LinkNewRecord();
  if (i == 0) return 0;
  LinkRecord* r = LinkRec(i);
  // Class 3 gives 0x03000060. Target, users, owned and hashNext stay 0 from the cleared record.
  r->classFlags = uInt32(classIndex) << 24 | kLinkReference | kLinkUnresolved;
  r->name = name;
  r->sites = siteList;
  r->qualifier = qualifierEntry;
  r->extra = extra;
  NameAt(name)->useCount += 1;
  return i;
}

uInt32 LinkNewRefWithQualifier(ObjID name, const TypeDescriptor* qualifier, int16 classIndex, uInt32 extra) {
  ObjID qual = 0;
  if (LinkCopyQualifier(qualifier, &qual) != kNoErr) return 0;
  const ObjID sites = NewList(kLinkNewSiteListSize);
  uInt32 i = sites != 0 ? LinkNewRef(classIndex, name, sites, qual, extra) : 0;
  // LinkNewRef takes over the list and qualifier only on success, so on failure both still belong
  // to this function.
  if (i == 0) {
    if (sites != 0) ObjDispose(gLinkSiteHeap, sites);
    if (qual != 0) ObjDispose(gLinkNameHeap, qual);
  }
  return i;
}

void LinkHashInsert(int16 bucket, uInt32 index, int32 atHead) {
  LinkRecord* r = LinkRec(index);
  if (r == nullptr || !ValidBucket(bucket)) {
    (void)MG_FAILURE("LinkHashInsert: bad bucket or record");
    return;
  }
  uInt32* heads = RecordBuckets();
  if (atHead != 0) {
    // Inserting at the head keeps public records in front of references, which LinkFindRecord and
    // LinkLastPublic depend on.
    r->hashNext = heads[bucket];
    heads[bucket] = index;
    return;
  }
  r->hashNext = 0;
  if (heads[bucket] == 0) {
    heads[bucket] = index;
    return;
  }
  uInt32 last = heads[bucket];
  for (;;) {
    if (last == index) {
      (void)MG_FAILURE("LinkHashInsert: the record is in the bucket already");
      return;
    }
    const uInt32 next = LinkRec(last)->hashNext;
    if (next == 0) break;
    last = next;
  }
  LinkRec(last)->hashNext = index;
}

void LinkUnhash(int16 bucket, uInt32 index) {
  if (gLinkTable == nullptr || !ValidBucket(bucket) || index == 0) return;
  uInt32* heads = RecordBuckets();
  uInt32 prev = 0;
  // The step expression moves prev along with cur, so the continue below still advances both.
  for (uInt32 cur = heads[bucket]; cur != 0; prev = cur, cur = LinkRec(cur)->hashNext) {
    if (cur != index) continue;
    LinkRecord* r = LinkRec(index);
    if (prev == 0) heads[bucket] = r->hashNext;
    else LinkRec(prev)->hashNext = r->hashNext;
    // The word is cleared because LinkAttachUser reuses it for the public record once the
    // reference is attached.
    r->hashNext = 0;
    return;
  }
}

uInt32 LinkLastPublic(int16 bucket) {
  if (gLinkTable == nullptr || !ValidBucket(bucket)) return 0;
  uInt32 last = 0;
  for (uInt32 i = RecordBuckets()[bucket]; i != 0; i = LinkRec(i)->hashNext) {
    if ((LinkFlagsOf(LinkRec(i)) & kLinkPublic) == 0) break;
    last = i;
  }
  return last;
}

void LinkAttachUser(uInt32 pub, uInt32 ref) {
  LinkRecord* p = LinkRec(pub);
  LinkRecord* r = LinkRec(ref);
  if (p == nullptr || r == nullptr) {
    (void)MG_FAILURE("LinkAttachUser: no record");
    return;
  }
  // The chain starts in the public record's users word and goes on through the same word of each
  // reference.
  uInt32 last = p->users;
  for (; last != 0 && last != ref && LinkRec(last)->users != 0; last = LinkRec(last)->users) {}
  // Refused before any write, since appending a reference twice would close the chain into a loop.
  if (last == ref) {
    (void)MG_FAILURE("LinkAttachUser: the reference is attached already");
    return;
  }
  if (last == 0) p->users = ref;
  else LinkRec(last)->users = ref;
  r->users = 0;
  // This overwrites the bucket link, so the reference must be out of its bucket before it is
  // attached. The kLinkUnresolved flag is not changed here.
  r->hashNext = pub;
}

void LinkDetachUser(uInt32 pub, uInt32 ref) {
  const LinkRecord* p = LinkRec(pub);
  if (p == nullptr || LinkRec(ref) == nullptr) return;
  uInt32 cur = p->users;
  while (cur != 0 && cur != ref) cur = LinkRec(cur)->users;
  // Membership is settled before any unpatch method runs, so a reference that is not on the chain
  // is never unpatched.
  if (cur == 0) return;
  const LinkRefClass* cls = LinkClassAt(int32(LinkClassOf(p)));
  if (cls == nullptr) {
    (void)MG_FAILURE("LinkDetachUser: a record of no class");
    return;
  }
  const LinkUnpatchMethod unpatch = cls->unpatch;
  // An owner that keeps clones has its references patched into every clone: unpatch each, with
  // the owner's target standing for the clone during the call.
  const uInt32 owner = LinkRec(ref)->target;
  if (const LinkRecord* o = LinkRec(owner); o != nullptr && KeepsClones(o)) {
    const uInt32 saved = o->target;
    // The owner and its list are fetched again on each pass, so no record pointer is held across
    // an unpatch call. With clones A and B, the method runs with target A, then with B, and a last
    // time below with the owner's own target.
    for (int32 i = 0; i < ListCount(LinkRec(owner)->sites); ++i) {
      LinkRec(owner)->target = ListItem(LinkRec(owner)->sites, i);
      unpatch(ref, -1);
    }
    LinkRec(owner)->target = saved;
  }
  // The methods may have changed the chain: find the predecessor again.
  uInt32 prev = 0;
  for (cur = LinkRec(pub)->users; cur != 0 && cur != ref; cur = LinkRec(cur)->users) prev = cur;
  if (cur == ref) {
    if (prev == 0) LinkRec(pub)->users = LinkRec(ref)->users;
    else LinkRec(prev)->users = LinkRec(ref)->users;
  }
  // This call comes after the unlinking but while hashNext still names the public record; the
  // words are cleared only afterwards.
  unpatch(ref, -1);
  LinkRecord* r = LinkRec(ref);
  r->hashNext = 0;
  r->users = 0;
  // The reference is unresolved again but is not put into any bucket here.
  r->classFlags |= kLinkUnresolved;
}

void LinkAddToOwner(uInt32 owner, uInt32 ref) {
  LinkRecord* o = LinkRec(owner);
  LinkRecord* r = LinkRec(ref);
  if (o == nullptr || r == nullptr) {
    (void)MG_FAILURE("LinkAddToOwner: no record");
    return;
  }
  // Works like the users chain in LinkAttachUser, but through the owned word, so one reference can
  // be on both chains at once.
  uInt32 last = o->owned;
  for (; last != 0 && last != ref && LinkRec(last)->owned != 0; last = LinkRec(last)->owned) {}
  if (last == ref) {
    (void)MG_FAILURE("LinkAddToOwner: the reference is owned already");
    return;
  }
  if (last == 0) o->owned = ref;
  else LinkRec(last)->owned = ref;
  r->owned = 0;
  r->target = owner;
}

void LinkRemoveFromOwner(uInt32 owner, uInt32 ref) {
  LinkRecord* o = LinkRec(owner);
  LinkRecord* r = LinkRec(ref);
  if (o == nullptr || r == nullptr) return;
  if (o->owned == ref) {
    o->owned = r->owned;
  } else {
    uInt32 prev = o->owned;
    while (prev != 0 && LinkRec(prev)->owned != ref) prev = LinkRec(prev)->owned;
    // The reference is not on this owner's chain, so its words are left untouched.
    if (prev == 0) return;
    LinkRec(prev)->owned = r->owned;
  }
  r->owned = 0;
  r->target = 0;
}

int32 LinkAddSite(uInt32 ref, uInt32 site, int32 maskBit0) {
  const LinkRecord* r = LinkRec(ref);
  if (r == nullptr || r->sites == 0) {
    (void)MG_FAILURE("LinkAddSite: no record or no list");
    return -1;
  }
  ObjID list = r->sites;
  // With maskBit0 set, 0x1000 and 0x1001 count as the same site; otherwise all 32 bits must match.
  const uInt32 mask = maskBit0 != 0 ? ~1u : ~0u;
  const int32 n = ListCount(list);
  for (int32 i = 0; i < n; ++i) {
    if ((ListItem(list, i) & mask) != (site & mask)) continue;
    if (site != kLinkNoSite) (void)MG_FAILURE("LinkAddSite: the site is in the list already");
    return i;
  }
  // The list ID is passed by address and then stored back, so the record follows the list if the
  // insertion changes its ID.
  if (OListInsert(gLinkSiteHeap, &list, site, kOListAppend) != kNoErr) return -1;
  LinkRec(ref)->sites = list;
  // The site was appended, so its index is the count from before the insertion.
  return n;
}

int32 LinkRemoveSite(uInt32 ref, uInt32 site, int32 maskBit0) {
  const LinkRecord* r = LinkRec(ref);
  if (r == nullptr || r->sites == 0) {
    (void)MG_FAILURE("LinkRemoveSite: no record or no list");
    return 0;
  }
  const ObjID list = r->sites;
  const int32 n = ListCount(list);
  if (site == 0 || n == 0) return n;
  const uInt32 mask = maskBit0 != 0 ? ~1u : ~0u;
  for (int32 i = 0; i < n; ++i) {
    if ((ListItem(list, i) & mask) != (site & mask)) continue;
    (void)OListRemoveAt(gLinkSiteHeap, list, i);
    return n - 1;
  }
  return n;
}

int32 LinkListCount(ObjID list) { return list != 0 && gLinkSiteHeap != nullptr ? ListCount(list) : 0; }

// LinkListCount answers 0 for list 0 or a missing heap, so in those cases every index is out of
// range.
uInt32 LinkListItem(ObjID list, int32 i) { return i >= 0 && i < LinkListCount(list) ? ListItem(list, i) : 0; }

void LinkDropStoredPath(uInt32 ref) {
  LinkRecord* r = LinkRec(ref);
  // Only a reference holds a path in this word; in a public record it is the definition's extra
  // word and must not be disposed of.
  if (r == nullptr || (LinkFlagsOf(r) & kLinkReference) == 0 || r->extra == 0) return;
  const Path p = reinterpret_cast<Path>(r->extra);
  // Cleared before the disposal so that the record does not go on naming a path that is being
  // freed.
  r->extra = 0;
  FDisposePath(p);
}

void LinkDisposeRecord(uInt32 index) {
  const LinkRecord* r = LinkRec(index);
  if (r == nullptr || IsFree(r)) {
    (void)MG_FAILURE("LinkDisposeRecord: no record, or a free one");
    return;
  }
  // The IDs are copied first so that the later steps do not depend on the record's address.
  const ObjID name = r->name, sites = r->sites, qual = r->qualifier;
  if ((LinkFlagsOf(r) & kLinkReference) != 0) LinkDropStoredPath(index);
  if (name != 0) {
    if (!ValidName(name) || NameAt(name)->useCount == 0)
      (void)MG_FAILURE("LinkDisposeRecord: a bad name entry or one no record uses");
    else if (--NameAt(name)->useCount == 0) LinkRemoveName(name);
  }
  if (sites != 0) ObjDispose(gLinkSiteHeap, sites);
  if (qual != 0) ObjDispose(gLinkNameHeap, qual);
  // Freed last, because this wipes the words that the steps above rely on, such as the flags and
  // the stored path.
  LinkFreeRecord(index);
}

int32 LinkHasPendingRefs(uInt32 pub) {
  const LinkRecord* p = LinkRec(pub);
  if (p == nullptr) return 0;
  // Follows the owned chain and stops at the first reference with either flag. A record that owns
  // no references, or index 0, gives 0.
  for (uInt32 i = p->owned; i != 0; i = LinkRec(i)->owned)
    if ((LinkFlagsOf(LinkRec(i)) & (kLinkUnresolved | kLinkTargetPending)) != 0) return 1;
  return 0;
}

}  // extern "C"
