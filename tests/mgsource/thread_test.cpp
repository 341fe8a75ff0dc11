// Thread creation, the countdown and poll steps, the device threads and the timer resolution.
#include "thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "config.h"
#include "device.h"

namespace {

// A configuration file of the test's own for its scope.
class TempConfig {
 public:
  // GetTempFileNameA with a unique number of 0 also creates the empty file, so the path exists
  // before ConfigOpen gets it as the argument after "-pref". The argument array holds pointers to
  // writable char, hence the local array a0 and path_.data() instead of literals.
  TempConfig() {
    char dir[MAX_PATH], file[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "qxd", 0, file);
    path_ = file;
    char a0[] = "-pref";
    char* argv[] = {a0, path_.data()};
    ConfigOpen(2, argv);
  }
  ~TempConfig() {
    ConfigOpen(0, nullptr);
    DeleteFileA(path_.c_str());
  }
  // WriteConfigValue takes the value by address, so the by-value parameter serves as its storage.
  void SetFlag(ConstPStr key, int32 on) { EXPECT_EQ(WriteConfigValue(kConfigBoolean, key, &on), kNoErr); }

 private:
  std::string path_;
};
// A Pascal string: the first byte is the length, 0x0F = 15 for the 15 letters of useDefaultTimer.
// A changed key needs a new count.
const uInt8 kUseDefaultTimer[] = "\x0FuseDefaultTimer";

// The thread routine takes no argument, so the event it signals has to be a global.
HANDLE gRan = nullptr;
void SignalRan() { SetEvent(gRan); }

// The tests share process-wide device and thread state. SetUp turns thread creation back on,
// because some tests turn it off, and TearDown stops the helper threads before it resets the
// polling flag, frame window and countdown they work with.
class DeviceThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    ThreadSetAvailable(1);
  }
  void TearDown() override {
    (void)DeviceThreadsShutdown();
    DeviceSetPollingFlag(0);
    DeviceSetFrameWindow(nullptr);
    SetFunnyQCountdown(0);
  }
};

TEST_F(DeviceThreadTest, CreateRunsTheRoutineAndKillFreesTheRecord) {
  gRan = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // A non-null dummy start value, so that the checks on rec show what ThreadCreate stored.
  ThreadRec* rec = reinterpret_cast<ThreadRec*>(1);
  ASSERT_EQ(ThreadCreate(&rec, SignalRan), kNoErr);
  ASSERT_NE(rec, nullptr);
  EXPECT_NE(rec->id, 0u);
  EXPECT_NE(rec->handle, nullptr);
  EXPECT_EQ(WaitForSingleObject(gRan, 10000), WAIT_OBJECT_0);
  // Let it end by itself; ThreadKill of an ended thread only frees the record.
  EXPECT_EQ(WaitForSingleObject(static_cast<HANDLE>(rec->handle), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(ThreadKill(rec), kNoErr);
  EXPECT_EQ(ThreadKill(nullptr), kNoErr);
  // Closed only after the wait on the thread's handle, as SignalRan uses the event from that
  // thread.
  CloseHandle(gRan);
}

TEST_F(DeviceThreadTest, CreateReportsWhenNoThreadWasMade) {
  ThreadRec* rec = reinterpret_cast<ThreadRec*>(1);
  EXPECT_EQ(ThreadCreate(&rec, nullptr), kErrBadArg);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(ThreadCreate(nullptr, SignalRan), kErrBadArg);
  ThreadSetAvailable(0);
  // Set to the dummy again, since the first failed call left it null and would hide a missing
  // write here.
  rec = reinterpret_cast<ThreadRec*>(1);
  EXPECT_EQ(ThreadCreate(&rec, SignalRan), kErrNotEnabled);
  EXPECT_EQ(rec, nullptr);
}

TEST_F(DeviceThreadTest, CountdownStepLowersTheSliceWordToZero) {
  // Zero must stay zero and not wrap to 0xFFFFFFFF. 0x80000000 must go to 0x7FFFFFFF, which shows
  // that the word counts as unsigned: read as signed it would be negative and look already
  // expired.
  static constexpr struct Case {
    uInt32 before, after;
  } kCases[] = {{2, 1}, {1, 0}, {0, 0}, {0x80000000u, 0x7FFFFFFFu}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.before);
    SetFunnyQCountdown(c.before);
    CountdownStep();
    EXPECT_EQ(GetFunnyQCountdown(), c.after);
  }
}

UINT gSliceMessages = 0;
LRESULT CALLBACK FrameProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kMsgExecSlice) {
    gSliceMessages++;
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

TEST_F(DeviceThreadTest, PollStepSendsASliceOnlyOnATimeOutWhilePolling) {
  EXPECT_EQ(PollWaitTime(), kWaitForever);
  DeviceSetPollingFlag(1);
  EXPECT_EQ(PollWaitTime(), kPollPeriodMs);
  PollStep(1);  // no frame window yet: nothing to send to
  WNDCLASSA wc{};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "DeviceThreadTestFrame";
  RegisterClassA(&wc);
  // A message-only window is never shown and gets no broadcasts, but it does receive messages sent
  // to it directly.
  HWND frame = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (!frame) GTEST_SKIP() << "no window could be made here";
  DeviceSetFrameWindow(frame);
  gSliceMessages = 0;
  static constexpr struct Case {
    int32 polling, timedOut;
    UINT messages;
  } kCases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  // Only polling together with a time-out yields a message. The count is read right after PollStep
  // with no message loop between, so the slice has to be sent, not posted.
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.polling << c.timedOut);
    gSliceMessages = 0;
    DeviceSetPollingFlag(c.polling);
    PollStep(c.timedOut);
    EXPECT_EQ(gSliceMessages, c.messages);
  }
  // The device lets go of the handle before the window is destroyed.
  DeviceSetFrameWindow(nullptr);
  DestroyWindow(frame);
}

TEST_F(DeviceThreadTest, DeviceThreadsCountDownAndStopAtShutdown) {
  TempConfig config;
  config.SetFlag(kUseDefaultTimer, 1);
  ASSERT_EQ(DeviceThreadsInit(), kNoErr);
  ASSERT_EQ(DeviceThreadsInit(), kNoErr);  // already running: nothing more starts
  EXPECT_EQ(DeviceThreadsRunning(), 2);
  SetFunnyQCountdown(3);
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32 ms. The 10 s limit turns a stuck countdown into a failure instead of a hang.
  DWORD start = GetTickCount();
  while (GetFunnyQCountdown() != 0 && GetTickCount() - start < 10000) Sleep(10);
  EXPECT_EQ(GetFunnyQCountdown(), 0u);
  DeviceSetPollingFlag(1);  // the poll thread runs its 1 ms steps without a frame window
  Sleep(5);
  ASSERT_EQ(DeviceThreadsShutdown(), kNoErr);
  EXPECT_EQ(DeviceThreadsRunning(), 0);    // both have ended: nobody counts any more
  ASSERT_EQ(DeviceThreadsInit(), kNoErr);  // and they can start again
  start = GetTickCount();
  while (GetFunnyQCountdown() != 0 && GetTickCount() - start < 10000) Sleep(10);
  EXPECT_EQ(GetFunnyQCountdown(), 0u);
}

// The test seam's period drives the running countdown thread: 40 steps (the first may still take
// a standard period) end well within the time 40 standard periods take; 0 gives it back.
TEST_F(DeviceThreadTest, TheCountdownPeriodSeamSetsTheStepsOfTheRunningThread) {
  TempConfig config;
  config.SetFlag(kUseDefaultTimer, 1);
  ASSERT_EQ(DeviceThreadsInit(), kNoErr);
  // The seam returns the period in force before the call: the standard one here, then 1, then the
  // standard one again after the 0.
  EXPECT_EQ(SetCountdownPeriodSeam(1), kCountdownPeriodMs);
  SetFunnyQCountdown(40);
  const DWORD start = GetTickCount();
  while (GetFunnyQCountdown() != 0 && GetTickCount() - start < 10000) Sleep(1);
  const DWORD spent = GetTickCount() - start;
  EXPECT_EQ(GetFunnyQCountdown(), 0u);
  // The bound is 20 standard periods, which leaves room for a first full period and for sleeps
  // longer than 1 ms.
  EXPECT_LT(spent, 40 * kCountdownPeriodMs / 2);
  EXPECT_EQ(SetCountdownPeriodSeam(0), 1u);
  EXPECT_EQ(SetCountdownPeriodSeam(0), kCountdownPeriodMs);
}

TEST_F(DeviceThreadTest, WithoutThreadsStartUpGoesOnWithoutHelpers) {
  TempConfig config;
  config.SetFlag(kUseDefaultTimer, 1);
  // ThreadCreate now answers kErrNotEnabled, yet DeviceThreadsInit must still report success, with
  // no thread running.
  ThreadSetAvailable(0);
  EXPECT_EQ(DeviceThreadsInit(), kNoErr);
  EXPECT_EQ(DeviceThreadsRunning(), 0);
}

TEST_F(DeviceThreadTest, TimerResolutionFollowsUseDefaultTimer) {
  TempConfig config;
  config.SetFlag(kUseDefaultTimer, 1);
  TimerInit();
  EXPECT_EQ(TimerPeriod(), 0u);
  // TimerInit reads the flag on each call, so the change takes effect without reopening the
  // configuration.
  config.SetFlag(kUseDefaultTimer, 0);
  TimerInit();
  EXPECT_GT(TimerPeriod(), 0u);
  TimerShutdown();
  EXPECT_EQ(TimerPeriod(), 0u);
}

}  // namespace
