// A second start's hand-over to the running instance, against a stand-in instance in another
// process (tools/ddepeer.cpp): every file and then "activate" reach it in order while the
// caller's own queued messages stay queued and what the instance sends meanwhile is answered; an
// instance that does not answer is given up after the time-out with a debug line, the rest of
// the files not sent; no instance at all answers 0 at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "livekit.h"
#include "testkit.h"
#include "window.h"

namespace {

using namespace livekit;

constexpr UINT kPosted = WM_APP + 17;
constexpr LRESULT kProbeAnswer = 1234;
UINT gProbe;
int gPostedSeen, gProbesSeen;

LRESULT CALLBACK CallerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kPosted) {
    ++gPostedSeen;
    return 0;
  }
  if (msg == gProbe && gProbe != 0) {
    ++gProbesSeen;
    return kProbeAnswer;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back(text.substr(at, nl - at - (nl > at && text[nl - 1] == '\r' ? 1 : 0)));
  return out;
}

// Waits, up to kStartMs, for cond or the peer's end while this thread answers what is sent to its
// windows: the peer's service registration asks every top-level window.
template <typename Cond> bool PumpUntil(HANDLE peer, Cond cond) {
  for (const DWORD start = GetTickCount(); GetTickCount() - start < kStartMs;) {
    if (cond()) return true;
    if (MsgWaitForMultipleObjects(1, &peer, FALSE, 20, QS_SENDMESSAGE) == WAIT_OBJECT_0) return cond();
    MSG m;
    (void)PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  return cond();
}

// The peer's exit code once it ended (-1 when it did not in time).
int PeerEnd(Child& peer) {
  (void)PumpUntil(peer.pi.hProcess, [] { return false; });
  return peer.Wait(0);
}

std::string FullPath(const char* name) {
  char full[MAX_PATH];
  GetFullPathNameA(name, MAX_PATH, full, nullptr);
  return full;
}

// A window of the caller's own, with a message posted to it and a quit request queued before
// each hand-over; the peer's log in a temporary file.
class ForwardTest : public testing::Test {
 protected:
  void SetUp() override {
    gProbe = RegisterWindowMessageA("QXddePeerProbe");
    gPostedSeen = gProbesSeen = 0;
    WNDCLASSA wc{};
    wc.lpfnWndProc = CallerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QXForwardCaller";
    RegisterClassA(&wc);
    caller_ = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, -10000, -10000, 10, 10, nullptr, nullptr, wc.hInstance,
                              nullptr);
    ASSERT_NE(caller_, nullptr);
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    static int serial;
    log_ = std::string(tmp) + "qxforward" + testkit::RunTag() + "_" + std::to_string(serial++) + ".log";
    DeleteFileA(log_.c_str());
  }
  void TearDown() override {
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    DestroyWindow(caller_);
    UnregisterClassA("QXForwardCaller", GetModuleHandleA(nullptr));
    WSetForwardTimeoutSeam(0);
    DeleteFileA(log_.c_str());
  }
  // Starts the peer in the mode, probing the caller's window, and waits until it serves.
  bool StartPeer(Child& peer, const char* mode) {
    char hwnd[16];
    snprintf(hwnd, sizeof hwnd, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(caller_)));
    if (!peer.Start(BuildDir() + "qxddepeer.exe", std::string(mode) + " \"" + log_ + "\" " + hwnd, nullptr))
      return false;
    return PumpUntil(peer.pi.hProcess, [&] { return testkit::ReadAll(log_).find("ready\n") == 0; });
  }
  // Runs the hand-over of the arguments with the caller's messages queued: its answer, and
  // whether both queued messages were still there, undispatched, after it.
  int Forward(std::vector<std::string> args, bool* queueKept) {
    PostMessageA(caller_, kPosted, 0, 0);
    PostQuitMessage(7);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const int answer = ForwardToRunningInstance(int32(argv.size()), argv.data());
    const bool notDispatched = gPostedSeen == 0;
    MSG m;
    const bool posted = PeekMessageA(&m, caller_, kPosted, kPosted, PM_REMOVE) != 0;
    const bool gotQuit = PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    const bool quit = gotQuit && m.wParam == 7;
    *queueKept = notDispatched && posted && quit;
    return answer;
  }
  HWND caller_ = nullptr;
  std::string log_;
};

TEST_F(ForwardTest, EveryFileThenActivateReachesTheInstanceAndTheCallersQueueIsLeftAlone) {
  Child peer;
  ASSERT_TRUE(StartPeer(peer, "answer"));
  bool kept = false;
  EXPECT_EQ(Forward({"a.vi", "-pref", "skipped.ini", "", "sub\\b c.vi"}, &kept), 1);
  EXPECT_TRUE(kept) << "the caller's own messages were taken while the hand-over waited";
  EXPECT_EQ(PeerEnd(peer), 0);
  // Each command was served only after the caller's window answered the probe sent meanwhile.
  const std::vector<std::string> want = {
      "ready",      "open(" + FullPath("a.vi") + ")",
      "probe=1234", "open(" + FullPath("sub\\b c.vi") + ")",
      "probe=1234", "activate",
      "probe=1234", "disconnect",
  };
  EXPECT_EQ(Lines(testkit::ReadAll(log_)), want);
  EXPECT_EQ(gProbesSeen, 3);
}

TEST_F(ForwardTest, AnInstanceThatDoesNotAnswerIsGivenUpAfterTheTimeOut) {
  Child peer;
  ASSERT_TRUE(StartPeer(peer, "silent"));
  WSetForwardTimeoutSeam(300);
  testkit::DebugCapture debug;
  bool kept = false;
  const DWORD start = GetTickCount();
  EXPECT_EQ(Forward({"a.vi", "b.vi"}, &kept), 0);
  EXPECT_LT(GetTickCount() - start, DWORD(kDdeForwardTimeoutMs));
  EXPECT_TRUE(kept);
  const std::string first = "open(" + FullPath("a.vi") + ")";
  bool reported = false;
  for (const std::string& l : debug.Lines())
    reported = reported || l.find("ForwardToRunningInstance: the running instance did not answer \"" + first +
                                  "\" within 300 ms") != std::string::npos;
  EXPECT_TRUE(reported) << (debug.Lines().empty() ? "" : debug.Lines().back());
  EXPECT_EQ(PeerEnd(peer), 0);
  // The second file and "activate" were not sent to an instance that took not even the first.
  const std::vector<std::string> want = {"ready", first, "probe=1234", "disconnect"};
  EXPECT_EQ(Lines(testkit::ReadAll(log_)), want);
}

TEST_F(ForwardTest, WithoutARunningInstanceNothingIsHandedOver) {
  bool kept = false;
  EXPECT_EQ(Forward({"a.vi"}, &kept), 0);
  EXPECT_TRUE(kept);
}

}  // namespace
