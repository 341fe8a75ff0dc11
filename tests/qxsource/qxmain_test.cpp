// The root window's handler: the launch-done and open-document events against the loader's
// services, the quit protocol with its quit list, question and occurrence, QuitApplication,
// posted procedures and the quit-occurrence registration.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "device.h"
#include "panelobj.h"
#include "eventq.h"
#include "exec.h"
#include "filemgr.h"
#include "kernel.h"
#include "listmenu.h"
#include "menusupp.h"
#include "qxmain.h"
#include "runvi_fixture.h"
#include "setstate.h"
#include "testkit.h"
#include "window.h"

namespace {

using runvi::TestVI;

// Input is always reported as waiting and the clock stands at 0, so neither varies from one run to
// the next.
int32 InputPending() { return 1; }
uInt32 TimedOccurrenceNow() { return 0; }

// The loader's and the status dialog's calls as the handler made them.
struct ServiceLog {
  // The tests compare ends with begins to show that the status bracket closes as often as it
  // opens. The -1 in endedWith means that FakeEnd has not run, since the handler should hand it
  // FakeBegin's answer, 1.
  int loads = 0, libraries = 0, begins = 0, ends = 0;
  bool loadHadPath = false;
  int32 endedWith = -1;
  uInt16 print = 0;
  bool libraryIsPath = false;
} gLog;

// Takes ownership of the path and disposes of it, then fails. Tests that use it therefore see how
// the handler goes on after a load that brought no VI into memory.
MgErr FakeLoad(Path p, VIRecordHandle* out, int32 print) {
  ++gLog.loads;
  gLog.loadHadPath = p != nullptr;
  gLog.print = uInt16(print);
  if (out) *out = nullptr;
  if (p) FDisposePath(p);
  return kErrFileNotFound;
}
// Unlike FakeLoad, this leaves the path alone, so disposing of a library's path stays with the
// handler.
MgErr FakeOpenApp(Path library, int32 print) {
  ++gLog.libraries;
  gLog.libraryIsPath = library != nullptr && FIsPath(library);
  gLog.print = uInt16(print);
  return kNoErr;
}
// The 1 is a token: the handler has to carry it to FakeEnd, where endedWith records it.
int32 FakeBegin() {
  ++gLog.begins;
  return 1;
}
void FakeEnd(int32 installed) {
  ++gLog.ends;
  gLog.endedWith = installed;
}

// Holds one entry for each call of RecordFired, so a comparison checks both how often a handler
// ran and with which argument.
std::vector<uInt32> gFired;
void RecordFired(uInt32 arg) { gFired.push_back(arg); }

// Services occurrences until a pass reports that nothing more was done. Tests call it before they
// read gFired.
void ServiceAll() {
  while (ServiceOccurrences()) {}
}

class RootWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    runvi::EnsureTypeHeap();
    ASSERT_EQ(DeviceInit(), kNoErr);
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    KernelServices s{};
    s.inputPending = InputPending;
    KernelSetServices(&s);
    KernelSetDueTimeProc(TimedOccurrenceNow);
    WDisposeEventQueue();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WSetStartupComplete(1);
    WInitInternalWindows();
    saved_ = WGetHandler(kWRootWindow);
    WSetHandler(kWRootWindow, RunTimeEventHandler);
    // The table is static because its address is handed over and the services are used after SetUp
    // has returned.
    static const RootWindowServices kFakes = {FakeLoad, FakeOpenApp, FakeBegin, FakeEnd};
    SetRootWindowServices(&kFakes);
    // Quit state and pending occurrences go first and the logs are emptied after them, so a
    // handler that runs during this clean-up leaves no entry for the test to count.
    DisposeQuitState();
    ServiceAll();
    gLog = ServiceLog{};
    gFired.clear();
    testkit::ClearAlerts();
  }
  void TearDown() override {
    SetRootWindowServices(nullptr);
    WSetHandler(kWRootWindow, saved_);
    WResetQuit();
    MSG m;
    // A WM_QUIT left in the thread's message queue would outlive the test and could end the event
    // loop of a later one.
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    DisposeQuitState();
    ShutdownExec();
    KernelSetDueTimeProc(nullptr);
    RunTimeState.runningCount = 0;
    RunStateCallbacks(nullptr);
    DisposeStateCallbackTable();
    WDisposeEventQueue();
    // Answer 1 is the one that agrees to quit. A test that declined with 2 must not pass that
    // answer on to the next.
    testkit::SetAlertAnswer(1);
  }
  // Calls the handler directly instead of queueing the event, so its effects can be checked as
  // soon as this returns. Data words beyond the first two are zero.
  static int32 Send(int32 code, uInt32 d0 = 0, uInt32 d1 = 0) {
    WEvent ev{};
    ev.code = code;
    ev.window = WRootWindow();
    ev.data[0] = d0;
    ev.data[1] = d1;
    return RunTimeEventHandler(&ev, 0);
  }
  // A VI that loops until aborted, running at top level.
  static void Run(TestVI& vi) {
    // A failed ASSERT here returns from Run only; the calling test carries on.
    ASSERT_EQ(DoRunCommand(vi.vi(), 1), kNoErr);
    for (int i = 0; i < 3; ++i) (void)RunExecSlice(1);
    ASSERT_EQ(vi.State(), kExecRunning);
  }
  WEventHandler saved_ = nullptr;
};

// The caller owns the path returned. The check is an EXPECT because gtest's ASSERT macros need a
// function that returns void.
Path MakePath(const char* text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text), int32(strlen(text)), &p), kNoErr);
  return p;
}

// ---- Launch done ----

TEST_F(RootWindowTest, LaunchDoneWithAPanelOpenChangesNothing) {
  ASSERT_EQ(gVIList, nullptr);
  TestVI vi("Shown", 1, false);
  Rect none{};
  static const uInt8 kNoTitle[] = {0};
  WindowRec** panel = WNew(wkInternal, kNoTitle, nullptr, &none, 0, 0, 0);
  ASSERT_NE(panel, nullptr);
  // Writing the window into the root of the VI's panel heap is enough to make the panel count as
  // open; the check below confirms this before the event is sent.
  SetFPRootWord(vi.R()->panelHeap, offsetof(ObjHeapHdrExtension, window), uInt32(uintptr_t(panel)));
  ASSERT_EQ(AnyPanelOpen(), 1);
  EXPECT_EQ(Send(weLaunchDone), 0);
  EXPECT_EQ(gLog.loads, 0);
  EXPECT_EQ(gLog.libraries, 0);
  EXPECT_FALSE(WQuitFlag());

  // Without its window the user is asked for a VI (no path); a VI is loaded, so no quit.
  SetFPRootWord(vi.R()->panelHeap, offsetof(ObjHeapHdrExtension, window), 0);
  EXPECT_EQ(AnyPanelOpen(), 0);
  EXPECT_EQ(Send(weLaunchDone), 0);
  EXPECT_EQ(gLog.loads, 1);
  EXPECT_FALSE(gLog.loadHadPath);
  EXPECT_FALSE(WQuitFlag());
  WDispose(panel);
  (void)WEventLoop(0, 0);  // frees the window record
}

// The load fails here just as in the test above, but no VI is in memory to keep the program going,
// so the quit flag goes up.
TEST_F(RootWindowTest, LaunchDoneWithNothingLoadedEndsTheLoop) {
  ASSERT_EQ(gVIList, nullptr);
  EXPECT_EQ(Send(weLaunchDone), 0);
  EXPECT_EQ(gLog.loads, 1);
  EXPECT_TRUE(WQuitFlag());
}

// ---- Open document ----

TEST_F(RootWindowTest, OpenDocumentStartsTheStatusDialogUnlessItsArgumentIsNone) {
  // A status of -2 means no dialog, while 0 and 5 both start one. In the second row the .vi path
  // with status 0 gives one begin, one load and no library call; the matching end is checked
  // against begins.
  static const struct Case {
    const char* path;
    int32 status;
    int begins, loads, libraries;
  } kCases[] = {
      {"C:\\docs\\x.vi", -2, 0, 1, 0},
      {"C:\\docs\\x.vi", 0, 1, 1, 0},
      {"C:\\docs\\app.qlb", -2, 0, 0, 1},  // a VI library opens its top-level VIs
      {"C:\\docs\\app.qlb", 5, 1, 0, 1},
  };
  ASSERT_EQ(FInstallDefaultFileTypeTables(), kNoErr);  // ".qlb" names a VI library
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status));
    gLog = ServiceLog{};
    testkit::ZoneBalance balance;  // the path is disposed of whoever opens it
    WEvent ev;
    WMakeOpenDocumentEvent(&ev, MakePath(c.path));
    // The print word lies at byte 4 and the status at byte 6, which is not aligned for an int32,
    // so both are written with memcpy. The path set by WMakeOpenDocumentEvent is left as it is.
    uInt8* bytes = reinterpret_cast<uInt8*>(ev.data);
    const uInt16 print = 1;
    memcpy(bytes + 4, &print, 2);
    memcpy(bytes + 6, &c.status, 4);
    ev.window = WRootWindow();
    EXPECT_EQ(RunTimeEventHandler(&ev, 0), 0);
    EXPECT_EQ(gLog.begins, c.begins);
    EXPECT_EQ(gLog.ends, c.begins);
    if (c.begins) { EXPECT_EQ(gLog.endedWith, 1); }
    EXPECT_EQ(gLog.loads, c.loads);
    EXPECT_EQ(gLog.libraries, c.libraries);
    if (c.loads) { EXPECT_TRUE(gLog.loadHadPath); }
    if (c.libraries) { EXPECT_TRUE(gLog.libraryIsPath); }
    EXPECT_EQ(gLog.print, 1);
    EXPECT_EQ(WOpenDocumentPath(&ev), nullptr);  // the event's path is cleared
  }
  // The .vi rows all failed to load, yet a failed open does not end the loop as a failed launch
  // does.
  EXPECT_FALSE(WQuitFlag());
}

// ---- Quit protocol ----

TEST_F(RootWindowTest, AnOccurrenceInTheQuitListIsFiredInsteadOfQuitting) {
  Occurrence occ = NewOccurrence();
  ASSERT_NE(occ, 0u);
  OccurHandler h = NewOccurHandler(occ, RecordFired, 5);
  ASSERT_EQ(OnOccurrence(h, 0), kNoErr);
  Occurrence quitOcc = 0;
  // The occurrence handed back is the shared quit occurrence, not the one being registered.
  ASSERT_EQ(RegisterQuitOccurrence(occ, 1, &quitOcc), kNoErr);
  EXPECT_NE(quitOcc, 0u);
  EXPECT_EQ(quitOcc, QuitOccurrence());
  for (int32 code : {int32(weQuitRequest), int32(weWindClose)}) {
    SCOPED_TRACE(code);
    gFired.clear();
    // The handler is armed again for each event code. On the first pass it is armed already, and
    // the single 5 expected below shows that arming twice still gives one call.
    ASSERT_EQ(OnOccurrence(h, 0), kNoErr);
    EXPECT_EQ(Send(code), 0);
    EXPECT_FALSE(WQuitFlag());
    ServiceAll();
    EXPECT_EQ(gFired, std::vector<uInt32>{5});
  }
  // Once it is taken out of the list the quit goes ahead.
  ASSERT_EQ(RegisterQuitOccurrence(occ, 0, nullptr), kNoErr);
  EXPECT_EQ(Send(weQuitRequest), 0);
  EXPECT_TRUE(WQuitFlag());
  EXPECT_TRUE(testkit::Alerts().empty());  // nothing ran: no question
  // The handler is disposed of before the occurrence it was made for.
  EXPECT_EQ(DisposeOccurHandler(h), kNoErr);
  EXPECT_EQ(DisposeOccurrence(occ), kNoErr);
}

TEST_F(RootWindowTest, DecliningTheQuestionKeepsTheVIRunningAndFiresTheQuitOccurrence) {
  TestVI vi("Loop", 0);
  Run(vi);
  // This handler waits on the quit occurrence itself, which tells listeners that a quit was asked
  // for and declined.
  OccurHandler h = NewOccurHandler(QuitOccurrence(), RecordFired, 9);
  ASSERT_EQ(OnOccurrence(h, 0), kNoErr);
  testkit::SetAlertAnswer(2);
  EXPECT_EQ(Send(weQuitRequest), 0);
  EXPECT_EQ(testkit::Alerts(), std::vector<std::string>{"Quitting will abort all running VIs."});
  EXPECT_FALSE(WQuitFlag());
  EXPECT_EQ(vi.State(), kExecRunning);
  EXPECT_EQ(gVIList, vi.vi());
  ServiceAll();
  EXPECT_EQ(gFired, std::vector<uInt32>{9});

  // Choosing "Quit" aborts the VI, closes it and ends the loop.
  testkit::SetAlertAnswer(1);
  EXPECT_EQ(Send(weQuitRequest), 0);
  // The alerts were not cleared in between: one comes from the declined quit and one from this
  // quit, which makes 2.
  EXPECT_EQ(testkit::Alerts().size(), 2u);
  EXPECT_TRUE(WQuitFlag());
  EXPECT_EQ(gVIList, nullptr);
  // The quit has closed the VI, so the fixture must drop its reference. If the VI is still in the
  // list, the expectation above has failed and the fixture keeps it.
  if (gVIList == nullptr) vi.Forget();
  EXPECT_EQ(DisposeOccurHandler(h), kNoErr);
}

// Running VIs that a quit leaves alone raise no question; the quit then closes them.
TEST_F(RootWindowTest, AHeldOrSurvivingVIRaisesNoQuestion) {
  // Each row sets only one of the two conditions, which shows that either is enough without the
  // other.
  static const struct Case {
    bool hold;
    uInt32 flags2;
  } kCases[] = {{true, 0}, {false, 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hold);
    TestVI vi("Loop", 0);
    Run(vi);
    if (c.hold) { ASSERT_EQ(HoldVIByName(vi.R()->name, 0), kNoErr); }
    // Set once the VI is running, so that the flags play no part in starting it.
    vi.R()->flags2 = c.flags2;
    testkit::ClearAlerts();
    (void)Send(weQuitRequest);
    EXPECT_TRUE(testkit::Alerts().empty());
    EXPECT_TRUE(WQuitFlag());
    EXPECT_EQ(gVIList, nullptr);
    if (gVIList == nullptr) vi.Forget();
    (void)HoldVIByName(nullptr, 1);
    // Without this the flag raised by the first row would satisfy the second row's check even if
    // its quit had failed.
    WResetQuit();
  }
}

TEST_F(RootWindowTest, QuitApplicationAsksNoQuestionAndEndsTheLoop) {
  TestVI vi("Loop", 0);
  Run(vi);
  // This only records the request and queues an event. The VI is closed when the event loop
  // delivers that event, and the delivery also clears the request.
  QuitApplication();
  EXPECT_EQ(QuitRequested(), 1);
  EXPECT_EQ(GetFunnyQCountdown(), 0u);
  // The probe describes the event to look for by code and window; a result of 0 or more means that
  // the queue holds a match.
  WEvent probe{weQuitRequest, WRootWindow(), {}};
  EXPECT_GE(WFindEvent(&probe), 0);
  (void)WEventLoop(0, 0);  // the request is for the top level: one pass delivers it
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_TRUE(WQuitFlag());
  EXPECT_EQ(QuitRequested(), 0);
  EXPECT_EQ(gVIList, nullptr);
  if (gVIList == nullptr) vi.Forget();
}

TEST_F(RootWindowTest, RegisterQuitOccurrenceErrors) {
  // Neither number is a created occurrence. They serve only as list entries and are never fired.
  const Occurrence a = 0x1234, b = 0x5678;
  Occurrence out = 0xDEADBEEF;
  EXPECT_EQ(RegisterQuitOccurrence(a, 0, &out), kErrGeneric);  // no list yet
  EXPECT_EQ(out, 0xDEADBEEFu);
  // Makes the next allocation fail, so the registration cannot complete. The call with 0 turns
  // this off again before the list is really built. The marker in out shows that a failed call
  // leaves the output unwritten.
  MemFailNthAllocation(1);
  EXPECT_EQ(RegisterQuitOccurrence(a, 1, &out), kErrMemFull);
  MemFailNthAllocation(0);
  EXPECT_EQ(out, 0xDEADBEEFu);
  ASSERT_EQ(RegisterQuitOccurrence(a, 1, &out), kNoErr);
  Occurrence second = 0;
  ASSERT_EQ(RegisterQuitOccurrence(b, 1, &second), kNoErr);
  EXPECT_NE(out, 0u);
  // Every registration gets the same quit occurrence back, whichever occurrence was added.
  EXPECT_EQ(second, out);
  // New ones go to the front.
  EXPECT_EQ(HObjListFind(QuitList(), b), 0);
  EXPECT_EQ(HObjListFind(QuitList(), a), 1);
  EXPECT_EQ(RegisterQuitOccurrence(a, 0, nullptr), kNoErr);
  // The first removal took out the only entry for a. The second fails although the list still
  // holds b, so a missing entry is an error even when the list is not empty.
  EXPECT_EQ(RegisterQuitOccurrence(a, 0, nullptr), kErrGeneric);
  EXPECT_EQ(RegisterQuitOccurrence(b, 0, nullptr), kNoErr);
  EXPECT_EQ(QuitNullEntry1567(), kErrNotSupported);
  EXPECT_EQ(QuitNullEntry1568(), kErrNotSupported);
  WEvent ev{weAppCommand, WRootWindow(), {}};
  EXPECT_EQ(DoVICommandEvent(&ev), kErrNotSupported);
}

// ---- Posted procedures ----

struct PostedCall {
  // Gives PostedProc the record it was called from, so that it can mark that record aborted while
  // the handler is still working on it.
  Handle h = nullptr;
  bool abortInside = false;
  int calls = 0;
  uInt32* arg = nullptr;
} gPosted;

void PostedProc(uInt32* arg) {
  ++gPosted.calls;
  gPosted.arg = arg;
  if (gPosted.abortInside) reinterpret_cast<PostedProcRecord*>(*gPosted.h)->aborted = 1;
}

TEST_F(RootWindowTest, PostedProceduresRunUnlessAbortedAndTheirRecordIsFreed) {
  static const struct Case {
    // In the last row the procedure runs once and sets the flag itself. The handler must therefore
    // look at the flag again after the call: it logs the second message and does not complete.
    uInt32 abortedBefore;
    bool abortInside;
    int calls;
    const char* line;
    bool completes;
  } kCases[] = {
      {0, false, 1, nullptr, true},
      {1, false, 0, "PostedProcEventHandler: PostedProc was aborted before we got here.", false},
      {0, true, 1, "PostedProcEventHandler: PostedProc was aborted while being handled.", false},
  };
  Occurrence occ = NewOccurrence();
  OccurHandler h = NewOccurHandler(occ, RecordFired, 11);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.calls);
    // Armed anew for each row. In the aborted rows nothing fires it, so it is cancelled at the end
    // of the row and cannot carry over.
    ASSERT_EQ(OnOccurrence(h, 0), kNoErr);
    gFired.clear();
    // The first word holds the record and the second the occurrence to fire on completion.
    // Completion sets the first word to 0; after an abort it keeps the record's old address, which
    // only tells the two outcomes apart.
    uInt32 args[2] = {0, occ};
    {
      // The record is allocated inside this scope and the test never frees it, so the handler has
      // to do so in all three rows for the zone to balance.
      testkit::ZoneBalance balance;
      testkit::DebugCapture log;
      Handle rec = AZNewHandleClear(int32(sizeof(PostedProcRecord)));
      ASSERT_NE(rec, nullptr);
      *reinterpret_cast<PostedProcRecord*>(*rec) = {c.abortedBefore, PostedProc, args};
      // Filled in only now because the record's address is not known until it is allocated; the
      // record already points at args.
      args[0] = uInt32(uintptr_t(rec));
      gPosted = PostedCall{rec, c.abortInside, 0, nullptr};
      EXPECT_EQ(Send(kRunTimeRequestEvent, kRequestPostedProc, uInt32(uintptr_t(rec))), 0);
      EXPECT_EQ(gPosted.calls, c.calls);
      if (c.calls) { EXPECT_EQ(gPosted.arg, args); }
      // Only the start of a logged line is compared, so text may follow the message. Rows without
      // a message expect neither of the others to appear, as far as c.line is concerned, and leave
      // this false.
      bool logged = false;
      for (const std::string& l : log.Lines())
        if (c.line && l.rfind(c.line, 0) == 0) logged = true;
      EXPECT_EQ(logged, c.line != nullptr);
    }
    ServiceAll();
    EXPECT_EQ(gFired, c.completes ? std::vector<uInt32>{11} : std::vector<uInt32>{});
    EXPECT_EQ(args[0] == 0, c.completes);
    (void)CancelOccurHandler(h);
  }
  EXPECT_EQ(DisposeOccurHandler(h), kNoErr);
  EXPECT_EQ(DisposeOccurrence(occ), kNoErr);
}

TEST_F(RootWindowTest, RunTimeRequestsCloseUnusedVIsAndGiveBackAReloadPath) {
  {
    testkit::ZoneBalance balance;
    // The path travels as a plain word in the event and the handler has to dispose of it, which
    // the balance checks.
    EXPECT_EQ(Send(kRunTimeRequestEvent, 5, uInt32(uintptr_t(MakePath("C:\\docs\\x.vi")))), 0);
    EXPECT_EQ(Send(kRunTimeRequestEvent, 99, 0), 0);  // unknown: ignored
  }
  EXPECT_FALSE(WQuitFlag());
  // Request 1 closes the unused VIs and, with no panel left open, ends the loop.
  TestVI vi("Unused", 1, false);
  EXPECT_EQ(Send(kRunTimeRequestEventAlt, kRequestCloseUnused), 0);
  EXPECT_EQ(gVIList, nullptr);
  if (gVIList == nullptr) vi.Forget();
  EXPECT_TRUE(WQuitFlag());
}

// ---- Menu commands of folder and VI items ----

// Loads counted with the path's last name; answers a VI (a token, never used as one) so that no
// help engine is asked.
std::vector<std::string> gMenuLoads;
int32 gOpeningAtLoad = -1;
MgErr MenuLoad(Path p, VIRecordHandle* out, int32) {
  // The name comes back with its length in the first byte: for "wizard.vi" name[0] is 9 and the
  // text starts at name + 1. On failure the length is set to 0, which gives an empty string.
  uInt8 name[256] = {0};
  if (p && FPathLastName(p, name) != kNoErr) name[0] = 0;
  gMenuLoads.push_back(p ? std::string(reinterpret_cast<char*>(name + 1), name[0]) : "<ask>");
  // Keeps the flag's value as it was during the load, because it is back to 0 by the time
  // DoMenuCommand returns.
  gOpeningAtLoad = gOpeningVI;
  if (out) *out = reinterpret_cast<VIRecordHandle>(uintptr_t(4));
  if (p) FDisposePath(p);
  return kNoErr;
}

// A menu under an id of the table whose items hold paths (or a word that is no path).
struct FolderMenu {
  // Puts a menu of its own under the id for as long as the object lives and remembers the one it
  // displaced.
  FolderMenu(int32 id, int32 marks) : id(id) {
    static const uInt8 kTitle[] = {1, 'M'};
    EXPECT_EQ(LMNewListMenu(&menu, kTitle, id), kNoErr);
    MSetMenuWords(menu, nullptr, nullptr, &marks, nullptr);
    saved = GetMenuByID(id);
    SetMenuByID(id, menu);
  }
  ~FolderMenu() {
    // The old menu goes back before this one is disposed of, so the table never points at a freed
    // menu. The paths go last, once no item refers to them.
    SetMenuByID(id, saved);
    MDisposeMenu(menu);
    for (Path p : paths) FDisposePath(p);
  }
  // The item's data is the 4-byte path handle itself, not a copy of the path, so the path stays
  // owned by this object. Without a path the word 0x1234 is stored and kept out of the list to
  // dispose of. The text may be at most 255 characters, as its length goes in one byte.
  void Add(const char* text, int32 value, const char* path) {
    Path p = path ? MakePath(path) : reinterpret_cast<Path>(uintptr_t(0x1234));
    if (path) paths.push_back(p);
    uInt8 t[256];
    t[0] = uInt8(strlen(text));
    memcpy(t + 1, text, t[0]);
    EXPECT_EQ(LMInsertItem(menu, t, 0, &p, 4, -1, value), kNoErr);
  }
  int32 id;
  MenuHandle menu = nullptr, saved = nullptr;
  std::vector<Path> paths;
};

TEST_F(RootWindowTest, MenuCommandsOpenTheVIsTheirItemsName) {
  static const RootWindowServices kSpy = {MenuLoad, FakeOpenApp, FakeBegin, FakeEnd};
  SetRootWindowServices(&kSpy);
  static const struct {
    // Item numbers follow the order of the Add calls below: 1 is "Open...", 2 holds a real path
    // and 3 holds the word that is no path. An empty loads list means that the command must not
    // reach the loader.
    int32 menu, marks, item, value;
    std::vector<std::string> loads;
    int begins;
    // clang-format off
  } kCases[] = {
      {10, 0, 1, 2, {"<ask>"}, 0},                // Open... asks for a file
      {10, 0, 2, 9, {"wizard.vi"}, 1},            // a folder item of File, in the status bracket
      {10, 0, 3, 9, {}, 0},                       // its data is no path
      {15, 0, 2, 9, {"wizard.vi"}, 1},
      {21, kMenuMarkVIMenu, 2, 9, {}, 0},         // the Project menu takes help folder items only
      {21, kMenuMarkHelpFolder, 2, 9, {"wizard.vi"}, 0},
      {130, kMenuMarkHelpFolder, 2, 9, {"wizard.vi"}, 0},  // a folder sub-menu
      {18, 0, 2, 9, {"wizard.vi"}, 0},            // a Help item, once only
      {18, kMenuMarkHelpFolder, 2, 9, {"wizard.vi"}, 0},
      {12, kMenuMarkHelpFolder, 2, 9, {"wizard.vi"}, 0},
      {12, kMenuMarkVIMenu, 2, 9, {}, 0},
      {11, kMenuMarkHelpFolder, 2, 9, {}, 0},     // Edit items open nothing
      {13, kMenuMarkHelpFolder, 2, 9, {}, 0},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE("menu " + std::to_string(c.menu) + " marks " + std::to_string(c.marks));
    FolderMenu m(c.menu, c.marks);
    m.Add("Open...", 2, nullptr);
    m.Add("__wizard...", 9, "C:\\apps\\wizard.vi");
    m.Add("__bad", 9, nullptr);
    gMenuLoads.clear();
    gLog = ServiceLog{};
    gOpeningVI = 0;
    DoMenuCommand(c.menu, c.item, c.value);
    EXPECT_EQ(gMenuLoads, c.loads);
    EXPECT_EQ(gLog.begins, c.begins);
    EXPECT_EQ(gLog.ends, c.begins);
    // The flag must be 1 while a folder item's VI loads and 0 again afterwards. Asking for a file
    // is left out of the first check.
    if (!c.loads.empty() && c.loads[0] != "<ask>") { EXPECT_EQ(gOpeningAtLoad, 1); }
    EXPECT_EQ(gOpeningVI, 0);
  }
  // Menus that are not in the table do nothing.
  gMenuLoads.clear();
  DoMenuCommand(131, 1, 9);
  EXPECT_TRUE(gMenuLoads.empty());
}

TEST_F(RootWindowTest, AKeyEquivalentOfThePanelBarBecomesItsCommand) {
  // The panel bar with a File menu whose Exit is Ctrl+Q: the root window's key quits.
  static const uInt8 kBarTitle[] = {1, 'B'}, kFile[] = {5, '_', 'F', 'i', 'l', 'e'};
  // The leading byte is the length and counts the underscore too: "E_xit" has 5 characters.
  static const uInt8 kExit[] = {5, 'E', '_', 'x', 'i', 't'};
  MenuHandle bar = nullptr, file = nullptr;
  ASSERT_EQ(LMNewListMenu(&bar, kBarTitle, kPanelBar), kNoErr);
  (*bar)->menuBar = 1;
  ASSERT_EQ(LMNewListMenu(&file, kFile, kFileMenu), kNoErr);
  ASSERT_EQ(LMInsertItem(file, kExit, 0, nullptr, 0, -1, kExitValue), kNoErr);
  MSetItemKey(file, 1, 'Q', vkAscii, wmMk);
  ASSERT_EQ(LMInsertItem(bar, kFile, 0, nullptr, 0, -1, 1), kNoErr);
  // The File menu can be attached only now, since item 1 of the bar has to exist first.
  LMSetSubmenu(bar, 1, file);
  MenuHandle saved = GetMenuByID(kPanelBar);
  SetMenuByID(kPanelBar, bar);
  WEvent key{};
  key.code = weKey;
  key.window = WRootWindow();
  // The item was given 'Q' and the event carries 'q', so the match has to ignore case.
  key.data[3] = 'q';
  key.data[4] = vkAscii;
  key.data[2] = wmMk;
  // The handler finds the key in the File menu below the bar and carries out Exit. No VI is
  // running, so the loop ends without a question.
  EXPECT_EQ(RunTimeEventHandler(&key, 0), 0);
  EXPECT_TRUE(WQuitFlag());
  // The table gets its former bar back before the two menus are disposed of.
  SetMenuByID(kPanelBar, saved);
  MDisposeMenu(bar);
  MDisposeMenu(file);
}

}  // namespace
