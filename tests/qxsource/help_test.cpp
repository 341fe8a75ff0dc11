// Online help through the help engine's seam: the routine table's help entries, the default
// help files found at start-up, and the Help menu's topic; help targets in a dialog reported
// to its filter when the root window's timer 2 fires.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialog.h"
#include "filemgr.h"
#include "help.h"
#include "memory.h"
#include "objlist.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxmain.h"
#include "resource.h"
#include "path.h"
#include "support2.h"
#include "testkit.h"
#include "window.h"

#include "fixtures/rsrc_fixtures.inc"
#include "helpcalls.h"

namespace {

using helpcalls::gCalls;
using helpcalls::Record;

Path MakePath(const std::string& text) {
  Path p = nullptr;
  // EXPECT is used because gtest's ASSERT forms need a function returning void. The caller
  // disposes the path.
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}

LStrHandle MakeLStr(const std::string& text) {
  // The handle holds a 4-byte count and then the characters without a terminator, so "Gain" takes
  // 8 bytes. The caller disposes it.
  Handle h = AZNewHandle(int32(4 + text.size()));
  const int32 n = int32(text.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, text.data(), text.size());
  return reinterpret_cast<LStrHandle>(h);
}

// Each test has a help file of its own in the help folder and records the engine's calls.
class OnlineHelpTest : public testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    // Calls to the help engine go to Record, which fills gCalls, so no help window opens; the old
    // seam is kept for TearDown.
    old_ = WSetHelpSeam(Record);
    Path dir = FEmptyPath(nullptr);
    ASSERT_EQ(GetHelpDir(dir), kNoErr);
    Handle text = FPathToCStr(dir);
    // The text is copied into a string before its handle is disposed.
    helpDir_ = reinterpret_cast<char*>(*text);
    AZDisposeHandle(text);
    FDisposePath(dir);
    // True only if the folder was created here. If it already existed the call fails, and TearDown
    // then leaves the folder in place.
    madeDir_ = CreateDirectoryA(helpDir_.c_str(), nullptr) != 0;
    name_ = "qxhelp-" + testkit::RunTag() + ".hlp";
    file_ = helpDir_ + "\\" + name_;
    std::ofstream(file_) << "help";
  }
  void TearDown() override {
    (void)WSetHelpSeam(old_);
    // The topic keeps a copy of its path and would otherwise still name this test's file after it
    // is deleted.
    SetHelpTopic(nullptr, nullptr);
    DeleteFileA(file_.c_str());
    // Windows removes only an empty directory, so the file has to be deleted first.
    if (madeDir_) RemoveDirectoryA(helpDir_.c_str());
  }
  WHelpSeam old_ = nullptr;
  std::string helpDir_, name_, file_;
  bool madeDir_ = false;
};

TEST_F(OnlineHelpTest, ControlOnlineHelpSendsTheOperationsCommand) {
  struct Case {
    const char* what;
    int32 operation;
    bool relative;
    const char* keyword;
    int32 answer;
    uInt32 command;
    // Null means that no call may reach the engine; an empty string means a call without a
    // keyword. "Quit" is given "Levels" but must send an empty one, as the keyword goes out only
    // with operation 1.
    const char* sent;
  } cases[] = {
      {"contents", 0, false, nullptr, 0, kHelpContents, ""},
      {"keyword", 1, false, "Levels", 0, kHelpKeyword, "Levels"},
      {"quit", 2, false, "Levels", 0, kHelpQuit, ""},
      {"a relative path resolves in the help folder", 1, true, "Gain", 0, kHelpKeyword, "Gain"},
      {"another operation sends nothing", 3, false, "Levels", 1, 0, nullptr},
      {"a negative operation sends nothing", -1, false, nullptr, 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gCalls.clear();
    Path p = MakePath(c.relative ? name_ : file_);
    LStrHandle k = c.keyword ? MakeLStr(c.keyword) : nullptr;
    EXPECT_EQ(ControlOnlineHelp(p, k, c.operation, nullptr), c.answer);
    if (c.sent == nullptr) {
      EXPECT_TRUE(gCalls.empty());
    } else {
      ASSERT_EQ(gCalls.size(), 1u);
      // Holds for the relative row too: the bare file name must arrive as the full path in the
      // help folder.
      EXPECT_EQ(gCalls[0].file, file_);
      EXPECT_EQ(gCalls[0].command, c.command);
      EXPECT_EQ(gCalls[0].keyword, c.sent);
    }
    if (k) AZDisposeHandle(reinterpret_cast<Handle>(k));
    FDisposePath(p);
  }
}

TEST_F(OnlineHelpTest, ControlOnlineHelpCallsTheEngineForAMissingFileAndRefusesNoPath) {
  const std::string missing = helpDir_ + "\\qxnone-" + testkit::RunTag() + ".hlp";
  Path p = MakePath(missing);
  // Whether the file exists is not checked on this route, so the engine is called and the answer
  // is 0.
  EXPECT_EQ(ControlOnlineHelp(p, nullptr, 0, nullptr), 0);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].file, missing);
  FDisposePath(p);

  gCalls.clear();
  Path notAPath = FNotAPath(nullptr);
  // A path value that is not a path is refused with 2, in contrast to the missing file above.
  EXPECT_EQ(ControlOnlineHelp(notAPath, nullptr, 0, nullptr), 2);
  FDisposePath(notAPath);
  // A damaged keyword (its count past the handle) is cut to the handle.
  LStrHandle k = MakeLStr("Gain");
  (**k).cnt = 1000;
  p = MakePath(file_);
  EXPECT_EQ(ControlOnlineHelp(p, k, 1, nullptr), 0);
  ASSERT_EQ(gCalls.size(), 1u);
  // The count claims 1000 characters but the 8-byte handle has room for 4 after the count, so
  // exactly "Gain" must arrive.
  EXPECT_EQ(gCalls[0].keyword, "Gain");
  FDisposePath(p);
  AZDisposeHandle(reinterpret_cast<Handle>(k));
}

TEST_F(OnlineHelpTest, TheDefaultHelpFileComesFromTheRunTimesList) {
  // The list names qxhelp.hlp first; the default exists only when the file does.
  const std::string deflt = helpDir_ + "\\qxhelp.hlp";
  const bool had = GetFileAttributesA(deflt.c_str()) != INVALID_FILE_ATTRIBUTES;
  // The test writes and deletes a file of this name, so it must not run where a real one exists.
  if (had) GTEST_SKIP() << "the help folder holds a real qxhelp.hlp";
  panelkit::RunTimeFile runtime;
  InitHelpPaths();
  EXPECT_EQ(DefaultHelpFile(), nullptr);
  // A null path asks for the default help file; while there is none the answer is 2 and the engine
  // is not called.
  EXPECT_EQ(ControlOnlineHelp(nullptr, nullptr, 0, nullptr), 2);
  EXPECT_TRUE(gCalls.empty());

  std::ofstream(deflt) << "help";
  // The default is determined by InitHelpPaths, so the new file counts only after another call.
  InitHelpPaths();
  EXPECT_EQ(ControlOnlineHelp(nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].file, deflt);
  EXPECT_EQ(gCalls[0].command, kHelpContents);
  DeleteFileA(deflt.c_str());
  // Looks again after the deletion, so later tests do not inherit a default that names a deleted
  // file.
  InitHelpPaths();
}

TEST_F(OnlineHelpTest, TheHelpMenuOpensTheTopic) {
  struct Case {
    const char* what;
    bool exists;
    const char* keyword;
    size_t calls;
    uInt32 command;
  } cases[] = {
      {"at the keyword", true, "Levels", 1, kHelpKeyword},
      {"at the contents for an empty keyword", true, "", 1, kHelpContents},
      {"nothing for a missing file", false, "Levels", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gCalls.clear();
    Path p = MakePath(c.exists ? file_ : helpDir_ + "\\qxnone.hlp");
    SetHelpTopic(p, c.keyword);
    FDisposePath(p);  // the topic keeps its own copy
    ShowOnlineHelp();
    // Unlike ControlOnlineHelp, the menu's route does not call the engine for a missing file, so
    // that row expects 0 calls.
    ASSERT_EQ(gCalls.size(), c.calls);
    if (c.calls == 1) {
      EXPECT_EQ(gCalls[0].file, file_);
      EXPECT_EQ(gCalls[0].command, c.command);
      // An empty keyword turns the request into the contents command, which is recorded with no
      // keyword.
      EXPECT_EQ(gCalls[0].keyword, c.command == kHelpKeyword ? c.keyword : "");
    }
  }
  gCalls.clear();
  // A null path removes the topic, after which the menu command sends nothing.
  SetHelpTopic(nullptr, nullptr);
  ShowOnlineHelp();
  EXPECT_TRUE(gCalls.empty());
}

TEST(HelpEntries, AnswerTheirFixedResults) {
  EXPECT_EQ(HelpNullEntry(), 0);
  EXPECT_EQ(ReturnNotSupported(), 53);
}

// What a dialog's filter heard: event 41 with its item and word.
struct Heard {
  int32 item;
  uInt32 word;
};
// Global because the filter is a plain function that cannot reach the fixture.
std::vector<Heard> gHeard;
int32 HelpFilter(WEvent* event, DialogHandle, uInt32) {
  // Dialogs send their filter other events too; only help target events are recorded.
  if (event->code == weDlgHelpTarget) gHeard.push_back({int32(event->data[0]), event->data[1]});
  return 0;
}

// Opens a dialog from the fixture resources with HelpFilter attached. Tests set help targets on
// its controls and fire the root window's timer by hand, so no real waiting is involved.
class DialogHelpTargetTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    // Puts the real pointer in the screen's corner, so that every test starts with it in the same
    // place.
    SetCursorPos(0, 0);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    ASSERT_NO_FATAL_FAILURE(pictures_.Make({11, 20, 21, 22, 272, 273, 300, 301, 302}));
    Handle image = nullptr;
    ASSERT_EQ(AZPtrToHandle(kFixture_dialogs, &image, int32(sizeof kFixture_dialogs)), kNoErr);
    ASSERT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &file_, nullptr, nullptr, image), kNoErr);
    d_ = DlgNewFromRsrc(file_, 10, nullptr, 13, HelpFilter, 0);
    ASSERT_NE(d_, nullptr);
    // Cleared only after the dialog is open, so events heard while it was created do not count.
    gHeard.clear();
  }
  void TearDown() override {
    (void)SetHelpTarget(nullptr, 0, 0);
    // The dialog goes before the resource file it was made from is closed.
    if (d_ != nullptr) DlgDispose(d_);
    EXPECT_EQ(RCloseFile(file_), kNoErr);
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    pictures_.Restore();
    panelkit::EndWindowTest();
  }
  static bool TimerArmed() { return WFindTimer(WRootWindow(), 2) >= 0; }
  // Hands the event handler a timer event made up here, with timer number 2 in data[0], as if the
  // interval had passed.
  static void FireTimer() {
    WEvent ev{};
    ev.code = weTimer;
    ev.window = WRootWindow();
    ev.data[0] = 2;
    (void)RunTimeEventHandler(&ev, 0);
  }
  // A dialog item is a data controller; the help target is the control inside it.
  ObjID Control(int32 item) const { return PanelObj<FPDataControllerObject>(d_, DlgGetItemObj(d_, item))->control; }

  panelkit::BuiltinPictures pictures_;
  RsrcRefnum file_ = 0;
  DialogHandle d_ = nullptr;
};

TEST_F(DialogHelpTargetTest, TheDialogHearsTheTargetWhenTimer2Fires) {
  // The answer is the word passed in; the dialog hears the same word later with its item.
  EXPECT_EQ(SetHelpTarget(d_, Control(2), 7), 7);
  EXPECT_TRUE(TimerArmed());
  EXPECT_EQ(HelpTargetChanged(), 1);
  EXPECT_TRUE(gHeard.empty());  // nothing before the mouse has rested
  FireTimer();
  ASSERT_EQ(gHeard.size(), 1u);
  EXPECT_EQ(gHeard[0].item, 2);
  EXPECT_EQ(gHeard[0].word, 7u);
  // The timer works once: it is gone after it has reported the target.
  EXPECT_FALSE(TimerArmed());

  // The same target again changes nothing; another one restarts the timer.
  EXPECT_EQ(SetHelpTarget(d_, Control(2), 9), 9);
  EXPECT_FALSE(TimerArmed());
  (void)SetHelpTarget(d_, Control(3), 1);
  EXPECT_TRUE(TimerArmed());
  FireTimer();
  ASSERT_EQ(gHeard.size(), 2u);
  EXPECT_EQ(gHeard[1].item, 3);
}

TEST_F(DialogHelpTargetTest, NoTargetStopsTheTimerAndClears) {
  struct Case {
    const char* what;
    // Each row drops the target in another way, and all of them must leave the same state behind.
    std::function<void()> drop;
  } cases[] = {
      {"(0, 0) twice clears the flag", [] { (void)SetHelpTarget(nullptr, 0, 0), (void)SetHelpTarget(nullptr, 0, 0); }},
      {"the dialog's heap goes away", [this] { ForgetHelpTargetsOf(d_, 0); }},
      {"that object goes away", [this] { ForgetHelpTargetsOf(d_, Control(2)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gHeard.clear();
    (void)SetHelpTarget(d_, Control(2), 0);
    // The timer has to be running first, or finding it stopped after the drop would prove nothing.
    ASSERT_TRUE(TimerArmed());
    c.drop();
    EXPECT_FALSE(TimerArmed());
    EXPECT_EQ(HelpTargetChanged(), 0);
    EXPECT_EQ(HelpTargetObject(), 0);
    // Fires the timer event even though the timer is gone: a late event must not report the
    // dropped target.
    FireTimer();
    EXPECT_TRUE(gHeard.empty());
  }
  // Another object's going away keeps the target.
  (void)SetHelpTarget(d_, Control(2), 0);
  // Object 0 in the rows above stood for the whole heap; a particular object clears the target
  // only if it is the target itself.
  ForgetHelpTargetsOf(d_, Control(3));
  EXPECT_TRUE(TimerArmed());
  EXPECT_EQ(HelpTargetObject(), Control(2));
}

}  // namespace
