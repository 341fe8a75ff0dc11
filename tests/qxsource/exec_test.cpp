// The run command: top-level runs of VIs built in memory with the runvi code block, run by the
// kernel in the user-interface thread; abort, pause and resume, sub-VI calls, refusals, the
// dispatch wrappers, node error reports and the call-chain questions.
#include "exec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device.h"
#include "eventq.h"
#include "window.h"
#include "kernel.h"
#include "runvi_fixture.h"
#include "setstate.h"
#include "showerr.h"
#include "testkit.h"

namespace {

using runvi::TestVI;
using namespace runvi;

bool gInputPending;
int32 InputPending() { return gInputPending ? 1 : 0; }
uInt32 TimedOccurrenceNow() { return 0; }
uInt32 NoTimedOccurrence() { return 0xFFFFFFFF; }

std::vector<uInt32> gCalls;
void Record(uInt32 data) { gCalls.push_back(data); }

class RunCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runvi::EnsureTypeHeap();
    ASSERT_EQ(DeviceInit(), kNoErr);
    testkit::ClearAlerts();
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    KernelServices s{};
    s.inputPending = InputPending;
    KernelSetServices(&s);
    gInputPending = false;
    KernelSetDueTimeProc(NoTimedOccurrence);
    gCalls.clear();
  }
  void TearDown() override {
    ShutdownExec();
    KernelSetDueTimeProc(nullptr);
    RunTimeState.runningCount = 0;
    RunStateCallbacks(nullptr);
    DisposeStateCallbackTable();
    gCalls.clear();
  }
  // Runs slices until the kernel has nothing left (bounded: a runaway VI fails the test).
  static void RunToIdle() {
    for (int i = 0; i < 1000 && !runvi::KernelIdle(); ++i) (void)RunExecSlice(1);
    EXPECT_TRUE(runvi::KernelIdle());
  }
};

// ---- Top-level runs ----

// The run button passes allowResume 1; a VI that runs when opened is started by the load path
// with 0. Both start an idle VI the same way.
TEST_F(RunCmdTest, TopLevelRunCompletesWithItsResultAndReturnsToIdle) {
  for (int32 allowResume : {1, 0}) {
    SCOPED_TRACE(allowResume);
    TestVI vi("Top", 4);
    if (!allowResume) vi.R()->flags |= kVIFlagRunWhenOpened;
    ASSERT_EQ(StateCallbackTableAdd(vi.vi(), Record, 2, kStateCBEndOfRun), 1);
    ASSERT_EQ(StateCallbackTableAdd(vi.vi(), Record, 3, kStateCBOnErrorOrAwait), 1);
    vi.DS()->errorCode = 99;  // cleared by the start
    ASSERT_EQ(DoRunCommand(vi.vi(), allowResume), kNoErr);
    EXPECT_EQ(vi.State(), kExecRunning);
    EXPECT_EQ(RunTimeState.runningCount, 1u);
    EXPECT_EQ(vi.DS()->errorCode, 0);
    EXPECT_EQ(vi.D()[kStarts], 1u);
    EXPECT_EQ(DoRunCommand(vi.vi(), allowResume), kErrVINotIdle);  // running: refused

    RunToIdle();
    EXPECT_EQ(vi.D()[kDone], 4u);
    EXPECT_EQ(vi.D()[kResult], 10u);
    EXPECT_EQ(vi.D()[kEnds], 1u);
    EXPECT_EQ(vi.D()[kAgain], 0u);
    EXPECT_EQ(vi.State(), kExecReady);
    EXPECT_EQ(RunTimeState.runningCount, 0u);
    EXPECT_EQ(vi.DS()->caller, nullptr);
    // The end of a run without error runs the end-of-run callback only.
    EXPECT_EQ(gCalls, std::vector<uInt32>{2});

    // It runs again.
    vi.D()[kWanted] = 2;
    ASSERT_EQ(DoRunCommand(vi.vi(), allowResume), kNoErr);
    RunToIdle();
    EXPECT_EQ(vi.D()[kStarts], 2u);
    EXPECT_EQ(vi.D()[kResult], 3u);
    EXPECT_EQ(vi.State(), kExecReady);
    RunStateCallbacks(nullptr);
    gCalls.clear();
  }
}

TEST_F(RunCmdTest, RunContinuouslyStartsAgainUntilTheMarkIsCleared) {
  TestVI vi("Continuous", 2);
  ASSERT_EQ(StateCallbackTableAdd(vi.vi(), Record, 7, kStateCBEndOfRun), 1);
  SetVIRunContinuous(vi.vi());
  // One call per slice: input is pending whenever the slice word is 0.
  KernelSetDueTimeProc(TimedOccurrenceNow);
  gInputPending = true;
  ASSERT_EQ(DoRunCommand(vi.vi(), 1), kNoErr);
  for (int i = 0; i < 1000 && vi.D()[kEnds] < 2; ++i) (void)RunExecSlice(1);
  ASSERT_EQ(vi.D()[kEnds], 2u);
  EXPECT_EQ(vi.State(), kExecRunning);
  EXPECT_EQ(vi.D()[kAgain], 1u);
  EXPECT_EQ(gCalls, std::vector<uInt32>{7});  // ran (and was cleared) at the first new start
  ClearVIRunContinuous(vi.vi());
  gInputPending = false;
  RunToIdle();
  EXPECT_EQ(vi.D()[kEnds], 3u);
  EXPECT_EQ(vi.D()[kAgain], 0u);
  EXPECT_EQ(vi.D()[kStarts], 1u);  // restarts go through the code, not the start selector
  EXPECT_EQ(vi.State(), kExecReady);
}

// ---- Refusals ----

TEST_F(RunCmdTest, RefusalsAnswerTheirErrorAndStartNothing) {
  struct Case {
    const char* name;
    uInt32 state;      // execution state to set
    uInt32 stateBits;  // further state bits
    uInt32 flags;      // VI flags
    bool noPanel;
    int16 kind;
    int32 allowResume;
    MgErr want;
    const char* line;  // debug line expected ("" none)
  };
  static const Case kCases[] = {
      {"running", 2, 0, 0, false, kVIKindVI, 1, kErrVINotIdle, "DoRunCommand: \"R\" can not be run. eState=0x2"},
      {"waiting sub-VI", 4, 0, 0, false, kVIKindVI, 1, kErrVINotIdle, "eState=0x4"},
      {"panel call", 8, 0, 0, false, kVIKindVI, 1, kErrVINotIdle, "eState=0x8"},
      {"resumed", 9, 0, 0, false, kVIKindVI, 1, kErrVINotIdle, "eState=0x9"},
      {"running 14", 14, 0, 0, false, kVIKindVI, 1, kErrVINotIdle, "eState=0xE"},
      {"no panel heap", 1, 0, 0, true, kVIKindVI, 1, kErrVIPanelNotOpen, "\"R\" can not be run. fpHeap not open"},
      {"retrieval mode", 1, kVIStateRetrieval, 0, false, kVIKindVI, 1, kErrRunControlError, "fp control error"},
      {"not executable", 0, 0, 0, false, kVIKindVI, 1, kErrVINotExecutable, ""},
      {"marked broken", 1, 0, kVIFlagBroken, false, kVIKindVI, 1, kErrVINotExecutable, ""},
      {"bad sub-VI", 1, 0, 0x8, false, kVIKindVI, 1, kErrVINotExecutable, ""},
      {"suspended, no resume", 7, 0, 0, false, kVIKindVI, 0, kErrVINotIdle, ""},
      {"unknown state", 3, 0, 0, false, kVIKindVI, 1, kErrVINotIdle, "DoRunCommand: \"R\" unknown eState=0x3"},
      {"idle global", 1, 0, 0, false, kVIKindGlobal, 1, kNoErr, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestVI vi("R", 1);
    vi.SetState(c.state);
    vi.R()->state |= c.stateBits;
    vi.R()->flags |= c.flags;
    vi.R()->kind = c.kind;
    Handle heap = vi.R()->panelHeap;
    if (c.noPanel) vi.R()->panelHeap = nullptr;
    {
      testkit::DebugCapture cap;
      EXPECT_EQ(DoRunCommand(vi.vi(), c.allowResume), c.want);
      std::string all;
      for (const std::string& l : cap.Lines()) all += l;
      if (*c.line) EXPECT_NE(all.find(c.line), std::string::npos) << all;
      else EXPECT_EQ(all.find("DoRunCommand"), std::string::npos) << all;
    }
    EXPECT_EQ(vi.D()[kStarts], 0u);
    EXPECT_EQ(vi.State(), c.state);
    EXPECT_TRUE(runvi::KernelIdle());
    vi.R()->panelHeap = heap;
    vi.R()->kind = kVIKindVI;
    vi.SetState(kExecReady);
  }
}

// ---- Abort ----

TEST_F(RunCmdTest, AbortOfALoopingVILeavesNoElementQueued) {
  TestVI vi("Loop", 0);  // loops until aborted, yielding every pass
  ASSERT_EQ(StateCallbackTableAdd(vi.vi(), Record, 3, kStateCBOnErrorOrAwait), 1);
  ASSERT_EQ(StateCallbackTableAdd(vi.vi(), Record, 2, kStateCBEndOfRun), 1);
  KernelSetDueTimeProc(TimedOccurrenceNow);
  gInputPending = true;
  EXPECT_EQ(AbortVIAndWait(vi.vi()), kErrVINotIdle);  // idle: nothing to abort
  ASSERT_EQ(DoRunCommand(vi.vi(), 1), kNoErr);
  for (int i = 0; i < 5; ++i) (void)RunExecSlice(1);
  EXPECT_GE(vi.D()[kDone], 4u);
  EXPECT_EQ(vi.State(), kExecRunning);
  EXPECT_FALSE(runvi::KernelIdle());

  EXPECT_EQ(AbortVIAndWait(vi.vi()), kNoErr);
  EXPECT_TRUE(runvi::KernelIdle());
  EXPECT_EQ(KernelAwaitedVI(), nullptr);
  EXPECT_EQ(vi.D()[kAborts], 1u);
  EXPECT_EQ(vi.D()[kEnds], 0u);
  EXPECT_EQ(vi.State(), kExecReady);
  EXPECT_EQ(vi.DS()->word192, 0u);
  EXPECT_EQ(RunTimeState.runningCount, 0u);
  // The awaited VI's callbacks ran; the end-of-run one ran with the return to run mode.
  EXPECT_EQ(gCalls, (std::vector<uInt32>{3, 2}));
  uInt32 done = vi.D()[kDone];
  for (int i = 0; i < 3; ++i) (void)RunExecSlice(1);
  EXPECT_EQ(vi.D()[kDone], done);  // nothing runs any more

  // A new run after the abort starts cleanly.
  gInputPending = false;
  vi.D()[kWanted] = 3;
  ASSERT_EQ(DoRunCommand(vi.vi(), 1), kNoErr);
  RunToIdle();
  EXPECT_EQ(vi.D()[kResult], 6u);
  EXPECT_EQ(vi.State(), kExecReady);
}

TEST_F(RunCmdTest, ClosingARunningVIAbortsItFirst) {
  TestVI vi("Closed", 0);
  KernelSetDueTimeProc(TimedOccurrenceNow);
  gInputPending = true;
  ASSERT_EQ(DoRunCommand(vi.vi(), 1), kNoErr);
  for (int i = 0; i < 3; ++i) (void)RunExecSlice(1);
  const uInt8* name = reinterpret_cast<const uInt8*>(
      "\x06"
      "Closed");
  ASSERT_EQ(FindVIByName(name), vi.vi());
  EXPECT_EQ(CloseVI(vi.vi(), 0, 0, 0), 0);
  vi.Forget();
  EXPECT_EQ(FindVIByName(name), nullptr);
  EXPECT_TRUE(runvi::KernelIdle());
  EXPECT_EQ(RunTimeState.runningCount, 0u);
}

// ---- Sub-VI calls ----

TEST_F(RunCmdTest, SubVICallThroughTheCallingProtocol) {
  TestVI top("Top", 3), sub("Sub", 2), leaf("Leaf", 1), caller("Caller", 1);
  TestVI::Link(top, sub);
  TestVI::LinkLists(sub, leaf);
  TestVI::LinkLists(caller, top);
  // The sub-VI's code registers an end-of-run callback at every call: it is tied to the
  // top-level VI, added once.
  sub.D()[kCBProc] = uInt32(uintptr_t(Record));
  sub.D()[kCBData] = 5;
  sub.D()[kCBKind] = kStateCBEndOfRun;
  ASSERT_EQ(DoRunCommand(top.vi(), 1), kNoErr);
  EXPECT_EQ(top.State(), kExecRunning);
  EXPECT_EQ(sub.State(), kExecSubVIWaiting);
  EXPECT_EQ(sub.R()->subVIWaitCount, 1);
  EXPECT_EQ(leaf.State(), kExecSubVIWaiting);
  EXPECT_EQ(caller.State(), kExecNotRunnable);  // reserved while a VI it calls runs
  EXPECT_NE(caller.R()->flags & kVIFlagReserved, 0u);
  EXPECT_EQ(DoRunCommand(sub.vi(), 1), kErrVINotIdle);

  RunToIdle();
  EXPECT_EQ(top.D()[kSubCalls], 3u);
  EXPECT_EQ(top.D()[kSubResult], 3u);  // 1 + 2 of the sub-VI's last call
  EXPECT_EQ(sub.D()[kDone], 2u);
  EXPECT_EQ(top.D()[kResult], 6u);
  EXPECT_EQ(sub.D()[kCBResult], 0u);  // the later registrations were duplicates
  EXPECT_EQ(gCalls, std::vector<uInt32>{5});
  for (const TestVI* v : {&top, &sub, &leaf, &caller}) EXPECT_EQ(v->State(), kExecReady);
  EXPECT_EQ(sub.R()->subVIWaitCount, 0);
  EXPECT_EQ(leaf.R()->subVIWaitCount, 0);
  EXPECT_EQ(caller.R()->flags & kVIFlagReserved, 0u);
  EXPECT_EQ(sub.DS()->caller, nullptr);
}

// ---- Pause and resume ----

// The sub-VI is called in a panel mode and suspends itself in its first iteration.
TEST_F(RunCmdTest, SuspendedSubVIResumesAndTheRunCompletes) {
  struct Case {
    const char* name;
    bool fromPanel;
    uInt32 resumed;
  };
  static const Case kCases[] = {{"run command", false, kExecResumed}, {"state panel", true, kExecSubResumed}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestVI top("Top", 2), sub("Sub", 2);
    TestVI::Link(top, sub, 1);
    sub.D()[kSuspendAt] = 1;
    ASSERT_EQ(DoRunCommand(top.vi(), 1), kNoErr);
    RunToIdle();
    ASSERT_EQ(sub.State(), kExecSuspended);
    sub.D()[kSuspendAt] = 0;  // the next call runs through
    EXPECT_EQ(top.State(), kExecRunning);
    EXPECT_EQ(IsVIRunningState(sub.vi()), 1);
    EXPECT_EQ(FindTopRunningVI(sub.vi()), top.vi());
    VIRecordHandle callerVI = nullptr;
    uInt32 node = 1;
    EXPECT_EQ(VIGetCaller(sub.DS(), &callerVI, &node), 1);
    EXPECT_EQ(callerVI, top.vi());
    EXPECT_EQ(VIGetCaller(top.DS(), &callerVI, &node), 0);  // its caller is its own element
    EXPECT_EQ(callerVI, nullptr);
    EXPECT_EQ(BkptMenuState(sub.vi(), kBkptItemAbort), 0);
    EXPECT_EQ(DoRunCommand(sub.vi(), 0), kErrVINotIdle);

    if (c.fromPanel) ResumeVIFromPanel(sub.vi());
    else EXPECT_EQ(DoRunCommand(sub.vi(), 1), kNoErr);
    EXPECT_EQ(sub.State(), c.resumed);
    RunToIdle();
    EXPECT_EQ(sub.D()[kDone], 2u);
    EXPECT_EQ(top.D()[kSubCalls], 2u);
    EXPECT_EQ(top.D()[kEnds], 1u);
    EXPECT_EQ(top.State(), kExecReady);
    EXPECT_EQ(sub.State(), kExecReady);
    EXPECT_EQ(sub.R()->panelCallCount, 0);
  }
}

TEST_F(RunCmdTest, AbortOfTheTopCallerOfASuspendedSubVI) {
  TestVI top("Top", 2), sub("Sub", 2);
  TestVI::Link(top, sub, 1);
  sub.D()[kSuspendAt] = 1;
  ASSERT_EQ(DoRunCommand(top.vi(), 1), kNoErr);
  RunToIdle();
  ASSERT_EQ(sub.State(), kExecSuspended);
  EXPECT_EQ(AbortVIAndWait(sub.vi()), kErrVINotIdle);  // not running at top level itself
  EXPECT_EQ(AbortTopCallerAndWait(sub.vi()), kNoErr);
  EXPECT_EQ(top.D()[kAborts], 1u);
  EXPECT_EQ(top.State(), kExecReady);
  EXPECT_EQ(sub.R()->subVIWaitCount, 0);
  EXPECT_EQ(sub.DS()->caller, nullptr);
  EXPECT_TRUE(runvi::KernelIdle());
}

// ---- Dispatch wrappers ----

TEST_F(RunCmdTest, DispatchOnAVIWithoutCode) {
  TestVI vi("NoCode", 1, false);
  vi.DS()->dispatch = reinterpret_cast<void*>(uintptr_t(1));  // never called
  struct Case {
    const char* name;
    uInt32 (*call)(DataSpaceHandle);
    uInt32 want;
  };
  static const Case kCases[] = {
      {"loaded", ExecCodeSel6, kDispatchNoCode},
      {"call error", [](DataSpaceHandle d) { return ExecCodeSel8(d, 0, 1001, nullptr); }, kDispatchNoCode},
      {"reset", [](DataSpaceHandle d) { return ExecCodeSel12(d, 0); }, kDispatchNoCode},
      {"set control", [](DataSpaceHandle d) { return ExecSetCtlData(d, 0, 0); }, kDispatchNoCode},
      {"get control", [](DataSpaceHandle d) { return ExecGetCtlData(d, 0, 0); }, kDispatchNoCode},
      {"data range", [](DataSpaceHandle d) { return ExecCodeSel10(d, 0, 0, 0); }, 0},
      {"dispose", ExecCodeSel4, 0},
      {"install", ExecCodeSel5, kDispatchNoCode},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(vi.MainDS()), c.want);
  }
  EXPECT_EQ(vi.DS()->dispatch, nullptr);  // cleared by the install selector
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(RunCmdTest, DispatchInstallAndAbortOnAVIWithCode) {
  TestVI vi("Code", 1);
  vi.DS()->dispatch = nullptr;
  vi.R()->priority = 3;
  EXPECT_EQ(ExecCodeSel5(vi.MainDS()), 0u);
  EXPECT_EQ(vi.DS()->dispatch, *vi.R()->code);
  EXPECT_EQ(vi.DS()->basePriority, 3);
  EXPECT_EQ(vi.DS()->requestedPriority, 3);
  // Kinds without a listed data space are not installed.
  vi.R()->kind = kVIKindPanel1;
  vi.DS()->dispatch = nullptr;
  EXPECT_EQ(ExecCodeSel5(vi.MainDS()), 0u);
  EXPECT_EQ(vi.DS()->dispatch, nullptr);
  vi.R()->kind = kVIKindVI;
  EXPECT_EQ(ExecCodeSel5(vi.MainDS()), 0u);
  // The abort selector reaches the code and clears word 192 afterwards.
  vi.DS()->word192 = 0x12345678;
  EXPECT_EQ(ExecCodeSel3(vi.MainDS(), nullptr), 0u);
  EXPECT_EQ(vi.D()[kAborts], 1u);
  EXPECT_EQ(vi.DS()->word192, 0u);
  // Without an entry the call selectors refuse (failure report) and answer their failure value.
  vi.DS()->dispatch = nullptr;
  EXPECT_EQ(ExecCodeSel1(vi.MainDS()), 0u);
  EXPECT_EQ(ExecCodeSel12(vi.MainDS(), 0), 1u);
  EXPECT_EQ(ExecCodeSel4(vi.MainDS()), 0u);
  testkit::ClearAlerts();
}

// ---- Node errors ----

TEST_F(RunCmdTest, NodeErrorReports) {
  TestVI top("Top", 1), sub("Sub", 1);
  struct Case {
    const char* name;
    int32 node;
    MgErr code;
    const char* message;  // "" when nothing is shown
  };
  static const Case kCases[] = {
      {"node", 12, 7, "VI \"Top\" was stopped at node  0xC of subVI \"Sub\""},
      {"panel control, panel not read", -3, 1, "VI \"Top\" was stopped at control  0x3 of subVI \"Sub\""},
      {"cancelled by the user", 4, kErrCancelled, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testkit::ClearAlerts();
    top.DS()->errorSource = sub.vi();
    top.DS()->errorNode = c.node;
    top.DS()->errorCode = c.code;
    ReportNodeError(top.vi(), top.MainDS());
    if (*c.message == 0) {
      EXPECT_TRUE(testkit::Alerts().empty());
      continue;
    }
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    const std::string& text = testkit::Alerts()[0];
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    uInt8 err[256];
    GetErrorText(c.code, err);
    EXPECT_EQ(text.rfind(std::string(reinterpret_cast<char*>(err + 1), err[0]), 0), 0u) << text;
  }
  testkit::ClearAlerts();
}

// ---- Panel requests ----

TEST_F(RunCmdTest, SubVIPanelRequestsArePostedToTheRootWindow) {
  ASSERT_EQ(WMakeEventQueue(), kNoErr);
  WInitInternalWindows();
  TestVI sub("Panel", 1);
  int32 before = WCountEvents();
  gCurrentElement = &sub.DS()->call;
  EXPECT_EQ(RequestSubVIPanelOpen(sub.vi()), kPanelNotShown);  // its window is not open
  RequestSubVIPanelClose(sub.vi());
  gCurrentElement = nullptr;
  EXPECT_EQ(WCountEvents(), before + 2);
  WEvent ev{};
  ev.code = kRunTimeRequestEvent;
  ev.window = WRootWindow();
  ev.data[0] = kRequestSubVIPanelOpen;
  EXPECT_GE(WFindEvent(&ev), 0);
  ev.data[0] = kRequestSubVIPanelClose;
  EXPECT_GE(WFindEvent(&ev), 0);
  WDisposeEventQueue();
}

// ---- Marks ----

VIRecordHandle gRelinked[4];
int gRelinkCount, gCursorCount;
void RelinkUsers(VIRecordHandle vi) {
  if (gRelinkCount < 4) gRelinked[gRelinkCount] = vi;
  ++gRelinkCount;
}
void BusyCursor() { ++gCursorCount; }

TEST_F(RunCmdTest, RelinkMarkedVIsBeforeARun) {
  TestVI a("A", 1), b("B", 1), c("C", 1);
  a.R()->flags |= kVIFlagNeedsRelink;
  b.R()->flags |= kVIFlagNeedsRelink | kVIFlagNoCode;  // no code: left alone
  SetRelinkProcs(BusyCursor, RelinkUsers);
  gRelinkCount = gCursorCount = 0;
  c.R()->flags |= kVIFlagNeedsRelink;
  ASSERT_EQ(DoRunCommand(a.vi(), 1), kNoErr);  // the run command relinks first
  RunToIdle();
  SetRelinkProcs(nullptr, nullptr);
  EXPECT_EQ(gCursorCount, 1);
  EXPECT_EQ(gRelinkCount, 2);
  EXPECT_EQ(a.R()->flags & kVIFlagNeedsRelink, 0u);
  EXPECT_EQ(c.R()->flags & kVIFlagNeedsRelink, 0u);
  EXPECT_NE(b.R()->flags & kVIFlagNeedsRelink, 0u);
}

TEST_F(RunCmdTest, ClearSubVIBrokenMarkReleasesCallersWhoseSubVIsAreGood) {
  TestVI top("Top", 1), mid("Mid", 1), sub("Sub", 1), other("Other", 1);
  TestVI::LinkLists(top, mid);
  TestVI::LinkLists(mid, sub);
  TestVI::LinkLists(top, other);
  for (TestVI* v : {&top, &mid}) {
    v->R()->flags |= 0x8;
    v->SetState(kExecNotRunnable);
  }
  other.R()->flags |= 0x1;  // still bad: the top VI keeps its mark
  ClearSubVIBrokenMark(mid.vi());
  EXPECT_EQ(mid.R()->flags & 0x8, 0u);
  EXPECT_EQ(mid.State(), kExecReady);
  EXPECT_NE(top.R()->flags & 0x8, 0u);
  EXPECT_EQ(top.State(), kExecNotRunnable);
  other.R()->flags &= ~1u;
  ClearSubVIBrokenMark(mid.vi());
  EXPECT_EQ(top.R()->flags & 0x8, 0u);
  EXPECT_EQ(top.State(), kExecReady);
}

TEST_F(RunCmdTest, FindTopRunningVIWalksWaitingCallers) {
  TestVI top("Top", 1), mid("Mid", 1), sub("Sub", 1);
  TestVI::LinkLists(top, mid);
  TestVI::LinkLists(mid, sub);
  EXPECT_EQ(FindTopRunningVI(sub.vi()), sub.vi());  // idle
  top.SetState(kExecRunning);
  mid.SetState(kExecSubVIWaiting);
  sub.SetState(kExecSubVIWaiting);
  EXPECT_EQ(FindTopRunningVI(sub.vi()), top.vi());
  EXPECT_EQ(BkptMenuState(top.vi(), kBkptItemAbort), 0);
  EXPECT_EQ(BkptMenuState(sub.vi(), kBkptItemAbort), kBkptItemEnabled);
  EXPECT_EQ(IsVIRunningState(mid.vi()), 0);
  // The abort slot's text comes from a list the application's resource file does not carry:
  // the text stays as it was.
  uInt8 text[256] = {3, 'a', 'b', 'c'};
  EXPECT_EQ(GetPausedSubVIText(top.R()->panelHeap, kAbortSlotCode, text), 0);
  EXPECT_EQ(GetPausedSubVIText(top.R()->panelHeap, 1, text), 0);
  EXPECT_EQ(text[0], 3);
  for (TestVI* v : {&top, &mid, &sub}) v->SetState(kExecReady);
}

}  // namespace
