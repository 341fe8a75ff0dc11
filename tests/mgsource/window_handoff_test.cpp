// Requests handed from other threads to the user-interface thread through the main frame: served
// there with their answer passed back, one at a time however many threads hand off, a message
// with another argument refused, and a request that nothing takes reported with a debug line.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "device.h"
#include "testkit.h"
#include "window.h"

namespace {

DWORD gUIThread;
volatile LONG gServed;
std::vector<DWORD> gServedOn;

// A request's answer and whether it was its own hand-off while it ran.
struct Request {
  intptr_t answer;
  bool inFlight = false;
};

intptr_t Serve(intptr_t arg) {
  if (!WUICallInFlight(Serve, arg)) return 0;
  auto* r = reinterpret_cast<Request*>(arg);
  r->inFlight = WUICallInFlight(Serve, arg) != 0;
  gServedOn.push_back(GetCurrentThreadId());
  Sleep(5);  // the other threads' hand-offs arrive meanwhile: without the lock they would take the slot
  InterlockedIncrement(&gServed);
  return r->answer;
}
intptr_t Refuse(intptr_t) { return 0; }

class HandOffTest : public testing::Test {
 protected:
  void SetUp() override {
    gUIThread = GetCurrentThreadId();
    gServed = 0;
    gServedOn.clear();
    WNDCLASSA probe;
    if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
    oldFrame_ = DeviceGetFrameWindow();
    frame_ = CreateWindowExA(0, kFrameClass, "", WS_POPUP, -10000, -10000, 10, 10, nullptr, nullptr,
                             static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
    ASSERT_NE(frame_, nullptr);
    DeviceSetFrameWindow(frame_);
  }
  void TearDown() override {
    DeviceSetFrameWindow(oldFrame_);
    DestroyWindow(frame_);
  }
  // Runs the threads' work while this thread answers the sent messages.
  static void RunThreads(std::vector<std::thread>& threads, const volatile LONG& done, LONG want) {
    for (DWORD t0 = GetTickCount(); done < want && GetTickCount() - t0 < 10000;) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      Sleep(1);
    }
    for (std::thread& t : threads) t.join();
  }
  void* oldFrame_ = nullptr;
  HWND frame_ = nullptr;
};

TEST_F(HandOffTest, RequestsFromManyThreadsAreEachServedOnTheUserInterfaceThread) {
  constexpr int kThreads = 4, kEach = 5;
  std::vector<std::vector<intptr_t>> answers(kThreads);
  std::vector<std::vector<bool>> inFlight(kThreads);
  volatile LONG finished = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Request r{100 * t + i + 1};
        answers[size_t(t)].push_back(WHandToUIThread("HandOffTest", Serve, reinterpret_cast<intptr_t>(&r)));
        inFlight[size_t(t)].push_back(r.inFlight);
      }
      InterlockedIncrement(&finished);
    });
  RunThreads(threads, finished, kThreads);
  ASSERT_EQ(finished, kThreads);
  EXPECT_EQ(gServed, kThreads * kEach);
  for (DWORD id : gServedOn) EXPECT_EQ(id, gUIThread);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(answers[size_t(t)][size_t(i)], 100 * t + i + 1) << t << "," << i;
      EXPECT_TRUE(inFlight[size_t(t)][size_t(i)]) << t << "," << i;
    }
  // Once every hand-off is back, none is in flight.
  Request r{1};
  EXPECT_EQ(WUICallInFlight(Serve, reinterpret_cast<intptr_t>(&r)), 0);
}

// The frame's message can come from anywhere: the routine's slot with an argument that is not
// the hand-off in flight is not served.
TEST_F(HandOffTest, AMessageWithAnotherArgumentIsNotServed) {
  const int32 slot = WRegisterUICall(Serve);
  ASSERT_NE(slot, 0);
  Request stray{5};
  EXPECT_EQ(SendMessageA(frame_, kFrameMsgUICall, WPARAM(slot), reinterpret_cast<LPARAM>(&stray)), 0);
  EXPECT_EQ(gServed, 0);
}

// Without a main frame, or with a routine that does not serve it, the request answers 0 and the
// debug line names the caller.
TEST_F(HandOffTest, ARequestNothingTakesIsReportedWithTheCallersName) {
  const struct Case {
    const char* what;
    bool frame;
    WUICallProc proc;
    const char* line;
  } kCases[] = {
      {"no main frame", false, Serve, "Caller: no user-interface thread to take the request"},
      {"a routine that refuses", true, Refuse, "Caller: the user-interface thread did not take the request"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DeviceSetFrameWindow(c.frame ? frame_ : nullptr);
    testkit::DebugCapture debug;
    Request r{9};
    intptr_t answer = -1;
    volatile LONG finished = 0;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      answer = WHandToUIThread("Caller", c.proc, reinterpret_cast<intptr_t>(&r));
      InterlockedIncrement(&finished);
    });
    RunThreads(threads, finished, 1);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(gServed, 0);
    bool seen = false;
    for (const std::string& l : debug.Lines()) seen = seen || l.find(c.line) != std::string::npos;
    EXPECT_TRUE(seen) << c.line;
  }
}

}  // namespace
