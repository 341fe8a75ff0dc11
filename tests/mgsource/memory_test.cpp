// Memory manager: handles, plain blocks, master blocks, resize, grow zone and zone check.
#include "memory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbgtools.h"
#include "testkit.h"

namespace {

// The fixture holds no state: the tests share the process-wide AZ and DZ zones. Counts are
// therefore compared with a snapshot taken earlier in the same test, and a test that provokes a
// report clears it with testkit::ClearAlerts before it ends.
class MemoryTest : public testing::Test {
 protected:
};

TEST_F(MemoryTest, NewHandleOfSizeZeroIsValid) {
  // All four makers have one signature, so a loop over function pointers covers both zones, with
  // and without clearing.
  for (auto make : {AZNewHandle, AZNewHandleClear, DZNewHandle, DZNewHandleClear}) {
    Handle h = make(0);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(*h, nullptr);
    // The data address must be a multiple of 4 even when there is no data to align.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(*h) % 4, 0u);
    // Each predicate adds 1 when its zone owns the handle, so a sum of 1 means exactly one owner;
    // 0 would be an orphan and 2 a handle claimed by both zones.
    EXPECT_EQ(AZIsHandle(h) + DZIsHandle(h), 1);
    // The loop does not record which maker ran, so the owner's answer picks the matching size and
    // dispose calls.
    if (AZIsHandle(h)) {
      EXPECT_EQ(AZGetHandleSize(h), 0);
      EXPECT_EQ(AZDisposeHandle(h), kNoErr);
    } else {
      EXPECT_EQ(DZGetHandleSize(h), 0);
      EXPECT_EQ(DZDisposeHandle(h), kNoErr);
    }
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(MemoryTest, BlockHeaderIsFilled) {
  Handle h = AZNewHandle(12);
  ASSERT_NE(h, nullptr);
  // The header lies directly before the data, so stepping back sizeof(BlockHeader) from *h reaches
  // it. The pointer is good only while the block stays where it is; nothing below resizes h before
  // it is disposed.
  const BlockHeader* hdr = reinterpret_cast<const BlockHeader*>(*h - sizeof(BlockHeader));
  EXPECT_EQ(hdr->size, 12);
  EXPECT_EQ(hdr->flags, 0u);
  // The back pointer is what leads from a data address to its handle, as the next check does.
  EXPECT_EQ(hdr->masterPtr, h);
  EXPECT_EQ(AZHandleFromPtr(*h), h);
  EXPECT_EQ(AZLockHandle(h), kNoErr);
  // Locking raises bit 0, taking the flags from 0 to 1; unlocking must lower it again.
  EXPECT_EQ(AZGetHandleFlags(h), 1u);
  EXPECT_EQ(AZUnlockHandle(h), kNoErr);
  // The call answers the flags it stored. 0x80000006 sets bits 31, 2 and 1 and leaves the lock bit
  // 0 clear.
  EXPECT_EQ(AZSetHandleFlags(h, 0x80000006u), 0x80000006u);
  EXPECT_EQ(hdr->flags, 0x80000006u);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(MemoryTest, ClearVariantsClear) {
  Handle h = AZNewHandleClear(64);
  Ptr p = AZNewPtrClear(64);
  // 33 is not a multiple of 4, so one byte is left over after eight whole words and clearing must
  // reach it too.
  Ptr d = DZNewPtrClear(33);
  ASSERT_TRUE(h && p && d);
  // The OR of two bytes is 0 only when both are 0, so one check covers the handle and the plain
  // block.
  for (int i = 0; i < 64; ++i) EXPECT_EQ((*h)[i] | p[i], 0) << i;
  for (int i = 0; i < 33; ++i) EXPECT_EQ(d[i], 0) << i;
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  EXPECT_EQ(AZDisposePtr(p), kNoErr);
  EXPECT_EQ(DZDisposePtr(d), kNoErr);
}

TEST_F(MemoryTest, PlainBlocks) {
  // A plain block of no bytes still has an address of its own, which has to be disposed like any
  // other.
  Ptr zero = AZNewPtr(0);
  EXPECT_NE(zero, nullptr);
  EXPECT_EQ(AZDisposePtr(zero), kNoErr);
  // Null is a bad argument to the dispose calls, but to AZCheckPtr below it is an address of the
  // wrong zone.
  EXPECT_EQ(AZDisposePtr(nullptr), kErrBadArg);
  EXPECT_EQ(DZDisposePtr(nullptr), kErrBadArg);
  EXPECT_EQ(AZCheckPtr(nullptr), kErrWrongZone);
  // The argument is the address of a local variable, which the DZ never gave out. The answer
  // kNoErr shows that this check does not prove that a block belongs to the zone.
  EXPECT_EQ(DZCheckPtr(&zero), kNoErr);
  // Negative sizes answer null at once, in both zones.
  EXPECT_EQ(AZNewPtr(-1), nullptr);
  EXPECT_EQ(AZNewHandle(-1), nullptr);
  EXPECT_EQ(DZNewHandle(-5), nullptr);
  EXPECT_TRUE(testkit::Alerts().empty());  // no report for any of these
}

// Calls given a non-handle: what each answers and whether it reports code 3.
TEST_F(MemoryTest, NonHandlesAreRefused) {
  // bogus can be read through, since it points at a real variable, but that variable is not an
  // entry of any master block.
  uInt8* notAHandleData = nullptr;
  Handle bogus = &notAHandleData;
  // freed is the opposite kind of non-handle: its address is a true master entry, now back on the
  // free list. A new AZ handle made before the loop could take that entry and turn freed into a
  // live handle again.
  Handle freed = AZNewHandle(4);
  ASSERT_EQ(AZDisposeHandle(freed), kNoErr);
  // Lambdas without captures convert to plain function pointers, so calls with different
  // parameters fit one table.
  struct Case {
    const char* what;
    int32 (*call)(Handle);
    int32 expect;
    bool reports;
  };
  // The size calls answer -1, the flag calls 0 and most others kErrWrongZone. A negative new size
  // is refused before the handle is looked at: size 4 gives kErrWrongZone with a report, while -1
  // gives kErrBadArg without one. The lock, unlock, check and AZIsHandle calls stay silent.
  static const Case kCases[] = {
      {"AZDisposeHandle null", [](Handle) { return AZDisposeHandle(nullptr); }, kErrWrongZone, true},
      {"AZDisposeHandle", [](Handle h) { return AZDisposeHandle(h); }, kErrWrongZone, true},
      {"DZDisposeHandle", [](Handle h) { return DZDisposeHandle(h); }, kErrWrongZone, true},
      {"AZGetHandleSize", [](Handle h) { return AZGetHandleSize(h); }, -1, true},
      {"DZGetHandleSize", [](Handle h) { return DZGetHandleSize(h); }, -1, true},
      {"AZSetHandleSize", [](Handle h) { return AZSetHandleSize(h, 4); }, kErrWrongZone, true},
      {"AZSetHandleSize negative", [](Handle h) { return AZSetHandleSize(h, -1); }, kErrBadArg, false},
      {"DZSetHandleSizeClear", [](Handle h) { return DZSetHandleSizeClear(h, 4); }, kErrWrongZone, true},
      {"AZLockHandle", [](Handle h) { return AZLockHandle(h); }, kErrWrongZone, false},
      {"AZUnlockHandle", [](Handle h) { return AZUnlockHandle(h); }, kErrWrongZone, false},
      {"AZGetHandleFlags", [](Handle h) { return int32(AZGetHandleFlags(h)); }, 0, true},
      {"AZSetHandleFlags", [](Handle h) { return int32(AZSetHandleFlags(h, 1)); }, 0, true},
      {"AZCheckHandle", [](Handle h) { return AZCheckHandle(h); }, kErrWrongZone, false},
      {"DZCheckHandle", [](Handle h) { return DZCheckHandle(h); }, kErrWrongZone, false},
      {"AZCheckHandleReport", [](Handle h) { return AZCheckHandleReport(h); }, 0, true},
      {"AZValidateHandle", [](Handle h) { return AZValidateHandle(h); }, 0, true},
      {"AZIsHandle", [](Handle h) { return AZIsHandle(h); }, 0, false},
      {"AZAppendPtr", [](Handle h) { return AZAppendPtr("ab", h, 2); }, kErrWrongZone, true},
      {"AZSetHandleFromPtr", [](Handle h) { return AZSetHandleFromPtr("ab", h, 2); }, kErrWrongZone, true},
  };
  Handle dzHandle = DZNewHandle(4);  // a live handle of the other zone is a non-handle here
  for (Handle h : {bogus, freed}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.what);
      // Clearing before each call makes the count below belong to that one call.
      testkit::ClearAlerts();
      EXPECT_EQ(c.call(h), c.expect);
      EXPECT_EQ(testkit::Alerts().size(), c.reports ? 1u : 0u);
    }
  }
  EXPECT_EQ(AZCheckHandle(dzHandle), kErrWrongZone);
  EXPECT_EQ(DZCheckHandle(dzHandle), kNoErr);
  testkit::ClearAlerts();
  // The refused AZ call must leave the block alone, since the DZ can still dispose it afterwards.
  // Only the AZ call reports, hence the single alert.
  EXPECT_EQ(AZDisposeHandle(dzHandle), kErrWrongZone);
  EXPECT_EQ(DZDisposeHandle(dzHandle), kNoErr);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  // The report names the source, the code and the line.
  EXPECT_NE(testkit::Alerts()[0].find("Error #3"), std::string::npos) << testkit::Alerts()[0];
  EXPECT_NE(testkit::Alerts()[0].find("\"mgsource/memory\""), std::string::npos) << testkit::Alerts()[0];
  testkit::ClearAlerts();
}

// Handles made and freed on two threads at once (compiled code on the execution thread
// allocates while the user-interface thread does): every handle keeps its own block, and the
// zone's counts come back to where they were.
DWORD WINAPI ChurnHandles(void* arg) {
  // Each thread counts its failures in a slot of its own, handed over through arg.
  auto* bad = static_cast<LONG*>(arg);
  std::vector<Handle> held;
  // 200 rounds of 50 make 10000 handles per thread, with at most 50 held by a thread at a time, so
  // entries and blocks are reused constantly.
  for (int32 round = 0; round < 200; ++round) {
    for (int32 i = 0; i < 50; ++i) {
      Handle h = AZNewHandle(8);
      // A failed allocation counts as one fault and is skipped, because the fill below would write
      // through null.
      if (h == nullptr) {
        InterlockedIncrement(bad);
        continue;
      }
      // The fill value changes with i, so the blocks one thread holds in a round carry different
      // bytes.
      std::memset(*h, uInt8(i), 8);
      held.push_back(h);
    }
    for (Handle h : held) {
      // The block's own first byte is the reference. The position in held does not give i once an
      // allocation has failed and been skipped.
      const uInt8 first = uInt8(**h);
      for (int32 k = 0; k < 8; ++k)
        if (uInt8((*h)[k]) != first) InterlockedIncrement(bad);
      AZDisposeHandle(h);
    }
    held.clear();
  }
  return 0;
}

TEST_F(MemoryTest, HandlesOfTwoThreadsAtOnce) {
  ZoneCounts before{}, after{};
  AZGetZoneCounts(&before);
  LONG bad[2] = {0, 0};
  // The second thread runs the same function that this thread calls directly below, so both
  // allocate at the same time.
  HANDLE t = CreateThread(nullptr, 0, ChurnHandles, &bad[0], 0, nullptr);
  ASSERT_NE(t, nullptr);
  (void)ChurnHandles(&bad[1]);
  // bad[0] and the zone counts mean something only once the other thread has finished, so the wait
  // comes before they are read.
  EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_EQ(bad[0] + bad[1], 0);
  AZGetZoneCounts(&after);
  // Master blocks count as live blocks too. If the run adds one, both numbers rise by 1 and the
  // difference stays the same.
  EXPECT_EQ(after.liveBlocks - after.masterBlocks, before.liveBlocks - before.masterBlocks);
  // A master block brings 2000 entries. One added block raises the free count by 2000 once all
  // handles are back, and the subtraction takes that out again.
  EXPECT_EQ(after.freeMasterPtrs - 2000 * after.masterBlocks, before.freeMasterPtrs - 2000 * before.masterBlocks);
  EXPECT_EQ(AZHeapCheck(0), kNoErr);
}

TEST_F(MemoryTest, DisposingTwiceReportsTheSecondTime) {
  Handle h = AZNewHandle(8);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty());
  // The entry is free by now, so the second call must refuse it with one report instead of putting
  // it on the free list twice.
  EXPECT_EQ(AZDisposeHandle(h), kErrWrongZone);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  // AZCheckHandle gives the same answer silently, so the count stays at 1.
  EXPECT_EQ(AZCheckHandle(h), kErrWrongZone);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
}

TEST_F(MemoryTest, AddressesInsideAMasterBlockButNotOnAnEntryAreNoHandles) {
  Handle h = AZNewHandle(4);
  // One byte past a valid entry is still inside the master block but off the 4-byte grid of
  // entries, so a range test alone would accept it.
  Handle skewed = reinterpret_cast<Handle>(reinterpret_cast<uint8_t*>(h) + 1);
  EXPECT_FALSE(AZIsHandle(skewed));
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(MemoryTest, SetHandleSizeClear) {
  struct Case {
    int32 from, to;
  };
  // Growing, shrinking, keeping the size, and starting from or ending at an empty block.
  static constexpr Case kCases[] = {{10, 20}, {20, 10}, {10, 10}, {0, 7}, {7, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    for (bool dz : {false, true}) {
      Handle h = dz ? DZNewHandle(c.from) : AZNewHandle(c.from);
      ASSERT_NE(h, nullptr);
      // The old bytes are made nonzero so that kept data can be told from cleared data; from size
      // 0 nothing is written.
      memset(*h, 0xA5, size_t(c.from));
      UPtr before = *h;
      EXPECT_EQ(dz ? DZSetHandleSizeClear(h, c.to) : AZSetHandleSizeClear(h, c.to), kNoErr);
      EXPECT_EQ(dz ? DZGetHandleSize(h) : AZGetHandleSize(h), c.to);
      // A resize to the same size must not move the block.
      if (c.from == c.to) { EXPECT_EQ(*h, before); }
      // For 10 -> 20, bytes 0 to 9 stay 0xA5 and 10 to 19 are 0. For 20 -> 10 only the ten kept
      // bytes are looked at.
      for (int32 i = 0; i < c.to; ++i) EXPECT_EQ((*h)[i], i < c.from ? 0xA5 : 0) << i;
      EXPECT_EQ(dz ? DZDisposeHandle(h) : AZDisposeHandle(h), kNoErr);
    }
  }
}

TEST_F(MemoryTest, ResizeKeepsContentsAndMovesOnlyItsOwnHandle) {
  Handle a = AZNewHandle(16);
  Handle b = AZNewHandle(16);
  memcpy(*a, "0123456789abcdef", 16);
  UPtr bData = *b;
  // Growing from 16 to 100000 bytes may move a's data, yet a itself, b and b's data address must
  // stay as they were.
  ASSERT_EQ(AZSetHandleSize(a, 100000), kNoErr);
  EXPECT_EQ(memcmp(*a, "0123456789abcdef", 16), 0);
  EXPECT_EQ(*b, bData);
  // The header of the resized block must still point back to a, wherever the data now lies.
  EXPECT_EQ(AZHandleFromPtr(*a), a);
  ASSERT_EQ(AZSetHandleSize(a, 3), kNoErr);
  EXPECT_EQ(memcmp(*a, "012", 3), 0);
  EXPECT_EQ(AZDisposeHandle(a), kNoErr);
  EXPECT_EQ(AZDisposeHandle(b), kNoErr);
}

TEST_F(MemoryTest, FailedResizeKeepsTheBlock) {
  for (bool dz : {false, true}) {
    SCOPED_TRACE(dz ? "DZ" : "AZ");
    Handle h = dz ? DZNewHandle(8) : AZNewHandle(8);
    memcpy(*h, "abcdefgh", 8);
    UPtr data = *h;
    // Makes the next allocation fail, so the resize finds no memory. The old address, size and
    // bytes must all survive, because the caller still owns the handle.
    MemFailNthAllocation(1);
    EXPECT_EQ(dz ? DZSetHandleSize(h, 64) : AZSetHandleSize(h, 64), kErrMemFull);
    EXPECT_EQ(*h, data);
    EXPECT_EQ(dz ? DZGetHandleSize(h) : AZGetHandleSize(h), 8);
    EXPECT_EQ(memcmp(*h, "abcdefgh", 8), 0);
    // A size the pool can never give fails the same way.
    EXPECT_EQ(dz ? DZSetHandleSize(h, 0x7FFFFFF0) : AZSetHandleSize(h, 0x7FFFFFF0), kErrMemFull);
    EXPECT_EQ(*h, data);
    // A negative size is an argument error, told apart from lack of memory, and changes nothing
    // either.
    EXPECT_EQ(dz ? DZSetHandleSize(h, -1) : AZSetHandleSize(h, -1), kErrBadArg);
    EXPECT_EQ(dz ? DZGetHandleSize(h) : AZGetHandleSize(h), 8);
    EXPECT_EQ(dz ? DZDisposeHandle(h) : AZDisposeHandle(h), kNoErr);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

// A grow-zone procedure that answers nonzero `yes` times, then 0.
struct GrowZoneScript {
  // The members are static because the zones take a plain function pointer, which has no object to
  // carry state.
  static inline int calls, yes;
  static inline uInt32 lastNeeded;
  static inline int32 lastOne;
  static inline Handle resizing;
  static int32 Proc(uInt32 needed, int32 one) {
    lastNeeded = needed;
    lastOne = one;
    // Noted during the call, since the zone forgets the handle once the resize returns.
    resizing = AZHandleBeingResized();
    // The counter is compared before it is raised. With yes = 2 the calls answer 1, 1 and 0, so an
    // allocation that keeps failing makes three calls.
    return calls++ < yes ? 1 : 0;
  }
  // lastNeeded and lastOne keep their values from the last call; only the count, the script and
  // the handle are reset.
  static void Reset(int answerYes) {
    calls = 0;
    yes = answerYes;
    resizing = nullptr;
  }
};

TEST_F(MemoryTest, GrowZoneIsAskedUntilItDeclines) {
  // Positive as an int32, so it passes the check for negative sizes, but more than the pool can
  // give.
  constexpr int32 kHuge = 0x7FFFFF00;
  AZSetGrowZoneProc(GrowZoneScript::Proc);
  DZSetGrowZoneProc(GrowZoneScript::Proc);

  GrowZoneScript::Reset(2);
  EXPECT_EQ(AZNewHandle(kHuge), nullptr);
  EXPECT_EQ(GrowZoneScript::calls, 3);
  // A new handle reports the size that was asked for, without any addition.
  EXPECT_EQ(GrowZoneScript::lastNeeded, uInt32(kHuge));
  EXPECT_EQ(GrowZoneScript::lastOne, 1);

  GrowZoneScript::Reset(2);
  EXPECT_EQ(AZNewPtr(kHuge), nullptr);
  EXPECT_EQ(GrowZoneScript::calls, 3);

  GrowZoneScript::Reset(2);
  EXPECT_EQ(DZNewHandle(kHuge), nullptr);
  EXPECT_EQ(GrowZoneScript::calls, 3);

  Handle h = AZNewHandle(4);
  GrowZoneScript::Reset(2);
  EXPECT_EQ(AZSetHandleSize(h, kHuge), kErrMemFull);
  EXPECT_EQ(GrowZoneScript::calls, 3);
  // A resize reports 16 bytes more than the new data size: 0x7FFFFF00 becomes 0x7FFFFF10.
  EXPECT_EQ(GrowZoneScript::lastNeeded, uInt32(kHuge) + 16);
  EXPECT_EQ(GrowZoneScript::resizing, h);
  // The handle is known only while the resize runs; afterwards the answer is null again.
  EXPECT_EQ(AZHandleBeingResized(), nullptr);
  EXPECT_EQ(AZGetHandleSize(h), 4);

  // A retry that succeeds: the first attempt fails by the test mode, the second is granted.
  GrowZoneScript::Reset(1);
  MemFailNthAllocation(1);
  EXPECT_EQ(AZSetHandleSize(h, 40), kNoErr);
  EXPECT_EQ(GrowZoneScript::calls, 1);
  EXPECT_EQ(AZGetHandleSize(h), 40);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);

  // The zones outlive this test, so the procedures are removed; otherwise failing allocations in
  // later tests would call them.
  AZSetGrowZoneProc(nullptr);
  DZSetGrowZoneProc(nullptr);
  GrowZoneScript::Reset(0);
  EXPECT_EQ(AZNewHandle(kHuge), nullptr);
  EXPECT_EQ(GrowZoneScript::calls, 0);
}

TEST_F(MemoryTest, AllocationFailureGivesTheMasterPointerBack) {
  ZoneCounts before, after;
  AZGetZoneCounts(&before);
  // A handle needs a master pointer and a data block. When the block cannot be had, the entry
  // already taken must return to the free list, or each failure would lose one.
  MemFailNthAllocation(1);
  EXPECT_EQ(AZNewHandle(10), nullptr);
  AZGetZoneCounts(&after);
  EXPECT_EQ(after.freeMasterPtrs, before.freeMasterPtrs);
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

TEST_F(MemoryTest, MasterBlockGrowth) {
  ZoneCounts start;
  AZGetZoneCounts(&start);
  // The AZ starts with 5 master blocks and the DZ with 2 (more only when a test filled them).
  EXPECT_GE(start.masterBlocks, 5);
  ZoneCounts dz;
  DZGetZoneCounts(&dz);
  EXPECT_GE(dz.masterBlocks, 2);
  // Use every free master pointer of the first five blocks, then one more.
  std::vector<Handle> handles;
  // Other tests may have added master blocks, so the number to fill is read from the zone instead
  // of being assumed.
  int32 fill = start.freeMasterPtrs;
  for (int32 i = 0; i < fill; ++i) {
    Handle h = AZNewHandle(1);
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
  }
  ZoneCounts full;
  AZGetZoneCounts(&full);
  // Using the last free entry does not add a block yet; only the next request does.
  EXPECT_EQ(full.masterBlocks, start.masterBlocks);
  EXPECT_EQ(full.freeMasterPtrs, 0);
  Handle extra = AZNewHandle(1);
  ASSERT_NE(extra, nullptr);
  handles.push_back(extra);
  ZoneCounts grown;
  AZGetZoneCounts(&grown);
  EXPECT_EQ(grown.masterBlocks, start.masterBlocks + 1);  // 5 -> 6 in a fresh process
  // The new block brings 2000 entries and extra has taken one of them.
  EXPECT_EQ(grown.freeMasterPtrs, 1999);
  // Every handle is still valid and distinct from its neighbours.
  for (Handle h : handles) ASSERT_TRUE(AZIsHandle(h));
  EXPECT_EQ(AZHeapCheck(0), kNoErr);
  for (Handle h : handles) ASSERT_EQ(AZDisposeHandle(h), kNoErr);
  ZoneCounts end;
  AZGetZoneCounts(&end);
  EXPECT_EQ(end.masterBlocks, start.masterBlocks + 1);  // master blocks are never given back
  // With 9990 free at the start, 9991 handles are made. 1999 entries are free after the growth,
  // and giving the 9991 back makes 11990, which is 9990 + 2000.
  EXPECT_EQ(end.freeMasterPtrs, start.freeMasterPtrs + 2000);
}

TEST_F(MemoryTest, CopyAppendAndFromPointer) {
  Handle h = nullptr;
  ASSERT_EQ(AZPtrToHandle("hello", &h, 5), kNoErr);
  // AZCopyHandle takes the source from the variable and puts the copy into it, so h is kept
  // separately or the original would be lost.
  Handle copy = h;
  ASSERT_EQ(AZCopyHandle(&copy), kNoErr);
  EXPECT_NE(copy, h);
  EXPECT_TRUE(AZIsHandle(h));
  EXPECT_EQ(AZGetHandleSize(copy), 5);
  EXPECT_EQ(memcmp(*copy, "hello", 5), 0);
  ASSERT_EQ(AZAppendPtr(", world", copy, 7), kNoErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*copy), 12), "hello, world");
  ASSERT_EQ(AZAppendHandle(h, copy), kNoErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*copy), 17), "hello, worldhello");
  // Source and destination are the same block here: the five bytes must be read from where the
  // block lies after it has grown to 10.
  ASSERT_EQ(AZAppendHandle(h, h), kNoErr);  // appending a handle to itself
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*h), 10), "hellohello");
  ASSERT_EQ(AZSetHandleFromPtr("xyz", h, 3), kNoErr);
  EXPECT_EQ(AZGetHandleSize(h), 3);
  EXPECT_EQ(memcmp(*h, "xyz", 3), 0);
  // Sources inside the handle's own data follow the block when it moves.
  ASSERT_EQ(AZAppendPtr(*h, h, 3), kNoErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*h), 6), "xyzxyz");
  // The source starts at byte 3 of "xyzxyz" while the block shrinks to 2 bytes. The "xy" there
  // must be brought to the front before that part is cut off.
  ASSERT_EQ(AZSetHandleFromPtr(*h + 3, h, 2), kNoErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*h), 2), "xy");
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  EXPECT_EQ(AZDisposeHandle(copy), kNoErr);

  Handle d = nullptr;
  ASSERT_EQ(DZPtrToHandle("abc", &d, 3), kNoErr);
  Handle dcopy = d;
  ASSERT_EQ(DZCopyHandle(&dcopy), kNoErr);
  ASSERT_EQ(DZAppendHandle(d, dcopy), kNoErr);
  ASSERT_EQ(DZAppendPtr("!", dcopy, 1), kNoErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*dcopy), 7), "abcabc!");
  ASSERT_EQ(DZSetHandleFromPtr("q", d, 1), kNoErr);
  EXPECT_EQ(DZGetHandleSize(d), 1);
  EXPECT_EQ(DZHandleFromPtr(*d), d);
  EXPECT_EQ(DZDisposeHandle(d), kNoErr);
  EXPECT_EQ(DZDisposeHandle(dcopy), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(MemoryTest, CopyAndFromPointerFailures) {
  uInt8* data = nullptr;
  Handle bogus = &data;
  Handle var = bogus;
  EXPECT_EQ(AZCopyHandle(&var), kErrWrongZone);
  EXPECT_EQ(var, nullptr);  // the AZ clears the variable
  var = bogus;
  EXPECT_EQ(DZCopyHandle(&var), kErrWrongZone);
  EXPECT_EQ(var, bogus);  // the DZ leaves it
  // One report from each zone's refused copy.
  EXPECT_EQ(testkit::Alerts().size(), 2u);
  testkit::ClearAlerts();

  Handle h = AZNewHandle(4);
  // The copy fails with a valid source. The variable becomes null, but h still owns the original.
  var = h;
  MemFailNthAllocation(1);
  EXPECT_EQ(AZCopyHandle(&var), kErrMemFull);
  EXPECT_EQ(var, nullptr);
  // Starting from a non-null value shows that the failing call itself clears the variable.
  var = bogus;
  MemFailNthAllocation(1);
  EXPECT_EQ(AZPtrToHandle("abcd", &var, 4), kErrMemFull);
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(AZPtrToHandle("abcd", &var, -1), kErrBadArg);
  EXPECT_EQ(AZAppendPtr("x", h, -1), kErrBadArg);
  // A null source is refused when there are bytes to copy and accepted when the count is 0.
  EXPECT_EQ(AZAppendPtr(nullptr, h, 1), kErrBadArg);
  EXPECT_EQ(AZAppendPtr(nullptr, h, 0), kNoErr);
  EXPECT_EQ(AZCopyHandle(nullptr), kErrBadArg);
  // A failed append leaves the destination as it was.
  memcpy(*h, "keep", 4);
  MemFailNthAllocation(1);
  EXPECT_EQ(AZAppendPtr("more", h, 4), kErrMemFull);
  EXPECT_EQ(AZGetHandleSize(h), 4);
  EXPECT_EQ(memcmp(*h, "keep", 4), 0);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  // Lack of memory and bad arguments are told by the answer alone, without a report.
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(MemoryTest, HandleFromPtrFindsOnlyHandleData) {
  EXPECT_EQ(AZHandleFromPtr(nullptr), nullptr);
  EXPECT_EQ(testkit::Alerts().size(), 1u);  // code 3 reported
  testkit::ClearAlerts();
  Handle h = AZNewHandle(32);
  // The data of a plain block that imitates a header whose back pointer is no handle.
  Ptr p = AZNewPtrClear(48);
  // p + 16 is taken for the start of data, so the 16 zero bytes before it are read as a header
  // with a null back pointer.
  EXPECT_EQ(AZHandleFromPtr(p + 16), nullptr);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0].rfind("Failure", 0), 0u) << testkit::Alerts()[0];
  testkit::ClearAlerts();
  // An address inside the data that is not its start.
  memcpy(p + 12, &h, 4);
  EXPECT_EQ(AZHandleFromPtr(p + 16), nullptr);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
  EXPECT_EQ(AZDisposePtr(p), kNoErr);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(MemoryTest, SwapBlocks) {
  alignas(4) uInt8 a[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  alignas(4) uInt8 b[12] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  struct Case {
    int32 offA, offB, n;
  };
  // Two whole words, a word and a half, different odd offsets, nothing at all, and a range of b
  // that ends at its last byte.
  static constexpr Case kCases[] = {{0, 0, 8}, {0, 0, 6}, {1, 3, 5}, {0, 0, 0}, {0, 4, 12 - 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offA << "," << c.offB << "," << c.n);
    uInt8 x[12], y[12];
    memcpy(x, a, 12);
    memcpy(y, b, 12);
    SwapBlocks(a + c.offA, b + c.offB, c.n);
    for (int i = 0; i < 12; ++i) {
      bool inA = i >= c.offA && i < c.offA + c.n;
      bool inB = i >= c.offB && i < c.offB + c.n;
      // For {1,3,5}, a[1] receives y[3], which is 24, and b[3] receives x[1], which is 2. Bytes
      // outside the two ranges must keep their values.
      EXPECT_EQ(a[i], inA ? y[i - c.offA + c.offB] : x[i]) << i;
      EXPECT_EQ(b[i], inB ? x[i - c.offB + c.offA] : y[i]) << i;
    }
    // Both arrays are put back so that each case starts from the same contents.
    memcpy(a, x, 12);
    memcpy(b, y, 12);
  }
}

TEST_F(MemoryTest, HeapCheckAndStatistics) {
  ASSERT_FALSE(MemChecking());
  HeapStats stats;
  // The fill differs from the zeros expected below, so those fields must really have been written.
  memset(&stats, 0xFF, sizeof stats);
  ASSERT_EQ(AZGetHeapStats(&stats), kNoErr);  // checks although checking is off
  // A lower bound only: the total also includes whatever else is allocated at the time.
  EXPECT_GT(stats.allocTotal, 5 * 8004);
  EXPECT_EQ(stats.freeTotal, 0);
  EXPECT_EQ(stats.nLockedHandles, 0);
  EXPECT_EQ(stats.minusOne, -1);
  EXPECT_NE(stats.zone, 0);
  EXPECT_FALSE(MemChecking());
  HeapStats dz;
  ASSERT_EQ(DZGetHeapStats(&dz), kNoErr);
  EXPECT_EQ(dz.allocTotal, stats.allocTotal);  // one pool under both zones
  EXPECT_NE(dz.zone, stats.zone);
  EXPECT_EQ(AZGetHeapStats(nullptr), kErrBadArg);

  // The capture begins after the statistics calls, so it holds only what the heap checks print.
  testkit::DebugCapture capture;
  EXPECT_EQ(AZHeapCheck(1), kNoErr);
  ASSERT_EQ(capture.Lines().size(), 3u);
  EXPECT_EQ(capture.Lines()[0], "Free: totSize 0, maxSize 0, nBlocks 0\n");
  // Only the start is compared, since the totals depend on the allocations made so far.
  EXPECT_EQ(capture.Lines()[1].rfind("Allocated: totSize ", 0), 0u);
  EXPECT_EQ(capture.Lines()[2], "    nPointers 0, nUnlockedHdls 0, nLockedHdls 0\n");
  EXPECT_EQ(DZHeapCheck(0), kNoErr);
  // With argument 0 the check prints nothing, so the three lines from before remain.
  EXPECT_EQ(capture.Lines().size(), 3u);
  EXPECT_FALSE(MemChecking());
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(MemoryTest, ZoneCheckFindsABrokenFreeList) {
  for (bool dz : {false, true}) {
    SCOPED_TRACE(dz ? "DZ" : "AZ");
    Handle h = dz ? DZNewHandle(4) : AZNewHandle(4);
    ASSERT_EQ(dz ? DZDisposeHandle(h) : AZDisposeHandle(h), kNoErr);
    // h is now the head of the free list; a stray write into it breaks the chain.
    UPtr link = *h;
    *h = nullptr;
    HeapStats stats;
    memset(&stats, 0xEE, sizeof stats);
    testkit::ClearAlerts();
    EXPECT_EQ(dz ? DZGetHeapStats(&stats) : AZGetHeapStats(&stats), kErrMemCorrupt);
    EXPECT_EQ(stats.minusOne, int32(0xEEEEEEEE));  // not filled when corruption was found
    EXPECT_EQ(dz ? DZHeapCheck(0) : AZHeapCheck(0), kErrMemCorrupt);
    // The statistics call and the heap check each find the broken list and report once.
    ASSERT_EQ(testkit::Alerts().size(), 2u);
    EXPECT_EQ(testkit::Alerts()[0].rfind("Failure the free master-pointer list is broken: \"mgsource/memory\"", 0), 0u)
        << testkit::Alerts()[0];
    *h = link;
    testkit::ClearAlerts();
    EXPECT_EQ(dz ? DZHeapCheck(0) : AZHeapCheck(0), kNoErr);
    EXPECT_TRUE(testkit::Alerts().empty());
  }
}

TEST_F(MemoryTest, MemoryCheckingRunsOnEveryAZAllocation) {
  testkit::DebugCapture capture;
  ToggleMemoryChecking();
  EXPECT_TRUE(MemChecking());
  Handle h = AZNewHandle(8);
  Ptr p = AZNewPtr(8);
  Handle d = DZNewHandle(8);
  EXPECT_EQ(AZCompact(), kNoErr);  // prints the statistics while checking is on
  ToggleMemoryChecking();
  EXPECT_FALSE(MemChecking());
  EXPECT_EQ(AZCompact(), kNoErr);
  // One line for turning on, three from AZCompact and one for turning off. The allocations print
  // nothing, nor does AZCompact once checking is off.
  ASSERT_EQ(capture.Lines().size(), 5u);
  EXPECT_EQ(capture.Lines()[0], "turning memory checking on\n");
  EXPECT_EQ(capture.Lines()[4], "turning memory checking off\n");
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  EXPECT_EQ(AZDisposePtr(p), kNoErr);
  EXPECT_EQ(DZDisposeHandle(d), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(MemoryTest, IdleCompactionRequest) {
  EXPECT_FALSE(AZTakeCompactRequest());
  AZRequestCompact();
  // Taking a request also removes it, so the same question right after answers false.
  EXPECT_TRUE(AZTakeCompactRequest());
  EXPECT_FALSE(AZTakeCompactRequest());
  EXPECT_EQ(AZZoneNoOp(), 0);
  EXPECT_EQ(DZZoneNoOp(), 0);
  EXPECT_EQ(MemInit(), kNoErr);  // a second start-up changes nothing
  EXPECT_TRUE(MemIsReady());
}

// The N-th allocation of a composite operation fails, for every N: the operation answers 2 and
// leaves nothing behind.
TEST_F(MemoryTest, EveryAllocationFailureIsClean) {
  Handle src = DZNewHandle(100);
  ASSERT_NE(src, nullptr);
  for (int32 n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    // Declared inside the loop, so its scope surrounds the copy and the disposal of one pass only.
    testkit::ZoneBalance inner;
    // Set again in each pass, because a failed copy leaves null in the variable.
    Handle var = src;
    MemFailNthAllocation(n);
    MgErr err = DZCopyHandle(&var);
    // When the copy needs fewer than n allocations the failure is still pending; it is switched
    // off before it can hit a later one.
    MemFailNthAllocation(0);
    if (err == kNoErr) {
      EXPECT_EQ(DZDisposeHandle(var), kNoErr);
    } else {
      EXPECT_EQ(err, kErrMemFull);
      EXPECT_EQ(var, nullptr);
    }
  }
  EXPECT_EQ(DZDisposeHandle(src), kNoErr);
}

}  // namespace
