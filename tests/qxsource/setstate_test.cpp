// VI states: the execution-state transitions, caller reservation, the state-change callbacks,
// the completion toggles and the window style, on VIs built in memory; the panel window's place
// as it opens and as its bands change, on a real window.
#include "setstate.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec.h"
#include "fixtures/load_fixtures.inc"
#include "panelkit.h"
#include "runvi_fixture.h"
#include "testkit.h"
#include "viwind.h"
#include "window.h"

namespace {

using runvi::TestVI;

std::vector<uInt32> gCalls;
void Record(uInt32 data) { gCalls.push_back(data); }
void Other(uInt32 data) { gCalls.push_back(1000 + data); }
// A callback that registers another one while the table runs.
void Chain(uInt32 data) {
  gCalls.push_back(data);
  (void)StateCallbackTableAdd(nullptr, Record, data + 1, kStateCBAtExit);
}

class VIStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runvi::EnsureTypeHeap();
    testkit::ClearAlerts();
    gCalls.clear();
  }
  void TearDown() override {
    RunStateCallbacks(nullptr);
    DisposeStateCallbackTable();
    gCalls.clear();
    RunTimeState.runningCount = 0;
    gCurrentElement = nullptr;
  }
};

// ---- Transitions ----

TEST_F(VIStateTest, ExecutionStateTransitions) {
  struct Case {
    const char* name;
    uInt32 from;
    void (*op)(VIRecordHandle);
    uInt32 to;
  };
  static const Case kCases[] = {
      {"resume by the run command", 7, SetVIStateRun, 9},
      {"resume from the panel", 7, SetVIStateSubRun, 12},
      {"suspend a panel call", 12, EnterSuspendedState, 7},
      {"suspend an awaited VI", 2, EnterSuspendedState, 7},
      {"idle", 5, SetVIIdleState, 0},
      {"run mode after a run", 2, SetVIRunMode, 1},
      {"run mode while waiting", 4, SetVIRunMode, 5},
      {"run mode of a broken VI", 0, SetVIRunMode, 1},
      {"run mode keeps a panel call", 14, SetVIRunMode, 13},
      {"top-level start", 1, EnterTopLevelRun, 2},
      {"top-level start while waiting", 5, EnterTopLevelRun, 6},
      {"suspend via the table entry", 2, SuspendVI, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestVI vi("S");
    uInt32 other = vi.R()->state & ~kVIStateExecMask;
    vi.SetState(c.from);
    c.op(vi.vi());
    EXPECT_EQ(vi.State(), c.to);
    EXPECT_EQ(vi.R()->state & ~kVIStateExecMask, other);
    vi.SetState(kExecReady);
  }
}

TEST_F(VIStateTest, TopLevelStartAndEndKeepTheRunningCount) {
  TestVI a("A"), b("B");
  EnterTopLevelRun(a.vi());
  EnterTopLevelRun(b.vi());
  EXPECT_EQ(RunTimeState.runningCount, 1u);
  SetVIRunMode(a.vi());
  EXPECT_EQ(RunTimeState.runningCount, 1u);  // B still runs
  SetVIRunMode(b.vi());
  EXPECT_EQ(RunTimeState.runningCount, 0u);
}

TEST_F(VIStateTest, RunModeCopiesTheKeepHandleFlagAndClearsHeaderFlags) {
  TestVI vi("S");
  vi.R()->flags |= kVIFlagCountsAsBound;
  vi.DS()->dsFlags = kDSFlagClearWord60 | 1;
  vi.DS()->word60 = 77;
  vi.SetState(kExecRunning);
  vi.R()->state |= kVIStateRunContinuously;
  SetVIRunMode(vi.vi());
  EXPECT_NE(vi.R()->state & kVIStateKeepHandleSizes, 0u);
  EXPECT_EQ(vi.R()->state & kVIStateRunContinuously, 0u);
  EXPECT_EQ(vi.DS()->dsFlags, 1);
  EXPECT_EQ(vi.DS()->word60, 0u);
}

TEST_F(VIStateTest, SubVIWaitingAndPanelCalls) {
  TestVI vi("Sub");
  // Two running hierarchies hold it: it waits until both have ended.
  SetVIPausedState(vi.vi(), 0);
  EXPECT_EQ(vi.State(), kExecSubVIWaiting);
  SetVIPausedState(vi.vi(), 0);
  EXPECT_EQ(vi.R()->subVIWaitCount, 2);
  EndSubVIWait(vi.vi());
  EXPECT_EQ(vi.State(), kExecSubVIWaiting);
  EndSubVIWait(vi.vi());
  EXPECT_EQ(vi.State(), kExecReady);
  EXPECT_EQ(vi.R()->subVIWaitCount, 0);
  EndSubVIWait(vi.vi());  // never below 0
  EXPECT_EQ(vi.R()->subVIWaitCount, 0);

  // A suspended VI keeps its state when it starts waiting.
  vi.SetState(kExecSuspended);
  SetVIPausedState(vi.vi(), 0);
  EXPECT_EQ(vi.State(), kExecSuspended);
  vi.R()->subVIWaitCount = 0;

  // A panel call that ends: a suspended VI becomes a resumed sub-VI and the panel-call bit goes
  // with the last call.
  struct Leave {
    const char* name;
    uInt32 from;
    int16 calls;
    uInt32 flags;
    uInt32 to;
    int16 callsAfter;
  };
  static const Leave kLeaves[] = {
      {"last call of a suspended VI", 7, 1, 0, 4, 0},
      {"one of two calls", 12, 2, 0, 12, 1},
      {"last call", 12, 1, 0, 4, 0},
      {"reentrant keeps 7", 7, 2, kVIFlagNoCallerReserve, 7, 1},
      {"without the pause handling", 12, 1, kVIFlagSubCallNoPause, 4, 0},
      {"without the pause handling, one of two", 12, 2, kVIFlagSubCallNoPause, 12, 1},
  };
  for (const Leave& c : kLeaves) {
    SCOPED_TRACE(c.name);
    vi.SetState(c.from);
    vi.R()->panelCallCount = c.calls;
    vi.R()->flags |= c.flags;
    SetVIPausedState(vi.vi(), 1);
    EXPECT_EQ(vi.State(), c.to);
    EXPECT_EQ(vi.R()->panelCallCount, c.callsAfter);
    vi.R()->flags &= ~c.flags;
  }
  vi.SetState(kExecSubVIWaiting);
  vi.R()->panelCallCount = 0;
  EnterPanelSubVICall(vi.vi(), 0);
  EXPECT_EQ(vi.State(), kExecSubVIWaiting | kExecBitPanelCall);
  EXPECT_EQ(vi.R()->panelCallCount, 1);
  EnterPanelSubVICall(vi.vi(), 1);  // counted by the caller already
  EXPECT_EQ(vi.R()->panelCallCount, 1);
  vi.SetState(kExecReady);
}

// ---- Reserving callers ----

TEST_F(VIStateTest, CallerOfTwoTopLevelSubVIsIsReleasedWhenTheSecondEnds) {
  TestVI caller("Caller"), top("Top"), a("A"), b("B");
  TestVI::LinkLists(top, caller);
  TestVI::LinkLists(caller, a);
  TestVI::LinkLists(caller, b);
  for (TestVI* v : {&a, &b}) {
    EnterTopLevelRun(v->vi());
    ReserveCallers(v->vi());
  }
  for (TestVI* v : {&caller, &top}) {
    EXPECT_EQ(v->State(), kExecNotRunnable);
    EXPECT_NE(v->R()->flags & kVIFlagReserved, 0u);
  }
  SetVIRunMode(a.vi());
  UnreserveCallers(a.vi());
  EXPECT_NE(caller.R()->flags & kVIFlagReserved, 0u);
  EXPECT_EQ(caller.State(), kExecNotRunnable);
  SetVIRunMode(b.vi());
  UnreserveCallers(b.vi());
  for (TestVI* v : {&caller, &top}) {
    EXPECT_EQ(v->R()->flags & kVIFlagReserved, 0u);
    EXPECT_EQ(v->State(), kExecReady);
  }
}

TEST_F(VIStateTest, ReservationExceptions) {
  TestVI caller("Caller"), sub("Sub");
  TestVI::LinkLists(caller, sub);
  // A VI whose callers are not reserved with it.
  sub.R()->flags |= kVIFlagNoCallerReserve;
  ReserveCallers(sub.vi());
  EXPECT_EQ(caller.State(), kExecReady);
  sub.R()->flags &= ~kVIFlagNoCallerReserve;
  // A caller that is broken for another reason stays out of run mode when released, and a
  // sub-VI in retrieval mode keeps it reserved.
  ReserveCallers(sub.vi());
  sub.R()->state |= kVIStateRetrieval;
  UnreserveCallers(sub.vi());
  EXPECT_NE(caller.R()->flags & kVIFlagReserved, 0u);
  sub.R()->state &= ~kVIStateRetrieval;
  caller.R()->flags |= 0x4;
  UnreserveCallers(sub.vi());
  EXPECT_EQ(caller.R()->flags & kVIFlagReserved, 0u);
  EXPECT_EQ(caller.State(), kExecNotRunnable);
}

// ---- Callbacks ----

TEST_F(VIStateTest, CallbackRegistration) {
  TestVI vi("CB");
  EXPECT_EQ(StateCallbackTableAdd(vi.vi(), Record, 1, kStateCBEndOfRun), 1);
  EXPECT_EQ(StateCallbackTableAdd(vi.vi(), Record, 1, kStateCBEndOfRun), 0);  // the same again
  EXPECT_EQ(StateCallbackTableAdd(vi.vi(), Record, 1, kStateCBOnErrorOrAwait), 0);
  EXPECT_EQ(StateCallbackTableAdd(vi.vi(), Record, 2, kStateCBEndOfRun), 1);
  EXPECT_EQ(StateCallbackTableAdd(vi.vi(), Other, 9, kStateCBRemove), 0);  // unknown pair
  EXPECT_EQ(StateCallbackTableAdd(vi.vi(), Record, 2, kStateCBRemove), 1);
  EXPECT_EQ(StateCallbackTableAdd(vi.vi(), Record, 2, kStateCBRemove), 0);
  EXPECT_EQ(AddStateCallbackByName(reinterpret_cast<ConstPStr>("\x02"
                                                               "cb"),
                                   Record, 3, kStateCBEndOfRun),
            1);
  EXPECT_EQ(AddStateCallbackByName(reinterpret_cast<ConstPStr>("\x04"
                                                               "none"),
                                   Record, 3, kStateCBEndOfRun),
            0);
  // The table grows past its first 8 entries.
  for (uInt32 i = 10; i < 30; ++i) EXPECT_EQ(StateCallbackTableAdd(nullptr, Other, i, kStateCBAtExit), 1);
  EXPECT_GE(AZGetHandleSize(StateCallbackTable), int32(22 * sizeof(StateCallbackEntry)));
  RunStateCallbacks(vi.vi());
  EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 3}));
  gCalls.clear();
  RunStateCallbacks(nullptr);
  EXPECT_EQ(gCalls.size(), 20u);
  EXPECT_EQ(gCalls.front(), 1010u);
  EXPECT_EQ(gCalls.back(), 1029u);
}

TEST_F(VIStateTest, CallbacksRunByKind) {
  TestVI vi("CB"), other("Other");
  struct Reg {
    uInt32 data;
    int32 kind;
  };
  static const Reg kRegs[] = {{1, kStateCBAtExit},
                              {2, kStateCBEndOfRun},
                              {3, kStateCBOnErrorOrAwait},
                              {4, kStateCBEndOfRunFromSub},
                              {5, kStateCBOnErrorOrAwaitFromSub}};
  for (const Reg& r : kRegs)
    ASSERT_EQ(StateCallbackTableAdd(r.kind == kStateCBAtExit ? nullptr : vi.vi(), Record, r.data, r.kind), 1);
  ASSERT_EQ(StateCallbackTableAdd(other.vi(), Record, 6, kStateCBEndOfRun), 1);
  // End of a run without error: kinds 2 and 4 of that VI.
  RunStateCallbacks(vi.vi());
  EXPECT_EQ(gCalls, (std::vector<uInt32>{2, 4}));
  // An awaited VI that completes: kinds 3 and 5.
  gCalls.clear();
  RunAwaitCallbacks(vi.vi());
  EXPECT_EQ(gCalls, (std::vector<uInt32>{3, 5}));
  // The end of a run with an error runs every entry of the VI.
  gCalls.clear();
  ASSERT_EQ(StateCallbackTableAdd(vi.vi(), Record, 7, kStateCBOnErrorOrAwait), 1);
  RunStateCallbacks(vi.vi());
  EXPECT_TRUE(gCalls.empty());
  vi.DS()->errorCode = 5;
  RunStateCallbacks(vi.vi());
  EXPECT_EQ(gCalls, std::vector<uInt32>{7});
  // At exit whatever remains runs; a callback may register another meanwhile.
  gCalls.clear();
  ASSERT_EQ(StateCallbackTableAdd(nullptr, Chain, 20, kStateCBAtExit), 1);
  RunStateCallbacks(nullptr);
  EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 20, 6, 21}));
}

TEST_F(VIStateTest, CallbacksFromCompiledCode) {
  TestVI top("Top"), sub("Sub");
  // Registered from the top-level VI's own code: kinds 4 and 5 are refused.
  top.DS()->call.ds = top.DS();
  gCurrentElement = &top.DS()->call;
  top.DS()->caller = &top.DS()->own;
  EXPECT_EQ(AddStateCallback(Record, 1, kStateCBEndOfRunFromSub), 0);
  EXPECT_EQ(AddStateCallback(Record, 1, kStateCBOnErrorOrAwaitFromSub), 0);
  EXPECT_EQ(AddStateCallback(Record, 1, kStateCBEndOfRun), 1);
  // From a sub-VI called by it: tied to the top-level VI.
  sub.DS()->call.ds = sub.DS();
  sub.DS()->caller = &top.DS()->call;
  gCurrentElement = &sub.DS()->call;
  EXPECT_EQ(AddStateCallback(Record, 2, kStateCBEndOfRunFromSub), 1);
  EXPECT_EQ(AddStateCallback(Record, 3, kStateCBAtExit), 1);
  gCurrentElement = nullptr;
  sub.DS()->caller = nullptr;
  top.DS()->caller = nullptr;
  RunStateCallbacks(sub.vi());
  EXPECT_TRUE(gCalls.empty());
  RunStateCallbacks(top.vi());
  EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 2}));
  gCalls.clear();
  RunStateCallbacks(nullptr);
  EXPECT_EQ(gCalls, std::vector<uInt32>{3});
}

// ---- Toggles ----

TEST_F(VIStateTest, CompletionTogglesAndTheModificationLine) {
  TestVI vi("T");
  {
    testkit::DebugCapture cap;
    ToggleLogAtCompletion(vi.vi());
    EXPECT_NE(vi.R()->state & kVIStateLogAtEnd, 0u);
    EXPECT_EQ(vi.DS()->endOfRunActions & kDSEndLog, kDSEndLog);
    ToggleLogAtCompletion(vi.vi());
    EXPECT_EQ(vi.R()->state & kVIStateLogAtEnd, 0u);
    EXPECT_EQ(vi.DS()->endOfRunActions & kDSEndLog, 0);
    ASSERT_EQ(cap.Lines().size(), 2u);
    char want[128];
    snprintf(want, sizeof want, "Doc Mod in RT!!!!! vi %lX  h 0  modMask 10000100",
             static_cast<unsigned long>(uintptr_t(vi.vi())));
    EXPECT_EQ(cap.Lines()[0].rfind(want, 0), 0u) << cap.Lines()[0];
  }
  {
    testkit::DebugCapture cap;
    TogglePrintAtCompletion(vi.vi());
    EXPECT_NE(vi.R()->state & kVIStatePrintAtEnd, 0u);
    EXPECT_EQ(vi.DS()->endOfRunActions & kDSEndPrint, kDSEndPrint);
    EXPECT_EQ(cap.Lines().size(), 1u);
    vi.R()->flags |= kVIFlagRootVI;  // no modification line
    TogglePrintAtCompletion(vi.vi());
    EXPECT_EQ(vi.R()->state & kVIStatePrintAtEnd, 0u);
    EXPECT_EQ(cap.Lines().size(), 1u);
    // Blocked for such VIs.
    ToggleSuspendWhenCalled(vi.vi());
    EXPECT_EQ(vi.R()->flags & kVIFlagSuspendWhenCalled, 0u);
    vi.R()->flags &= ~kVIFlagRootVI;
  }
  // While it runs as a sub-VI with its panel, the toggle suspends or resumes it.
  vi.SetState(kExecSubVIWaiting | kExecBitPanelCall);
  ToggleSuspendWhenCalled(vi.vi());
  EXPECT_NE(vi.R()->flags & kVIFlagSuspendWhenCalled, 0u);
  EXPECT_EQ(vi.State(), kExecResumed);
  EXPECT_EQ(vi.DS()->runFlags4 & kDSSuspendOnCall, kDSSuspendOnCall);
  ToggleSuspendWhenCalled(vi.vi());
  EXPECT_EQ(vi.R()->flags & kVIFlagSuspendWhenCalled, 0u);
  EXPECT_EQ(vi.State(), kExecSubResumed);
  EXPECT_EQ(vi.DS()->runFlags4 & kDSSuspendOnCall, 0);
  vi.SetState(kExecReady);
}

TEST_F(VIStateTest, ResetAfterRunClearsItsBitsAndBreakMarks) {
  TestVI vi("R");
  vi.R()->state |= kVIStateClearedAtEnd40 | kVIStateClearedAtEnd80;
  vi.DS()->breakRequest = 1;
  vi.DS()->runFlags2 = 2;
  vi.DS()->dsFlags = 0x13;
  ResetVIAfterRun(vi.vi());
  EXPECT_EQ(vi.R()->state & (kVIStateClearedAtEnd40 | kVIStateClearedAtEnd80), 0u);
  EXPECT_EQ(vi.DS()->breakRequest, 0);
  EXPECT_EQ(vi.DS()->runFlags2, 0);
  EXPECT_EQ(vi.DS()->dsFlags, 0x10);
}

// ---- Window style ----

TEST_F(VIStateTest, WindowStyleFollowsTheState) {
  TestVI vi("W");
  ObjHeap heap = vi.R()->panelHeap;
  vi.R()->panelMode = 9;
  struct Case {
    const char* name;
    uInt32 state;
    int32 opening;
    bool ownOptions;
    int32 options, kind;
  };
  static const Case kCases[] = {
      {"idle", 1, 0, false, kIdleWindowOptions, kIdleWindowKind},
      {"running", 2, 0, false, 9, 60},
      {"waiting", 4, 0, false, 9, 60},
      {"opening", 1, 1, false, 9, 60},
      {"heap asks for its own options", 1, 0, true, 9, 60},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    vi.SetState(c.state);
    gOpeningVI = c.opening;
    if (c.ownOptions) ObjHeapHdr(heap)->flags |= kFPHeapOwnOptions;
    int32 options = -1, kind = -1;
    GetVIWindowStyle(heap, &options, &kind);
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(kind, c.kind);
    ObjHeapHdr(heap)->flags &= ~kFPHeapOwnOptions;
  }
  gOpeningVI = 0;
  // Other kinds keep the options of the root record.
  vi.R()->kind = kVIKindPanel1;
  int32 options = -1, kind = -1;
  GetVIWindowStyle(heap, &options, &kind);
  EXPECT_EQ(options, 9);  // the last stored
  EXPECT_EQ(kind, kPanel1WindowKind);
  vi.R()->kind = kVIKindVI;
  vi.SetState(kExecReady);
}

// ---- The panel window's place ----

// Real panel windows under the virtual display. The rectangles the run-time places a panel by are
// its port's; the host's frame and caption lie around them, in the work area too.
class PanelWindowPlace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest()); }
  void TearDown() override { panelkit::EndWindowTest(); }
  static RECT Outer(HWND host) {
    RECT r{};
    EXPECT_TRUE(GetWindowRect(host, &r));
    return r;
  }
  static void ExpectInside(const RECT& outer, const RECT& area) {
    EXPECT_GE(outer.top, area.top);
    EXPECT_GE(outer.left, area.left);
    EXPECT_LE(outer.bottom, area.bottom);
    EXPECT_LE(outer.right, area.right);
  }
};

// A panel saved without bands at the very top of the screen (its caption would lie above it)
// opens moved down, its whole window in the work area. Idle, it grows the state panel and the
// menu band above its content; grown above the work area, it is placed again with its caption
// inside. With its own options it fills the work area, frame and caption included, or is centred
// in it, frame and caption included.
TEST_F(PanelWindowPlace, ItsCaptionStaysInTheWorkAreaWhenItOpensAndWhenItGrows) {
  RECT area{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
  panelkit::WindowedVI win(kLoadVI_topwindow, sizeof kLoadVI_topwindow, "qxtopwindow");
  ASSERT_NO_FATAL_FAILURE(win.Open());
  HWND host = win.host();
  ObjHeap heap = win.heap();
  {
    SCOPED_TRACE("opened");
    ExpectInside(Outer(host), area);
  }
  // Opened without bands: its port is its content.
  Rect grown;
  ContentToWindowRect(kIdleWindowOptions, &(*win.window())->portRect, &grown);
  UpdateVIWindowState(heap);
  {
    SCOPED_TRACE("grown by the idle bands");
    const Rect port = (*win.window())->portRect;
    EXPECT_EQ(port.bottom - port.top, grown.bottom - grown.top);
    ExpectInside(Outer(host), area);
  }
  ObjHeapHdr(heap)->flags |= kFPHeapOwnOptions;
  (*win.vi())->panelMode = kWindowOptCentred;
  UpdateVIWindowState(heap);
  const RECT centred = Outer(host);
  EXPECT_LT(centred.right - centred.left, area.right - area.left);
  EXPECT_LE(std::abs((centred.left - area.left) - (area.right - centred.right)), 1);
  EXPECT_LE(std::abs((centred.top - area.top) - (area.bottom - centred.bottom)), 1);
  (*win.vi())->panelMode = kWindowOptFillScreen;
  UpdateVIWindowState(heap);
  const RECT filled = Outer(host);
  EXPECT_EQ(filled.top, area.top);
  EXPECT_EQ(filled.left, area.left);
  EXPECT_EQ(filled.bottom, area.bottom);
  EXPECT_EQ(filled.right, area.right);
  ObjHeapHdr(heap)->flags &= ~kFPHeapOwnOptions;
  EXPECT_EQ(win.Close(), 0);
}

}  // namespace
