// Occurrences, timed handlers, the fire queue and the device manager with an in-process driver.
#include "device.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "testkit.h"
#include "thread.h"

namespace {

// ---------------------------------------------------------------- occurrence fixture

uInt32 gFakeNow = 0;
// SetUp installs this as the tick source, so deadlines come due only when a test moves gFakeNow,
// never because the test ran slowly.
uInt32 FakeTicks() { return gFakeNow; }

std::vector<uInt32> gCalls;  // arguments of the handler calls, in call order
// Every handler gets its own arg when it is bound, so comparing gCalls with a list checks both
// which handlers ran and in what order.
void Record(uInt32 arg) { gCalls.push_back(arg); }

// Keeps the device code's global state from leaking between tests. Occ() and Handler() note what
// they create, and TearDown disposes all of it with results checked. balance_ is an optional so
// that its lifetime can be placed exactly: it begins after leftover firings are drained and ends
// after the test's own handlers, occurrences and firings are gone.
class DeviceOccurTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    DeviceSetTickProc(FakeTicks);
    gFakeNow = 1000;
    // Firings left in the queue by earlier work would otherwise count in this test. The drain may
    // itself run handlers, so gCalls is cleared after it, not before.
    while (ServiceOccurrences()) {}
    gCalls.clear();
    balance_.emplace();
  }
  void TearDown() override {
    for (OccurHandler h : handlers_) EXPECT_EQ(DisposeOccurHandler(h), kNoErr);
    for (Occurrence o : occs_) EXPECT_EQ(DisposeOccurrence(o), kNoErr);
    // Some tests end with firings still queued, such as the one that recreates the queue; they are
    // drained here so that the balance ends with an empty queue.
    while (ServiceOccurrences()) {}
    balance_.reset();
    DeviceSetTickProc(nullptr);
  }
  Occurrence Occ() {
    Occurrence o = NewOccurrence();
    EXPECT_NE(o, 0u);
    occs_.push_back(o);
    return o;
  }
  // An occurrence of 0 is accepted and gives a handler that is bound to nothing, which the error
  // test relies on. Creation failure is reported but does not stop the test.
  OccurHandler Handler(Occurrence o, uInt32 arg, OccurProc proc = Record) {
    OccurHandler h = NewOccurHandler(o, proc, arg);
    EXPECT_NE(h, nullptr);
    handlers_.push_back(h);
    return h;
  }
  void Forget(OccurHandler h) { std::erase(handlers_, h); }
  // A test that disposes an occurrence itself must call this before making another one. Numbers
  // are reused at once and the erase goes by value, so a late call would also drop the new owner
  // of the number from the list.
  void Forget(Occurrence o) { std::erase(occs_, o); }
  std::vector<Occurrence> occs_;
  std::vector<OccurHandler> handlers_;
  std::optional<testkit::ZoneBalance> balance_;
};

// Matches the start of a captured line only, so text that follows the given words in the log does
// not matter.
bool Logged(const testkit::DebugCapture& log, const std::string& line) {
  return std::any_of(log.Lines().begin(), log.Lines().end(),
                     [&](const std::string& l) { return l.rfind(line, 0) == 0; });
}

TEST_F(DeviceOccurTest, TwoFiringsBeforeAServiceRunTheHandlerOnce) {
  Occurrence o = Occ();
  OccurHandler h = Handler(o, 7);
  ASSERT_EQ(OnOccurrence(h, 0), kNoErr);
  EXPECT_EQ((**h).armed, 1);
  // Firing only puts the number in the queue; the handler is not called until ServiceOccurrences
  // delivers it, which is why both firings can collapse into one call.
  ASSERT_EQ(FireOccurrence(o), kNoErr);
  ASSERT_EQ(FireOccurrence(o), kNoErr);
  EXPECT_EQ(ServiceOccurrences(), 1);
  EXPECT_EQ(gCalls, std::vector<uInt32>{7});
  // The firing disarmed it: the next one runs nothing until it is armed again.
  EXPECT_EQ((**h).armed, 0);
  ASSERT_EQ(FireOccurrence(o), kNoErr);
  // The result is 1 although no handler ran: it tells that a firing was taken from the queue, not
  // that something was called. The drain loops depend on this, since they stop at the first 0.
  EXPECT_EQ(ServiceOccurrences(), 1);
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(ServiceOccurrences(), 0);
}

// A handler carries the generation it has seen, so arming can tell that a firing was missed. With
// reset 0 the missed firing counts: the handler is called inside OnOccurrence and stays disarmed.
// With reset 1 it is skipped and the handler is armed for the next one. Both ways the handler ends
// one generation further on.
TEST_F(DeviceOccurTest, OnOccurrenceAfterAFiringCallsAtOnceUnlessReset) {
  static constexpr struct Case {
    int32 reset;
    size_t callsAtOnce;
    uInt16 armed;
  } kCases[] = {{0, 1, 0}, {1, 0, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reset);
    gCalls.clear();
    Occurrence o = Occ();
    OccurHandler h = Handler(o, 3);
    uInt32 before = (**h).generation;
    ASSERT_EQ(FireOccurrence(o), kNoErr);
    ServiceOccurrences();  // not armed: nothing runs, the generation moves on
    EXPECT_TRUE(gCalls.empty());
    testkit::DebugCapture log;
    ASSERT_EQ(OnOccurrence(h, c.reset), kNoErr);
    EXPECT_EQ(gCalls.size(), c.callsAtOnce);
    EXPECT_EQ(Logged(log, "Handler called Immediately in OnOccurrence"), c.callsAtOnce == 1);
    EXPECT_EQ((**h).armed, c.armed);
    EXPECT_EQ((**h).generation, before + 1);
  }
}

TEST_F(DeviceOccurTest, ZeroTimeoutRunsAtNextServiceAsTimedOut) {
  Occurrence o = Occ();
  OccurHandler h = Handler(o, 5);
  // The deadline is 1000 + 0, already due, yet the handler goes on the time-out list like any
  // other and is called by the service that follows.
  ASSERT_EQ(OnOccurrenceWithTimeout(h, 1, 0), kNoErr);
  EXPECT_EQ((**h).flags & kHandlerOnTimeoutList, kHandlerOnTimeoutList);
  ServiceOccurrences();
  EXPECT_EQ(gCalls, std::vector<uInt32>{5});
  EXPECT_EQ(HandlerTimedOut(h), 1);
  EXPECT_EQ((**h).armed, 0);
  // Armed again with a time limit and fired before it: the firing wins and clears the flag.
  ASSERT_EQ(OnOccurrenceWithTimeout(h, 1, 100), kNoErr);
  // Arming again already clears the timed-out mark of the previous run, before anything fires.
  EXPECT_EQ(HandlerTimedOut(h), 0);
  ASSERT_EQ(FireOccurrence(o), kNoErr);
  ServiceOccurrences();
  EXPECT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(HandlerTimedOut(h), 0);
  EXPECT_EQ((**h).flags & kHandlerOnTimeoutList, 0);
  // The clock goes from 1000 to 1200, past the deadline of 1100, so an entry left on the time-out
  // list would show up as a third call.
  gFakeNow += 200;
  ServiceOccurrences();
  EXPECT_EQ(gCalls.size(), 2u);  // its time-out went with the firing
}

TEST_F(DeviceOccurTest, DisposedOccurrenceDropsQueuedFiringsAndUnbindsHandlers) {
  Occurrence o = Occ();
  OccurHandler h = Handler(o, 1);
  ASSERT_EQ(OnOccurrence(h, 1), kNoErr);
  // This firing is deliberately left unserviced, so that its number is still in the queue when the
  // occurrence is disposed and the number is handed out again.
  ASSERT_EQ(FireOccurrence(o), kNoErr);
  ASSERT_EQ(DisposeOccurrence(o), kNoErr);
  Forget(o);
  EXPECT_EQ(ValidateOccurrence(o), -1);
  EXPECT_EQ((**h).occ, 0u);
  EXPECT_EQ((**h).bound, 0);
  // The handler outlives its occurrence: the handle stays valid and still has to be disposed, but
  // it can't be armed until it is bound again.
  EXPECT_EQ(OnOccurrence(h, 0), kErrUnboundHandler);
  // The freed number comes back at once; the firing queued for the old one must not reach it.
  Occurrence again = Occ();
  EXPECT_EQ(again, o);
  OccurHandler h2 = Handler(again, 2);
  // Arming h2 on the reused number makes a stale firing visible: if the old entry were matched by
  // number alone, the service would call Record with 2.
  ASSERT_EQ(OnOccurrence(h2, 1), kNoErr);
  ServiceOccurrences();
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(DeviceOccurTest, ErrorsOfTheOperations) {
  Occurrence o = Occ();
  Occurrence bad = o + 500;
  OccurHandler unbound = Handler(0, 0);
  // Three answers are possible: 0 for the number 0, the number itself for a live occurrence, and
  // -1 for anything else. The number 0 means no occurrence and is not an error, so disposing it or
  // giving it a time-out also succeeds without effect.
  EXPECT_EQ(ValidateOccurrence(0), 0);
  EXPECT_EQ(ValidateOccurrence(o), int32(o));
  EXPECT_EQ(ValidateOccurrence(bad), -1);
  EXPECT_EQ(DisposeOccurrence(bad), kErrBadOccurrence);
  EXPECT_EQ(DisposeOccurrence(0), kNoErr);
  EXPECT_EQ(FireValidOccurrence(bad), kErrBadOccurrence);
  EXPECT_EQ(NewOccurHandler(bad, Record, 0), nullptr);
  EXPECT_EQ(RebindOccurHandler(nullptr, o, Record, 0), kErrBadArg);
  EXPECT_EQ(RebindOccurHandler(unbound, bad, Record, 0), kErrBadOccurrence);
  EXPECT_EQ(DisposeOccurHandler(nullptr), kErrBadArg);
  EXPECT_EQ(OnOccurrence(nullptr, 0), kErrBadArg);
  EXPECT_EQ(OnOccurrenceWithTimeout(nullptr, 0, 5), kErrBadArg);
  EXPECT_EQ(OnOccurrence(unbound, 0), kErrUnboundHandler);
  EXPECT_EQ(CancelOccurHandler(nullptr), kErrBadArg);
  EXPECT_EQ(SetOccurrenceTimeout(bad, 5), kErrBadOccurrence);
  EXPECT_EQ(SetOccurrenceTimeout(0, 5), kNoErr);
  EXPECT_EQ(HandlerTimedOut(nullptr), 0);
}

TEST_F(DeviceOccurTest, TableGrowsInStepsAndNumbersStayDistinct) {
  std::vector<Occurrence> made;
  // Asking for five more than two whole steps forces the table to grow while occurrences made
  // earlier are still live, so their numbers must survive the move.
  for (int i = 0; i < 2 * kOccurTableStep + 5; ++i) made.push_back(Occ());
  std::vector<Occurrence> sorted = made;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, equal numbers would be neighbours and unique would return an earlier end;
  // getting the same end back proves that there are no duplicates.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (Occurrence o : made) EXPECT_EQ(ValidateOccurrence(o), int32(o));
  // A handler on the newest one still works after the table moved.
  OccurHandler h = Handler(made.back(), 9);
  ASSERT_EQ(OnOccurrence(h, 1), kNoErr);
  ASSERT_EQ(FireOccurrence(made.back()), kNoErr);
  ServiceOccurrences();
  EXPECT_EQ(gCalls, std::vector<uInt32>{9});
}

TEST_F(DeviceOccurTest, RebindMovesTheHandlerToTheNewOccurrence) {
  Occurrence a = Occ(), b = Occ();
  OccurHandler h = Handler(a, 1);
  // Rebinding replaces the argument along with the occurrence. The handler is then armed, so
  // firing a shows that nothing of the old binding is left, and the 2 in gCalls shows that the new
  // argument is used.
  ASSERT_EQ(RebindOccurHandler(h, b, Record, 2), kNoErr);
  EXPECT_EQ((**h).occ, b);
  EXPECT_EQ((**h).generation, 2u);
  ASSERT_EQ(OnOccurrence(h, 1), kNoErr);
  ASSERT_EQ(FireOccurrence(a), kNoErr);
  ServiceOccurrences();
  EXPECT_TRUE(gCalls.empty());
  ASSERT_EQ(FireOccurrence(b), kNoErr);
  ServiceOccurrences();
  EXPECT_EQ(gCalls, std::vector<uInt32>{2});
}

// Handlers changing their neighbours while a firing is delivered.
OccurHandler gVictim = nullptr;
// A handler procedure receives only its uInt32 argument, so the handle it acts on has to come
// through gVictim, which the test sets before firing.
void DisposeVictim(uInt32 arg) {
  gCalls.push_back(arg);
  EXPECT_EQ(DisposeOccurHandler(gVictim), kNoErr);
}
void CancelVictim(uInt32 arg) {
  gCalls.push_back(arg);
  EXPECT_EQ(CancelOccurHandler(gVictim), kNoErr);
}

// Three handlers are armed on one occurrence and called in the order they were made. The first
// takes the second away during the delivery, so the walk must neither call the removed handler nor
// lose its place: 1 and 3 are expected, without 2.
TEST_F(DeviceOccurTest, HandlerDisposedOrCancelledByAnEarlierOneIsNotCalled) {
  static constexpr OccurProc kProcs[] = {DisposeVictim, CancelVictim};
  for (OccurProc proc : kProcs) {
    gCalls.clear();
    Occurrence o = Occ();
    OccurHandler first = Handler(o, 1, proc);
    // Made without Handler(), because DisposeVictim frees it during the service and TearDown would
    // then dispose it a second time. In the cancel round it still exists and is disposed at the
    // end of the loop body.
    OccurHandler victim = NewOccurHandler(o, Record, 2);
    OccurHandler last = Handler(o, 3);
    gVictim = victim;
    for (OccurHandler h : {first, victim, last}) ASSERT_EQ(OnOccurrence(h, 1), kNoErr);
    ASSERT_EQ(FireOccurrence(o), kNoErr);
    ServiceOccurrences();
    EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 3}));
    if (proc == CancelVictim) { EXPECT_EQ(DisposeOccurHandler(victim), kNoErr); }
  }
}

// SetOccurrenceTimeout takes an absolute tick, not a delay. Seen from 0xFFFFFFF0, a is due in 8
// ms, c in 12, and b and d in 20. Comparing the raw values would put b, at 4, ahead of all the
// others, so order has to come from the distance between ticks.
TEST_F(DeviceOccurTest, OccurrenceTimeoutsFireInDeadlineOrderAcrossTheWrap) {
  gFakeNow = 0xFFFFFFF0u;
  Occurrence a = Occ(), b = Occ(), c = Occ(), d = Occ();
  for (auto [o, arg] : {std::pair{a, 1u}, {b, 2u}, {c, 3u}, {d, 4u}}) {
    OccurHandler h = Handler(o, arg);
    ASSERT_EQ(OnOccurrence(h, 1), kNoErr);
  }
  ASSERT_EQ(SetOccurrenceTimeout(a, 0xFFFFFFF8u), kNoErr);
  ASSERT_EQ(SetOccurrenceTimeout(b, 0x00000004u), kNoErr);  // after the wrap
  ASSERT_EQ(SetOccurrenceTimeout(c, 0xFFFFFFFCu), kNoErr);
  ASSERT_EQ(SetOccurrenceTimeout(d, 0x00000400u), kNoErr);
  ASSERT_EQ(SetOccurrenceTimeout(d, 0x00000004u), kNoErr);  // replaces: same tick as b, newer
  int32 has = 0;
  uInt32 tick = 0;
  EXPECT_EQ(NextTimeoutDue(&has, &tick), 1);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(tick, 0xFFFFFFF8u);

  gFakeNow = 0xFFFFFFFAu;
  ServiceOccurrences();
  EXPECT_EQ(gCalls, std::vector<uInt32>{1});
  // NextDueTime gives a distance, not a tick: c is due at 0xFFFFFFFC and the clock stands at
  // 0xFFFFFFFA, which leaves 2 ms.
  EXPECT_EQ(NextDueTime(), 2u);
  gFakeNow = 0x00000010u;
  // Running the time-outs turns the three that are due into queued firings, in the order c, b, d;
  // their handlers are called by the service after it.
  EXPECT_EQ(RunOccurrenceTimeouts(), 1);
  ServiceOccurrences();
  EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 3, 2, 4}));
  EXPECT_EQ(NextDueTime(), kNoTimeoutDue);
  // The return value is 1 here as well, so it can't be used to tell whether a time-out is pending;
  // that answer is in has.
  EXPECT_EQ(NextTimeoutDue(&has, &tick), 1);
  EXPECT_EQ(has, 0);
}

// Here the time limits belong to handlers of one occurrence that is never fired. From 0xFFFFFFF0,
// delays of 10, 20, 30 and 40 ms give deadlines at 0xFFFFFFFA, 0x04, 0x0E and 0x18. They are added
// out of order, so a list that merely kept insertion order would fail.
TEST_F(DeviceOccurTest, HandlerTimeoutsRunInDeadlineOrderAcrossTheWrap) {
  gFakeNow = 0xFFFFFFF0u;
  Occurrence o = Occ();
  static constexpr struct Case {
    int32 ms;
    uInt32 arg;
  } kCases[] = {{40, 4}, {10, 1}, {30, 3}, {20, 2}};
  for (const Case& c : kCases) ASSERT_EQ(OnOccurrenceWithTimeout(Handler(o, c.arg), 1, c.ms), kNoErr);
  int32 has = 0;
  uInt32 tick = 0;
  NextTimeoutDue(&has, &tick);
  EXPECT_EQ(tick, 0xFFFFFFFAu);
  gFakeNow = 0x00000005u;  // 21 ms later, past the wrap
  ServiceOccurrences();
  EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 2}));
  // Deadline 0x0E less the present tick 0x05 leaves 9 ms.
  EXPECT_EQ(NextDueTime(), 9u);  // the one due at 0x0E
  gFakeNow = 0x00000020u;
  ServiceOccurrences();
  EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 2, 3, 4}));
  for (OccurHandler h : handlers_) EXPECT_EQ(HandlerTimedOut(h), 1);
}

TEST_F(DeviceOccurTest, EqualTicksFireTheNewestLast) {
  Occurrence a = Occ(), b = Occ(), c = Occ();
  for (auto [o, arg] : {std::pair{a, 1u}, {b, 2u}, {c, 3u}}) {
    ASSERT_EQ(OnOccurrence(Handler(o, arg), 1), kNoErr);
    ASSERT_EQ(SetOccurrenceTimeout(o, 1100), kNoErr);
  }
  // Setting the tick that b already has must not move it behind c. In the wrap test d does go
  // behind b, because there its tick really changes.
  ASSERT_EQ(SetOccurrenceTimeout(b, 1100), kNoErr);  // same tick: kept where it is
  gFakeNow = 1100;
  ServiceOccurrences();
  EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 2, 3}));
}

// A handler that re-arms itself with a 0 ms time-out is called once per service, not forever.
OccurHandler gSelf = nullptr;
// The clock stands still during the test, so the new deadline is due the moment it is set. A
// service that kept taking due handlers until none was left would never return.
void Rearm(uInt32 arg) {
  gCalls.push_back(arg);
  EXPECT_EQ(OnOccurrenceWithTimeout(gSelf, 1, 0), kNoErr);
}

TEST_F(DeviceOccurTest, SelfRearmingTimedHandlerIsBoundedPerService) {
  Occurrence o = Occ();
  gSelf = Handler(o, 8, Rearm);
  ASSERT_EQ(OnOccurrenceWithTimeout(gSelf, 1, 0), kNoErr);
  ServiceOccurrences();
  EXPECT_EQ(gCalls.size(), 1u);
  ServiceOccurrences();
  EXPECT_EQ(gCalls.size(), 2u);
  // The second run set one more deadline. Taking the handler off the time-out list drops it, so
  // the third service leaves the count at 2.
  ReleaseTimedHandler(gSelf);
  ServiceOccurrences();
  EXPECT_EQ(gCalls.size(), 2u);
}

// ---------------------------------------------------------------- fire queue

TEST_F(DeviceOccurTest, QueueHoldsAThousandAndTwentyThreeFirings) {
  // The numbers need not be live: the queue only carries them.
  constexpr Occurrence kBase = 100000;
  // Any value other than 0 would do: the loop below only has to tell an untouched countdown from
  // one that firing has cleared.
  SetFunnyQCountdown(2);
  for (int32 k = 0; k < kFunnyQSlots; ++k) {
    ASSERT_EQ(FireOccurrence(kBase + k), kNoErr) << k;
    // The countdown keeps its 2 until slot kFunnyQYieldSlot is filled. That firing sets it to 0,
    // and it stays there for the rest of the queue.
    EXPECT_EQ(GetFunnyQCountdown(), k < kFunnyQYieldSlot ? 2u : 0u) << k;
  }
  EXPECT_EQ(FireOccurrence(kBase + kFunnyQSlots), kErrFireQueueFull);
  // A number that is already waiting needs no slot of its own, so this succeeds even while a new
  // number is refused.
  EXPECT_EQ(FireOccurrence(kBase + 5), kNoErr);  // already queued
  // One service empties the whole queue; that is why the refused number can be queued straight
  // afterwards.
  EXPECT_EQ(ServiceOccurrences(), 1);
  EXPECT_EQ(FireOccurrence(kBase + kFunnyQSlots), kNoErr);
  EXPECT_EQ(ServiceOccurrences(), 1);
  EXPECT_EQ(ServiceOccurrences(), 0);
}

TEST_F(DeviceOccurTest, QueueLayout) {
  volatile uInt32* slice = FunnyQSliceWord();
  ASSERT_NE(slice, nullptr);
  // The slice word lies 4 bytes into the block, so the block starts 4 bytes before it. The step
  // goes through a byte pointer because arithmetic on a uInt32 pointer would move 16 bytes. The
  // volatile makes each check read memory afresh.
  auto* q = reinterpret_cast<volatile FunnyQBlock*>(reinterpret_cast<volatile uInt8*>(slice) - 4);
  EXPECT_EQ(uInt32(q->signature), kFunnyQSignature);
  ASSERT_EQ(FireOccurrence(42), kNoErr);
  ASSERT_EQ(FireOccurrence(43), kNoErr);
  // Only the lowest bit is tested for a taken slot, while a free slot must hold 0 as a whole.
  // Slots 0 and 1 are the ones used because SetUp left the queue empty.
  EXPECT_EQ(q->slot[0].claimed & 1, 1u);
  EXPECT_EQ(uInt32(q->slot[0].occ), 42u);
  EXPECT_EQ(uInt32(q->slot[1].occ), 43u);
  EXPECT_EQ(uInt32(q->slot[2].claimed), 0u);
  ServiceOccurrences();
  EXPECT_EQ(uInt32(q->slot[0].claimed), 0u);
  SetFunnyQCountdown(1);
  // SetFunnyQCountdown and the pointer from FunnyQSliceWord reach the same word, so code that
  // holds the pointer sees the new value without a call.
  EXPECT_EQ(*slice, 1u);
}

TEST_F(DeviceOccurTest, FiringWithoutAQueueIsRefused) {
  FunnyQDispose();
  // A missing queue answers with the same code as a full one, so a caller can't tell the two apart
  // by the error alone.
  EXPECT_EQ(FireOccurrence(1), kErrFireQueueFull);
  EXPECT_EQ(GetFunnyQCountdown(), 0u);
  EXPECT_EQ(ServiceOccurrences(), 0);
  ASSERT_EQ(DeviceInit(), kNoErr);
  EXPECT_EQ(FireOccurrence(1), kNoErr);
}

TEST_F(DeviceOccurTest, FiringSetsTheWakeEvent) {
  HANDLE wake = static_cast<HANDLE>(DeviceWakeEvent());
  ASSERT_NE(wake, nullptr);
  // Firings of earlier tests may have left the event set, and the wait below would then succeed
  // without this test's firing.
  WaitForSingleObject(wake, 0);  // clear it
  ASSERT_EQ(FireOccurrence(77), kNoErr);
  EXPECT_EQ(WaitForSingleObject(wake, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(wake, 0), WAIT_TIMEOUT);  // automatic reset
}

// A handler that waits for another thread's firing: the queue's lock must not be held.
struct FireArgs {
  Occurrence occ;
  MgErr err;
};
// The result goes back through the struct. The test starts err at -1, so a thread that never got
// to fire can't be taken for a success.
DWORD WINAPI FireFromThread(LPVOID p) {
  auto* a = static_cast<FireArgs*>(p);
  a->err = FireOccurrence(a->occ);
  return 0;
}
FireArgs gFireArgs;
DWORD gWaitResult = 0;
// Called from within ServiceOccurrences. If the queue were locked during the call, the new thread
// would block in FireOccurrence and the wait would run out after 10 seconds; the limit turns a
// deadlock into a failed check of gWaitResult.
void FireElsewhereAndWait(uInt32 arg) {
  gCalls.push_back(arg);
  HANDLE t = CreateThread(nullptr, 0, FireFromThread, &gFireArgs, 0, nullptr);
  ASSERT_NE(t, nullptr);
  gWaitResult = WaitForSingleObject(t, 10000);
  CloseHandle(t);
}

TEST_F(DeviceOccurTest, HandlersRunOutsideTheQueueLock) {
  Occurrence o = Occ(), other = Occ();
  gFireArgs = {other, -1};
  ASSERT_EQ(OnOccurrence(Handler(o, 1, FireElsewhereAndWait), 1), kNoErr);
  ASSERT_EQ(OnOccurrence(Handler(other, 2), 1), kNoErr);
  ASSERT_EQ(FireOccurrence(o), kNoErr);
  ServiceOccurrences();
  EXPECT_EQ(gWaitResult, WAIT_OBJECT_0);
  EXPECT_EQ(gFireArgs.err, kNoErr);
  // The other thread's firing is delivered by the same service, in a later pass.
  EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 2}));
}

// A handler that holds its service open until released, and the thread that ran each handler.
HANDLE gInHandler = nullptr, gRelease = nullptr;
std::vector<DWORD> gHandlerThreads;
// Tells the test that the service is now inside a handler, then keeps it there until gRelease is
// set or 10 seconds pass. gCalls and gHandlerThreads have no lock: the test reads them only while
// this thread is held here or after it has ended.
void HoldTheService(uInt32 arg) {
  gCalls.push_back(arg);
  gHandlerThreads.push_back(GetCurrentThreadId());
  SetEvent(gInHandler);
  WaitForSingleObject(gRelease, 10000);
}
void RecordThread(uInt32 arg) {
  gCalls.push_back(arg);
  gHandlerThreads.push_back(GetCurrentThreadId());
}
DWORD WINAPI ServiceOnThread(LPVOID) {
  (void)ServiceOccurrences();
  return 0;
}

// The user-interface and execution threads both service the queue: while one runs a handler, the
// other's service answers 0 and leaves the firings to it, and an occurrence disposed meanwhile is
// forgotten after that service, never in a drain of a thread that has gone.
TEST_F(DeviceOccurTest, OneThreadServicesAtATime) {
  gInHandler = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  gRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  gHandlerThreads.clear();
  Occurrence held = Occ(), later = Occ();
  ASSERT_EQ(OnOccurrence(Handler(held, 1, HoldTheService), 1), kNoErr);
  ASSERT_EQ(OnOccurrence(Handler(later, 2, RecordThread), 1), kNoErr);
  ASSERT_EQ(FireOccurrence(held), kNoErr);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, ServiceOnThread, nullptr, 0, &id);
  ASSERT_NE(t, nullptr);
  // Waiting for the handler to start makes sure that the other thread owns the service before this
  // one tries; otherwise this thread might deliver the firings itself.
  ASSERT_EQ(WaitForSingleObject(gInHandler, 10000), WAIT_OBJECT_0);
  ASSERT_EQ(FireOccurrence(later), kNoErr);
  EXPECT_EQ(ServiceOccurrences(), 0);  // the other thread is servicing
  EXPECT_EQ(gCalls, std::vector<uInt32>{1});
  SetEvent(gRelease);
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  CloseHandle(t);
  // The holding service delivered the later firing in its next pass, on its own thread.
  EXPECT_EQ(gCalls, (std::vector<uInt32>{1, 2}));
  EXPECT_EQ(gHandlerThreads, (std::vector<DWORD>{id, id}));
  // With that thread gone, disposing walks no drain of it.
  for (OccurHandler h : handlers_) EXPECT_EQ(DisposeOccurHandler(h), kNoErr);
  // These were just disposed; left in the list, they would be disposed again by TearDown. The
  // occurrence later is still listed and is left to it.
  handlers_.clear();
  EXPECT_EQ(DisposeOccurrence(held), kNoErr);
  Forget(held);
  EXPECT_EQ(ServiceOccurrences(), 0);
  CloseHandle(gInHandler);
  CloseHandle(gRelease);
}

// ---------------------------------------------------------------- many firing threads

constexpr int kStressThreads = 4;
constexpr int kStressPerThread = 600;  // together more than the queue holds
std::vector<Occurrence> gStressOccs;
// Written only by CountDelivery, which runs on the thread that services the queue and not on the
// firing threads, so plain ints are enough.
std::vector<int> gDelivered;
std::atomic<int> gRefusals{0};

HANDLE gStressStarted = nullptr;  // set by each firer once it runs
HANDLE gStressGate = nullptr;     // opened when every firer runs: they then fire together

// Each thread fires its own stretch of gStressOccs: thread 2 takes 1200 to 1799. No number is
// fired twice in a round, so a repeated firing merged in the queue can't be mistaken for a lost
// one. The exit code is 1 for an unexpected error or when a full queue still refuses after 15
// seconds.
DWORD WINAPI StressFirer(LPVOID p) {
  int t = int(reinterpret_cast<intptr_t>(p));
  SetEvent(gStressStarted);
  WaitForSingleObject(gStressGate, INFINITE);
  DWORD start = GetTickCount();
  for (int i = 0; i < kStressPerThread; ++i) {
    Occurrence o = gStressOccs[t * kStressPerThread + i];
    for (;;) {
      MgErr e = FireOccurrence(o);
      if (e == kNoErr) break;
      if (e != kErrFireQueueFull || GetTickCount() - start > 15000) return 1;
      gRefusals++;
      Sleep(0);  // a full queue: the firing was not made, make it again after a drain
    }
  }
  return 0;
}

void CountDelivery(uInt32 index) { gDelivered[index]++; }

// Fires every occurrence once from several threads at once while this thread services the
// queue; 0 when every firing was delivered exactly once in each of three rounds.
int StressRounds() {
  // 4 threads with 600 firings each make 2400. Each failure returns a code of its own, and 10 to
  // 12 name the round in which a delivery count was wrong.
  constexpr int kTotal = kStressThreads * kStressPerThread;
  if (DeviceInit() != kNoErr) return 2;
  std::vector<OccurHandler> handlers;
  gStressOccs.clear();
  gDelivered.assign(kTotal, 0);
  for (int i = 0; i < kTotal; ++i) {
    Occurrence o = NewOccurrence();
    OccurHandler h = NewOccurHandler(o, CountDelivery, uInt32(i));
    if (!o || !h) return 3;
    gStressOccs.push_back(o);
    handlers.push_back(h);
  }
  int result = 0;
  for (int round = 0; round < 3 && result == 0; ++round) {
    std::fill(gDelivered.begin(), gDelivered.end(), 0);
    // A firing disarms its handler, so all of them are armed again for every round. The reset of 1
    // keeps firings of the round before from calling a handler at once.
    for (OccurHandler h : handlers)
      if (OnOccurrence(h, 1) != kNoErr) return 4;
    HANDLE threads[kStressThreads];
    // Automatic reset: each thread's signal satisfies one wait, so the loop sees the threads start
    // one by one. The gate below has manual reset, so a single SetEvent releases all of them and
    // it stays open.
    gStressStarted = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    gStressGate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (int t = 0; t < kStressThreads; ++t) {
      // The index itself travels in the pointer argument; passing the address of t would let a
      // thread read it after the loop has moved on.
      threads[t] = CreateThread(nullptr, 0, StressFirer, reinterpret_cast<LPVOID>(intptr_t(t)), 0, nullptr);
      if (!threads[t] || WaitForSingleObject(gStressStarted, 10000) != WAIT_OBJECT_0) return 5;
    }
    SetEvent(gStressGate);
    DWORD start = GetTickCount();
    bool done = false;
    while (!done && GetTickCount() - start < 15000) {
      // A wait of 0 only asks whether all threads have ended. This thread must go on servicing
      // meanwhile, since the firers can't finish while the queue stays full.
      done = WaitForMultipleObjects(kStressThreads, threads, TRUE, 0) == WAIT_OBJECT_0;
      // Sleeps only when there was nothing to deliver. The 5 ms limit gets the loop back to the
      // check above even if no further firing sets the event.
      if (!ServiceOccurrences()) WaitForSingleObject(static_cast<HANDLE>(DeviceWakeEvent()), 5);
    }
    CloseHandle(gStressStarted);
    CloseHandle(gStressGate);
    if (!done) return 6;  // firing threads did not finish in time
    // The last firings may have been queued after the last service in the loop, so the counts are
    // final only once the queue is empty.
    while (ServiceOccurrences()) {}
    for (HANDLE t : threads) {
      // Starts at a code no firer returns, so a failed query also counts as a failure.
      DWORD code = 99;
      GetExitCodeThread(t, &code);
      if (code != 0) result = 7;
      CloseHandle(t);
    }
    // A count of 0 is a lost firing and 2 is one delivered twice; both end the rounds.
    for (int i = 0; i < kTotal; ++i)
      if (gDelivered[i] != 1) result = 10 + round;
  }
  for (OccurHandler h : handlers) (void)DisposeOccurHandler(h);
  for (Occurrence o : gStressOccs) (void)DisposeOccurrence(o);
  return result;
}

QX_TEST_CHILD(DeviceFiringStress) { return StressRounds(); }

// In a process of its own: the stress is only the firing threads' business, and a failure there
// cannot take the other suites with it.
TEST(DeviceFiringStressTest, FiringsFromManyThreadsAreDeliveredExactlyOnce) {
  EXPECT_EQ(testkit::RunChild("DeviceFiringStress", ""), 0);
}

// ---------------------------------------------------------------- devices

// An in-process driver: requests finish at once, after a number of polls, or never.
struct TestDriver {
  int inits = 0, opens = 0, closes = 0, polls = 0, kills = 0;
  int32 openAnswer = 0, closeAnswer = 0;
  int pollsToFinish = 0;  // 0: primes finish at once
  bool stuck = false;
  bool finishOnNextPoll = false;
  int16 completion = 0;
  uInt32 lastCode = 0xFFFFFFFF;
  DevParamBlock* lastFrameBlock = nullptr;
  std::vector<DevParamBlock*> pending;
  // One countdown serves all pending requests and every new request starts it again, so they all
  // finish on the same poll.
  int countdown = 0;
} gDrv;

// The refnum follows from the unit, so tests can look a device up by number: unit 2 becomes 102.
// When the open is refused, no refnum is set.
int32 DrvOpen(DeviceRecHandle dev, void*, uInt32 message, int32 unit) {
  gDrv.opens++;
  EXPECT_EQ(message, kMsgDevicePoll);
  if (gDrv.openAnswer) return gDrv.openAnswer;
  (**dev).refnum = uInt16(100 + unit);
  return 0;
}
// Reads, writes and kills all arrive here and are told apart by code. A kill only takes its target
// off the pending list; the target's own result is left alone, so an aborted result seen by a test
// was written by the device manager.
int32 DrvPrime(DevParamBlock* pb) {
  if (pb->code == kDevReqKill) {
    gDrv.kills++;
    // Only a block with the kill code is a DevKillBlock, so the cast must stay behind the check of
    // code.
    DevParamBlock* target = reinterpret_cast<DevKillBlock*>(pb)->target;
    std::erase(gDrv.pending, target);
    pb->result = 0;
    return 0;
  }
  gDrv.lastCode = pb->code;
  if (gDrv.pollsToFinish == 0 && !gDrv.stuck) {
    pb->result = gDrv.completion;
    return 0;
  }
  pb->result = kDevPending;
  gDrv.pending.push_back(pb);
  gDrv.countdown = gDrv.pollsToFinish;
  return 0;
}
// Returns 1 only on the poll that finishes something. With pollsToFinish at 3 the countdown goes
// 2, 1, 0, and the third poll writes completion into every pending block. finishOnNextPoll skips
// the count, while stuck overrides both.
int32 DrvPoll(int32) {
  gDrv.polls++;
  if (gDrv.stuck || gDrv.pending.empty()) return 0;
  if (!gDrv.finishOnNextPoll && --gDrv.countdown > 0) return 0;
  for (DevParamBlock* pb : gDrv.pending) pb->result = gDrv.completion;
  gDrv.pending.clear();
  return 1;
}
int32 DrvClose(DeviceRecHandle, int32) {
  gDrv.closes++;
  return gDrv.closeAnswer;
}
// The entries are found by position, so the order open, prime, poll, close must not change.
void* gDrvEntries[4] = {reinterpret_cast<void*>(DrvOpen), reinterpret_cast<void*>(DrvPrime),
                        reinterpret_cast<void*>(DrvPoll), reinterpret_cast<void*>(DrvClose)};
void** DrvInit() {
  gDrv.inits++;
  return gDrvEntries;
}

// The first byte is the length, 7, and the name follows. The zero that C++ adds to the literal is
// not counted.
const uInt8 kDrvName[] = "\x07TestDrv";
const uInt8 kDrvNameOtherCase[] = "\x07tESTdRV";

struct Request {
  DevParamBlock header;
  uInt32 buffer[4];
};

// Adds the in-process driver to the occurrence fixture. TearDown works in reverse: devices are
// closed while their driver is still registered, settings go back to what SetUp chose, and the
// base then disposes the occurrences. Tests may therefore leave devices open.
class DeviceDriverTest : public DeviceOccurTest {
 protected:
  void SetUp() override {
    DeviceOccurTest::SetUp();
    gDrv = TestDriver{};
    ASSERT_EQ(DeviceRegisterDriver(kDrvName, DrvInit), kNoErr);
    DeviceSetAsyncCalls(0);
    DeviceSetSyncTimeout(10000);
  }
  void TearDown() override {
    DeviceCloseAll();
    DeviceUnregisterDriver(kDrvName);
    DeviceSetAsyncCalls(0);
    DeviceSetSyncTimeout(10000);
    DeviceSetFrameWindow(nullptr);
    DeviceOccurTest::TearDown();
  }
  DeviceRecHandle Open(int32 unit) {
    MgErr err = -1;
    DeviceRecHandle d = DeviceOpen(kDrvName, unit, &err);
    EXPECT_EQ(err, kNoErr);
    EXPECT_NE(d, nullptr);
    return d;
  }
};

TEST_F(DeviceDriverTest, UnitsShareOneDriverLoadedOnce) {
  DeviceRecHandle one = Open(1), two = Open(2);
  EXPECT_NE(one, two);
  EXPECT_EQ(gDrv.inits, 1);
  EXPECT_EQ(gDrv.opens, 2);
  EXPECT_EQ((**one).driver, (**two).driver);
  EXPECT_EQ((**one).driver->useCount, 2u);
  EXPECT_EQ((**one).driver->tag, kDriverTag);
  // Opening the same name and unit again returns the existing record and does not reach the
  // driver, so opens stays at 2.
  EXPECT_EQ(Open(1), one);
  EXPECT_EQ(DeviceOpen(kDrvNameOtherCase, 1, nullptr), one);  // names compare without case
  EXPECT_EQ(gDrv.opens, 2);
  EXPECT_EQ(FindDeviceByRefnum(102), two);
  EXPECT_EQ(FindDeviceByRefnum(7), nullptr);
  // One close is enough although this unit was opened three times: repeated opens are not counted
  // on the device.
  EXPECT_EQ(DeviceClose(one), kNoErr);
  EXPECT_EQ(DeviceClose(two), kNoErr);
  EXPECT_EQ(gDrv.closes, 2);
  Open(3);
  EXPECT_EQ(gDrv.inits, 2);  // the driver was unloaded with its last device
}

TEST_F(DeviceDriverTest, TableIsSortedByNameAndUnit) {
  // The literal is split because a, b and c are hexadecimal digits and would otherwise be read as
  // part of the \x03 escape.
  static const uInt8 kOther[] =
      "\x03"
      "abc";
  ASSERT_EQ(DeviceRegisterDriver(kOther, DrvInit), kNoErr);
  // Units are opened as 5, 2 and then 9 of the other driver, but the places come out as abc 9,
  // TestDrv 2, TestDrv 5: the name decides first, then the unit.
  DeviceRecHandle t5 = Open(5), t2 = Open(2);
  DeviceRecHandle a9 = DeviceOpen(kOther, 9, nullptr);
  ASSERT_NE(a9, nullptr);
  EXPECT_EQ(FindDevice(a9), 0);
  EXPECT_EQ(FindDevice(t2), 1);
  EXPECT_EQ(FindDevice(t5), 2);
  DeviceUnregisterDriver(kOther);
}

TEST_F(DeviceDriverTest, OpenFailures) {
  static const uInt8 kMissing[] = "\x07Missing";
  MgErr err = 0;
  EXPECT_EQ(DeviceOpen(kMissing, 1, &err), nullptr);
  EXPECT_EQ(err, kErrDeviceNotFound);
  EXPECT_EQ(DeviceOpen(nullptr, 1, &err), nullptr);
  EXPECT_EQ(err, kErrBadArg);
  // The driver's own answer is not passed on: any nonzero value refuses the open and the caller
  // sees kErrDeviceNotFound.
  gDrv.openAnswer = 5;
  EXPECT_EQ(DeviceOpen(kDrvName, 1, &err), nullptr);
  EXPECT_EQ(err, kErrDeviceNotFound);
  EXPECT_EQ(DeviceOpen(kDrvName, 1, &err), nullptr);
  EXPECT_EQ(gDrv.inits, 2);  // refused opens leave no driver loaded
  gDrv.openAnswer = 0;
  DeviceRecHandle d = Open(1);
  // Place 0 shows that the refused opens left no record in the device table either.
  EXPECT_EQ(FindDevice(d), 0);
}

TEST_F(DeviceDriverTest, RequestCodesAndImmediateResults) {
  DeviceRecHandle d = Open(4);
  static constexpr struct Case {
    bool write;
    int32 variant;
    uInt32 code;
  } kCases[] = {
      {false, 0, kDevReqRead}, {false, 1, kDevReqReadVariant}, {true, 1, kDevReqWriteVariant}, {true, 0, kDevReqWrite}};
  gDrv.completion = 17;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    Request r;
    // Filling the request with 0xFF separates the fields the manager sets, such as zero, unit and
    // next, from those it must leave alone.
    memset(&r, 0xFF, sizeof r);
    int16 res = c.write ? DeviceWrite(d, &r.header, c.variant, 0, 0) : DeviceRead(d, &r.header, c.variant, 0, 0);
    EXPECT_EQ(res, 17);
    EXPECT_EQ(gDrv.lastCode, c.code);
    EXPECT_EQ(r.header.zero, 0u);
    EXPECT_EQ(r.header.unit, 4);
    EXPECT_EQ(r.header.next, nullptr);
    EXPECT_EQ(r.buffer[0], 0xFFFFFFFFu);  // the caller's fields are the driver's business
  }
}

TEST_F(DeviceDriverTest, SynchronousReadWaitsForPollsAndFiresItsOccurrence) {
  static constexpr struct Case {
    int32 asyncFlag;
  } kCases[] = {{0}, {1}};  // "useAsyncDeviceCalls" off: an asynchronous call waits too
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.asyncFlag);
    gCalls.clear();
    DeviceRecHandle d = Open(1);
    Occurrence o = Occ();
    ASSERT_EQ(OnOccurrence(Handler(o, 11), 1), kNoErr);
    gDrv.pollsToFinish = 3;
    gDrv.polls = 0;
    gDrv.completion = 0;
    Request r{};
    EXPECT_EQ(DeviceRead(d, &r.header, 0, c.asyncFlag, o), 0);
    // One poll for each step of the countdown: a request that finishes at once would show 0, and
    // one polled further would show more than 3.
    EXPECT_EQ(gDrv.polls, 3);
    EXPECT_EQ((**d).pending, nullptr);
    // Completion only fires the occurrence, which queues it; the handler needs this service to
    // run.
    ServiceOccurrences();
    EXPECT_EQ(gCalls, std::vector<uInt32>{11});
  }
}

TEST_F(DeviceDriverTest, AsynchronousReadCompletesThroughTheFrameMessage) {
  DeviceSetAsyncCalls(1);
  DeviceRecHandle d = Open(2);
  Occurrence o = Occ();
  ASSERT_EQ(OnOccurrence(Handler(o, 21), 1), kNoErr);
  gDrv.pollsToFinish = 1000;
  Request r1{}, r2{};
  EXPECT_EQ(DeviceRead(d, &r1.header, 0, 1, o), kDevPending);
  EXPECT_EQ(DeviceWrite(d, &r2.header, 0, 1, 0), kDevPending);
  EXPECT_EQ((**d).pending, &r2.header);  // newest first
  EXPECT_EQ(r2.header.next, &r1.header);
  ServiceOccurrences();
  EXPECT_TRUE(gCalls.empty());
  // The driver finishes and posts WM_USER+1 with its device; the frame polls it.
  gDrv.finishOnNextPoll = true;
  gDrv.completion = 3;
  // The third argument carries the device handle as a uInt32, which keeps it whole only where
  // pointers are 32 bits wide. One poll finishes both requests, and only r1 had an occurrence to
  // fire.
  EXPECT_EQ(DeviceFrameMessage(kMsgDevicePoll, 0, uInt32(d)), 1);
  EXPECT_EQ((**d).pending, nullptr);
  EXPECT_EQ(int16(r1.header.result), 3);
  EXPECT_EQ(r1.header.next, nullptr);
  ServiceOccurrences();
  EXPECT_EQ(gCalls, std::vector<uInt32>{21});
}

TEST_F(DeviceDriverTest, StuckDriverDoesNotHoldASynchronousRequestForever) {
  DeviceRecHandle d = Open(1);
  DeviceSetSyncTimeout(50);
  gDrv.stuck = true;
  Request r{};
  // The manager gives up by itself after 50 ms. It sends the driver one kill, writes the aborted
  // result into the block and takes it off the list, so the caller may reuse the block.
  EXPECT_EQ(DeviceRead(d, &r.header, 0, 0, 0), kErrDeviceAborted);
  EXPECT_EQ(int16(r.header.result), kErrDeviceAborted);
  EXPECT_EQ(gDrv.kills, 1);
  EXPECT_EQ((**d).pending, nullptr);
  EXPECT_EQ(DeviceClose(d), kNoErr);
}

TEST_F(DeviceDriverTest, KillAndCloseTakePendingRequestsOff) {
  DeviceSetAsyncCalls(1);
  DeviceRecHandle d = Open(1);
  gDrv.pollsToFinish = 1000;
  Request a{}, b{}, c{};
  ASSERT_EQ(DeviceRead(d, &a.header, 0, 1, 0), kDevPending);
  ASSERT_EQ(DeviceRead(d, &b.header, 0, 1, 0), kDevPending);
  ASSERT_EQ(DeviceRead(d, &c.header, 0, 1, 0), kDevPending);
  EXPECT_EQ(DeviceKillIO(d, &b.header, 0), kNoErr);
  EXPECT_EQ(gDrv.kills, 1);
  EXPECT_EQ(int16(b.header.result), kErrDeviceAborted);
  EXPECT_EQ((**d).pending, &c.header);
  // b was in the middle of the list c, b, a, so removing it must join c to a.
  EXPECT_EQ(c.header.next, &a.header);
  EXPECT_EQ(DeviceKillIO(d, nullptr, 0), kNoErr);
  gDrv.closeAnswer = 9;
  EXPECT_EQ(DeviceClose(d), kErrDeviceNotFound);  // the driver refused, the device is gone anyway
  // One kill for b and one each for a and c make 3; no request is killed twice.
  EXPECT_EQ(gDrv.kills, 3);
  EXPECT_EQ(a.header.next, nullptr);
  EXPECT_EQ(FindDevice(d), -1);
}

// The handle of a closed device is recognised as closed. The error is both returned and stored in
// the block, so a caller who looks only at result learns of it too.
TEST_F(DeviceDriverTest, ClosedDeviceIsRefused) {
  DeviceRecHandle d = Open(1);
  ASSERT_EQ(DeviceClose(d), kNoErr);
  Request r{};
  EXPECT_EQ(DeviceRead(d, &r.header, 0, 0, 0), kErrDeviceRefnum);
  EXPECT_EQ(int16(r.header.result), kErrDeviceRefnum);
  // Cleared so that the next check can't pass on what the refused read left behind.
  r.header.result = 0;
  EXPECT_EQ(DeviceWrite(d, &r.header, 0, 0, 0), kErrDeviceRefnum);
  EXPECT_EQ(int16(r.header.result), kErrDeviceRefnum);
  EXPECT_EQ(DeviceKillIO(d, &r.header, 0), kErrDeviceRefnum);
  EXPECT_EQ(DeviceClose(d), kErrDeviceRefnum);
  DevicePoll(d);  // nothing happens
  DeviceRecHandle open = Open(2);
  EXPECT_EQ(DeviceRead(open, nullptr, 0, 0, 0), kErrDeviceParam);
}

TEST_F(DeviceDriverTest, FrameMessagesAndTheWakeMessage) {
  // Only the address is used, as a value to compare; nothing here needs a real window.
  int frame = 0;
  DeviceSetFrameWindow(&frame);
  void* window = nullptr;
  EXPECT_EQ(DeviceWakeMessage(&window), 1026);
  EXPECT_EQ(window, &frame);
  DeviceSetAsyncCalls(1);
  DeviceRecHandle d = Open(6);  // refnum 106
  Occurrence o = Occ();
  ASSERT_EQ(OnOccurrence(Handler(o, 31), 1), kNoErr);
  gDrv.pollsToFinish = 1000;
  Request r{};
  ASSERT_EQ(DeviceRead(d, &r.header, 0, 1, 0), kDevPending);
  // The block has room for just the low 16 bits of the window value.
  EXPECT_EQ(r.header.frameWindow, int16(uInt32(&frame) & 0xFFFF));
  gDrv.finishOnNextPoll = true;
  // This message names its device by refnum in the second argument, unlike kMsgDevicePoll, which
  // carries the handle in the third. The refnum 106 is 100 plus unit 6.
  EXPECT_EQ(DeviceFrameMessage(kMsgCommNotify, 106, 0), 1);
  EXPECT_EQ((**d).pending, nullptr);
  EXPECT_EQ(DeviceFrameMessage(kMsgDeviceWake, 0, o), 1);
  EXPECT_EQ(DeviceFrameMessage(kMsgDeviceWake, 0, o + 999), 1);  // not valid: nothing fired
  ServiceOccurrences();
  EXPECT_EQ(gCalls, std::vector<uInt32>{31});
  // A message that is not one of the device messages answers 0, which tells the frame that it was
  // not handled.
  EXPECT_EQ(DeviceFrameMessage(0x404, 0, 0), 0);
}

int gSlices = 0;
void CountSlice() { gSlices++; }

// The message counts as handled even when no procedure is installed, so both calls answer 1 while
// only the second adds to gSlices. The procedure is global and is taken out again so that it does
// not stay installed for later tests.
TEST_F(DeviceDriverTest, ExecSliceMessageRunsTheInstalledSlice) {
  gSlices = 0;
  EXPECT_EQ(DeviceFrameMessage(kMsgExecSlice, 0, 0), 1);  // none installed yet
  DeviceSetExecSliceProc(CountSlice);
  EXPECT_EQ(DeviceFrameMessage(kMsgExecSlice, 0, 0), 1);
  DeviceSetExecSliceProc(nullptr);
  EXPECT_EQ(gSlices, 1);
}

}  // namespace
