// An instrument over VISA seen from a VI: "VISA Instrument.vi" opens "GPIB0::14::INSTR", writes
// "*IDN?" and reads the reply asynchronously ("syncVisa" false; the simulated library answers each
// transfer after three polls, one on each resume), shows it with the status in hex and closes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "FONTMGR.h"
#include "device.h"
#include "exec.h"
#include "fixtures/visavi_fixtures.inc"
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
#include "visamgr.h"
#include "visasim.h"
#include "visavi/instr_controls.h"
#include "window.h"
#include "config.h"

namespace {

const COLORREF kBack = RGB(0xCC, 0xCC, 0xCC);

class VisaInstrumentVITest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ISetPort(0, nullptr);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    frame_.emplace();
    VisaCloseAll();
    sim_ = std::make_unique<visasim::Sim>("full");
    ASSERT_TRUE(sim_->Loaded());
    VisaSetFolder(visasim::Folder("full").c_str());
    sim_->AddResource("GPIB0::14::INSTR", "QUARVEX SIM 14,REV A");
    sim_->AsyncPolls(3);
    config_ = std::make_unique<testkit::TempConfig>();
    int32 off = 0;
    ASSERT_EQ(WriteConfigValue(kConfigBoolean, reinterpret_cast<ConstPStr>("\x08syncVisa"), &off), kNoErr);
  }
  void TearDown() override {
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
    VisaCloseAll();
    VisaSetFolder(nullptr);
    config_.reset();
    sim_.reset();
    ISetPort(0, nullptr);
    panelkit::EndWindowTest();
  }

  // Opens the VIs and starts the kernel in the user-interface thread, handing back on input as
  // the application does (a thread timer stands for the user's input).
  void Open(int count) {
    for (int i = 0; i < count; ++i) {
      wins_[i] = std::make_unique<panelkit::WindowedVI>(kVisaInstrVI, sizeof kVisaInstrVI, "qxvisavi");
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

  std::unique_ptr<visasim::Sim> sim_;
  std::unique_ptr<testkit::TempConfig> config_;
  UINT_PTR timer_ = 0;
  bool deviceThreads_ = false;
  std::optional<panelkit::DeviceFrame> frame_;
  std::unique_ptr<panelkit::WindowedVI> wins_[2];
};

TEST_F(VisaInstrumentVITest, TheReplyShowsInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  EXPECT_EQ(DoRunCommand(VI(0), 1), kNoErr);
  EXPECT_TRUE(panelkit::RunKernelUntil([&] { return Idle(0); }, 20000, 5));
  Finish();
  EXPECT_EQ(Value(0, QX_REPLY_VALUE), "QUARVEX SIM 14,REV A");
  EXPECT_EQ(Value(0, QX_STATUS_VALUE), "00000000");
  EXPECT_EQ(Word(0, QX_DATA_POLLS), 6u);  // three for the write, three for the read
  EXPECT_EQ(Word(0, QX_DATA_REFNUM), 0u);
  // What the library saw: the session opened, each transfer started and polled to completion,
  // the session closed.
  std::vector<std::string> calls;
  for (const std::string& n : sim_->Names())
    if (n != "viGetAttribute" && n != "viEnableEvent") calls.push_back(n);
  const std::string w = "viWaitOnEvent";
  EXPECT_EQ(calls, (std::vector<std::string>{"viOpenDefaultRM", "viOpen", "viWriteAsync", w, w, w, "viClose",
                                             "viReadAsync", w, w, w, "viClose", "viClose"}));
  EXPECT_EQ(sim_->OpenObjects(), 1);  // the default resource manager only

  HWND host = wins_[0]->host();
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  panelkit::Pump(200, 5);
  const auto shot = panelkit::ShootClient(host, "visa-instrument");
  ASSERT_NE(shot, nullptr);
  // The Reply's text, as the panel draws it, is the host's own text in the part's font.
  int16 origin = 0;
  while (origin < shot->height() && shot->Pixel(2, origin) != kBack) ++origin;
  const Rect reply{int16(80 + origin), 20, int16(100 + origin), 260};
  const ObjID text = OFindPart(wins_[0]->heap(), ObjID(QX_REPLY_OBJ), kPartText, 0);
  ASSERT_NE(text, 0u);
  const TextRecord rec = PanelObj<LabelObject>(wins_[0]->heap(), text)->text;
  ASSERT_NE(rec, nullptr);
  const panelkit::Ink want = panelkit::HostText("QUARVEX SIM 14,REV A", rec, shot->Pixel(reply.left, reply.top));
  EXPECT_GT(want.w * want.h, 0);
  EXPECT_EQ(panelkit::InkOf(*shot, reply), want);
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace
