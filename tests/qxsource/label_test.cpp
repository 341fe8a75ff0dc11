// Decorations and labels by direct calls: hit rectangles, pop-up clicks, text clicks and
// scroll-bar clicks, hover cursors, a text dragged from another program and dropped onto a
// label, and edited item texts stored into a ring's or a Boolean's item list.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "dragsup.h"
#include "dropdata.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "support2.h"
#include "testkit.h"
#include "textmgr.h"

namespace {

constexpr ResType kCOSM = MakeResType("COSM");

class LabelTest : public testing::Test {
 protected:
  void SetUp() override { testkit::ClearAlerts(); }
  void TearDown() override {
    for (ObjID o : texts_) {
      TDispose(PanelObj<LabelObject>(heap(), o)->text);
      PanelObj<LabelObject>(heap(), o)->text = nullptr;
    }
    for (ObjID o : lists_) {
      AZDisposeHandle(PanelObj<MultiLabelObject>(heap(), o)->itemTexts);
      PanelObj<MultiLabelObject>(heap(), o)->itemTexts = nullptr;
    }
    gTypeDefContext = 0;
  }
  ObjHeap heap() const { return vp_.heap(); }
  void SetVIState(uInt32 v) { (*vp_.vi())->state = v; }
  // An object of the class with its header; a label gets a text record over its bounds.
  ObjID New(int32 cls, Rect bounds, uInt32 flags = 0, int16 partId = 0, const char* text = "label", uInt32 mode = 0x400,
            ObjID owner = 0) {
    const ObjID o = ObjNew(heap(), int32(gObjClassTable[cls]->instanceSize), cls);
    PanelObjHeader* h = ObjHdr(heap(), o);
    h->flags = flags;
    h->partId = partId;
    h->owner = owner;
    h->bounds = bounds;
    if (IsKindOfClass(heap(), o, kClassLabel)) {
      // A vertical scroll bar lies right of the text's frame, inside the label's bounds.
      Rect frame = bounds;
      if (mode & kTModeVScroll) frame.right = int16(frame.right - 16);
      PanelObj<LabelObject>(heap(), o)->text =
          TNew(&frame, mode, reinterpret_cast<const uInt8*>(text), uInt32(std::strlen(text)), 0, 0, 0xFFFFFF);
      if (mode & kTModeBars) TSetMode(PanelObj<LabelObject>(heap(), o)->text, mode, 0);
      texts_.push_back(o);
    }
    return o;
  }
  int32 Event(ObjID o, uInt32 mode, Point at) {
    ObjEvent e{mode, at, 0};
    reply_ = ObjReply{};
    std::memset(frames_, 0, sizeof frames_);
    return OEvent(heap(), o, &e, frames_, &reply_);
  }
  static std::string Text(TextRecord t) {
    Handle h = TGetText(t);
    uInt32 n = 0;
    std::memcpy(&n, *h, 4);
    return std::string(reinterpret_cast<const char*>(*h) + 4, n);
  }
  panelkit::VIPanel vp_;
  std::vector<ObjID> texts_, lists_;
  ObjReply reply_{};
  ObjPathFrame frames_[4];
};

// Which events a decoration or label answers, and how.
TEST_F(LabelTest, ClicksAndHoverOnDecorationsAndLabels) {
  const Rect r{10, 10, 30, 80};
  struct Case {
    const char* what;
    int32 cls;
    Rect bounds;
    uInt32 flags;
    int16 partId;
    uInt32 textMode;
    bool typeDef;
    bool textsLocked;
    uInt32 mode;
    Point at;
    int32 answer;
    bool textReply;  // the reply names the label's text and the label as its owner
    int32 cursor;    // for hover, -2 when not checked
    bool onePixel;   // the idle area is the point alone
    // clang-format off
  } kCases[] = {
      {"a one-pixel line is hit one pixel beside it", kClassCosmetic, {10, 40, 30, 41}, 0, 0, 0, false, false,
       kObjEventClick, {20, 41}, kCmdTrack, false, -2, false},
      {"but not two pixels beside", kClassCosmetic, {10, 40, 30, 41}, 0, 0, 0, false, false, kObjEventClick,
       {20, 42}, 0, false, -2, false},
      {"a pop-up click without a menu", kClassCosmetic, r, kObjNoPopup, 0, 0, false, false, kObjEventPopup,
       {20, 20}, kCmdHit, false, -2, false},
      {"an indicator's decoration is not tracked", kClassCosmetic, r, kObjIndicator, 0, 0, false, false,
       kObjEventClick, {20, 20}, kCmdHit, false, -2, false},
      {"a hidden one is not hit", kClassCosmetic, r, kObjHidden, 0, 0, false, false, kObjEventClick, {20, 20}, 0,
       false, -2, false},
      {"a free label's text is clicked into", kClassLabel, r, 0, 0, 0x400, false, false, kObjEventClick, {20, 20},
       kCmdText, true, -2, false},
      {"a locked label takes no click", kClassLabel, r, kObjTextLocked, 0, 0x400, false, false, kObjEventClick,
       {20, 20}, kCmdHit, false, -2, false},
      {"a label inside a type definition takes none", kClassLabel, r, 0, kPartLabel, 0x400, true, false,
       kObjEventClick, {20, 20}, kCmdHit, false, -2, false},
      {"a numeric's text there does", kClassLabel, r, 0, kPartTextDisplay, 0x400, true, false, kObjEventClick,
       {20, 20}, kCmdText, true, -2, false},
      {"unless the VI locks number and string texts", kClassLabel, r, 0, kPartTextDisplay, 0x400, false, true,
       kObjEventClick, {20, 20}, kCmdHit, false, -2, false},
      {"a locked label still scrolls", kClassLabel, r, kObjTextLocked | kObjIndicator, 0, 0x401 | kTModeVScroll | kTModeSmallBars,
       false, false, kObjEventClick, {20, -1}, kCmdText, true, -2, false},
      {"hover on the text: the text cursor", kClassLabel, r, 0, 0, 0x400, false, false, kObjEventIdle, {20, 20},
       kCmdIdle, false, 11, false},
      {"hover on a scroll bar: the arrow, one pixel", kClassLabel, r, 0, 0, 0x401 | kTModeVScroll | kTModeSmallBars, false, false,
       kObjEventIdle, {20, -1}, kCmdIdle, false, -1, true},
      {"hover on a text that only shows", kClassLabel, r, 0, 0, 0, false, false, kObjEventIdle, {20, 20},
       kCmdIdle, false, 0, false},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const ObjID o = New(c.cls, c.bounds, c.flags, c.partId, "label", c.textMode);
    gTypeDefContext = c.typeDef ? o : 0;
    SetVIState(c.textsLocked ? kVIStateTextPartsLocked : 0);
    Point at = c.at;
    if (at.h == -1) {  // in the vertical scroll bar, right of the text's frame
      TextRecord t = PanelObj<LabelObject>(heap(), o)->text;
      for (int16 h = c.bounds.left; h < c.bounds.right && at.h == -1; ++h)
        if (TPtInText(t, uInt32(uInt16(at.v)) | (uInt32(uInt16(h)) << 16)) == 1) at.h = h;
      ASSERT_NE(at.h, -1) << "no scroll bar inside the bounds";
    }
    EXPECT_EQ(Event(o, c.mode, at), c.answer);
    if (c.answer != 0) {
      EXPECT_EQ(frames_[0].object, o);
      EXPECT_EQ(frames_[0].kind, kCOSM);
      EXPECT_EQ(frames_[0].state, uInt32(kPathEnd));
    }
    if (c.textReply) {
      EXPECT_EQ(reply_.key.text, PanelObj<LabelObject>(heap(), o)->text);
      EXPECT_EQ(reply_.key.owner, o);
    }
    if (c.cursor != -2) { EXPECT_EQ(reply_.idle.cursor, c.cursor); }
    if (c.mode == kObjEventIdle) {
      const Rect& a = reply_.idle.rect;
      EXPECT_EQ(a.bottom - a.top == 1 && a.right - a.left == 1, c.onePixel);
    }
  }
  SetVIState(0);
}

// Text from another program dragged over an editable label: the drop mark follows the mouse,
// goes when the drag leaves, and the drop pastes the text by its length at the mark.
TEST_F(LabelTest, TextDroppedFromAnotherProgramIsPastedAtTheMark) {
  const Rect r{10, 10, 30, 200};
  const ObjID label = New(kClassLabel, r, 0, 0, "ab");
  droptest::TestData data;
  data.offerText = true;
  data.text = std::string("xy\0z", 4);  // the text ends at its terminator, inside the block
  DropRecord rec = nullptr;
  ASSERT_EQ(DropNewRecord(&rec, &data), kNoErr);
  DragIterator it;
  ASSERT_EQ(DragIterInitDrop(rec, kDropOle, &it), kNoErr);
  ASSERT_EQ(it.count, 1);
  auto over = [&](Point at) {
    ObjEvent e{kObjEventDrag, at, 0};
    reply_ = ObjReply{};
    reply_.where = at;
    std::memcpy(reply_.words, &it, sizeof it);
    std::memset(frames_, 0, sizeof frames_);
    return OEvent(heap(), label, &e, frames_, &reply_);
  };
  // Outside edit mode a label takes no drop.
  EXPECT_EQ(over(Point{20, 15}), kCmdHit);
  SetVIState(kVIStateUpdatePending);
  EXPECT_EQ(over(Point{20, 15}), kCmdDragOver);
  EXPECT_EQ(reply_.words[1], label);  // the drop object
  std::memcpy(&it, reply_.words, sizeof it);
  ObjReply step{};
  std::memcpy(step.drop.iterator, &it, sizeof it);
  auto doit = [&](int32 command, Point at) {
    step.where = at;
    frames_[0] = ObjPathFrame{label, kCOSM, kPathEnd, 0};
    frames_[1] = ObjPathFrame{0, 0, 0, 0};
    return ODoit(heap(), label, frames_, command, &step);
  };
  // Moving inside moves the mark behind the last character; leaving ends it.
  EXPECT_EQ(doit(kCmdDragOver, Point{20, 199}), int32(kResGoOn));
  EXPECT_EQ(TGetDropCaretOffset(), 2);
  EXPECT_EQ(doit(kCmdDragOver, Point{40, 20}), 0);
  // Back in, then the drop: the text is pasted at the mark and selected.
  EXPECT_EQ(over(Point{20, 199}), kCmdDragOver);
  EXPECT_EQ(doit(kCmdDrop, Point{20, 199}) & int32(kResNoMemory), 0);
  TextRecord t = PanelObj<LabelObject>(heap(), label)->text;
  EXPECT_EQ(Text(t), "abxy");
  uInt32 s = 0, e = 0;
  (void)TGetSelection(t, &s, &e);
  EXPECT_EQ(s, 2u);
  EXPECT_EQ(e, 4u);
  // A drop that names no drop object pastes nothing.
  step.drop.iterator[1] = 0;
  EXPECT_EQ(doit(kCmdDrop, Point{20, 20}), 0);
  EXPECT_EQ(Text(t), "abxy");
  TDeactivate(t, 0);
  SetVIState(0);
  DropDisposeRecord(rec);
  testkit::ClearAlerts();
}

// Edited item texts: stored as the shown item's text, a Boolean's pressed texts with it, and
// Shift+Enter in a ring's item text adds an empty item after the shown one.
TEST_F(LabelTest, EditedItemTextsGoIntoTheItemList) {
  struct Case {
    const char* what;
    int32 ownerClass;
    int16 partId;
    int32 items;
    uInt32 mods;
    std::vector<std::string> after;
    uInt32 answer;  // bits that must be set
    // clang-format off
  } kCases[] = {
      {"a Boolean in state 0 changes its texts 0 and 2", kClassBoolean, kPartBoolean2, 4, 0,
       {"new", "on", "new", "on down"}, kResTextChanged},
      {"a ring's item text at item 1", kClassRing, kPartItemTexts, 3, 0, {"a", "new", "c"}, kResTextChanged},
      {"Shift+Enter adds an empty item after it", kClassRing, kPartItemTexts, 3, wmShift, {"a", "new", "", "c"},
       kResItemAdded | kResTextChanged | kResDataChanged | kResGoOn},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const ObjID owner = New(c.ownerClass, Rect{0, 0, 40, 100});
    // The owner's value: 1 for the ring, state 0 for the Boolean, in a data space of its own.
    static Handle ds;
    ds = DZNewHandleClear(8);
    (*reinterpret_cast<int16**>(ds))[0] = c.ownerClass == kClassRing ? 1 : 0;
    panelkit::SpyClass spy{c.ownerClass, c.ownerClass};
    spy.Answer(oGetData, [](const panelkit::SpyCall& call) {
      *reinterpret_cast<Handle*>(call.args[2]) = ds;
      return 0;
    });
    const ObjID ml = New(kClassMultiLabel, Rect{2, 2, 20, 90}, 0, c.partId, "", 0x400, owner);
    const char* names[] = {"a", "b", "c"};
    const char* bools[] = {"off", "on", "off down", "on down"};
    Handle list = AZNewHandleClear(4);
    for (int32 i = 0; i < c.items; ++i) {
      const char* s = c.ownerClass == kClassBoolean ? bools[i] : names[i];
      uInt8 p[32] = {uInt8(std::strlen(s))};
      std::memcpy(p + 1, s, p[0]);
      ASSERT_EQ(StrListInsert(list, p, i), kNoErr);
    }
    PanelObj<MultiLabelObject>(heap(), ml)->itemTexts = list;
    lists_.push_back(ml);
    TextRecord t = PanelObj<LabelObject>(heap(), ml)->text;
    ASSERT_EQ(TSetText(t, reinterpret_cast<const uInt8*>("new"), 3), kNoErr);
    ObjHdr(heap(), ml)->flags |= kObjTextChanged;
    ObjReply key{};
    key.key.event.code = weKey;
    key.key.event.data[2] = c.mods;
    key.key.event.data[4] = uInt32(vkEnter);
    ObjPathFrame f[2] = {{ml, kCOSM, kPathEnd, 0}, {0, 0, 0, 0}};
    const uInt32 r = uInt32(ODoit(heap(), ml, f, kCmdText, &key));
    EXPECT_EQ(r & c.answer, c.answer) << std::hex << r;
    std::vector<std::string> got;
    for (int32 i = 0; i < int32(*reinterpret_cast<uInt32*>(*list)); ++i) {
      PStr s = StrListGet(list, i);
      got.emplace_back(reinterpret_cast<const char*>(s + 1), s[0]);
    }
    EXPECT_EQ(got, c.after);
    if (c.mods & wmShift) {
      EXPECT_EQ(PanelObj<MultiLabelObject>(heap(), ml)->word40, 2u);
      EXPECT_EQ(Text(t), "");
      TDeactivate(t, 0);
    }
    DZDisposeHandle(ds);
  }
}

// An empty item list is a failure report, and an owner without data answers 0x10.
TEST_F(LabelTest, ItemTextsWithoutAListOrData) {
  const ObjID ring = New(kClassRing, Rect{0, 0, 40, 100});
  const ObjID ml = New(kClassMultiLabel, Rect{2, 2, 20, 90}, 0, kPartItemTexts, "x", 0x400, ring);
  ObjReply key{};
  key.key.event.code = weKey;
  key.key.event.data[4] = uInt32(vkEnter);
  ObjPathFrame f[2] = {{ml, kCOSM, kPathEnd, 0}, {0, 0, 0, 0}};
  panelkit::SpyClass spy{kClassRing, kClassRing};
  spy.Answer(oGetData, [](const panelkit::SpyCall&) { return 0; });
  EXPECT_EQ(uInt32(ODoit(heap(), ml, f, kCmdText, &key)) & kResNoMemory, uInt32(kResNoMemory));
  static Handle ds;
  ds = DZNewHandleClear(8);
  spy.Answer(oGetData, [](const panelkit::SpyCall& call) {
    *reinterpret_cast<Handle*>(call.args[2]) = ds;
    return 0;
  });
  testkit::ClearAlerts();
  (void)ODoit(heap(), ml, f, kCmdText, &key);
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
  TDeactivate(PanelObj<LabelObject>(heap(), ml)->text, 0);
  DZDisposeHandle(ds);
}

}  // namespace
