// Part lookup and container layout on panels built in memory, with spy classes recording the
// layout messages.
#include "osupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "keytrans.h"
#include "memory.h"
#include "objlist.h"
#include "panelkit.h"
#include "stdgraph.h"
#include "testkit.h"

namespace {

using panelkit::PanelBuilder;
using panelkit::SpyCalls;
using panelkit::SpyClass;
using panelkit::SpyLog;

constexpr int32 kSpyControl = 150, kSpyPart = 151, kSpyArray = 152, kSpyGraph = 153;

// Coordinates go top, left, bottom, right, so the vertical one comes first, as it does in the
// Point values below.
Rect R(int16 top, int16 left, int16 bottom, int16 right) { return Rect{top, left, bottom, right}; }
// A byte comparison is enough because the rectangle is four int16 values with no padding between
// them.
bool Same(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class PanelLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    // The panel builder is constructed before SetUp runs, so clearing here also drops whatever
    // building it logged.
    SpyLog().clear();
    ASSERT_NE(p_.heap(), nullptr);
  }
  ObjHeap heap() { return p_.heap(); }
  Rect Bounds(ObjID id) { return ObjHdr(heap(), id)->bounds; }
  // The spies are declared before the builder: members are destroyed in reverse order, so the
  // panel goes away while the classes of its objects still exist.
  SpyClass control_{kSpyControl, kClassCluster};
  SpyClass part_{kSpyPart, kClassCosmetic};
  SpyClass array_{kSpyArray, kClassArray};
  SpyClass graph_{kSpyGraph, kClassGraphChart};
  PanelBuilder p_;
};

TEST_F(PanelLayoutTest, FindPartByIdOrdinalAndMain) {
  ObjID c = p_.AddControl(kSpyControl, R(0, 0, 50, 50));
  ObjID frame = p_.AddPart(c, kSpyPart, kPartFrame, 0, R(0, 0, 50, 50));
  ObjID n0 = p_.AddPart(c, kSpyPart, kPartNeedle, 0, R(0, 0, 1, 1), kPartFrame);
  ObjID n2 = p_.AddPart(c, kSpyPart, kPartNeedle, 2, R(0, 0, 1, 1), kPartFrame);
  // The needles are added with ordinals 0, 2, 1, so the last one in the list is not the highest.
  // kOrdinalLast has to answer n2, the highest ordinal, and not n1, the latest added.
  ObjID n1 = p_.AddPart(c, kSpyPart, kPartNeedle, 1, R(0, 0, 1, 1), kPartFrame);
  ObjID label = p_.AddPart(c, kSpyPart, kPartLabel, 0, R(60, 0, 70, 40));
  // This part comes after the label and is anchored to nothing either, so a main-part search that
  // took just the last unanchored part would stop here.
  p_.AddPart(c, kSpyPart, kPartNotMain, 0, R(0, 0, 1, 1));
  static const struct Case {
    int32 partId, ordinal;
    int which;  // index into the parts above, -1 none
    // clang-format off
  } kCases[] = {
      {kPartNeedle, kOrdinalLast, 2}, {kPartNeedle, 1, 3}, {kPartNeedle, 0, 1}, {kPartNeedle, 3, -1},
      {kPartScale, kOrdinalLast, -1}, {kPartMain, 0, 4},  // the label, last with anchor 0, not id 66
      {kPartFrame, 0, 0},
  };
  // clang-format on
  const ObjID parts[] = {frame, n0, n2, n1, label};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.partId * 10 + k.ordinal);
    EXPECT_EQ(OFindPart(heap(), c, k.partId, k.ordinal), k.which < 0 ? 0u : parts[k.which]);
  }
  // The three needles are anchored to the frame and make it a part with dependents. Id 0 answers 0
  // even though the frame and the label have anchor 0: no anchor is not a part to depend on.
  EXPECT_EQ(PartHasDependents(heap(), c, kPartFrame), 1);
  EXPECT_EQ(PartHasDependents(heap(), c, kPartLabel), 0);
  EXPECT_EQ(PartHasDependents(heap(), c, 0), 0);
}

// Objects without parts, and part lists from a damaged heap, find nothing.
TEST_F(PanelLayoutTest, NoPartsOrDamagedPartsFindNothing) {
  ObjID c = p_.AddControl(kSpyControl, R(0, 0, 10, 10));
  ObjID p = p_.AddPart(c, kSpyPart, kPartFrame, 0, R(0, 0, 10, 10));
  ObjID parts = PanelObj<DataDisplayObject>(heap(), c)->parts;
  static const struct Case {
    const char* what;
    // The keep marker is 1 and not 0, because 0 is itself a case: an object with no parts list.
    uInt32 partsWord;  // 1: keep
    uInt32 entry;      // 1: keep
    // clang-format off
  } kCases[] = {
      {"no parts list", 0, 1},      {"list beyond the heap", 0x00FFFFF0u, 1},
      {"list id inside a header", 8, 1}, {"entry beyond the heap", 1, 0x7FFFFFF0u},
      {"entry names the heap header", 1, 20},
  };
  // clang-format on
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    PanelObj<DataDisplayObject>(heap(), c)->parts = k.partsWord == 1 ? parts : k.partsWord;
    ObjID e = k.entry == 1 ? p : k.entry;
    // The list starts with a 4-byte count, so its first entry is at offset 4. The write goes to
    // the real list in every row, which also undoes the damage of the row before.
    std::memcpy(ObjAddr(heap(), parts) + 4, &e, 4);
    EXPECT_EQ(OFindPart(heap(), c, kPartFrame, 0), 0u);
    EXPECT_EQ(OFindPart(heap(), c, kPartMain, 0), 0u);
    // With no part found, "all hidden" holds trivially and answers 1, while hiding has nothing to
    // change and answers 0.
    EXPECT_EQ(PartsAllHidden(heap(), c, kPartFrame), 1);
    EXPECT_EQ(SetPartsVisible(heap(), c, kPartFrame, 0), 0);
  }
}

TEST_F(PanelLayoutTest, ShowingAndHidingInvalidatesOnlyWhatChanges) {
  ObjID c = p_.AddControl(kSpyControl, R(0, 0, 10, 10));
  ObjID a = p_.AddPart(c, kSpyPart, kPartValueDisplay, 0, R(0, 0, 5, 5));
  ObjID b = p_.AddPart(c, kSpyPart, kPartValueDisplay, 1, R(5, 0, 9, 5));
  // One part starts hidden, so the pair is mixed: not all hidden, and a hide has only the other
  // part left to change and invalidate.
  ObjHdr(heap(), b)->flags |= kObjHidden;
  // The hide invalidates while the part is still shown.
  part_.Answer(oInval, [&](const panelkit::SpyCall& call) {
    EXPECT_EQ(ObjHdr(call.heap, call.object)->flags & kObjHidden, 0u);
    return 0;
  });
  EXPECT_EQ(PartsAllHidden(heap(), c, kPartValueDisplay), 0);
  EXPECT_EQ(SetPartsVisible(heap(), c, kPartValueDisplay, 0), 1);
  ASSERT_EQ(SpyCalls(oInval).size(), 1u);
  EXPECT_EQ(SpyCalls(oInval)[0].object, a);
  EXPECT_EQ(PartsAllHidden(heap(), c, kPartValueDisplay), 1);
  SpyLog().clear();
  EXPECT_EQ(SetPartsVisible(heap(), c, kPartValueDisplay, 0), 0);  // nothing to change
  EXPECT_TRUE(SpyLog().empty());
}

TEST_F(PanelLayoutTest, ClusterFrameFollowsItemsOnTheAllowedAxes) {
  // The shown items span 20,10 to 50,60. The frame adds 2 and then its distance to the content, 3
  // high and 2 wide: top 20-2-3=15, left 10-2-2=6, bottom 50+2+3=55, right 60+2+2=64. An axis
  // without its flag keeps 0 to 100.
  static const struct Case {
    uInt32 flags;
    Rect frame;
    int32 changed;
  } kCases[] = {
      {0, R(0, 0, 100, 100), 0},
      {kObjFollowItemsH, R(0, 6, 100, 64), 1},
      {kObjFollowItemsV, R(15, 0, 55, 100), 1},
      {kObjFollowItemsH | kObjFollowItemsV, R(15, 6, 55, 64), 1},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.flags);
    // Each row needs a fresh panel, since the flags are only ever added and the fit moves the
    // frame.
    PanelBuilder p;
    ObjID c = p.AddControl(kSpyControl, R(0, 0, 100, 100));
    ObjID frame = p.AddPart(c, kSpyPart, kPartContainerFrame, 0, R(0, 0, 100, 100));
    p.AddPart(c, kSpyPart, kContentRectID, 0, R(3, 2, 97, 98));  // 2 wide, 3 high
    ObjID i1 = p.NewObject(kSpyPart, R(20, 10, 30, 40));
    ObjID i2 = p.NewObject(kSpyPart, R(40, 30, 50, 60));
    // Far larger than the other items, so counting it by mistake would change the expected frame
    // in the rows that follow the items.
    ObjID hidden = p.NewObject(kSpyPart, R(0, 0, 200, 200));
    ObjHdr(p.heap(), hidden)->flags |= kObjHidden;
    PanelObj<ClusterObject>(p.heap(), c)->items = p.NewList({i1, i2, hidden});
    ObjHdr(p.heap(), c)->flags |= k.flags;
    SpyLog().clear();
    EXPECT_EQ(UnionShownPartRects(p.heap(), c, 2), k.changed);
    EXPECT_TRUE(Same(ObjHdr(p.heap(), frame)->bounds, k.frame));
    EXPECT_EQ(SpyCalls(oSetBounds).size(), size_t(k.changed));
    EXPECT_EQ(SpyCalls(oInval).size(), size_t(2 * k.changed));
    if (k.changed) {
      EXPECT_EQ(SpyCalls(oSetBounds)[0].object, c);
      EXPECT_EQ(SpyCalls(oSetBounds)[0].args[0], 0u);  // no rectangle: laid out from its parts
    }
  }
}

TEST_F(PanelLayoutTest, ArrayGridAndElementMove) {
  // Element in row 1, column 0 of a 2 x 3 grid of 20 x 30 cells.
  ObjID a = p_.AddControl(kSpyArray, R(0, 0, 200, 200));
  ObjID frame = p_.AddPart(a, kSpyPart, kPartContainerFrame, 0, R(0, 0, 10, 10));
  ObjID content = p_.AddPart(a, kSpyPart, kContentRectID, 0, R(1, 1, 9, 9));
  ObjID elem = p_.NewObject(kSpyPart, R(60, 40, 80, 70));
  ArrayObject* ar = PanelObj<ArrayObject>(heap(), a);
  ar->element = elem;
  // The fields hold the last visible index, not the count: 1 and 2 stand for two rows and three
  // columns.
  ar->visibleRows = 1;
  ar->visibleCols = 2;
  ar->elemRow = 1;
  ar->elemCol = 0;
  EXPECT_EQ(CalcElementRect(heap(), a), 1);
  // Row 1 starts at 60 with cells 20 high, so the grid starts at 40 and ends at 40+2*20=80; across
  // it runs from 40 to 40+3*30=130. The 1 is the frame's distance from the content.
  EXPECT_TRUE(Same(Bounds(frame), R(40 - 1, 40 - 1, 80 + 1, 130 + 1)));
  ObjHdr(heap(), content)->bounds = R(40, 40, 80, 130);  // what the layout does with the content
  EXPECT_EQ(CalcElementRect(heap(), a), 0);

  // The rows share one array, so the one that moves the element comes last. For h 135, (135-40)/30
  // gives column 3, an offset of 3*30=90 carried in the high half of the answer. A drag to the
  // same place keeps column 0 and pulls the point back to 135-90=45.
  static const struct Case {
    uInt32 mode;
    Point where;
    uInt32 answer;
    Point whereAfter;
    int16 col;
    // clang-format off
  } kCases[] = {
      {kObjEventClick, {65, 45}, 0, {65, 45}, 0},                       // in the element's cell
      {kObjEventDrag, {65, 135}, 0, {65, 45}, 0},                       // drag: the point comes back
      {kObjEventClick, {65, 135}, uInt32(90) << 16, {65, 135}, 3},      // three cells right
  };
  // clang-format on
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.mode * 1000 + k.where.h);
    SpyLog().clear();
    ObjEvent ev{k.mode, k.where, 0};
    EXPECT_EQ(ArrayMoveElementToPoint(heap(), a, &ev), k.answer);
    EXPECT_EQ(ev.where.h, k.whereAfter.h);
    EXPECT_EQ(PanelObj<ArrayObject>(heap(), a)->elemCol, k.col);
    EXPECT_EQ(SpyCalls(oOffset).size(), k.answer != 0 ? 1u : 0u);
  }
  // The log is cleared for each row, so this is the offset of the last one.
  ASSERT_EQ(SpyCalls(oOffset).size(), 1u);
  EXPECT_EQ(SpyCalls(oOffset)[0].object, elem);
  EXPECT_EQ(SpyCalls(oOffset)[0].args[0], uInt32(90) << 16);
}

TEST_F(PanelLayoutTest, RefNumFrameAndIndexDisplays) {
  ObjID r = p_.AddControl(kSpyControl, R(0, 0, 100, 100));
  ObjID frame = p_.AddPart(r, kSpyPart, kPartContainerFrame, 0, R(0, 0, 100, 100));
  ObjID content = p_.AddPart(r, kSpyPart, kContentRectID, 0, R(10, 10, 30, 30));
  EXPECT_EQ(RefNumFitFrame(heap(), r), 0);  // no inner object
  PanelObj<RefNumObject>(heap(), r)->inner = p_.NewObject(kSpyPart, R(10, 10, 30, 30));
  EXPECT_EQ(RefNumFitFrame(heap(), r), 0);
  ASSERT_EQ(SpyCalls(oInval).size(), 1u);
  EXPECT_EQ(SpyCalls(oInval)[0].args[0], 1u);  // the value only
  // The content no longer matches the inner object, so the frame is refitted: the inner rectangle
  // grown by 5 on each side, 10-5=5 and 30+5=35, whatever the frame was before.
  ObjHdr(heap(), content)->bounds = R(0, 0, 1, 1);
  EXPECT_EQ(RefNumFitFrame(heap(), r), 1);
  EXPECT_TRUE(Same(Bounds(frame), R(5, 5, 35, 35)));

  ObjID a = p_.AddControl(kSpyArray, R(0, 0, 100, 100));
  ObjID d0 = p_.AddPart(a, kSpyPart, kPartIndexDisplay, 0, R(10, 0, 25, 20));
  ObjID d1 = p_.AddPart(a, kSpyPart, kPartIndexDisplay, 1, R(40, 0, 55, 20));
  ObjID f30 = p_.AddPart(a, kSpyPart, kPartIndexFrame, 0, R(8, 0, 30, 22));
  // Walked from the last: d1 is met first and stays; d0 has ordinal 0 and stays.
  SpyLog().clear();
  ArrayStackIndexDisplays(heap(), a, 0);
  EXPECT_TRUE(SpyCalls(oOffset).empty());
  // The frame ends 2 below d0, the display met last: 25+2=27. The bottom of d1, at 55, does not
  // count.
  EXPECT_EQ(Bounds(f30).bottom, 27);
  (void)d0;
  // Reversed list order: d1 follows d0.
  PanelObj<DataDisplayObject>(heap(), a)->parts = p_.NewList({d1, d0, f30});
  SpyLog().clear();
  ArrayStackIndexDisplays(heap(), a, 0);
  ASSERT_EQ(SpyCalls(oOffset).size(), 1u);
  EXPECT_EQ(SpyCalls(oOffset)[0].object, d1);
  // d1 moves up from 40 to the bottom of d0 at 25, an offset of -15 in the low half. The uInt16
  // cast keeps the sign from spreading into the high half, where it would read as a horizontal
  // move.
  EXPECT_EQ(SpyCalls(oOffset)[0].args[0], uInt32(uInt16(int16(25 - 40))));
}

TEST_F(PanelLayoutTest, ChartDataTypeHidesSurplusValueDisplays) {
  ObjID g = p_.AddControl(kSpyGraph, R(0, 0, 100, 100));
  ObjID v[3];
  for (int16 i = 0; i < 3; ++i) v[i] = p_.AddPart(g, kSpyPart, kPartValueDisplay, i, R(0, 0, 5, 5));
  p_.AddPart(g, kSpyPart, kContentRectID, 0, R(0, 0, 50, 50));
  p_.AddPart(g, kSpyPart, kContentRectID, 1, R(50, 0, 99, 50));
  // Two content rectangles count as two plots, yet the kind set below keeps a single value
  // display, so the plot count does not decide how many stay shown.
  EXPECT_EQ(CountGraphPlots(heap(), g), 2);
  GraphObject* go = PanelObj<GraphObject>(heap(), g);
  go->kind = 1;  // a graph: one display kept
  // Set beforehand so that the check below can tell that the call clears it.
  go->ddo.hdr.flags |= kObjIndOutOfRange;
  EXPECT_EQ(ChartCheckDataType(heap(), g, 0, 0), 0);
  EXPECT_EQ(ObjHdr(heap(), g)->flags & kObjIndOutOfRange, 0u);
  EXPECT_EQ(ObjHdr(heap(), v[0])->flags & kObjHidden, 0u);
  EXPECT_NE(ObjHdr(heap(), v[1])->flags & kObjHidden, 0u);
  EXPECT_NE(ObjHdr(heap(), v[2])->flags & kObjHidden, 0u);
  EXPECT_EQ(SpyCalls(oInval).size(), 2u);
}

TEST(PlotHistories, ClearedToEmptyArrays) {
  // A 4-byte count, then two records of 60 bytes. The test uses a length at offset 20 of each
  // record and two array handles at 24 and 28.
  Handle h = DZNewHandleClear(4 + 2 * 60);
  Handle arrays[4];
  const int32 two = 2;
  std::memcpy(*h, &two, 4);
  for (int i = 0; i < 4; ++i) {
    arrays[i] = DZNewHandleClear(40);
    const int32 n = 9;
    std::memcpy(*arrays[i], &n, 4);
    // i/2 picks the record and i%2 the handle in it: i=3 lands at 4+60+24+4=92. Copying 4 bytes
    // relies on handles being 32 bits wide.
    std::memcpy(*h + 4 + (i / 2) * 60 + 24 + (i % 2) * 4, &arrays[i], 4);
  }
  const int32 len = 7;
  std::memcpy(*h + 4 + 20, &len, 4);
  std::memcpy(*h + 64 + 20, &len, 4);
  ClearPlotHistories(h);
  for (int i = 0; i < 4; ++i) {
    int32 n;
    std::memcpy(&n, *arrays[i], 4);
    EXPECT_EQ(n, 0);
    // Each array is cut to its count word but keeps its handle, so the test still disposes of all
    // four itself.
    EXPECT_EQ(DZGetHandleSize(arrays[i]), 4);
    DZDisposeHandle(arrays[i]);
  }
  int32 l0, l1;
  std::memcpy(&l0, *h + 24, 4);
  std::memcpy(&l1, *h + 84, 4);
  EXPECT_EQ(l0 | l1, 0);
  DZDisposeHandle(h);
}

TEST(KeyFocusEnd, PanelWithoutFocusIsLeftAlone) {
  PanelBuilder p;
  EXPECT_EQ(ForceEndKeyFocus(p.heap()), 0);
  EXPECT_EQ(HeapRoot(p.heap())->keyFocus, 0u);
  // Giving the top object the focus shows that 0 is also the answer when a focus was dropped; only
  // keyFocus tells the two cases apart.
  HeapRoot(p.heap())->keyFocus = p.top();
  EXPECT_EQ(ForceEndKeyFocus(p.heap()), 0);
  EXPECT_EQ(HeapRoot(p.heap())->keyFocus, 0u);
}

}  // namespace
