// A VI that talks to a TCP peer on 127.0.0.1: "TCP Echo.vi" connects at its Port, writes its
// Message, reads as many bytes into its Reply indicator and shows the outcome in Error. Its
// compiled diagram reaches the network layer only through the routine table; the completion
// procedure in its code block stores each report in the data space. Run with the kernel on the
// user-interface thread and on the execution thread, against a peer that answers in upper case
// and one that hangs up without answering.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FONTMGR.h"
#include "connect.h"
#include "device.h"
#include "exec.h"
#include "gencode.h"
#include "fixtures/tcpecho_fixtures.inc"
#include "kernel.h"
#include "memory.h"
#include "objlist.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxserver.h"
#include "setstate.h"
#include "support2.h"
#include "tcpecho/echo_controls.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "transact.h"
#include "window.h"

namespace {

// The peer: accepts one connection, reads what comes, answers it in upper case (or hangs up at
// once), then waits for the VI to close. Every wait is bounded.
class EchoPeer {
 public:
  explicit EchoPeer(bool answer) {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listen_, 1);
    int len = sizeof sa;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this, answer] { Serve(answer); });
  }
  ~EchoPeer() {
    thread_.join();
    closesocket(listen_);
    if (started_) WSACleanup();
  }
  EchoPeer(const EchoPeer&) = delete;
  EchoPeer& operator=(const EchoPeer&) = delete;
  uInt16 port() const { return port_; }
  const std::string& heard() const { return heard_; }

 private:
  static bool Readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{20, 0};
    return select(0, &set, nullptr, nullptr, &tv) == 1;
  }
  void Serve(bool answer) {
    if (!Readable(listen_)) return;
    SOCKET c = accept(listen_, nullptr, nullptr);
    if (c == INVALID_SOCKET) return;
    char buf[4096];
    if (Readable(c)) {
      int n = recv(c, buf, sizeof buf, 0);
      if (n > 0) heard_.assign(buf, size_t(n));
    }
    if (answer) {
      std::string upper = heard_;
      for (char& ch : upper) ch = char(toupper(static_cast<unsigned char>(ch)));
      send(c, upper.data(), int(upper.size()), 0);
      // Until the VI closes its end.
      while (Readable(c) && recv(c, buf, sizeof buf, 0) > 0) {}
    }
    closesocket(c);
  }

  bool started_ = false;
  SOCKET listen_ = INVALID_SOCKET;
  uInt16 port_ = 0;
  std::string heard_;
  std::thread thread_;
};

const COLORREF kBack = RGB(0xCC, 0xCC, 0xCC);

using panelkit::HostText;
using panelkit::Ink;
using panelkit::InkOf;

std::string TextOf(LStrHandle h) {
  if (h == nullptr || *h == nullptr) return "";
  return std::string(reinterpret_cast<const char*>((*h)->str), size_t((*h)->cnt));
}
uInt32 Be32(const std::string& s, size_t at) {
  if (s.size() < at + 4) return 0xFFFFFFFF;
  return uInt32(uInt8(s[at])) << 24 | uInt32(uInt8(s[at + 1])) << 16 | uInt32(uInt8(s[at + 2])) << 8 |
         uInt32(uInt8(s[at + 3]));
}

struct Outcome {
  std::string reply;  // the Reply indicator's value, read by its label
  int32 error = -1;   // the Error indicator's value, read by its label
  uInt32 reports = 0;
  std::string heard;
};

class TcpEchoVITest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ISetPort(0, nullptr);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    threads_ = ThreadsAvailable();
    frame_.emplace();
  }
  void TearDown() override {
    StopThreads();
    win_.reset();
    NCShutdown();
    frame_.reset();
    KernelSetDisableExecThreads(1);
    ThreadSetAvailable(threads_);
    RunTimeState.runningCount = 0;
    ISetPort(0, nullptr);
    panelkit::EndWindowTest();
  }

  void Open(bool execThread) {
    win_ = std::make_unique<panelkit::WindowedVI>(kTcpEchoVI, sizeof kTcpEchoVI, "qxtcpecho");
    ASSERT_NO_FATAL_FAILURE(win_->Open());
    vi_ = win_->vi();
    SetForegroundWindow(win_->host());
    panelkit::Pump(200, 5);
    ThreadSetAvailable(1);
    KernelSetDisableExecThreads(execThread ? 0 : 1);
    InitExec();
    InitRunCommand();
    ASSERT_EQ(KernelThreaded(), execThread ? 1 : 0);
    if (!execThread) {
      // As in the application: the kernel hands back when input is pending once the countdown
      // thread ended the slice; a thread timer stands for the user's input. Without them the
      // diagram, which yields while it waits for a report, would keep this thread.
      ASSERT_EQ(DeviceThreadsInit(), kNoErr);
      deviceThreads_ = true;
      KernelServices input{};
      input.inputPending = WInputPending;
      KernelSetServices(&input);
      timer_ = SetTimer(nullptr, 0, 30, nullptr);
    }
  }
  UPtr DS() const { return reinterpret_cast<UPtr>(*(*vi_)->mainDS); }
  bool Idle() const { return ((*vi_)->state & kVIStateExecMask) == kExecReady; }

  // Runs the VI against a peer; the panel stays open for the caller to look at.
  Outcome Run(bool execThread, bool answer) {
    Outcome o;
    Open(execThread);
    if (HasFatalFailure()) return o;
    {
      EchoPeer peer(answer);
      const int32 port = peer.port();
      std::memcpy(DS() + QX_PORT_VALUE, &port, 4);
      EXPECT_EQ(DoRunCommand(vi_, 1), kNoErr);
      EXPECT_TRUE(panelkit::RunKernelUntil([&] { return Idle(); }, 20000, 5));
      std::memcpy(&o.reports, DS() + QX_DATA_REPORTS, 4);
      ShutdownExec();
      StopThreads();
      o.heard = peer.heard();
    }
    // The indicators by label, as the VI server gives them (flattened: a string's length first).
    char msg[kVIServerMsgSize] = "";
    Handle result = nullptr;
    EXPECT_EQ(VIServerGetValues(11, vi_, nullptr, &result, msg), kNoErr) << msg;
    if (result != nullptr) {
      int32 n;
      std::memcpy(&n, *result, 4);
      for (int32 i = 0; i < n; ++i) {
        VIServerListEntry e;
        std::memcpy(&e, *result + 4 + 12 * i, 12);
        const std::string label = TextOf(e.label), value = TextOf(e.value);
        if (label == "Reply" && Be32(value, 0) <= value.size() - 4) o.reply = value.substr(4, Be32(value, 0));
        if (label == "Error") o.error = int32(Be32(value, 0));
        for (Handle x : {reinterpret_cast<Handle>(e.label), e.type, reinterpret_cast<Handle>(e.value)})
          if (x) DZDisposeHandle(x);
      }
      DZDisposeHandle(result);
    }
    return o;
  }
  void Close() {
    if (win_) (void)win_->Close(50);
    win_.reset();
  }
  void StopThreads() {
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    if (deviceThreads_) { EXPECT_EQ(DeviceThreadsShutdown(), kNoErr); }
    deviceThreads_ = false;
  }

  int32 threads_ = 0;
  UINT_PTR timer_ = 0;
  bool deviceThreads_ = false;
  std::optional<panelkit::DeviceFrame> frame_;
  std::unique_ptr<panelkit::WindowedVI> win_;
  VIRecordHandle vi_ = nullptr;
};

TEST_F(TcpEchoVITest, TheReplyOfTheEchoPeerShowsInTheWindow) {
  const Outcome o = Run(false, true);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(o.heard, "hello over tcp");
  EXPECT_EQ(o.reply, "HELLO OVER TCP");
  EXPECT_EQ(o.error, 0);
  // One report for each request that could not finish at once: the connect, the write, the read.
  EXPECT_GE(o.reports, 1u);
  EXPECT_LE(o.reports, 3u);

  HWND host = win_->host();
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  panelkit::Pump(200, 5);
  const auto shot = panelkit::ShootClient(host, "tcp-echo");
  ASSERT_NE(shot, nullptr);
  // The Reply's text, as the panel draws it, is the host's own text in the part's font.
  // The panel's first row in the window lies below the window's bands.
  int16 origin = 0;
  while (origin < shot->height() && shot->Pixel(2, origin) != kBack) ++origin;
  const Rect reply{int16(130 + origin), 20, int16(150 + origin), 220};
  const ObjID text = OFindPart(win_->heap(), ObjID(QX_REPLY_OBJ), kPartText, 0);
  ASSERT_NE(text, 0u);
  const TextRecord rec = PanelObj<LabelObject>(win_->heap(), text)->text;
  ASSERT_NE(rec, nullptr);
  const panelkit::Ink want = panelkit::HostText("HELLO OVER TCP", rec, shot->Pixel(reply.left, reply.top));
  EXPECT_GT(want.w * want.h, 0);
  EXPECT_EQ(InkOf(*shot, reply), want);
  Close();
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

TEST_F(TcpEchoVITest, TheSameTripFromTheExecutionThread) {
  const Outcome o = Run(true, true);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(o.heard, "hello over tcp");
  EXPECT_EQ(o.reply, "HELLO OVER TCP");
  EXPECT_EQ(o.error, 0);
  Close();
}

// A peer that hangs up without answering: the read ends with 66 and the VI shows it.
TEST_F(TcpEchoVITest, APeerThatHangsUpShows66) {
  for (bool execThread : {false, true}) {
    SCOPED_TRACE(execThread ? "execution thread" : "user-interface thread");
    const Outcome o = Run(execThread, false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(o.heard, "hello over tcp");
    EXPECT_EQ(o.reply, "");
    EXPECT_EQ(o.error, kErrNetClosed);
    Close();
  }
}

}  // namespace
