// Support routines of slides, knobs and arrays: needle count and selection from the slide's
// type, the knob's needle radius, and the array that encloses an object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatype.h"
#include "fpinval.h"
#include "instr.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Builds a descriptor: byte 0 is the total length, byte 2 the type code, and the body starts at
// byte 4. An empty body gives 4, 0, code, 0. The length has one byte here, so the whole must stay
// below 256.
Bytes Desc(uint8_t code, Bytes body = {}) {
  Bytes b(4 + body.size());
  b[2] = code;
  std::copy(body.begin(), body.end(), b.begin() + 4);
  b[0] = uint8_t(b.size());
  return b;
}

class NeedleTest : public testing::Test {
 protected:
  void SetUp() override { testkit::ClearAlerts(); }
  // The message after the check is evaluated only when the check fails, so element 0 is not read
  // from an empty list.
  void TearDown() override { EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0]; }
  ObjHeap heap() const { return vi_.heap(); }
  ObjID Object(int32 cls, ObjID owner, int16 partId = 0, int16 ordinal = 0, Rect r = Rect{0, 0, 10, 10}) {
    ObjID o = ObjNew(heap(), int32(gObjClassTable[cls]->instanceSize), cls);
    PanelObjHeader* h = ObjHdr(heap(), o);
    h->owner = owner;
    h->partId = partId;
    h->ordinal = ordinal;
    h->bounds = r;
    // Only classes tagged this way get a parts list here, so only their objects can take parts
    // with a part id.
    if (std::memcmp(gObjClassTable[cls]->tag + 4, "DDO ", 4) == 0) {
      ObjID parts = ObjNew(heap(), 4, kClassList);
      PanelObj<DataDisplayObject>(heap(), o)->parts = parts;
    }
    // An object with part id 0 gets the owner link but does not enter the owner's parts list.
    if (owner != 0 && partId != 0) {
      // The insertion works on a local copy of the list id, which is written back because the call
      // may change it.
      ObjID parts = PanelObj<DataDisplayObject>(heap(), owner)->parts;
      EXPECT_EQ(OListInsert(heap(), &parts, o, kOListAppend), kNoErr);
      PanelObj<DataDisplayObject>(heap(), owner)->parts = parts;
    }
    return o;
  }
  void Type(ObjID o, const Bytes& desc) {
    const TypeID id = AddTypeDesc(heap(), reinterpret_cast<const TypeDescriptor*>(desc.data()));
    ASSERT_NE(id, 0);
    PanelObj<DataDisplayObject>(heap(), o)->typeId = uInt32(id);
  }
  panelkit::VIPanel vi_;
};

// The moving parts are the sliders and fills where they stand (a hidden one too); the travel and
// other parts are not, and a knob has none.
TEST_F(NeedleTest, MovingPartsAreTheSlidersAndFills) {
  const ObjID slide = Object(kClassSlide, 0, 0, 0, Rect{0, 0, 100, 40});
  // Not empty at the start, so the check shows that the routine writes an empty rectangle when
  // there are no parts.
  Rect r{1, 1, 2, 2};
  SlideMovingPartsRect(heap(), slide, &r);
  EXPECT_TRUE(RectIsEmpty(&r)) << "no parts";
  (void)Object(kClassCosmetic, slide, kPartTravel, 0, Rect{0, 0, 100, 40});
  (void)Object(kClassCosmetic, slide, kPartNeedle, 0, Rect{40, 10, 50, 30});
  const ObjID second = Object(kClassCosmetic, slide, kPartNeedle, 1, Rect{70, 12, 75, 28});
  ObjHdr(heap(), second)->flags |= kObjHidden;
  (void)Object(kClassCosmetic, slide, kPartSlideFill, 0, Rect{45, 18, 90, 22});
  SlideMovingPartsRect(heap(), slide, &r);
  // The union of the needles at 40 to 50 and 70 to 75 and the fill at 45 to 90. Including the
  // travel part would have given a top of 0.
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 90);
  EXPECT_EQ(r.right, 30);
  const ObjID knob = Object(kClassKnob, 0, 0, 0, Rect{0, 0, 60, 60});
  (void)Object(kClassCosmetic, knob, kPartNeedle, 0, Rect{10, 10, 50, 50});
  SlideMovingPartsRect(heap(), knob, &r);
  EXPECT_TRUE(RectIsEmpty(&r)) << "a knob";
}

TEST_F(NeedleTest, NeedleCountAndSelection) {
  const ObjID slide = Object(kClassSlide, 0);
  for (int16 n = 0; n < 2; ++n)
    (void)Object(kClassCosmetic, slide, kPartNeedle, n, Rect{0, int16(10 * n), 5, int16(10 * n + 5)});
  EXPECT_EQ(SlideNeedleCount(heap(), slide), 1);  // no type: one needle
  Type(slide, Desc(kTDDbl));
  EXPECT_EQ(SlideNeedleCount(heap(), slide), 1);
  // The cluster body is a two-byte count, low byte first, then the two 4-byte member descriptors:
  // 10 bytes, or 14 with the header.
  Bytes members{2, 0};
  for (int i = 0; i < 2; ++i) {
    const Bytes d = Desc(kTDDbl);
    members.insert(members.end(), d.begin(), d.end());
  }
  Type(slide, Desc(kTDCluster, members));
  EXPECT_EQ(SlideNeedleCount(heap(), slide), 2);
  // With two needles the index is held between 0 and 1, so 5 becomes 1 and -3 becomes 0.
  static constexpr struct Case { int32 asked, current; } kCases[] = {{1, 1}, {5, 1}, {0, 0}, {-3, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.asked);
    SlideSelectNeedle(heap(), slide, c.asked);
    EXPECT_EQ(PanelObj<SlideObject>(heap(), slide)->needleIndex, uInt32(c.current));
  }
}

TEST_F(NeedleTest, KnobNeedleRadius) {
  // The radius is the diagonal of the needle's bounds, rounded down: 30 by 40 gives 50, and 2 by 3
  // gives the root of 13, about 3.6, so 3.
  static constexpr struct Case {
    int16 w, h;
    uInt32 radius;
  } kCases[] = {{30, 40, 50}, {1, 40, 40}, {40, 1, 40}, {0, 7, 7}, {2, 3, 3}, {1, 1, 1}};
  const ObjID knob = Object(kClassKnob, 0);
  const ObjID needle = Object(kClassCosmetic, knob, kPartNeedle, 1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.w * 100 + c.h);
    ObjHdr(heap(), needle)->bounds = Rect{10, 10, int16(10 + c.h), int16(10 + c.w)};
    KnobSetNeedleRadius(heap(), knob, 1);
    EXPECT_EQ(PanelObj<KnobObject>(heap(), knob)->needleRadius, c.radius);
  }
  // A needle of another ordinal is not there: the radius stays.
  KnobSetNeedleRadius(heap(), knob, 0);
  // The value 1 is what the last case of the table left.
  EXPECT_EQ(PanelObj<KnobObject>(heap(), knob)->needleRadius, 1u);
}

TEST_F(NeedleTest, EnclosingArray) {
  // The owner chain under test runs from numeric through cluster and array to this controller;
  // plain hangs directly from the controller and has no array above it.
  const ObjID dco = ObjNew(heap(), int32(sizeof(FPDataControllerObject)), kClassFPDataController);
  const ObjID array = Object(kClassArray, dco);
  const ObjID cluster = Object(kClassCluster, array, kPartValueDisplay);
  const ObjID numeric = Object(kClassNumeric, cluster, kPartValueDisplay);
  const ObjID plain = Object(kClassNumeric, dco);
  EXPECT_EQ(FindEnclosingArray(heap(), numeric), array);
  EXPECT_EQ(FindEnclosingArray(heap(), cluster), array);
  EXPECT_EQ(FindEnclosingArray(heap(), array), 0u);  // never the object itself
  EXPECT_EQ(FindEnclosingArray(heap(), plain), 0u);
  // A loop in a damaged owner chain ends the walk.
  ObjHdr(heap(), cluster)->owner = numeric;
  EXPECT_EQ(FindEnclosingArray(heap(), numeric), 0u);
  // The chain is mended before the disposals, which then go from the inner objects outwards to the
  // controller that owns them.
  ObjHdr(heap(), cluster)->owner = array;
  (void)ObjDispose(heap(), plain);
  (void)ObjDispose(heap(), numeric);
  (void)ObjDispose(heap(), cluster);
  (void)ObjDispose(heap(), array);
  (void)ObjDispose(heap(), dco);
}

}  // namespace
