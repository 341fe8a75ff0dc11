// The execution kernel: priority queues, scheduling order, slice levels, the execution state,
// the element routines of compiled code and the execution thread.
#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "allocate.h"
#include "data.h"
#include "device.h"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "testkit.h"
#include "thread.h"

extern "C" {
uInt32 gKTLog[256];
uInt32 gKTLogCount;
volatile uInt32* gKTSliceAddr;
void* KTYieldStub();
}

namespace {

// A data space for the stubs of kernel_shims.S: the header, then calls left, id, the
// requested-priority switch and value, and the thread of the last call.
struct MG_PACKED StubSpace {
  DataSpace hdr;
  uInt32 callsLeft;
  uInt32 id;
  uInt32 setPriority;
  int16 priority;
  uInt16 pad;
  uInt32 thread;
  uInt32 slice;
};
static_assert(offsetof(StubSpace, callsLeft) == 200 && offsetof(StubSpace, id) == 204 &&
              offsetof(StubSpace, setPriority) == 208 && offsetof(StubSpace, priority) == 212 &&
              offsetof(StubSpace, thread) == 216 && offsetof(StubSpace, slice) == 220);

struct Stub {
  StubSpace s{};
  Stub(uInt32 id, uInt32 calls, int16 priority) {
    s.id = id;
    s.callsLeft = calls;
    s.hdr.requestedPriority = priority;
    s.hdr.call.ds = &s.hdr;
    s.hdr.call.priority = priority;
    s.hdr.call.resume = reinterpret_cast<void*>(&KTYieldStub);
  }
  QueueElement* e() { return &s.hdr.call; }
};

std::vector<uInt32> Log() { return std::vector<uInt32>(gKTLog, gKTLog + gKTLogCount); }

uInt32 gDue = 0xFFFFFFFF;
uInt32 Due() { return gDue; }

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    KernelSetDisableExecThreads(1);
    InitExec();
    gKTLogCount = 0;
    gDue = 0xFFFFFFFF;
    KernelSetDueTimeProc(Due);
    RunTimeState.runningCount = 1;
  }
  void TearDown() override {
    RunTimeState.runningCount = 0;
    KernelSetDueTimeProc(nullptr);
    ShutdownExec();
  }
};

// Elements of a queue from the head, as (id, priority) with the id taken from the stub space.
std::vector<uInt32> Ids(PriorityQueue t) {
  std::vector<uInt32> out;
  for (auto* e = reinterpret_cast<QueueElement*>(uintptr_t(t[0])); e != nullptr; e = e->next)
    out.push_back(reinterpret_cast<StubSpace*>(e->ds)->id);
  return out;
}

TEST_F(KernelTest, NewTableAndInsertionPoints) {
  PriorityQueue t = nullptr;
  ASSERT_EQ(NewRunQueueTable(&t), kNoErr);
  EXPECT_EQ(t[0], 0u);
  for (int k = 1; k < KernelPriorityCount() + 2; ++k) EXPECT_EQ(t[k], uInt32(uintptr_t(t))) << k;
  // Inserted in this order: each goes behind its own priority and above every lower one.
  Stub a(1, 1, 1), b(2, 1, 3), c(3, 1, 1), d(4, 1, 0), f(5, 1, 3), g(6, 1, 4);
  for (Stub* s : {&a, &b, &c, &d, &f, &g}) PQInsert(t, s->e());
  EXPECT_EQ(Ids(t), (std::vector<uInt32>{6, 2, 5, 1, 3, 4}));
  auto point = [&](int p) { return t[1 + p]; };
  EXPECT_EQ(point(4), uInt32(uintptr_t(g.e())));
  EXPECT_EQ(point(3), uInt32(uintptr_t(f.e())));
  EXPECT_EQ(point(2), uInt32(uintptr_t(f.e())));
  EXPECT_EQ(point(1), uInt32(uintptr_t(c.e())));
  EXPECT_EQ(point(0), uInt32(uintptr_t(d.e())));
  // Removing the last of a priority moves its insertion point (and lower ones) back.
  PQRemove(t, c.e());
  EXPECT_EQ(c.e()->next, nullptr);
  EXPECT_EQ(point(1), uInt32(uintptr_t(a.e())));
  PQRemove(t, f.e());
  EXPECT_EQ(point(3), uInt32(uintptr_t(b.e())));
  EXPECT_EQ(point(2), uInt32(uintptr_t(b.e())));
  PQRemove(t, c.e());  // not on the queue: left alone
  EXPECT_EQ(Ids(t), (std::vector<uInt32>{6, 2, 1, 4}));
  // The head leaves; a priority emptied by it points at the table again.
  EXPECT_EQ(PQRemoveHead(t), g.e());
  EXPECT_EQ(point(4), uInt32(uintptr_t(t)));
  EXPECT_EQ(PQRemoveHead(t), b.e());
  EXPECT_EQ(point(3), uInt32(uintptr_t(t)));
  EXPECT_EQ(point(2), uInt32(uintptr_t(t)));
  EXPECT_EQ(PQRemoveHead(t), a.e());
  EXPECT_EQ(PQRemoveHead(t), d.e());
  EXPECT_EQ(PQRemoveHead(t), nullptr);
  for (int k = 1; k < KernelPriorityCount() + 2; ++k) EXPECT_EQ(t[k], uInt32(uintptr_t(t))) << k;
  DisposeRunQueueTable(t);
}

TEST_F(KernelTest, EqualPrioritiesTakeTurns) {
  Stub a(1, 3, 1), b(2, 3, 1);
  EnqueueRunQ(a.e());
  EnqueueRunQ(b.e());
  RunKernel();
  EXPECT_EQ(Log(), (std::vector<uInt32>{1, 2, 1, 2, 1, 2}));
  EXPECT_EQ(gCurrentElement, nullptr);
  EXPECT_EQ(GetFunnyQCountdown(), 0u);
}

TEST_F(KernelTest, AlonePriorityRunsOnWithoutTheQueue) {
  Stub a(1, 3, 2), low(2, 1, 1);
  EnqueueRunQ(a.e());
  EnqueueRunQ(low.e());
  RunKernel();
  EXPECT_EQ(Log(), (std::vector<uInt32>{1, 1, 1, 2}));
}

TEST_F(KernelTest, RequestedPriorityRequeuesAheadOfLowerOnes) {
  // a runs at 1 and asks for 3 while w waits at 2: a is requeued at 3, ahead of w.
  Stub a(1, 2, 1), w(2, 1, 2);
  a.s.setPriority = 1;
  a.s.priority = 3;
  EnqueueRunQ(w.e());
  gCurrentElement = a.e();
  RunKernel();
  EXPECT_EQ(Log(), (std::vector<uInt32>{1, 1, 2}));
  EXPECT_EQ(a.e()->priority, 3);
}

TEST_F(KernelTest, SubroutinePriorityStaysCurrentUntilItFinishes) {
  Stub s(1, 4, 4), other(2, 1, 3);
  EnqueueRunQ(s.e());
  EnqueueRunQ(other.e());
  RunKernel();
  EXPECT_EQ(Log(), (std::vector<uInt32>{1, 1, 1, 1, 2}));
}

TEST_F(KernelTest, PendingQueueIsFlushedWhenTheReadyQueueIsEmpty) {
  Stub p(1, 1, 1);
  EnqueuePendingQ(p.e());
  EXPECT_EQ(GetExecState(), kExecBusy);
  RunKernel();
  EXPECT_EQ(Log(), (std::vector<uInt32>{1}));
  EXPECT_EQ(GetExecState(), kExecWaiting);
}

TEST_F(KernelTest, DequeuedElementDoesNotRun) {
  Stub a(1, 1, 1), b(2, 1, 1);
  EnqueueRunQ(a.e());
  EnqueueRunQ(b.e());
  DequeueRunQ(a.e());
  RunKernel();
  EXPECT_EQ(Log(), (std::vector<uInt32>{2}));
}

// The element of a VI without runnable code (flag no code, or no dispatch entry) is never
// entered: it is dropped with a failure report, and the others run on.
TEST_F(KernelTest, ElementOfAVIWithoutRunnableCodeIsNotEntered) {
  auto vi = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(sizeof(VIRecord)));
  ASSERT_NE(vi, nullptr);
  uInt8 entry[8] = {};
  struct Case {
    const char* what;
    uInt32 flags;
    bool dispatch;
    std::vector<uInt32> log;
  };
  const Case kCases[] = {
      {"runnable", 0, true, {1, 2}},
      {"no code", kVIFlagNoCode, true, {2}},
      {"code that could not be fixed up", kVIFlagsBadCode, true, {2}},
      {"no dispatch entry", 0, false, {2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gKTLogCount = 0;
    testkit::ClearAlerts();
    Stub a(1, 1, 1), b(2, 1, 1);
    (*vi)->flags = c.flags;
    a.s.hdr.owner = vi;
    a.s.hdr.dispatch = c.dispatch ? entry : nullptr;
    EnqueueRunQ(a.e());
    EnqueueRunQ(b.e());
    RunKernel();
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(gCurrentElement, nullptr);
    EXPECT_EQ(testkit::Alerts().size(), c.log.size() == 2 ? 0u : 1u);
  }
  EXPECT_EQ(AZDisposeHandle(reinterpret_cast<Handle>(vi)), kNoErr);
}

TEST_F(KernelTest, SliceLevelFollowsTheNextTimedOccurrence) {
  struct Case {
    uInt32 dueMs;
    int32 foreground;
    uInt32 start;  // the slice word before the slice
    uInt32 level;  // as the code finds it
  };
  // clang-format off
  const Case kCases[] = {
      {54, 0, 0, 0},  {55, 0, 0, 1},         {109, 0, 0, 1}, {110, 0, 0, 2},
      {110, 1, 0, 1}, {0xFFFFFFFF, 0, 0, 2}, {0, 1, 0, 0},
      {110, 0, 1, 1},  // a running count is never raised
  };
  // clang-format on
  gKTSliceAddr = FunnyQSliceWord();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dueMs);
    gDue = c.dueMs;
    Stub a(1, 1, 1);
    a.s.slice = 0xFF;
    SetFunnyQCountdown(c.start);
    EnqueueRunQ(a.e());
    (void)RunExecSlice(c.foreground);
    EXPECT_EQ(a.s.slice, c.level);
    EXPECT_EQ(GetFunnyQCountdown(), 0u);  // the kernel leaves it at 0
  }
  gKTSliceAddr = nullptr;
}

TEST_F(KernelTest, ExecStateAndElementRoutines) {
  EXPECT_EQ(GetExecState(), kExecWaiting);  // VIs run but nothing is queued
  RunTimeState.runningCount = 0;
  EXPECT_EQ(GetExecState(), kExecIdle);
  RunTimeState.runningCount = 1;

  testkit::ZoneBalance balance;
  auto vi = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(sizeof(VIRecord)));
  auto dsh = reinterpret_cast<DataSpaceHandle>(DZNewHandleClear(kDataSpaceHeaderSize));
  DataSpace* ds = *dsh;
  ds->owner = vi;
  ds->self = reinterpret_cast<Handle>(dsh);
  ds->caller = &ds->own;
  // A call without a run mode: bound, data live, flags copied from the caller's word.
  ds->own.calleeMode = 0x80400000;
  ds->emptied = 0xFFFF;
  InitQEFromVI(ds);
  EXPECT_EQ(ds->bound, 1);
  EXPECT_EQ(ds->emptied, 0);
  EXPECT_EQ(ds->runMode, 0);
  EXPECT_EQ(ds->runFlags2, 0x8040);
  EXPECT_EQ(ds->runFlags4, 0);
  // A call in a panel mode of a VI without a panel: counted as a panel call.
  ds->own.calleeMode = 0x10000003;
  (*vi)->flags = 0x1000;
  InitQEFromVI(ds);
  EXPECT_EQ(ds->modeActive, 1);
  EXPECT_EQ(ds->runMode, 3);
  EXPECT_EQ(ds->bound, 1);  // VI flag 0x1000 is one of 0x49000
  EXPECT_EQ(ds->runFlags4, 0x1000 + 0x1000);
  EXPECT_EQ(ds->runFlags2, 0x1000 >> 6);
  EXPECT_EQ((*vi)->state & kVIStatePanelCall, kVIStatePanelCall);
  EXPECT_EQ((*vi)->panelCallCount, 1);
  QEFinished(ds);
  EXPECT_EQ(ds->runFlags2, 0);
  EXPECT_EQ(ds->runFlags4, 0);
  EXPECT_EQ(ds->modeActive, 0);
  EXPECT_EQ((*vi)->panelCallCount, 0);
  EXPECT_EQ((*vi)->state & kVIStatePanelCall, 0u);

  // SetQEWait records the wait on the current element and answers the VI's state bits 7, 8.
  QueueElement e{};
  gCurrentElement = &e;
  int dummy;
  EXPECT_EQ(SetQEWait(dsh, &dummy, 77), 0);
  EXPECT_EQ(e.waitResume, &dummy);
  EXPECT_EQ(e.waitRecord, 77u);
  (*vi)->state = 0x100;
  EXPECT_EQ(SetQEWait(dsh, &dummy, 0), 1);
  EXPECT_EQ(e.waitRecord, 77u);
  gCurrentElement = nullptr;
  ASSERT_EQ(DZDisposeHandle(reinterpret_cast<Handle>(dsh)), kNoErr);
  ASSERT_EQ(AZDisposeHandle(reinterpret_cast<Handle>(vi)), kNoErr);
}

TEST_F(KernelTest, AnxiousDeallocationGivesAFinishedRunsStringsBack) {
  auto vi = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(kVIRecordSize));
  (*vi)->kind = kVIKindVI;
  static const uInt8 kString[] = {4, 0, 0x30, 0};
  const auto* str = reinterpret_cast<const TypeDescriptor*>(kString);
  DSAllocStart(vi, 1);
  const int32 loose = DSAllocItem(str, nullptr, 0);
  const int32 kept = DSAllocItem(str, nullptr, 1);  // a stored default stays
  DSAllocFinish(vi);
  ASSERT_EQ(CompileStatus, 0u);
  Handle dsh = (*vi)->mainDS;
  auto* ds = reinterpret_cast<DataSpace*>(*dsh);
  ds->self = dsh;
  ds->typeMap = (*vi)->dsTypeMap;
  auto text = [&](int32 off) { return *reinterpret_cast<Handle*>(*dsh + off); };
  for (int32 off : {loose, kept}) ASSERT_EQ(DZSetHandleSize(text(off), 4 + 4000), kNoErr);
  // By the preference: off leaves the data alone; on gives the loose string's bytes back.
  for (int32 on : {0, 1}) {
    SCOPED_TRACE(on);
    KernelSetAnxiousDealloc(on);
    ds->emptied = 0;
    QEFinished(ds);
    EXPECT_EQ(ds->emptied, on);
    EXPECT_EQ(DZGetHandleSize(text(loose)), on ? 4 : 4004);
    EXPECT_EQ(DZGetHandleSize(text(kept)), 4004);
  }
  KernelSetAnxiousDealloc(0);
  EXPECT_EQ(DZHeapCheck(0), kNoErr);
  (void)DisposeData(reinterpret_cast<const TypeDescriptor*>(*(*vi)->dsTypeMap), *dsh, *dsh + ds->size);
  ASSERT_EQ(DZDisposeHandle(dsh), kNoErr);
  ASSERT_EQ(AZDisposeHandle((*vi)->dsTypeMap), kNoErr);
  ASSERT_EQ(AZDisposeHandle(reinterpret_cast<Handle>(vi)), kNoErr);
}

TEST_F(KernelTest, ElementWithoutResumeAddressIsAFailure) {
  Stub a(1, 1, 1), b(2, 1, 1);
  a.e()->resume = nullptr;
  testkit::ClearAlerts();
  EnqueueRunQ(a.e());
  EnqueueRunQ(b.e());
  RunKernel();
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(Log(), (std::vector<uInt32>{2}));
  testkit::ClearAlerts();
}

TEST(KernelThread, RunsElementsOnTheExecutionThread) {
  ASSERT_EQ(DeviceInit(), kNoErr);
  int32 threads = ThreadsAvailable();
  ThreadSetAvailable(1);
  RunTimeState.runningCount = 1;
  gKTLogCount = 0;
  Stub a(1, 5, 1), b(2, 5, 2);
  // Both elements are queued before the thread starts, so it sees them in priority order
  // (a thread started first could take a before b is queued).
  KernelSetDisableExecThreads(1);
  InitExec();
  EnqueueRunQ(a.e());
  EnqueueRunQ(b.e());
  KernelSetDisableExecThreads(0);
  InitExec();
  // The slice of the user-interface thread only reports; the elements run elsewhere.
  // Bounded by time, not passes: on a loaded machine the thread may be slow to run.
  for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 10000 && (a.s.callsLeft != 0 || b.s.callsLeft != 0);) {
    (void)RunExecSlice(1);
    Sleep(5);
  }
  EXPECT_EQ(a.s.callsLeft, 0u);
  EXPECT_EQ(b.s.callsLeft, 0u);
  EXPECT_NE(a.s.thread, GetCurrentThreadId());
  EXPECT_EQ(a.s.thread, b.s.thread);
  EXPECT_EQ(Log(), (std::vector<uInt32>{2, 2, 2, 2, 2, 1, 1, 1, 1, 1}));
  EXPECT_EQ(IsExecContext(), 0);
  ShutdownExec();
  KernelSetDisableExecThreads(1);
  ThreadSetAvailable(threads);
  RunTimeState.runningCount = 0;
}

}  // namespace
