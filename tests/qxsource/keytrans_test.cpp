// Key focus on panel controls, the panel's key bindings, the debug keys, and a real panel under
// presses, hovers and keys.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbgtools.h"
#include "eventq.h"
#include "fpinit.h"
#include "gencode.h"
#include "instr.h"
#include "keytrans.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panel.h"
#include "panelkit.h"
#include "panelobj.h"
#include "resource.h"
#include "testkit.h"
#include "transact.h"
#include "viwind.h"

namespace {

using panelkit::PanelBuilder;
using panelkit::SpyCall;
using panelkit::SpyCalls;
using panelkit::SpyClass;
using panelkit::SpyLog;

// Class ids the spy classes register under; the fixture gives them to the panel's blocks in place
// of real class ids, so messages to those blocks reach the spies.
constexpr int32 kSpyTop = 150, kSpyString = 151, kSpyBoolean = 152;

// Builds an event with modifiers in data[2], the character in data[3] and the virtual key in
// data[4]; the other words stay 0. The uInt16 cast keeps a negative key code from sign-extending
// into the upper half of the word, so tests read it back through int16.
WEvent Key(int16 vkey, uInt32 ch = 0, uInt32 mods = 0, int32 code = weKey) {
  WEvent e{};
  e.code = code;
  e.data[2] = mods;
  e.data[3] = ch;
  e.data[4] = uInt16(vkey);
  return e;
}

// Enter and the characters 13 and 10 share index 0, but Enter yields no index while a Boolean has
// focus or when it carries wmRightButton, the modifier KeyFocusPreFilter puts on the Enter it
// sends to a control.
TEST(PanelKeyBinding, IndexesFollowTheKeyAndItsModifiers) {
  struct Row {
    int16 vkey;
    uInt32 ch, mods;
    int32 booleanFocus, index;
    // clang-format off
  } rows[] = {
      {vkEnter, 0, 0, 0, 0},           {vkEnter, 0, wmRightButton, 0, -1}, {vkAscii, 13, 0, 0, 0},
      {vkAscii, 10, 0, 0, 0},          {vkEnter, 0, 0, 1, -1},             {vkAscii, 27, 0, 0, 1},
      {vkHome, 0, 0, 0, 2},            {vkEnd, 0, 0, 0, 3},                {vkPageUp, 0, 0, 0, 4},
      {vkPageDown, 0, 0, 0, 5},        {vkClear, 0, 0, 0, 6},              {vkF1, 0, 0, 0, 7},
      {vkF12, 0, 0, 0, 18},            {vkF1, 0, wmShift, 0, 19},          {vkF1, 0, wmMk, 0, 31},
      {vkF12, 0, wmShift | wmMk, 0, 54}, {vkAscii, 'a', 0, 0, -1},         {vkUp, 0, 0, 0, -1},
  };
  // clang-format on
  for (const Row& r : rows) {
    WEvent e = Key(r.vkey, r.ch, r.mods);
    EXPECT_EQ(PanelKeyBindingIndex(&e, r.booleanFocus), r.index) << r.vkey << " " << r.ch << " " << r.mods;
  }
  // The event code counts as well as the key word: a mouse-down that happens to carry vkF1 must
  // give -1.
  WEvent up = Key(vkF1, 0, 0, weMouseDown);
  EXPECT_EQ(PanelKeyBindingIndex(&up, 0), -1);
  // Every function key under each of the four modifier sets has its own index, 7 .. 54, also as
  // a repeat.
  const uInt32 kMods[] = {0, wmShift, wmMk, wmShift | wmMk};
  // 55 slots so that index 54 fits; slots 0 to 6 belong to the keys that are not function keys and
  // are not counted here.
  std::vector<int32> seen(55, 0);
  for (int32 m = 0; m < 4; ++m)
    for (int16 k = vkF1; k <= vkF12; ++k) {
      // Twelve indexes per modifier set, starting at 7: F1 with wmMk is 7 + 24 + 0 = 31, and F12
      // with both modifiers is 7 + 36 + 11 = 54.
      const int32 want = 7 + 12 * m + (k - vkF1);
      for (int32 code : {int32(weKey), int32(weKeyRepeat)}) {
        WEvent e = Key(k, 0, kMods[m], code);
        EXPECT_EQ(PanelKeyBindingIndex(&e, 0), want) << k << " " << m << " " << code;
      }
      // Counted once per key, outside the loop over event codes, so a repeat does not count twice.
      // The last loop then shows that the expected indexes cover 7 to 54 without gap or overlap.
      ++seen[size_t(want)];
    }
  for (int32 i = 7; i < 55; ++i) EXPECT_EQ(seen[size_t(i)], 1) << i;
}

// The memory alert shows entry n of the run-time's list of memory alerts, else its first entry,
// else the built-in sentence (no run-time file).
TEST(MemoryAlert, ShowsItsEntryThenTheFirstThenTheBuiltInSentence) {
  ASSERT_EQ(RInit(), kNoErr);
  char self[MAX_PATH + 1];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  std::string exe(self);
  // The + 1 keeps the separator, so the name is looked for in the test program's own directory.
  // Without a separator npos + 1 wraps to 0 and the bare name is left.
  exe = exe.substr(0, exe.find_last_of("\\/") + 1) + "quarvex.exe";
  RSetExecutablePath(exe.c_str());
  RsrcRefnum file = 0;
  const MgErr opened = ROpenPath(nullptr, kRsrcReadOnly, &file);
  // Put back before the result is asserted, so a failed open does not leave the path set for later
  // tests.
  RSetExecutablePath(nullptr);
  ASSERT_EQ(opened, kNoErr);
  // RunTimeState is global, so the file reference is saved here and restored after the cases,
  // before the file is closed.
  const int32 saved = RunTimeState.runTimeRsrc;
  struct Case {
    int32 which;
    bool file;
    const char* text;
  } kCases[] = {
      {5, true, "Not enough memory to create this object."},
      {2, true, "Not enough memory to open control editor."},
      {9, true, "Not enough memory to complete this operation."},
      {0, true, "Not enough memory to complete this operation."},
      {3, false, "Not enough memory to complete this operation."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.which);
    // A reference of 0 stands for having no run-time file, which leads to the built-in sentence.
    RunTimeState.runTimeRsrc = c.file ? int32(file) : 0;
    // Cleared for each case, so that the count of 1 and entry 0 below belong to this alert alone.
    testkit::ClearAlerts();
    ShowMemErrAlert(c.which);
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_NE(testkit::Alerts()[0].find(c.text), std::string::npos) << testkit::Alerts()[0];
  }
  RunTimeState.runTimeRsrc = saved;
  testkit::ClearAlerts();
  EXPECT_EQ(RCloseFile(file), kNoErr);
}

// A panel whose Front Panel is a spy; a string and a Boolean control, each a spy as well.
class KeyFocus : public testing::Test {
 protected:
  // The records are static and outlive the fixture object, so they are emptied first. The top
  // block takes the spy's class id before the controls are added, and the recording answer is
  // installed last.
  void SetUp() override {
    Forget();
    ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kSpyTop);
    str_ = p_.AddControl(kSpyString, Rect{10, 10, 30, 100});
    bool_ = p_.AddControl(kSpyBoolean, Rect{40, 10, 60, 100});
    Forget();
    AnswerDoit(0);
  }
  // Frees the saved focus path and clears its field so that no stale handle remains in the root,
  // then gives the top block its real class id back before the members are destroyed.
  void TearDown() override {
    if (Handle h = HeapRoot(p_.heap())->keyFocusPath) AZDisposeHandle(h);
    HeapRoot(p_.heap())->keyFocusPath = nullptr;
    ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kClassFrontPanel);
  }
  ObjHeap heap() { return p_.heap(); }
  // Focus on the control with a path {Front Panel, DCO, control, end}.
  void Focus(ObjID control, int32 show = 1) {
    // SetKeyFocus gets no path argument: it takes the one at gObjPathTop, so the frames must be
    // complete before the call. The all-zero fourth frame ends the path, and the former top is put
    // back afterwards.
    ObjPathFrame* old = PushObjectPath();
    gObjPathTop[0] = ObjPathFrame{p_.top(), MakeResType("FPSC"), kPathToTabEntry, 0};
    gObjPathTop[1] = ObjPathFrame{p_.ControllerOf(control), MakeResType("DCO "), kPathToPart, 0};
    gObjPathTop[2] = ObjPathFrame{control, MakeResType("DDO "), kPathEnd, 0};
    gObjPathTop[3] = ObjPathFrame{0, 0, 0, 0};
    ASSERT_EQ(SetKeyFocus(heap(), control, show, nullptr), kNoErr);
    gObjPathTop = old;
  }
  // The Front Panel's answer to oDoit; every message 15 is recorded with its path as it arrives.
  void AnswerDoit(int32 answer) {
    // The lambda stays installed after this method returns, so it holds the answer by value; the
    // records it fills are static, so it needs no fixture pointer. args[0] is the address of the
    // path, args[1] the command and args[2] the address of the reply, whose contents are copied
    // during the call. Other commands get the same answer but are not recorded.
    top_.Answer(oDoit, [answer](const SpyCall& c) {
      if (c.args[1] == uInt32(kCmdText)) {
        ObjReply r;
        std::memcpy(&r, reinterpret_cast<void*>(c.args[2]), sizeof r);
        keys_.push_back(r.key);
        std::vector<ObjPathFrame> path;
        auto* f = reinterpret_cast<const ObjPathFrame*>(c.args[0]);
        // The frame of kind 0 is stored before the loop stops, so it counts in the recorded size:
        // the three frames set by Focus give 4. The limit of 8 bounds the walk if no such frame
        // turns up.
        for (int i = 0; i < 8; ++i) {
          path.push_back(f[i]);
          if (f[i].kind == 0) break;
        }
        paths_.push_back(path);
      }
      return answer;
    });
  }
  const std::vector<ObjReplyKey>& Messages15() { return keys_; }
  void Forget() {
    keys_.clear();
    paths_.clear();
  }
  static inline std::vector<ObjReplyKey> keys_;
  static inline std::vector<std::vector<ObjPathFrame>> paths_;

  // The spies are declared before the panel, so they are constructed first and destroyed last. The
  // two controls keep their spy class ids to the end, so this order must hold.
  SpyClass top_{kSpyTop, kClassFrontPanel};
  SpyClass string_{kSpyString, kClassString};
  SpyClass boolean_{kSpyBoolean, kClassBoolean};
  PanelBuilder p_;
  ObjID str_ = 0, bool_ = 0;
};

TEST_F(KeyFocus, TabAndShiftTabAskTheFrontPanelForTheFirstOrLastControl) {
  struct Row {
    uInt32 mods;
    int16 code;
    uInt32 start;
  } rows[] = {{0, kKeyNextControl, kFocusTabFirst}, {wmShift, kKeyPreviousControl, kFocusTabLast}};
  for (const Row& r : rows) {
    Forget();
    WEvent e = Key(vkAscii, 9, r.mods);
    EXPECT_EQ(KeyFocusDispatch(&e, heap()), 0);  // the spy gives no control focus
    auto m = Messages15();
    ASSERT_EQ(m.size(), 1u);
    // The Tab does not arrive as character 9: the key word holds a next or previous control code,
    // and owner tells from which end to start.
    EXPECT_EQ(int16(m[0].event.data[4]), r.code);
    EXPECT_EQ(m[0].owner, r.start);
    EXPECT_EQ(m[0].selEnd, 0x7FFFFFFFu);
    auto path = paths_.at(0);
    // One Front Panel frame and the closing zero frame; with no control in focus the path stops at
    // the panel.
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0].object, p_.top());
    EXPECT_EQ(path[0].kind, MakeResType("FPSC"));
    EXPECT_EQ(path[0].state, uInt32(kPathEnd));
  }
}

TEST_F(KeyFocus, CtrlXWithFocusRunsTheCutCommandAndSendsNoKey) {
  Focus(str_);
  Forget();
  WEvent cut = Key(vkCut, 0, wmMk);
  // The 1 says the key was used up, although no message 15 reached the panel.
  EXPECT_EQ(KeyFocusDispatch(&cut, heap()), 1);
  EXPECT_TRUE(Messages15().empty());
  EXPECT_EQ(HeapRoot(heap())->keyFocus, str_);
}

TEST_F(KeyFocus, AnArrowWithASelectionAndNoFocusBeepsAndSendsNothing) {
  HeapRoot(heap())->selection = p_.NewList({str_});
  Forget();
  WEvent up = Key(vkUp);
  EXPECT_EQ(KeyFocusDispatch(&up, heap()), 0);
  EXPECT_TRUE(Messages15().empty());
  // A plain character still goes on, with the selection's start index.
  WEvent a = Key(vkAscii, 'a');
  (void)KeyFocusDispatch(&a, heap());
  auto m = Messages15();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].owner, kFocusTabSelection);
}

TEST_F(KeyFocus, KeysGoAlongTheSavedPathAndAControlGivingUpFocusLosesIt) {
  Focus(str_);
  EXPECT_TRUE(ObjHeapHdr(heap())->flags & kHeapEnterShown);
  // The spy's answer decides whether focus stays: with kResGoOn the control keeps it, with
  // kResDataChanged below it is lost. The key counts as handled both times, so the return value
  // does not show the difference.
  AnswerDoit(kResGoOn);
  Forget();
  WEvent a = Key(vkAscii, 'a');
  EXPECT_EQ(KeyFocusDispatch(&a, heap()), 1);
  auto path = paths_.at(0);
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path[2].object, str_);
  EXPECT_EQ(HeapRoot(heap())->keyFocus, str_);
  AnswerDoit(kResDataChanged);
  WEvent b = Key(vkAscii, 'b');
  EXPECT_EQ(KeyFocusDispatch(&b, heap()), 1);
  EXPECT_EQ(HeapRoot(heap())->keyFocus, 0u);
  EXPECT_FALSE(ObjHeapHdr(heap())->flags & kHeapEnterShown);
}

TEST_F(KeyFocus, EnterCommitsThenArrivesAsALineFeed) {
  Focus(str_);
  // The pre-filter acts here with the string's controller listed in word48 and run44 set. With
  // run44 back at 0, the second half of the test gets 0 and an unchanged event.
  PanelObj<FrontPanelObject>(heap(), p_.top())->word48 = p_.NewList({p_.ControllerOf(str_)});
  HeapRoot(heap())->run44 = 1;
  AnswerDoit(kResGoOn);  // the control keeps focus
  Forget();
  WEvent enter = Key(vkEnter);
  // The filter rewrites the caller's event in place to character 10, while the control receives
  // its own vkEnter marked with wmRightButton.
  EXPECT_EQ(KeyFocusPreFilter(heap(), &enter), 1);
  EXPECT_EQ(int16(enter.data[4]), vkAscii);
  EXPECT_EQ(enter.data[3], 10u);
  auto m = Messages15();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(int16(m[0].event.data[4]), vkEnter);
  EXPECT_EQ(m[0].event.data[2], uInt32(wmRightButton));
  EXPECT_TRUE(ObjHeapHdr(heap())->flags & kHeapEnterShown);  // kept focus: Enter stays shown
  HeapRoot(heap())->run44 = 0;
  // A fresh event is needed, since the first one is no longer an Enter.
  WEvent again = Key(vkEnter);
  EXPECT_EQ(KeyFocusPreFilter(heap(), &again), 0);
  EXPECT_EQ(int16(again.data[4]), vkEnter);
}

TEST_F(KeyFocus, ForceEndSendsFinishAndMovingFocusOffABooleanRedrawsTheDefaultButton) {
  Focus(bool_, 0);
  Forget();
  Focus(str_);  // ends the Boolean's focus first
  auto m = Messages15();
  // Just one message for the whole move: the finish key for the old focus. Taking the new focus
  // sends none.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(int16(m[0].event.data[4]), vkFinish);
  EXPECT_EQ(HeapRoot(heap())->keyFocus, str_);
  Forget();
  // The result is 0 with or without a focus, so only the message count tells the two cases apart.
  EXPECT_EQ(ForceEndKeyFocus(heap()), 0);
  EXPECT_EQ(Messages15().size(), 1u);
  EXPECT_EQ(HeapRoot(heap())->keyFocus, 0u);
  Forget();
  EXPECT_EQ(ForceEndKeyFocus(heap()), 0);  // no focus: nothing is sent
  EXPECT_TRUE(Messages15().empty());
}

TEST_F(KeyFocus, FocusRectanglesAndCommandEvents) {
  WindowRec** port = nullptr;
  WSavedClip clip{};
  EXPECT_EQ(GetKeyFocusRect(heap(), 8, &port, &clip), 0);  // no state panel: an empty band
  EXPECT_EQ(GetKeyFocusRect(heap(), 3, &port, &clip), 0);  // no such part
  // Left unset on purpose of the check: both fields read below must be written by
  // MakeCommandEvent.
  WEvent e;
  MakeCommandEvent(nullptr, 77, &e);
  EXPECT_EQ(e.code, int32(weCommand));
  EXPECT_EQ(e.data[0], 77u);
  EXPECT_EQ(PanelHasDescriptions(heap()), 0);
}

TEST(DebugKeys, TheOptionListAndTheTogglesWriteTheirTexts) {
  testkit::DebugKeys on(true);
  testkit::DebugCapture capture;
  WEvent noCtrl = Key(vkAscii, '?');
  EXPECT_EQ(DebugKeyCommand(&noCtrl, nullptr), 0);
  WEvent list = Key(vkAscii, '?', wmMk);
  EXPECT_EQ(DebugKeyCommand(&list, nullptr), 1);
  std::vector<std::string> lines = capture.Lines();
  // The count covers both keys so far, so it also shows that the '?' without wmMk wrote nothing.
  ASSERT_EQ(lines.size(), 17u);
  auto line = [&](size_t i) {
    std::string s = lines[i];
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  };
  EXPECT_EQ(line(0), "Quarvex options");
  EXPECT_EQ(line(1), " ? prints out this list");
  EXPECT_EQ(line(2), " |  toggle DPrintfs.  Currently on.");
  EXPECT_EQ(line(6), " G  toggle StripChart scroll/copybits");
  EXPECT_EQ(line(13), " {  compact AZ now.");
  // Only the start is compared, since the rest depends on the current state: "currently O" fits
  // both On and Off.
  EXPECT_EQ(line(14).rfind(" }  toggle gUseNativeFontSizing currently O", 0), 0u);
  EXPECT_EQ(line(15), " ~  toggle unattended mode");
  EXPECT_EQ(line(16).rfind(" +  toggles PostScript printing. Currently ", 0), 0u);
  const size_t before = capture.Lines().size();
  // N is pressed twice, so the manager checks are turned off and on again and end as they began.
  WEvent n = Key(vkAscii, 'N', wmMk), n2 = Key(vkAscii, 'N', wmMk), w = Key(vkAscii, 'W', wmMk);
  EXPECT_EQ(DebugKeyCommand(&n, nullptr), 1);
  EXPECT_EQ(DebugKeyCommand(&n2, nullptr), 1);
  EXPECT_EQ(DebugKeyCommand(&w, nullptr), 1);
  WEvent colon = Key(vkAscii, ':', wmMk);
  EXPECT_EQ(DebugKeyCommand(&colon, nullptr), 0);
  lines = capture.Lines();
  // Three lines for four keys: the colon is not a command and adds none.
  ASSERT_EQ(lines.size(), before + 3);
  EXPECT_EQ(lines[before].rfind("turning off manager checks", 0), 0u);
  EXPECT_EQ(lines[before + 1].rfind("turning on manager checks", 0), 0u);
  EXPECT_EQ(lines[before + 2].rfind("window monitor now hidden", 0), 0u);
  testkit::DebugKeys off(false);
  EXPECT_EQ(DebugKeyCommand(&list, nullptr), 0);
}

// A real VI's panel with controls made from the templates: presses, hovers and keys over it
// change nothing and report nothing.
TEST(RealPanel, SurvivesPressesHoversAndKeys) {
  // Declared before the panel, so the run-time file is opened first and outlives it.
  panelkit::RunTimeFile rt;
  testkit::ClearAlerts();
  panelkit::VIPanel vp;
  ASSERT_NE(vp.vi(), nullptr);
  ObjHeap heap = vp.heap();
  // Length-prefixed names: \x07 is followed by the seven letters of Numeric. A name starting with
  // a digit or a letter A to F would be swallowed by the hex escape and must be split into two
  // literals.
  static const uInt8 kNumeric[] = "\x07Numeric", kLabel[] = "\x05Label";
  const ObjID num = NewPanelObject(heap, Point{40, 60}, MakeResType("DDO "), kNumeric, 0, 3000);
  const ObjID label = NewPanelObject(heap, Point{100, 60}, MakeResType("COSM"), kLabel, 0, 128);
  ASSERT_NE(num, 0u);
  ASSERT_NE(label, 0u);
  HeapRoot(heap)->contentRect = Rect{0, 0, 200, 300};
  const int32 before = OListCount(heap, PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.items);
  // A copy, not a reference, so the comparison at the end still has the bounds from before the
  // events.
  const Rect at = ObjHdr(heap, num)->bounds;
  const int16 h = int16((at.left + at.right) / 2), v = int16((at.top + at.bottom) / 2);
  for (int32 code : {int32(weMouseDown), int32(weMouseMove), int32(weMouseIdle), int32(wePopupClick)}) {
    for (Point p : {Point{v, h}, Point{150, 250}}) {
      WEvent e{};
      e.code = code;
      // A point is two 16-bit values, vertical first, and its four bytes fill data[0] as they lie
      // in memory.
      std::memcpy(&e.data[0], &p, 4);
      EXPECT_EQ(VIWindowEventHandler(&e, uInt32(uintptr_t(heap))), 0);
    }
  }
  // The results are ignored, as a key may or may not be used; what counts is the unchanged item
  // list, bounds, heap check and alerts below.
  for (WEvent k : {Key(vkAscii, 'x'), Key(vkAscii, 9), Key(vkEnter), Key(vkF1), Key(vkUp, 0, wmMk)})
    (void)VIWindowEventHandler(&k, uInt32(uintptr_t(heap)));
  EXPECT_EQ(OListCount(heap, PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.items), before);
  EXPECT_TRUE(RectEqual(&ObjHdr(heap, num)->bounds, &at));
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty());
}

}  // namespace
