// Instrument sessions against the simulated library and its variants: the binding, session
// refnums, the pass-through wrappers, phased reads and writes on a test clock, resource finds,
// the all-enabled-events emulation, mapped windows, block moves, wait locks and shut-down, each
// checked against the simulator's call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "fileio.h"
#include "kernel.h"
#include "memory.h"
#include "testkit.h"
#include "visamgr.h"
#include "visasim.h"

namespace {

using Names = std::vector<std::string>;
constexpr char kInstr[] = "GPIB0::14::INSTR";
constexpr char kReply[] = "QX,SIM42,0,1";  // 12 characters
constexpr uInt32 kAttrRsrcName = 0xBFFF0002;
constexpr uInt32 kAttrTermCharEn = 0x3FFF0018;
constexpr int32 kWarnUnknownStatus = 0x3FFF0085;
constexpr int32 kErrInvOffset = int32(0xBFFF004E);

LStrHandle Text(const std::string& s) {
  auto h = reinterpret_cast<LStrHandle>(DZNewHandle(int32(4 + s.size())));
  (*h)->cnt = int32(s.size());
  std::memcpy((*h)->str, s.data(), s.size());
  return h;
}
std::string TextOf(LStrHandle h) { return std::string(reinterpret_cast<char*>((*h)->str), size_t((*h)->cnt)); }
void Dispose(void* h) {
  if (h) DZDisposeHandle(static_cast<Handle>(h));
}
int32 Count(Handle h) {
  int32 n;
  std::memcpy(&n, *h, 4);
  return n;
}
// A string array's elements.
std::vector<std::string> Strings(Handle h) {
  std::vector<std::string> v;
  for (int32 i = 0; i < Count(h); ++i) {
    LStrHandle s;
    std::memcpy(&s, *h + 4 + 4 * i, 4);
    v.push_back(s ? TextOf(s) : "<null>");
  }
  return v;
}
void DisposeStrings(Handle h) {
  if (!h) return;
  for (int32 i = 0; i < Count(h); ++i) {
    Handle s;
    std::memcpy(&s, *h + 4 + 4 * i, 4);
    Dispose(s);
  }
  Dispose(h);
}

// A refnum type descriptor: size, type word, two bytes, then the class name.
std::vector<uInt8> RefnumType(const std::string& cls, int16 size = 0) {
  std::vector<uInt8> d(8 + cls.size() + (cls.size() % 2 ? 0 : 1), 0);
  if (size == 0) size = int16(d.size());
  std::memcpy(d.data(), &size, 2);
  d[2] = 0x70;
  d[6] = uInt8(cls.size());
  std::memcpy(d.data() + 7, cls.data(), cls.size());
  return d;
}

uInt32 gTicks = 0;
uInt32 gStep = 0;
uInt32 TestClock() {
  uInt32 t = gTicks;
  gTicks += gStep;
  return t;
}

size_t CountOf(const Names& names, const std::string& n) { return size_t(std::count(names.begin(), names.end(), n)); }
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Binds the named variant from its own folder; every test ends with the manager shut down.
class VisaTest : public ::testing::Test {
 protected:
  void Use(const char* variant) {
    VisaCloseAll();
    sim_ = std::make_unique<visasim::Sim>(variant);
    ASSERT_TRUE(sim_->Loaded()) << variant;
    VisaSetFolder(visasim::Folder(variant).c_str());
    sim_->AddResource(kInstr, kReply);
  }
  void SetUp() override {
    gTicks = 1000;
    gStep = 0;
    VisaSetClock(TestClock);
    Use("full");
  }
  void TearDown() override {
    VisaCloseAll();
    VisaSetFolder(nullptr);
    VisaSetClock(nullptr);
    sim_.reset();
  }
  VisaRefnum Open(const char* name = kInstr) {
    LStrHandle s = Text(name);
    std::vector<uInt8> td = RefnumType("Instr");
    VisaRefnum r = 0;
    EXPECT_EQ(VisaOpen(s, 0, 0, td.data(), &r), kNoErr);
    Dispose(s);
    return r;
  }
  std::unique_ptr<visasim::Sim> sim_;
};

// ---- Binding ----

TEST_F(VisaTest, WithoutTheLibraryEveryCallingEntryAnswersSeven) {
  VisaCloseAll();
  VisaSetFolder((visasim::Folder("full") + "\\absent").c_str());
  LStrHandle s = Text(kInstr);
  Handle names = nullptr;
  LStrHandle out = nullptr;
  VisaPhaseBlock block{};
  uInt32 n = 0;
  VisaRefnum r = 0;
  const std::vector<std::pair<const char*, std::function<MgErr()>>> kCalls = {
      {"open", [&] { return VisaOpen(s, 0, 0, nullptr, &r); }},
      {"find", [&] { return VisaFindRsrc(s, &names, &n); }},
      {"close", [&] { return VisaClose(5); }},
      {"read", [&] { return VisaRead(5, s, 10, &n, &block); }},
      {"status text", [&] { return VisaStatusDesc(5, nullptr, &out); }},
      {"default manager", [&] { return VisaOpenDefaultRM(&r); }},
      {"peek", [&] { return VisaPeek8(5, 0, nullptr); }},
      {"acquire",
       [&] {
         int32 res;
         return VisaAcquireRelease(5, &res, nullptr, 1);
       }},
  };
  for (const auto& [what, call] : kCalls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), kVisaErrNoLibrary);
  }
  EXPECT_EQ(VisaLibraryModule(), nullptr);
  Dispose(s);
}

TEST_F(VisaTest, BindResultIsTheDefaultManagerStatusAndAFailedBindIsTriedAgain) {
  sim_->FailDefaultRM(1, kViErrorRsrcNFound);
  int32 res = 0;
  EXPECT_EQ(VisaAcquireRelease(1, &res, nullptr, 1), kViErrorRsrcNFound);
  EXPECT_EQ(VisaClose(1), kViErrorInvObject);  // bound now: the refnum is what fails
  EXPECT_EQ(CountOf(sim_->Names(), "viOpenDefaultRM"), 2u);
  // Without viOpenDefaultRM the binding cannot be done.
  Use("norm");
  EXPECT_EQ(VisaClose(1), kVisaErrMissing);
  VisaRefnum rm = 0;
  EXPECT_EQ(VisaOpenDefaultRM(&rm), kVisaErrMissing);
}

TEST_F(VisaTest, ALeftOutNameFailsOnlyItsOwnWrapper) {
  Use("nopeek");
  VisaRefnum r = Open();
  sim_->WinAccess(2);  // no direct access: peeks go through the library
  ASSERT_EQ(VisaMapAddress(r, 1, 0, 64, 0, nullptr), kNoErr);
  uInt8 b = 0;
  uInt16 w = 0;
  sim_->Memory()[2] = 0x34;
  sim_->Memory()[3] = 0x12;
  EXPECT_EQ(VisaPeek8(r, 2, &b), kVisaErrMissing);
  EXPECT_EQ(VisaPeek16(r, 2, &w), kNoErr);
  EXPECT_EQ(w, 0x1234);
  Handle a = nullptr;
  EXPECT_EQ(VisaMoveIn16(r, 1, 0, 2, &a), kVisaErrMissing);
  EXPECT_EQ(VisaMoveIn8(r, 1, 2, 2, &a), kNoErr);
  EXPECT_EQ(Count(a), 2);
  EXPECT_EQ((*a)[4], 0x34);
  Dispose(a);
}

TEST_F(VisaTest, NullEntriesAnswerZero) {
  EXPECT_EQ(VisaNullEntry1527(), kNoErr);
  EXPECT_EQ(VisaNullEntry1528(), kNoErr);
}

// ---- Sessions ----

TEST_F(VisaTest, OpenRegistersTheSessionWithTheDescriptorsClassAndCloseForgetsIt) {
  sim_->OpenWarning(0x3FFF007D);
  VisaRefnum r = Open();
  ASSERT_NE(r, 0u);  // a warning of the open is not passed on
  EXPECT_TRUE(VisaIsSession(r));
  EXPECT_TRUE(RefnumIsValid(r, 6));
  VisaSessionRecord* rec = VisaFindSession(r);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(testkit::TextOfP(rec->resourceName), kInstr);
  EXPECT_EQ(testkit::TextOfP(rec->className), "Instr");
  ViSession vi = 0;
  EXPECT_EQ(VisaGetSession(r, &vi), kNoErr);
  EXPECT_NE(vi, 0u);
  EXPECT_EQ(VisaClose(r), kNoErr);
  EXPECT_FALSE(VisaIsSession(r));
  EXPECT_FALSE(RefnumIsValid(r, 6));
  EXPECT_EQ(VisaClose(r), kViErrorInvObject);
  EXPECT_EQ(VisaGetSession(r, &vi), kErrBadArg);
  EXPECT_EQ(VisaDisposeSession(r), kErrBadArg);
}

TEST_F(VisaTest, OpenFailuresAndBadDescriptors) {
  LStrHandle s = Text("GPIB0::3::INSTR");
  VisaRefnum r = 0;
  EXPECT_EQ(VisaOpen(s, 0, 0, nullptr, &r), kViErrorRsrcNFound);
  EXPECT_EQ(r, 0u);
  Dispose(s);
  // A name past 255 characters is cut before it reaches the library.
  std::string longName = std::string(300, 'A');
  sim_->AddResource(longName.substr(0, 255).c_str(), "");
  s = Text(longName);
  std::vector<uInt8> td = RefnumType("Instr", 9);  // the name reaches past the descriptor
  EXPECT_EQ(VisaOpen(s, 0, 0, td.data(), &r), kNoErr);
  ASSERT_NE(VisaFindSession(r), nullptr);
  EXPECT_EQ(testkit::TextOfP(VisaFindSession(r)->resourceName).size(), 255u);
  EXPECT_EQ(testkit::TextOfP(VisaFindSession(r)->className), "");
  Dispose(s);
  EXPECT_EQ(VisaNewSession(nullptr, nullptr, 0, &r), kErrBadArg);
  EXPECT_EQ(VisaNewSession(nullptr, nullptr, 9, nullptr), kErrBadArg);
}

TEST_F(VisaTest, SessionsAreListedInOrderAndTheManagersOwnIsOne) {
  VisaRefnum a = Open();
  VisaRefnum rm = 0;
  ASSERT_EQ(VisaOpenDefaultRM(&rm), kNoErr);
  VisaRefnum b = 0;
  ASSERT_EQ(VisaNewSession(reinterpret_cast<ConstPStr>("\x01X"), nullptr, 0x77, &b), kNoErr);
  EXPECT_EQ(testkit::TextOfP(VisaFindSession(rm)->className), "Resource Manager");
  Handle list = nullptr;
  ASSERT_EQ(VisaListSessions(&list), kNoErr);
  ASSERT_EQ(Count(list), 3);
  uInt32 got[3];
  std::memcpy(got, *list + 4, 12);
  EXPECT_EQ(got[0], a);
  EXPECT_EQ(got[1], rm);
  EXPECT_EQ(got[2], b);
  EXPECT_EQ(VisaDisposeSession(b), kNoErr);
  ASSERT_EQ(VisaListSessions(&list), kNoErr);
  EXPECT_EQ(Count(list), 2);
  Dispose(list);
  EXPECT_EQ(VisaListSessions(nullptr), kErrBadArg);
}

TEST_F(VisaTest, PassThroughWrappersMakeTheirOneCall) {
  VisaRefnum r = Open();
  uInt16 stb = 0;
  uInt8 v8 = 0;
  uInt16 v16 = 0;
  uInt32 v32 = 0, off = 0;
  const std::vector<std::pair<const char*, std::function<MgErr(VisaRefnum)>>> kCalls = {
      {"viSetAttribute", [](VisaRefnum x) { return VisaSetAttribute(x, kViAttrTmoValue, 500); }},
      {"viAssertTrigger", [](VisaRefnum x) { return VisaAssertTrigger(x, 0); }},
      {"viReadSTB", [&](VisaRefnum x) { return VisaReadSTB(x, &stb); }},
      {"viClear", [](VisaRefnum x) { return VisaClear(x); }},
      {"viOut8", [](VisaRefnum x) { return VisaOut8(x, 1, 4, 0xAB); }},
      {"viIn8", [&](VisaRefnum x) { return VisaIn8(x, 1, 4, &v8); }},
      {"viOut16", [](VisaRefnum x) { return VisaOut16(x, 1, 6, 0xBEEF); }},
      {"viIn16", [&](VisaRefnum x) { return VisaIn16(x, 1, 6, &v16); }},
      {"viOut32", [](VisaRefnum x) { return VisaOut32(x, 1, 8, 0xCAFEF00D); }},
      {"viIn32", [&](VisaRefnum x) { return VisaIn32(x, 1, 8, &v32); }},
      {"viLock", [](VisaRefnum x) { return VisaLock(x, 100); }},
      {"viUnlock", [](VisaRefnum x) { return VisaUnlock(x); }},
      {"viMemAlloc", [&](VisaRefnum x) { return VisaMemAlloc(x, 16, &off); }},
      {"viMemFree", [](VisaRefnum x) { return VisaMemFree(x, 0x1010); }},
      {"viEnableEvent", [](VisaRefnum x) { return VisaEnableEvent(x, kViEventServiceReq); }},
      {"viUnmapAddress", [](VisaRefnum x) { return VisaUnmapAddress(x); }},
  };
  for (const auto& [name, call] : kCalls) {
    SCOPED_TRACE(name);
    size_t at = sim_->Mark();
    EXPECT_EQ(call(r), kNoErr);
    EXPECT_EQ(sim_->Names(at), Names{name});
    at = sim_->Mark();
    EXPECT_EQ(call(r ^ 0x10000), kViErrorInvObject);  // a stale cookie never reaches the library
    EXPECT_TRUE(sim_->Names(at).empty());
  }
  EXPECT_EQ(stb, 0x40);
  EXPECT_EQ(v8, 0xAB);
  EXPECT_EQ(v16, 0xBEEF);
  EXPECT_EQ(v32, 0xCAFEF00Du);
  EXPECT_EQ(off, 0x1010u);
  // The lock is exclusive, with the time-out and no key.
  visasim::LogEntry lock{};
  for (const visasim::LogEntry& e : sim_->Log())
    if (std::string(e.name) == "viLock") lock = e;
  EXPECT_EQ(lock.args[1], kViExclusiveLock);
  EXPECT_EQ(lock.args[2], 100u);
  EXPECT_EQ(lock.args[3], 0u);
}

// ---- Attributes and status texts ----

TEST_F(VisaTest, AttributesByKind) {
  VisaRefnum r = Open();
  LStrHandle text = nullptr;
  EXPECT_EQ(VisaGetAttribute(r, kAttrRsrcName, &text, kVisaAttrText), kNoErr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(TextOf(text), kInstr);
  uInt16 flag = 0;
  EXPECT_EQ(VisaGetAttribute(r, kAttrTermCharEn, &flag, kVisaAttrBoolean), kNoErr);
  EXPECT_EQ(flag, 0x8000);
  uInt32 tmo = 0;
  EXPECT_EQ(VisaGetAttribute(r, kViAttrTmoValue, &tmo, 0), kNoErr);
  EXPECT_EQ(tmo, 2000u);
  // A failing text attribute leaves the string as it was.
  sim_->FailAttribute(kAttrRsrcName, kErrInvOffset);
  EXPECT_EQ(VisaGetAttribute(r, kAttrRsrcName, &text, kVisaAttrText), kErrInvOffset);
  EXPECT_EQ(TextOf(text), kInstr);
  Dispose(text);
}

TEST_F(VisaTest, StatusDescriptions) {
  VisaRefnum r = Open();
  uInt8 cluster[8] = {};
  int32 code = kViErrorTmo;
  std::memcpy(cluster + 2, &code, 4);
  LStrHandle text = Text("before");
  EXPECT_EQ(VisaStatusDesc(r, cluster, &text), kNoErr);
  EXPECT_EQ(TextOf(text), "Timeout expired before operation completed.");
  // Without a cluster the code is 0; an unknown refnum is asked about with session 0.
  size_t at = sim_->Mark();
  EXPECT_EQ(VisaStatusDesc(12345, nullptr, &text), kNoErr);
  EXPECT_EQ(TextOf(text), "Operation completed successfully.");
  ASSERT_EQ(sim_->Log(at).size(), 1u);
  EXPECT_EQ(sim_->Log(at)[0].args[0], 0u);
  EXPECT_EQ(sim_->Log(at)[0].args[1], 0u);
  // A warning leaves the string unchanged.
  code = 0x1234;
  std::memcpy(cluster + 2, &code, 4);
  EXPECT_EQ(VisaStatusDesc(r, cluster, &text), kWarnUnknownStatus);
  EXPECT_EQ(TextOf(text), "Operation completed successfully.");
  // A text longer than 255 characters is refused, the string unchanged and nothing overrun.
  std::string longText(600, 'x');
  sim_->DescText(longText.c_str());
  {
    testkit::DebugKeys keys(true);
    EXPECT_NE(VisaStatusDesc(r, cluster, &text), kNoErr);
  }
  EXPECT_EQ(TextOf(text), "Operation completed successfully.");
  LStrHandle made = nullptr;
  sim_->DescText("Made.");
  EXPECT_EQ(VisaStatusDesc(r, nullptr, &made), kNoErr);
  EXPECT_EQ(TextOf(made), "Made.");
  Dispose(text);
  Dispose(made);
}

// ---- Reads and writes in phases ----

class VisaAsyncTest : public VisaTest {
 protected:
  void SetUp() override {
    VisaTest::SetUp();
    config_ = std::make_unique<testkit::TempConfig>();
    int32 off = 0;
    ASSERT_EQ(WriteConfigValue(kConfigBoolean, reinterpret_cast<ConstPStr>("\x08syncVisa"), &off), kNoErr);
  }
  void TearDown() override {
    VisaTest::TearDown();
    config_.reset();
  }
  std::unique_ptr<testkit::TempConfig> config_;
};

TEST_F(VisaTest, SynchronousReadAndWriteCompleteInPhaseZero) {
  testkit::DebugCapture capture;
  VisaRefnum r = Open();
  EXPECT_TRUE(HasLine(capture.Lines(), "VISA Read/Write operations will be synchronous."));
  for (uInt32 phase : {0u, 1u}) {
    SCOPED_TRACE(phase);
    LStrHandle s = Text("old");
    VisaPhaseBlock b{};
    b.phase = phase;
    b.pending = 7;
    uInt32 n = 99;
    EXPECT_EQ(VisaRead(r, s, 100, &n, &b), kNoErr);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.pending, 0u);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(TextOf(s), kReply);  // 100 asked, 12 returned
    Dispose(s);
  }
  LStrHandle cmd = Text("*IDN?");
  VisaPhaseBlock b{};
  uInt32 n = 0;
  size_t at = sim_->Mark();
  EXPECT_EQ(VisaWrite(r, cmd, &n, &b), kNoErr);
  EXPECT_EQ(n, 5u);
  ASSERT_EQ(sim_->Names(at), Names{"viWrite"});
  EXPECT_EQ(sim_->Log(at)[0].args[1], 5u);
  EXPECT_EQ(sim_->Log(at)[0].args[2], unsigned('*'));
  // A bad refnum or a phase above 3.
  b.status = 77;
  EXPECT_EQ(VisaWrite(r ^ 0x10000, cmd, &n, &b), kViErrorInvObject);
  EXPECT_EQ(b.status, 77);
  b.phase = 4;
  at = sim_->Mark();
  EXPECT_EQ(VisaWrite(r, cmd, &n, &b), kNoErr);
  EXPECT_EQ(b.status, 0);
  EXPECT_TRUE(sim_->Names(at).empty());
  Dispose(cmd);
}

TEST_F(VisaAsyncTest, ReadStartsPendingAndCompletesAfterPolls) {
  VisaRefnum r = Open();
  sim_->AsyncPolls(3);
  LStrHandle s = Text("");
  VisaPhaseBlock b{};
  uInt32 n = 0;
  size_t at = sim_->Mark();
  ASSERT_EQ(VisaRead(r, s, 100, &n, &b), kNoErr);  // phase 0 is asynchronous too
  EXPECT_EQ(b.pending, 1u);
  EXPECT_EQ(b.deadline, 1000u + 2000u);
  EXPECT_EQ(sim_->Names(at), (Names{"viGetAttribute", "viEnableEvent", "viReadAsync"}));
  b.phase = 2;
  for (int poll = 1; poll <= 2; ++poll) {
    SCOPED_TRACE(poll);
    b.status = 55;
    ASSERT_EQ(VisaRead(r, s, 100, &n, &b), kNoErr);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.pending, 1u);
  }
  at = sim_->Mark();
  ASSERT_EQ(VisaRead(r, s, 100, &n, &b), kNoErr);
  EXPECT_EQ(b.pending, 0u);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(TextOf(s), kReply);
  EXPECT_EQ(sim_->Names(at), (Names{"viWaitOnEvent", "viGetAttribute", "viGetAttribute", "viClose"}));
  EXPECT_EQ(VisaFindSession(r)->jobId, 0u);
  Dispose(s);
}

// Polls a started read once at the given tick: the job id it started with and the poll's calls.
uInt32 StartAndPoll(VisaRefnum r, LStrHandle s, VisaPhaseBlock* b, uInt32 ticksPastDeadline, size_t* at,
                    const visasim::Sim& sim) {
  uInt32 n = 0;
  b->phase = 1;
  EXPECT_EQ(VisaRead(r, s, 100, &n, b), kNoErr);
  const uInt32 job = VisaFindSession(r)->jobId;
  EXPECT_NE(job, 0u);
  b->phase = 2;
  gTicks = b->deadline + ticksPastDeadline;
  *at = sim.Mark();
  EXPECT_EQ(VisaRead(r, s, 100, &n, b), kNoErr);
  return job;
}

TEST_F(VisaAsyncTest, APassedDeadlineForcesTheTimeOutEvenWhenTheCompletionComesInThatPoll) {
  static constexpr struct Case {
    int polls;    // the job completes at this poll
    uInt32 past;  // ticks past the deadline at the poll
    bool timedOut;
  } kCases[] = {{5, 0, false}, {5, 1, true}, {1, 5, true}, {1, 0, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.polls) + "/" + std::to_string(c.past));
    testkit::DebugCapture capture;
    VisaRefnum r = Open();
    sim_->AsyncPolls(c.polls);
    LStrHandle s = Text("");
    VisaPhaseBlock b{};
    size_t at = 0;
    const uInt32 job = StartAndPoll(r, s, &b, c.past, &at, *sim_);
    EXPECT_EQ(b.pending, !c.timedOut && c.polls > 1 ? 1u : 0u);
    EXPECT_EQ(b.status, c.timedOut ? kViErrorTmo : 0);
    bool terminated = false;
    for (const visasim::LogEntry& e : sim_->Log(at))
      if (std::string(e.name) == "viTerminate") terminated = e.args[2] == job;
    EXPECT_EQ(terminated, c.timedOut);
    EXPECT_EQ(HasLine(capture.Lines(), "VISA: Async timeout forced"), c.timedOut);
    if (c.timedOut) { EXPECT_EQ(VisaFindSession(r)->jobId, 0u); }
    if (c.timedOut && c.polls > 1) {
      EXPECT_EQ((*s)->cnt, 0);  // nothing arrived: no stale bytes are shown
    }
    Dispose(s);
    EXPECT_EQ(VisaClose(r), kNoErr);
  }
}

TEST_F(VisaAsyncTest, AbortTerminatesTheJob) {
  testkit::DebugCapture capture;
  VisaRefnum r = Open();
  sim_->AsyncPolls(9);
  LStrHandle s = Text("abc");
  VisaPhaseBlock b{};
  uInt32 n = 0;
  ASSERT_EQ(VisaWrite(r, s, &n, &b), kNoErr);
  ASSERT_EQ(b.pending, 1u);
  b.phase = 3;
  size_t at = sim_->Mark();
  ASSERT_EQ(VisaWrite(r, s, &n, &b), kNoErr);
  EXPECT_EQ(b.pending, 0u);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(sim_->Names(at), Names{"viTerminate"});
  EXPECT_TRUE(HasLine(capture.Lines(), "VISA: got abort in Read/Write"));
  // With no job under way nothing is terminated.
  at = sim_->Mark();
  ASSERT_EQ(VisaWrite(r, s, &n, &b), kNoErr);
  EXPECT_TRUE(sim_->Names(at).empty());
  Dispose(s);
}

TEST_F(VisaAsyncTest, AnUnreadableTimeOutStartsNothing) {
  VisaRefnum r = Open();
  sim_->FailAttribute(kViAttrTmoValue, kErrInvOffset);
  LStrHandle s = Text("stale text");
  VisaPhaseBlock b{};
  b.pending = 1;
  uInt32 n = 9;
  size_t at = sim_->Mark();
  EXPECT_EQ(VisaRead(r, s, 100, &n, &b), kErrInvOffset);
  EXPECT_EQ(b.pending, 0u);
  EXPECT_EQ((*s)->cnt, 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(sim_->Names(at), Names{"viGetAttribute"});
  EXPECT_EQ(VisaFindSession(r)->jobId, 0u);
  Dispose(s);
}

TEST_F(VisaAsyncTest, WithoutAsynchronousCallsTransfersAreSynchronous) {
  Use("noasync");
  testkit::DebugCapture capture;
  VisaRefnum r = Open();
  EXPECT_TRUE(HasLine(capture.Lines(), "VISA Read/Write operations will be synchronous."));
  LStrHandle s = Text("");
  VisaPhaseBlock b{};
  b.phase = 1;
  uInt32 n = 0;
  size_t at = sim_->Mark();
  ASSERT_EQ(VisaRead(r, s, 4, &n, &b), kNoErr);
  EXPECT_EQ(b.pending, 0u);
  EXPECT_EQ(TextOf(s), "QX,S");
  EXPECT_EQ(sim_->Names(at), Names{"viRead"});
  Dispose(s);
}

// ---- Finding resources ----

TEST_F(VisaTest, FindRsrcFillsOneStringPerNameAndClosesTheList) {
  sim_->AddResource("GPIB0::5::INSTR");
  sim_->AddResource("ASRL1::INSTR");
  sim_->AddResource("GPIB0::9::INSTR");
  LStrHandle expr = Text("GPIB?*");
  Handle names = nullptr;
  uInt32 n = 0;
  (void)VisaBind();
  const int before = sim_->OpenObjects();
  EXPECT_EQ(VisaFindRsrc(expr, &names, &n), kNoErr);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(Strings(names), (std::vector<std::string>{kInstr, "GPIB0::5::INSTR", "GPIB0::9::INSTR"}));
  EXPECT_EQ(sim_->OpenObjects(), before);
  EXPECT_EQ(sim_->Names().back(), "viClose");
  // A failing find: its status, the array sized to the count (none), no names.
  Dispose(expr);
  expr = Text("USB?*");
  EXPECT_EQ(VisaFindRsrc(expr, &names, &n), kViErrorRsrcNFound);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Count(names), 0);
  DisposeStrings(names);
  Dispose(expr);
}

// ---- Events ----

TEST_F(VisaTest, WaitingOnAllEnabledEventsWithNoneEnabledTimesOut) {
  VisaRefnum r = Open();
  std::vector<uInt8> td = RefnumType("Event");
  uInt32 type = 9;
  VisaRefnum ev = 9;
  size_t at = sim_->Mark();
  EXPECT_EQ(VisaWaitOnEvent(r, kViAllEnabledEvents, 0, td.data(), &type, &ev), kViErrorTmo);
  EXPECT_EQ(sim_->Names(at), Names(3, "viWaitOnEvent"));
  const std::vector<visasim::LogEntry> log = sim_->Log(at);
  EXPECT_EQ(log[0].args[1], kViEventTrig);
  EXPECT_EQ(log[1].args[1], kViEventServiceReq);
  EXPECT_EQ(log[2].args[1], kViEventVxiSigp);
  EXPECT_EQ(ev, 0u);
  // With a time-out the polling goes on until it has passed on the clock.
  gStep = 10;
  at = sim_->Mark();
  EXPECT_EQ(VisaWaitOnEvent(r, kViAllEnabledEvents, 100, td.data(), &type, &ev), kViErrorTmo);
  const size_t waits = sim_->Names(at).size();
  EXPECT_GT(waits, 3u);
  EXPECT_EQ(waits % 3, 0u);
  // Disabling and discarding all enabled events skip "not enabled".
  for (auto call : {VisaDisableEvent, VisaDiscardEvents}) {
    at = sim_->Mark();
    EXPECT_EQ(call(r, kViAllEnabledEvents), kNoErr);
    EXPECT_EQ(sim_->Names(at).size(), 3u);
    EXPECT_EQ(call(r, kViEventTrig), kViErrorNEnabled);
  }
}

TEST_F(VisaTest, AReceivedEventIsRegisteredAsASession) {
  VisaRefnum r = Open();
  ASSERT_EQ(VisaEnableEvent(r, kViEventServiceReq), kNoErr);
  sim_->QueueEvent(kViEventServiceReq);
  std::vector<uInt8> td = RefnumType("Event");
  uInt32 type = 0;
  VisaRefnum ev = 0;
  EXPECT_EQ(VisaWaitOnEvent(r, kViAllEnabledEvents, 0, td.data(), &type, &ev), kNoErr);
  EXPECT_EQ(type, kViEventServiceReq);
  ASSERT_TRUE(VisaIsSession(ev));
  EXPECT_EQ(testkit::TextOfP(VisaFindSession(ev)->resourceName), kInstr);
  EXPECT_EQ(testkit::TextOfP(VisaFindSession(ev)->className), "Event");
  EXPECT_EQ(VisaClose(ev), kNoErr);
  // One type is waited for with one call; not enabled is an error then.
  size_t at = sim_->Mark();
  EXPECT_EQ(VisaWaitOnEvent(r, kViEventTrig, 500, td.data(), &type, &ev), kViErrorNEnabled);
  EXPECT_EQ(sim_->Names(at).size(), 1u);
  EXPECT_EQ(sim_->Log(at)[0].args[2], 500u);
  EXPECT_EQ(ev, 0u);
}

// ---- Mapped windows and block moves ----

TEST_F(VisaTest, DirectAccessPeeksAndPokesTheWindowItself) {
  for (uInt32 access : {3u, 2u}) {
    SCOPED_TRACE(access);
    sim_->WinAccess(access);
    VisaRefnum r = Open();
    ASSERT_EQ(VisaMapAddress(r, 1, 16, 32, 0, nullptr), kNoErr);
    EXPECT_EQ(VisaFindSession(r)->mapped, sim_->Memory() + 16);
    size_t at = sim_->Mark();
    EXPECT_EQ(VisaPoke8(r, 1, 0x5A), kNoErr);
    EXPECT_EQ(VisaPoke32(r, 4, 0x01020304), kNoErr);
    uInt8 b = 0;
    uInt32 w = 0;
    EXPECT_EQ(VisaPeek8(r, 1, &b), kNoErr);
    EXPECT_EQ(VisaPeek32(r, 4, &w), kNoErr);
    EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(w, 0x01020304u);
    EXPECT_EQ(sim_->Memory()[17], 0x5A);
    const Names names = sim_->Names(at);
    EXPECT_EQ(names, access == 3 ? Names{} : (Names{"viPoke8", "viPoke32", "viPeek8", "viPeek32"}));
    EXPECT_EQ(VisaClose(r), kNoErr);
  }
}

TEST_F(VisaTest, BlockMovesSizeTheArrayAndAFailureEmptiesIt) {
  VisaRefnum r = Open();
  Handle out = DZNewHandleClear(4 + 6);
  int32 three = 3;
  std::memcpy(*out, &three, 4);
  const uInt16 words[3] = {0x1111, 0x2222, 0x3333};
  std::memcpy(*out + 4, words, 6);
  EXPECT_EQ(VisaMoveOut16(r, 1, 10, out), kNoErr);
  Handle in = nullptr;
  EXPECT_EQ(VisaMoveIn16(r, 1, 10, 3, &in), kNoErr);
  ASSERT_EQ(Count(in), 3);
  EXPECT_EQ(std::memcmp(*in + 4, words, 6), 0);
  EXPECT_EQ(VisaMoveIn32(r, 1, 250, 4, &in), kErrInvOffset);
  EXPECT_EQ(Count(in), 0);
  // A length word past the handle is clamped to what it holds.
  int32 huge = 1000;
  std::memcpy(*out, &huge, 4);
  size_t at = sim_->Mark();
  EXPECT_EQ(VisaMoveOut16(r, 1, 0, out), kNoErr);
  EXPECT_EQ(sim_->Log(at)[0].args[3], 3u);
  Dispose(in);
  Dispose(out);
}

// ---- Wait locks ----

TEST_F(VisaTest, AcquireReleaseUsesTheSessionsWaitLock) {
  InitExec();
  int32 res = 0;
  (void)VisaBind();
  EXPECT_EQ(VisaAcquireRelease(0x1234, &res, nullptr, 1), kViErrorInvObject);
  EXPECT_EQ(res, 2);
  VisaRefnum r = Open();
  QueueElement e[2] = {};
  for (int i = 0; i < 2; ++i) {
    e[i].priority = int16(i + 1);
    e[i].resume = &e[i];
  }
  EXPECT_EQ(VisaAcquireRelease(r, &res, &e[0], 1), kNoErr);
  EXPECT_EQ(res, kWaitLockAcquired);
  EXPECT_EQ(VisaAcquireRelease(r, &res, &e[1], 1), kNoErr);
  EXPECT_EQ(res, kWaitLockQueued);
  EXPECT_EQ(VisaAcquireRelease(r, &res, &e[0], 0), kNoErr);
  EXPECT_EQ(res, kWaitLockReleased);
  // The waiter is scheduled again on release.
  EXPECT_EQ(PQRemoveHead(KernelReadyQueue()), &e[1]);
  while (PQRemoveHead(KernelReadyQueue()) != nullptr) {}
  EXPECT_NE(VisaFindSession(r)->lock, nullptr);
  EXPECT_EQ(VisaClose(r), kNoErr);  // the lock goes with the session
  ShutdownExec();
}

// ---- Shut-down ----

TEST_F(VisaTest, CloseAllClosesEverySessionUnloadsAndTheNextCallBindsAgain) {
  VisaRefnum a = Open();
  Open();
  VisaRefnum rm = 0;
  ASSERT_EQ(VisaOpenDefaultRM(&rm), kNoErr);
  EXPECT_EQ(sim_->OpenObjects(), 4);
  ASSERT_NE(VisaLibraryModule(), nullptr);
  size_t at = sim_->Mark();
  VisaCloseAll();
  EXPECT_EQ(sim_->OpenObjects(), 0);
  EXPECT_EQ(CountOf(sim_->Names(at), "viClose"), 4u);
  EXPECT_EQ(VisaLibraryModule(), nullptr);
  EXPECT_FALSE(VisaIsSession(a));
  at = sim_->Mark();
  EXPECT_EQ(VisaClose(a), kViErrorInvObject);
  EXPECT_EQ(sim_->Names(at), Names{"viOpenDefaultRM"});
  EXPECT_NE(VisaLibraryModule(), nullptr);
}

}  // namespace
