// Threads of the base managers and the timer resolution.
//
// The countdown and poll threads touch only the slice word, their events and the main frame
// window. They end on a stop event, so shut-down normally does not have to terminate them.
#include "thread.h"

#include <windows.h>
#include <mmsystem.h>

#include <initializer_list>

#include "config.h"
#include "dbgtools.h"
#include "device.h"
#include "support.h"

namespace {

const uInt8 kKeyUseDefaultTimer[] = "\x0FuseDefaultTimer";
const uInt8 kKeyUseAsyncDeviceCalls[] = "\x13useAsyncDeviceCalls";

int32 gThreadsAvailable = 0;
volatile uInt32 gTimerPeriod = 0;
bool gAsyncLatched = false;

// A boolean key of the configuration file; a missing or unreadable key gives the default.
int32 ConfigFlag(ConstPStr key, int32 byDefault) {
  int32 value = byDefault;
  if (ReadConfigValue(kConfigBoolean, key, &value) != kNoErr) value = byDefault;
  return value ? 1 : 0;
}

HANDLE gWakeEvent = nullptr;
HANDLE gPollEvent = nullptr;
HANDLE gStopEvent = nullptr;  // manual reset: tells both threads to end
volatile LONG gPolling = 0;
ThreadRec* gCountdownThread = nullptr;
ThreadRec* gPollThread = nullptr;
volatile LONG gCountdownPeriod = LONG(kCountdownPeriodMs);

constexpr DWORD kThreadStopWaitMs = 2000;

// What a new thread is given: its routine, and the event it sets once it runs.
struct ThreadStartRec {
  ThreadRoutine routine;
  HANDLE started;
};

DWORD WINAPI ThreadStart(LPVOID p) {
  auto* start = static_cast<ThreadStartRec*>(p);
  ThreadRoutine routine = start->routine;
  SetEvent(start->started);  // *start belongs to the creator from here on
  routine();
  return 0;
}

void CountdownThread() {
  while (WaitForSingleObject(gStopEvent, DWORD(gCountdownPeriod)) == WAIT_TIMEOUT) CountdownStep();
}

void PollThread() {
  HANDLE events[2] = {gStopEvent, gPollEvent};
  for (;;) {
    DWORD r = WaitForMultipleObjects(2, events, FALSE, PollWaitTime());
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) return;
    PollStep(r == WAIT_TIMEOUT);
  }
}

// Waits for a thread to end while answering messages sent to this thread, since the poll thread
// may be inside SendMessage to a window of ours.
void WaitForThreadEnd(HANDLE thread, DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD spent = GetTickCount() - start;
    if (spent >= ms) return;
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, ms - spent, QS_SENDMESSAGE);
    if (r != WAIT_OBJECT_0 + 1) return;
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
}

void StopThread(ThreadRec** rec) {
  if (!*rec) return;
  WaitForThreadEnd(static_cast<HANDLE>((*rec)->handle), kThreadStopWaitMs);
  (void)ThreadKill(*rec);
  *rec = nullptr;
}

HANDLE MakeEvent(HANDLE* event, BOOL manualReset) {
  if (!*event) *event = CreateEventA(nullptr, manualReset, FALSE, nullptr);
  return *event;
}

}  // namespace

extern "C" {

MgErr ThreadCreate(ThreadRec** rec, ThreadRoutine routine) {
  if (!rec) return kErrBadArg;
  *rec = nullptr;
  if (!routine) return kErrBadArg;
  if (!gThreadsAvailable) return kErrNotEnabled;
  auto* r = static_cast<ThreadRec*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadRec)));
  if (!r) return kErrMemFull;
  // The creator waits until the new thread runs, so that the record is complete and thread
  // start-ups never overlap.
  ThreadStartRec start{routine, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  if (!start.started) {
    HeapFree(GetProcessHeap(), 0, r);
    return kErrGeneric;
  }
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, ThreadStart, &start, 0, &id);
  if (!h) {
    DbgPrintf("ThreadCreate: CreateThread failed, err=%ld", long(GetLastError()));
    CloseHandle(start.started);
    HeapFree(GetProcessHeap(), 0, r);
    return kErrGeneric;
  }
  HANDLE both[2] = {start.started, h};
  WaitForMultipleObjects(2, both, FALSE, INFINITE);  // started, or ended before it could say so
  CloseHandle(start.started);
  r->id = id;
  r->handle = h;
  *rec = r;
  return kNoErr;
}

MgErr ThreadKill(ThreadRec* rec) {
  if (!rec) return kNoErr;
  if (HANDLE h = static_cast<HANDLE>(rec->handle)) {
    if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0 && !TerminateThread(h, 0))
      MG_FAILURE("ThreadKill: the thread could not be terminated");
    CloseHandle(h);
  }
  HeapFree(GetProcessHeap(), 0, rec);
  return kNoErr;
}

void ThreadSetAvailable(int32 on) { gThreadsAvailable = on ? 1 : 0; }
int32 ThreadsAvailable() { return gThreadsAvailable; }

void TimerInit() {
  if (gTimerPeriod || ConfigFlag(kKeyUseDefaultTimer, 0)) return;
  TIMECAPS caps;
  MMRESULT r = timeGetDevCaps(&caps, sizeof caps);
  if (r != TIMERR_NOERROR) {
    DbgPrintf("Failed to get timer's capabilities, err=%ld", long(r));
    return;
  }
  DbgPrintf("timer min=%ld msec, max=%ld msec", long(caps.wPeriodMin), long(caps.wPeriodMax));
  r = timeBeginPeriod(caps.wPeriodMin);
  if (r != TIMERR_NOERROR) {
    DbgPrintf("Failed to set the timer's resolution, err=%ld", long(r));
    return;
  }
  gTimerPeriod = caps.wPeriodMin;
  MilliTicksUseTimer(1);
}

void TimerShutdown() {
  if (!gTimerPeriod) return;
  MilliTicksUseTimer(0);
  timeEndPeriod(gTimerPeriod);
  gTimerPeriod = 0;
}

uInt32 TimerPeriod() { return gTimerPeriod; }

MgErr DeviceThreadsInit() {
  if (gCountdownThread || gPollThread) return kNoErr;
  TimerInit();
  if (!MakeEvent(&gStopEvent, TRUE) || !MakeEvent(&gPollEvent, FALSE)) return kErrGeneric;
  MG_TRY(DeviceMakeWakeEvent());
  ResetEvent(gStopEvent);
  gPolling = 0;
  if (!gAsyncLatched) {
    gAsyncLatched = true;
    DeviceSetAsyncCalls(ConfigFlag(kKeyUseAsyncDeviceCalls, 0));
  }
  // Without threads the run-time goes on without both helpers: the slice word then only falls
  // when the kernel or a firing sets it.
  MgErr err = ThreadCreate(&gCountdownThread, CountdownThread);
  if (err == kNoErr) err = ThreadCreate(&gPollThread, PollThread);
  if (err == kErrNotEnabled) return kNoErr;
  if (err != kNoErr) (void)DeviceThreadsShutdown();
  return err;
}

MgErr DeviceThreadsShutdown() {
  if (gStopEvent) SetEvent(gStopEvent);
  StopThread(&gPollThread);
  StopThread(&gCountdownThread);
  TimerShutdown();
  return kNoErr;
}

int32 DeviceThreadsRunning() {
  int32 n = 0;
  for (ThreadRec* rec : {gCountdownThread, gPollThread})
    if (rec && WaitForSingleObject(static_cast<HANDLE>(rec->handle), 0) == WAIT_TIMEOUT) ++n;
  return n;
}

void CountdownStep() {
  volatile uInt32* word = FunnyQSliceWord();
  if (!word) return;
  auto* w = reinterpret_cast<volatile LONG*>(word);
  LONG v = *w;
  while (v != 0) {
    LONG seen = InterlockedCompareExchange(w, v - 1, v);
    if (seen == v) return;
    v = seen;  // another thread changed it meanwhile
  }
}

uInt32 SetCountdownPeriodSeam(uInt32 ms) {
  return uInt32(InterlockedExchange(&gCountdownPeriod, LONG(ms != 0 ? ms : kCountdownPeriodMs)));
}

uInt32 PollWaitTime() { return gPolling ? kPollPeriodMs : kWaitForever; }

void PollStep(int32 timedOut) {
  if (!timedOut || !gPolling) return;
  if (HWND frame = static_cast<HWND>(DeviceGetFrameWindow())) SendMessageA(frame, kMsgExecSlice, 0, 0);
}

void DeviceSetPollingFlag(int32 on) {
  InterlockedExchange(&gPolling, on ? 1 : 0);
  if (gPollEvent) SetEvent(gPollEvent);
}

int32 DevicePollingFlag() { return gPolling; }

void* DeviceWakeEvent() { return gWakeEvent; }

void DeviceSignalWake() {
  if (HANDLE e = gWakeEvent) SetEvent(e);
}

MgErr DeviceMakeWakeEvent() { return MakeEvent(&gWakeEvent, FALSE) ? kNoErr : kErrGeneric; }

}  // extern "C"

void* NewThreadLock() {
  auto* cs = new CRITICAL_SECTION;
  InitializeCriticalSection(cs);
  return cs;
}
void EnterThreadLock(void* lock) { EnterCriticalSection(static_cast<CRITICAL_SECTION*>(lock)); }
void LeaveThreadLock(void* lock) { LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(lock)); }
