// The run-time menu table: ids handed out and grown, run-time items bound to their owners,
// attached submenus copied when held twice, and the lookups by separator and text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FONTMGR.h"
#include "memory.h"
#include "menusupp.h"
#include "resource.h"
#include "testkit.h"

namespace {

using testkit::PName;
using testkit::TextOfP;

// The id table and the item table outlive a single test, so each test undoes what it did. TearDown
// clears the item table before disposing of the menus its records refer to.
class MenuTableTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ASSERT_NE(GetMenuIDTable()->kinds, nullptr);
    ASSERT_EQ(MenuItemTableInit(), kNoErr);
    ClearMenuItemTable();
    testkit::ClearAlerts();
  }
  void TearDown() override {
    ClearMenuItemTable();
    for (int32 id : ids_) ReleaseMenuID(id);
    for (MenuHandle m : menus_) MDisposeMenu(m);
  }
  // Builds a list menu in which "-" stands for a separator; the position -1 appends. It does not
  // call ClaimMenuID, so a test that needs the id taken does so itself. TearDown disposes of the
  // menu.
  MenuHandle Menu(int32 id, const std::vector<const char*>& items) {
    MenuHandle m = nullptr;
    EXPECT_EQ(LMNewListMenu(&m, PName("M"), id), kNoErr);
    for (const char* t : items) {
      if (std::string(t) == "-") EXPECT_EQ(LMInsertSeparator(m, -1, 0), kNoErr);
      else EXPECT_EQ(LMInsertItem(m, PName(t), 0, nullptr, 0, -1, 0), kNoErr);
    }
    menus_.push_back(m);
    return m;
  }
  std::vector<int32> ids_;
  std::vector<MenuHandle> menus_;
};

TEST_F(MenuTableTest, IdsAreHandedOutFrom105AndTheTableGrowsBy500) {
  // Takes the free ids so that the next request has to grow the table. Only ids claimed here go
  // into ids_, so TearDown does not release one that was already taken.
  for (int32 id = kFirstFreeMenuID; id < GetMenuIDTable()->size; ++id)
    if (ClaimMenuID(id, kMenuKindRunTime) == 0) ids_.push_back(id);
  ASSERT_EQ(GetMenuIDTable()->size, 1000) << "the start-up's room";
  MenuHandle kept = Menu(5, {"x"});
  SetMenuByID(999, kept);
  {
    testkit::DebugCapture debug;
    const int32 id = NewMenuID(kMenuKindPalette);
    ids_.push_back(id);
    EXPECT_EQ(id, 1000);
    ASSERT_EQ(debug.Lines().size(), 1u);
    EXPECT_NE(debug.Lines()[0].find("ran out of menus -- growing table"), std::string::npos);
  }
  EXPECT_EQ(GetMenuIDTable()->size, 1500);
  EXPECT_EQ(GetMenuKind(1000), kMenuKindPalette);
  EXPECT_EQ(GetMenuByID(999), kept) << "the old words are copied";
  EXPECT_EQ(GetMenuKind(999), kMenuKindRunTime);
  const int32 next = NewMenuID4();
  ids_.push_back(next);
  EXPECT_EQ(next, 1001);
  EXPECT_EQ(GetMenuKind(1001), kMenuKindRunTime4);
  // Emptied by hand, since TearDown disposes of the menu and the slot would keep its handle.
  SetMenuByID(999, nullptr);
  // A claimed id is refused, a released one is free again, an id past the size is refused.
  EXPECT_EQ(ClaimMenuID(1001, 3), 1);
  ReleaseMenuID(1001);
  EXPECT_EQ(ClaimMenuID(1001, 3), 0);
  EXPECT_EQ(ClaimMenuID(1500, 3), 1);
  EXPECT_EQ(ClaimMenuID(-1, 3), 1);
}

TEST_F(MenuTableTest, ItemsInsertedInsideMoveTheLaterRecordsUp) {
  MenuHandle m = Menu(30, {});
  for (int32 k = 1; k <= 4; ++k) EXPECT_EQ(AddMenuItemRecord(0xA0 + k, m, PName("i"), 10 + k, -1), k);
  // Inserting after item 2 makes the new item number 3, and the items at 3 and 4 move to 4 and 5.
  // The record itself goes to the end of the table, hence the order 1, 2, 4, 5, 3 below.
  EXPECT_EQ(AddMenuItemRecord(0xAA, m, PName("new"), 99, 2), 3);
  std::vector<int32> positions;
  for (int32 k = 0; k < MenuItemRecordCount(); ++k) positions.push_back(MenuItemRecordAt(k)->position);
  EXPECT_EQ(positions, (std::vector<int32>{1, 2, 4, 5, 3}));
  uInt8 t[256];
  MGetItemText(m, 3, t);
  EXPECT_EQ(TextOfP(t), "new");
  // A selection of item 4 (the old third) is reported as its command with its owner.
  uInt32 owner = 0;
  // Both id and item are input and output: item 4 goes in and command 13 comes back, so they are
  // set again before the next lookup.
  int32 id = 30, item = 4;
  EXPECT_EQ(LookupMenuItemRecord(&owner, &id, &item), 1);
  EXPECT_EQ(owner, 0xA3u);
  EXPECT_EQ(item, 13);
  EXPECT_EQ(id, 30);
  // Null text inserts a separator, an empty one a blank.
  EXPECT_EQ(AddMenuItemRecord(1, m, nullptr, 0, -1), 6);
  EXPECT_EQ(AddMenuItemRecord(1, m, PName(""), 0, -1), 7);
  EXPECT_EQ(FindNthSeparator(m, 1), 6);
  MGetItemText(m, 7, t);
  EXPECT_EQ(TextOfP(t), " ");
  id = 30;
  item = 50;
  EXPECT_EQ(LookupMenuItemRecord(&owner, &id, &item), 0);
}

TEST_F(MenuTableTest, AnItemWhoseRecordCannotBeMadeLeavesTheMenuAsItWas) {
  MenuHandle m = Menu(31, {"a", "b"});
  ASSERT_EQ(AddMenuItemRecord(1, m, PName("kept"), 5, -1), 3);
  // The handle's size can show a half-made item left behind, which the item count alone might not.
  const int32 size = AZGetHandleSize(reinterpret_cast<Handle>(m));
  // Fail the first allocations in turn: each answer is 0 with the menu and the table unchanged,
  // until the whole insertion goes through.
  int32 result = 0, failed = 0;
  for (int32 n = 1; n <= 4 && result == 0; ++n) {
    SCOPED_TRACE(n);
    MemFailNthAllocation(n);
    // Position 0 puts the item first, so the kept item moves from 3 to 4 once the insertion
    // succeeds; a failed try must leave it at 3.
    result = AddMenuItemRecord(2, m, PName("new"), 6, 0);
    // Failure injection is switched off before the checks, so that it cannot hit an allocation
    // made by them.
    MemFailNthAllocation(0);
    if (result == 0) {
      ++failed;
      EXPECT_EQ(MCountItems(m), 3);
      EXPECT_EQ(AZGetHandleSize(reinterpret_cast<Handle>(m)), size);
      EXPECT_EQ(MenuItemRecordCount(), 1);
      EXPECT_EQ(MenuItemRecordAt(0)->position, 3);
    }
  }
  EXPECT_GE(failed, 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(MCountItems(m), 4);
  EXPECT_EQ(MenuItemRecordAt(0)->position, 4);
}

TEST_F(MenuTableTest, AMenuOnTwoParentsIsCopiedAndReportedUnderTheOriginal) {
  MenuHandle sub = Menu(120, {"a", "b"});
  ASSERT_EQ(ClaimMenuID(120, kMenuKindRunTime), 0);
  ids_.push_back(120);
  MenuHandle p1 = Menu(121, {"one"}), p2 = Menu(122, {"two"});
  EXPECT_EQ(AddMenuOwner(0x11, sub, p1, 1), sub);
  MenuHandle copy = AddMenuOwner(0x22, sub, p2, 1);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, sub);
  const int32 copyId = MGetMenuID(copy);
  EXPECT_GE(copyId, kFirstFreeMenuID);
  EXPECT_EQ(GetMenuKind(copyId), kMenuKindRunTime4);
  EXPECT_EQ(LMGetItem(p2, 1)->submenu, copy);
  EXPECT_EQ(LMGetItem(p1, 1)->submenu, sub);
  uInt32 owner = 0;
  // The selection names the copy, but the lookup answers with the original's id 120 and with the
  // owner that attached it to the second parent.
  int32 id = copyId, item = 2;
  EXPECT_EQ(LookupMenuItemRecord(&owner, &id, &item), 1);
  EXPECT_EQ(id, 120);
  EXPECT_EQ(item, 2) << "the item stays";
  EXPECT_EQ(owner, 0x22u);
  // A parent item of 0 attaches nothing.
  EXPECT_EQ(AddMenuOwner(0x33, sub, p2, 0), nullptr);
  ClearMenuItemTable();
  EXPECT_EQ(MenuItemRecordCount(), 0);
  EXPECT_EQ(GetMenuKind(copyId), kMenuKindFree) << "the copy's id is free again";
  EXPECT_EQ(GetMenuKind(120), kMenuKindRunTime);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(MenuTableTest, APaletteSelectionFallsToTheFirstCatchAll) {
  const int32 palette = NewMenuID(kMenuKindPalette);
  ids_.push_back(palette);
  MenuHandle other = Menu(131, {"x"}), parent = Menu(132, {"p"});
  // The palette's id has no record of its own, so the lookup settles on this record of another
  // menu and leaves id and item as they were.
  AddMenuRecord(0x77, other, parent, 1);
  uInt32 owner = 0;
  int32 id = palette, item = 4;
  EXPECT_EQ(LookupMenuItemRecord(&owner, &id, &item), 1);
  EXPECT_EQ(owner, 0x77u);
  EXPECT_EQ(id, palette);
  EXPECT_EQ(item, 4);
  // An ordinary menu without records finds nothing.
  id = 132;
  EXPECT_EQ(LookupMenuItemRecord(&owner, &id, &item), 0);
  // A parent item of 0 is our own failure.
  AppendMenuRecord(1, other, nullptr, 0, 131, -1, 0);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
}

TEST_F(MenuTableTest, SeparatorsAndTexts) {
  // Items count from 1, so the separators stand at 2, 5 and 6. Asking for number 0 gives the first
  // one, as 1 does, and a fourth gives -1.
  MenuHandle m = Menu(140, {"a", "-", "b", "a", "-", "-"});
  static const struct Case { int32 n, item; } kCases[] = {{0, 2}, {1, 2}, {2, 5}, {3, 6}, {4, -1}};
  for (const Case& c : kCases) EXPECT_EQ(FindNthSeparator(m, c.n), c.item) << c.n;
  // Two items read "a": with 1 the search gives the first, with 0 the last.
  EXPECT_EQ(FindMenuItemByText(m, PName("a"), 1), 1);
  EXPECT_EQ(FindMenuItemByText(m, PName("a"), 0), 4);
  EXPECT_EQ(FindMenuItemByText(m, PName("A"), 1), 0);
  // Items 5 and 6 are trailing separators and go, which leaves four items.
  TrimMenuSeparators(m);
  EXPECT_EQ(MCountItems(m), 4);
  EXPECT_EQ(FindNthSeparator(m, 1), 2) << "the inner separator stays";
  EXPECT_EQ(FindNthSeparator(Menu(141, {}), 1), -1);
}

}  // namespace
