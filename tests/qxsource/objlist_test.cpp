// Object lists: growth and shrinking steps, positions, lookups, compaction and lists read from
// damaged heaps.
#include "objlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objmsg.h"
#include "panelobj.h"
#include "testkit.h"

namespace {

class OListTest : public testing::Test {
 protected:
  void SetUp() override {
    heap_ = ObjHeapNew(2000, kObjHeapFrontPanel, 0, 0);
    ASSERT_NE(heap_, nullptr);
  }
  void TearDown() override { ObjHeapDispose(heap_); }
  // A list block of that usable size holding the entries.
  ObjID Make(int32 size, const std::vector<ObjID>& entries) {
    ObjID l = ObjNew(heap_, size, kClassList);
    const int32 n = int32(entries.size());
    std::memcpy(ObjAddr(heap_, l), &n, 4);
    if (n > 0) std::memcpy(ObjAddr(heap_, l) + 4, entries.data(), 4 * entries.size());
    return l;
  }
  std::vector<ObjID> Entries(ObjID l) {
    std::vector<ObjID> v;
    for (int32 i = 0; i < OListCount(heap_, l); ++i) v.push_back(OListAt(heap_, l, i));
    return v;
  }
  ObjHeap heap_ = nullptr;
};

TEST_F(OListTest, InsertGrowsInSixteenByteSteps) {
  static constexpr struct Case {
    int32 size;
    int32 held;       // entries before the insertion
    int32 grownSize;  // usable size after it
  } kCases[] = {
      {8, 1, 16},   // one entry in 8 bytes: no room for a second
      {16, 2, 16},  // a third fits in 16
      {16, 3, 32},  // a fourth needs 32
      {12, 2, 16},  // exact fit of two: rounds (12 + 16) down to 16
      {4, 0, 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size * 100 + c.held);
    std::vector<ObjID> e;
    for (int32 i = 0; i < c.held; ++i) e.push_back(ObjID(100 + i));
    ObjID l = Make(c.size, e);
    ASSERT_EQ(OListInsert(heap_, &l, 7, kOListAppend), kNoErr);
    EXPECT_EQ(ObjGetSize(heap_, l), c.grownSize);
    e.push_back(7);
    EXPECT_EQ(Entries(l), e);
  }
}

TEST_F(OListTest, PositionsAreClamped) {
  static constexpr struct Case {
    int32 position;
    ObjID expect[4];
  } kCases[] = {
      {-5, {9, 1, 2, 3}}, {0, {9, 1, 2, 3}}, {1, {1, 9, 2, 3}}, {3, {1, 2, 3, 9}}, {kOListAppend, {1, 2, 3, 9}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.position);
    ObjID l = Make(16, {1, 2, 3});
    ASSERT_EQ(OListInsert(heap_, &l, 9, c.position), kNoErr);
    EXPECT_EQ(Entries(l), std::vector<ObjID>(c.expect, c.expect + 4));
  }
}

TEST_F(OListTest, RemovalShrinksWithoutMoving) {
  static constexpr struct Case {
    int32 size, index;
    ObjID removed;
    int32 shrunkSize;
  } kCases[] = {
      {48, 0, 5, 32},  // a multiple of 16 loses 16
      {40, 1, 6, 32},  // otherwise rounds down
      {16, 0, 5, 16},  // within count x 4 + 16: kept
      {48, 9, 6, 32},  // beyond the end: the last entry
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size * 100 + c.index);
    ObjID l = Make(c.size, {5, 6});
    EXPECT_EQ(OListRemoveAt(heap_, l, c.index), c.removed);
    EXPECT_EQ(ObjGetSize(heap_, l), c.shrunkSize);
    EXPECT_EQ(OListCount(heap_, l), 1);
  }
  ObjID empty = Make(8, {});
  EXPECT_EQ(OListRemoveAt(heap_, empty, 0), 0u);
  EXPECT_EQ(ObjGetSize(heap_, empty), 8);
}

TEST_F(OListTest, FindReplaceRemoveAndCompact) {
  ObjID l = Make(32, {4, 8, 4, 2});
  EXPECT_EQ(OListFind(heap_, l, 4), 2);  // the later of two
  EXPECT_EQ(OListFind(heap_, l, 3), -1);
  EXPECT_EQ(OListReplace(heap_, l, 4, 6), 2);
  EXPECT_EQ(OListReplace(heap_, l, 3, 6), -1);
  EXPECT_EQ(Entries(l), (std::vector<ObjID>{4, 8, 6, 2}));
  EXPECT_EQ(OListRemove(heap_, l, 8), 1);
  EXPECT_EQ(OListRemove(heap_, l, 8), 0);
  EXPECT_EQ(Entries(l), (std::vector<ObjID>{4, 6, 2}));

  ObjID holes = Make(48, {5, 0, 9, 0});
  OListCompact(heap_, holes);
  EXPECT_EQ(Entries(holes), (std::vector<ObjID>{5, 9}));
  EXPECT_EQ(ObjGetSize(heap_, holes), 16);
  uInt32 slot;
  std::memcpy(&slot, ObjAddr(heap_, holes) + 12, 4);
  EXPECT_EQ(slot, 0u);
}

// A count or list id from a damaged heap is bounded by the block: nothing is read outside.
TEST_F(OListTest, DamagedListsReadAsBounded) {
  ObjID l = Make(12, {1, 2});
  const int32 huge = 0x40000000;
  std::memcpy(ObjAddr(heap_, l), &huge, 4);
  EXPECT_EQ(OListCount(heap_, l), 2);
  EXPECT_EQ(OListFind(heap_, l, 77), -1);
  const int32 negative = -3;
  std::memcpy(ObjAddr(heap_, l), &negative, 4);
  EXPECT_EQ(OListCount(heap_, l), 0);
  EXPECT_EQ(OListRemoveAt(heap_, l, 0), 0u);

  const ObjID end = ObjHeapHdr(heap_)->end;
  static const ObjID kBadIds[] = {0, 4, end + 8, 0x7FFFFFF0u};
  for (ObjID bad : kBadIds) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(OListCount(heap_, bad), 0);
    EXPECT_EQ(OListFind(heap_, bad, 1), -1);
    EXPECT_EQ(OListAt(heap_, bad, 0), 0u);
  }
  // A freed block is no list.
  ObjID gone = Make(16, {3});
  ObjDispose(heap_, gone);
  EXPECT_EQ(OListCount(heap_, gone), 0);
}

TEST(OListRows, TableEntriesAnswerAsTheyShould) {
  EXPECT_EQ(ObjReturnFirstArg(0xDEADBEEFu), 0xDEADBEEFu);
  EXPECT_EQ(PanelReturnZero1592(), 0);
  EXPECT_EQ(PanelReturnZero1593(), 0);
}

}  // namespace
