// Code blocks made by the code-block tool from C sources: fixed up against the routine table
// and run by the kernel, in the user-interface thread and on the execution thread.
#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "device.h"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "testkit.h"
#include "thread.h"

#include "codeblocks/counter.inc"
#include "codevi.h"

namespace {

struct CounterData {
  uInt32 calls, wanted, lengths, sliceZero, globals, current, table, countdown;
};

// A VI whose data space runs the counter block under its call element.
struct CounterVI : testkit::CodeVI {
  explicit CounterVI(uInt32 wanted) : CodeVI(kCodeBlock_counter, sizeof kCodeBlock_counter, sizeof(CounterData)) {
    Data()->wanted = wanted;
  }
  CounterData* Data() { return reinterpret_cast<CounterData*>(CodeVI::Data()); }
};

uInt32 NoTimedOccurrence() { return 0xFFFFFFFF; }
uInt32 TimedOccurrenceNow() { return 0; }

int32 NoInputPending() { return 0; }

class CodeBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    testkit::ClearAlerts();
    RunTimeState.runningCount = 1;
    // The slices end only when their code finishes or yields, never on input that an earlier
    // test left in the thread's message queue.
    KernelServices s{};
    s.inputPending = NoInputPending;
    KernelSetServices(&s);
  }
  void TearDown() override {
    RunTimeState.runningCount = 0;
    KernelSetDueTimeProc(nullptr);
    KernelSetDisableExecThreads(1);
  }
};

TEST_F(CodeBlockTest, BlockIsFixedUpAndRunsInTheUserInterfaceThread) {
  KernelSetDisableExecThreads(1);
  InitExec();
  {
    // The slice word is 0 at every call (a timed occurrence is due), so the code yields each
    // time; with no input pending the kernel runs it again until it finishes.
    KernelSetDueTimeProc(TimedOccurrenceNow);
    CounterVI a(5);
    EXPECT_EQ((*a.vi)->flags & kVIFlagsBadCode, 0u);
    EXPECT_TRUE(testkit::Alerts().empty());
    EXPECT_TRUE(AZIsCodeHandle(a.code));
    EnqueueRunQ(&(*a.ds)->call);
    EXPECT_EQ(RunExecSlice(0), kExecWaiting);
    CounterData* d = a.Data();
    EXPECT_EQ(d->calls, 5u);
    EXPECT_EQ(d->lengths, 15u);
    EXPECT_EQ(d->sliceZero, 5u);
    EXPECT_EQ(d->countdown, 0u);
    EXPECT_EQ(d->globals, uInt32(uintptr_t(&RunTimeGlobals)));
    EXPECT_EQ(d->current, uInt32(uintptr_t(&(*a.ds)->call)));
    EXPECT_EQ(d->table, uInt32(uintptr_t(QXRTTable)));
    EXPECT_EQ((*a.ds)->bound, 1);  // InitQEFromVI ran
    EXPECT_EQ(gCurrentElement, nullptr);
  }
  {
    // With a long slice the code finds the slice word above 0 and the kernel keeps it current.
    KernelSetDueTimeProc(NoTimedOccurrence);
    CounterVI b(3);
    EnqueueRunQ(&(*b.ds)->call);
    (void)RunExecSlice(0);
    EXPECT_EQ(b.Data()->calls, 3u);
    EXPECT_EQ(b.Data()->sliceZero, 0u);
    EXPECT_EQ(b.Data()->countdown, 2u);
  }
  ShutdownExec();
}

TEST_F(CodeBlockTest, BlocksRunOnTheExecutionThread) {
  int32 threads = ThreadsAvailable();
  ThreadSetAvailable(1);
  KernelSetDisableExecThreads(0);
  KernelSetDueTimeProc(TimedOccurrenceNow);
  InitExec();
  {
    CounterVI a(20), b(20);
    EnqueueRunQ(&(*a.ds)->call);
    EnqueueRunQ(&(*b.ds)->call);
    // Bounded by time, not passes: on a loaded machine the thread may be slow to run.
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 10000 && (a.Data()->calls < 20 || b.Data()->calls < 20);) {
      EXPECT_EQ(IsExecContext(), 0);
      (void)RunExecSlice(1);
      Sleep(5);
    }
    EXPECT_EQ(a.Data()->calls, 20u);
    EXPECT_EQ(b.Data()->calls, 20u);
    EXPECT_EQ(a.Data()->lengths, 60u);
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 10000 && GetExecState() == kExecBusy;) Sleep(5);
    EXPECT_EQ(GetExecState(), kExecWaiting);
  }
  ShutdownExec();
  ThreadSetAvailable(threads);
}

}  // namespace
