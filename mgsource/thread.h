// Threads of the base managers: thread creation for the whole run-time, the 55 ms countdown
// thread that drives the slice word, the 1 ms poll thread of the system's own modal loops, the
// wake event, and the multimedia timer resolution.
// Errors: kErrMemFull (2), kErrNotEnabled (12: threads are not available), kErrGeneric (42).
#pragma once

#include "mgdefs.h"

constexpr uInt32 kCountdownPeriodMs = 55;  // the countdown thread lowers the slice word this often
constexpr uInt32 kPollPeriodMs = 1;        // the poll thread's period while polling is on
constexpr uInt32 kWaitForever = 0xFFFFFFFF;

struct MG_PACKED ThreadRec {
  uInt32 id;
  void* handle;
};
static_assert(sizeof(ThreadRec) == 8);

using ThreadRoutine = void (*)();

// A lock shared by threads (taken again freely by the thread that holds it). A lock is made
// once and lives to the end of the process: keep it in a local static, which is made once
// whichever thread comes first.
void* NewThreadLock();
void EnterThreadLock(void* lock);
void LeaveThreadLock(void* lock);

// Holds the lock for its scope.
class ThreadLockGuard {
 public:
  explicit ThreadLockGuard(void* lock) : lock_(lock) { EnterThreadLock(lock_); }
  ~ThreadLockGuard() { LeaveThreadLock(lock_); }
  ThreadLockGuard(const ThreadLockGuard&) = delete;
  ThreadLockGuard& operator=(const ThreadLockGuard&) = delete;

 private:
  void* lock_;
};

extern "C" {
// Starts routine in a new thread (default stack, no argument) and stores a new record in *rec.
// 12 when threads are not available, 2 memory, 42 the system made no thread; *rec is then 0.
[[nodiscard]] MgErr ThreadCreate(ThreadRec** rec, ThreadRoutine routine);
// Ends the thread (unless it has ended already) and frees the record; null is left alone.
[[nodiscard]] MgErr ThreadKill(ThreadRec* rec);
// Set by the program entry on systems with threads.
void ThreadSetAvailable(int32 on);
int32 ThreadsAvailable();

// Raises the timer resolution to its minimum unless the configuration key "useDefaultTimer" is
// true; TimerShutdown restores it.
void TimerInit();
void TimerShutdown();
// The timer period set at start-up, 0 when none; MilliTicks uses the multimedia time while
// it is set.
uInt32 TimerPeriod();

// Start-up and shut-down of the countdown and poll threads, the poll and wake events. The first
// start-up also reads "useAsyncDeviceCalls" (default false) into DeviceSetAsyncCalls.
[[nodiscard]] MgErr DeviceThreadsInit();
[[nodiscard]] MgErr DeviceThreadsShutdown();
// The helper threads (countdown, poll) started and not ended: 0 to 2.
int32 DeviceThreadsRunning();

// One step of the countdown thread: lowers a non-zero slice word by one.
void CountdownStep();
// Test seam: the countdown thread's period in milliseconds from its next step on (0 restores
// kCountdownPeriodMs). Answers the previous period.
uInt32 SetCountdownPeriodSeam(uInt32 ms);
// The poll thread's next wait: kPollPeriodMs while the polling flag is set, else forever.
uInt32 PollWaitTime();
// One step of the poll thread after its wait; a time-out sends WM_USER+3 to the main frame.
void PollStep(int32 timedOut);
// Set by the window manager while the system runs one of its own modal loops.
void DeviceSetPollingFlag(int32 on);
int32 DevicePollingFlag();

// The wake event (automatic reset) that a waiting user-interface loop also waits on.
void* DeviceWakeEvent();
void DeviceSignalWake();
// Creates the wake event when it does not exist yet. 42 when the system refuses.
[[nodiscard]] MgErr DeviceMakeWakeEvent();
}
