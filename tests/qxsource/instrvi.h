// Instrument VIs run in windows, as the GPIB and VISA VI tests use them: the window and kernel
// set-up, the VIs' data, and the check of a String indicator's text pixels in a screenshot.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "FONTMGR.h"
#include "device.h"
#include "exec.h"
#include "gencode.h"
#include "kernel.h"
#include "memory.h"
#include "objlist.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxserver.h"
#include "setstate.h"
#include "support2.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "transact.h"
#include "window.h"

namespace instrvi {

const COLORREF kBack = RGB(0xCC, 0xCC, 0xCC);

struct VIImage {
  const unsigned char* data;
  size_t size;
  const char* name;
};

class InstrumentVITest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void BeginWindows() {
    ISetPort(0, nullptr);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    frame_.emplace();
  }
  // Stops the kernel's helpers and closes the windows; EndWindows ends the window test.
  void CloseWindows() {
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    if (deviceThreads_) { EXPECT_EQ(DeviceThreadsShutdown(), kNoErr); }
    deviceThreads_ = false;
    for (auto& w : wins_)
      if (w) (void)w->Close(50);
    wins_[0].reset();
    wins_[1].reset();
    frame_.reset();
    RunTimeState.runningCount = 0;
  }
  void EndWindows() {
    ISetPort(0, nullptr);
    panelkit::EndWindowTest();
  }

  // Opens the VIs and starts the kernel in the user-interface thread, handing back on input as
  // the application does (a thread timer stands for the user's input).
  void Open(const VIImage* vis, int count) {
    for (int i = 0; i < count; ++i) {
      wins_[i] = std::make_unique<panelkit::WindowedVI>(vis[i].data, vis[i].size, vis[i].name);
      ASSERT_NO_FATAL_FAILURE(wins_[i]->Open());
    }
    SetForegroundWindow(wins_[0]->host());
    panelkit::Pump(200, 5);
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    ASSERT_EQ(DeviceThreadsInit(), kNoErr);
    deviceThreads_ = true;
    KernelServices input{};
    input.inputPending = WInputPending;
    KernelSetServices(&input);
    timer_ = SetTimer(nullptr, 0, 30, nullptr);
  }
  VIRecordHandle VI(int i) const { return wins_[i]->vi(); }
  UPtr DS(int i) const { return reinterpret_cast<UPtr>(*(*VI(i))->mainDS); }
  bool Idle(int i) const { return ((*VI(i))->state & kVIStateExecMask) == kExecReady; }
  std::string Value(int i, uInt32 offset) const {
    LStrHandle h;
    std::memcpy(&h, DS(i) + offset, 4);
    if (h == nullptr || *h == nullptr) return "";
    return std::string(reinterpret_cast<const char*>((*h)->str), size_t((*h)->cnt));
  }
  uInt32 Word(int i, uInt32 offset) const {
    uInt32 v;
    std::memcpy(&v, DS(i) + offset, 4);
    return v;
  }
  void Finish() {
    ShutdownExec();
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    EXPECT_EQ(DeviceThreadsShutdown(), kNoErr);
    deviceThreads_ = false;
  }

  // Shoots the first window as `shotName` and checks that the indicator's text, as the panel
  // draws it at `bounds` (panel coordinates), is the host's own text in the part's font.
  void CheckTextPixels(const char* shotName, uInt32 object, Rect bounds, const char* text) {
    HWND host = wins_[0]->host();
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    panelkit::Pump(200, 5);
    const auto shot = panelkit::ShootClient(host, shotName);
    ASSERT_NE(shot, nullptr);
    int16 origin = 0;
    while (origin < shot->height() && shot->Pixel(2, origin) != kBack) ++origin;
    const Rect at{int16(bounds.top + origin), bounds.left, int16(bounds.bottom + origin), bounds.right};
    const ObjID part = OFindPart(wins_[0]->heap(), ObjID(object), kPartText, 0);
    ASSERT_NE(part, 0u);
    const TextRecord rec = PanelObj<LabelObject>(wins_[0]->heap(), part)->text;
    ASSERT_NE(rec, nullptr);
    const panelkit::Ink want = panelkit::HostText(text, rec, shot->Pixel(at.left, at.top));
    EXPECT_GT(want.w * want.h, 0);
    EXPECT_EQ(panelkit::InkOf(*shot, at), want);
  }

  UINT_PTR timer_ = 0;
  bool deviceThreads_ = false;
  std::optional<panelkit::DeviceFrame> frame_;
  std::unique_ptr<panelkit::WindowedVI> wins_[2];
};

}  // namespace instrvi
