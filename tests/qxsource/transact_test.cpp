// The object-path stack, mouse transactions with a spy Front Panel, and the cursor table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eventq.h"
#include "image.h"
#include "instr.h"
#include "objheap.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "testkit.h"
#include "transact.h"
#include "window.h"

namespace {

using panelkit::PanelBuilder;
using panelkit::SpyCall;
using panelkit::SpyCalls;
using panelkit::SpyClass;
using panelkit::SpyLog;

// The fixture registers its spy under this class id and SetUp writes the same number into the top
// object. The two must agree, or messages sent to that object would not reach the spy.
constexpr int32 kSpyTop = 150;

TEST(ObjectPath, PathsNestOneFramePastTheEndOfTheCurrentOne) {
  ASSERT_NE(InitObjectPath(), nullptr);
  // The path top is a global shared with whatever ran before, so it is saved here and put back at
  // the end. Null stands for no path being in progress, and the first push then starts at the base
  // of the stack.
  ObjPathFrame* saved = gObjPathTop;
  gObjPathTop = nullptr;
  ObjPathFrame* before = PushObjectPath();
  EXPECT_EQ(before, nullptr);
  ObjPathFrame* first = gObjPathTop;
  EXPECT_EQ(reinterpret_cast<Ptr>(first), gObjPathStack);
  first[0] = ObjPathFrame{1, MakeResType("FPSC"), kPathToItem, 0};
  first[1] = ObjPathFrame{2, MakeResType("DDO "), kPathEnd, 0};
  first[2] = ObjPathFrame{0, 0, 0, 0};
  EXPECT_EQ(PushObjectPath(), first);
  // The current path ends at index 1, where kPathEnd stands. The new path starts at index 3, so
  // the frame at index 2 stays between the two.
  EXPECT_EQ(gObjPathTop, first + 3);
  EXPECT_EQ(gObjPathTop->kind, 0u);
  gObjPathTop = saved;
}

class Transaction : public testing::Test {
 protected:
  void SetUp() override {
    SpyLog().clear();
    // Only the class id in the heap block changes; the object itself stays as PanelBuilder made
    // it. TearDown puts kClassFrontPanel back before the panel is destroyed.
    ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kSpyTop);
    HeapRoot(p_.heap())->contentRect = Rect{0, 0, 100, 100};
  }
  // Static, because the lambda in AnswerEvent captures nothing but cmd and so has no access to the
  // fixture object.
  static inline std::vector<ObjEvent> events_;
  static inline std::vector<ObjReply> replies_;
  // The Front Panel answers cmd, recording the event and reply it was asked with.
  void AnswerEvent(int32 cmd) {
    events_.clear();
    replies_.clear();
    top_.Answer(oEvent, [cmd](const SpyCall& c) {
      ObjEvent ev;
      // args[0] and args[2] are the addresses of the event and the reply. Both are copied, so a
      // test can read them after the call has returned, and the reply is seen as it was before the
      // method answered.
      std::memcpy(&ev, reinterpret_cast<void*>(c.args[0]), sizeof ev);
      events_.push_back(ev);
      ObjReply r;
      std::memcpy(&r, reinterpret_cast<void*>(c.args[2]), sizeof r);
      replies_.push_back(r);
      return cmd;
    });
  }
  void TearDown() override { ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kClassFrontPanel); }
  // The point goes into the first four bytes of the event data, vertical first: v 20, h 30. That
  // lies inside the 100 by 100 content rectangle from SetUp.
  void Press(int32 code = weMouseDown) {
    WEvent e{};
    e.code = code;
    Point p{20, 30};
    std::memcpy(&e.data[0], &p, 4);
    DoMouseTransaction(&e, p_.heap());
  }
  // Members are destroyed in reverse order, so with the spy declared first the panel goes before
  // the class it was using.
  SpyClass top_{kSpyTop, kClassFrontPanel};
  PanelBuilder p_;
};

TEST_F(Transaction, AClickIsAskedOfTheTopObjectWithItsModeAndAFreshPath) {
  AnswerEvent(kCmdHit);
  ObjPathFrame* top = gObjPathTop;
  Press();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].mode, uInt32(kObjEventClick));
  EXPECT_EQ(events_[0].where.h, 30);
  EXPECT_EQ(gObjPathTop, top);  // restored
  EXPECT_TRUE(SpyCalls(oDoit).empty());
}

TEST_F(Transaction, TrackingSendsTheMouseDownFirstAndStopsWhenTheMethodLetsGo) {
  // The callbacks capture nothing and reach these values as statics. A static initializer runs
  // once only, hence the separate assignment on the next line.
  static ObjID tracked;
  tracked = p_.top();
  top_.Answer(oEvent, [](const SpyCall& c) {
    reinterpret_cast<ObjReply*>(c.args[2])->key.tracked = tracked;
    return int32(kCmdTrack);
  });
  static int32 firstCode;
  firstCode = 0;
  top_.Answer(oDoit, [](const SpyCall& c) {
    firstCode = reinterpret_cast<ObjReply*>(c.args[2])->key.event.code;
    return 0;  // no bit 0x1: no mouse event is waited for
  });
  Press();
  auto doits = SpyCalls(oDoit);
  ASSERT_EQ(doits.size(), 1u);
  EXPECT_EQ(doits[0].args[1], uInt32(kCmdTrack));
  EXPECT_EQ(firstCode, int32(weMouseDown));
  EXPECT_FALSE(WCaptureFlag());
}

TEST_F(Transaction, AVIWithFlag04000000ChangesNothingAndHoversTakeTheIdleStep) {
  panelkit::VIPanel vp;
  ASSERT_NE(vp.vi(), nullptr);
  HeapRoot(p_.heap())->vi = Handle(vp.vi());
  (*vp.vi())->flags |= 0x04000000u;
  Press(weMouseMove);
  EXPECT_TRUE(SpyCalls(oEvent).empty());
  (*vp.vi())->flags &= ~0x04000000u;
  AnswerEvent(kCmdIdle);
  Press(weMouseMove);
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(events_[0].mode, uInt32(kObjEventIdle));
  // The reply reaches the method with its rectangle already filled in: one unit high at the mouse,
  // 20 to 21 for v = 20.
  EXPECT_EQ(replies_[0].idle.rect.top, 20);
  EXPECT_EQ(replies_[0].idle.rect.bottom, 21);
  // The panel outlives vp, which goes at the end of this test, so the root must not keep its
  // handle.
  HeapRoot(p_.heap())->vi = nullptr;
}

TEST_F(Transaction, APopUpClickOnAPanelThatTakesNoneIsAHover) {
  AnswerEvent(kCmdIdle);
  HeapRoot(p_.heap())->windowFlags = kRootNoPopup;
  Press(wePopupClick);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].mode, uInt32(kObjEventIdle));
  EXPECT_EQ(replies_[0].popup.selector, 0);
  HeapRoot(p_.heap())->windowFlags = 0;
  Press(wePopupClick);
  // AnswerEvent is not called again, so the second press is appended and found at index 1.
  EXPECT_EQ(events_[1].mode, uInt32(kObjEventPopup));
  EXPECT_EQ(replies_[1].popup.selector, 1);
}

TEST_F(Transaction, DragsThatNothingTakesAndDragsLeavingAnotherPanel) {
  AnswerEvent(kCmdHit);
  uInt32 iterator[7] = {0, 0, 0, 1, 0xF0, 0, 0};
  WEvent e{};
  Point p{20, 30};
  std::memcpy(&e.data[0], &p, 4);
  // The enter has to come first: it sets the panel against which the leave at the end is compared.
  e.code = weDragEnter;
  EXPECT_EQ(PanelDragTransaction(p_.heap(), &e, iterator), 0);
  e.code = weDragOver;
  EXPECT_EQ(PanelDragTransaction(p_.heap(), &e, iterator), 77);
  EXPECT_EQ(events_.back().mode, uInt32(kObjEventDrag));
  // A drop on an object that answers 1 beeps and is refused; nothing is dropped.
  e.code = weDropFiles;
  EXPECT_EQ(PanelDragTransaction(p_.heap(), &e, iterator), 77);
  EXPECT_TRUE(SpyCalls(oDoit).empty());
  // Leaving a panel other than the one entered is ignored.
  PanelBuilder other;
  e.code = weDragLeave;
  EXPECT_EQ(PanelDragTransaction(other.heap(), &e, iterator), 0);
  EXPECT_TRUE(SpyCalls(oDoit).empty());
}

TEST(CursorTable, CursorsLoadOnceFromTheRunTimeFileAndOtherIndexesPassUnchanged) {
  panelkit::RunTimeFile rt;
  IMgrInit(350);
  EXPECT_EQ(LoadCursorRsrc(0), kNoErr);
  const ImageNumber hand = CursorSlotImage(0);
  ASSERT_NE(hand, 0);
  EXPECT_EQ(IGetKind(hand), uInt16(ImgCursor));
  EXPECT_EQ(LoadCursorRsrc(0), kNoErr);
  // The second load succeeds without replacing the image, so the slot still holds the same number.
  EXPECT_EQ(CursorSlotImage(0), hand);
  // The resource id is the index plus 20: 11 gives 31, and 5 below gives 25. The busy cursor does
  // not follow this rule.
  EXPECT_EQ(LoadCursorRsrc(11), kNoErr);  // 'CURS' 31
  for (int32 graph : {46, 47, 51, 52}) EXPECT_EQ(LoadCursorRsrc(graph), kNoErr) << graph;
  EXPECT_NE(LoadCursorRsrc(5), kNoErr);                 // 'CURS' 25 is not authored
  EXPECT_NE(LoadCursorRsrc(kBusyCursorIndex), kNoErr);  // id -2: the host's own busy cursor
  EXPECT_EQ(CursorSlotImage(5), 0);
  EXPECT_NE(LoadCursorRsrc(65), kNoErr);
  // Released while the image manager is still running; IMgrFinish comes after it.
  ReleaseCursorTable();
  EXPECT_EQ(CursorSlotImage(0), 0);
  IMgrFinish();
}

}  // namespace
