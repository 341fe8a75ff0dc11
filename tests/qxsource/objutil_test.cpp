// The object utilities: the Tab walk over a panel's data controllers (both ways, wrapping, one
// control, starts that walk nowhere, entries that are no controllers), the tick interval on a
// fake clock, the pressed-object test and the kind names from the run-time file.
#include "osupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "datatype.h"
#include "drawmgr.h"
#include "drawport.h"
#include "image.h"
#include "mgsource/drawtest.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldraw.h"
#include "textmgr.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

using panelkit::SpyCall;
using panelkit::SpyClass;

uInt32 gNow = 0;
uInt32 FakeClock() { return gNow; }

class TabWalkTest : public testing::Test {
 protected:
  void SetUp() override { testkit::ClearAlerts(); }
  void TearDown() override { EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0]; }
  ObjHeap heap() const { return p_.heap(); }
  // n controls; answers the controllers that got command 15, in order.
  std::vector<ObjID> Controls(int n) {
    std::vector<ObjID> dcos;
    for (int i = 0; i < n; ++i) {
      const ObjID c = p_.AddControl(kClassNumeric, Rect{int16(10 + 30 * i), 10, int16(30 + 30 * i), 60});
      dcos.push_back(p_.ControllerOf(c));
    }
    return dcos;
  }
  // The walk from Tab-list entry start; the controllers that were sent command 15.
  std::vector<ObjID> Walk(int32 start, bool shift, uInt32 key = 38, int32* answer = nullptr) {
    panelkit::SpyLog().clear();
    ObjPathFrame path[6] = {};
    path[0] = ObjPathFrame{p_.top(), kKindFrontPanel, kPathToTabEntry, uInt32(start)};
    ObjReply reply{};
    reply.key.event.code = 6;
    reply.key.event.data[2] = shift ? 2u : 0u;
    reply.key.event.data[4] = key;
    const int32 r = OTabToNextControl(heap(), 0, path, &reply);
    if (answer != nullptr) *answer = r;
    std::vector<ObjID> got;
    for (const SpyCall& c : panelkit::SpyCalls(oDoit)) {
      EXPECT_EQ(int32(c.args[1]), int32(kCmdText));
      got.push_back(c.object);
    }
    if (!got.empty()) { EXPECT_EQ(reply.key.selEnd, 0x7FFFFFFFu); }
    return got;
  }

  SpyClass dco_{kClassFPDataController, kClassFPDataController};
  panelkit::PanelBuilder p_;
};

TEST_F(TabWalkTest, WalksBothWaysAndWraps) {
  const std::vector<ObjID> d = Controls(3);
  EXPECT_EQ(Walk(0, false), (std::vector<ObjID>{d[1]}));
  EXPECT_EQ(Walk(2, false), (std::vector<ObjID>{d[0]}));
  EXPECT_EQ(Walk(0, true), (std::vector<ObjID>{d[2]}));
  EXPECT_EQ(Walk(1, true), (std::vector<ObjID>{d[0]}));
  // A control that passes the focus on (0x800) sends the walk further.
  dco_.Answer(oDoit, [&](const SpyCall& c) { return c.object == d[1] ? int32(kResTabNext) : 1; });
  EXPECT_EQ(Walk(0, false), (std::vector<ObjID>{d[1], d[2]}));
  // Every control passing: each is offered once and the walk ends at the start.
  dco_.Answer(oDoit, [](const SpyCall&) { return int32(kResTabNext); });
  int32 answer = 0;
  EXPECT_EQ(Walk(0, false, 38, &answer), (std::vector<ObjID>{d[1], d[2]}));
  EXPECT_EQ(answer, int32(kResTabNext));
}

TEST_F(TabWalkTest, OneControlIsOfferedAgainAndSomeStartsWalkNowhere) {
  const std::vector<ObjID> d = Controls(1);
  EXPECT_EQ(Walk(0, false), (std::vector<ObjID>{d[0]}));
  EXPECT_EQ(Walk(0, true), (std::vector<ObjID>{d[0]}));
  EXPECT_TRUE(Walk(-1, false).empty());
  EXPECT_TRUE(Walk(5, false).empty());
  EXPECT_TRUE(Walk(0, false, 42).empty());  // focus from a key binding
  EXPECT_TRUE(Walk(0, false, 43).empty());  // focus from the attribute
}

TEST_F(TabWalkTest, AnEntryThatIsNoControllerIsPassedOver) {
  std::vector<ObjID> d = Controls(2);
  // A damaged Tab list: a decoration between the two controllers.
  const ObjID deco = p_.NewObject(kClassCosmetic, Rect{0, 0, 5, 5});
  ObjID tabs = PanelObj<ClusterObject>(heap(), p_.top())->elements;
  ASSERT_EQ(OListInsert(heap(), &tabs, deco, 1), kNoErr);
  PanelObj<ClusterObject>(heap(), p_.top())->elements = tabs;
  EXPECT_EQ(Walk(0, false), (std::vector<ObjID>{d[1]}));
  EXPECT_EQ(Walk(2, false), (std::vector<ObjID>{d[0]}));
}

TEST(ObjUtilTest, TickIntervalOnAFakeClock) {
  SetTickIntervalClockSeam(&FakeClock);
  gNow = 5000;
  EXPECT_EQ(CheckTickInterval(gNow, 250), 0);  // the mark
  std::string got;
  for (int i = 0; i < 9; ++i) {
    gNow += 100;
    got += char('0' + CheckTickInterval(0, 250));
  }
  EXPECT_EQ(got, "001001001");
  SetTickIntervalClockSeam(nullptr);
}

TEST(ObjUtilTest, PressedObjectIsTheTrackedOne) {
  panelkit::PanelBuilder p;
  const ObjID a = p.AddControl(kClassNumeric, Rect{0, 0, 10, 10});
  const ObjID b = p.AddControl(kClassNumeric, Rect{0, 20, 10, 30});
  const CurrTrack saved = gCurrTrack;
  gCurrTrack.heap = p.heap();
  gCurrTrack.object = a;
  EXPECT_EQ(MatchesPanelPick(p.heap(), a), 1);
  EXPECT_EQ(MatchesPanelPick(p.heap(), b), 0);
  EXPECT_EQ(MatchesPanelPick(nullptr, a), 0);
  gCurrTrack = saved;
}

TEST(ObjUtilTest, KindNamesFromTheRunTimeFile) {
  panelkit::RunTimeFile rt;
  panelkit::VIPanel vp;
  ObjHeap h = vp.heap();
  auto make = [&](int32 classId, const std::vector<uint8_t>& type) {
    const ObjID o = ObjNew(h, int32(gObjClassTable[classId]->instanceSize), classId);
    if (!type.empty())
      PanelObj<DataDisplayObject>(h, o)->typeId =
          uInt32(AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(type.data())));
    return o;
  };
  const ObjID graph = make(kClassGraphChart, {});
  struct Case {
    ObjID obj;
    int16 graphKind;
    const char* want;
  } cases[] = {
      {make(kClassTable, {}), 0, "Table"},
      {make(kClassTypeDefinition, {}), 0, "Type Definition"},
      {make(kClassRefNum, {6, 0, 0x70, 0, 1, 0}), 0, "Datalog Refnum"},
      {make(kClassRefNum, {6, 0, 0x70, 0, 2, 0}), 0, "File Refnum"},
      {make(kClassRefNum, {6, 0, 0x70, 0, 9, 0}), 0, "RefNum"},  // no list: the class name
      {make(kClassNumeric, {4, 0, 0x0A, 0}), 0, "Numeric"},
      {graph, 0, "Graph"},
      {graph, 2, "Waveform Graph"},
      {graph, 4, "XY Graph"},
      {graph, 50, "Chart"},
      {graph, 105, "Intensity Chart"},
      {graph, 107, "Graph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    if (c.obj == graph) PanelObj<GraphObject>(h, graph)->kind = c.graphKind;
    uInt8 name[256];
    std::memset(name, 0xFF, sizeof name);
    GetObjKindName(h, c.obj, name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), c.want);
  }
}

}  // namespace

namespace {

// Editing a numeric's text part (10) with real text records; no window, so nothing is drawn.
class PartEditTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    control_ = p_.AddControl(kClassNumeric, Rect{10, 10, 30, 80});
    part_ = p_.AddPart(control_, kClassLabel, kPartTextDisplay, 0, Rect{12, 12, 28, 60});
    PanelObj<LabelObject>(heap(), part_)->text = New("12.5");
    HeapRoot(heap())->keyFocus = control_;
    clip_ = New("");
  }
  void TearDown() override {
    TDispose(PanelObj<LabelObject>(heap(), part_)->text);
    PanelObj<LabelObject>(heap(), part_)->text = nullptr;
    TDispose(clip_);
    if (HeapRoot(heap())->stashedText != nullptr) TDispose(HeapRoot(heap())->stashedText);
    HeapRoot(heap())->stashedText = nullptr;
    HeapRoot(heap())->keyFocus = 0;
    HeapRoot(heap())->focusText = nullptr;
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  ObjHeap heap() const { return p_.heap(); }
  TextRecord New(const char* s) {
    const Rect fr{0, 0, 20, 100};
    return TNew(&fr, 0, reinterpret_cast<const uInt8*>(s), uInt32(std::strlen(s)), 0, 0x000000, 0xFFFFFF);
  }
  static std::string Text(TextRecord rec) {
    Handle h = TGetText(rec);
    uInt32 n;
    std::memcpy(&n, *h, 4);
    return std::string(reinterpret_cast<const char*>(*h) + 4, n);
  }
  std::string PartString() { return Text(PanelObj<LabelObject>(heap(), part_)->text); }
  int32 Key(int32 key, uInt32 ch = 0, int32 bits = 0) {
    ObjReply r{};
    r.key.event.code = weKey;
    r.key.event.data[3] = ch;
    r.key.event.data[4] = uInt32(key);
    r.key.selStart = r.key.selEnd = 0xFFFFFFFFu;
    r.key.text = clip_;
    return OEditPartText(heap(), control_, 0, kPartTextDisplay, &r, bits);
  }

  panelkit::PanelBuilder p_;
  ObjID control_ = 0, part_ = 0;
  TextRecord clip_ = nullptr;
};

TEST_F(PartEditTest, AnIndicatorSwallowsLettersButCopies) {
  ObjHdr(heap(), control_)->flags |= kObjIndicator;
  TSetSelection(PanelObj<LabelObject>(heap(), part_)->text, 0, 2);
  EXPECT_EQ(Key(vkAscii, 'x', 0x4), 0x4);  // answered unchanged
  EXPECT_EQ(PartString(), "12.5");
  EXPECT_EQ(Key(vkCopy), int32(kResGoOn));
  EXPECT_EQ(Text(clip_), "12");
  EXPECT_EQ(PartString(), "12.5");
  EXPECT_EQ(ObjHdr(heap(), part_)->flags & kObjTextChanged, 0u);
}

TEST_F(PartEditTest, TypingMarksTheChangeAndEnterReportsIt) {
  TextRecord t = PanelObj<LabelObject>(heap(), part_)->text;
  TSetSelection(t, 0, 0x7FFFFFFF);
  EXPECT_EQ(Key(vkAscii, '2'), int32(kResGoOn));
  EXPECT_EQ(Key(vkAscii, '1'), int32(kResGoOn));
  EXPECT_EQ(PartString(), "21");
  EXPECT_NE(ObjHdr(heap(), part_)->flags & kObjTextChanged, 0u);
  // Enter ends the edit on a panel that is no dialog's: 0x1 goes, 0x40 says the text changed.
  EXPECT_EQ(Key(vkEnter), int32(kResTextChanged));
  EXPECT_EQ(ObjHdr(heap(), part_)->flags & kObjTextChanged, 0u);
  // A moving key changes nothing.
  EXPECT_EQ(Key(vkLeft), int32(kResGoOn));
  EXPECT_EQ(ObjHdr(heap(), part_)->flags & kObjTextChanged, 0u);
}

// A part flagged 0x20000 has its keys, cuts and pastes applied by the control's text setter,
// which sizes the part to its text; an unflagged part keeps its bounds.
TEST_F(PartEditTest, APartFlaggedForTheSetterIsSizedToItsTextAsKeysArrive) {
  // The setter draws what it applies: an offscreen port takes it.
  TFontMgrInit();
  IMgrInit(350);
  WindowRec** window = drawtest::FakeWindow(wkInternal, 0, 24);
  if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
  (void)DMgrInit();
  Rect pr{0, 0, 100, 100};
  ImageNumber port = 0;
  ASSERT_EQ(INewOffscreen(window, &pr, 24, &port), kNoErr);
  ISetPort(port, window);
  // The part's text in the application font, which the sizing measures.
  {
    const Rect fr{12, 12, 28, 20};
    TDispose(PanelObj<LabelObject>(heap(), part_)->text);
    PanelObj<LabelObject>(heap(), part_)->text =
        TNew(&fr, 0, reinterpret_cast<const uInt8*>("12.5"), 4, StandardFontNumbers[kStdAppFont], 0x000000, 0xFFFFFF);
  }
  for (const bool flagged : {false, true}) {
    SCOPED_TRACE(flagged);
    ObjHdr(heap(), part_)->bounds = Rect{12, 12, 28, 20};
    if (flagged) ObjHdr(heap(), part_)->flags |= 0x20000u;
    else ObjHdr(heap(), part_)->flags &= ~0x20000u;
    TextRecord t = PanelObj<LabelObject>(heap(), part_)->text;
    TSetSelection(t, 0x7FFFFFFF, 0x7FFFFFFF);
    for (const char c : std::string("34567")) (void)Key(vkAscii, uInt32(uint8_t(c)));
    EXPECT_EQ(PartString(), "12.534567");
    const Rect typed = ObjHdr(heap(), part_)->bounds;
    EXPECT_EQ(RectWidth(&typed) > 8, flagged) << RectWidth(&typed);
    // A cut of most of the text: the setter shrinks the part again.
    TSetSelection(t, 1, 0x7FFFFFFF);
    (void)Key(vkCut);
    EXPECT_EQ(PartString(), "1");
    const Rect cut = ObjHdr(heap(), part_)->bounds;
    if (flagged) {
      EXPECT_LT(RectWidth(&cut), RectWidth(&typed));
    } else {
      EXPECT_EQ(RectWidth(&cut), 8);
    }
    ASSERT_EQ(TSetText(t, reinterpret_cast<const uInt8*>("12.5"), 4), kNoErr);
  }
  ISetPort(0, nullptr);
  (void)IDispose(port);
  DMgrFinish();
  gCurDrawTable = nullptr;
  IMgrFinish();
  drawtest::FreeWindow(window);
}

TEST_F(PartEditTest, RestorePutsTheStashedTextBack) {
  HeapRoot(heap())->stashedText = New("7");
  TSetSelection(PanelObj<LabelObject>(heap(), part_)->text, 0, 0x7FFFFFFF);
  (void)Key(vkAscii, '9');
  EXPECT_EQ(PartString(), "9");
  (void)Key(vkRestore);
  EXPECT_EQ(PartString(), "7");
  EXPECT_EQ(HeapRoot(heap())->stashedText, nullptr);
}

TEST_F(PartEditTest, KeysNeedKeyFocusAndFocusCodesNeedTheWalk) {
  EXPECT_EQ(Key(42, 0, 0), 0);  // focus from a binding outside a walk: unchanged
  // A Tab arriving: the text is selected and becomes the one being edited.
  ObjReply r{};
  r.key.event.code = weKey;
  r.key.event.data[4] = 38;
  r.key.selStart = 0;
  r.key.selEnd = 0x7FFFFFFF;
  EXPECT_EQ(OEditPartText(heap(), control_, 0, kPartTextDisplay, &r, int32(kResGoOn)), int32(kResGoOn));
  EXPECT_EQ(HeapRoot(heap())->focusText, PanelObj<LabelObject>(heap(), part_)->text);
  EXPECT_EQ(r.partId, kPartTextDisplay);
  // Focus leaving: the change is reported once.
  ObjHdr(heap(), part_)->flags |= kObjTextChanged;
  EXPECT_EQ(Key(vkAscii, 'a', int32(kResTabNext)), int32(kResTabNext | kResTextChanged));
  EXPECT_EQ(Key(vkAscii, 'a', int32(kResTabNext)), int32(kResTabNext));
  // A hidden part answers unchanged.
  ObjHdr(heap(), part_)->flags |= kObjHidden;
  EXPECT_EQ(Key(vkAscii, 'b', 0x2), 0x2);
}

}  // namespace
