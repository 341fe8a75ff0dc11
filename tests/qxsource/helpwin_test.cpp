// The help window: the text frame of a description, the texts of a control's help picture, the
// window's targets, picture fit, scrolling, tip timers and its routine-table entries, on a loaded
// VI with described controls (fixtures/load/helpdesc.json) in a real window. The test fires the
// timers itself; nothing waits 600 ms.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbgtools.h"
#include "dialog.h"
#include "fixtures/load_fixtures.inc"
#include "help.h"
#include "helpcalls.h"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxmain.h"
#include "testkit.h"
#include "toolbar.h"
#include "window.h"

namespace {

// ---- The text frame, with metrics injected ----

struct FakeText {
  int32 needHeight;  // the text fits a frame at least this high
  int32 needWidth;   // ... and this wide; else it runs past the frame's bottom
  int32 calls = 0;
  static int32 Bottom(void* self, const Rect* frame) {
    auto* t = static_cast<FakeText*>(self);
    ++t->calls;
    const bool fits = frame->bottom - frame->top >= t->needHeight && frame->right - frame->left >= t->needWidth;
    return fits ? frame->top + t->needHeight : frame->bottom + 1;
  }
};

TEST(HelpTextFrame, StartsFromTheAreaOfTheTextAndGrowsInItsSteps) {
  struct Case {
    const char* what;
    int32 a, b;
    Rect label;
    int32 needHeight, needWidth;
    Rect frame;
    int32 rounds;
    bool fitted;
  } cases[] = {
      // h = trunc(sqrt(16 * 400 * 0.617...)) + 16 = 78, width 13 * 78 / 8 = 126.
      {"fits at once, ends at the text", 16, 400, {0, 0, 0, 0}, 40, 0, {8, 0, 48, 126}, 0, true},
      {"a wider label sets the width", 16, 400, {10, 5, 26, 305}, 78, 0, {34, 5, 112, 305}, 0, true},
      {"two rounds: 16 down and 26 right each", 16, 400, {0, 0, 0, 0}, 100, 170, {8, 0, 108, 178}, 2, true},
      {"eleven rounds without a fit", 16, 400, {0, 0, 0, 0}, 10000, 0, {8, 0, 262, 412}, 11, false},
      // A huge text would pass 16-bit coordinates: the frame stops at 4000 each way.
      {"capped", 16, 50000000, {0, 0, 0, 0}, 10000, 0, {8, 0, 4008, 4000}, 0, false},
  };
  testkit::DebugCapture debug;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t lines = debug.Lines().size();
    FakeText text{c.needHeight, c.needWidth};
    const HelpFrame f = HelpTextFrame(c.a, c.b, &c.label, &FakeText::Bottom, &text);
    EXPECT_EQ(f.frame.top, c.frame.top);
    EXPECT_EQ(f.frame.left, c.frame.left);
    EXPECT_EQ(f.frame.bottom, c.frame.bottom);
    EXPECT_EQ(f.frame.right, c.frame.right);
    EXPECT_EQ(f.fitted != 0, c.fitted);
    if (c.frame.right < 4000) {
      EXPECT_EQ(f.rounds, c.rounds);
    }
    const bool logged =
        debug.Lines().size() > lines &&
        debug.Lines().back().find("DDOOHelp: Weird description taking too long too fit") != std::string::npos;
    EXPECT_EQ(logged, c.rounds == 11);
  }
}

// ---- A loaded VI with described controls ----

using helpcalls::gCalls;
using helpcalls::Record;

class HelpWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    SetCursorPos(0, 0);
    ASSERT_NO_FATAL_FAILURE(window_.Begin());
    gCalls.clear();
    oldHelp_ = WSetHelpSeam(Record);
    vi_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_helpdesc, sizeof kLoadVI_helpdesc, "qxhelpdesc");
    ASSERT_NO_FATAL_FAILURE(vi_->Open(panelkit::ValuesFromDefaults));
    heap_ = vi_->heap();
  }
  void TearDown() override {
    DisposeHelpWindow();
    if (!help_.empty()) DeleteFileA(help_.c_str());
    vi_.reset();
    (void)WSetHelpSeam(oldHelp_);
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    window_.End();
  }
  // The control of the data controller named by its label.
  ObjID Control(const char* label) const {
    const ObjID top = HeapRoot(heap_)->top;
    const ObjID list = PanelObj<FrontPanelObject>(heap_, top)->cluster.elements;
    for (int32 i = 0; i < OListCount(heap_, list); ++i) {
      const ObjID ctl = PanelObj<FPDataControllerObject>(heap_, OListAt(heap_, list, i))->control;
      const ObjID part = OFindPart(heap_, ctl, kPartLabel, 0);
      if (part == 0) continue;
      Handle text = TGetText(PanelObj<LabelObject>(heap_, part)->text);
      int32 n = 0;
      std::memcpy(&n, *text, 4);
      if (std::string(reinterpret_cast<char*>(*text) + 4, size_t(n)) == label) return ctl;
    }
    ADD_FAILURE() << "no control " << label;
    return 0;
  }
  ObjID Controller(ObjID control) const { return ObjHdr(heap_, control)->owner; }
  static void FireRootTimer() {
    WEvent ev{};
    ev.code = weTimer;
    ev.window = WRootWindow();
    ev.data[0] = 2;
    (void)RunTimeEventHandler(&ev, 0);
  }
  static void Send(int32 code, Point local, uInt32 data0 = 0) {
    WEvent ev{};
    ev.code = code;
    ev.window = HelpWindow();
    if (code == weTimer) ev.data[0] = data0;
    else std::memcpy(&ev.data[0], &local, 4);
    (void)HelpWindowProc(&ev, 0);
  }
  // Takes the target as the root window's timer 2 would, with the window shown.
  void Take(ObjID obj) {
    (void)SetHelpTarget(heap_, obj, 0);
    FireRootTimer();
  }
  static Rect Content() {
    Rect r{};
    WGetPortRect(HelpWindow(), &r);
    return r;
  }
  // The VI's help file, beside it.
  void MakeHelpFile() {
    const std::string& file = vi_->file();
    help_ = file.substr(0, file.find_last_of('\\') + 1) + "qxhelpdesc.hlp";
    std::ofstream(help_) << "help";
  }

  panelkit::RunTimeFile rt_;
  panelkit::PicturedWindowTest window_;
  WHelpSeam oldHelp_ = nullptr;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  ObjHeap heap_ = nullptr;
  std::string help_;
};

TEST_F(HelpWindowTest, TheTextNamesTheDescriptionTheDefaultAndTheKey) {
  struct Case {
    const char* label;
    std::string text;
  } cases[] = {
      {"Rows", "How many rows the table gets."},
      {"Plain", "No description available."},
      {"OK", "Key Navigation: <Return> \n\nCloses the panel."},
      {"Help", "Key Navigation: <Shift>F1 \n\nShows the help."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HelpDescriptionOf(heap_, Control(c.label)), c.text);
  }
}

TEST_F(HelpWindowTest, ItIsCreatedHiddenAndTheRoutineTableShowsMovesAndAsks) {
  uInt16 shown = 0xFFFF;
  Point at{-1, -1};
  ASSERT_EQ(GetHelpWindowInfo(&at, &shown), kNoErr);
  ASSERT_NE(HelpWindow(), nullptr);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(WGetKind(HelpWindow()), kHelpWindowKind);
  // 240 x 130, right of the work area.
  EXPECT_EQ(Content().right, 240);
  EXPECT_EQ(Content().bottom, 130);
  Rect area{};
  WGetWorkArea(0, &area);
  EXPECT_GT(at.h, area.left + (area.right - area.left) / 3);

  const uInt16 on = 0x8000, off = 0;
  const Point to{120, 90};
  ASSERT_EQ(ControlHelpWindow(&to, &on), kNoErr);
  EXPECT_TRUE(HelpWindowShown());
  ASSERT_EQ(GetHelpWindowInfo(&at, &shown), kNoErr);
  EXPECT_EQ(shown, 0x8000);
  EXPECT_EQ(at.h, 90);
  EXPECT_EQ(at.v, 120);
  ASSERT_EQ(ControlHelpWindow(nullptr, &off), kNoErr);
  EXPECT_FALSE(HelpWindowShown());
  EXPECT_EQ(ControlHelpWindow(nullptr, nullptr), kNoErr);
}

TEST_F(HelpWindowTest, AShownWindowTakesTheTargetAndKeepsThePreviousWhenNoPictureIsMade) {
  ShowHelpWindow(1);
  ASSERT_TRUE(HelpWindowShown());
  const ImageNumber builtin = HelpPicture();
  EXPECT_NE(builtin, 0);  // the built-in picture before any target

  // A target restarts timer 2 while the window is shown; the same target again does nothing.
  (void)SetHelpTarget(heap_, Control("Rows"), 0);
  EXPECT_GE(WFindTimer(WRootWindow(), 2), 0);
  FireRootTimer();
  EXPECT_EQ(HelpCurrentObject(), Control("Rows"));
  EXPECT_NE(HelpPicture(), builtin);
  const int32 changes = HelpPictureChanges();
  (void)SetHelpTarget(heap_, Control("Rows"), 0);
  EXPECT_LT(WFindTimer(WRootWindow(), 2), 0);
  FireRootTimer();
  EXPECT_EQ(HelpPictureChanges(), changes);

  // The Front Panel makes no picture: the control stays the current target.
  Take(HeapRoot(heap_)->top);
  EXPECT_EQ(HelpCurrentObject(), Control("Rows"));
  EXPECT_EQ(HelpTargetChanged(), 0);
  // A data controller asks its control.
  Take(Controller(Control("Plain")));
  EXPECT_EQ(HelpCurrentObject(), Controller(Control("Plain")));
  EXPECT_EQ(HelpPictureChanges(), changes + 1);

  // (0, 0) clears the pending target; clearing the current one shows the built-in picture.
  (void)SetHelpTarget(nullptr, 0, 0);
  EXPECT_EQ(HelpTargetObject(), 0);
  ClearHelpTarget(nullptr, 0);
  EXPECT_EQ(HelpCurrentObject(), 0);
  Rect b{};
  ASSERT_NE(HelpPicture(), 0);
  (void)IGetBounds(HelpPicture(), &b);
  EXPECT_EQ(b.right - b.left, 48);  // 'DSIM' 8000
}

TEST_F(HelpWindowTest, TheTargetGetsOHelpWithTheWindowAsPort) {
  ShowHelpWindow(1);
  panelkit::SpyClass spy(150, kClassNumeric);
  const ObjID obj = Control("Rows");
  const int32 was = ObjClassOf(heap_, obj);
  (void)ObjSetClass(heap_, obj, spy.id());
  panelkit::SpyLog().clear();
  Take(obj);
  (void)ObjSetClass(heap_, obj, was);
  const auto calls = panelkit::SpyCalls(oHelp);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].object, obj);
  EXPECT_EQ(calls[0].args[0], uInt32(uintptr_t(HelpWindow())));
  // The spy made no picture: no current target.
  EXPECT_EQ(HelpCurrentObject(), 0);
}

TEST_F(HelpWindowTest, APictureFitsTheWindowWithinItsLimits) {
  ShowHelpWindow(1);
  // The user's size sets the maximum: the content less the bar and 16.
  Rect g{};
  WGetGlobalRect(HelpWindow(), &g);
  g.right = int16(g.left + 433), g.bottom = int16(g.top + 333);
  WSetGlobalRect(HelpWindow(), &g);
  ASSERT_EQ(HelpMaxSize().h, 400);
  ASSERT_EQ(HelpMaxSize().v, 300);
  const int32 first = HelpAutoResizes();
  // A new target's picture fits the window to it.
  auto fit = [&](int32 size) {
    (void)SetHelpTarget(heap_, Control("Rows"), 0);
    SetHelpPicture(panelkit::NewPicture({0, 0, int16(size), int16(size)}), 0, 1);
    EXPECT_EQ(HelpTargetChanged(), 0);
    (void)SetHelpTarget(nullptr, 0, 0);
    (void)SetHelpTarget(nullptr, 0, 0);
  };
  struct Case {
    const char* what;
    int32 before;  // the picture the window fits first: content = it + 33
    int32 picture;
    int32 width, height;  // the content then
    bool resized;
  } cases[] = {
      {"within", 150, 150, 183, 183, false},
      {"smaller than the picture", 150, 200, 233, 233, true},
      {"more than 50 larger", 260, 200, 233, 233, true},
      {"more than twice (60 counts as 100)", 230, 60, 133, 133, true},
      {"clamped to the maximum", 150, 900, 433, 333, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fit(c.before);
    ASSERT_EQ(Content().right, c.before + 33);
    const int32 resizes = HelpAutoResizes();
    fit(c.picture);
    EXPECT_EQ(Content().right, c.width);
    EXPECT_EQ(Content().bottom, c.height);
    EXPECT_EQ(HelpAutoResizes(), resizes + (c.resized ? 1 : 0));
  }
  // Automatic resizes leave the maximum.
  EXPECT_GT(HelpAutoResizes(), first);
  EXPECT_EQ(HelpMaxSize().h, 400);
  // Without a new target a picture changes nothing of the window's size.
  const Rect before = Content();
  SetHelpPicture(panelkit::NewPicture({0, 0, 20, 20}), 0, 1);
  EXPECT_EQ(Content().right, before.right);
}

TEST_F(HelpWindowTest, TheArrowsScrollBy32AndTheTipFollowsTimer10) {
  ShowHelpWindow(1);
  Rect g{};
  WGetGlobalRect(HelpWindow(), &g);
  g.right = int16(g.left + 150), g.bottom = int16(g.top + 150);
  WSetGlobalRect(HelpWindow(), &g);
  SetHelpPicture(panelkit::NewPicture({0, 0, 400, 400}), 0, 1);
  const Rect c = Content();
  const Point down{int16(c.bottom - 17 - 5), int16(c.right - 8)};  // the down arrow
  const Point right{int16(c.bottom - 8), int16(c.right - 17 - 5)};
  // A click: the press scrolls one step, the release ends the tracking.
  auto click = [&](Point local) {
    Point global = local;
    WLocalToGlobal(HelpWindow(), &global);
    const WScriptedEvent release[] = {{weMouseUp, global, 0, 0, 0, 10}};
    WSetMouseScript(release, 1);
    Send(weMouseDown, local);
    WSetMouseScript(nullptr, 0);
  };
  for (int32 i = 1; i <= 2; ++i) {
    click(down);
    EXPECT_EQ(HelpScroll().v, 32 * i);
  }
  click(right);
  EXPECT_EQ(HelpScroll().h, 32);
  EXPECT_EQ(HelpScroll().v, 64);
  // A page down scrolls by the visible height, and never past the end.
  for (int32 i = 0; i < 2; ++i) click({int16(c.bottom - 17 - 30), int16(c.right - 8)});
  EXPECT_EQ(HelpScroll().v, 408 - (c.bottom - 17));

  // Over the help button timer 10 starts; the tip shows if the mouse has rested there.
  const Point button{int16(c.bottom - 8), 8};
  Point global = button;
  WLocalToGlobal(HelpWindow(), &global);
  const WScriptedEvent rest[] = {{weMouseMove, global, 0, 0, 0, 0}};
  WSetMouseScript(rest, 1);
  WEvent taken{};
  WGetMouseEvent(&taken, 0);  // the mouse position is stamped there
  Send(weMouseMove, button);
  EXPECT_GE(WFindTimer(HelpWindow(), kHelpTipTimer), 0);
  Send(weTimer, {}, kHelpTipTimer);
  ASSERT_NE(TipWindow(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TipText()) + 1, TipText()[0]), "Online Help");
  EXPECT_GE(WFindTimer(HelpWindow(), kHelpTipKeepTimer), 0);
  Send(weTimer, {}, kHelpTipKeepTimer);
  EXPECT_NE(TipWindow(), nullptr);  // still there
  const WScriptedEvent away[] = {{weMouseMove, {int16(global.v + 40), int16(global.h + 40)}, 0, 0, 0, 0}};
  WSetMouseScript(away, 1);
  WGetMouseEvent(&taken, 0);
  WSetMouseScript(nullptr, 0);
  Send(weTimer, {}, kHelpTipKeepTimer);
  EXPECT_EQ(TipWindow(), nullptr);
}

TEST_F(HelpWindowTest, TheHelpButtonOpensTheTargetsHelpFileOnlyWhenItExists) {
  ShowHelpWindow(1);
  Take(Control("Rows"));
  const Rect c = Content();
  const Point button{int16(c.bottom - 8), 8};
  Send(weMouseDown, button);
  EXPECT_TRUE(gCalls.empty());  // no file beside the VI
  MakeHelpFile();
  Send(weMouseDown, button);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].command, kHelpKeyword);
  EXPECT_EQ(gCalls[0].keyword, "Rows Topic");
}

TEST_F(HelpWindowTest, GetHelpTagTakesTheVIOfEachKindOfObject) {
  MakeHelpFile();
  struct Case {
    const char* what;
    ObjID obj;
    bool found;
  } cases[] = {
      {"a control", Control("Rows"), true},
      {"its data controller", Controller(Control("Rows")), true},
      {"the Front Panel", HeapRoot(heap_)->top, true},
      {"a label (a cosmetic)", OFindPart(heap_, Control("Rows"), kPartLabel, 0), false},
      {"no object", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Path file = nullptr;
    Handle tag = nullptr;
    EXPECT_EQ(GetHelpTag(heap_, c.obj, &file, &tag) != 0, c.found);
    EXPECT_EQ(file != nullptr, c.found);
    EXPECT_EQ(tag != nullptr, c.found);
    if (file != nullptr) FDisposePath(file);
  }
}

TEST_F(HelpWindowTest, ADialogWithoutKeyNavigationHidesTheWindowUntilAnotherComesToTheFront) {
  ShowHelpWindow(1);
  VIRecordHandle vi = vi_->vi();
  const int16 kind = (*vi)->kind;
  // This panel holds roles: as a dialog it keeps the window.
  (*vi)->kind = kVIKindDialog;
  SyncFloatingHelpWindow(heap_);
  EXPECT_TRUE(HelpWindowShown());
  // Without its roles it hides it; the panel as a VI again shows it.
  const ObjID roles = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->keyBindings;
  PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->keyBindings = 0;
  SyncFloatingHelpWindow(heap_);
  EXPECT_FALSE(HelpWindowShown());
  PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->keyBindings = roles;
  (*vi)->kind = kind;
  SyncFloatingHelpWindow(heap_);
  EXPECT_TRUE(HelpWindowShown());
  // No panel at all hides it too.
  SyncFloatingHelpWindow(nullptr);
  EXPECT_FALSE(HelpWindowShown());
}

// Bad input from the stored VI: each row shows a picture and never crashes.
TEST_F(HelpWindowTest, DamagedDescriptionsAndLabelsStillShowAPicture) {
  ShowHelpWindow(1);
  auto longText = [](std::string text) {
    Handle h = AZNewHandle(int32(4 + text.size()));
    const int32 n = int32(text.size());
    std::memcpy(*h, &n, 4);
    std::memcpy(*h + 4, text.data(), text.size());
    return h;
  };
  struct Case {
    const char* what;
    const char* label;
    std::function<void(ObjID)> spoil;
  } cases[] = {
      {"a 200 000-character description", "Rows",
       [&](ObjID o) {
         Handle text = longText(std::string(200000, 'w') + " end");
         DataDisplayObject* d = PanelObj<DataDisplayObject>(heap_, o);
         if (d->description != nullptr) AZDisposeHandle(d->description);
         d->description = text;
       }},
      {"a description of only blanks and line ends", "Spaces", nullptr},
      {"a blank label", "   ", nullptr},
      {"a count past its handle", "Plain",
       [&](ObjID o) {
         Handle text = longText("short");
         const int32 n = 1 << 30;
         std::memcpy(*text, &n, 4);
         DataDisplayObject* d = PanelObj<DataDisplayObject>(heap_, o);
         if (d->description != nullptr) AZDisposeHandle(d->description);
         d->description = text;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ObjID o = Control(c.label);
    if (c.spoil) c.spoil(o);
    ClearHelpTarget(nullptr, 0);
    Take(o);
    EXPECT_EQ(HelpCurrentObject(), o);
    Rect b{};
    ASSERT_NE(HelpPicture(), 0);
    (void)IGetBounds(HelpPicture(), &b);
    EXPECT_GT(b.right - b.left, 0);
    EXPECT_LE(b.right - b.left, kHelpFrameCap + 8);
    EXPECT_LE(b.bottom - b.top, kHelpFrameCap + 8 + 30);
    WUpdate(HelpWindow());
  }
}

// A Type Definition without its content shows the default description.
TEST(HelpTypeDefinition, WithoutItsContentShowsTheDefaultText) {
  ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers());
  panelkit::RunTimeFile rt;
  panelkit::PanelBuilder panel;
  const ObjID td = panel.AddControl(kClassTypeDefinition, {10, 10, 30, 60});
  EXPECT_EQ(HelpDescriptionOf(panel.heap(), td), "No description available.");
}

}  // namespace
