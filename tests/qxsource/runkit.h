// Helpers of the tests of running VIs with their panels in windows: the kernel run live in the
// test's thread, taking turns with the host's messages as in the application, and the host's own
// drawing of a text to compare a panel's text with.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "device.h"
#include "FONTMGR.h"
#include "exec.h"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "panelkit.h"
#include "setstate.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "window.h"

namespace {

// The kernel and the host's messages take turns in this thread, as in the application: once the
// device layer's countdown thread has run the slice down, the kernel hands back when input is
// pending; a thread timer stands for the user's input between the test's own. The countdown runs
// at 1 ms and the timer at the system's shortest period, so that a pass that finds nothing ends
// within about 10 ms instead of a whole countdown period.
class LiveKernel {
 public:
  LiveKernel() : threads_(ThreadsAvailable()), period_(SetCountdownPeriodSeam(1)) {
    ThreadSetAvailable(1);
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    EXPECT_EQ(DeviceThreadsInit(), kNoErr);
    KernelServices input{};
    input.inputPending = WInputPending;
    KernelSetServices(&input);
    timer_ = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, nullptr);
  }
  ~LiveKernel() {
    KillTimer(nullptr, timer_);
    ShutdownExec();
    RunTimeState.runningCount = 0;
    EXPECT_EQ(DeviceThreadsShutdown(), kNoErr);
    (void)SetCountdownPeriodSeam(period_);
    ThreadSetAvailable(threads_);
  }
  LiveKernel(const LiveKernel&) = delete;
  LiveKernel& operator=(const LiveKernel&) = delete;

  // Passes of the window layer's loop (the host's messages and the run-time's events) and kernel
  // slices until done answers true; false when ms pass first.
  template <typename Done> static bool Until(Done done, DWORD ms = 10000) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > ms) return false;
      (void)Pass();
    }
    return true;
  }
  // Until three passes in a row find no message (but the stand-in timer's) in the host's queue nor
  // in the window layer's (a key sent a moment ago may still be on its way: a pass that finds
  // nothing yields a little).
  static bool Quiet(DWORD ms = 5000) {
    int32 quiet = 0;
    return Until(
        [&] {
          const bool found = Pass();
          quiet = found || GetQueueStatus(QS_INPUT | QS_PAINT) != 0 || WCountEvents() > 0 ? 0 : quiet + 1;
          if (!found) Sleep(1);
          return quiet >= 3;
        },
        ms);
  }

 private:
  // One pass; whether it found a message other than the timer's.
  static bool Pass() {
    MSG m;
    const bool found = PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) && m.message != WM_TIMER;
    (void)WEventLoop(0, 0);
    (void)RunExecSlice(1);
    return found;
  }
  int32 threads_;
  uInt32 period_;
  UINT_PTR timer_ = 0;
};

// A test of a running VI's panel in a window: the run-time's pictures made for it, the window
// test begun and ended, and no failure report left behind.
class RunningPanelTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts)); }
  void SetUp() override {
    testkit::ClearAlerts();
    panelkit::BeginWindowTest();
    pictures_.Make();
  }
  void TearDown() override {
    pictures_.Forget();
    panelkit::EndWindowTest();
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  panelkit::RunTimePictures pictures_;
};

// The text as the host alone draws it in black on white, in the host font of a text record, at
// (20, 12) of an 80 x 40 offscreen.
inline std::unique_ptr<panelkit::OffscreenDIB> HostText(const std::string& text, TextRecord rec) {
  auto dib = std::make_unique<panelkit::OffscreenDIB>(80, 40, RGB(255, 255, 255));
  const FontEntry* font = TFontEntry(TGetFontRef(rec));
  if (font == nullptr || font->hostFont == nullptr) return nullptr;
  HGDIOBJ old = SelectObject(dib->DC(), static_cast<HFONT>(font->hostFont));
  SetTextColor(dib->DC(), RGB(0, 0, 0));
  SetBkMode(dib->DC(), TRANSPARENT);
  TextOutA(dib->DC(), 20, 12, text.data(), int(text.size()));
  SelectObject(dib->DC(), old);
  return dib;
}
// Whether the box of the screen shows the host's text: at some placement every pixel of the box
// equals the host's pixel, and the box holds most of the host's ink (a glyph's edge may lie
// under the field's frame).
inline bool ShowsHostText(const panelkit::OffscreenDIB& screen, RECT box, const panelkit::OffscreenDIB& host) {
  const COLORREF white = RGB(255, 255, 255);
  int32 hostInk = 0;
  for (int y = 0; y < host.height(); ++y)
    for (int x = 0; x < host.width(); ++x) hostInk += host.Pixel(x, y) != white;
  const int bw = box.right - box.left, bh = box.bottom - box.top;
  for (int dy = 0; dy + bh <= host.height(); ++dy)
    for (int dx = 0; dx + bw <= host.width(); ++dx) {
      int32 ink = 0;
      bool same = true;
      for (int y = 0; y < bh && same; ++y)
        for (int x = 0; x < bw && same; ++x) {
          const COLORREF c = host.Pixel(dx + x, dy + y);
          same = screen.Pixel(box.left + x, box.top + y) == c;
          ink += c != white;
        }
      if (same && ink > 0 && ink * 10 >= hostInk * 7) return true;
    }
  return false;
}

// A VI whose compiled diagram runs once to its end in its panel's window, the kernel on the
// user-interface thread or on the execution thread (whose requests go to the main frame).
class DiagramVITest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ISetPort(0, nullptr);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    threads_ = ThreadsAvailable();
    frame_ = std::make_unique<panelkit::DeviceFrame>();
  }
  void TearDown() override {
    if (win_ != nullptr) (void)win_->Close(50);
    win_.reset();
    frame_.reset();
    KernelSetDisableExecThreads(1);
    ThreadSetAvailable(threads_);
    RunTimeState.runningCount = 0;
    ISetPort(0, nullptr);
    panelkit::EndWindowTest();
  }
  // Opens the VI in its window and runs it until it is ready again (the kernel left running:
  // Close ends it).
  void OpenAndRun(const unsigned char* bytes, size_t size, const char* stem, bool execThread) {
    win_ = std::make_unique<panelkit::WindowedVI>(bytes, size, stem);
    ASSERT_NO_FATAL_FAILURE(win_->Open());
    vi_ = win_->vi();
    SetForegroundWindow(win_->host());
    panelkit::Pump(200, 5);
    if (execThread) ThreadSetAvailable(1);
    KernelSetDisableExecThreads(execThread ? 0 : 1);
    InitExec();
    InitRunCommand();
    ASSERT_EQ(KernelThreaded(), execThread ? 1 : 0);
    ASSERT_EQ(DoRunCommand(vi_, 1), kNoErr);
    auto idle = [&] { return ((*vi_)->state & kVIStateExecMask) == kExecReady; };
    (void)panelkit::RunKernelUntil(idle, 20000, 5);
    ASSERT_TRUE(idle());
  }
  // The window redrawn and shot under the name (none: no shot), the kernel shut down, the VI closed.
  void Close(const char* shotName) {
    if (win_ == nullptr) return;
    if (shotName != nullptr) {
      RedrawWindow(win_->host(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      panelkit::Pump(150, 5);
      (void)panelkit::ShootClient(win_->host(), shotName);
    }
    ShutdownExec();
    (void)win_->Close(50);
    win_.reset();
  }
  // A data member of the VI's data space.
  template <typename T> T At(uInt32 off) const {
    T v;
    std::memcpy(&v, reinterpret_cast<const uInt8*>(*(*vi_)->mainDS) + off, sizeof v);
    return v;
  }

  int32 threads_ = 0;
  std::unique_ptr<panelkit::DeviceFrame> frame_;
  std::unique_ptr<panelkit::WindowedVI> win_;
  VIRecordHandle vi_ = nullptr;
};

}  // namespace
