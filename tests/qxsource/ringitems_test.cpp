// Ring items: insertion, deletion, clearing and copying keep the item texts (part 12) and the
// item pictures (part 14) parallel, and the two item menus (texts beside the ring, pictures as a
// palette) are built, checked and answered as the user chose (a scripted pop-up).
#include "panelsup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datatype.h"
#include "listmenu.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "palmenu.h"
#include "panelkit.h"
#include "panelobj.h"
#include "support2.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

// What the scripted pop-up saw, and what it answers.
struct PopUpSeen {
  int32 calls = 0;
  std::vector<std::string> texts;  // list menus: the item texts as stored
  std::vector<int32> checked;      // the checked items (from 1)
  int32 columns = 0;               // palette menus
  int32 minWidth = 0;
  int32 initial = 0;
  Rect where{};
  int32 menuId = 0;
};
PopUpSeen gSeen;
int32 gAnswer = 0;

int32 ScriptedPopUp(MenuHandle menu, const Rect* where, int32 initial) {
  ++gSeen.calls;
  gSeen.where = *where;
  gSeen.initial = initial;
  gSeen.minWidth = (*menu)->minWidth;
  gSeen.menuId = (*menu)->menuId;
  if ((*menu)->defProc == ListMenuDefProc) {
    for (int32 i = 1; i <= MCountItems(menu); ++i) {
      const ListMenuItem* it = LMGetItem(menu, i);
      gSeen.texts.emplace_back(reinterpret_cast<const char*>(it->text + 1), it->text[0]);
      if (it->checked) gSeen.checked.push_back(i);
    }
  } else {
    gSeen.columns = reinterpret_cast<const PaletteMenuHeader*>(MItemsBase(menu))->columns;
    for (int32 i = 1; i <= MCountItems(menu); ++i)
      if (PMGetItem(menu, i)->flags & kPMItemSelected) gSeen.checked.push_back(i);
  }
  return gAnswer;
}

class RingItemsTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    gSeen = PopUpSeen{};
    gAnswer = 0;
    old_ = MSetPopUpSeam(ScriptedPopUp);
  }
  void TearDown() override {
    (void)MSetPopUpSeam(old_);
    for (Handle h : lists_) AZDisposeHandle(h);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  ObjHeap heap() const { return vp_.heap(); }

  // A ring on the panel with its content part (28) and the item parts asked for.
  ObjID Ring(const std::vector<std::string>* texts, int32 pictures, bool big = true) {
    ObjHeap h = heap();
    ObjID ring = ObjNew(h, int32(gObjClassTable[kClassRing]->instanceSize), kClassRing);
    ObjID parts = ObjNew(h, 4, kClassList);
    PanelObj<DataDisplayObject>(h, ring)->parts = parts;
    ObjHdr(h, ring)->bounds = Rect{10, 10, 40, 110};
    if (pictures >= 0) {
      const int32 base = big ? int32(offsetof(BigMultiCosmeticObject, items)) : int32(offsetof(MultiCosmeticObject, pictures));
      const int32 step = big ? int32(sizeof(BigMultiItem)) : 4;
      ObjID p = AddPart(ring, ObjNew(h, base + (pictures > 0 ? pictures : 0) * step,
                                     big ? kClassBigMultiCosmetic : kClassMultiCosmetic),
                        kPartItemPictures, Rect{12, 12, 38, 40});
      auto* m = PanelObj<MultiCosmeticObject>(h, p);
      m->count = int16(pictures);
      for (int32 i = 0; i < pictures; ++i) {
        if (big) {
          BigMultiItem it{Rect{12, 12, 38, 40}, uInt32(0x100 + i), uInt32(0x200 + i), 0};
          std::memcpy(reinterpret_cast<uInt8*>(m) + base + i * step, &it, sizeof it);
        }
      }
    }
    if (texts != nullptr) {
      ObjID t = AddPart(ring, ObjNew(h, int32(gObjClassTable[kClassMultiLabel]->instanceSize), kClassMultiLabel),
                        kPartItemTexts, Rect{12, 12, 38, 100});
      Handle list = AZNewHandleClear(4);
      for (const std::string& s : *texts) {
        uInt8 p[256];
        p[0] = uInt8(s.size());
        std::memcpy(p + 1, s.data(), s.size());
        EXPECT_EQ(StrListInsert(list, p, 1000), kNoErr);
      }
      PanelObj<MultiLabelObject>(h, t)->itemTexts = list;
      lists_.push_back(list);
    }
    AddPart(ring, ObjNew(h, int32(gObjClassTable[kClassCosmetic]->instanceSize), kClassCosmetic), kContentRectID,
            Rect{10, 10, 40, 90});
    return ring;
  }
  ObjID AddPart(ObjID owner, ObjID part, int16 id, Rect bounds) {
    ObjHeap h = heap();
    ObjHdr(h, part)->owner = owner;
    ObjHdr(h, part)->partId = id;
    ObjHdr(h, part)->bounds = bounds;
    ObjID parts = PanelObj<DataDisplayObject>(h, owner)->parts;
    EXPECT_EQ(OListInsert(h, &parts, part, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(h, owner)->parts = parts;
    return part;
  }
  std::vector<std::string> Texts(ObjID ring) {
    std::vector<std::string> out;
    const ObjID t = OFindPart(heap(), ring, kPartItemTexts, 0);
    Handle list = PanelObj<MultiLabelObject>(heap(), t)->itemTexts;
    int32 n = 0;
    std::memcpy(&n, *list, 4);
    for (int32 i = 0; i < n; ++i) {
      const PStr s = StrListGet(list, i);
      out.emplace_back(reinterpret_cast<const char*>(s + 1), s[0]);
    }
    return out;
  }
  BigMultiCosmeticObject* Pictures(ObjID ring) {
    return PanelObj<BigMultiCosmeticObject>(heap(), OFindPart(heap(), ring, kPartItemPictures, 0));
  }
  // The foreground colours of the picture records, which name the items here.
  std::vector<uInt32> Colours(ObjID ring) {
    std::vector<uInt32> out;
    const BigMultiCosmeticObject* b = Pictures(ring);
    for (int32 i = 0; i < b->count; ++i) {
      BigMultiItem it;
      std::memcpy(&it, reinterpret_cast<const uInt8*>(b->items) + i * sizeof(BigMultiItem), sizeof it);
      out.push_back(it.foreground);
    }
    return out;
  }
  static ConstPStr P(const char* s) { return reinterpret_cast<ConstPStr>(s); }

  panelkit::VIPanel vp_;
  std::vector<Handle> lists_;
  MPopUpSeam old_ = nullptr;
};

TEST_F(RingItemsTest, InsertAndDeleteKeepBothPartsParallel) {
  const std::vector<std::string> three{"a", "b", "c"}, four{"a", "b", "c", "d"};
  // Index 7 into 3 items appends; a negative index inserts first.
  {
    const ObjID ring = Ring(&three, 3);
    const BigMultiItem rec{Rect{0, 0, 10, 20}, 0x999, 0x888, 0};
    ASSERT_EQ(OInsertItem(heap(), ring, P("\x01x"), &rec, 7), kNoErr);
    EXPECT_EQ(Texts(ring), (std::vector<std::string>{"a", "b", "c", "x"}));
    EXPECT_EQ(Colours(ring), (std::vector<uInt32>{0x100, 0x101, 0x102, 0x999}));
    // The new item is current; with picture code 0 its rectangle is the empty one at the
    // content's centre, and the part's bounds follow it.
    EXPECT_EQ(Pictures(ring)->current, 3);
    const Rect centre{25, 50, 25, 50};
    EXPECT_EQ(std::memcmp(&Pictures(ring)->cosm.hdr.bounds, &centre, sizeof centre), 0);
    ASSERT_EQ(OInsertItem(heap(), ring, nullptr, nullptr, -4), kNoErr);
    EXPECT_EQ(Texts(ring).front(), "");
    EXPECT_EQ(Colours(ring).front(), 0u);
    EXPECT_EQ(Pictures(ring)->count, 5);
  }
  // Index 10 of 4 deletes the fourth from both; the current last item moves back by one.
  {
    const ObjID ring = Ring(&four, 4);
    Pictures(ring)->current = 3;
    ODeleteItem(heap(), ring, 10);
    EXPECT_EQ(Texts(ring), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Colours(ring), (std::vector<uInt32>{0x100, 0x101, 0x102}));
    EXPECT_EQ(Pictures(ring)->current, 2);
    ODeleteItem(heap(), ring, -1);
    EXPECT_EQ(Texts(ring), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(Colours(ring), (std::vector<uInt32>{0x101, 0x102}));
  }
  // A picture part without items: the text goes, the pictures stay as they are.
  {
    const ObjID ring = Ring(&three, 0);
    ODeleteItem(heap(), ring, 1);
    EXPECT_EQ(Texts(ring), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Pictures(ring)->count, 0);
  }
  // A ring with neither part is refused, nothing reported.
  {
    const ObjID ring = Ring(nullptr, -1);
    EXPECT_EQ(OInsertItem(heap(), ring, P("\x01x"), nullptr, 0), kErrBadArg);
    EXPECT_EQ(OClearItems(heap(), ring), kErrBadArg);
    ODeleteItem(heap(), ring, 0);
  }
}

// Out of memory at any step of an insertion leaves the two parts parallel: either both grew or
// neither did.
TEST_F(RingItemsTest, AnInsertionThatRunsOutOfMemoryLeavesThePartsParallel) {
  const std::vector<std::string> three{"a", "b", "c"};
  for (int32 n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const ObjID ring = Ring(&three, 3);
    MemFailNthAllocation(n);
    const MgErr e = OInsertItem(heap(), ring, P("\x01x"), nullptr, 1);
    MemFailNthAllocation(0);
    const int32 texts = int32(Texts(ring).size()), pictures = Pictures(ring)->count;
    EXPECT_EQ(texts, pictures);
    EXPECT_EQ(texts, e == kNoErr ? 4 : 3);
  }
}

TEST_F(RingItemsTest, ClearAndCopy) {
  const std::vector<std::string> three{"a", "b", "c"}, two{"p", "q"};
  const ObjID src = Ring(&three, 3), dst = Ring(&two, 2);
  ASSERT_EQ(OCopyItems(heap(), src, heap(), dst), kNoErr);
  EXPECT_EQ(Texts(dst), three);
  EXPECT_EQ(Colours(dst), (std::vector<uInt32>{0x100, 0x101, 0x102}));
  ASSERT_EQ(OClearItems(heap(), dst), kNoErr);
  EXPECT_TRUE(Texts(dst).empty());
  EXPECT_EQ(Pictures(dst)->count, 0);
  // Texts and pictures in different numbers: refused with the destination left cleared.
  const ObjID bad = Ring(&three, 2), other = Ring(&two, 2);
  EXPECT_EQ(OCopyItems(heap(), bad, heap(), other), kErrBadArg);
  EXPECT_TRUE(Texts(other).empty());
  EXPECT_EQ(Pictures(other)->count, 0);
  // Texts only into a picture-only ring: no common part.
  const ObjID texts = Ring(&three, -1), pictures = Ring(nullptr, 2);
  EXPECT_EQ(OCopyItems(heap(), texts, heap(), pictures), kErrBadArg);
}

// The text menu: every text shown as it stands (tabs as blanks), the current item checked and
// under the mouse, as wide as the ring, beside its bounds; the menu id is given back.
TEST_F(RingItemsTest, TextMenuShowsTheItemsAndAnswersTheChoice) {
  const std::vector<std::string> items{"One", "T\two", "Th_ree"};
  const ObjID ring = Ring(&items, -1);
  const int32 freeId = NewMenuID4();
  ReleaseMenuID(freeId);
  const struct {
    int32 answer, current, result;
  } kCases[] = {{2, 0, 2}, {0, 2, 0}, {3, 1, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    gSeen = PopUpSeen{};
    gAnswer = c.answer;
    EXPECT_EQ(RingTextPopup(heap(), ring, OFindPart(heap(), ring, kPartItemTexts, 0), c.current), c.result);
    EXPECT_EQ(gSeen.calls, 1);
    // Shown as they stand: no mnemonic marks, tabs as blanks.
    EXPECT_EQ(gSeen.texts, (std::vector<std::string>{"One", "T wo", "Th_ree"}));
    EXPECT_EQ(gSeen.checked, std::vector<int32>{c.current + 1});
    EXPECT_EQ(gSeen.initial, c.current + 1);
    // The main part (the content rectangle here) gives the width and the anchor.
    EXPECT_EQ(gSeen.minWidth, 80);
    EXPECT_EQ(gSeen.where.left, 10);
    EXPECT_EQ(gSeen.where.right, 90);
    EXPECT_EQ(gSeen.menuId, freeId);
    const int32 again = NewMenuID4();
    EXPECT_EQ(again, freeId) << "the menu id stays taken";
    ReleaseMenuID(again);
  }
}

// The picture menu's columns: the ring's word 56 when above 0, else chosen by the count.
TEST_F(RingItemsTest, PictureMenuColumns) {
  const struct {
    int32 count, word, columns;
  } kCases[] = {{9, 0, 3}, {5, 0, 5}, {26, 0, 6}, {6, 0, 3}, {1, 0, 1}, {9, 2, 2}, {9, -1, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.word);
    const ObjID ring = Ring(nullptr, c.count);
    PanelObj<RingObject>(heap(), ring)->word56 = int16(c.word);
    gSeen = PopUpSeen{};
    gAnswer = c.count;
    EXPECT_EQ(RingPictPopup(heap(), ring, Point{20, 20}, c.count - 1), c.count);
    EXPECT_EQ(gSeen.columns, c.columns);
    EXPECT_EQ(gSeen.checked, std::vector<int32>{c.count});
  }
  // More pictures than one or two columns hold on the screen: no menu, no menu id kept.
  {
    const ObjID many = Ring(nullptr, 400);
    PanelObj<RingObject>(heap(), many)->word56 = 1;
    const int32 freeId = NewMenuID4();
    ReleaseMenuID(freeId);
    gSeen = PopUpSeen{};
    gAnswer = 3;
    EXPECT_EQ(RingPictPopup(heap(), many, Point{20, 20}, 0), 0);
    EXPECT_EQ(gSeen.calls, 0);
    const int32 again = NewMenuID4();
    EXPECT_EQ(again, freeId);
    ReleaseMenuID(again);
  }
  // A column word of 32767 is taken as given; nothing fails.
  const ObjID ring = Ring(nullptr, 3);
  PanelObj<RingObject>(heap(), ring)->word56 = 32767;
  gAnswer = 0;
  EXPECT_EQ(RingPictPopup(heap(), ring, Point{20, 20}, 0), 0);
}

}  // namespace
