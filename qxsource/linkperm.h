// The linker's permanent store: the link table of 36-byte records with its free list, the record
// hash buckets, the name table ('NAME' object heap) and the site lists ('LKHP' object heap), and
// the small operations that create, find, chain and free records. Records are named by index (0
// is no record); their addresses move whenever the table grows, so a LinkRecord pointer is valid
// only until the next call that can allocate.
//
// A *public* record says that the thing of a class with a name exists; a *reference* record says
// that an owner (the owner's own public record) refers to that thing at some sites.
//
// Errors: kErrMemFull (2) when the link table, the name table or the site-list heap cannot grow
// (nothing is changed then); kErrBadArg (1) for a qualifier whose size word is impossible.
// Contract breaches by the linker's own callers are internal failures.
#pragma once

#include "datatype.h"
#include "filemgr.h"
#include "objheap.h"

// Geometry of the tables.
constexpr int32 kLinkRecordSize = 36;
constexpr int32 kLinkBucketCount = 751;
constexpr uInt32 kLinkInitialCapacity = 1000;  // records, the header included
constexpr uInt32 kLinkGrowStep = 40;
constexpr int32 kLinkNameClass = 2;         // class of a name entry in the name table
constexpr int32 kLinkListClass = 6;         // class of site lists, clone lists and qualifiers
constexpr int32 kLinkNewSiteListSize = 18;  // site list of a new reference
constexpr int32 kLinkCloneListSize = 20;    // clone list of a public record

// Word 0 of the header, of a free record, and the header's marker.
constexpr uInt32 kLinkHeaderWord = 0xFE000000u;
constexpr uInt32 kLinkFreeWord = 0xFF000000u;
constexpr char kLinkHeaderMarker[9] = " LINKER ";

// Flags in bits 0-7 of word 0.
enum : uInt32 {
  kLinkPublic = 0x80,
  kLinkReference = 0x40,
  kLinkUnresolved = 0x20,     // a reference not attached to a public record
  kLinkTargetPending = 0x08,  // attached to a target that has pending references of its own
  kLinkFlagMask = 0xFF,
};

// The site of a reference that has no site (VI owners).
constexpr uInt32 kLinkNoSite = 0xFFFFFFFFu;

// Record 0 of the link table.
struct MG_PACKED LinkTableHeader {
  uInt32 tag;       // kLinkHeaderWord
  uInt32 nextFree;  // next free record to hand out, 0 when none is free
  uInt32 capacity;  // records, this header included
  uInt32 freeCount;
  char marker[8];  // " LINKER "
  uInt8 zero[12];
};
static_assert(sizeof(LinkTableHeader) == kLinkRecordSize);
static_assert(offsetof(LinkTableHeader, nextFree) == 4 && offsetof(LinkTableHeader, capacity) == 8 &&
              offsetof(LinkTableHeader, freeCount) == 12 && offsetof(LinkTableHeader, marker) == 16 &&
              offsetof(LinkTableHeader, zero) == 24);

// Records 1 and up. The words mean different things in public and reference records.
struct MG_PACKED LinkRecord {
  uInt32 classFlags;  // class index << 24 | flags
  ObjID name;         // name entry (of the target, for a reference)
  uInt32 target;      // public: the target object; reference: the owner's public record
  ObjID sites;        // public: clone list (classes that keep clones) or 0; reference: site list
  ObjID qualifier;    // TypeDescriptor copy in the name table, or 0
  uInt32 users;       // public: first attached reference; reference: next one on the same target
  uInt32 owned;       // public: first reference it owns; reference: next one of the same owner
  uInt32 hashNext;    // next in the bucket; an attached reference: its public record
  uInt32 extra;       // public: the definition's extra word; reference: stored Path or 0
};
static_assert(sizeof(LinkRecord) == kLinkRecordSize);
static_assert(offsetof(LinkRecord, name) == 4 && offsetof(LinkRecord, target) == 8 &&
              offsetof(LinkRecord, sites) == 12 && offsetof(LinkRecord, qualifier) == 16 &&
              offsetof(LinkRecord, users) == 20 && offsetof(LinkRecord, owned) == 24 &&
              offsetof(LinkRecord, hashNext) == 28 && offsetof(LinkRecord, extra) == 32);

// A name entry of the name table: name length + 9 bytes.
struct MG_PACKED LinkName {
  ObjID next;       // next entry of the bucket (ascending order), 0 at the end
  uInt32 useCount;  // records that name it
  uInt8 name[1];    // PStr
};
static_assert(sizeof(LinkName) == 9);
static_assert(offsetof(LinkName, useCount) == 4 && offsetof(LinkName, name) == 8);
constexpr int32 kLinkNameHeadSize = 8;

inline uInt32 LinkClassOf(const LinkRecord* r) { return r->classFlags >> 24; }
inline uInt32 LinkFlagsOf(const LinkRecord* r) { return r->classFlags & kLinkFlagMask; }

extern "C" {
// The tables, made by InitLinker.
extern Handle gLinkTable;
extern ObjHeap gLinkSiteHeap;
extern ObjHeap gLinkNameHeap;

// The address of a record (valid until the next call that can allocate); null for an index
// outside the table (an internal failure).
LinkRecord* LinkRec(uInt32 index);
// The header of the link table.
LinkTableHeader* LinkTableHdr();

// Bucket (0..750) of a name: the ELF hash of its characters with A-Z lowered, modulo 751.
int16 LinkNameHash(ConstPStr name);
// Finds the name's entry or inserts a new one with use count 0; the bucket, or -1 with *entry 0
// when the name table cannot grow.
[[nodiscard]] int16 LinkInternName(ConstPStr name, ObjID* entry);
// The name's entry without inserting it, 0 when the name table does not hold it.
ObjID LinkLookupName(ConstPStr name);
// The name of an entry (valid until the name table next grows).
ConstPStr LinkEntryName(ObjID entry);
// Unlinks a name entry from its bucket and disposes of it.
void LinkRemoveName(ObjID entry);

// The public record of that class and name in the bucket, or 0.
uInt32 LinkFindRecord(int16 bucket, int16 classIndex, ObjID name);
// 1 and *record when a public record of that name and class tag exists, else 0 (*record 0).
int32 LinkFindByNameTag(ConstPStr name, ResType tag, uInt32* record);

// A cleared record (word 0 is 0), or 0 when the table is full and cannot grow.
uInt32 LinkNewRecord();
// Returns a record to the free state and makes it the next one handed out.
void LinkFreeRecord(uInt32 index);

// A public record (flags 0x80) in the bucket's head, its name's use count raised, the qualifier
// copied into the name table; a class that keeps clones gets its empty clone list here.
// 0, 2 (nothing made), 1 for a bad qualifier or class.
[[nodiscard]] MgErr LinkNewPublic(int16 bucket, int16 classIndex, uInt32 target, ObjID name,
                                  const TypeDescriptor* qualifier, uInt32 extra, uInt32* index);
// A reference record (flags 0x60) that takes over the site list and the qualifier entry, its
// name's use count raised; 0 when no record can be had (the caller keeps list and qualifier).
uInt32 LinkNewRef(int16 classIndex, ObjID name, ObjID siteList, ObjID qualifierEntry, uInt32 extra);
// The same with an empty site list and a copy of the qualifier; 0 when memory is full or the
// qualifier is bad (nothing is made).
uInt32 LinkNewRefWithQualifier(ObjID name, const TypeDescriptor* qualifier, int16 classIndex, uInt32 extra);
// Copies a qualifier into the name table: *entry, or 0 for none. 0, 1 bad size word, 2.
[[nodiscard]] MgErr LinkCopyQualifier(const TypeDescriptor* qualifier, ObjID* entry);
// A site list holding the count sites: 0, 1 bad count, 2.
[[nodiscard]] MgErr LinkNewSiteList(const uInt32* sites, int32 count, ObjID* list);

// Puts a record into its bucket: at the head (public), or after the chain's last record.
void LinkHashInsert(int16 bucket, uInt32 index, int32 atHead);
// Takes a record out of its bucket's chain; a record not in the chain is left alone.
void LinkUnhash(int16 bucket, uInt32 index);
// The last public record before the bucket's first reference, or 0.
uInt32 LinkLastPublic(int16 bucket);

// Appends the reference to the public record's attached references (its word 7 becomes the
// public record).
void LinkAttachUser(uInt32 pub, uInt32 ref);
// Unpatches the reference (once per clone of its owner, then plainly), takes it off the public
// record's chain and marks it unresolved; a reference not on the chain is left alone.
void LinkDetachUser(uInt32 pub, uInt32 ref);
// Appends the reference to the owner's chain (its word 2 becomes the owner).
void LinkAddToOwner(uInt32 owner, uInt32 ref);
// Unlinks the reference from the owner's chain and clears its words 6 and 2.
void LinkRemoveFromOwner(uInt32 owner, uInt32 ref);

// Adds a site (bit 0 ignored in comparisons when maskBit0): the index of the site in the list,
// or -1 when the list cannot grow (unchanged). A site already there answers its index (an
// internal failure unless it is kLinkNoSite).
int32 LinkAddSite(uInt32 ref, uInt32 site, int32 maskBit0);
// Removes the first matching site (none for site 0); the number of sites left.
int32 LinkRemoveSite(uInt32 ref, uInt32 site, int32 maskBit0);
// The number of items of a site or clone list, and item i (0 outside the list).
int32 LinkListCount(ObjID list);
uInt32 LinkListItem(ObjID list, int32 i);

// Disposes of the reference's stored path (word 8) and clears the word.
void LinkDropStoredPath(uInt32 ref);
// Drops the record's name use (removing the name at 0), disposes of its site or clone list, its
// qualifier and, for a reference, its stored path, and frees it. The caller has unchained it.
void LinkDisposeRecord(uInt32 index);

// 1 when a reference the public record owns is unresolved or has an incomplete target.
int32 LinkHasPendingRefs(uInt32 pub);
}
