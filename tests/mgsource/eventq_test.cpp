// Event queue: unique posting, delivery levels against real nested event loops and mouse
// capture, the start-up gate, flushing, memory failures and the debug print of events.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbgtools.h"
#include "eventq.h"
#include "memory.h"
#include "testkit.h"
#include "thread.h"
#include "window.h"

namespace {

constexpr int32 kProbe = 7002;

struct Delivery {
  int32 code;
  int32 level;
  uInt32 word0;
};
std::vector<Delivery> gDelivered;
std::function<void()> gBody;
int32 gDepth;

int32 TestHandler(WEvent* ev, uInt32) {
  gDelivered.push_back({ev->code, WLoopLevel(), ev->data[0]});
  return 0;
}

// Loop nesting through host messages, which each pass of the loop takes before its queued
// event: the window procedure of a message-only window runs the next loop or the body.
constexpr UINT kNestMessage = WM_APP + 17;
HWND gNestWindow;

LRESULT CALLBACK NestProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kNestMessage) return DefWindowProcA(hwnd, msg, wp, lp);
  if (--gDepth > 0) {
    PostMessageA(hwnd, kNestMessage, 0, 0);
    (void)WEventLoop(0, 0);
  } else {
    gBody();
  }
  return 0;
}

HWND NestWindow() {
  if (!gNestWindow) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = NestProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QXEventQueueNest";
    RegisterClassA(&wc);
    gNestWindow = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  return gNestWindow;
}

// Disposes any queue left by earlier suites before the zone balance takes its count.
struct FreshQueue {
  FreshQueue() { WDisposeEventQueue(); }
};

class EventQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeviceMakeWakeEvent(), kNoErr);
    WSetStartupComplete(1);
    Rect empty{};
    static const uInt8 kNoTitle[] = {0};
    w1_ = WNew(wkInternal, kNoTitle, TestHandler, &empty, 0, 0, 0);
    w2_ = WNew(wkInternal, kNoTitle, TestHandler, &empty, 0, 0, 0);
    ASSERT_TRUE(w1_ && w2_);
    gDelivered.clear();
  }
  void TearDown() override {
    MemFailNthAllocation(0);
    WSetStartupComplete(1);
    // Closing posts to the dispose window when one exists: the queue goes last.
    for (WindowRec** w : {w1_, w2_}) {
      WDispose(w);
      EXPECT_EQ(WFreeRecord(w), kNoErr);
    }
    WDisposeEventQueue();
  }

  WEvent Ev(int32 code, WindowRec** w, uInt32 word0 = 0) { return WEvent{code, w, {word0}}; }
  void Post(int32 code, WindowRec** w, int32 mode, uInt32 word0 = 0, int32 unique = 0) {
    WEvent ev = Ev(code, w, word0);
    ASSERT_EQ(WPostEvent(&ev, unique, mode), kNoErr);
  }
  // Runs body inside `level` nested event loops; on the way out each loop's pass takes one
  // deliverable queued event.
  void RunAtLevel(int32 level, std::function<void()> body) {
    gBody = std::move(body);
    gDepth = level;
    ASSERT_NE(NestWindow(), nullptr);
    PostMessageA(NestWindow(), kNestMessage, 0, 0);
    (void)WEventLoop(0, 0);
  }
  std::vector<int32> TakeAllCodes() {
    std::vector<int32> codes;
    WEvent ev;
    while (WGetNextEvent(&ev)) codes.push_back(ev.code);
    return codes;
  }
  static bool Woken() { return WaitForSingleObject(static_cast<HANDLE>(DeviceWakeEvent()), 0) == WAIT_OBJECT_0; }

  FreshQueue fresh_;
  WindowRec** w1_ = nullptr;
  WindowRec** w2_ = nullptr;
};

// Taking, posting, passing over and flushing interleaved, across growth: posting order holds.
TEST_F(EventQueueTest, InterleavedTakesAndPostsKeepPostingOrder) {
  static const struct Step {
    int32 post;  // codes 1.. posted from here (w1, any loop); 0 none
    int32 posts;
    bool stuck;  // also one event for w2 that no loop at this level takes
    int32 take;  // events taken
    std::vector<int32> taken;
  } kSteps[] = {
      {1, 3, true, 2, {1, 2}},
      {4, 3, false, 3, {3, 4, 5}},
      {7, 14, true, 1, {6}},
      {21, 1, false, 3, {7, 8, 9}},
  };
  int32 stuck = 0;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.post);
    for (int32 i = 0; i < s.posts; ++i) Post(s.post + i, w1_, kWPostAnyLoop);
    if (s.stuck) {
      Post(100 + stuck, w2_, kWPostAfterLoop);  // level -1 outside any loop
      ++stuck;
    }
    std::vector<int32> got;
    WEvent ev;
    for (int32 i = 0; i < s.take && WGetNextEvent(&ev); ++i) got.push_back(ev.code);
    EXPECT_EQ(got, s.taken);
  }
  EXPECT_EQ(WCountEvents(), 21 - 9 + stuck);
  WEvent probe = Ev(101, w2_);
  EXPECT_EQ(WFindEvent(&probe), 12);  // behind the stuck one and 10 to 20
  WFlushWindowEvents(w2_);
  std::vector<int32> rest;
  for (int32 c = 10; c <= 21; ++c) rest.push_back(c);
  EXPECT_EQ(TakeAllCodes(), rest);
  EXPECT_EQ(WCountEvents(), 0);
}

TEST_F(EventQueueTest, UniquePostingOfAQueuedEventAppendsNothingAndStillWakes) {
  Post(weTimer, w1_, kWPostAnyLoop);
  ASSERT_TRUE(Woken());
  Post(weTimer, w1_, kWPostAnyLoop, 0, 1);
  EXPECT_EQ(WCountEvents(), 1);
  EXPECT_TRUE(Woken());
  Post(weTimer, w2_, kWPostAnyLoop, 0, 1);  // another window is another event
  EXPECT_EQ(WCountEvents(), 2);
}

TEST_F(EventQueueTest, CommandEventsAreEqualOnlyWithTheSameCommandNumber) {
  static constexpr struct Case {
    int32 code;
    uInt32 first, second;
    int32 expect;
    // clang-format off
  } kCases[] = {
      {weCommand, 1, 1, 1},
      {weCommand, 1, 2, 2},
      {weCommandAlt, 3, 3, 1},
      {weCommandAlt, 3, 4, 2},
      {weTimer, 5, 6, 1},  // other codes compare window and code only
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code * 100 + int32(c.second));
    WDisposeEventQueue();
    Post(c.code, w1_, kWPostTopLevel, c.first, 1);
    Post(c.code, w1_, kWPostTopLevel, c.second, 1);
    EXPECT_EQ(WCountEvents(), c.expect);
    WEvent probe = Ev(c.code, w1_, c.second);
    EXPECT_EQ(WFindEvent(&probe), c.expect - 1);
  }
  WDisposeEventQueue();
}

TEST_F(EventQueueTest, DeliveryLevelsFollowTheLoopThatPosted) {
  static constexpr struct Case {
    int32 postLevel, mode;
    int32 takenLevel;  // 0: taken in the loop that posted it; else the loop that delivers it
    // clang-format off
  } kCases[] = {
      {2, kWPostTopLevel, 1},   // from a modal loop: waits for the main loop
      {1, kWPostTopLevel, 0},
      {3, kWPostAfterLoop, 2},  // after the loop that posted it, never inside it
      {2, kWPostAfterLoop, 1},
      {4, kWPostAnyLoop, 0},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.postLevel * 10 + c.mode);
    gDelivered.clear();
    RunAtLevel(c.postLevel, [&] {
      EXPECT_EQ(WLoopLevel(), c.postLevel);
      Post(kProbe, w1_, c.mode, 1);
      WEvent ev;
      EXPECT_EQ(WGetNextEvent(&ev), c.takenLevel == 0 ? 1 : 0);
    });
    if (c.takenLevel != 0) {
      ASSERT_EQ(gDelivered.size(), 1u);
      EXPECT_EQ(gDelivered[0].code, kProbe);
      EXPECT_EQ(gDelivered[0].level, c.takenLevel);
    } else {
      EXPECT_TRUE(gDelivered.empty());
    }
    EXPECT_EQ(WLoopLevel(), 0);
    EXPECT_EQ(WCountEvents(), 0);
  }
}

TEST_F(EventQueueTest, MouseCaptureHoldsTopLevelEventsInTheMainLoop) {
  RunAtLevel(1, [&] {
    Post(kProbe, w1_, kWPostTopLevel);
    WCaptureMouse();
    WEvent ev;
    EXPECT_EQ(WGetNextEvent(&ev), 0);
    WReleaseMouse();
    EXPECT_EQ(WGetNextEvent(&ev), 1);
  });
}

TEST_F(EventQueueTest, TheMainLoopDeliversInPostingOrderToTheHandler) {
  Post(weTimer, w1_, kWPostTopLevel, 10);
  Post(weTimer, w2_, kWPostAnyLoop, 11);
  Post(weTimer, w1_, kWPostTopLevel, 12);
  for (int i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
  ASSERT_EQ(gDelivered.size(), 3u);
  for (uInt32 i = 0; i < 3; ++i) {
    EXPECT_EQ(gDelivered[i].word0, 10 + i);
    EXPECT_EQ(gDelivered[i].level, 1);
  }
}

TEST_F(EventQueueTest, BeforeStartUpCompletesOnlyDialogEndIsTaken) {
  WSetStartupComplete(0);
  Post(weLaunchDone, w1_, kWPostTopLevel);
  Post(weDialogEnd, w1_, kWPostAnyLoop);
  EXPECT_EQ(TakeAllCodes(), std::vector<int32>{weDialogEnd});
  EXPECT_EQ(WCountEvents(), 1);
  WSetStartupComplete(1);
  EXPECT_EQ(TakeAllCodes(), std::vector<int32>{weLaunchDone});
}

TEST_F(EventQueueTest, FlushingAWindowKeepsTheOrderOfTheOthers) {
  Post(1, w1_, kWPostAnyLoop);
  Post(2, w2_, kWPostAnyLoop);
  Post(3, w1_, kWPostAnyLoop);
  Post(4, w2_, kWPostAnyLoop);
  Post(5, w2_, kWPostAnyLoop);
  WFlushWindowEvents(w1_);
  EXPECT_EQ(WCountEvents(), 3);
  EXPECT_EQ(TakeAllCodes(), (std::vector<int32>{2, 4, 5}));
}

TEST_F(EventQueueTest, MemoryFailureLeavesTheQueueAsItWas) {
  // Creation fails: error 2 and nobody is woken.
  WDisposeEventQueue();
  (void)Woken();
  MemFailNthAllocation(1);
  WEvent ev = Ev(weTimer, w1_);
  EXPECT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kErrMemFull);
  EXPECT_FALSE(Woken());
  EXPECT_EQ(WCountEvents(), 0);
  // The first entry fits the new queue; growing for the second fails.
  Post(21, w1_, kWPostAnyLoop);
  (void)Woken();
  MemFailNthAllocation(1);
  ev = Ev(22, w1_);
  EXPECT_NE(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
  EXPECT_TRUE(Woken());
  MemFailNthAllocation(0);
  EXPECT_EQ(WCountEvents(), 1);
  EXPECT_EQ(TakeAllCodes(), std::vector<int32>{21});
}

TEST_F(EventQueueTest, PostingResolvesTheRootAndCurrentWindowInTheCallersRecord) {
  WSetCurrentWindow(w2_);
  WEvent ev = Ev(weTimer, kWCurrentWindow);
  ASSERT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
  WSetCurrentWindow(nullptr);
  EXPECT_EQ(ev.window, w2_);
  WEvent out;
  ASSERT_EQ(WGetNextEvent(&out), 1);
  EXPECT_EQ(out.window, w2_);
}

// Another thread posts (as the execution thread posts requests of compiled code) while this one
// takes: every event arrives once, in posting order, through the queue's growth and compaction.
struct PostBurst {
  WindowRec** window;
  int32 count;
  int32 failed = 0;
};

DWORD WINAPI PostFromAnotherThread(void* arg) {
  auto* b = static_cast<PostBurst*>(arg);
  for (int32 i = 0; i < b->count; ++i) {
    WEvent ev{weTimer, b->window, {uInt32(i)}};
    if (WPostEvent(&ev, 0, kWPostAnyLoop) != kNoErr) ++b->failed;
  }
  return 0;
}

TEST_F(EventQueueTest, PostsFromAnotherThreadArriveOnceInOrder) {
  PostBurst burst{w1_, 20000};
  HANDLE t = CreateThread(nullptr, 0, PostFromAnotherThread, &burst, 0, nullptr);
  ASSERT_NE(t, nullptr);
  std::vector<uInt32> got;
  const DWORD start = GetTickCount();
  bool ended = false;
  while (GetTickCount() - start < 30000) {
    WEvent ev{};
    if (WGetNextEvent(&ev)) {
      got.push_back(ev.data[0]);
      continue;
    }
    if (ended) break;
    ended = WaitForSingleObject(t, 0) == WAIT_OBJECT_0;
  }
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_EQ(burst.failed, 0);
  ASSERT_EQ(got.size(), size_t(burst.count));
  for (int32 i = 0; i < burst.count; ++i) ASSERT_EQ(got[size_t(i)], uInt32(i)) << "at " << i;
  EXPECT_EQ(WCountEvents(), 0);
}

TEST_F(EventQueueTest, ABadPostingModeIsRefused) {
  WEvent ev = Ev(weTimer, w1_);
  EXPECT_NE(WPostEvent(&ev, 0, 3), kNoErr);
  EXPECT_EQ(WCountEvents(), 0);
  testkit::ClearAlerts();
}

TEST(EventPrint, LinesByPrintKind) {
  WindowRef w = reinterpret_cast<WindowRef>(0x1234);
  auto mouse = [](int32 h, int32 v) { return uInt32(uInt16(v)) | uInt32(uInt16(h)) << 16; };
  static const struct Case {
    WEvent ev;
    const char* line;  // nullptr: nothing is printed
  } kCases[] = {
      {{weWindActivate, w, {}}, "1234 weWindActivate \n"},
      {{weMouseDown, w, {mouse(5, 7), 0, wmCtrl | wmShift | wmDoubleClick}},
       "1234 weMouseDown (5,7) mods:CaoSlmDt w1234\n"},
      {{weKey, w, {mouse(1, 2), 0, wmExtended, 'x', vkAscii}},
       "1234 weKey (1,2) mods:caoslNmdt char(78 \"x\") vkAscii  w1234\n"},
      {{weKey, w, {0, 0, 0, 9, 35}}, "1234 weKey (0,0) mods:caoslnmdt char(9 \"*\") vkDelete  w1234\n"},
      {{weKey, w, {0, 0, 0, 0, 40}}, "1234 weKey (0,0) mods:caoslnmdt char(0 \"*\") BAD VKEY  w1234\n"},
      {{weMenuSelect, w, {3, 4}}, "1234 weMenuSelect menuId(3) item(4)\n"},
      {{weMouseMove, w, {}}, nullptr},
      {{weOpenDocument, w, {}}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ev.code);
    testkit::DebugCapture capture;
    WPrintEvent(&c.ev);
    if (c.line) {
      ASSERT_EQ(capture.Lines().size(), 1u);
      EXPECT_EQ(capture.Lines()[0], c.line);
    } else {
      EXPECT_TRUE(capture.Lines().empty());
    }
  }
}

TEST(EventRecord, OpenDocumentDataIsPackedWithoutGaps) {
  Handle path = reinterpret_cast<Handle>(0x11223344);
  WEvent ev;
  WMakeOpenDocumentEvent(&ev, path);
  EXPECT_EQ(ev.code, weOpenDocument);
  EXPECT_EQ(ev.window, kWRootWindow);
  const uInt8* b = reinterpret_cast<const uInt8*>(&ev);
  uInt32 word2, ref;
  uInt16 flag;
  memcpy(&word2, b + 8, 4);
  memcpy(&flag, b + 12, 2);
  memcpy(&ref, b + 14, 4);
  EXPECT_EQ(word2, 0x11223344u);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(int32(ref), -2);
  EXPECT_EQ(WOpenDocumentPath(&ev), path);
}

}  // namespace
