// The GPIB manager and operations against the simulated driver: the parsers, the time-limit
// steps, the status Booleans, the wait locks with real queue elements, the board probe and the
// device cache as the driver's call log shows them, and the phased operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "gpibsim.h"
#include "memory.h"
#include "testkit.h"

namespace {

using Calls = std::vector<std::string>;

// Builds a string handle: a four-byte length, then the characters without a terminator. The caller
// disposes of it.
LStrHandle Text(const std::string& s) {
  auto h = reinterpret_cast<LStrHandle>(DZNewHandle(int32(4 + s.size())));
  (*h)->cnt = int32(s.size());
  std::memcpy((*h)->str, s.data(), s.size());
  return h;
}
// Goes by the length word and not by the handle's size, so tests that care about leftover bytes
// check the size separately.
std::string TextOf(LStrHandle h) { return std::string(reinterpret_cast<char*>((*h)->str), size_t((*h)->cnt)); }
// Takes void* because both string and array handles are passed to it; null is ignored.
void Dispose(void* h) {
  if (h) DZDisposeHandle(static_cast<Handle>(h));
}

// An i16 array handle.
Handle List(const std::vector<uInt16>& words) {
  // An int32 count followed by two bytes per element, so {3, 5} makes a handle of 8 bytes.
  Handle h = DZNewHandle(int32(4 + 2 * words.size()));
  int32 n = int32(words.size());
  std::memcpy(*h, &n, 4);
  if (n) std::memcpy(*h + 4, words.data(), 2 * words.size());
  return h;
}
int32 Count(Handle h) {
  int32 n;
  std::memcpy(&n, *h, 4);
  return n;
}

// ---- Parsers ----

TEST(GpibParse, AddressTexts) {
  // The form is board:primary+secondary, with board and secondary optional. A secondary is stored
  // as 96 plus its number in the high byte: "2:14+3" gives 99 << 8 | 14, or 0x630E. 0xFFFF stands
  // for no address. The text "31" gives that without an error, while "32" is refused with 30. A
  // board already read survives a later error, as in "3:+2", but one out of range leaves 0.
  static constexpr struct Case {
    const char* text;
    int32 board;
    uInt16 address;
    int32 err;
  } kCases[] = {
      {"2:14+3", 2, 14 | 99 << 8, 0},
      {"7:30+30", 7, 30 | 126 << 8, 0},
      {"5", 0, 5, 0},
      {"", 0, 0xFFFF, 0},
      {"31", 0, 0xFFFF, 0},  // no address, no error
      {"2:", 2, 0xFFFF, 0},
      // Errors.
      {"1000:5", 0, 0xFFFF, 30},
      {"5+31", 0, 0xFFFF, 30},
      {"32", 0, 0xFFFF, 30},
      {"5 ", 0, 0xFFFF, 30},
      {"a", 0, 0xFFFF, 30},
      {"3:+2", 3, 0xFFFF, 30},
      {"4+", 0, 0xFFFF, 30},
      {"99999999999:1", 0, 0xFFFF, 30},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    LStrHandle h = Text(c.text);
    // The outputs start with values no case expects, so an output left unwritten shows up, on the
    // error paths as well.
    int32 board = -7, err = -7;
    uInt16 address = 0x1234;
    EXPECT_EQ(GpibParseAddress(h, &board, &address, &err), c.err);
    EXPECT_EQ(board, c.board);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(err, c.err);
    Dispose(h);
  }
  int32 board = -1, err = -1;
  uInt16 address = 0;
  // A null handle is read like an empty text: no address and no error.
  EXPECT_EQ(GpibParseAddress(nullptr, &board, &address, &err), 0);
  EXPECT_EQ(address, 0xFFFF);
  // A length word past the handle: only the bytes the handle holds are read.
  LStrHandle h = Text("2:5");
  (*h)->cnt = 100000;
  // The handle has room for three characters after its length word, so "2:5" is what gets parsed
  // despite the claimed 100000.
  EXPECT_EQ(GpibParseAddress(h, &board, &address, &err), 0);
  EXPECT_EQ(board, 2);
  EXPECT_EQ(address, 5);
  Dispose(h);
}

// A command is a three-letter word in either case, after an optional "board:". Its argument
// depends on the command: "sre 1" gives the number 1, but "rsv A" and "ppc A" give the character's
// code, 65. For "cmd ?_@" the parser returns where the bytes lie, start 4 and length 3. Error 39
// is for a bad board part and 38 for the rest. A recognized command is still reported when its
// argument is wrong, as with "pct 31", whereas "sicx" yields kGpibNoCommand.
TEST(GpibParse, CommandTexts) {
  static constexpr struct Case {
    const char* text;
    MgErr err;
    int32 board, command;
    uInt16 address;
    int32 value, start, length;
  } kCases[] = {
      {"3: sre 1", 0, 3, kGpibSre, 0xFFFF, 1, 0, 0},
      {"  7 :\tllo", 0, 7, kGpibLlo, 0xFFFF, 0, 0, 0},
      {"rsv A", 0, 0, kGpibRsv, 0xFFFF, 65, 0, 0},
      {"ppc A 4+2", 0, 0, kGpibPpc, 4 | 98 << 8, 65, 0, 0},
      {"cmd ?_@", 0, 0, kGpibCmd, 0xFFFF, 0, 4, 3},
      {"loc 5", 0, 0, kGpibLoc, 5, 0, 0, 0},
      {"off", 0, 0, kGpibOff, 0xFFFF, 0, 0, 0},
      {"pct 30", 0, 0, kGpibPct, 30, 0, 0, 0},
      {"CAC 0", 0, 0, kGpibCac, 0xFFFF, 0, 0, 0},
      // Errors.
      {"ppc 5", 38, 0, kGpibPpc, 0xFFFF, 53, 0, 0},
      {"pct", 38, 0, kGpibPct, 0xFFFF, 0, 0, 0},
      {"pct 31", 38, 0, kGpibPct, 0xFFFF, 0, 0, 0},
      {"loc 5+31", 38, 0, kGpibLoc, 0xFFFF, 0, 0, 0},
      {"cac 2", 38, 0, kGpibCac, 0xFFFF, 0, 0, 0},
      {"sre", 38, 0, kGpibSre, 0xFFFF, 0, 0, 0},
      {"sicx", 38, 0, kGpibNoCommand, 0xFFFF, 0, 0, 0},
      {"rpp 1", 38, 0, kGpibRpp, 0xFFFF, 0, 0, 0},
      {"xyz", 38, 0, kGpibNoCommand, 0xFFFF, 0, 0, 0},
      {"ca", 38, 0, kGpibNoCommand, 0xFFFF, 0, 0, 0},
      {"", 38, 0, kGpibNoCommand, 0xFFFF, 0, 0, 0},
      {"12 sic", 39, 0, kGpibNoCommand, 0xFFFF, 0, 0, 0},
      {"1000: sic", 39, 0, kGpibNoCommand, 0xFFFF, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    LStrHandle h = Text(c.text);
    // Here too the starting values differ from the expected ones, so each case proves that the
    // outputs are set, even when parsing fails.
    int32 board = -1, command = -1, value = -1, start = -1, length = -1, err = -1;
    uInt16 address = 0x1234;
    EXPECT_EQ(GpibParseMisc(h, &board, &command, &address, &value, &start, &length, &err), c.err);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(board, c.board);
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(length, c.length);
    Dispose(h);
  }
}

// Secondary 31 means none, so (5, 31) is plain 5, while secondary 0 is a real one and gives 96 <<
// 8. (31, 31) is a valid "no address"; 31 with a real secondary is an error. A bad secondary keeps
// the primary, as (5, 32) shows with 5 and error 38, but a bad primary leaves 0xFFFF.
TEST(GpibParse, MakeAddress) {
  static constexpr struct Case {
    int32 primary, secondary;
    uInt16 address;
    MgErr err;
  } kCases[] = {
      {14, 3, 14 | 99 << 8, 0}, {0, 0, 96 << 8, 0},  {30, 30, 30 | 126 << 8, 0}, {5, 31, 5, 0},       {5, 32, 5, 38},
      {31, 31, 0xFFFF, 0},      {31, 0, 0xFFFF, 38}, {40, 31, 0xFFFF, 38},       {-1, 0, 0xFFFF, 38},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.primary << "+" << c.secondary);
    uInt16 address = 0x1234;
    EXPECT_EQ(GpibMakeAddress(c.primary, c.secondary, &address), c.err);
    EXPECT_EQ(address, c.address);
  }
}

// ---- Time limits and status Booleans ----

TEST(GpibTimeLimit, StepsOfPerCallLimitsAndTheDefault) {
  // The default step is shared by the whole process, so the test starts from the manager's initial
  // value.
  GpibResetManager();
  static constexpr struct Case {
    // A limit is rounded up to a step that covers it: 5 and 10 ms both give step 7, and 11 ms
    // gives 8. Limit 0 and limits above 1000000 ms give step 0, and -1 picks the default.
    int32 ms, step;
  } kCases[] = {{5, 7}, {0, 0}, {-1, kGpibDefaultStep}, {1, 5}, {10, 7}, {11, 8}, {1000000, 17}, {1000001, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(GpibLimitStep(c.ms), c.step);
  }
  // The default takes a limit above every step as the last step.
  EXPECT_EQ(GpibSetTimeLimit(-1), 10000);
  // The call returns the limit in force before it. Getting 10000 again shows that the -1 just
  // before read the limit without changing it.
  EXPECT_EQ(GpibSetTimeLimit(2000000), 10000);
  EXPECT_EQ(GpibDefaultStep(), 17);
  // The old limit comes back as the length of its step, 1000000, and not as the 2000000 that was
  // asked for.
  EXPECT_EQ(GpibSetTimeLimit(5), 1000000);
  // The 5 ms set just before had become step 7, so the answer is 10.
  EXPECT_EQ(GpibSetTimeLimit(0), 10);
  EXPECT_EQ(GpibDefaultStep(), 0);
  EXPECT_EQ(GpibSetTimeLimit(-1), 0);
  // Other tests expect the initial default in the driver's log, so the 0 set above must not
  // remain.
  GpibResetManager();
}

TEST(GpibStatusBools, PackedMostSignificantFirst) {
  Handle h = DZNewHandle(0);
  ASSERT_EQ(GpibStatusToBools(0x8100, h), kNoErr);
  // The handle came in with size 0, so the conversion sizes it itself: four bytes of count and two
  // bytes for 16 Booleans.
  ASSERT_EQ(DZGetHandleSize(h), 6);
  EXPECT_EQ(Count(h), 16);
  uInt16 packed;
  std::memcpy(&packed, *h + 4, 2);
  EXPECT_EQ(packed, 0x0081);
  EXPECT_EQ(GpibBoolsToStatus(h), 0x8100);
  // Only the elements the array has count.
  int32 three = 3;
  packed = 0xFFFF;
  std::memcpy(*h, &three, 4);
  std::memcpy(*h + 4, &packed, 2);
  EXPECT_EQ(GpibBoolsToStatus(h), 0x0007);
  int32 none = 0;
  std::memcpy(*h, &none, 4);
  EXPECT_EQ(GpibBoolsToStatus(h), 0);
  EXPECT_EQ(GpibBoolsToStatus(nullptr), 0);
  // A count past the handle's bytes is cut to them.
  int32 many = 1000;
  // Five bytes leave one byte of elements after the count, so no more than eight of the claimed
  // 1000 can be used.
  ASSERT_EQ(DZSetHandleSize(h, 5), kNoErr);
  std::memcpy(*h, &many, 4);
  (*h)[4] = 0x80;
  EXPECT_EQ(GpibBoolsToStatus(h), 0x0001);
  Dispose(h);
}

// ---- Wait locks ----

class WaitLockTest : public testing::Test {
 protected:
  void SetUp() override {
    InitExec();
    // The elements get priorities 1, 2 and 3, so the order in which they are woken is distinct
    // from the order in which they queue.
    for (int i = 0; i < 3; ++i) {
      e_[i] = QueueElement{};
      e_[i].priority = int16(i + 1);
      e_[i].resume = &e_[i];
    }
  }
  void TearDown() override {
    // The queue elements are members of the fixture and die with it, so the ready queue is emptied
    // before the executive shuts down.
    while (PQRemoveHead(KernelReadyQueue()) != nullptr) {}
    ShutdownExec();
    GpibResetManager();
  }
  // Empties the ready queue and returns its elements in the order of removal, highest priority
  // first. Because it empties the queue, a second call shows only what was scheduled since the
  // first.
  std::vector<QueueElement*> Ready() {
    std::vector<QueueElement*> v;
    while (QueueElement* e = PQRemoveHead(KernelReadyQueue())) v.push_back(e);
    return v;
  }
  QueueElement e_[3];
};

TEST_F(WaitLockTest, OwnerWaitersByPriorityAndRelease) {
  EXPECT_EQ(NewWaitLock(4), nullptr);
  WaitLock* lock = NewWaitLock(8);
  ASSERT_NE(lock, nullptr);
  // The last argument selects the action: 1 acquires and 0 releases or gives up waiting.
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[0], 1), kWaitLockAcquired);
  // Acquiring again does not nest. The owner has now acquired twice, yet the single release below
  // frees the lock.
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[0], 1), kWaitLockAcquired);  // the owner again
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[1], 1), kWaitLockQueued);
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[2], 1), kWaitLockQueued);
  EXPECT_TRUE(Ready().empty());
  // The owner's release schedules the waiter of highest priority only; the lock stays free
  // until it runs and acquires.
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[0], 0), kWaitLockReleased);
  // A woken waiter is not made the owner. It has to acquire when it runs, as e_[2] does below.
  EXPECT_EQ(lock->owner, nullptr);
  EXPECT_EQ(Ready(), std::vector<QueueElement*>{&e_[2]});
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[2], 1), kWaitLockAcquired);
  // A waiter that gives up leaves the queue without waking anyone.
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[2], 0), kWaitLockReleased);
  EXPECT_EQ(Ready(), std::vector<QueueElement*>{&e_[1]});
  // e_[1] has been woken but has not run, so e_[0] can still take the free lock. e_[1] then has to
  // queue again.
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[0], 1), kWaitLockAcquired);
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[1], 1), kWaitLockQueued);
  EXPECT_EQ(WaitLockAcquireRelease(lock, &e_[1], 0), kWaitLockReleased);
  // The release came from a waiter and not from the owner, so ownership is unchanged and nobody is
  // scheduled.
  EXPECT_EQ(lock->owner, &e_[0]);
  EXPECT_TRUE(Ready().empty());
  // A null lock is accepted and answers as released.
  EXPECT_EQ(WaitLockAcquireRelease(nullptr, &e_[0], 1), kWaitLockReleased);
  DisposeWaitLock(lock);
}

TEST_F(WaitLockTest, ABoardCloseWakesEveryWaiter) {
  int32 r = -1;
  // The first acquire makes e_[0] the owner of board 4's lock; the next two leave e_[1] and e_[2]
  // waiting.
  ASSERT_EQ(GpibAcquireRelease(4, &r, &e_[0], 1), kNoErr);
  EXPECT_EQ(r, kWaitLockAcquired);
  ASSERT_EQ(GpibAcquireRelease(4, &r, &e_[1], 1), kNoErr);
  EXPECT_EQ(r, kWaitLockQueued);
  ASSERT_EQ(GpibAcquireRelease(4, &r, &e_[2], 1), kNoErr);
  EXPECT_EQ(GpibClose(4, 0xFFFF), kNoErr);
  // An ordinary release would wake one waiter. The close wakes both, in priority order 3 then 2,
  // and the owner e_[0] is not among them.
  EXPECT_EQ(Ready(), (std::vector<QueueElement*>{&e_[2], &e_[1]}));
  // Board 1000 is past the accepted numbers and gives a different code from the negative number
  // below.
  EXPECT_EQ(GpibAcquireRelease(1000, &r, &e_[0], 1), kGpibErrNoBoard);
  EXPECT_EQ(GpibClose(-1, 0xFFFF), kGpibErrBoard);
}

// ---- Against the simulated driver ----

class GpibSimTest : public testing::Test {
 protected:
  // Binding one call loads the simulator before any operation runs. The simulator is reset last,
  // so that From(0) starts with the test's own first call.
  void SetUp() override {
    GpibResetManager();
    GpibDriverSetFolder(gpibsim::Folder("full").c_str());
    ASSERT_TRUE(GpibBindDriver(14));
    ASSERT_TRUE(sim_.Load());
    sim_.Reset();
    GpibSetClock(&Clock);
    // Time moves only when a test changes now_, so deadlines are exact: a limit of 100 ms started
    // here ends at 1100.
    now_ = 1000;
    block_ = GpibBlock{};
  }
  void TearDown() override {
    GpibResetManager();
    GpibSetClock(nullptr);
    GpibDriverSetFolder(nullptr);
  }
  // The manager takes a plain function pointer, which cannot carry an object, so the clock and the
  // time it returns are static.
  static uInt32 Clock() { return now_; }
  // The log from the given entry on.
  Calls From(size_t at) const { return sim_.Calls(at); }
  // Tests take the log's length before an operation and pass it to From to see only what that
  // operation sent. An unchanged length proves that the driver was not called.
  size_t Mark() const { return sim_.Log().size(); }

  static inline uInt32 now_ = 0;
  gpibsim::Sim sim_;
  GpibBlock block_{};
};

// The simulator hands out descriptors from 10 on, in the order they are asked for.
TEST_F(GpibSimTest, TheBoardProbeSendsItsSettingsAndSetsBackWhatWasNotGiven) {
  // A board that does not hold system control: it is asked for, given back, and every setting
  // is sent once.
  ASSERT_EQ(GpibClear(0, 0xFFFF, nullptr, &block_), kNoErr);
  // Entries read ordinal(arguments), with * for a pointer. Call 24 opens the board as descriptor
  // 10. 43 asks for system control and gives it back, 50 sets the time-limit step, 33 and 46 set
  // the primary and secondary address. The first nine calls are the probe; the last, 14, is the
  // clear itself.
  EXPECT_EQ(From(0), (Calls{"24(*)", "43(10,1)", "43(10,0)", "50(10,13)", "21(10,0)", "22(10,1)", "33(10,0)",
                            "46(10,0)", "17(10,6,1)", "14(10)"}));
  // Without this the manager would keep the board's record and not probe it a second time.
  // Resetting the simulator also starts descriptors at 10 again.
  GpibResetManager();
  sim_.Reset();
  // A board that holds it, with settings of its own: those not given are set back; the step
  // 0 of a wait keeps the board's own limit.
  sim_.Board(0, 1, 11, 0x140A, 0, 3, 0);
  uInt16 byte = 0;
  ASSERT_EQ(GpibWait(0, 0xFFFF, &byte, 0, nullptr, nullptr, &block_), kNoErr);
  // Settings that differ from the board's own appear twice, first as sent and then as restored:
  // step 0 then 11, 21 with 0 then 5130 (0x140A), 22 with 1 then 0, address 0 then 3. Call 43 has
  // no second entry because the board keeps system control, and 46 has none because the secondary
  // was already 0.
  EXPECT_EQ(From(0), (Calls{"24(*)", "43(10,1)", "50(10,0)", "50(10,11)", "21(10,0)", "21(10,5130)", "22(10,1)",
                            "22(10,0)", "33(10,0)", "33(10,3)", "46(10,0)", "17(10,6,1)", "52(10,0)"}));
  GpibBoardRecord* rec = GpibGetBoard(0);
  EXPECT_EQ(rec->systemController, 1);
  EXPECT_EQ(rec->cleared, 1);  // controller in charge
  // The record holds the board's own step and address, not the ones tried during the probe.
  EXPECT_EQ(rec->step, 11);
  EXPECT_EQ(rec->address, 3);
}

TEST_F(GpibSimTest, TheCacheSendsOnlyWhatChanged) {
  ASSERT_EQ(GpibClear(0, 5, nullptr, &block_), kNoErr);
  size_t at = Mark();
  // A device is opened in one call with its board, primary, secondary, step and end-of-string
  // mode. The board itself is not opened or probed, so no 24 appears.
  EXPECT_EQ(From(0), (Calls{"18(0,5,0,13,1,0)", "17(10,6,1)", "14(10)"}));
  // The same device again: only the operation.
  ASSERT_EQ(GpibClear(0, 5, nullptr, &block_), kNoErr);
  EXPECT_EQ(From(at), (Calls{"14(10)"}));
  // A changed limit: only the step.
  at = Mark();
  LStrHandle s = Text("x");
  ASSERT_EQ(GpibWrite(0, 5, s, 3000, 0, nullptr, &block_), kNoErr);
  // 3000 ms is rounded up to step 12, which differs from the 13 the device was opened with, so 50
  // is sent before the write. The write's own arguments are descriptor, data and count.
  EXPECT_EQ(From(at), (Calls{"50(10,12)", "53(10,*,1)"}));
  // A secondary address is its own device.
  at = Mark();
  ASSERT_EQ(GpibClear(0, 5 | 98 << 8, nullptr, &block_), kNoErr);
  // The secondary goes to the driver in its stored form, 98 for 2. The cache compares the whole
  // address, so primary 5 alone and 5 with a secondary hold separate descriptors.
  EXPECT_EQ(From(at), (Calls{"18(0,5,98,13,1,0)", "17(11,6,1)", "14(11)"}));
  // Closing takes it off line.
  at = Mark();
  EXPECT_EQ(GpibClose(0, 5), kNoErr);
  EXPECT_EQ(From(at), (Calls{"32(10,0)"}));
  // The entry stays in its place in the cache; a descriptor of -1 marks it as empty.
  EXPECT_EQ(GpibGetBoard(0)->devices[0].descriptor, -1);
  Dispose(s);
}

TEST_F(GpibSimTest, ASeventeenthAddressReaddressesTheLeastRecentlyUsed) {
  // Fills the 16 cache entries. Addresses 1 to 16 get descriptors 10 to 25 in order.
  for (uInt16 pad = 1; pad <= 16; ++pad) ASSERT_EQ(GpibClear(0, pad, nullptr, &block_), kNoErr);
  ASSERT_EQ(GpibClear(0, 1, nullptr, &block_), kNoErr);  // 2 is now the oldest
  size_t at = Mark();
  ASSERT_EQ(GpibClear(0, 17, nullptr, &block_), kNoErr);
  // Address 2 held descriptor 11. That descriptor is kept and given a new primary (33) and
  // secondary (46), so no 18 is sent.
  EXPECT_EQ(From(at), (Calls{"33(11,17)", "46(11,0)", "14(11)"}));
  EXPECT_EQ(GpibGetBoard(0)->devices[1].address, 17);
  // An entry emptied by a close that becomes the oldest gets a new descriptor, not a
  // re-addressed missing one.
  ASSERT_EQ(GpibClose(0, 3), kNoErr);
  at = Mark();
  ASSERT_EQ(GpibClear(0, 20, nullptr, &block_), kNoErr);
  // The simulator hands out the freed descriptor 12 again, but the leading 18 shows that it was
  // really opened and not re-addressed.
  EXPECT_EQ(From(at), (Calls{"18(0,20,0,13,1,0)", "17(12,6,1)", "14(12)"}));
  EXPECT_EQ(block_.status & 0x8000, 0);
  // Closing the board takes every device off line.
  EXPECT_EQ(GpibClose(0, 0xFFFF), kNoErr);
  // The count reaches 0 because only devices were used here; the board never had a descriptor of
  // its own.
  EXPECT_EQ(sim_.OpenDescriptors(), 0);
}

TEST_F(GpibSimTest, ClosingABoardTakesItsDescriptorOffLineOnlyWhenConfigured) {
  // A length-prefixed string: 0x0E is 14, the number of characters in the name. The count has to
  // follow any change of the name.
  static constexpr uInt8 kKey[] = "\x0EGPIBCloseBoard";
  for (int32 on : {0, 1}) {
    SCOPED_TRACE(on);
    testkit::TempConfig config;
    ASSERT_EQ(WriteConfigValue(kConfigBoolean, kKey, &on), kNoErr);
    // The reset comes after the setting is written, so the board's state is built anew under it.
    GpibResetManager();
    sim_.Reset();
    // The order fixes the descriptors: the board gets 10 and the device 11.
    ASSERT_EQ(GpibClear(0, 0xFFFF, nullptr, &block_), kNoErr);
    ASSERT_EQ(GpibClear(0, 5, nullptr, &block_), kNoErr);
    size_t at = Mark();
    EXPECT_EQ(GpibClose(0, 0xFFFF), kNoErr);
    // The device is taken off line in both cases, ahead of the board. Without the setting the
    // board's descriptor stays open, which is the one still counted below.
    EXPECT_EQ(From(at), on ? (Calls{"32(11,0)", "32(10,0)"}) : (Calls{"32(11,0)"}));
    EXPECT_EQ(sim_.OpenDescriptors(), on ? 0 : 1);
    // Reset while the temporary configuration still exists, since it goes out of scope at the end
    // of this pass.
    GpibResetManager();
  }
}

TEST_F(GpibSimTest, WriteAppendsTheLineEndAndTakesItOffAgain) {
  // Modes 1, 2 and 3 append CR, LF and CR LF, and send the end signal with the last byte, as mode
  // 0 does without a line end. Modes 5 and 6 append LF and CR LF without the signal, and mode 7
  // sends the bare text without it.
  static constexpr struct Case {
    int32 mode;
    const char* sent;
    int end;
  } kCases[] = {{0, "hello", 1},   {1, "hello\r", 1},   {2, "hello\n", 1}, {3, "hello\r\n", 1},
                {5, "hello\n", 0}, {6, "hello\r\n", 0}, {7, "hello", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    LStrHandle s = Text("hello");
    ASSERT_EQ(GpibWrite(0, 14, s, -1, c.mode, nullptr, &block_), kNoErr);
    // The write is the last call logged. Opening the device comes before it, and only when the
    // device is not yet cached.
    const gpibsim::LogEntry e = sim_.Log().back();
    EXPECT_EQ(e.ordinal, 53);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), size_t(e.datalen)), c.sent);
    EXPECT_EQ(e.end, c.end);
    EXPECT_EQ(TextOf(s), "hello");
    // The line end is put into the caller's own handle for the transfer, so the size must return
    // to 4 + 5 afterwards.
    EXPECT_EQ(DZGetHandleSize(reinterpret_cast<Handle>(s)), 9);
    // The count is what the driver sent, line end included: 7 for mode 3, although the string
    // still has 5 characters.
    EXPECT_EQ(block_.count, std::strlen(c.sent));
    EXPECT_EQ(block_.pending, 0u);
    EXPECT_EQ(block_.status, 0x100);
    Dispose(s);
  }
}

TEST_F(GpibSimTest, AnAsyncRefusalMakesTheBoardSynchronousForGood) {
  sim_.AsyncError11(1);
  LStrHandle s = Text("*RST");
  block_.phase = kGpibPhaseAsync;
  size_t at = Mark();
  ASSERT_EQ(GpibWrite(0, 14, s, -1, 0, nullptr, &block_), kNoErr);
  Calls calls = From(at);
  // Guards the iterator arithmetic below, which needs two entries.
  ASSERT_GE(calls.size(), 2u);
  // The asynchronous write, 54, is refused and the same four bytes go out through the synchronous
  // 53. The caller sees a finished operation without an error.
  EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"54(10,*,4)", "53(10,*,4)"}));
  EXPECT_EQ(block_.pending, 0u);
  EXPECT_EQ(block_.error, 0u);
  // The driver would accept asynchronous calls again from here on. The 53 below shows that the
  // manager does not try one.
  sim_.AsyncError11(0);
  at = Mark();
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibWrite(0, 14, s, -1, 0, nullptr, &block_), kNoErr);
  EXPECT_EQ(From(at), (Calls{"53(10,*,4)"}));
  LStrHandle r = Text("");
  block_.phase = kGpibPhaseAsync;
  at = Mark();
  ASSERT_EQ(GpibRead(0, 14, r, -1, 0, 10, nullptr, &block_), kNoErr);
  // The refusal was met by a write, but the board remembers it for reads too: 37 is the
  // synchronous read.
  EXPECT_EQ(From(at), (Calls{"37(10,*,10)"}));
  Dispose(s);
  Dispose(r);
}

TEST_F(GpibSimTest, ReadsEndAtTheDriversCountAndTheEndCharacter) {
  sim_.Reply(5, "0123456789AB");
  LStrHandle s = Text("");
  ASSERT_EQ(GpibRead(0, 5, s, -1, 0, 100, nullptr, &block_), kNoErr);
  // The string is cut to the 12 characters received, although 100 were asked for.
  EXPECT_EQ(TextOf(s), "0123456789AB");
  EXPECT_EQ(block_.count, 12u);
  EXPECT_EQ(block_.status & 0x2100, 0x2100);
  // Mode 2 ends at LF: the descriptor's end-of-string mode says so.
  sim_.Reply(6, "abc\ndef");
  size_t at = Mark();
  ASSERT_EQ(GpibRead(0, 6, s, -1, 2, 100, nullptr, &block_), kNoErr);
  // 5130 is 0x140A, whose low byte is LF. The device is new, so the mode is part of the opening
  // call and needs no separate setting.
  EXPECT_EQ(From(at)[0], "18(0,6,0,13,1,5130)");
  EXPECT_EQ(TextOf(s), "abc\n");
  // A longer string keeps its bytes past the count.
  Dispose(s);
  s = Text("zzzzzzzz");
  ASSERT_EQ(GpibRead(0, 5, s, -1, 0, 3, nullptr, &block_), kNoErr);
  EXPECT_EQ(TextOf(s), "012");
  // No string: 38, nothing sent, the block as it was.
  std::memset(&block_, 0xA5, sizeof block_);
  // The block was filled with a pattern, so the comparison below catches a write to any of its
  // fields.
  GpibBlock before = block_;
  at = Mark();
  EXPECT_EQ(GpibRead(0, 5, nullptr, -1, 0, 3, nullptr, &block_), kGpibErrCommand);
  // The length word adds four bytes to the requested count, which no longer fits in an int32, so
  // the read is refused as out of memory before the string is touched.
  EXPECT_EQ(GpibRead(0, 5, s, -1, 0, 0x7FFFFFFF, nullptr, &block_), kErrMemFull);
  EXPECT_EQ(Mark(), at);
  EXPECT_EQ(std::memcmp(&before, &block_, sizeof block_), 0);
  EXPECT_EQ(TextOf(s), "012");
  Dispose(s);
}

TEST_F(GpibSimTest, AnAsyncReadCompletesOnLaterPollsOrTimesOut) {
  sim_.Reply(5, "reply");
  // The simulated transfer finishes on the third poll, which the loop below counts.
  sim_.AsyncPolls(3);
  LStrHandle s = Text("");
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibRead(0, 5, s, 100, 0, 50, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 1u);
  // The deadline is absolute: the clock's 1000 plus the limit of 100.
  EXPECT_EQ(block_.deadline, 1100u);
  int polls = 0;
  block_.phase = kGpibPhasePoll;
  // The cap of 10 keeps a transfer that never completes from hanging the test.
  while (block_.pending && polls < 10) {
    ++polls;
    ASSERT_EQ(GpibRead(0, 5, s, 100, 0, 50, nullptr, &block_), kNoErr);
  }
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(TextOf(s), "reply");
  // -1 means that the board has no transfer in progress, so the next one can start.
  EXPECT_EQ(GpibGetBoard(0)->xferDescriptor, -1);
  // Past the deadline a poll stops the transfer and reports the time-out.
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibRead(0, 5, s, 100, 0, 50, nullptr, &block_), kNoErr);
  ASSERT_EQ(block_.pending, 1u);
  // One millisecond before the deadline of 1100 the read is still pending; at exactly 1100 it has
  // timed out.
  now_ = 1099;
  block_.phase = kGpibPhasePoll;
  ASSERT_EQ(GpibRead(0, 5, s, 100, 0, 50, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 1u);
  now_ = 1100;
  size_t at = Mark();
  Handle bools = DZNewHandle(0);
  ASSERT_EQ(GpibRead(0, 5, s, 100, 0, 50, bools, &block_), kNoErr);
  // The last poll asks the driver for its status once more with 52, then stops the transfer with
  // 49.
  EXPECT_EQ(From(at), (Calls{"52(10,0)", "49(10)"}));
  EXPECT_EQ(block_.pending, 0u);
  // Both the error bit 0x8000 and the time-out bit 0x4000 are set, with error 6. The Boolean array
  // gives the same status.
  EXPECT_EQ(block_.status & 0xC000, 0xC000);
  EXPECT_EQ(block_.error, 6u);
  EXPECT_EQ(GpibBoolsToStatus(bools), block_.status);
  EXPECT_EQ(TextOf(s), "");  // nothing arrived
  Dispose(s);
  Dispose(bools);
}

TEST_F(GpibSimTest, AnAsyncWriteTakesItsLineEndOffWhenItCompletes) {
  sim_.AsyncPolls(2);
  LStrHandle s = Text("hello");
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibWrite(0, 14, s, -1, 3, nullptr, &block_), kNoErr);
  ASSERT_EQ(block_.pending, 1u);
  EXPECT_EQ(TextOf(s), "hello");  // the length word never changes
  // While the write is pending the handle holds CR LF after the text, 4 + 7 bytes, and the length
  // word still says 5. The string must therefore stay allocated and keep its size until the
  // operation completes.
  EXPECT_EQ(DZGetHandleSize(reinterpret_cast<Handle>(s)), 4 + 7);
  block_.phase = kGpibPhasePoll;
  ASSERT_EQ(GpibWrite(0, 14, s, -1, 3, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 1u);
  ASSERT_EQ(GpibWrite(0, 14, s, -1, 3, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 0u);
  EXPECT_EQ(block_.count, 7u);
  // The poll that finds the transfer done shrinks the handle back to the text.
  EXPECT_EQ(DZGetHandleSize(reinterpret_cast<Handle>(s)), 4 + 5);
  EXPECT_EQ(TextOf(s), "hello");
  // Two polls have logged one entry each since the start, so the 54 is third from the end.
  const gpibsim::LogEntry e = sim_.Log()[sim_.Log().size() - 3];
  EXPECT_EQ(e.ordinal, 54);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), size_t(e.datalen)), "hello\r\n");
  Dispose(s);
}

TEST_F(GpibSimTest, TriggerAndSerialPollNeedAnAddress) {
  size_t at = Mark();
  // The missing address is found before the driver is called: the operation returns kNoErr, puts
  // error 30 in the block and adds nothing to the log.
  ASSERT_EQ(GpibTrigger(0, 0xFFFF, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.error, 30u);
  EXPECT_EQ(block_.status, 0x8000);
  EXPECT_EQ(Mark(), at);
  uInt16 byte = 0;
  ASSERT_EQ(GpibSerialPoll(0, 0xFFFF, &byte, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.status, 0x8000);
  // A failed poll overwrites the caller's byte with 0xFFFF, a value that no eight-bit response can
  // have.
  EXPECT_EQ(byte, 0xFFFF);
  sim_.PollByte(9, 0x45);
  ASSERT_EQ(GpibSerialPoll(0, 9, &byte, nullptr, &block_), kNoErr);
  EXPECT_EQ(byte, 0x45);
  // 0x45 contains 0x40, the request-service bit of an IEEE 488 status byte, and the status reports
  // it as 0x800.
  EXPECT_EQ(block_.status & 0x800, 0x800);
  ASSERT_EQ(GpibTrigger(0, 9, nullptr, &block_), kNoErr);
  // The serial poll already opened address 9 as descriptor 10, so the trigger uses that one.
  EXPECT_EQ(sim_.Calls().back(), "51(10)");
}

TEST_F(GpibSimTest, WaitsOnStatusBitsAndTheirDeadline) {
  // Service requested by the device: found by its serial poll at once.
  sim_.PollByte(4, 0x41);
  Handle mask = DZNewHandle(0);
  // Waits take their condition as a Boolean array, so the status bits are converted first.
  ASSERT_EQ(GpibStatusToBools(0x800, mask), kNoErr);
  uInt16 byte = 0;
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibWait(0, 4, &byte, -1, mask, nullptr, &block_), kNoErr);
  // The condition already holds when the wait starts, so even the asynchronous phase finishes at
  // once and no poll is needed.
  EXPECT_EQ(block_.pending, 0u);
  EXPECT_EQ(byte, 0x41);
  EXPECT_EQ(block_.status & 0x800, 0x800);
  // A time-out bit with limit 0 never fires on its own.
  ASSERT_EQ(GpibStatusToBools(0x4000 | 0x2, mask), kNoErr);
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibWait(0, 0xFFFF, &byte, 0, mask, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 1u);
  // A deadline of 0 means none, which is why advancing the clock by 100000000 ms below changes
  // nothing.
  EXPECT_EQ(block_.deadline, 0u);
  now_ += 100000000;
  block_.phase = kGpibPhasePoll;
  // The poll passes no mask; the wait goes on with the one given when it started.
  ASSERT_EQ(GpibWait(0, 0xFFFF, &byte, 0, nullptr, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 1u);
  // With a limit it does.
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibWait(0, 0xFFFF, &byte, 50, mask, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 1u);
  now_ += 50;
  block_.phase = kGpibPhasePoll;
  ASSERT_EQ(GpibWait(0, 0xFFFF, &byte, 50, nullptr, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 0u);
  // Reaching the deadline satisfies the wait because the mask contains the time-out bit 0x4000.
  EXPECT_EQ(block_.status & 0x4000, 0x4000);
  // A trigger received ends a wait on it and is acknowledged with a wait on that bit.
  sim_.DeviceStatus(31, 0x2);
  ASSERT_EQ(GpibStatusToBools(0x2, mask), kNoErr);
  block_.phase = kGpibPhaseAsync;
  size_t at = Mark();
  ASSERT_EQ(GpibWait(0, 0xFFFF, &byte, -1, mask, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 0u);
  EXPECT_EQ(block_.status & 0x2, 0x2);
  // Descriptor 11 is the board, as the device at address 4 took 10. The wait on bit 0x2 consumes
  // the trigger, so the same wait started again below stays pending.
  EXPECT_EQ(From(at).back(), "52(11,2)");
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibWait(0, 0xFFFF, &byte, -1, mask, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 1u);
  // An abort ends the wait.
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibWait(0, 0xFFFF, &byte, 0, mask, nullptr, &block_), kNoErr);
  // Without a limit this wait would go on until its bit appears, so the abort phase is what clears
  // pending.
  block_.phase = kGpibPhaseAbort;
  ASSERT_EQ(GpibWait(0, 0xFFFF, &byte, 0, nullptr, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 0u);
  Dispose(mask);
}

TEST_F(GpibSimTest, StatusReportsWhatThePreviousCallLeft) {
  sim_.Reply(5, "abcdefg");
  LStrHandle s = Text("");
  ASSERT_EQ(GpibRead(0, 5, s, -1, 0, 20, nullptr, &block_), kNoErr);
  ASSERT_EQ(GpibStatus(0, nullptr, &block_), kNoErr);
  // The status operation transfers nothing itself; 7 is the length of the reply that the read
  // received.
  EXPECT_EQ(block_.count, 7u);
  EXPECT_EQ(block_.status, 0x120);
  EXPECT_EQ(block_.error, 0u);
  Dispose(s);
}

TEST_F(GpibSimTest, TheBusCommandsReachTheirDriverCalls) {
  // The board is opened first and gets 10, so a call on 11 went to the device at address 7. "loc"
  // and "ppc" go to either one, depending on whether an address is given.
  static constexpr struct Case {
    int32 command;
    uInt16 address;
    int16 value;
    const char* call;
  } kCases[] = {
      {kGpibCac, 0xFFFF, 1, "13(10,1)"},   {kGpibCmd, 0xFFFF, 0, "15(10,*,2)"}, {kGpibDma, 0xFFFF, 1, "20(10,1)"},
      {kGpibGts, 0xFFFF, 0, "26(10,0)"},   {kGpibIst, 0xFFFF, 1, "27(10,1)"},   {kGpibLlo, 0xFFFF, 0, "15(10,*,1)"},
      {kGpibLoc, 0xFFFF, 0, "30(10)"},     {kGpibLoc, 7, 0, "30(11)"},          {kGpibOff, 0xFFFF, 0, "32(10,0)"},
      {kGpibPct, 7, 0, "34(11)"},          {kGpibPpc, 7, 65, "36(11,65)"},      {kGpibPpc, 0xFFFF, 65, "36(10,65)"},
      {kGpibPpu, 0xFFFF, 0, "15(10,*,1)"}, {kGpibRpp, 0xFFFF, 0, "42(10,*)"},   {kGpibRsc, 0xFFFF, 0, "43(10,0)"},
      {kGpibRsv, 0xFFFF, 66, "45(10,66)"}, {kGpibSic, 0xFFFF, 0, "48(10,1)"},   {kGpibSre, 0xFFFF, 1, "48(10,1)"},
  };
  const uInt8 bytes[2] = {0x3F, 0x5F};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call);
    // A fresh manager and simulator for each command make the descriptors start at 10 again, as
    // the table assumes.
    GpibResetManager();
    sim_.Reset();
    Handle array = DZNewHandle(0);
    block_ = GpibBlock{};
    block_.value = c.value;
    // For "cmd" the block's count is an input, the number of bytes to send.
    block_.count = 2;
    ASSERT_EQ(GpibMisc(0, c.command, c.address, bytes, array, nullptr, &block_), kNoErr);
    const std::vector<gpibsim::LogEntry> log = sim_.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(sim_.Calls().back(), c.call);
    if (c.command == kGpibCmd) { EXPECT_EQ(std::memcmp(log.back().data, bytes, 2), 0); }
    // "llo" and "ppu" have no driver call of their own here. They go out through 15 as a single
    // command byte, 0x11 and 0x15.
    if (c.command == kGpibLlo) { EXPECT_EQ(log.back().data[0], 0x11); }
    if (c.command == kGpibPpu) { EXPECT_EQ(log.back().data[0], 0x15); }
    if (c.command == kGpibRpp) {
      // The parallel poll's response comes back as an array with one element of one byte, for
      // which the operation grows the empty handle.
      EXPECT_EQ(Count(array), 1);
      EXPECT_EQ((*array)[4], 0x5A);
    }
    // "sic" makes two calls: 47 clears the interface and 48 turns remote enable on, so its own
    // call is the one before the last.
    if (c.command == kGpibSic) { EXPECT_EQ(sim_.Calls()[log.size() - 2], "47(10)"); }
    EXPECT_EQ(block_.status & 0x8000, 0);
    Dispose(array);
  }
  // "rpp" without an array, an unknown command.
  ASSERT_EQ(GpibMisc(0, kGpibRpp, 0xFFFF, nullptr, nullptr, nullptr, &block_), kNoErr);
  // Problems with a command are reported in the block while the function returns kNoErr: 38 for
  // the missing array, 17 for the unknown command.
  EXPECT_EQ(block_.error, 38u);
  EXPECT_EQ(block_.status, 0x8000);
  ASSERT_EQ(GpibMisc(0, 16, 0xFFFF, nullptr, nullptr, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.error, 17u);
  EXPECT_EQ(block_.status, 0x8000);
  // After giving up system control with "rsc 1", the next command clears the interface first.
  block_.value = 1;
  ASSERT_EQ(GpibMisc(0, kGpibRsc, 0xFFFF, nullptr, nullptr, nullptr, &block_), kNoErr);
  size_t at = Mark();
  block_.value = 0;
  ASSERT_EQ(GpibMisc(0, kGpibGts, 0xFFFF, nullptr, nullptr, nullptr, &block_), kNoErr);
  // 47 and 48 are the same pair that "sic" sends; the requested "gts", 26, follows them.
  EXPECT_EQ(From(at), (Calls{"47(10)", "48(10,1)", "26(10,0)"}));
}

TEST_F(GpibSimTest, BoardSetUp) {
  // Flag 0x10 is passed on as the value of option 6. Flag 0x1 asks for system control, and remote
  // enable, 48, is sent only in that case, with 0x2 as its value. Setting 0x4 and 0x8 turns the
  // last two calls round, from 27 with 0 and 20 with 1 to 27 with 1 and 20 with 0.
  const struct Case {
    uInt32 flags;
    Calls tail;
  } kCases[] = {
      {0x1 | 0x2 | 0x10, {"17(10,6,16)", "43(10,1)", "48(10,1)", "27(10,0)", "20(10,1)"}},
      {0x4 | 0x8, {"17(10,6,0)", "43(10,0)", "27(10,1)", "20(10,0)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flags);
    GpibResetManager();
    sim_.Reset();
    // The first operation on a board probes it, so the nine probe calls are skipped to reach those
    // of the set-up.
    size_t probe = 9;  // 24, 43, 43, 50, 21, 22, 33, 46, 17
    ASSERT_EQ(GpibInit(0, 3, c.flags, &block_), kNoErr);
    EXPECT_EQ(From(probe), c.tail);
    EXPECT_EQ(GpibGetBoard(0)->option6, c.flags & 0x10);
    // Remote enable is recorded only when system control was asked for, so the second case has
    // nothing to check.
    if (c.flags & 0x1) { EXPECT_EQ(GpibGetBoard(0)->remoteEnable, (c.flags & 0x2) ? 1 : 0); }
  }
}

TEST_F(GpibSimTest, MultiDeviceRoutinesEndTheirListsInPlace) {
  // Maps a routine number to the driver ordinal it must reach; list tells whether that call takes
  // the address list. The ordinals are not at a fixed distance from the routines: 16 goes to 106
  // but 18 to 107.
  static constexpr struct Case {
    int32 routine, ordinal;
    bool list;
  } kCases[] = {
      {10, 100, true},  {11, 101, false}, {12, 102, true},  {13, 103, true},  {14, 104, true},  {15, 105, true},
      {16, 106, true},  {18, 107, false}, {19, 108, false}, {20, 109, false}, {21, 110, true},  {22, 111, false},
      {23, 112, false}, {24, 113, false}, {25, 114, false}, {26, 115, true},  {27, 116, false}, {28, 117, false},
      {29, 118, false}, {30, 119, false}, {31, 120, true},  {32, 121, false}, {33, 122, true},  {34, 123, true},
      {36, 124, false}, {37, 125, true},  {38, 126, false}, {39, 127, true},  {40, 128, false},
  };
  sim_.Reply(31, "board data");
  sim_.Reply(7, "dev7");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.routine);
    Handle list = List({3, 5});
    Handle results = List({});
    LStrHandle data = Text("xyz");
    block_ = GpibBlock{};
    // The block is shared by the routines, so its fields are filled for all of them and a routine
    // takes those it needs.
    block_.addressList = list;
    block_.resultList = results;
    block_.data = data;
    block_.address = 7;
    block_.endMode = 1;
    block_.limit = 2;
    block_.count = 4;
    size_t at = Mark();
    ASSERT_EQ(Gpib4882Call(0, nullptr, c.routine, &block_), kNoErr);
    const std::vector<gpibsim::LogEntry> log = sim_.Log();
    ASSERT_GT(log.size(), at);
    // Routine 30 sends a second call, 104, after its own, so its own is one entry further back.
    size_t call = c.routine == 30 ? log.size() - 2 : log.size() - 1;
    EXPECT_EQ(log[call].ordinal, c.ordinal);
    // These calls take the board number as their first argument, not a descriptor.
    EXPECT_EQ(log[call].args[0], 0);
    if (c.list) {
      // The driver expects the list to end with 0xFFFF. The log shows it after the two addresses,
      // 6 bytes in all.
      const uInt16 want[3] = {3, 5, 0xFFFF};
      ASSERT_EQ(log[call].datalen, 6);
      EXPECT_EQ(std::memcmp(log[call].data, want, 6), 0);
    }
    if (c.routine == 30) { EXPECT_EQ(sim_.Calls().back(), "104(0,*)"); }
    // The list is as it was; results as long as the list (routine 15: cut to the driver's count).
    EXPECT_EQ(DZGetHandleSize(list), 8);
    EXPECT_EQ(Count(list), 2);
    if (c.routine == 10 || c.routine == 37) {
      EXPECT_EQ(Count(results), 2);
      EXPECT_EQ(reinterpret_cast<int16*>(*results + 4)[1], 5);
    }
    if (c.routine == 15) {
      EXPECT_EQ(Count(results), 2);
      EXPECT_EQ(DZGetHandleSize(results), 8);
    }
    // The count of 4 limits the read, so "board data" arrives as "boar". Routine 24 reads from the
    // device at address 7 instead.
    if (c.routine == 22) { EXPECT_EQ(TextOf(data), "boar"); }
    if (c.routine == 24) { EXPECT_EQ(TextOf(data), "dev7"); }
    if (c.routine == 27 || c.routine == 29) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(log[call].data), 3), "xyz");
    }
    if (c.routine == 16) { EXPECT_EQ(block_.result, 7); }
    if (c.routine == 19) { EXPECT_EQ(block_.result, 21); }
    // The block's address, end mode and limit follow the board number in that order.
    if (c.routine == 20) { EXPECT_EQ(sim_.Calls()[call], "109(0,7,1,2)"); }
    EXPECT_EQ(block_.status, 0x100);
    Dispose(list);
    Dispose(results);
    Dispose(data);
  }
  // Absent lists and strings: refused before any driver call, the block as it was.
  static constexpr struct Missing {
    int32 routine;
    bool list, results, data;
    MgErr err;
  } kMissing[] = {{12, false, true, true, 38}, {10, true, false, true, 38}, {22, true, true, false, 38},
                  {27, true, true, false, 31}, {31, true, true, false, 31}, {28, true, true, false, 31}};
  for (const Missing& m : kMissing) {
    SCOPED_TRACE(m.routine);
    Handle list = List({3});
    Handle results = List({});
    LStrHandle data = Text("q");
    std::memset(&block_, 0x5A, sizeof block_);
    block_.addressList = m.list ? list : nullptr;
    block_.resultList = m.results ? results : nullptr;
    block_.data = m.data ? data : nullptr;
    // Copied after the pointers are set, so the comparison covers the block exactly as the call
    // received it.
    const GpibBlock before = block_;
    size_t at = Mark();
    // A missing list, or a missing string to read into, gives 38. A missing string to send gives
    // 31.
    EXPECT_EQ(Gpib4882Call(0, nullptr, m.routine, &block_), m.err);
    EXPECT_EQ(Mark(), at);
    EXPECT_EQ(std::memcmp(&before, &block_, sizeof block_), 0);
    Dispose(list);
    Dispose(results);
    Dispose(data);
  }
  // Routines 17 and 35 and those outside 10..40 do nothing.
  for (int32 r : {17, 35, 9, 41}) {
    size_t at = Mark();
    block_ = GpibBlock{};
    ASSERT_EQ(Gpib4882Call(0, nullptr, r, &block_), kNoErr);
    EXPECT_EQ(Mark(), at);
    EXPECT_EQ(block_.status, 0);
  }
  // A board not yet cleared is cleared first.
  block_ = GpibBlock{};
  block_.value = 1;
  // "rsc" with value 1 marks the board as not cleared, which the next routine has to make good.
  ASSERT_EQ(GpibMisc(0, kGpibRsc, 0xFFFF, nullptr, nullptr, nullptr, &block_), kNoErr);
  Handle list = List({4});
  block_.addressList = list;
  size_t at = Mark();
  ASSERT_EQ(Gpib4882Call(0, nullptr, 12, &block_), kNoErr);
  // 119 and 104 are the two calls of routine 30. They run once before 102, the call that routine
  // 12 asked for.
  EXPECT_EQ(From(at), (Calls{"119(0)", "104(0,*)", "102(0,*)"}));
  Dispose(list);
}

TEST_F(GpibSimTest, TheSRQWaitEndsOnTheRequestOrItsDeadline) {
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibWaitSRQ(0, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 1u);
  // This wait takes no limit of its own and uses the default of 10000 ms.
  EXPECT_EQ(block_.deadline, 1000u + 10000u);
  block_.phase = kGpibPhasePoll;
  ASSERT_EQ(GpibWaitSRQ(0, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 1u);
  // The block stays in the poll phase, so the next call finds the request and ends the wait.
  sim_.Srq(1);
  ASSERT_EQ(GpibWaitSRQ(0, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 0u);
  EXPECT_EQ(block_.result, 1);
  EXPECT_EQ(block_.status & 0x1000, 0x1000);
  // The request line must be dropped first, or the second wait would end at once and not reach its
  // deadline.
  sim_.Srq(0);
  block_.phase = kGpibPhaseAsync;
  ASSERT_EQ(GpibWaitSRQ(0, nullptr, &block_), kNoErr);
  // The wait started at 1000, so this puts the clock exactly on the deadline.
  now_ += 10000;
  block_.phase = kGpibPhasePoll;
  ASSERT_EQ(GpibWaitSRQ(0, nullptr, &block_), kNoErr);
  EXPECT_EQ(block_.pending, 0u);
  EXPECT_EQ(block_.error, 6u);
  // The time-out is found by the manager, which sets the global error word along with the block so
  // that the two agree.
  EXPECT_EQ(gGpibError, 6u);
  EXPECT_EQ(block_.status & 0xC000, 0xC000);
}

}  // namespace
