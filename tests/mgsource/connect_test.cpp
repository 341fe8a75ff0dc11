// Network connections against a real peer on 127.0.0.1: a peer of the test with blocking
// sockets, the main frame routing the socket notifications, the poll occurrence serviced by the
// test's loop and time limits on the tick seam. Every case runs with the entries called from the
// user-interface thread and from a second thread standing for the execution thread; both give
// the same reports, each completion procedure called once.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "connect.h"
#include "device.h"
#include "fileio.h"
#include "panelkit.h"
#include "testkit.h"
#include "window.h"

namespace {

// The clock that FakeTicks gives the run-time. It moves when a case adds to it, so a limit of 500
// ticks can be checked at 499 and at 500 without real waiting. The 10 s bounds of the helpers use
// GetTickCount or select and are not affected by it.
uInt32 gNow;
uInt32 FakeTicks() { return gNow; }

// Stored low byte first, the value lies in memory as 7F 00 00 01, so it goes into s_addr without
// htonl.
const uInt32 kLoopback = 0x0100007F;  // 127.0.0.1 in network order

// Takes the port in host order and swaps it here: 80 (0x0050) is stored as 0x5000. Port 0 stays 0
// and leaves the choice to the system.
NCNetAddr Loopback(uInt16 port) { return NCNetAddr{0, kLoopback, htons(port)}; }

// The reports of the completion procedures, in order, with the thread that made each.
struct Seen {
  NConn conn;
  // A copy made inside the completion procedure, so a case can read it after the procedure has
  // returned.
  NCReportRec report;
  DWORD thread;
};
// Guards gSeen, which the user-interface thread fills while another thread may ask for its size.
// The mutex is not recursive: code that holds it must not call Record, SeenNow or SeenCount.
std::mutex gSeenLock;
std::vector<Seen> gSeen;
void Record(NConn conn, NCReportRec* report) {
  std::lock_guard<std::mutex> hold(gSeenLock);
  gSeen.push_back({conn, *report, GetCurrentThreadId()});
}
// Returns a copy, so a case can index and iterate it while further reports are added.
std::vector<Seen> SeenNow() {
  std::lock_guard<std::mutex> hold(gSeenLock);
  return gSeen;
}
size_t SeenCount() { return SeenNow().size(); }

// The peer: blocking sockets on 127.0.0.1, every wait bounded by select.
class Peer {
 public:
  // Binds to port 0, so the system picks a free port, and getsockname then tells which one. EXPECT
  // is used because gtest's fatal assertions cannot stand in a constructor.
  Peer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = kLoopback;
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(listen(listen_, 16), 0);
    int len = sizeof sa;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~Peer() {
    Close();
    if (listen_ != INVALID_SOCKET) closesocket(listen_);
  }
  // A copy would hold the same two handles, and its destructor would close them a second time.
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  uInt16 port() const { return port_; }
  // Waits up to ms for the socket to be readable or writable; 0 just polls. 10500 ms splits into
  // 10 s and 500000 µs. A listening socket counts as readable when a connection waits, and a
  // stream also at its end. A time out (0) and an error (-1) both answer false.
  static bool Ready(SOCKET s, bool write, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv) == 1;
  }
  bool Accept() {
    if (!Ready(listen_, false, 10000)) return false;
    // Overwrites conn_, so an earlier connection has to be closed with Close first, as the case
    // that connects twice does.
    conn_ = accept(listen_, nullptr, nullptr);
    return conn_ != INVALID_SOCKET;
  }
  // Loops because send may take a part of the bytes. The socket is blocking: with more bytes than
  // the buffers hold, this waits until the other side reads, so a large send needs its own thread.
  // A failed ASSERT leaves this function, not the calling case.
  void Send(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      int n = send(conn_, bytes.data() + at, int(bytes.size() - at), 0);
      ASSERT_GT(n, 0);
      at += size_t(n);
    }
  }
  // Up to n bytes, until n arrived, the stream ended or 10 s passed without data.
  std::string Recv(size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n && Ready(conn_, false, 10000)) {
      int got = recv(conn_, buf, int(std::min(sizeof buf, n - out.size())), 0);
      if (got <= 0) break;
      out.append(buf, size_t(got));
    }
    return out;
  }
  void Close() {
    if (conn_ != INVALID_SOCKET) closesocket(conn_);
    // Forgetting the handle makes a second Close, or the destructor after a Reset, do nothing.
    conn_ = INVALID_SOCKET;
  }
  // Ends the stream with a reset instead of an orderly close.
  void Reset() {
    // Linger switched on with a time of 0 makes closesocket drop unsent data and send a reset.
    linger l{1, 0};
    setsockopt(conn_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    Close();
  }
  SOCKET conn() const { return conn_; }

 private:
  SOCKET listen_ = INVALID_SOCKET, conn_ = INVALID_SOCKET;
  uInt16 port_ = 0;
};

// A port on which nothing listens (bound, then given back).
uInt16 ClosedPort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = kLoopback;
  bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int len = sizeof sa;
  // The number has to be asked for before closesocket, since it belongs to the bound socket.
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  closesocket(s);
  return ntohs(sa.sin_port);
}

uInt16 LocalPort(SOCKET s) {
  sockaddr_in sa{};
  int len = sizeof sa;
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

// Runs the main frame's messages and the occurrences once.
void PumpOnce() {
  // PeekMessageA sees just the calling thread's messages, so this has to run on the thread that
  // made the frame. The bound of 64 keeps a steady stream of messages from holding up the
  // occurrences.
  MSG m;
  for (int i = 0; i < 64 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&m);
  (void)ServiceOccurrences();
}
// Pumps until the condition holds or 10 s passed; answers the condition.
bool PumpUntil(const std::function<bool()>& done) {
  // The unsigned difference stays right when GetTickCount wraps. The condition is tested before
  // pumping, so one that already holds handles no further message, and once more after the time
  // has run out. It runs many times and must bear that.
  for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 10000;) {
    if (done()) return true;
    PumpOnce();
    Sleep(1);
  }
  return done();
}

// The thread from which a case calls the entries; NetTest::Call acts on it.
enum class Caller { kUIThread, kExecThread };

class NetTest : public testing::TestWithParam<Caller> {
 protected:
  // The tick is set before the clock is installed, so a case starts at 1000 whatever the former
  // one added. The frame is made after the device and Winsock are up.
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    gNow = 1000;
    DeviceSetTickProc(FakeTicks);
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    frame_.emplace();
    std::lock_guard<std::mutex> hold(gSeenLock);
    gSeen.clear();
  }
  // NCShutdown comes first, while the frame, the test clock and Winsock still exist, and its
  // reports are recorded and counted below. The pump after the frame's end takes messages still
  // queued, and WSACleanup balances the start in SetUp.
  void TearDown() override {
    NCShutdown();
    frame_.reset();
    PumpOnce();
    DeviceSetTickProc(nullptr);
    WSACleanup();
    // Each completion procedure (one argument each) was called at most once.
    std::map<uInt32, int> calls;
    // Counts by argument, so a case must give its requests different ones. The first report raises
    // the count from 0 to 1 and passes, a second raises it to 2 and fails. Accept and readable
    // reports are left out because one procedure may rightly make several under the same argument.
    // Reports a case has cleared are not counted.
    for (const Seen& s : SeenNow()) {
      if (s.report.kind != kNCReportAccept && s.report.kind != kNCReportReadable) {
        EXPECT_EQ(++calls[s.report.arg], 1) << "argument " << s.report.arg << " reported twice";
      }
    }
  }

  // Runs the entry call on the thread the case asks for; the user-interface thread keeps
  // servicing while a second thread calls.
  template <typename F> auto Call(F f) -> decltype(f()) {
    if (GetParam() == Caller::kUIThread) return f();
    // Written by the second thread, so the type f returns must be default-constructible and not
    // void.
    decltype(f()) result{};
    volatile LONG finished = 0;
    std::thread t([&] {
      result = f();
      // Set after the result is stored, so a waiting loop that sees 1 knows the call is over.
      InterlockedExchange(&finished, 1);
    });
    // A plain join here would stop the message loop, and an entry that needs the user-interface
    // thread could not finish. The join still follows a time out, because f and the lambda refer
    // to locals of this frame.
    EXPECT_TRUE(PumpUntil([&] { return finished != 0; }));
    t.join();
    return result;
  }
  // count goes in as the bytes wanted and comes back as the bytes moved by the call itself, 0 when
  // the read stays pending; a case that reuses the variable has to set it again.
  MgErr Read(NConn c, void* buf, int32* count, int32 limit, uInt32 arg, NCCompletionProc proc = Record) {
    return Call([&] { return NCRead(c, buf, count, limit, proc, arg); });
  }
  MgErr Write(NConn c, const void* buf, int32* count, int32 limit, uInt32 arg) {
    return Call([&] { return NCWrite(c, buf, count, limit, Record, arg); });
  }
  MgErr Close(NConn c) {
    return Call([&] { return NCCloseConn(c); });
  }
  // A connection to the peer, connected and accepted (the connect report, when there is one,
  // taken off the record).
  NConn Connect(Peer& peer) {
    // Expects an empty record, because it waits for exactly one report and then clears everything.
    // A connect that finishes at once makes no report, so both answers are handled. Argument 900
    // stays clear of the small numbers the cases use.
    NConn id = 0;
    NCNetAddr to = Loopback(peer.port());
    MgErr err = Call([&] { return NCOpenConn(&to, Record, 900, -1, &id); });
    EXPECT_TRUE(err == kNoErr || err == kErrNetInProgress) << err;
    // Accepting without pumping works because the system completes a loopback handshake for a
    // listening socket by itself.
    EXPECT_TRUE(peer.Accept());
    if (err == kErrNetInProgress) {
      EXPECT_TRUE(PumpUntil([] { return SeenCount() == 1; }));
      std::vector<Seen> s = SeenNow();
      EXPECT_EQ(s.size(), 1u);
      if (!s.empty()) {
        EXPECT_EQ(s[0].report.kind, kNCReportConnect);
        EXPECT_EQ(s[0].report.err, kNoErr);
        EXPECT_EQ(s[0].conn, id);
      }
      std::lock_guard<std::mutex> hold(gSeenLock);
      gSeen.clear();
    }
    return id;
  }
  // Waits until n bytes wait at the connection's socket.
  static bool Waiting(NConn id, u_long n) {
    // FIONREAD tells how many bytes could be read without taking them. Cases call this before a
    // read, so that the read meets a known amount and not whatever has arrived by chance.
    return PumpUntil([&] {
      uInt32 s = 0;
      u_long have = 0;
      return NCGetSocket(id, &s) == kNoErr && ioctlsocket(SOCKET(s), FIONREAD, &have) == 0 && have >= n;
    });
  }
  // n counts the reports since the last clear, not new ones. The whole record is returned, so the
  // cases can assert its exact size and notice a report too many.
  static std::vector<Seen> WaitReports(size_t n) {
    EXPECT_TRUE(PumpUntil([&] { return SeenCount() >= n; })) << "waiting for " << n << " reports";
    return SeenNow();
  }

  // Optional, so that the frame's life runs from SetUp to TearDown and not as long as the fixture
  // object.
  std::optional<panelkit::DeviceFrame> frame_;
};

std::string Text(const char* buf, size_t n) { return std::string(buf, n); }
// The step of 7 shares no factor with 26, so 26 neighbouring bytes all differ: a, h, o, v, c and
// so on. A lost or doubled byte thus shows in the comparison. Seed 3 starts at d.
std::string Pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + size_t(seed)) % 26);
  return s;
}

// ---- Edge cases ----

TEST_P(NetTest, AReadOfMoreThanIsWaitingStaysPendingUntilTheRestArrives) {
  Peer peer;
  NConn id = Connect(peer);
  const std::string all = Pattern(100);
  peer.Send(all.substr(0, 40));
  ASSERT_TRUE(Waiting(id, 40));
  // One byte more than the read asks for; the 0xEE in the last one shows whether the read went
  // past its count.
  char buf[101];
  std::memset(buf, 0xEE, sizeof buf);
  int32 count = 100;
  EXPECT_EQ(Read(id, buf, &count, -1, 1), kErrNetInProgress);
  // 0 although 40 bytes were waiting: the bytes of a pending read are told by its report, not
  // through count.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(SeenCount(), 0u);
  peer.Send(all.substr(40));
  std::vector<Seen> s = WaitReports(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].conn, id);
  EXPECT_EQ(s[0].report.kind, kNCReportRead);
  EXPECT_EQ(s[0].report.err, kNoErr);
  EXPECT_EQ(s[0].report.arg, 1u);
  EXPECT_EQ(s[0].report.io.count, 100u);
  EXPECT_EQ(s[0].report.io.done, 100u);
  EXPECT_EQ(s[0].report.io.buffer, uInt32(uintptr_t(buf)));
  EXPECT_EQ(s[0].thread, GetCurrentThreadId());  // completions come from the servicing thread
  EXPECT_EQ(Text(buf, 100), all);
  EXPECT_EQ(uInt8(buf[100]), 0xEE);
}

TEST_P(NetTest, TimeLimitsRunOnTheTickClock) {
  Peer peer;
  NConn id = Connect(peer);
  char buf[100];
  {
    SCOPED_TRACE("limit 0: 56 at once, no report");
    int32 count = 100;
    EXPECT_EQ(Read(id, buf, &count, 0, 1), kErrNetTimeout);
    EXPECT_EQ(count, 0);
  }
  {
    SCOPED_TRACE("limit 500: the bytes so far with 56 at the limit, nothing a tick before");
    peer.Send("0123456789");
    ASSERT_TRUE(Waiting(id, 10));
    int32 count = 100;
    EXPECT_EQ(Read(id, buf, &count, 500, 2), kErrNetInProgress);
    // The read began at tick 1000, so its limit falls at 1500. At 1499 four pumps give an early
    // report the chance to show; at 1500 the report comes with the 10 bytes so far.
    gNow += 499;
    for (int i = 0; i < 4; ++i) PumpOnce();
    EXPECT_EQ(SeenCount(), 0u);
    gNow += 1;
    std::vector<Seen> s = WaitReports(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].report.kind, kNCReportRead);
    EXPECT_EQ(s[0].report.err, kErrNetTimeout);
    EXPECT_EQ(s[0].report.io.done, 10u);
    EXPECT_EQ(Text(buf, 10), "0123456789");
  }
  {
    SCOPED_TRACE("a write the peer does not take: 56 at its limit with the bytes sent");
    // 64 MiB is more than the sockets buffer while the peer does not read, so the write stays
    // pending. The vector must outlive the request, which has been reported before this block
    // ends.
    std::vector<char> out(64 << 20, 'w');
    int32 count = int32(out.size());
    ASSERT_EQ(Write(id, out.data(), &count, 300, 9), kErrNetInProgress);
    gNow += 300;
    // Two, because the report of the timed-out read is still on the record.
    std::vector<Seen> s = WaitReports(2);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].report.kind, kNCReportWrite);
    EXPECT_EQ(s[1].report.err, kErrNetTimeout);
    EXPECT_GT(s[1].report.io.done, 0u);
    EXPECT_LT(s[1].report.io.done, uInt32(out.size()));
    std::lock_guard<std::mutex> hold(gSeenLock);
    // Leaves the read's report alone, so the next block counts on from 1.
    gSeen.erase(gSeen.begin() + 1);
  }
  {
    SCOPED_TRACE("the request reused without a limit: the old limit's tick does nothing");
    int32 count = 5;
    EXPECT_EQ(Read(id, buf, &count, -1, 3), kErrNetInProgress);
    // The clock goes from 1800 to 2800, past the former limits at 1500 and 1800. A limit left over
    // in a reused request would end this read here.
    gNow += 1000;
    for (int i = 0; i < 4; ++i) PumpOnce();
    EXPECT_EQ(SeenCount(), 1u);
    peer.Send("abcde");
    std::vector<Seen> s = WaitReports(2);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].report.err, kNoErr);
    EXPECT_EQ(s[1].report.io.done, 5u);
  }
}

// A connect that would wait, with limit 0, ends at once with 56, no id and no report (a loopback
// connect may also finish at once).
TEST_P(NetTest, AConnectWithLimit0DoesNotWait) {
  Peer peer;
  NCNetAddr to = Loopback(peer.port());
  // Starts as 5, so an id of 0 after the time out must have been written by the entry.
  NConn id = 5;
  MgErr err = Call([&] { return NCOpenConn(&to, Record, 3, 0, &id); });
  if (err == kErrNetTimeout) {
    EXPECT_EQ(id, 0u);
  } else {
    EXPECT_EQ(err, kNoErr);
    EXPECT_TRUE(NCIsValidConn(id));
  }
  for (int i = 0; i < 4; ++i) PumpOnce();
  EXPECT_EQ(SeenCount(), 0u);
}

TEST_P(NetTest, ASecondReadWhileOneIsPendingIsRefused) {
  Peer peer;
  NConn id = Connect(peer);
  char a[10], b[10];
  int32 count = 10;
  EXPECT_EQ(Read(id, a, &count, -1, 1), kErrNetInProgress);
  testkit::DebugCapture debug;
  // The pending read has set count to 0, so it is filled again; otherwise the second call would
  // ask for no bytes.
  count = 10;
  EXPECT_EQ(Read(id, b, &count, -1, 2), kErrNetBusy);
  EXPECT_EQ(count, 0);
  char line[80];
  snprintf(line, sizeof line, "NCRead: NConn (%lX) in bad state (4)", static_cast<unsigned long>(id));
  EXPECT_TRUE(std::any_of(debug.Lines().begin(), debug.Lines().end(), [&](const std::string& l) {
    return l.find(line) != std::string::npos;
  })) << line;
  // The first read is untouched by the refusal.
  peer.Send("0123456789");
  std::vector<Seen> s = WaitReports(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].report.arg, 1u);
  EXPECT_EQ(Text(a, 10), "0123456789");
}

TEST_P(NetTest, AClosingConnectionReportsItsPendingReadAndWriteBeforeTheCloseReturns) {
  Peer peer;
  NConn id = Connect(peer);
  char in[10];
  int32 count = 10;
  EXPECT_EQ(Read(id, in, &count, -1, 1), kErrNetInProgress);
  // A write the peer does not take: it fills the socket's buffers and stays pending.
  std::vector<char> out(64 << 20, 'x');
  count = int32(out.size());
  ASSERT_EQ(Write(id, out.data(), &count, -1, 2), kErrNetInProgress);
  EXPECT_EQ(Close(id), kNoErr);
  // Read without pumping after the close has returned, so a report delivered later would be missed
  // and fail the count. The order is checked too: the read first, then the write.
  std::vector<Seen> s = SeenNow();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].report.kind, kNCReportRead);
  EXPECT_EQ(s[0].report.err, kErrNetClosed);
  EXPECT_EQ(s[1].report.kind, kNCReportWrite);
  EXPECT_EQ(s[1].report.err, kErrNetClosed);
  EXPECT_GT(s[1].report.io.done, 0u);
  EXPECT_LT(s[1].report.io.done, uInt32(out.size()));
  EXPECT_FALSE(NCIsValidConn(id));
  // The id died with the first close, so a second close is refused as a bad argument.
  EXPECT_EQ(Close(id), kErrBadArg);
}

TEST_P(NetTest, ARefusedConnectIsReportedAndItsIdDies) {
  NCNetAddr to = Loopback(ClosedPort());
  NConn id = 0;
  MgErr err = Call([&] { return NCOpenConn(&to, Record, 7, -1, &id); });
  // The refusal may come as a report or as the direct answer. In the first case the id is given
  // out and dies with the report, in the second it is 0 from the start.
  if (err == kErrNetInProgress) {
    EXPECT_NE(id, 0u);
    std::vector<Seen> s = WaitReports(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].conn, id);
    EXPECT_EQ(s[0].report.kind, kNCReportConnect);
    EXPECT_EQ(s[0].report.err, kErrNetRefused);
    EXPECT_EQ(s[0].report.arg, 7u);
  } else {
    EXPECT_EQ(err, kErrNetRefused);
    EXPECT_EQ(id, 0u);
  }
  EXPECT_FALSE(NCIsValidConn(id));
}

TEST_P(NetTest, APeerCloseEndsAReadWithoutLimitWithItsBytes) {
  const struct Case {
    const char* what;
    bool reset;
  } kCases[] = {{"orderly close after 40 of 100", false}, {"reset after 40 of 100", true}};
  uInt32 arg = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Peer peer;
    NConn id = Connect(peer);
    peer.Send(Pattern(40));
    // The bytes must have reached the socket before the peer ends the stream, so that the read has
    // them to take.
    ASSERT_TRUE(Waiting(id, 40));
    char buf[100];
    int32 count = 100;
    EXPECT_EQ(Read(id, buf, &count, -1, ++arg), kErrNetInProgress);
    if (c.reset) peer.Reset();
    else peer.Close();
    std::vector<Seen> s = WaitReports(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].report.kind, kNCReportRead);
    EXPECT_EQ(s[0].report.err, kErrNetClosed);
    // A reset may discard bytes that were received but not yet read, so the count is checked for
    // the orderly close alone.
    if (!c.reset) {
      EXPECT_EQ(s[0].report.io.done, 40u);
      EXPECT_EQ(Text(buf, 40), Pattern(40));
    }
    // The connection stays until it is closed; a later read finds the end at once.
    count = 10;
    // Arguments 101 and 102 stay apart from the 1 and 2 of the pending reads.
    EXPECT_EQ(Read(id, buf, &count, -1, 100 + arg), kErrNetClosed);
    EXPECT_EQ(Close(id), kNoErr);
    // Connect and WaitReports in the next round count from an empty record.
    std::lock_guard<std::mutex> hold(gSeenLock);
    gSeen.clear();
  }
}

TEST_P(NetTest, AListenerReportsEachAcceptedConnection) {
  // Port 0 lets the system choose. The port is then read from the listener's own socket, which
  // NCGetSocket hands out.
  NCNetAddr here = Loopback(0);
  NConn listener = 0;
  ASSERT_EQ(Call([&] { return NCCreateListener(&here, 0, Record, 5, &listener); }), kNoErr);
  ASSERT_TRUE(NCIsValidConn(listener));
  uInt32 s = 0;
  ASSERT_EQ(NCGetSocket(listener, &s), kNoErr);
  const uInt16 port = LocalPort(SOCKET(s));
  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = kLoopback;
  to.sin_port = htons(port);
  // A blocking connect on the thread that also pumps does not lock up, because the system finishes
  // the handshake from the backlog before the run-time accepts.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::vector<Seen> seen = WaitReports(1);
  ASSERT_EQ(seen.size(), 1u);
  // Refers into seen, so it must not be used once seen is assigned again below.
  const Seen& a = seen[0];
  EXPECT_EQ(a.report.kind, kNCReportAccept);
  EXPECT_EQ(a.report.err, kNoErr);
  EXPECT_EQ(a.report.arg, 5u);
  EXPECT_EQ(a.report.remote.addr, kLoopback);
  EXPECT_EQ(ntohs(a.report.remote.port), LocalPort(client));
  // The report names the new connection, not the listener it came through.
  EXPECT_NE(a.conn, listener);
  EXPECT_TRUE(NCIsValidConn(a.conn));
  // The new connection carries data; the listener itself reads nothing.
  int32 count = 5;
  EXPECT_EQ(Write(a.conn, "hello", &count, -1, 6), kNoErr);
  EXPECT_EQ(count, 5);
  char buf[8] = {};
  Peer::Ready(client, false, 10000);
  EXPECT_EQ(recv(client, buf, 5, 0), 5);
  EXPECT_EQ(Text(buf, 5), "hello");
  count = 5;
  EXPECT_EQ(Read(listener, buf, &count, -1, 7), kErrNetBusy);
  closesocket(client);
  // Closing the listener reports its accept request with 66.
  EXPECT_EQ(Close(listener), kNoErr);
  seen = SeenNow();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].report.kind, kNCReportAccept);
  EXPECT_EQ(seen[1].report.err, kErrNetClosed);
}

TEST_P(NetTest, IdsOfClosedConnectionsStayDeadWhenTheirEntryIsReused) {
  Peer peer;
  NConn first = Connect(peer);
  ASSERT_TRUE(NCIsValidConn(first));
  // The index of the entry is in the high 16 bits and the magic in the low 16. An id of 0x00011234
  // becomes 0x00010000 here: the right entry with magic 0.
  EXPECT_FALSE(NCIsValidConn(first & 0xFFFF0000u));  // low 16 bits 0: never live
  char buf[4];
  int32 count = 4;
  EXPECT_EQ(Read(first & 0xFFFF0000u, buf, &count, -1, 1), kErrBadArg);
  EXPECT_EQ(Close(first), kNoErr);
  // The peer keeps one connection at a time, so the old one is closed before Connect accepts the
  // next.
  peer.Close();
  NConn second = Connect(peer);
  EXPECT_EQ(second >> 16, first >> 16);  // the entry is reused ...
  EXPECT_NE(second, first);              // ... under another magic
  EXPECT_FALSE(NCIsValidConn(first));
  count = 4;
  EXPECT_EQ(Read(first, buf, &count, -1, 2), kErrBadArg);
  EXPECT_EQ(Write(first, buf, &count, -1, 3), kErrBadArg);
  EXPECT_EQ(Close(first), kErrBadArg);
  uInt32 s = 0;
  EXPECT_EQ(NCGetSocket(first, &s), kErrBadArg);
  EXPECT_TRUE(NCIsValidConn(second));
  EXPECT_FALSE(NCIsValidConn(second + 0x10000u));  // an index past the table
  // Compiled code asks the same of a connection refnum (kind 5).
  EXPECT_EQ(RefnumIsValid(second, 5), 1);
  EXPECT_EQ(RefnumIsValid(first, 5), 0);
  EXPECT_EQ(RefnumIsValid(second, 2), 0);
}

TEST_P(NetTest, ShutDownReportsEveryPendingRequest) {
  Peer peer;
  NConn id = Connect(peer);
  NCNetAddr here = Loopback(0);
  NConn listener = 0;
  ASSERT_EQ(Call([&] { return NCCreateListener(&here, 0, Record, 2, &listener); }), kNoErr);
  char buf[10];
  int32 count = 10;
  EXPECT_EQ(Read(id, buf, &count, -1, 1), kErrNetInProgress);
  // Called straight from the test's thread in both variants. The record is read without pumping,
  // so the reports must have been made before the call returns. TearDown calls it a second time,
  // which has to be harmless.
  NCShutdown();
  std::vector<Seen> s = SeenNow();
  ASSERT_EQ(s.size(), 2u);
  std::map<uInt32, NCReportRec> byArg;
  // Looked up by argument, because the order in which different connections report is not part of
  // the rule.
  for (const Seen& x : s) byArg[x.report.arg] = x.report;
  EXPECT_EQ(byArg[1].kind, kNCReportRead);
  EXPECT_EQ(byArg[1].err, kErrNetClosed);
  EXPECT_EQ(byArg[2].kind, kNCReportAccept);
  EXPECT_EQ(byArg[2].err, kErrNetClosed);
  EXPECT_FALSE(NCIsValidConn(id));
  EXPECT_FALSE(NCIsValidConn(listener));
}

TEST_P(NetTest, AReadinessProcedureHearsOfDataWhileNoReadIsPending) {
  Peer peer;
  NConn id = Connect(peer);
  ASSERT_EQ(NCSetNotifyProc(id, Record, 44), kNoErr);
  peer.Send("ping");
  // The notice takes nothing from the stream: the read below still gets all 4 bytes, and gets them
  // at once.
  std::vector<Seen> s = WaitReports(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].report.kind, kNCReportReadable);
  EXPECT_EQ(s[0].report.err, kNoErr);
  EXPECT_EQ(s[0].report.arg, 44u);
  char buf[4];
  int32 count = 4;
  EXPECT_EQ(Read(id, buf, &count, -1, 1), kNoErr);
  EXPECT_EQ(Text(buf, 4), "ping");
}

// ---- Hostile peers and counts ----

TEST_P(NetTest, CountsThatCannotBeMovedAreRefusedBeforeWinsock) {
  Peer peer;
  NConn id = Connect(peer);
  peer.Send("abc");
  ASSERT_TRUE(Waiting(id, 3));
  char buf[8];
  // The count is signed but stands for a size: 0x80000000 is the smallest negative int32, and -1
  // is 4 GiB - 1 when read as unsigned. In these cases count must come back as 0 and no report may
  // follow.
  const struct Case {
    const char* what;
    bool read;
    int32 count;
    bool buffer;
    MgErr want;
  } kCases[] = {
      {"read of 2 GiB", true, int32(0x80000000u), true, kErrBadArg},
      {"read of 4 GiB - 1", true, -1, true, kErrBadArg},
      {"write of 2 GiB", false, int32(0x80000000u), true, kErrBadArg},
      {"read without a buffer", true, 4, false, kErrBadArg},
      {"write without a buffer", false, 4, false, kErrBadArg},
      // A 0-byte receive would answer 0, which reads as the peer's close.
      {"read of 0", true, 0, true, kNoErr},
      {"write of 0", false, 0, true, kNoErr},
  };
  uInt32 arg = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    int32 count = c.count;
    char* b = c.buffer ? buf : nullptr;
    MgErr err = c.read ? Read(id, b, &count, -1, ++arg) : Write(id, b, &count, -1, ++arg);
    EXPECT_EQ(err, c.want);
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(SeenCount(), 0u);
  // Nothing was taken from the stream and the connection still works.
  int32 count = 3;
  // The three bytes sent before the loop are still there, which shows that no refused or empty
  // read consumed any.
  EXPECT_EQ(Read(id, buf, &count, -1, ++arg), kNoErr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Text(buf, 3), "abc");
  EXPECT_EQ(Read(id, buf, nullptr, -1, ++arg), kErrBadArg);
}

TEST_P(NetTest, AFloodFillsOnlyTheCallersCount) {
  Peer peer;
  NConn id = Connect(peer);
  const std::string flood = Pattern(1 << 20, 3);
  // The blocking send of 1 MiB needs reads to make room for it, so it runs beside the loop and not
  // before it.
  std::thread sender([&] { peer.Send(flood); });
  std::vector<char> buf(flood.size() + 1, char(0xEE));
  std::string got;
  uInt32 arg = 0;
  // A read of 100 first, then the rest in pieces of up to 64 KB: each read fills exactly its
  // count and leaves the byte after it alone.
  for (int32 want = 100; got.size() < flood.size() && arg < 100;
       want = int32(std::min<size_t>(65536, flood.size() - got.size()))) {
    int32 count = want;
    // Set again in each round, because a longer read before may have overwritten this place. The
    // pieces are 100, then 15 of 65536, then 65436, which is 17 reads; the bound of 100 on arg
    // stops a loop that makes no progress.
    buf[size_t(want)] = char(0xEE);
    MgErr err = Read(id, buf.data(), &count, -1, ++arg);
    if (err == kErrNetInProgress) {
      std::vector<Seen> s = WaitReports(1);
      // A break and not an ASSERT: returning from the case with the sender still joinable would
      // end the whole process.
      if (s.size() != 1u) break;
      EXPECT_EQ(s[0].report.err, kNoErr);
      // Takes the size from the report, so the checks below serve both ways a read can end.
      count = int32(s[0].report.io.done);
      std::lock_guard<std::mutex> hold(gSeenLock);
      gSeen.clear();
    } else {
      EXPECT_EQ(err, kNoErr);
    }
    EXPECT_EQ(count, want);
    EXPECT_EQ(uInt8(buf[size_t(want)]), 0xEE);
    got.append(buf.data(), size_t(count));
    if (HasFailure()) break;
  }
  sender.join();
  EXPECT_EQ(got, flood);
}

TEST_P(NetTest, AResetUnderAPendingWriteEndsItOnce) {
  Peer peer;
  NConn id = Connect(peer);
  std::vector<char> out(64 << 20, 'y');
  int32 count = int32(out.size());
  ASSERT_EQ(Write(id, out.data(), &count, -1, 1), kErrNetInProgress);
  peer.Reset();
  std::vector<Seen> s = WaitReports(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].report.kind, kNCReportWrite);
  // Which of the two codes comes depends on how the reset meets the pending send, so either is
  // accepted.
  EXPECT_TRUE(s[0].report.err == kErrNetClosed || s[0].report.err == kErrNetAborted) << s[0].report.err;
  EXPECT_LT(s[0].report.io.done, uInt32(out.size()));
  // Further pumps give a second report for the same write the chance to show.
  for (int i = 0; i < 4; ++i) PumpOnce();
  EXPECT_EQ(SeenCount(), 1u);
  EXPECT_EQ(Close(id), kNoErr);
}

// The accept procedure closes every connection it is given, as soon as it is given.
void CloseAccepted(NConn conn, NCReportRec* report) {
  Record(conn, report);
  // The test of err matters: a closing listener reports its own request as an accept with
  // kErrNetClosed, and that brings no new connection to close.
  if (report->kind == kNCReportAccept && report->err == kNoErr) (void)NCCloseConn(conn);
}

TEST_P(NetTest, HundredConnectsAtAListenerReuseTheirRecords) {
  NCNetAddr here = Loopback(0);
  NConn listener = 0;
  ASSERT_EQ(Call([&] { return NCCreateListener(&here, 0, CloseAccepted, 1, &listener); }), kNoErr);
  uInt32 s = 0;
  ASSERT_EQ(NCGetSocket(listener, &s), kNoErr);
  const uInt16 port = LocalPort(SOCKET(s));
  // 25 bursts of 4. Waiting for each burst to be accepted keeps the backlog from overflowing,
  // which would make a connect fail.
  constexpr int kConnects = 100, kBurst = 4;  // bursts below the backlog of 5
  volatile LONG made = 0, failed = 0;
  std::thread peers([&] {
    for (int burst = 0; burst < kConnects / kBurst; ++burst) {
      SOCKET c[kBurst];
      for (SOCKET& x : c) {
        x = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = kLoopback;
        to.sin_port = htons(port);
        if (connect(x, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) InterlockedIncrement(&failed);
        InterlockedIncrement(&made);
      }
      // Waits (bounded) until the run-time accepted the burst, then hangs up.
      for (DWORD t0 = GetTickCount(); SeenCount() < size_t(made) && GetTickCount() - t0 < 10000;) Sleep(1);
      for (SOCKET x : c) closesocket(x);
    }
  });
  // This thread has to pump while the other connects, since the accepts are served from its
  // messages and occurrences.
  EXPECT_TRUE(PumpUntil([&] { return SeenCount() >= size_t(kConnects); }));
  peers.join();
  EXPECT_EQ(failed, 0);
  std::vector<Seen> seen = SeenNow();
  ASSERT_EQ(seen.size(), size_t(kConnects));
  std::map<NConn, int> ids;
  for (const Seen& x : seen) {
    EXPECT_EQ(x.report.kind, kNCReportAccept);
    EXPECT_EQ(x.report.err, kNoErr);
    EXPECT_FALSE(NCIsValidConn(x.conn));  // closed by the procedure
    ++ids[x.conn];
  }
  EXPECT_EQ(ids.size(), size_t(kConnects));  // every id new, though the records are reused
  int32 conns = 0, requests = 0, entries = 0;
  NCCounts(&conns, &requests, &entries);
  // After 100 connections the tables have grown to a handful of records at most, so the closed
  // ones must have been used again.
  EXPECT_LE(entries, 3);
  EXPECT_LE(conns, 2);
  EXPECT_TRUE(NCIsValidConn(listener));
}

// Connections accepted for a listener without a procedure are closed at once: nothing could
// ever close them.
TEST_P(NetTest, AListenerWithoutAProcedureKeepsNothingItAccepts) {
  NCNetAddr here = Loopback(0);
  NConn listener = 0;
  ASSERT_EQ(Call([&] { return NCCreateListener(&here, 0, nullptr, 0, &listener); }), kNoErr);
  uInt32 s = 0;
  ASSERT_EQ(NCGetSocket(listener, &s), kNoErr);
  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = kLoopback;
  to.sin_port = htons(LocalPort(SOCKET(s)));
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // The run-time's close reaches the client as the end of its stream.
  bool ended = PumpUntil([&] {
    char b;
    // Polls with 0 ms, so the pump that has to serve the accept is not held up. A result of 0 is
    // an orderly end and -1 a reset; both count as closed.
    return Peer::Ready(client, false, 0) && recv(client, &b, 1, 0) <= 0;
  });
  EXPECT_TRUE(ended);
  closesocket(client);
  int32 conns = 0, entries = 0;
  NCCounts(&conns, nullptr, &entries);
  EXPECT_EQ(conns, 1);  // the accepted connection's record is back on the free list
  EXPECT_TRUE(NCIsValidConn(listener));
}

TEST_P(NetTest, ACompletionMayCloseItsConnectionOrReadAgain) {
  Peer peer;
  NConn id = Connect(peer);
  struct Chain {
    NConn id;
    char buf[8];
    int reports = 0;
    // -1 marks a call that was not made, so a procedure that did not run cannot pass for a
    // success.
    MgErr again = -1, close = -1;
  };
  // Static because a lambda that serves as a plain procedure pointer cannot capture locals. It
  // outlives the case, so it is reset for the second variant.
  static Chain chain;
  chain = Chain{};
  chain.id = id;
  // First report: reads again from inside the completion; second: closes the connection.
  auto proc = [](NConn conn, NCReportRec* report) {
    Record(conn, report);
    if (++chain.reports == 1) {
      // n ends with this procedure while the new read is still pending, so the case relies on
      // NCRead being done with the pointer when it returns.
      int32 n = 4;
      chain.again = NCRead(
          conn, chain.buf + 4, &n, -1,
          [](NConn c, NCReportRec* r) {
            Record(c, r);
            chain.close = NCCloseConn(c);
          },
          2);
    }
  };
  int32 count = 4;
  EXPECT_EQ(Read(id, chain.buf, &count, -1, 1, proc), kErrNetInProgress);
  peer.Send("abcd");
  ASSERT_EQ(WaitReports(1).size(), 1u);
  // "efgh" is sent after this check, so the inner read must have stayed pending and the second
  // report comes from a later pump, not from inside the first.
  EXPECT_EQ(chain.again, kErrNetInProgress);
  peer.Send("efgh");
  std::vector<Seen> s = WaitReports(2);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].report.arg, 1u);
  EXPECT_EQ(s[1].report.arg, 2u);
  EXPECT_EQ(s[1].report.err, kNoErr);
  EXPECT_EQ(chain.close, kNoErr);
  EXPECT_EQ(Text(chain.buf, 8), "abcdefgh");
  EXPECT_FALSE(NCIsValidConn(id));
}

// Runs the TEST_P cases once per caller; the function gives the variants readable names in place
// of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Callers, NetTest, testing::Values(Caller::kUIThread, Caller::kExecThread),
                         [](const testing::TestParamInfo<Caller>& p) {
                           return p.param == Caller::kUIThread ? std::string("UIThread") : std::string("ExecThread");
                         });

// ---- Names, errors and start-up ----

int gResolves;
std::string gResolved;
hostent gHost;
// The bytes 0A 00 00 0A read the same from both ends, so the value is right in either byte order.
uInt32 gHostAddr = 0x0A00000A;  // 10.0.0.10
// A hostent's address list ends with a null pointer.
char* gHostList[2] = {reinterpret_cast<char*>(&gHostAddr), nullptr};
// Stands in for the resolver and notes how often and for what it was asked. localhost goes to the
// real one, no.such.host fails, and other names get 10.0.0.10. The answer lives in globals because
// the caller uses it after the return.
void* Spy(const char* name) {
  ++gResolves;
  gResolved = name;
  if (std::string(name) == "localhost") return gethostbyname(name);
  gHost.h_name = const_cast<char*>("spied");
  gHost.h_addrtype = AF_INET;
  gHost.h_length = 4;
  gHost.h_addr_list = gHostList;
  return std::string(name) == "no.such.host" ? nullptr : &gHost;
}

TEST(NetNames, NamesResolveAndNumericNamesSkipTheResolver) {
  NCSetResolveProc(Spy);
  char here[256] = "";
  {
    WSADATA data;
    // gethostname needs Winsock started. The start is balanced at once, so the entries tested
    // below do not lean on it.
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    gethostname(here, sizeof here);
    WSACleanup();
  }
  const struct Case {
    const char* name;
    MgErr want;
    uInt32 addr;
    int resolves;
    const char* asked;
  } kCases[] = {
      {"127.0.0.1", kNoErr, kLoopback, 0, ""},
      {"10.1.2.3", kNoErr, 0x0302010A, 0, ""},
      {"", kNoErr, 0x0A00000A, 1, here},  // this host
      {"localhost", kNoErr, kLoopback, 1, "localhost"},
      {"no.such.host", kErrBadArg, 0xFFFFFFFF, 1, "no.such.host"},
      {"1.2.3.4.5", kNoErr, 0x0A00000A, 1, "1.2.3.4.5"},  // digits and dots, yet no address
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gResolves = 0;
    gResolved.clear();
    // The same value as the failing case expects, so that case holds when a failure leaves the
    // address as it was.
    uInt32 addr = 0xFFFFFFFF;
    EXPECT_EQ(NCNameToAddr(testkit::PName(c.name), &addr), c.want);
    EXPECT_EQ(addr, c.addr);
    EXPECT_EQ(gResolves, c.resolves);
    EXPECT_EQ(gResolved, c.asked);
  }
  uInt8 name[256];
  ASSERT_EQ(NCAddrToName(kLoopback, name, 1), kNoErr);
  EXPECT_EQ(testkit::TextOfP(name), "127.0.0.1");
  // By name: the host's name for the loopback address, which resolves back to it.
  ASSERT_EQ(NCAddrToName(kLoopback, name, 0), kNoErr);
  const std::string back = testkit::TextOfP(name);
  EXPECT_FALSE(back.empty());
  NCSetResolveProc(nullptr);
  uInt32 addr = 0;
  EXPECT_EQ(NCNameToAddr(testkit::PName(back), &addr), kNoErr);
  EXPECT_EQ(addr, kLoopback) << back;
  NCShutdown();
}

TEST(NetErrors, WinsockErrorsTranslateToManagerCodes) {
  // Left the Winsock code, right the manager's: 10060 (timed out) gives 56, which is
  // kErrNetTimeout, and 10054 (reset by peer) gives 66, which is kErrNetClosed.
  const struct Case {
    int32 sock;
    MgErr mg;
  } kCases[] = {
      {0, 0},      {10013, 54}, {10049, 54}, {10024, 11}, {10035, 55}, {10036, 55}, {10037, 57}, {10038, 1},
      {10039, 1},  {10040, 1},  {10041, 1},  {10042, 1},  {10043, 1},  {10044, 1},  {10045, 58}, {10046, 58},
      {10047, 58}, {10048, 60}, {10050, 59}, {10051, 59}, {10052, 59}, {10053, 62}, {10054, 66}, {10055, 61},
      {10056, 65}, {10057, 64}, {10060, 56}, {10061, 63}, {10058, 42}, {10004, 42}, {-1, 42},
  };
  for (const Case& c : kCases) EXPECT_EQ(SockToMgErr(c.sock), c.mg) << c.sock;
  // Starts after the table, so the captured lines come from the unknown code alone. It gets 42
  // like some known codes do, but with a message as well.
  testkit::DebugCapture debug;
  EXPECT_EQ(SockToMgErr(10064), 42);
  ASSERT_FALSE(debug.Lines().empty());
  EXPECT_NE(debug.Lines().back().find("SockToMgErr: bogus? sErr=10064: \"\""), std::string::npos);
}

// With "netconn" false every entry answers 53 and nothing is made.
QX_TEST_CHILD(NetSwitchedOffChild) {
  const std::string ini = std::string(arg) + "\\net.ini";
  HANDLE f = CreateFileA(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const char text[] = "[qxrt]\r\nnetconn=False\r\n";
  DWORD wrote = 0;
  // sizeof counts the terminating zero, which must not get into the file.
  WriteFile(f, text, sizeof text - 1, &wrote, nullptr);
  CloseHandle(f);
  std::string a1 = ini;
  // argv holds pointers to writable characters, hence an array and a string's data instead of
  // literals.
  char a0[] = "-pref";
  char* argv[] = {a0, a1.data()};
  ConfigOpen(2, argv);
  if (DeviceInit() != kNoErr) return 10;
  NCNetAddr to = Loopback(80);
  // id and count start at values other than 0, so the check for 0 further down shows that the
  // refusing entries cleared them.
  NConn id = 5;
  char buf[4];
  int32 count = 4;
  uInt32 addr = 0;
  uInt8 name[256];
  // The initializers run in order, so an index in got names the entry called. The id 0x10001 has a
  // non-zero magic and is well formed, yet the switch has to be answered before the id is looked
  // at.
  const MgErr got[] = {
      NCInit(),
      NCOpenConn(&to, Record, 0, -1, &id),
      NCOpenConnFrom(&to, &to, Record, 0, -1, &id),
      NCCreateListener(&to, 0, Record, 0, &id),
      NCRead(0x10001, buf, &count, -1, Record, 0),
      NCWrite(0x10001, buf, &count, -1, Record, 0),
      NCNameToAddr(testkit::PName("127.0.0.1"), &addr),
      NCAddrToName(kLoopback, name, 1),
  };
  // The exit code names the entry and its answer: NCRead, index 4, answering 1 gives 100 + 20 + 4
  // = 124.
  for (size_t i = 0; i < sizeof got / sizeof got[0]; ++i)
    if (got[i] != kErrNotSupported) return int(100 * got[i] + 20 + i);
  if (id != 0 || count != 0) return 30;
  if (NCCloseConn(0x10001) != kErrBadArg) return 31;  // no connection exists
  NCShutdown();
  return 0;
}

TEST(NetStartUp, NetworkingSwitchedOffAnswers53Everywhere) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  // The child gets the directory as its argument and writes net.ini there. It runs as a process of
  // its own, so its configuration does not touch the other tests.
  std::string dir = temp;
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();  // a trailing \ would quote the argument's end
  // 0 is the child's exit code when all its checks held; another value tells which one failed.
  EXPECT_EQ(testkit::RunChild("NetSwitchedOffChild", dir.c_str()), 0);
  DeleteFileA((dir + "\\net.ini").c_str());
}

}  // namespace
