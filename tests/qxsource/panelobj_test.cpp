// Event and doit of data display objects and Booleans, driven by direct calls with spy parts
// and spy controllers; the object-path stack's bound.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data.h"
#include "instr.h"
#include "datatype.h"
#include "objlist.h"
#include "eventq.h"
#include "keytrans.h"
#include "memory.h"
#include "objheap.h"
#include "objmsg.h"
#include "panel.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldisp.h"
#include "panldraw.h"
#include "testkit.h"
#include "transact.h"

namespace {

using panelkit::PanelBuilder;
using panelkit::SpyCall;
using panelkit::SpyCalls;
using panelkit::SpyClass;
using panelkit::SpyLog;

// These class ids belong to the spies. Each SpyClass below pairs one of them with a real class, so
// an object stored with the id is handled like that class while the test chooses its answers.
constexpr int32 kSpyControl = 151;
constexpr int32 kSpyPart = 152;
constexpr int32 kSpyPart2 = 153;
constexpr int32 kSpyController = 154;
// The kind a control's own frame carries in an object path; the tests look for it to tell whether
// the event method wrote a frame.
constexpr ResType kDDO = MakeResType("DDO ");

// Key focus given during a test: its saved path goes with it.
void ReleaseFocus(ObjHeap h) {
  // The handle word is nulled once its handle is disposed of, so a second call, or a call when
  // focus was never given, does nothing more.
  HeapRoot(h)->keyFocus = 0;
  if (HeapRoot(h)->keyFocusPath != nullptr) AZDisposeHandle(HeapRoot(h)->keyFocusPath);
  HeapRoot(h)->keyFocusPath = nullptr;
}

// The default point (15, 15) lies inside the control's bounds {10, 10, 40, 60} and so inside a
// part added with the default rectangle.
ObjEvent Event(uInt32 mode, int16 v = 15, int16 h = 15) { return ObjEvent{mode, Point{v, h}, 0}; }

// A spy control (shaped like a data display object) with up to two spy parts.
class DDOEvent : public testing::Test {
 protected:
  void SetUp() override {
    SpyLog().clear();
    control_ = p_.AddControl(kSpyControl, Rect{10, 10, 40, 60}, int32(sizeof(DataDisplayObject)));
    // The list is empty but present, so AddPart has a list to extend and the rows without parts
    // still have a valid one.
    PanelObj<DataDisplayObject>(p_.heap(), control_)->parts = p_.NewList({});
  }
  void TearDown() override { ReleaseFocus(p_.heap()); }
  ObjID AddPart(int32 cls, int16 id, Rect r = Rect{10, 10, 40, 60}) { return p_.AddPart(control_, cls, id, 0, r); }
  void SetFlags(uInt32 f) { ObjHdr(p_.heap(), control_)->flags = f; }
  uInt32 Flags() { return ObjHdr(p_.heap(), control_)->flags; }
  // Sends one event straight to the event method. The frames are first filled with 0xEE, so a kind
  // of 'DDO ' in frame 0 afterwards can only come from this call, and the reply starts cleared so
  // nothing from an earlier call passes for an answer.
  int32 Ask(uInt32 mode) {
    ObjEvent e = Event(mode);
    std::memset(frames_, 0xEE, sizeof frames_);
    reply_ = ObjReply{};
    return DDOOEventMethod(p_.heap(), control_, &e, frames_, &reply_);
  }
  bool FrameWritten() const { return frames_[0].kind == kDDO; }
  // The spies are declared before the panel builder. Members are destroyed in reverse order, so
  // the panel goes while the classes of its objects are still in place; keep this order.
  SpyClass control_spy_{kSpyControl, kClassDataDisplayObject, "QXCTDDO "};
  SpyClass part_{kSpyPart, kClassCosmetic};
  SpyClass part2_{kSpyPart2, kClassCosmetic};
  PanelBuilder p_;
  ObjID control_ = 0;
  ObjPathFrame frames_[8];
  ObjReply reply_{};
};

// Each row sets the control's flags, may add one part with a fixed answer, sends one event and
// checks both the command and whether a frame was written. The two are separate: a disabled
// control answers kCmdHit to a click without a frame, but to a hover with one.
TEST_F(DDOEvent, TheRulesEveryControlObeys) {
  struct Case {
    const char* what;
    uInt32 flags;
    bool withPart;
    int32 partAnswer;
    int16 partId;
    uInt32 mode;
    int32 command;
    bool frame;
  };
  // For an indicator the part id decides. A part 17 that answers kCmdTrack has its answer passed
  // on, while the same answer from part 21 becomes kCmdHit; likewise kCmdText passes from part 10
  // but not from part 21.
  const Case cases[] = {
      {"hidden", kObjHidden, true, kCmdTrack, 21, kObjEventClick, 0, false},
      {"disabled click", kObjDisabled, true, kCmdTrack, 21, kObjEventClick, kCmdHit, false},
      {"disabled hover", kObjDisabled | kObjGreyed, true, kCmdIdle, 21, kObjEventIdle, kCmdHit, true},
      {"no parts, hover", 0, false, 0, 0, kObjEventIdle, kCmdIdle, true},
      {"no parts, click", 0, false, 0, 0, kObjEventClick, kCmdHit, true},
      {"no parts, pop-up", 0, false, 0, 0, kObjEventPopup, kCmdPopup, true},
      {"no parts, pop-up without menu", kObjNoPopup, false, 0, 0, kObjEventPopup, kCmdHit, true},
      {"no part hit", 0, true, 0, 21, kObjEventClick, 0, true},
      {"operable control tracks", 0, true, kCmdTrack, 21, kObjEventClick, kCmdTrack, true},
      {"indicator: button part does not track", kObjIndicator, true, kCmdTrack, 21, kObjEventClick, kCmdHit, true},
      {"indicator: scale part tracks", kObjIndicator, true, kCmdTrack, 17, kObjEventClick, kCmdTrack, true},
      {"indicator: caret in part 10", kObjIndicator, true, kCmdText, 10, kObjEventClick, kCmdText, true},
      {"indicator: no text in part 21", kObjIndicator, true, kCmdText, 21, kObjEventClick, kCmdHit, true},
      {"indicator hover over a button", kObjIndicator, true, kCmdIdle, 21, kObjEventIdle, kCmdIdle, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpyLog().clear();
    // A fresh list for each row, or the part added by an earlier row would still be asked. The log
    // is cleared for the same reason: the pop-up count below must cover this row alone.
    PanelObj<DataDisplayObject>(p_.heap(), control_)->parts = p_.NewList({});
    SetFlags(c.flags);
    if (c.withPart) {
      AddPart(kSpyPart, c.partId);
      const int32 answer = c.partAnswer;
      part_.Answer(oEvent, [answer](const SpyCall& call) {
        // For the event message args[2] is the reply. The part leaves cursor 11 there so that the
        // last check of the loop can see whether the control kept it or cleared it.
        if (answer == kCmdIdle) reinterpret_cast<ObjReply*>(call.args[2])->idle.cursor = 11;
        return answer;
      });
    }
    EXPECT_EQ(Ask(c.mode), c.command);
    EXPECT_EQ(FrameWritten(), c.frame);
    if (c.command == kCmdPopup) { EXPECT_EQ(SpyCalls(oPopup).size(), 1u); }
    // The tracked object is the control itself, although it was the part that asked for tracking.
    if (c.command == kCmdTrack) { EXPECT_EQ(reply_.key.tracked, control_); }
    // When the control is hit without parts, the path must stop at it: frame 0 is marked as the
    // end and frame 1 has kind 0, which closes the path. The disabled click is left out because it
    // writes no frame.
    if (c.command == kCmdHit && c.frame && !c.withPart) {
      EXPECT_EQ(frames_[0].state, uInt32(kPathEnd));
      EXPECT_EQ(frames_[1].kind, 0u);
    }
    // The part set cursor 11, so a 0 here shows that the indicator wiped the part's cursor and did
    // not merely find none.
    if (std::strcmp(c.what, "indicator hover over a button") == 0) { EXPECT_EQ(reply_.idle.cursor, 0); }
  }
}

TEST_F(DDOEvent, TheFirstPartThatAnswersWinsAndTheContextWordsComeBack) {
  // This part neither contains the event point (15, 15) nor gives an answer other than 0, so the
  // search has to go on to the second part.
  AddPart(kSpyPart, 21, Rect{0, 0, 1, 1});
  const ObjID second = AddPart(kSpyPart2, 22);
  part_.Answer(oEvent, [](const SpyCall&) { return 0; });
  static int32 seenInPart;
  part2_.Answer(oEvent, [](const SpyCall&) {
    seenInPart = gInPartMessage;
    return int32(kCmdTrack);
  });
  ObjHdr(p_.heap(), second)->ordinal = 3;
  // The word is 0 before the call, must read 1 while the part is being asked, and must be 0 again
  // afterwards; a value left at 1 would be seen by later messages.
  gInPartMessage = 0;
  EXPECT_EQ(Ask(kObjEventClick), kCmdTrack);
  EXPECT_EQ(seenInPart, 1);
  EXPECT_EQ(gInPartMessage, 0);
  // Indexes into the parts list count from 0, so 1 is the second part; the reply's part id and
  // ordinal must come from that same part.
  EXPECT_EQ(frames_[0].index, 1u);
  EXPECT_EQ(reply_.partId, 22);
  EXPECT_EQ(reply_.ordinal, 3);
}

TEST_F(DDOEvent, ASelectedObjectDraggedOverItselfRefusesTheDrag) {
  AddPart(kSpyPart, 21);
  part_.Answer(oEvent, [](const SpyCall&) { return 12; });
  // The refusal depends on the control being in the heap's selection as well as on the source kind
  // set below.
  HeapRoot(p_.heap())->selection = p_.NewList({control_});
  ObjEvent e = Event(kObjEventDrag);
  reply_ = ObjReply{};
  reply_.words[4] = 0xF0;  // the drag iterator's source kind: from inside
  // The method is called directly because Ask would clear the reply and with it the source kind in
  // words[4].
  EXPECT_EQ(DDOOEventMethod(p_.heap(), control_, &e, frames_, &reply_), kCmdHit);
  reply_.words[4] = 1;  // a drag from the shell goes on to the parts
  // The answer 12 is the spy part's own, so seeing it here proves that the parts were asked this
  // time.
  EXPECT_EQ(DDOOEventMethod(p_.heap(), control_, &e, frames_, &reply_), 12);
}

class DDODoit : public DDOEvent {
 protected:
  // Builds a path by hand and sends one key down it. With the default state the path ends at the
  // control, so the key is handled at its own level; with kPathToPart the index picks the part
  // that is offered the key. Frame 2 has kind 0 and closes the path.
  uInt32 Key(int16 vkey, uInt32 state = kPathEnd, uInt32 index = 0) {
    frames_[0] = ObjPathFrame{control_, kDDO, state, index};
    frames_[1] = ObjPathFrame{0, MakeResType("COSM"), kPathEnd, 0};
    frames_[2] = ObjPathFrame{0, 0, 0, 0};
    reply_ = ObjReply{};
    reply_.key.event.code = weKey;
    // The cast to 16 bits comes first, so a negative key code is not sign-extended: -1 would be
    // stored as 0x0000FFFF and not as 0xFFFFFFFF.
    reply_.key.event.data[4] = uInt32(uInt16(vkey));
    reply_.key.event.data[3] = 'a';
    return DDOODoitMethod(p_.heap(), control_, frames_, kCmdText, &reply_);
  }
};

TEST_F(DDODoit, KeysAtTheControlsOwnLevel) {
  EXPECT_EQ(Key(kKeyCtrlUp), 0x100801u);
  EXPECT_EQ(Key(vkAscii), uInt32(kResGoOn));
  // Tab onto a control that Tab skips passes on; a key binding still gives it focus.
  SetFlags(kObjSkipTab);
  EXPECT_EQ(Key(kKeyNextControl), uInt32(kResTabNext));
  EXPECT_EQ(HeapRoot(p_.heap())->keyFocus, 0u);
  (void)PushObjectPath();
  const uInt32 r = Key(kKeyBound);
  EXPECT_EQ(r, uInt32(kResGoOn));
  EXPECT_EQ(HeapRoot(p_.heap())->keyFocus, control_);
  EXPECT_TRUE(Flags() & kObjKeyFocusShown);
  // Finish at the focus control ends focus.
  EXPECT_EQ(Key(vkFinish), 0u);
  EXPECT_FALSE(Flags() & kObjKeyFocusShown);
  // The path pushed above is dropped here, so later tests do not start from this control's path.
  gObjPathTop = nullptr;
}

TEST_F(DDODoit, AnIndicatorSwallowsTypedKeysThatItsPartDoesNotTake) {
  AddPart(kSpyPart, kPartTextDisplay);
  // The part would report changed text for whatever key reaches it, so a plain kResGoOn below
  // means the key was stopped at the control.
  part_.Answer(oDoit, [](const SpyCall&) { return int32(kResGoOn | kResTextChanged); });
  SetFlags(kObjIndicator);
  EXPECT_EQ(Key(vkAscii, kPathToPart, 0), uInt32(kResGoOn));
  EXPECT_TRUE(SpyCalls(oDoit).empty());
  // Copy reaches the part.
  EXPECT_NE(Key(vkCopy, kPathToPart, 0) & kResTextChanged, 0u);
  // The log is not cleared between the two keys, so a count of 1 covers both: the typed key sent
  // nothing and Copy sent one message.
  EXPECT_EQ(SpyCalls(oDoit).size(), 1u);
}

TEST_F(DDODoit, AnAttributeAccessThatLeavesABadPartIdStillAnswers) {
  // For the attribute message the reply is args[0], not args[2] as for events. The spy overwrites
  // the part id there, and the test checks that the 0x200 in its answer still reaches the caller.
  control_spy_.Answer(oAttr, [](const SpyCall& c) {
    reinterpret_cast<ObjReply*>(c.args[0])->partId = 81;
    return 0x200;
  });
  frames_[0] = ObjPathFrame{control_, kDDO, kPathEnd, 0};
  frames_[1] = ObjPathFrame{0, 0, 0, 0};
  reply_ = ObjReply{};
  EXPECT_EQ(DDOODoitMethod(p_.heap(), control_, frames_, kCmdAttribute, &reply_) & 0x200u, 0x200u);
}

// ---- Booleans: a real Boolean whose value bit the spy controller places in a data space ----

class BoolDoit : public testing::Test {
 protected:
  void SetUp() override {
    SpyLog().clear();
    // Display is deferred while these tests flip values; TearDown sets the word back to 0 for the
    // tests that follow.
    gDeferDisplay = 1;
    ds_ = DZNewHandleClear(16);
    bool_ = p_.AddControl(kClassBoolean, Rect{10, 10, 40, 70});
    button_ = p_.AddPart(bool_, kClassCosmetic, kPartBoolean1, 0, Rect{10, 10, 40, 70});
    // Added after the button, so it is entry 1 of the parts list; Track relies on this order when
    // it sets the path index.
    on_ = p_.AddPart(bool_, kClassCosmetic, 63, 0, Rect{0, 0, 5, 5});
    // The controller's class word is overwritten with the spy's id, so the Boolean's requests for
    // its data go to dco_ below. TearDown restores the real class before the panel is destroyed.
    ObjBlockOf(p_.heap(), p_.ControllerOf(bool_))->classId = uInt32(kSpyController);
    static Handle ds;
    // Assigned on each SetUp and not as an initializer, which would run once and leave later tests
    // with the handle of a data space already disposed of.
    ds = ds_;
    // The value sits at byte offset 5 (odd): its bit address is (5 + 2) * 8.
    dco_.Answer(oGetData, [](const SpyCall& c) {
      *reinterpret_cast<Handle*>(c.args[2]) = ds;
      return BoolBitAddress(5);
    });
  }
  void TearDown() override {
    ObjBlockOf(p_.heap(), p_.ControllerOf(bool_))->classId = uInt32(kClassFPDataController);
    gDeferDisplay = 0;
    // A track left open by a test, such as one that ends after a mouse-down, must not be taken up
    // by the next test.
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    ReleaseFocus(p_.heap());
    DZDisposeHandle(ds_);
  }
  // The value's 16-bit word starts at byte 4; bit 7 - 4 = 3 of it... as the data layer reads it.
  bool Value() const {
    uInt16 w;
    std::memcpy(&w, *ds_ + BitAddressWord(BoolBitAddress(5)), 2);
    return (w & BitAddressMask(BoolBitAddress(5))) != 0;
  }
  // Sends one tracking event to a part, the button when none is named. The reply is not cleared
  // between calls, unlike in Key; the event code and the point, two 16-bit numbers copied as 4
  // bytes, are written afresh each time.
  uInt32 Track(int32 code, ObjID part = 0, Point where = Point{20, 20}) {
    const int32 index = part == on_ ? 1 : 0;
    frames_[0] = ObjPathFrame{bool_, kDDO, kPathToPart, uInt32(index)};
    frames_[1] = ObjPathFrame{part == 0 ? button_ : part, MakeResType("COSM"), kPathEnd, 0};
    frames_[2] = ObjPathFrame{0, 0, 0, 0};
    reply_.key.event.code = code;
    std::memcpy(&reply_.key.event.data[0], &where, 4);
    return BoolODoitMethod(p_.heap(), bool_, frames_, kCmdTrack, &reply_);
  }
  uInt32 Key(int16 vkey, uInt32 ch = 0, uInt32 mods = 0) {
    frames_[0] = ObjPathFrame{bool_, kDDO, kPathEnd, 0};
    frames_[1] = ObjPathFrame{0, 0, 0, 0};
    reply_ = ObjReply{};
    reply_.key.event.code = weKey;
    reply_.key.event.data[2] = mods;
    reply_.key.event.data[3] = ch;
    reply_.key.event.data[4] = uInt32(uInt16(vkey));
    return BoolODoitMethod(p_.heap(), bool_, frames_, kCmdText, &reply_);
  }
  void SetFlags(uInt32 f) { ObjHdr(p_.heap(), bool_)->flags = f; }
  SpyClass dco_{kSpyController, kClassFPDataController};
  PanelBuilder p_;
  Handle ds_ = nullptr;
  ObjID bool_ = 0, button_ = 0, on_ = 0;
  ObjPathFrame frames_[4];
  ObjReply reply_{};
};

TEST_F(BoolDoit, TheBitAtAnOddOffsetIsTheOneTheDataLayerReads) {
  EXPECT_EQ(BoolBitAddress(5), 56);
  Track(weMouseDown);
  EXPECT_TRUE(Value());
  // Only the value's own bit changed: the word at byte 6 (bit address 56 -> byte 7 cleared of 8).
  int32 set = 0;
  // Counts non-zero bytes of a space that began zeroed, so 1 means that the press touched no other
  // byte.
  for (int32 i = 0; i < 16; ++i) set += (*ds_)[i] != 0;
  EXPECT_EQ(set, 1);
}

TEST_F(BoolDoit, MechanicalActionsFollowTheTrackingEvents) {
  struct Step {
    int32 code;
    Point where;
    bool value;   // after the step
    bool goesOn;  // bit 0x1 of the answer
  };
  // The button's bounds are {10, 10, 40, 70}: (20, 20) is on it and (100, 100) is off it.
  const Point in{20, 20}, off{100, 100};
  // The flags choose when the value flips and whether it flips back. With 0x10000, the press sets
  // TRUE, dragging off keeps it, and the end of the track puts FALSE back and stops asking for
  // more events.
  struct Case {
    const char* what;
    uInt32 flags;
    std::vector<Step> steps;
  };
  // clang-format off
  const Case cases[] = {
      {"switch flips once at mouse-down", 0, {{weMouseDown, in, true, false}, {weMouseUp, in, true, true}}},
      {"release-acting, dragged off and released keeps the value", 0x40000,
       {{weMouseDown, in, false, true}, {weMouseMove, off, false, true}, {weMouseUp, off, false, false}}},
      {"release-acting, dragged back on flips at release", 0x40000,
       {{weMouseDown, in, false, true}, {weMouseMove, off, false, true}, {weMouseMove, in, false, true},
        {weMouseUp, in, true, false}}},
      {"release-acting cut off keeps the value", 0x40000, {{weMouseDown, in, false, true}, {weTrackEnd, in, false, false}}},
      {"latch until release flips back when cut off", 0x10000,
       {{weMouseDown, in, true, true}, {weMouseMove, off, true, true}, {weTrackEnd, in, false, false}}},
      {"latch that stays at release", 0x30000, {{weMouseDown, in, true, true}, {weMouseUp, in, true, false}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(*ds_, 0, 16);
    SetFlags(c.flags);
    // Reset per row and not per step, since the steps of a row are one track and share this state.
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    for (const Step& s : c.steps) {
      const uInt32 r = Track(s.code, 0, s.where);
      EXPECT_EQ(Value(), s.value) << "event " << s.code;
      EXPECT_EQ((r & kResGoOn) != 0, s.goesOn) << "event " << s.code;
    }
  }
}

TEST_F(BoolDoit, PartsThatOnlyTurnTheValueOn) {
  std::memset(*ds_, 0, 16);
  // The button flips the value on a press; this part only sets it. A second press therefore has to
  // report neither changed data nor a wish for more events.
  Track(weMouseDown, on_);
  EXPECT_TRUE(Value());
  const uInt32 r = Track(weMouseDown, on_);  // TRUE already: nothing changes
  EXPECT_TRUE(Value());
  EXPECT_EQ(r & (kResGoOn | kResDataChanged), 0u);
}

TEST_F(BoolDoit, KeysWithFocus) {
  // Space flips the value, 't' sets it and 'F' and '0' clear it, whatever it was: 't' leaves TRUE
  // as TRUE. An unrelated letter, Enter with the right-button modifier and Tab onto the control
  // change nothing.
  struct Case {
    int16 vkey;
    uInt32 ch, mods;
    bool before, after;
  };
  // clang-format off
  const Case cases[] = {
      {vkAscii, ' ', 0, false, true},   {vkAscii, 't', 0, true, true},  {vkAscii, 't', 0, false, true},
      {vkAscii, 'F', 0, true, false},   {vkAscii, '0', 0, false, false}, {vkAscii, 'x', 0, false, false},
      {vkEnter, 0, 0, false, true},     {vkEnter, 0, wmRightButton, false, false},
      {kKeyBound, 0, 0, false, true},   {kKeyNextControl, 0, 0, false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vkey << " '" << char(c.ch) << "'");
    std::memset(*ds_, 0, 16);
    // The space was just zeroed, so one press on the button gives TRUE. Flags and focus are reset
    // after it, so that the key under test meets the same state in each row.
    if (c.before) Track(weMouseDown);
    SetFlags(0);
    HeapRoot(p_.heap())->keyFocus = 0;
    (void)Key(c.vkey, c.ch, c.mods);
    EXPECT_EQ(Value(), c.after);
  }
  // A key binding on a disabled Boolean does not flip it.
  std::memset(*ds_, 0, 16);
  SetFlags(kObjDisabled);
  (void)Key(kKeyBound);
  EXPECT_FALSE(Value());
  HeapRoot(p_.heap())->keyFocus = 0;
}

TEST_F(BoolDoit, NoDataAnswersOutOfMemory) {
  // The answer replaces the one from SetUp and leaves the handle word unwritten, which is how the
  // controller says that it has no data.
  dco_.Answer(oGetData, [](const SpyCall&) { return 0; });
  EXPECT_EQ(Track(weMouseDown), uInt32(kResNoMemory));
}

// ---- The Front Panel's doit and key bindings ----

TEST(PanelKeyBindings, StoredListsThatBindNothing) {
  PanelBuilder p;
  const ObjID b = p.AddControl(kClassBoolean, Rect{10, 10, 40, 70});
  ObjReply key{};
  key.key.event.code = weKey;
  key.key.event.data[4] = uInt32(uInt16(vkF1));
  // The owner link puts the Boolean on this panel. A binding is followed only for such an object,
  // as the last case shows with a Boolean that has no panel above it.
  PanelObj<DataControllerObject>(p.heap(), p.ControllerOf(b))->owner = p.top();
  std::vector<ObjID> entries(55, 0);
  auto bind = [&](std::vector<ObjID> list) {
    PanelObj<FrontPanelObject>(p.heap(), p.top())->keyBindings = p.NewList(list);
  };
  entries[7] = b;
  bind(entries);
  EXPECT_EQ(PanelKeyToCommand(p.heap(), &key), b);
  // The list keeps entries 0 to 9 and so still holds the Boolean at entry 7, the one F1 looks up.
  // The answer is 0 all the same: the length of the list is checked, not just the entry.
  bind(std::vector<ObjID>(entries.begin(), entries.begin() + 10));  // a short stored list
  EXPECT_EQ(PanelKeyToCommand(p.heap(), &key), 0u);
  entries[7] = p.top();  // the Front Panel itself
  bind(entries);
  EXPECT_EQ(PanelKeyToCommand(p.heap(), &key), 0u);
  entries[7] = p.NewObject(kClassBoolean, Rect{0, 0, 5, 5});  // on no panel
  bind(entries);
  EXPECT_EQ(PanelKeyToCommand(p.heap(), &key), 0u);
}

// A panel has a key target when some entry of its binding list names an object; a list of zeros,
// a missing list and a heap that is not a front panel's have none.
TEST(PanelKeyBindings, KeyTargetIsAnyNonZeroEntry) {
  PanelBuilder p;
  const ObjID b = p.AddControl(kClassBoolean, Rect{10, 10, 40, 70});
  auto bind = [&](ObjID list) { PanelObj<FrontPanelObject>(p.heap(), p.top())->keyBindings = list; };
  EXPECT_EQ(PanelHasKeyTarget(p.heap()), 0) << "no list";
  std::vector<ObjID> entries(55, 0);
  bind(p.NewList(entries));
  EXPECT_EQ(PanelHasKeyTarget(p.heap()), 0) << "all zeros";
  // The first and the last of the 55 entries, to catch a search that starts late or stops early.
  for (size_t at : {size_t(0), size_t(54)}) {
    entries.assign(55, 0);
    entries[at] = b;
    bind(p.NewList(entries));
    EXPECT_EQ(PanelHasKeyTarget(p.heap()), 1) << at;
  }
  // Three entries are enough here, although PanelKeyToCommand turns down a short list: this
  // question looks at the entries and not at the list's length.
  bind(p.NewList({0, 0, b}));  // a short stored list still holds one
  EXPECT_EQ(PanelHasKeyTarget(p.heap()), 1);
  EXPECT_EQ(PanelHasKeyTarget(nullptr), 0);
  bind(0);
}

// A Boolean on a VI's panel behind a real data controller, its value in the panel's data space.
ObjID PanelBoolean(panelkit::VIPanel& vp) {
  ObjHeap h = vp.heap();
  const uint8_t desc[4] = {4, 0, kTDBoolean, 0};
  const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(desc));
  // The three objects are created before pointers to them are taken, so no pointer is held across
  // an allocation in the heap. The list is given 4 bytes, room for its count word and no entry.
  ObjID dco = ObjNew(h, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
  ObjID parts = ObjNew(h, 4, kClassList);
  ObjID ctl = ObjNew(h, int32(gObjClassTable[kClassBoolean]->instanceSize), kClassBoolean);
  auto* c = PanelObj<FPDataControllerObject>(h, dco);
  c->control = ctl;
  c->itemOffset = 4;
  c->dco.typeId = uInt32(id);
  c->dco.owner = vp.top();
  auto* d = PanelObj<DataDisplayObject>(h, ctl);
  // The control is owned by its controller and the controller by the panel; this chain is what
  // leads from the Boolean to the panel and its data space.
  d->hdr.owner = dco;
  d->hdr.bounds = Rect{10, 10, 40, 70};
  d->parts = parts;
  d->typeId = uInt32(id);
  ClusterObject* fp = PanelObj<ClusterObject>(h, vp.top());
  // OListInsert takes the list id by address, so the ids are copied to locals and stored back
  // afterwards. The panel is looked up again for each store and the old pointer is not reused.
  ObjID items = fp->items, tabs = fp->elements;
  EXPECT_EQ(OListInsert(h, &items, dco, 0), kNoErr);
  PanelObj<ClusterObject>(h, vp.top())->items = items;
  EXPECT_EQ(OListInsert(h, &tabs, dco, kOListAppend), kNoErr);
  PanelObj<ClusterObject>(h, vp.top())->elements = tabs;
  return ctl;
}

bool BoolValue(ObjHeap h, ObjID b) {
  // If no data handle comes back, the word stays 0 and the value reads as FALSE.
  Handle ds = nullptr;
  const int32 bit = OGetData(h, b, ObjID(0), 0, &ds);
  uInt16 w = 0;
  if (ds != nullptr) std::memcpy(&w, *ds + BitAddressWord(bit), 2);
  return (w & BitAddressMask(bit)) != 0;
}

TEST(PanelDoit, ABoundKeyPressesItsBooleanThroughTheWholePath) {
  panelkit::VIPanel vp;
  ASSERT_NE(vp.vi(), nullptr);
  ObjHeap h = vp.heap();
  gDeferDisplay = 1;
  Handle ds = DZNewHandleClear(64);
  const Handle oldDs = PanelObj<FrontPanelObject>(h, vp.top())->dataSpace;
  PanelObj<FrontPanelObject>(h, vp.top())->dataSpace = ds;
  const ObjID b = PanelBoolean(vp);
  std::vector<ObjID> entries(55, 0);
  entries[1] = b;  // Escape
  // A list is a count word followed by its entries, so 55 entries take 4 + 4 * 55 = 224 bytes; the
  // count and the ids are copied in by hand.
  ObjID bindings = ObjNew(h, 4 + 4 * 55, kClassList);
  int32 n = 55;
  std::memcpy(ObjAddr(h, bindings), &n, 4);
  for (int32 i = 0; i < 55; ++i) std::memcpy(ObjAddr(h, bindings) + 4 + 4 * i, &entries[size_t(i)], 4);
  PanelObj<FrontPanelObject>(h, vp.top())->keyBindings = bindings;
  ASSERT_NE(InitObjectPath(), nullptr);
  ObjPathFrame* old = PushObjectPath();
  ObjPathFrame* path = gObjPathTop;
  // The path starts with the Front Panel alone. Sending the key must extend it: afterwards frame 0
  // leads to an item and frame 2 names the Boolean.
  ASSERT_TRUE(PutPathFrame(path, vp.top(), MakeResType("FPSC"), kPathEnd, 0));
  ObjReply key{};
  key.key.event.code = weKey;
  // Escape arrives as an ASCII key with character 27, and must still be matched to entry 1 of the
  // list.
  key.key.event.data[4] = uInt32(uInt16(vkAscii));
  key.key.event.data[3] = 27;
  EXPECT_FALSE(BoolValue(h, b));
  EXPECT_EQ(PanelKeyToCommand(h, &key), b) << std::hex << (*vp.vi())->state;
  const uInt32 r = SendPathMessage(h, path, kCmdText, &key);
  EXPECT_NE(r & kResDataChanged, 0u);
  EXPECT_TRUE(BoolValue(h, b));
  EXPECT_EQ(path[0].state, uInt32(kPathToItem));
  EXPECT_EQ(path[2].object, b);
  // Escape again presses it back; another key binds nothing and changes nothing.
  (void)SendPathMessage(h, path, kCmdText, &key);
  EXPECT_FALSE(BoolValue(h, b));
  gObjPathTop = old;
  ReleaseFocus(h);
  gDeferDisplay = 0;
  // The panel gets its own data space back before the test's one is disposed of, so it is not left
  // pointing at a freed handle.
  PanelObj<FrontPanelObject>(h, vp.top())->dataSpace = oldDs;
  DZDisposeHandle(ds);
}

// ---- The path stack's bound ----

TEST(ObjectPathBound, APathTooDeepForTheStackIsRefusedWithoutWritingPastIt) {
  ASSERT_NE(InitObjectPath(), nullptr);
  ObjPathFrame* saved = gObjPathTop;
  // Guard bytes after the block: the stack is 4000 bytes of a larger allocation only when the
  // allocator rounds up, so watch the last frame slot instead.
  gObjPathTop = nullptr;
  (void)PushObjectPath();
  ObjPathFrame* start = gObjPathTop;
  // A frame is four 4-byte words, so 4000 bytes hold 250 frames. The loop tries 300 and must be
  // refused after 249, which leaves slot 249 for the end frame.
  const int32 room = kObjPathStackSize / int32(sizeof(ObjPathFrame));
  int32 written = 0;
  for (int32 i = 0; i < 300; ++i, ++written)
    if (!PutPathFrame(start + i, ObjID(i + 1), kDDO, kPathToPart, 0)) break;
  EXPECT_EQ(written, room - 1);  // the last slot holds the end frame
  EXPECT_EQ(start[room - 1].kind, 0u);
  // A push that would start at or past 3840 bytes is refused: no current path.
  gObjPathTop = reinterpret_cast<ObjPathFrame*>(gObjPathStack + kObjPathStartLimit - 16);
  gObjPathTop->kind = MakeResType("FPSC");
  gObjPathTop[1].kind = 0;
  ObjPathFrame* before = PushObjectPath();
  EXPECT_EQ(gObjPathTop, nullptr);
  // Even a refused push returns the previous top, so the caller can restore it in the usual way.
  gObjPathTop = before;
  // The test wrote frames of its own making, so the stack is zeroed before the earlier top is put
  // back.
  std::memset(gObjPathStack, 0, kObjPathStackSize);
  gObjPathTop = saved;
}

TEST(ObjectPathBound, SpyObjectsNestedDeeperThanTheStackAreRefused) {
  PanelBuilder p;
  SpyClass spy(kSpyControl, kClassDataDisplayObject, "QXCTDDO ");
  // 300 nested controls, each the only part of the one above it.
  std::vector<ObjID> chain;
  ObjID top = p.AddControl(kClassDataDisplayObject, Rect{0, 0, 100, 100});
  chain.push_back(top);
  for (int32 i = 0; i < 300; ++i) {
    const ObjID part = p.AddPart(chain.back(), kClassDataDisplayObject, 21, 0, Rect{0, 0, 100, 100});
    // Each part gets a list of its own, which the next turn fills with the next part; the
    // innermost one keeps it empty.
    PanelObj<DataDisplayObject>(p.heap(), part)->parts = p.NewList({});
    chain.push_back(part);
  }
  ASSERT_NE(InitObjectPath(), nullptr);
  ObjPathFrame* saved = gObjPathTop;
  gObjPathTop = nullptr;
  (void)PushObjectPath();
  // The point (50, 50) is inside the bounds shared by all the nested controls, so the search
  // descends at each level.
  ObjEvent e = Event(kObjEventClick, 50, 50);
  ObjReply reply{};
  // The chain is 301 controls deep and the stack has room for 249 frames and an end frame. The
  // answer must be 0, as if nothing was hit, and not a command with a path cut short.
  EXPECT_EQ(DDOOEventMethod(p.heap(), top, &e, gObjPathTop, &reply), 0);
  std::memset(gObjPathStack, 0, kObjPathStackSize);
  gObjPathTop = saved;
}

}  // namespace
