// Overlap marking, the mouse region and invalidation, read back from a real window.
#include <gtest/gtest.h>

#include <windows.h>

#include "color.h"
#include "eventq.h"
#include "fpinval.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "testkit.h"
#include "window.h"

namespace {

using panelkit::PanelBuilder;

int32 NoEvents(WEvent*, uInt32) { return 0; }

class FPInval : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
    Rect r{100, 100, 300, 400};
    static const uInt8 kTitle[] = "\x05Panel";
    w_ = WNew(wkDocument, kTitle, NoEvents, &r, 0, 1, 0);
    ASSERT_NE(w_, nullptr);
    HeapRoot(p_.heap())->contentRect = Rect{0, 0, 200, 300};
  }
  void TearDown() override {
    if (void* rgn = FPObjectRegion(p_.heap())) DeleteObject(static_cast<HRGN>(rgn));
    WDispose(w_);
    (void)WEventLoop(0, 0);
    WDisposeEventQueue();
    EXPECT_TRUE(testkit::Alerts().empty());
  }
  HWND Host() { return static_cast<HWND>((*w_)->host); }
  void Attach() { HeapRoot(p_.heap())->window = w_; }
  // The update region's box in window coordinates, after a fresh validation.
  RECT UpdateBox() {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(Host(), r, FALSE);
    RECT box{};
    GetRgnBox(r, &box);
    DeleteObject(r);
    return box;
  }
  ObjID Cosmetic(Rect r, uInt32 fore = 0, uInt32 back = 0xFFFFFF) {
    ObjID c = p_.AddDecoration(kClassCosmetic, r);
    PanelObj<CosmeticObject>(p_.heap(), c)->foreground = fore;
    PanelObj<CosmeticObject>(p_.heap(), c)->background = back;
    return c;
  }
  bool Mark(ObjID c) { return (ObjHdr(p_.heap(), c)->flags & kObjOverlapped) != 0; }
  bool InMouseRgn(int x, int y) { return PtInRegion(static_cast<HRGN>((*w_)->mouseRgn), x, y) != 0; }

  PanelBuilder p_;
  WindowRec** w_ = nullptr;
};

TEST_F(FPInval, TheLowerOfTwoOverlappingCosmeticsIsMarkedAndBothAreInTheMouseRegion) {
  if (!Host()) GTEST_SKIP() << "no host window";
  Attach();
  ObjID lower = Cosmetic({10, 10, 50, 50});
  ObjID upper = Cosmetic({30, 30, 70, 70});
  ObjID apart = Cosmetic({100, 100, 120, 120});
  ObjID clear = Cosmetic({150, 150, 160, 160}, 0, kTransparent);
  ObjID under = Cosmetic({0, 190, 50, 250});  // lies under the hidden one
  ObjID hidden = Cosmetic({5, 200, 40, 240});
  ObjHdr(p_.heap(), hidden)->flags |= kObjHidden;
  EXPECT_EQ(OMarkUpdate(p_.heap(), p_.top()), 0);
  EXPECT_TRUE(Mark(lower));
  EXPECT_FALSE(Mark(upper));
  EXPECT_FALSE(Mark(apart));
  EXPECT_TRUE(Mark(clear));  // transparent: marked though nothing overlaps it
  EXPECT_FALSE(Mark(hidden));
  EXPECT_FALSE(Mark(under));  // the hidden object covers nothing
  for (auto [x, y] : {std::pair{12, 12}, {65, 65}, {110, 110}, {155, 155}, {220, 20}})
    EXPECT_TRUE(InMouseRgn(x, y)) << x;
  EXPECT_FALSE(InMouseRgn(90, 90));
  EXPECT_FALSE(InMouseRgn(250, 150));
  EXPECT_EQ((*w_)->mouseRgnState, 1u);
  // Marks follow the panel: the upper one moved away leaves the lower one unmarked.
  ObjHdr(p_.heap(), upper)->bounds = Rect{60, 60, 80, 80};
  (void)OMarkUpdate(p_.heap(), p_.top());
  EXPECT_FALSE(Mark(lower));
}

TEST_F(FPInval, MovedObjectsAreInvalidatedFourPixelsLargerOnceAndHiddenOnesNever) {
  if (!Host()) GTEST_SKIP() << "no host window";
  ObjID c = Cosmetic({10, 20, 30, 60});
  ObjID hidden = Cosmetic({100, 100, 120, 120});
  ObjHdr(p_.heap(), hidden)->flags |= kObjHidden;
  ObjHdr(p_.heap(), c)->flags |= kObjMoved;
  ValidateRect(Host(), nullptr);
  (void)OInval(p_.heap(), c, kInvalAll);  // no window yet: nothing
  RECT none = UpdateBox();
  EXPECT_TRUE(IsRectEmpty(&none));
  EXPECT_NE(ObjHdr(p_.heap(), c)->flags & kObjMoved, 0u);
  Attach();
  struct Step {
    ObjID obj;
    int32 mode;
    RECT box;
    // clang-format off
  } steps[] = {
      {c, kInvalAll, {20, 10, 64, 34}},   // 4 wider and taller, the flag then clear
      {c, kInvalAll, {20, 10, 60, 30}},
      {c, kInvalOutline, {19, 9, 61, 31}},  // the one-pixel edges of the rectangle grown by 1
      {hidden, kInvalAll, {0, 0, 0, 0}},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mode);
    ValidateRect(Host(), nullptr);
    (void)OInval(p_.heap(), s.obj, s.mode);
    RECT box = UpdateBox();
    EXPECT_EQ(box.left, s.box.left);
    EXPECT_EQ(box.top, s.box.top);
    EXPECT_EQ(box.right, s.box.right);
    EXPECT_EQ(box.bottom, s.box.bottom);
  }
  EXPECT_EQ(ObjHdr(p_.heap(), c)->flags & kObjMoved, 0u);
  // The outline is only its edges: the middle stays valid.
  ValidateRect(Host(), nullptr);
  (void)OInval(p_.heap(), c, kInvalOutline);
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(Host(), r, FALSE);
  EXPECT_TRUE(PtInRegion(r, 19, 9));
  EXPECT_FALSE(PtInRegion(r, 40, 20));
  DeleteObject(r);
}

TEST_F(FPInval, BoundsByMode) {
  ObjID big = p_.AddDecoration(kClassBigMultiCosmetic, {5, 5, 9, 9});
  PanelObj<BigMultiCosmeticObject>(p_.heap(), big)->count = 0;
  Rect r;
  (void)OGetBounds(p_.heap(), big, &r, 0);
  EXPECT_EQ(r.top, 32767);
  EXPECT_EQ(r.left, 32767);
  EXPECT_EQ(r.bottom, -32767);
  EXPECT_EQ(r.right, -32767);
  (void)OGetBounds(p_.heap(), big, &r, 1);
  EXPECT_EQ(r.top, 5);
  // An item count beyond the object reads only the items it holds.
  PanelObj<BigMultiCosmeticObject>(p_.heap(), big)->count = 1000;
  PanelObj<BigMultiCosmeticObject>(p_.heap(), big)->items[0].rect = Rect{1, 2, 3, 4};
  (void)OGetBounds(p_.heap(), big, &r, 0);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 4);
  // Mode 3 of a control: its main part and the shown parts anchored to it, grown by 1.
  ObjID num = p_.AddControl(kClassNumeric, {0, 0, 100, 100});
  p_.AddPart(num, kClassCosmetic, kPartFrame, 0, {10, 10, 20, 20});
  ObjID shown = p_.AddPart(num, kClassCosmetic, kPartLabel, 0, {30, 5, 40, 15}, kPartFrame);
  ObjID loose = p_.AddPart(num, kClassCosmetic, kPartUnitLabel, 0, {50, 50, 60, 60}, kPartFrame);
  ObjHdr(p_.heap(), shown)->flags |= kObjPartShown;
  (void)loose;  // anchored but not shown with its anchor
  (void)OGetBounds(p_.heap(), num, &r, 3);
  EXPECT_EQ(r.top, 9);
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.bottom, 41);
  EXPECT_EQ(r.right, 21);
  (void)OGetBounds(p_.heap(), num, &r, 2);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 20);
}

}  // namespace
