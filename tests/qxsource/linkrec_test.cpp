// The linker's store: the class table, the link table with its free list and growth, the name
// table with its sorted buckets, record buckets, owner and user chains, site lists, disposal,
// and the look-up of an owner's reference by site.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "azpalloc.h"
#include "dbgtools.h"
#include "filemgr.h"
#include "initlink.h"
#include "linker.h"
#include "linkperm.h"
#include "memory.h"
#include "objheap.h"
#include "testkit.h"

namespace {

// A PStr made from text (bytes taken as they are).
struct PS {
  // A length byte and up to 255 characters fill the buffer exactly. Nothing checks the length, so
  // callers must keep to 255 bytes: a string of 256 would store length 0 and copy past the end.
  uInt8 b[256];
  explicit PS(const std::string& s) {
    b[0] = uInt8(s.size());
    std::memcpy(b + 1, s.data(), s.size());
  }
  // The pointer aims into this object, so a temporary PS passed to a call is good until the end of
  // that full expression and must not be kept longer.
  operator ConstPStr() const { return b; }
};

// The length comes from byte 0 rather than from a terminator, so empty names and names with zero
// bytes survive the conversion.
std::string Text(ConstPStr p) { return std::string(reinterpret_cast<const char*>(p) + 1, p[0]); }

// Every allocation of the zones fails while it lives: the grow-zone procedure declines and arms
// the failure of the next one again.
class MemoryFull {
 public:
  MemoryFull() {
    AZSetGrowZoneProc(Decline);
    // Arms the very next allocation. One arming covers one failure, which is why Decline has to
    // arm again whenever a zone asks it for room.
    MemFailNthAllocation(1);
  }
  ~MemoryFull() {
    // Disarmed before the procedure is taken away, so no armed failure outlives the object and
    // hits the code after its scope.
    MemFailNthAllocation(0);
    AZSetGrowZoneProc(nullptr);
  }

 private:
  static int32 Decline(uInt32, int32) {
    MemFailNthAllocation(1);
    return 0;
  }
};

int32 gCounted;
// The counter is a global because the callback receives just the heap and the object; LiveObjects
// must therefore clear it before a walk.
int32 CountOne(ObjHeap, ObjID) { return ++gCounted; }
// Used objects of a heap.
int32 LiveObjects(ObjHeap h) {
  gCounted = 0;
  EXPECT_EQ(ObjHeapForEach(h, CountOne), kNoErr);
  return gCounted;
}

// Releases what an earlier suite may have left, before the zone balance starts counting.
struct FreshLinker {
  FreshLinker() { DisposeLinker(); }
};

class LinkRecTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitLinker(), kNoErr); }
  void TearDown() override { DisposeLinker(); }

  // Interning a name that is already there, in any letter case, answers the existing entry. It
  // leaves the use count alone; that rises when a record is made for the name.
  static ObjID Name(const std::string& s) {
    ObjID e = 0;
    EXPECT_GE(LinkInternName(PS(s), &e), 0) << s;
    return e;
  }
  static int16 Bucket(const std::string& s) { return LinkNameHash(PS(s)); }
  // Interns the name and makes a public record in the bucket that interning answers. The
  // expectation is not fatal, so a failure shows up as index 0 in the caller.
  static uInt32 Public(const std::string& name, uInt16 cls, uInt32 target = 0x5000,
                       const TypeDescriptor* qualifier = nullptr) {
    ObjID e = 0;
    int16 b = LinkInternName(PS(name), &e);
    uInt32 index = 0;
    EXPECT_EQ(LinkNewPublic(b, int16(cls), target, e, qualifier, 0, &index), kNoErr) << name;
    return index;
  }
  // An unresolved reference put at the tail of its bucket.
  static uInt32 WaitingRef(const std::string& name, uInt16 cls) {
    uInt32 r = LinkNewRefWithQualifier(Name(name), nullptr, int16(cls), 0);
    EXPECT_NE(r, 0u) << name;
    // The last argument 0 asks for the tail; public records, in contrast, are put at the head by
    // LinkNewPublic.
    LinkHashInsert(Bucket(name), r, 0);
    return r;
  }
  // Unlike WaitingRef, this leaves the reference out of its bucket. That matters because
  // LinkAttachUser stores the target's index in hashNext, the same field that links a bucket
  // chain, so a reference can be in one or the other but not both.
  static uInt32 Ref(const std::string& name, uInt16 cls) {
    uInt32 r = LinkNewRefWithQualifier(Name(name), nullptr, int16(cls), 0);
    EXPECT_NE(r, 0u) << name;
    return r;
  }
  static std::vector<uInt32> BucketChain(int16 b) {
    std::vector<uInt32> out;
    // Index 0 ends a chain, as slot 0 of the table is the header and not a record. The limit of
    // 100 turns an accidental cycle into a failed comparison instead of an endless loop; the other
    // chain readers do the same.
    for (uInt32 i = reinterpret_cast<uInt32*>(gLinkRecordBuckets)[b]; i != 0 && out.size() < 100;
         i = LinkRec(i)->hashNext)
      out.push_back(i);
    return out;
  }
  static std::vector<std::string> NameChain(int16 b) {
    std::vector<std::string> out;
    ObjID root = ObjHeapHdr(gLinkNameHeap)->root;
    ObjID e;
    // The root object is an array of 4-byte chain heads, one per bucket, so bucket 442 has its
    // head at byte 1768. The address is fetched from the heap on the spot because objects can move
    // when a heap grows.
    std::memcpy(&e, ObjAddr(gLinkNameHeap, root) + 4 * b, 4);
    for (; e != 0 && out.size() < 100; e = reinterpret_cast<LinkName*>(ObjAddr(gLinkNameHeap, e))->next)
      out.push_back(Text(LinkEntryName(e)));
    return out;
  }
  static uInt32 UseCount(ObjID e) { return reinterpret_cast<LinkName*>(ObjAddr(gLinkNameHeap, e))->useCount; }
  static std::vector<uInt32> Sites(uInt32 ref) {
    std::vector<uInt32> out;
    ObjID l = LinkRec(ref)->sites;
    for (int32 i = 0; i < LinkListCount(l); ++i) out.push_back(LinkListItem(l, i));
    return out;
  }
  static std::vector<uInt32> Users(uInt32 pub) {
    std::vector<uInt32> out;
    // One field does two jobs: in the public record, users is the head of the chain, and in a
    // reference it is the link to the next user. The owned field works the same way for an owner
    // and its references.
    for (uInt32 i = LinkRec(pub)->users; i != 0 && out.size() < 100; i = LinkRec(i)->users) out.push_back(i);
    return out;
  }
  static std::vector<uInt32> Owned(uInt32 owner) {
    std::vector<uInt32> out;
    for (uInt32 i = LinkRec(owner)->owned; i != 0 && out.size() < 100; i = LinkRec(i)->owned) out.push_back(i);
    return out;
  }
  // Copies the 36 bytes of a record as nine words, so a comparison covers the whole record and not
  // just the fields a test thinks of.
  static std::array<uInt32, 9> Words(uInt32 index) {
    std::array<uInt32, 9> w;
    std::memcpy(w.data(), LinkRec(index), sizeof w);
    return w;
  }
  // The class index sits in the top byte of the first word; 0xFF there marks a free record, and
  // the remaining words must be zero.
  static constexpr std::array<uInt32, 9> kFreeRecord = {0xFF000000u, 0, 0, 0, 0, 0, 0, 0, 0};
  // Takes records until none is free.
  static void TakeAll() {
    while (LinkTableHdr()->freeCount != 0) ASSERT_NE(LinkNewRecord(), 0u);
  }

  // Built together with the fixture, so its disposal runs before SetUp calls InitLinker.
  FreshLinker fresh_;
};

// Names that share bucket 442 (the ELF hash of each, lowered, modulo 751).
const char* const kBucket442[] = {"alpha.vi", "n153.vi", "n442.vi", "n731.vi"};
constexpr int16 kSharedBucket = 442;

using LinkRecTable = LinkRecTest;
using LinkRecNames = LinkRecTest;
using LinkRecChains = LinkRecTest;
using LinkRecSites = LinkRecTest;
using LinkRecDispose = LinkRecTest;
using LinkRecLookup = LinkRecTest;

// ---- The class table and the link table as start-up leaves them ----

TEST_F(LinkRecTable, StartsAsTabled) {
  // The header occupies slot 0 of the table, which is why a capacity of 1000 leaves 999 free
  // records and the first free one is 1. At 36 bytes a slot the handle is 36000 bytes.
  const LinkTableHeader* h = LinkTableHdr();
  EXPECT_EQ(h->tag, 0xFE000000u);
  EXPECT_EQ(h->nextFree, 1u);
  EXPECT_EQ(h->capacity, 1000u);
  EXPECT_EQ(h->freeCount, 999u);
  EXPECT_EQ(std::string(h->marker, 8), " LINKER ");
  for (uInt8 z : h->zero) EXPECT_EQ(z, 0);
  ASSERT_EQ(AZGetHandleSize(gLinkTable), 36000);
  for (uInt32 i = 1; i < 1000; ++i) ASSERT_EQ(Words(i), kFreeRecord) << i;
  for (int b = 0; b < kLinkBucketCount; ++b) ASSERT_EQ(reinterpret_cast<uInt32*>(gLinkRecordBuckets)[b], 0u);

  // The position in this list is the class index itself, so the order of the rows is part of what
  // is tested.
  static constexpr struct {
    const char* tag;  // null: the empty slot
    uInt32 flags;
  } kSlots[] = {{"QXIN", 0}, {"VIDS", 1}, {"FPHP", 0}, {nullptr, 0},
                {"QXSB", 0}, {"GENH", 0}, {"QXCC", 0}, {"XFun", 0}};
  for (int i = 0; i < kLinkClassCount; ++i) {
    SCOPED_TRACE(i);
    const LinkRefClass* c = LinkClassAt(i);
    EXPECT_EQ(c->tag, kSlots[i].tag != nullptr
                          ? MakeResType(kSlots[i].tag[0], kSlots[i].tag[1], kSlots[i].tag[2], kSlots[i].tag[3])
                          : 0u);
    EXPECT_EQ(c->flags, kSlots[i].flags);
    EXPECT_NE(c->patch, nullptr);
    EXPECT_NE(c->load, nullptr);
    EXPECT_NE(c->unpatch, nullptr);
  }
  // The panel and empty slots do nothing; the data-space class loads nothing.
  EXPECT_EQ(LinkClassAt(kLinkClassPanel)->patch, &LinkNoPatchMethod);
  EXPECT_EQ(LinkClassAt(kLinkClassEmpty)->unpatch, &LinkNoUnpatchMethod);
  EXPECT_EQ(LinkClassAt(kLinkClassDataSpace)->load(PS("x"), nullptr, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(LinkClassAt(kLinkClassCount), nullptr);

  EXPECT_EQ(ObjHeapHdr(gLinkSiteHeap)->kind, MakeResType("LKHP"));
  EXPECT_EQ(ObjHeapHdr(gLinkSiteHeap)->root, 0u);
  EXPECT_EQ(ObjHeapHdr(gLinkNameHeap)->kind, MakeResType("NAME"));
  ObjID root = ObjHeapHdr(gLinkNameHeap)->root;
  ASSERT_NE(root, 0u);
  EXPECT_EQ(ObjClassOf(gLinkNameHeap, root), 6);
  // 751 buckets of 4 bytes make 3004. The heap may round an object up, hence the lower bound; the
  // loop then checks that the chain heads start out empty.
  EXPECT_GE(ObjGetSize(gLinkNameHeap, root), 3004);
  for (int b = 0; b < 3004; ++b) ASSERT_EQ(ObjAddr(gLinkNameHeap, root)[b], 0);

  // A second start-up changes nothing.
  Handle table = gLinkTable;
  // Taking a record first makes a silent rebuild visible: a table made anew would show 999 free
  // records again instead of 998.
  ASSERT_NE(LinkNewRecord(), 0u);
  EXPECT_EQ(InitLinker(), kNoErr);
  EXPECT_EQ(gLinkTable, table);
  EXPECT_EQ(LinkTableHdr()->freeCount, 998u);
}

TEST_F(LinkRecTable, ClassIndexByTag) {
  // Tags are compared exactly, including letter case. Tag 0 finds the empty slot 3, 'NONE' answers
  // 8, which is one past the last slot, and an unknown tag answers 65535.
  static constexpr struct {
    ResType tag;
    uInt16 index;
    // clang-format off
  } kCases[] = {
      {MakeResType("QXIN"), 0}, {MakeResType("VIDS"), 1}, {MakeResType("FPHP"), 2}, {0, 3},
      {MakeResType("QXSB"), 4}, {MakeResType("GENH"), 5}, {MakeResType("QXCC"), 6}, {MakeResType("XFun"), 7},
      {MakeResType("NONE"), 8}, {MakeResType("qxin"), 65535}, {MakeResType("XFUN"), 65535},
      {MakeResType("NIXQ"), 65535},  // the byte-reversed reading of 'QXIN'
  };
  // clang-format on
  for (const auto& c : kCases) EXPECT_EQ(LinkClassIndex(c.tag), c.index) << std::hex << c.tag;
}

TEST_F(LinkRecTable, StartUpFailureLeavesNothingMade) {
  // SetUp has already started the linker, and InitLinker does nothing when it is running, so it
  // must be disposed before failures can be provoked.
  DisposeLinker();
  ZoneCounts before;
  AZGetZoneCounts(&before);
  int failures = 0;
  // Fails the first allocation of a start-up, then the second, and so on, until a run gets through
  // without meeting the armed failure. The bound of 20 merely keeps the loop finite.
  for (int32 n = 1; n < 20; ++n) {
    SCOPED_TRACE(n);
    MemFailNthAllocation(n);
    MgErr err = InitLinker();
    // Disarmed at once: a start-up that needed fewer than n allocations would otherwise leave the
    // failure waiting for some later call.
    MemFailNthAllocation(0);
    if (err == kNoErr) break;
    ++failures;
    EXPECT_EQ(err, kErrMemFull);
    EXPECT_EQ(gLinkTable, nullptr);
    EXPECT_EQ(gLinkSiteHeap, nullptr);
    EXPECT_EQ(gLinkNameHeap, nullptr);
    ZoneCounts now;
    AZGetZoneCounts(&now);
    // Equal block counts show that whatever was made before the failing step has been released
    // again, not just that the globals were cleared.
    EXPECT_EQ(now.liveBlocks, before.liveBlocks);
  }
  EXPECT_GE(failures, 3);  // the two heaps and the table
  ASSERT_NE(gLinkTable, nullptr);
  EXPECT_EQ(LinkTableHdr()->freeCount, 999u);
}

// ---- Taking and freeing records ----

TEST_F(LinkRecTable, FreeListIsReusedAndTheTableGrowsBy40) {
  const LinkTableHeader* h = LinkTableHdr();
  EXPECT_EQ(LinkNewRecord(), 1u);
  EXPECT_EQ(LinkNewRecord(), 2u);
  EXPECT_EQ(LinkNewRecord(), 3u);
  EXPECT_EQ(LinkRec(2)->classFlags, 0u);  // a taken record is cleared
  EXPECT_EQ(h->nextFree, 4u);
  EXPECT_EQ(h->freeCount, 996u);

  // Leaves a value behind on purpose, so that the comparison with the free pattern proves that
  // freeing wipes the record.
  LinkRec(2)->target = 0x1234;
  LinkFreeRecord(2);
  EXPECT_EQ(h->nextFree, 2u);
  EXPECT_EQ(h->freeCount, 997u);
  EXPECT_EQ(Words(2), kFreeRecord);
  EXPECT_EQ(LinkNewRecord(), 2u);
  EXPECT_EQ(h->nextFree, 4u);  // the search starts after the record handed out

  // The search wraps around to the front of the table.
  TakeAll();
  EXPECT_EQ(h->nextFree, 0u);
  // Freeing makes the freed record the next one to hand out, so after 10 and then 500 the hint is
  // 500. Once 500 is taken, the search runs from 501 to the end, wraps, and finds 10.
  LinkFreeRecord(10);
  LinkFreeRecord(500);
  EXPECT_EQ(LinkNewRecord(), 500u);
  EXPECT_EQ(h->nextFree, 10u);
  EXPECT_EQ(LinkNewRecord(), 10u);
  EXPECT_EQ(h->nextFree, 0u);

  // All 999 in use: the next request grows the table to 1040 records.
  EXPECT_EQ(LinkNewRecord(), 1000u);
  // Growth can move the table's block, so the header pointer from before must be fetched again. Of
  // the 40 new records one has just been handed out, which leaves 39.
  h = LinkTableHdr();
  EXPECT_EQ(h->capacity, 1040u);
  EXPECT_EQ(h->freeCount, 39u);
  EXPECT_EQ(AZGetHandleSize(gLinkTable), 1040 * 36);
  EXPECT_EQ(LinkRec(1039)->classFlags, 0xFF000000u);
  EXPECT_EQ(LinkNewRecord(), 1001u);

  // Freeing a free record or one outside the table is refused.
  for (uInt32 bad : {1039u, 5000u, 0u}) {
    SCOPED_TRACE(bad);
    testkit::ClearAlerts();
    // Record 1039 is still free, 5000 lies beyond the capacity of 1040, and 0 is the header. Each
    // must raise an alert and leave both the count and the next-free hint as they were.
    LinkFreeRecord(bad);
    EXPECT_FALSE(testkit::Alerts().empty());
    EXPECT_EQ(LinkTableHdr()->freeCount, 38u);
    EXPECT_EQ(LinkTableHdr()->nextFree, 1002u);
  }
}

TEST_F(LinkRecTable, GrowthFailureAnswersNoRecordAndMakesNothing) {
  // The name is interned while memory is available, so that the failures below come from growing
  // the record table and not from the name table.
  const ObjID name = Name("sub.vi");
  const int16 b = Bucket("sub.vi");
  TakeAll();
  const int32 names = LiveObjects(gLinkNameHeap), lists = LiveObjects(gLinkSiteHeap);
  // The size in the first element says 8 bytes; the second element is there to back the bytes that
  // a copy of that size reads.
  const TypeDescriptor qualifier[2] = {{8, 0x03, 0}, {0, 0, 0}};
  {
    MemoryFull full;
    EXPECT_EQ(LinkNewRecord(), 0u);
    // Filled with a value that is no record, to show that a failed call writes 0 here rather than
    // leaving the variable alone.
    uInt32 index = 0xDEADBEEF;
    EXPECT_EQ(LinkNewPublic(b, kLinkClassDataSpace, 0x5000, name, qualifier, 0, &index), kErrMemFull);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(LinkNewRefWithQualifier(name, qualifier, kLinkClassVI, 0), 0u);
    ObjID sites = 0;
    // An empty list still fits into the room the heap already has, so this succeeds even with
    // memory full. When LinkNewRef then fails, the list still belongs to the caller and has to be
    // disposed here, or the object count below would be off by one.
    ASSERT_EQ(LinkNewSiteList(nullptr, 0, &sites), kNoErr);
    EXPECT_EQ(LinkNewRef(kLinkClassVI, name, sites, 0, 0), 0u);
    ObjDispose(gLinkSiteHeap, sites);
  }
  const LinkTableHeader* h = LinkTableHdr();
  EXPECT_EQ(h->capacity, 1000u);
  EXPECT_EQ(h->freeCount, 0u);
  EXPECT_EQ(h->nextFree, 0u);
  EXPECT_EQ(AZGetHandleSize(gLinkTable), 36000);
  // A failed request must undo its steps: no use counted, nothing hashed, and no qualifier copy or
  // site list left in either heap.
  EXPECT_EQ(UseCount(name), 0u);
  EXPECT_EQ(reinterpret_cast<uInt32*>(gLinkRecordBuckets)[b], 0u);
  EXPECT_EQ(LiveObjects(gLinkNameHeap), names);
  EXPECT_EQ(LiveObjects(gLinkSiteHeap), lists);

  // With memory back the same request succeeds.
  uInt32 index = 0;
  EXPECT_EQ(LinkNewPublic(b, kLinkClassDataSpace, 0x5000, name, qualifier, 0, &index), kNoErr);
  EXPECT_EQ(index, 1000u);
  EXPECT_EQ(UseCount(name), 1u);
  EXPECT_NE(LinkRec(index)->sites, 0u);  // the clone list of a data-space record
}

// ---- Names ----

TEST_F(LinkRecNames, HashIsTheLoweredElfHash) {
  // For "\x80" "abc" the hash runs 128, 2145, 34418, 550787, and 550787 modulo 751 is 304; reading
  // the first byte as -128 would land elsewhere. "A" is lowered to "a" first, so both give 97.
  static const struct {
    std::string name;
    int16 bucket;
    // clang-format off
  } kCases[] = {
      {"", 0},
      {"a", 97},
      {"A", 97},
      {"Main.vi", 621},
      {"MAIN.VI", 621},
      {"abcdefgh", 85},  // the high nibble folds back from the eighth character on
      {"Acquire Waveform.vi", 492},
      {"\x80" "abc", 304},  // bytes above 127 count unsigned
      {std::string(255, 'x'), 467},
      {std::string(255, '\xFF'), 523},
  };
  // clang-format on
  for (const auto& c : kCases) EXPECT_EQ(LinkNameHash(PS(c.name)), c.bucket) << c.name.size() << " " << c.name;
}

TEST_F(LinkRecNames, CaseFoldedNamesShareOneSortedEntry) {
  ObjID alpha = 0;
  // Interned out of order, so the sorted chain below cannot come from insertion order alone.
  EXPECT_EQ(LinkInternName(PS("n731.vi"), &alpha), kSharedBucket);
  EXPECT_EQ(LinkInternName(PS("alpha.vi"), &alpha), kSharedBucket);
  // The entry keeps the spelling it was first given, while sorting and matching fold the case. By
  // raw bytes "N153.VI" would come before "alpha.vi", as 'N' is less than 'a'; folded, it comes
  // after.
  ObjID n153 = Name("N153.VI"), n442 = Name("n442.vi");
  EXPECT_EQ(NameChain(kSharedBucket), (std::vector<std::string>{"alpha.vi", "N153.VI", "n442.vi", "n731.vi"}));

  ObjID again = 0;
  EXPECT_EQ(LinkInternName(PS("ALPHA.VI"), &again), kSharedBucket);
  EXPECT_EQ(again, alpha);
  EXPECT_EQ(Name("n153.vi"), n153);
  EXPECT_EQ(LinkLookupName(PS("Alpha.Vi")), alpha);
  EXPECT_EQ(UseCount(alpha), 0u);
  // A look-up of a name that is not there adds nothing.
  EXPECT_EQ(LinkLookupName(PS("n1128.vi")), 0u);
  EXPECT_EQ(NameChain(kSharedBucket).size(), 4u);

  // Removes an entry from the middle of the chain, and below the first one, where the chain head
  // in the root object has to change as well.
  LinkRemoveName(n442);
  EXPECT_EQ(NameChain(kSharedBucket), (std::vector<std::string>{"alpha.vi", "N153.VI", "n731.vi"}));
  EXPECT_EQ(LinkLookupName(PS("n442.vi")), 0u);
  LinkRemoveName(alpha);
  EXPECT_EQ(NameChain(kSharedBucket), (std::vector<std::string>{"N153.VI", "n731.vi"}));
}

TEST_F(LinkRecNames, LengthsZeroTo255) {
  static const std::string kNames[] = {
      "", "q", std::string(254, 'z'), std::string(255, 'z'), std::string(254, 'z') + "y", std::string(255, '\xFF')};
  std::vector<ObjID> entries;
  for (const std::string& s : kNames) {
    SCOPED_TRACE(s.size());
    ObjID e = 0;
    EXPECT_EQ(LinkInternName(PS(s), &e), LinkNameHash(PS(s)));
    ASSERT_NE(e, 0u);
    EXPECT_EQ(ObjClassOf(gLinkNameHeap, e), 2);
    // An entry takes 9 bytes besides its characters, rounded up to an even size: the empty name
    // gives 10, and 254 and 255 characters both give 264.
    EXPECT_EQ(ObjGetSize(gLinkNameHeap, e), int32((s.size() + 9 + 1) & ~size_t(1)));
    EXPECT_EQ(Text(LinkEntryName(e)), s);
    for (ObjID other : entries) EXPECT_NE(e, other);
    entries.push_back(e);
  }
  // Records are found by names of either extreme length.
  EXPECT_NE(Public("", kLinkClassVI), 0u);
  EXPECT_NE(Public(std::string(255, 'z'), kLinkClassVI), 0u);
  uInt32 rec = 0;
  EXPECT_EQ(LinkFindByNameTag(PS(""), kTypeVI, &rec), 1);
  EXPECT_EQ(LinkFindByNameTag(PS(std::string(255, 'Z')), kTypeVI, &rec), 1);
  // The name of 254 characters was interned above but has no record, so the search by tag must
  // answer 0 even though the name itself exists.
  EXPECT_EQ(LinkFindByNameTag(PS(std::string(254, 'z')), kTypeVI, &rec), 0);
}

TEST_F(LinkRecNames, TableGrowsAndAFailedInsertChangesNothing) {
  char buf[32];
  auto nameOf = [&](int i) {
    std::snprintf(buf, sizeof buf, "member %05d.vi", i);
    return std::string(buf);
  };
  const int32 startSize = AZGetHandleSize(gLinkNameHeap);
  int i = 0;
  for (; i < 1500; ++i) ASSERT_NE(Name(nameOf(i)), 0u) << i;
  EXPECT_GT(AZGetHandleSize(gLinkNameHeap), startSize);

  int failedAt = -1;
  {
    MemoryFull full;
    // With memory full, names still go in while the heap has room left; the first negative answer
    // marks the point where the heap would have to grow.
    for (; i < 5000 && failedAt < 0; ++i) {
      ObjID e = 0xDEADBEEF;
      if (LinkInternName(PS(nameOf(i)), &e) < 0) {
        failedAt = i;
        EXPECT_EQ(e, 0u);
      }
    }
  }
  ASSERT_GE(failedAt, 0);
  EXPECT_EQ(LinkLookupName(PS(nameOf(failedAt))), 0u);
  // Looks up every name added before the failure, so a chain damaged or cut by the failed insert
  // would be noticed, and the heap check then covers the heap's own structure.
  for (int k = 0; k < failedAt; ++k) ASSERT_NE(LinkLookupName(PS(nameOf(k))), 0u) << k;
  EXPECT_EQ(ObjHeapCheck(gLinkNameHeap), kNoErr);
}

// ---- Buckets, owners and users ----

TEST_F(LinkRecChains, PublicRecordsLeadTheirBucket) {
  const uInt32 r1 = WaitingRef("n153.vi", kLinkClassVI);
  const uInt32 r2 = WaitingRef("alpha.vi", kLinkClassVI);
  const ObjID alpha = Name("alpha.vi");
  // The top byte is the class, 0 for this one, and the low byte holds the state flags: 0x60 for a
  // fresh reference, against 0x80 for a public record.
  EXPECT_EQ(LinkRec(r1)->classFlags, 0x00000060u);
  EXPECT_EQ(LinkFindRecord(kSharedBucket, kLinkClassVI, alpha), 0u);
  EXPECT_EQ(LinkLastPublic(kSharedBucket), 0u);

  const uInt32 p1 = Public("alpha.vi", kLinkClassVI);
  EXPECT_EQ(LinkRec(p1)->classFlags, 0x00000080u);
  // The public record goes in at the head although both references were there first.
  // LinkFindRecord depends on this order, because it gives up at the first reference it meets.
  EXPECT_EQ(BucketChain(kSharedBucket), (std::vector<uInt32>{p1, r1, r2}));
  EXPECT_EQ(LinkFindRecord(kSharedBucket, kLinkClassVI, alpha), p1);
  // One use comes from the waiting reference and one from the public record.
  EXPECT_EQ(UseCount(alpha), 2u);

  const uInt32 p2 = Public("n442.vi", kLinkClassControl);
  EXPECT_EQ(LinkRec(p2)->classFlags, 0x06000080u);
  EXPECT_EQ(BucketChain(kSharedBucket), (std::vector<uInt32>{p2, p1, r1, r2}));
  // Answers the last record of the leading public group, which is the one just before the first
  // reference.
  EXPECT_EQ(LinkLastPublic(kSharedBucket), p1);
  EXPECT_EQ(LinkFindRecord(kSharedBucket, kLinkClassControl, alpha), 0u);  // other class

  uInt32 found = 0;
  EXPECT_EQ(LinkFindByNameTag(PS("ALPHA.VI"), kTypeVI, &found), 1);
  EXPECT_EQ(found, p1);
  EXPECT_EQ(LinkFindByNameTag(PS("alpha.vi"), kLinkTagDataSpace, &found), 0);
  EXPECT_EQ(found, 0u);

  // A second public record of one name and class is refused.
  testkit::ClearAlerts();
  uInt32 dup = 0xDEADBEEF;
  EXPECT_EQ(LinkNewPublic(kSharedBucket, kLinkClassVI, 1, alpha, nullptr, 0, &dup), kErrBadArg);
  EXPECT_EQ(dup, 0u);
  EXPECT_EQ(testkit::Alerts().size(), 1u);

  // The search stops at the first reference: a public record behind one is not found.
  LinkUnhash(kSharedBucket, p1);
  LinkHashInsert(kSharedBucket, p1, 0);
  EXPECT_EQ(BucketChain(kSharedBucket), (std::vector<uInt32>{p2, r1, r2, p1}));
  EXPECT_EQ(LinkFindRecord(kSharedBucket, kLinkClassVI, alpha), 0u);

  // Unhashing the head, a middle and the tail record; a record outside the chain is left alone.
  LinkUnhash(kSharedBucket, r1);
  EXPECT_EQ(BucketChain(kSharedBucket), (std::vector<uInt32>{p2, r2, p1}));
  EXPECT_EQ(LinkRec(r1)->hashNext, 0u);
  LinkUnhash(kSharedBucket, p2);
  LinkUnhash(kSharedBucket, p1);
  EXPECT_EQ(BucketChain(kSharedBucket), (std::vector<uInt32>{r2}));
  // From here on the hashNext of this reference holds its target. Unhashing a record that is not
  // in the bucket must therefore not clear the field, or the reference would lose the record it is
  // attached to.
  LinkAttachUser(p1, r1);
  LinkUnhash(kSharedBucket, r1);
  EXPECT_EQ(LinkRec(r1)->hashNext, p1);
  EXPECT_EQ(BucketChain(kSharedBucket), (std::vector<uInt32>{r2}));
}

TEST_F(LinkRecChains, OwnerAndUserChainsKeepTheirOrder) {
  const uInt32 owner = Public("caller.vi", kLinkClassVI);
  const uInt32 target = Public("sub.vi", kLinkClassVI);
  const uInt32 r1 = Ref("sub.vi", kLinkClassVI), r2 = Ref("other.vi", kLinkClassVI), r3 = Ref("sub.vi", kLinkClassVI);
  for (uInt32 r : {r1, r2, r3}) LinkAddToOwner(owner, r);
  EXPECT_EQ(Owned(owner), (std::vector<uInt32>{r1, r2, r3}));
  // In a reference, target holds the index of its owner; the record it refers to is kept in
  // hashNext once it is attached.
  for (uInt32 r : {r1, r2, r3}) EXPECT_EQ(LinkRec(r)->target, owner);

  LinkAttachUser(target, r1);
  LinkAttachUser(target, r3);
  EXPECT_EQ(Users(target), (std::vector<uInt32>{r1, r3}));
  EXPECT_EQ(LinkRec(r3)->hashNext, target);
  EXPECT_EQ(LinkRec(r3)->users, 0u);
  // Chaining a reference a second time is refused and leaves the chains whole.
  testkit::ClearAlerts();
  LinkAttachUser(target, r1);
  LinkAddToOwner(owner, r2);
  EXPECT_EQ(testkit::Alerts().size(), 2u);
  EXPECT_EQ(Users(target), (std::vector<uInt32>{r1, r3}));
  EXPECT_EQ(Owned(owner), (std::vector<uInt32>{r1, r2, r3}));

  // Every reference starts unresolved, so the owner has pending references until all are
  // cleared; an incomplete target counts as well.
  EXPECT_EQ(LinkHasPendingRefs(owner), 1);
  for (uInt32 r : {r1, r2, r3}) LinkRec(r)->classFlags &= ~kLinkUnresolved;
  EXPECT_EQ(LinkHasPendingRefs(owner), 0);
  LinkRec(r3)->classFlags |= kLinkTargetPending;
  EXPECT_EQ(LinkHasPendingRefs(owner), 1);
  // Being used by pending references does not count: the search follows the references a record
  // owns, and this one owns none.
  EXPECT_EQ(LinkHasPendingRefs(target), 0);

  LinkRemoveFromOwner(owner, r2);
  EXPECT_EQ(Owned(owner), (std::vector<uInt32>{r1, r3}));
  EXPECT_EQ(LinkRec(r2)->owned, 0u);
  EXPECT_EQ(LinkRec(r2)->target, 0u);
  LinkRemoveFromOwner(owner, r2);  // not owned any more: nothing changes
  EXPECT_EQ(Owned(owner), (std::vector<uInt32>{r1, r3}));
  LinkRemoveFromOwner(owner, r1);
  EXPECT_EQ(Owned(owner), (std::vector<uInt32>{r3}));
  EXPECT_EQ(LinkRec(r3)->target, owner);
}

// Remembers what the owner's target was at the moment of the call, since that value is changed and
// put back while a reference is being detached.
struct UnpatchCall {
  uInt32 ref;
  int32 site;
  uInt32 ownerTarget;
  bool operator==(const UnpatchCall&) const = default;
};
std::vector<UnpatchCall> gUnpatches;
// The unpatch method receives just a reference and a site, so the test names the owner to look at
// through this global.
uInt32 gWatchedOwner;
void RecordUnpatch(uInt32 ref, int32 site) { gUnpatches.push_back({ref, site, LinkRec(gWatchedOwner)->target}); }

TEST_F(LinkRecChains, DetachUnpatchesEveryCloneOfTheOwner) {
  static const struct {
    uInt16 ownerClass;
    std::vector<uInt32> clones;
    // clang-format off
  } kCases[] = {
      {kLinkClassDataSpace, {0xC100, 0xC200}},  // a data space with two clones
      {kLinkClassDataSpace, {}},
      {kLinkClassVI, {}},                       // a class that keeps no clones
  };
  // clang-format on
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(n);
    const std::string suffix = std::to_string(n++);
    const uInt32 owner = Public("caller" + suffix, c.ownerClass, 0xD000);
    // A data-space record uses its site list for its clones, so adding a site here adds a clone to
    // the owner.
    for (uInt32 clone : c.clones) ASSERT_GE(LinkAddSite(owner, clone, 0), 0);
    const uInt32 target = Public("sub" + suffix, kLinkClassDataSpace);
    const uInt32 other = Ref("sub" + suffix, kLinkClassDataSpace);
    const uInt32 ref = Ref("sub" + suffix, kLinkClassDataSpace);
    LinkAddToOwner(owner, ref);
    // Attached first so that the reference under test is not the head of the user chain, and
    // detaching has to relink the one before it.
    LinkAttachUser(target, other);
    LinkAttachUser(target, ref);
    // Cleared by hand, as a finished patch would leave it, so that the check at the end shows that
    // detaching sets the flag again.
    LinkRec(ref)->classFlags &= ~kLinkUnresolved;

    LinkClassAt(kLinkClassDataSpace)->unpatch = RecordUnpatch;
    gWatchedOwner = owner;
    gUnpatches.clear();
    LinkDetachUser(target, ref);
    std::vector<UnpatchCall> want;
    // The owner's target is switched to each clone in turn and then back to its own value for the
    // last call. With clones 0xC100 and 0xC200 the calls see 0xC100, 0xC200, 0xD000; without
    // clones they see just 0xD000.
    for (uInt32 clone : c.clones) want.push_back({ref, -1, clone});
    want.push_back({ref, -1, 0xD000});
    EXPECT_EQ(gUnpatches, want);
    EXPECT_EQ(LinkRec(owner)->target, 0xD000u);
    EXPECT_EQ(Users(target), (std::vector<uInt32>{other}));
    EXPECT_EQ(LinkRec(ref)->hashNext, 0u);
    EXPECT_NE(LinkRec(ref)->classFlags & kLinkUnresolved, 0u);

    // A reference that is no longer attached is left alone.
    gUnpatches.clear();
    LinkDetachUser(target, ref);
    EXPECT_TRUE(gUnpatches.empty());
  }
}

// ---- Site lists ----

TEST_F(LinkRecSites, ListsGrowShrinkAndRefuseDuplicates) {
  const uInt32 ref = Ref("knob.ctl", kLinkClassControl);
  EXPECT_EQ(ObjGetSize(gLinkSiteHeap, LinkRec(ref)->sites), 18);

  // The steps build on one another: an expected index or count holds for the list that the earlier
  // steps have left, so rows can't be moved or dropped alone.
  static constexpr struct Step {
    bool add;
    uInt32 site;
    int32 mask;
    int32 result;  // add: the index; remove: the sites left
    bool alert;    // an internal failure is reported
    // clang-format off
  } kSteps[] = {
      {true, 200, 0, 0, false},
      {true, 204, 0, 1, false},
      {true, 208, 0, 2, false},
      {true, 204, 0, 1, true},            // a duplicate answers its index
      {true, 0xFFFFFFFF, 0, 3, false},
      {true, 0xFFFFFFFF, 0, 3, false},    // the no-site value may come again
      {true, 0x1000, 1, 4, false},
      {true, 0x1001, 1, 4, true},         // the same panel site with bit 0 set
      {true, 0x1001, 0, 5, false},        // unmasked it is another site
      {false, 0, 0, 6, false},            // site 0 removes nothing
      {false, 0x2000, 0, 6, false},       // absent
      {false, 0x1001, 1, 5, false},       // masked: the first match, 0x1000, goes
      {false, 204, 0, 4, false},
  };
  // clang-format on
  std::vector<uInt32> model;
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    SCOPED_TRACE(i);
    const Step& s = kSteps[i];
    testkit::ClearAlerts();
    if (s.add) {
      EXPECT_EQ(LinkAddSite(ref, s.site, s.mask), s.result);
      // A new site is answered with the old length as its index, so the model grows just then.
      // Adding 204 again answers 1 while the model holds three sites, and the model stays as it
      // is.
      if (s.result == int32(model.size())) model.push_back(s.site);
    } else {
      EXPECT_EQ(LinkRemoveSite(ref, s.site, s.mask), s.result);
      for (size_t k = 0; k < model.size(); ++k) {
        // A nonzero mask makes the comparison ignore bit 0, so 0x1001 matches 0x1000. As the
        // earlier entry wins, removing 0x1001 with the mask takes 0x1000 out and leaves 0x1001.
        const uInt32 m = s.mask ? ~1u : ~0u;
        if (s.site != 0 && (model[k] & m) == (s.site & m)) {
          model.erase(model.begin() + k);
          break;
        }
      }
    }
    EXPECT_EQ(testkit::Alerts().size(), s.alert ? 1u : 0u);
    EXPECT_EQ(Sites(ref), model);
  }
  EXPECT_EQ(model, (std::vector<uInt32>{200, 208, 0xFFFFFFFF, 0x1001}));

  // Growing moves the list past an object right behind it; the record follows. Shrinking gives
  // the space back.
  const ObjID before = LinkRec(ref)->sites;
  const ObjID blocker = ObjNew(gLinkSiteHeap, 0x40, 6);
  // Four sites are left from the steps above, so the first new index is 4 and the hundredth is
  // 103.
  for (uInt32 k = 0; k < 100; ++k) ASSERT_EQ(LinkAddSite(ref, 0x10000 + 4 * k, 0), int32(4 + k));
  EXPECT_EQ(Sites(ref).size(), 104u);
  EXPECT_EQ(Sites(ref)[103], 0x10000u + 4 * 99);
  EXPECT_NE(LinkRec(ref)->sites, before);
  const int32 big = ObjGetSize(gLinkSiteHeap, LinkRec(ref)->sites);
  // A list is a 4-byte count followed by 4 bytes a site, so 104 sites need at least 420 bytes.
  EXPECT_GE(big, 104 * 4 + 4);
  for (uInt32 k = 0; k < 100; ++k) ASSERT_EQ(LinkRemoveSite(ref, 0x10000 + 4 * k, 0), int32(103 - k));
  EXPECT_LT(ObjGetSize(gLinkSiteHeap, LinkRec(ref)->sites), big);
  // Removes the last site until the call reports none left; the list is read afresh each time
  // because a removal may move it.
  while (LinkRemoveSite(ref, Sites(ref).back(), 0) > 0) {}
  EXPECT_EQ(LinkRemoveSite(ref, 200, 0), 0);  // an empty list
  ObjDispose(gLinkSiteHeap, blocker);
  EXPECT_EQ(ObjHeapCheck(gLinkSiteHeap), kNoErr);
}

TEST_F(LinkRecSites, AFailedGrowthLeavesTheListAsItWas) {
  const uInt32 ref = Ref("sub.vi", kLinkClassDataSpace);
  // Fill the heap so that the list can only grow by growing the heap.
  std::vector<ObjID> filler;
  for (ObjID o; filler.size() < 40 && (o = ObjNew(gLinkSiteHeap, 1000, 6)) != 0;) filler.push_back(o);
  std::vector<uInt32> kept;
  {
    MemoryFull full;
    for (uInt32 k = 0;; ++k) {
      // A guard against a loop without end, should growth keep succeeding in spite of the full
      // memory.
      ASSERT_LT(k, 10000u);
      const int32 at = LinkAddSite(ref, 200 + 4 * k, 0);
      if (at < 0) break;
      ASSERT_EQ(at, int32(k));
      kept.push_back(200 + 4 * k);
    }
  }
  EXPECT_EQ(Sites(ref), kept);
  // Site 100 lies below the first one added, 200, so it can't be mistaken for a duplicate and must
  // go in at the end.
  EXPECT_EQ(LinkAddSite(ref, 100, 0), int32(kept.size()));  // memory back: it grows
  for (ObjID o : filler) ObjDispose(gLinkSiteHeap, o);
}

TEST_F(LinkRecSites, ListsFromStoredSites) {
  static constexpr uInt32 kStored[] = {200, 0x1001, 0xFFFFFFFF};
  ObjID list = 0xDEADBEEF;
  ASSERT_EQ(LinkNewSiteList(kStored, 3, &list), kNoErr);
  EXPECT_EQ(ObjGetSize(gLinkSiteHeap, list), 16);
  EXPECT_EQ(LinkListCount(list), 3);
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(LinkListItem(list, i), kStored[i]);
  // An index outside the list answers 0 instead of reading beyond it.
  EXPECT_EQ(LinkListItem(list, 3), 0u);
  EXPECT_EQ(LinkListItem(list, -1), 0u);
  // On success the reference takes over the list: the next site gets index 3, behind the stored
  // ones, and disposing the record releases the list too.
  const uInt32 ref = LinkNewRef(kLinkClassSubr, Name("s.qsb"), list, 0, 0);
  ASSERT_NE(ref, 0u);
  EXPECT_EQ(LinkAddSite(ref, 300, 0), 3);
  LinkDisposeRecord(ref);

  // Each would give a wrong size if it were just multiplied. In 32 bits 0x40000000 sites times 4
  // plus the count wraps to 4 bytes, and 0x7FFFFFFF wraps to 0.
  static constexpr int32 kBadCounts[] = {-1, int32(0x40000000), 0x7FFFFFFF};
  for (int32 n : kBadCounts) {
    list = 0xDEADBEEF;
    EXPECT_EQ(LinkNewSiteList(kStored, n, &list), kErrBadArg) << n;
    EXPECT_EQ(list, 0u);
  }
  // A null source is refused when a count is given; with a count of 0 it is the way to make an
  // empty list.
  EXPECT_EQ(LinkNewSiteList(nullptr, 2, &list), kErrBadArg);
}

// ---- Disposal ----

TEST_F(LinkRecDispose, RecordsReleaseTheirNameListsQualifiersAndPaths) {
  const int32 names = LiveObjects(gLinkNameHeap), lists = LiveObjects(gLinkSiteHeap);
  // The first two bytes are the size, 8, with the low byte first. The last four bytes are
  // distinct, so the comparison below shows that the whole qualifier was copied and not just its
  // head.
  const uInt8 qualifierBytes[8] = {8, 0, 0x03, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  const auto* qualifier = reinterpret_cast<const TypeDescriptor*>(qualifierBytes);

  const uInt32 pub = Public("Sub.vi", kLinkClassDataSpace, 0x5000, qualifier);
  const ObjID name = LinkRec(pub)->name;
  const ObjID qcopy = LinkRec(pub)->qualifier;
  ASSERT_NE(qcopy, 0u);
  EXPECT_EQ(std::memcmp(ObjAddr(gLinkNameHeap, qcopy), qualifierBytes, 8), 0);
  EXPECT_EQ(LinkListCount(LinkRec(pub)->sites), 0);  // its empty clone list
  EXPECT_EQ(ObjGetSize(gLinkSiteHeap, LinkRec(pub)->sites), 20);

  Path stored = FEmptyPath(nullptr);
  ASSERT_NE(stored, nullptr);
  const uInt32 ref = LinkNewRefWithQualifier(name, qualifier, kLinkClassDataSpace, reinterpret_cast<uInt32>(stored));
  ASSERT_NE(ref, 0u);
  EXPECT_EQ(UseCount(name), 2u);
  // The two records share one name entry but each has its own copy of the qualifier, so disposing
  // one can't take the other's away.
  EXPECT_NE(LinkRec(ref)->qualifier, qcopy);

  LinkDisposeRecord(ref);  // the zone balance sees the stored path go
  EXPECT_EQ(LinkRec(ref)->classFlags, 0xFF000000u);
  EXPECT_EQ(UseCount(name), 1u);
  LinkDisposeRecord(pub);
  // The last record of a name takes the entry with it: the use count went from 2 to 1 with the
  // reference and reaches 0 here.
  EXPECT_EQ(LinkLookupName(PS("sub.vi")), 0u);
  EXPECT_EQ(LiveObjects(gLinkNameHeap), names);
  EXPECT_EQ(LiveObjects(gLinkSiteHeap), lists);
  EXPECT_EQ(LinkTableHdr()->freeCount, 999u);

  // A reference that is patched drops its stored path once.
  Path again = FEmptyPath(nullptr);
  const uInt32 ref2 = LinkNewRefWithQualifier(Name("x.vi"), nullptr, kLinkClassVI, reinterpret_cast<uInt32>(again));
  // Dropping the path also clears the field, which keeps the disposal that follows from releasing
  // the same path again.
  LinkDropStoredPath(ref2);
  EXPECT_EQ(LinkRec(ref2)->extra, 0u);
  LinkDisposeRecord(ref2);
}

TEST_F(LinkRecDispose, BadQualifiersAreRefused) {
  const ObjID name = Name("q.vi");
  const int32 names = LiveObjects(gLinkNameHeap);
  // Zero, too short, odd and negative sizes. They must be refused before a record is taken or a
  // use is counted, as the checks after the loop show.
  for (int16 size : {int16(0), int16(1), int16(3), int16(-2)}) {
    SCOPED_TRACE(size);
    const TypeDescriptor q[2] = {{size, 0x03, 0}, {0, 0, 0}};
    uInt32 index = 0xDEADBEEF;
    EXPECT_EQ(LinkNewPublic(Bucket("q.vi"), kLinkClassVI, 1, name, q, 0, &index), kErrBadArg);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(LinkNewRefWithQualifier(name, q, kLinkClassVI, 0), 0u);
  }
  EXPECT_EQ(UseCount(name), 0u);
  EXPECT_EQ(LiveObjects(gLinkNameHeap), names);
  EXPECT_EQ(LinkTableHdr()->freeCount, 999u);
}

// ---- Finding an owner's reference by site ----

TEST_F(LinkRecLookup, ReferenceOfAnOwnerAtASite) {
  const uInt32 panel = Public("panel.vi", kLinkClassPanel);
  // Two references share site 0x300 but differ in class, so a site alone does not settle the
  // answer and the target tag has to decide.
  struct Made {
    const char* target;
    uInt16 cls;
    std::vector<uInt32> sites;
  } const kRefs[] = {{"knob.ctl", kLinkClassControl, {0x100, 0x201}},
                     {"dial.ctl", kLinkClassControl, {0x300}},
                     {"draw.qsb", kLinkClassSubr, {0x300}}};
  for (const Made& m : kRefs) {
    const uInt32 r = Ref(m.target, m.cls);
    for (uInt32 s : m.sites) ASSERT_GE(LinkAddSite(r, s, 0), 0);
    LinkAddToOwner(panel, r);
  }
  static constexpr struct {
    const char* owner;
    const char* ownerTag;
    uInt32 site;
    const char* targetTag;
    const char* found;  // null: no reference
  } kCases[] = {
      {"panel.vi", "FPHP", 0x201, "QXCC", "knob.ctl"},
      {"PANEL.VI", "FPHP", 0x100, "QXCC", "knob.ctl"},
      {"panel.vi", "FPHP", 0x300, "QXCC", "dial.ctl"},
      {"panel.vi", "FPHP", 0x300, "QXSB", "draw.qsb"},
      {"panel.vi", "FPHP", 0x200, "QXCC", nullptr},  // sites are compared exactly
      {"panel.vi", "FPHP", 0x100, "QXSB", nullptr},
      {"panel.vi", "QXIN", 0x100, "QXCC", nullptr},  // no such owner in that class
      {"other.vi", "FPHP", 0x100, "QXCC", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.owner) + " " + c.targetTag + " " + std::to_string(c.site));
    const ResType ot = MakeResType(c.ownerTag[0], c.ownerTag[1], c.ownerTag[2], c.ownerTag[3]);
    const ResType tt = MakeResType(c.targetTag[0], c.targetTag[1], c.targetTag[2], c.targetTag[3]);
    uInt8 out[256];
    // A pattern instead of zeros, so that a look-up without a result can be seen to leave the
    // caller's buffer untouched; a written empty name would have changed byte 0.
    std::memset(out, 0xEE, sizeof out);
    const int32 got = GetLinkTargetName(PS(c.owner), ot, c.site, tt, out);
    EXPECT_EQ(got, c.found != nullptr ? 1 : 0);
    // Both look-ups take the same owner, site and tag, so they must agree on whether there is a
    // reference.
    EXPECT_EQ(FindLinkUser(PS(c.owner), ot, c.site, tt) != 0, c.found != nullptr);
    if (c.found != nullptr) EXPECT_EQ(Text(out), c.found);
    else EXPECT_EQ(out[0], 0xEE);
  }
  // An unknown tag is an internal failure and finds nothing.
  testkit::ClearAlerts();
  EXPECT_EQ(FindLinkUser(PS("panel.vi"), MakeResType("FPHP"), 0x100, MakeResType("ABCD")), 0u);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
}

}  // namespace
