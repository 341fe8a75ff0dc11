// Object heaps: sizes and padding, first fit with fragments, merging, growth, resizing, walks,
// ID checks, the stored big-endian form and corrupt stored heaps.
#include "objheap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bigend.h"
#include "dbgtools.h"
#include "testkit.h"

namespace {

constexpr ResType kKind = MakeResType("FPHP");

struct Blk {
  uInt32 off, size;
  bool free;
  bool operator==(const Blk&) const = default;
};

// Every block from the first to the end, as the heap holds them now.
std::vector<Blk> Blocks(ObjHeap h) {
  std::vector<Blk> out;
  const ObjHeapHeader* hdr = ObjHeapHdr(h);
  for (uInt32 off = hdr->first; off <= hdr->end;) {
    const ObjBlock* b = reinterpret_cast<const ObjBlock*>(*h + off);
    uInt32 size = b->sizeFlags & ~3u;
    if (size == 0) {
      ADD_FAILURE() << "zero-sized block at " << off;
      break;
    }
    out.push_back({off, size, (b->sizeFlags & kObjBlockFree) != 0});
    off += size;
  }
  return out;
}

// The listed free blocks in list order.
std::vector<uInt32> FreeList(ObjHeap h) {
  std::vector<uInt32> out;
  for (uInt32 cur = ObjHeapHdr(h)->freeHead; cur != 0 && out.size() < 1000;
       cur = reinterpret_cast<const ObjBlock*>(*h + cur)->link)
    out.push_back(cur);
  return out;
}

std::vector<uInt8> Bytes(ObjHeap h) { return std::vector<uInt8>(*h, *h + AZGetHandleSize(h)); }

class ObjHeapTest : public testing::Test {
 protected:
  // A heap without root whose one free block is t = extra + 24 bytes at 56.
  ObjHeap Make(int32 extra) {
    ObjHeap h = ObjHeapNew(extra, kKind, 0, 0);
    EXPECT_NE(h, nullptr);
    heaps_.push_back(h);
    return h;
  }
  void TearDown() override {
    for (ObjHeap h : heaps_) ObjHeapDispose(h);
    heaps_.clear();
  }
  std::vector<ObjHeap> heaps_;
};

TEST_F(ObjHeapTest, SystemHeapsAreMadeAsTabled) {
  static constexpr struct Case {
    const char* kind;
    int32 extra, rootSize, rootClass;
    int32 handleSize;
    ObjID root;
    uInt32 freeBlock, freeSize;
  } kCases[] = {
      {"FPHP", 2000, 132, 126, 2212, 68, 200, 2012},
      {"DTHP", 2000, 132, 126, 2212, 68, 200, 2012},
      {"PRHP", 1000, 0, 0, 1080, 0, 56, 1024},
      {"LKHP", 32766, 0, 0, 32848, 0, 56, 32792},
      {"NAME", 16382, 3004, 6, 19468, 68, 3072, 16396},
      {"FPHP", 1, 3, 9, 88, 68, 72, 16},  // both sizes rounded up to 4
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    ObjHeap h = ObjHeapNew(c.extra, MakeResType(c.kind[0], c.kind[1], c.kind[2], c.kind[3]), c.rootSize, c.rootClass);
    ASSERT_NE(h, nullptr);
    heaps_.push_back(h);
    const ObjHeapHeader* hdr = ObjHeapHdr(h);
    EXPECT_EQ(AZGetHandleSize(h), c.handleSize);
    EXPECT_EQ(memcmp(&hdr->kind, c.kind, 4), 0);
    EXPECT_EQ(hdr->flags, 0u);
    EXPECT_EQ(hdr->first, 56u);
    EXPECT_EQ(hdr->blockOffset, 56u);
    EXPECT_EQ(hdr->end, uInt32(c.handleSize - 1));
    EXPECT_EQ(hdr->root, c.root);
    EXPECT_EQ(hdr->storedFreeHead, 0u);
    EXPECT_EQ(FreeList(h), std::vector<uInt32>{c.freeBlock});
    EXPECT_EQ(Blocks(h).back(), (Blk{c.freeBlock, c.freeSize, true}));
    if (c.root != 0) {
      EXPECT_EQ(ObjClassOf(h, c.root), c.rootClass);
      EXPECT_EQ(ObjGetSize(h, c.root), (c.rootSize + 3) & ~3);
    }
    EXPECT_EQ(ObjCheckID(h, hdr->root ? hdr->root : 56), kNoErr);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ObjHeapTest, ObjectSizesArePaddedToEvenAndBlocksToFour) {
  static constexpr struct Case {
    int32 n;
    uInt32 block;
    bool padded;
    int32 usable;
    // clang-format off
  } kCases[] = {
      {0, 12, false, 0}, {1, 16, true, 2},  {2, 16, true, 2},  {3, 16, false, 4},
      {4, 16, false, 4}, {5, 20, true, 6},  {6, 20, true, 6},  {7, 20, false, 8},
      {132, 144, false, 132}, {3004, 3016, false, 3004},
  };
  // clang-format on
  ObjHeap h = Make(8000);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    ObjID id = ObjNew(h, c.n, 7);
    ASSERT_NE(id, 0u);
    const ObjBlock* b = ObjBlockOf(h, id);
    EXPECT_EQ(b->sizeFlags, c.block | (c.padded ? kObjBlockPadded : 0));
    EXPECT_EQ(b->link, 0u);
    EXPECT_EQ(b->classId, 7u);
    EXPECT_EQ(ObjGetSize(h, id), c.usable);
    for (uInt32 i = 0; i < c.block - 12; ++i) ASSERT_EQ(ObjAddr(h, id)[i], 0) << i;
  }
}

// A heap laid out as: A (20 bytes, free and listed), B (used, 112 bytes), rest free.
class FirstFitTest : public ObjHeapTest {
 protected:
  void SetUp() override {
    h_ = Make(200);  // one free block of 224 at 56
    a_ = ObjNew(h_, 8, 9);
    b_ = ObjNew(h_, 100, 9);
    ObjDispose(h_, a_);
    ASSERT_EQ(Blocks(h_), (std::vector<Blk>{{56, 20, true}, {76, 112, false}, {188, 92, true}}));
    ASSERT_EQ(FreeList(h_), (std::vector<uInt32>{56, 188}));
  }
  ObjHeap h_ = nullptr;
  ObjID a_ = 0, b_ = 0;
};

TEST_F(FirstFitTest, TwentyByteBlockIsTakenWholeSplitOrLeavesAFragment) {
  static const struct Case {
    int32 n;
    std::vector<Blk> blocks;
    std::vector<uInt32> freeList;
    // clang-format off
  } kCases[] = {
      {6, {{56, 20, false}, {76, 112, false}, {188, 92, true}}, {188}},                  // exact fit
      {2, {{56, 16, false}, {72, 4, true}, {76, 112, false}, {188, 92, true}}, {188}},   // 4 left
      {0, {{56, 12, false}, {68, 8, true}, {76, 112, false}, {188, 92, true}}, {68, 188}},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.n);
    if (i > 0) SetUp();
    ObjID id = ObjNew(h_, c.n, 5);
    EXPECT_EQ(id, 68u);
    EXPECT_EQ(Blocks(h_), c.blocks);
    EXPECT_EQ(FreeList(h_), c.freeList);
  }
  // Too large for A: first fit goes on to the next listed block.
  SetUp();
  EXPECT_EQ(ObjNew(h_, 9, 5), 200u);
  EXPECT_EQ(FreeList(h_), (std::vector<uInt32>{56, 212}));
}

TEST_F(FirstFitTest, FreeingAbsorbsFragmentsAndJoinsNeighbours) {
  // A fragment behind an object is absorbed when the object is freed.
  ObjID small = ObjNew(h_, 2, 5);  // 16 at 56, fragment at 72
  ObjDispose(h_, small);
  EXPECT_EQ(Blocks(h_), (std::vector<Blk>{{56, 20, true}, {76, 112, false}, {188, 92, true}}));
  EXPECT_EQ(FreeList(h_), (std::vector<uInt32>{56, 188}));
  // The object between two free blocks joins all three into one listed block.
  ObjDispose(h_, b_);
  EXPECT_EQ(Blocks(h_), (std::vector<Blk>{{56, 224, true}}));
  EXPECT_EQ(FreeList(h_), (std::vector<uInt32>{56}));
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ObjHeapTest, FreeingJoinsAcrossFragmentsOnBothSides) {
  ObjHeap h = Make(200);
  ObjID a = ObjNew(h, 0, 5);    // 56: 12
  ObjID b = ObjNew(h, 0, 5);    // 68: 12
  ObjID c = ObjNew(h, 0, 5);    // 80: 12
  ObjID d = ObjNew(h, 100, 5);  // 92: 112
  (void)d;
  ObjDispose(h, a);
  ObjDispose(h, c);
  EXPECT_EQ(FreeList(h), (std::vector<uInt32>{56, 80, 204}));
  ObjDispose(h, b);
  EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 36, true}, {92, 112, false}, {204, 76, true}}));
  EXPECT_EQ(FreeList(h), (std::vector<uInt32>{56, 204}));
  // A shrink leaves a fragment; the block before it, freed, absorbs it.
  ObjID e = ObjNew(h, 20, 5);  // 56: 32, fragment at 88 after it
  EXPECT_EQ(e, 68u);
  EXPECT_EQ(Blocks(h)[1], (Blk{88, 4, true}));
  ObjDispose(h, e);
  EXPECT_EQ(Blocks(h).front(), (Blk{56, 36, true}));
}

TEST_F(ObjHeapTest, GrowthAddsTheRequestAndFourThousandAndMergesWithTheLastFreeBlock) {
  ObjHeap h = Make(0);        // one free block of 24
  ObjID a = ObjNew(h, 8, 5);  // 20 of them, 4 left as a fragment
  ASSERT_EQ(a, 68u);
  ASSERT_EQ(FreeList(h), std::vector<uInt32>{});
  int32 before = AZGetHandleSize(h);
  ObjID b = ObjNew(h, 10, 5);  // no room: grows by 10 + 4000 rounded up to 4012
  EXPECT_EQ(b, 92u);           // the new space starts behind the fragment, which stays
  EXPECT_EQ(AZGetHandleSize(h), before + 4012);
  EXPECT_EQ(ObjHeapHdr(h)->end, uInt32(before + 4012 - 1));
  EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 20, false}, {76, 4, true}, {80, 24, false}, {104, 3988, true}}));
  // A free block at the old end takes in the new space.
  int32 mid = AZGetHandleSize(h);
  ObjID c = ObjNew(h, 5000, 5);
  EXPECT_EQ(c, 116u);
  EXPECT_EQ(AZGetHandleSize(h), mid + 9000);
  EXPECT_EQ(Blocks(h), (std::vector<Blk>{
                           {56, 20, false}, {76, 4, true}, {80, 24, false}, {104, 5012, false}, {5116, 7976, true}}));
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ObjHeapTest, RequestsThatCannotBeHadLeaveTheHeapAsItWas) {
  ObjHeap h = Make(100);
  ObjID a = ObjNew(h, 10, 5);
  std::vector<uInt8> before = Bytes(h);
  EXPECT_EQ(ObjNew(h, 0x7FFFF000, 5), 0u);
  EXPECT_EQ(ObjNew(h, 0x7F000000, 5), 0u);
  ObjID id = a;
  EXPECT_EQ(ObjSetSize(h, &id, 0x7F000000), kErrMemFull);
  EXPECT_EQ(id, a);
  EXPECT_EQ(Bytes(h), before);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ObjHeapTest, SetSizeGrowsInPlaceMovesDownOrMovesAway) {
  // Shrink: the ObjID stays and the rest is freed with merging.
  {
    ObjHeap h = Make(200);
    ObjID a = ObjNew(h, 40, 5);  // 56: 52
    ObjID id = a;
    ASSERT_EQ(ObjSetSize(h, &id, 4), kNoErr);
    EXPECT_EQ(id, a);
    EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 16, false}, {72, 208, true}}));
    // Same block size, other padding.
    ASSERT_EQ(ObjSetSize(h, &id, 1), kNoErr);
    EXPECT_EQ(ObjGetSize(h, id), 2);
    ObjAddr(h, id)[0] = 0x11;
    ObjAddr(h, id)[2] = 0x22;  // a pad byte holding old data
    ASSERT_EQ(ObjSetSize(h, &id, 4), kNoErr);
    EXPECT_EQ(ObjGetSize(h, id), 4);
    EXPECT_EQ(ObjAddr(h, id)[0], 0x11);
    EXPECT_EQ(ObjAddr(h, id)[2], 0);  // beyond the old size reads as zero after a grow
  }
  // Grow into the free block behind: the ObjID stays, the new bytes are zero.
  {
    ObjHeap h = Make(200);
    ObjID a = ObjNew(h, 4, 5);  // 56: 16
    memset(ObjAddr(h, a), 0xAB, 4);
    ObjID id = a;
    ASSERT_EQ(ObjSetSize(h, &id, 30), kNoErr);
    EXPECT_EQ(id, a);
    EXPECT_EQ(ObjGetSize(h, id), 30);
    EXPECT_EQ(ObjAddr(h, id)[3], 0xAB);
    for (int i = 4; i < 30; ++i) EXPECT_EQ(ObjAddr(h, id)[i], 0) << i;
    EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 44, false}, {100, 180, true}}));
  }
  // Followed by a used block with a free block before it: moved down into it.
  {
    ObjHeap h = Make(200);
    ObjID a = ObjNew(h, 20, 5);  // 56: 32
    ObjID b = ObjNew(h, 4, 6);   // 88: 16
    ObjID c = ObjNew(h, 4, 7);   // 104: 16
    (void)c;
    ObjDispose(h, a);
    memcpy(ObjAddr(h, b), "wxyz", 4);
    ObjID id = b;
    ASSERT_EQ(ObjSetSize(h, &id, 24), kNoErr);  // needs 36: region 56..104 holds 48
    EXPECT_EQ(id, 68u);
    EXPECT_EQ(ObjClassOf(h, id), 6);
    EXPECT_EQ(memcmp(ObjAddr(h, id), "wxyz", 4), 0);
    for (int i = 4; i < 24; ++i) EXPECT_EQ(ObjAddr(h, id)[i], 0) << i;
    EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 36, false}, {92, 12, true}, {104, 16, false}, {120, 160, true}}));
    EXPECT_EQ(FreeList(h), (std::vector<uInt32>{92, 120}));
  }
  // Followed by a used block and nothing free before it: a new block, the old one freed.
  {
    ObjHeap h = Make(200);
    ObjID a = ObjNew(h, 4, 5);  // 56: 16
    ObjID b = ObjNew(h, 4, 6);  // 72: 16
    (void)b;
    memcpy(ObjAddr(h, a), "abcd", 4);
    ObjBlockOf(h, a)->link = 0x1234;  // the copy link is not carried over
    ObjID id = a;
    ASSERT_EQ(ObjSetSize(h, &id, 12), kNoErr);
    EXPECT_EQ(id, 100u);
    EXPECT_EQ(ObjClassOf(h, id), 5);
    EXPECT_EQ(ObjBlockOf(h, id)->link, 0u);
    EXPECT_EQ(memcmp(ObjAddr(h, id), "abcd", 4), 0);
    EXPECT_EQ(ObjClassOf(h, a), 0);  // the old object is disposed
    EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 16, true}, {72, 16, false}, {88, 24, false}, {112, 168, true}}));
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ObjHeapTest, CopyToHeapCopiesSizeClassAndBytes) {
  ObjHeap src = Make(100), dst = Make(0);
  ObjID a = ObjNew(src, 5, 81);
  memcpy(ObjAddr(src, a), "hello", 5);
  ObjID c = ObjCopyToHeap(src, a, dst);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(ObjGetSize(dst, c), 6);
  EXPECT_EQ(ObjClassOf(dst, c), 81);
  EXPECT_EQ(memcmp(ObjAddr(dst, c), "hello", 6), 0);
  ObjClear(dst, c);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ObjAddr(dst, c)[i], 0) << i;  // pad bytes included
}

TEST_F(ObjHeapTest, CheckIDAnswersByCode) {
  ObjHeap h = Make(100);
  ObjID a = ObjNew(h, 4, 5);
  ObjHeap gone = ObjHeapNew(10, kKind, 0, 0);
  ObjHeapDispose(gone);
  static const struct Case {
    int which;  // 0 live heap, 1 disposed heap, 2 no heap
    ObjID id;
    MgErr expect;
    // clang-format off
  } kCases[] = {
      {0, 68, kNoErr}, {0, 56, kNoErr}, {0, 0, kErrObjIDLow}, {0, 55, kErrObjIDLow},
      {0, 179, kNoErr}, {0, 180, kErrObjIDHigh}, {0, 70, kNoErr},  // inside an object passes
      {1, 68, kErrBadHeap}, {2, 68, kErrBadHeap},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    ObjHeap heap = c.which == 0 ? h : c.which == 1 ? gone : nullptr;
    EXPECT_EQ(ObjCheckID(heap, c.id), c.expect);
  }
  EXPECT_EQ(a, 68u);
  EXPECT_EQ(ObjHeapCheck(h), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty());
}

std::vector<ObjID> gVisited;
int32 gStopAt;
int32 Record(ObjHeap, ObjID id, ...) {
  gVisited.push_back(id);
  return int32(gVisited.size()) == gStopAt ? kObjBroadcastStop : 0;
}
int32 RecordWalk(ObjHeap h, ObjID id) { return Record(h, id); }
int32 DisposeUnlessFirst(ObjHeap h, ObjID id) {
  gVisited.push_back(id);
  if (id != 68) ObjDispose(h, id);
  return 0;
}
int32 GrowWhileWalking(ObjHeap h, ObjID id) {
  gVisited.push_back(id);
  ObjID grown = id;
  if (gVisited.size() == 1) {
    EXPECT_EQ(ObjSetSize(h, &grown, 60), kNoErr);  // in place over the free block behind
    EXPECT_EQ(ObjNew(h, 6000, 9), 140u);           // grows the heap; the object starts before the old end
  }
  return 0;
}

TEST_F(ObjHeapTest, WalksVisitUsedObjectsInOrderAndBroadcastStops) {
  ObjHeap h = Make(300);
  std::vector<ObjID> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(ObjNew(h, 8, 5));
  ObjDispose(h, ids[1]);
  std::vector<ObjID> used = {ids[0], ids[2], ids[3], ids[4]};

  gVisited.clear();
  gStopAt = 0;
  EXPECT_EQ(ObjHeapForEach(h, RecordWalk), kNoErr);
  EXPECT_EQ(gVisited, used);

  gVisited.clear();
  EXPECT_EQ(ObjHeapBroadcast(h, Record), 0);
  EXPECT_EQ(gVisited, used);
  gVisited.clear();
  gStopAt = 3;
  EXPECT_EQ(ObjHeapBroadcast(h, Record), kObjBroadcastStop);
  EXPECT_EQ(gVisited, (std::vector<ObjID>{ids[0], ids[2], ids[3]}));

  // A callback may free the object it is given.
  gVisited.clear();
  EXPECT_EQ(ObjHeapForEach(h, DisposeUnlessFirst), kNoErr);
  EXPECT_EQ(gVisited, used);
  EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 20, false}, {76, 304, true}}));

  ObjHeap empty = Make(10);
  EXPECT_EQ(ObjHeapBroadcast(empty, Record), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ObjHeapTest, WalkSurvivesACallbackThatGrowsTheHeap) {
  ObjHeap h = Make(100);
  ObjID a = ObjNew(h, 4, 5);  // 56: 16, free block behind
  gVisited.clear();
  EXPECT_EQ(ObjHeapForEach(h, GrowWhileWalking), kNoErr);
  // The new object starts inside the old end and is visited; its size runs past the old end.
  EXPECT_EQ(gVisited, (std::vector<ObjID>{a, 140}));
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ObjHeapTest, ForEachRefusesACorruptBlockWord) {
  ObjHeap h = Make(100);
  ObjID a = ObjNew(h, 4, 5);
  ObjID b = ObjNew(h, 4, 5);
  ObjBlockOf(h, b)->sizeFlags = 0;
  gVisited.clear();
  EXPECT_EQ(ObjHeapForEach(h, RecordWalk), kErrObjIDNotInHeap);
  EXPECT_EQ(gVisited, std::vector<ObjID>{a});
  ObjBlockOf(h, b)->sizeFlags = 0x10000;  // beyond the end
  EXPECT_EQ(ObjHeapForEach(h, RecordWalk), kErrObjIDNotInHeap);
  {
    testkit::DebugCapture debug;
    EXPECT_EQ(ObjHeapCheck(h), kNoErr);
    ASSERT_FALSE(debug.Lines().empty());
    char expect[96];
    snprintf(expect, sizeof expect, "Bad Block Header heap 0x%lx, objID 0x48, prevID 0x38\n",
             (unsigned long)(uintptr_t)h);
    EXPECT_STRCASEEQ(debug.Lines()[0].c_str(), expect);  // the formatter's hex digits are capitals
  }
  EXPECT_EQ(testkit::Alerts().size(), 1u);  // the internal failure
  ObjBlockOf(h, b)->sizeFlags = 16;
}

TEST_F(ObjHeapTest, ClearLinksIsRefusedInsideAnOperation) {
  ObjHeap h = Make(100);
  ObjID a = ObjNew(h, 4, 5);
  ObjBlockOf(h, a)->link = 0x99;
  ObjHeapHdr(h)->flags |= kObjHeapInOperation;
  ObjHeapClearLinks(h);
  EXPECT_EQ(ObjBlockOf(h, a)->link, 0x99u);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  ObjHeapHdr(h)->flags &= ~kObjHeapInOperation;
  ObjHeapClearLinks(h);
  EXPECT_EQ(ObjBlockOf(h, a)->link, 0u);
}

TEST_F(ObjHeapTest, BadArgumentsAreInternalFailuresThatChangeNothing) {
  ObjHeap h = Make(100);
  ObjID a = ObjNew(h, 4, 5);
  ObjID b = ObjNew(h, 4, 5);
  ObjDispose(h, a);
  std::vector<uInt8> before = Bytes(h);
  static constexpr int kSteps = 6;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    testkit::ClearAlerts();
    switch (step) {
      case 0: EXPECT_EQ(ObjNew(h, -1, 5), 0u); break;
      case 1: EXPECT_EQ(ObjNew(h, 4, 0), 0u); break;
      case 2: EXPECT_EQ(ObjNew(nullptr, 4, 5), 0u); break;
      case 3: ObjDispose(h, 0); break;
      case 4: {  // freeing a free block
        ObjBlockOf(h, b)->sizeFlags |= kObjBlockFree;
        ObjDispose(h, b);
        ObjBlockOf(h, b)->sizeFlags &= ~kObjBlockFree;
        ObjBlockOf(h, b)->classId = 5;
        break;
      }
      case 5: {  // re-entry while busy
        ObjHeapHdr(h)->flags |= kObjHeapBusy;
        EXPECT_EQ(ObjNew(h, 4, 5), 0u);
        ObjHeapHdr(h)->flags &= ~kObjHeapBusy;
        break;
      }
    }
    EXPECT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_EQ(Bytes(h), before);
  }
  // Disposing a heap that is not on the list leaves its handle alone.
  testkit::ClearAlerts();
  Handle notAHeap = AZNewHandleClear(60);
  ObjHeapDispose(notAHeap);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_TRUE(AZIsHandle(notAHeap));
  EXPECT_EQ(AZDisposeHandle(notAHeap), kNoErr);
}

// ---- The stored form ----

// Builds a byte image from big-endian words.
std::vector<uInt8> BE(std::initializer_list<uInt32> words) {
  std::vector<uInt8> out;
  for (uInt32 w : words) {
    uInt8 b[4];
    BEPut32(b, w);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

constexpr uInt32 kFPHPWord = 0x46504850;  // "FPHP" read as a big-endian word

// A stored heap of 136 bytes: a used object (class 6, 8 bytes), a free block of 24, a padded used
// object (class 9, 1 byte), a free block of 20. The stored free list is listed out of order:
// 116, then 76, whose link ends the list at the sentinel 48.
std::vector<uInt8> StoredHeap() {
  return BE({
      0x00000000, kFPHPWord, 68, 0xDEADBEEF, 56, 56, 0x12345678, 0,          135,        0,
      0,          0,         0,  116,        20, 0,  6,          0x01020304, 0x05060708,  // 56
      24 | 1,     48,        0,  0,          0,  0,                                       // 76
      16 | 2,     0,         9,  0xAA000000,                                              // 100
      20 | 1,     76,        0,  0,          0,                                           // 116
  });
}

ObjHeap HeapFrom(const std::vector<uInt8>& bytes) {
  Handle h = AZNewHandle(int32(bytes.size()));
  if (h != nullptr && !bytes.empty()) memcpy(*h, bytes.data(), bytes.size());
  return h;
}

struct SwapCall {
  ObjID id;
  int32 classId;
  int32 direction;
  bool operator==(const SwapCall&) const = default;
};
std::vector<SwapCall> gSwapCalls;
int32 RecordSwap(ObjHeap h, ObjID id, ...) {
  va_list ap;
  va_start(ap, id);
  int32 direction = va_arg(ap, int32);
  va_end(ap);
  gSwapCalls.push_back({id, ObjClassOf(h, id), direction});
  return 0;
}

TEST_F(ObjHeapTest, StoredHeapLoadsInHostOrderWithItsFreeListRebuilt) {
  ObjHeap h = HeapFrom(StoredHeap());
  gSwapCalls.clear();
  ASSERT_EQ(ObjHeapSwap(h, RecordSwap, 0), kNoErr);
  // Objects convert themselves after their block headers are in host order.
  EXPECT_EQ(gSwapCalls, (std::vector<SwapCall>{{68, 6, 0}, {112, 9, 0}}));
  ASSERT_EQ(ObjHeapFixFreeList(h), kNoErr);
  ObjHeapLink(h);
  heaps_.push_back(h);
  const ObjHeapHeader* hdr = ObjHeapHdr(h);
  EXPECT_EQ(memcmp(&hdr->kind, "FPHP", 4), 0);
  EXPECT_EQ(hdr->root, 68u);
  EXPECT_EQ(hdr->first, 56u);
  EXPECT_EQ(hdr->end, 135u);
  EXPECT_EQ(hdr->storedFreeHead, 0u);
  EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 20, false}, {76, 24, true}, {100, 16, false}, {116, 20, true}}));
  EXPECT_EQ(FreeList(h), (std::vector<uInt32>{76, 116}));
  EXPECT_EQ(ObjGetSize(h, 112), 2);
  EXPECT_EQ(ObjAddr(h, 68)[0], 0x01);  // object bytes are the objects' own to convert
  EXPECT_EQ(ObjHeapCheck(h), kNoErr);
  // The heap is usable: first fit takes the lower free block.
  EXPECT_EQ(ObjNew(h, 10, 5), 88u);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ObjHeapTest, AdjacentStoredFreeBlocksAreJoined) {
  std::vector<uInt8> bytes = StoredHeap();
  // Make the padded object at 100 free too (listed first): 76, 100 and 116 become one block.
  std::vector<uInt8> block = BE({16 | 1, 116});
  std::copy(block.begin(), block.end(), bytes.begin() + 100);
  BEPut32(&bytes[52], 100);
  BEPut32(&bytes[116 + 4], 76);
  ObjHeap h = HeapFrom(bytes);
  ASSERT_EQ(ObjHeapSwap(h, nullptr, 0), kNoErr);
  ASSERT_EQ(ObjHeapFixFreeList(h), kNoErr);
  EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 20, false}, {76, 60, true}}));
  EXPECT_EQ(FreeList(h), (std::vector<uInt32>{76}));
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(ObjHeapTest, HostHeapIsStoredAsGoldenBytes) {
  ObjHeap h = Make(36);  // 60 free at 56
  ObjID a = ObjNew(h, 8, 6);
  ObjID b = ObjNew(h, 1, 9);
  memcpy(ObjAddr(h, a), "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  ObjAddr(h, b)[0] = 0xAA;
  ObjHeapHdr(h)->root = a;
  gSwapCalls.clear();
  ASSERT_EQ(ObjHeapSwap(h, RecordSwap, 1), kNoErr);
  EXPECT_EQ(gSwapCalls, (std::vector<SwapCall>{{68, 6, 1}, {88, 9, 1}}));  // before their headers
  uInt32 next = ObjHeapHdr(h)->nextHeap;
  std::vector<uInt8> expect = BE({
      0, kFPHPWord, 68,         next,       56,     56, 92, 0,          115,    0, 0, 0, 0, 0, 20,
      0, 6,         0x01020304, 0x05060708, 16 | 2, 0,  9,  0xAA000000, 24 | 1, 0, 0, 0, 0, 0,
  });
  memcpy(&expect[12], &next, 4);  // the next-heap word stays as it is
  EXPECT_EQ(Bytes(h), expect);
  // And back.
  ASSERT_EQ(ObjHeapSwap(h, nullptr, 0), kNoErr);
  EXPECT_EQ(ObjHeapHdr(h)->freeHead, 92u);
  EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 20, false}, {76, 16, false}, {92, 24, true}}));
}

TEST_F(ObjHeapTest, OlderLayoutHeadIsReclaimed) {
  // 96 bytes of an older header extension between the header and the first block at 152.
  std::vector<uInt8> bytes = BE({0, kFPHPWord, 164, 0, 152, 56, 0, 0, 195, 0, 0, 0, 0, 0});
  bytes.resize(152, 0x5A);
  std::vector<uInt8> blocks = BE({20, 0, 126, 0, 0, 24 | 1, 48, 0, 0, 0, 0});
  bytes.insert(bytes.end(), blocks.begin(), blocks.end());
  BEPut32(&bytes[52], 172);
  ObjHeap h = HeapFrom(bytes);
  ASSERT_EQ(ObjHeapSwap(h, nullptr, 0), kNoErr);
  ASSERT_EQ(ObjHeapFixFreeList(h), kNoErr);
  ObjHeapReclaimHead(h);
  EXPECT_EQ(ObjHeapHdr(h)->first, 56u);
  EXPECT_EQ(Blocks(h), (std::vector<Blk>{{56, 96, true}, {152, 20, false}, {172, 24, true}}));
  EXPECT_EQ(FreeList(h), (std::vector<uInt32>{56, 172}));
  EXPECT_EQ((*h)[100], 0);  // the old bytes are cleared
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(ObjHeapTest, FailedAllocationsReleaseWhatTheyTook) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ObjHeap h = HeapFrom(StoredHeap());
    ASSERT_EQ(ObjHeapSwap(h, nullptr, 0), kNoErr);
    MemFailNthAllocation(n);  // the rebuild takes two blocks for its look-ups
    MgErr e = ObjHeapFixFreeList(h);
    MemFailNthAllocation(0);
    EXPECT_EQ(e, n <= 2 ? kErrMemFull : kNoErr);
    const std::vector<uInt32> expect = n <= 2 ? std::vector<uInt32>{} : std::vector<uInt32>{76, 116};
    EXPECT_EQ(FreeList(h), expect);
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  }
  MemFailNthAllocation(1);
  EXPECT_EQ(ObjHeapNew(100, kKind, 0, 0), nullptr);
  MemFailNthAllocation(0);
  ObjHeap h = Make(0);
  std::vector<uInt8> before = Bytes(h);
  MemFailNthAllocation(1);  // the first growth fails, the second (size + 2000) is had
  ObjID id = ObjNew(h, 40, 5);
  MemFailNthAllocation(0);
  EXPECT_EQ(id, 68u);
  EXPECT_EQ(AZGetHandleSize(h), int32(before.size()) + 2040);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// Corruptions of the good stored heap, one field at a time.
TEST_F(ObjHeapTest, CorruptStoredHeapsAreRefused) {
  static const struct Case {
    const char* what;
    size_t at;      // byte offset of a big-endian word to set, or SIZE_MAX to truncate
    uInt32 value;   // the word, or the new length
    MgErr swapErr;  // from ObjHeapSwap
    MgErr fixErr;   // from ObjHeapFixFreeList when the swap passed
  } kCases[] = {
      {"shorter than a header", SIZE_MAX, 40, kErrBadHeap, 0},
      {"empty", SIZE_MAX, 0, kErrBadHeap, 0},
      {"truncated inside the blocks", SIZE_MAX, 120, kErrBadHeap, 0},
      {"end beyond the handle", 32, 136, kErrBadHeap, 0},
      {"end huge", 32, 0xFFFFFFFF, kErrBadHeap, 0},
      {"first inside the header", 16, 52, kErrBadHeap, 0},
      {"first not a multiple of 4", 16, 58, kErrBadHeap, 0},
      {"first beyond the end", 16, 200, kErrBadHeap, 0},
      {"root not an object", 8, 72, kErrBadHeap, 0},
      {"root a free block", 8, 88, kErrBadHeap, 0},
      {"block size 0", 76, 0 | 1, kErrObjIDNotInHeap, 0},
      {"block past the end", 116, 24 | 1, kErrObjIDNotInHeap, 0},
      {"block size huge", 56, 0xFFFFFFF0, kErrObjIDNotInHeap, 0},
      {"used block of 8", 56, 8, kErrObjIDNotInHeap, 0},
      {"padded used block of 12", 100, 12 | 2, kErrObjIDNotInHeap, 0},
      {"stored list names a used block", 52, 100, kNoErr, kErrObjIDNotInHeap},
      {"stored list names the middle of a block", 52, 84, kNoErr, kErrObjIDNotInHeap},
      {"stored list beyond the heap", 52, 0x7FFFFFF0, kNoErr, kErrObjIDNotInHeap},
      {"stored list loops", 76 + 4, 116, kNoErr, kErrObjIDNotInHeap},
      {"stored list loops on itself", 116 + 4, 116, kNoErr, kErrObjIDNotInHeap},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uInt8> bytes = StoredHeap();
    if (c.at == SIZE_MAX) bytes.resize(c.value);
    else BEPut32(&bytes[c.at], c.value);
    ObjHeap h = HeapFrom(bytes);
    ASSERT_NE(h, nullptr);
    gSwapCalls.clear();
    EXPECT_EQ(ObjHeapSwap(h, RecordSwap, 0), c.swapErr);
    if (c.swapErr != kNoErr) {
      EXPECT_EQ(Bytes(h), bytes);  // refused before anything changed
      EXPECT_TRUE(gSwapCalls.empty());
    } else {
      EXPECT_EQ(ObjHeapFixFreeList(h), c.fixErr);
      EXPECT_EQ(ObjHeapHdr(h)->freeHead, 0u);  // no list taken from the file
    }
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  }
  EXPECT_TRUE(testkit::Alerts().empty());  // bad input is answered, never a failure report
}

}  // namespace

namespace {

// The rules that hold at rest: blocks tile the heap, the free list is ascending and holds exactly
// the free blocks larger than a fragment, and no two listed blocks are adjacent or separated only
// by a fragment. A heap loaded from a damaged file may keep free blocks off its list.
void ExpectRulesHold(ObjHeap h, bool allListed = true) {
  std::vector<Blk> blocks = Blocks(h);
  uInt32 covered = ObjHeapHdr(h)->first;
  std::vector<uInt32> listable;
  for (const Blk& b : blocks) {
    ASSERT_EQ(b.off, covered);
    covered += b.size;
    if (b.free && b.size > kObjFragmentSize) listable.push_back(b.off);
  }
  ASSERT_EQ(covered, ObjHeapHdr(h)->end + 1);
  std::vector<uInt32> list = FreeList(h);
  if (allListed) {
    ASSERT_EQ(list, listable);
  } else {
    for (uInt32 off : list) ASSERT_TRUE(std::find(listable.begin(), listable.end(), off) != listable.end()) << off;
  }
  for (size_t i = 1; i < list.size(); ++i) {
    uInt32 prevEnd = list[i - 1] + (reinterpret_cast<const ObjBlock*>(*h + list[i - 1])->sizeFlags & ~3u);
    EXPECT_GT(list[i], prevEnd + kObjFragmentSize) << "listed neighbours " << list[i - 1] << ", " << list[i];
  }
  EXPECT_EQ(ObjHeapHdr(h)->flags & kObjHeapBusy, 0u);
}

TEST_F(ObjHeapTest, RandomAllocationsFreesAndResizesKeepTheRulesAndTheData) {
  ObjHeap h = Make(300);
  struct Live {
    ObjID id;
    int32 size;
    uInt8 fill;
  };
  std::vector<Live> live;
  uInt32 seed = 12345;
  auto next = [&seed](uInt32 n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto expectData = [&](const Live& o) {
    ASSERT_EQ(ObjGetSize(h, o.id), (o.size + 1) & ~1);
    const UPtr p = ObjAddr(h, o.id);
    for (int32 i = 0; i < o.size; ++i) ASSERT_EQ(p[i], o.fill) << "object " << o.id << " byte " << i;
    for (int32 i = o.size; i < ((o.size + 1) & ~1); ++i) ASSERT_EQ(p[i], 0) << "object " << o.id << " pad";
  };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    uInt32 op = next(10);
    if (op < 4 || live.empty()) {
      int32 size = int32(next(4) == 0 ? next(400) : next(24));
      ObjID id = ObjNew(h, size, 5);
      ASSERT_NE(id, 0u);
      uInt8 fill = uInt8(1 + next(250));
      memset(ObjAddr(h, id), fill, size_t(size));
      live.push_back({id, size, fill});
    } else if (op < 7) {
      size_t i = next(uInt32(live.size()));
      ObjDispose(h, live[i].id);
      live.erase(live.begin() + long(i));
    } else {
      Live& o = live[next(uInt32(live.size()))];
      int32 size = int32(next(3) == 0 ? next(300) : next(30));
      ObjID id = o.id;
      ASSERT_EQ(ObjSetSize(h, &id, size), kNoErr);
      if (size > o.size) {  // the grown bytes read as zero; give them the object's fill
        for (int32 i = o.size; i < size; ++i) ASSERT_EQ(ObjAddr(h, id)[i], 0) << "grown byte " << i;
        memset(ObjAddr(h, id) + o.size, o.fill, size_t(size - o.size));
      } else if (size & 1) {
        ObjAddr(h, id)[size] = 0;  // the pad byte of a shrunk odd size may hold old data
      }
      o.id = id;
      o.size = size;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectRulesHold(h));
    if (step % 50 == 0) {
      for (const Live& o : live) ASSERT_NO_FATAL_FAILURE(expectData(o));
    }
  }
  for (const Live& o : live) ASSERT_NO_FATAL_FAILURE(expectData(o));
  EXPECT_TRUE(testkit::Alerts().empty());
}

// Every single-byte change of the good stored heap is either refused or gives a heap that
// passes the heap check and takes new objects: never a crash or a failure report.
TEST_F(ObjHeapTest, EveryByteOfAStoredHeapCanBeCorrupted) {
  const std::vector<uInt8> good = StoredHeap();
  const uInt8 kValues[] = {0x00, 0x01, 0x03, 0x30, 0x7F, 0x80, 0xFF};
  int refused = 0, loaded = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    for (uInt8 v : kValues) {
      if (good[at] == v) continue;
      SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(v));
      std::vector<uInt8> bytes = good;
      bytes[at] = v;
      ObjHeap h = HeapFrom(bytes);
      ASSERT_NE(h, nullptr);
      MgErr e = ObjHeapSwap(h, nullptr, 0);
      if (e == kNoErr) e = ObjHeapFixFreeList(h);
      if (e != kNoErr) {
        ++refused;
        EXPECT_TRUE(e == kErrObjIDNotInHeap || e == kErrBadHeap) << e;
        EXPECT_EQ(AZDisposeHandle(h), kNoErr);
        continue;
      }
      ++loaded;
      ObjHeapLink(h);
      EXPECT_EQ(ObjHeapCheck(h), kNoErr);
      ASSERT_NO_FATAL_FAILURE(ExpectRulesHold(h, false));
      ObjID id = ObjNew(h, 30, 5);
      ASSERT_NE(id, 0u);
      ObjDispose(h, id);
      ASSERT_NO_FATAL_FAILURE(ExpectRulesHold(h, false));
      ObjHeapDispose(h);
      ASSERT_TRUE(testkit::Alerts().empty());
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

}  // namespace
