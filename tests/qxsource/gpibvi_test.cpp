// Instruments on a GPIB bus seen from VIs: "GPIB Instrument.vi" writes "*IDN?" to 0:14, reads the
// reply asynchronously (the simulated driver answers after three polls, one on each resume) and
// shows it with the status in hex; "GPIB Instrument 2.vi" does the same with 0:15. Run together
// they share board 0 through its wait lock, which the driver's call log shows.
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
#include "fixtures/gpibvi_fixtures.inc"
#include "gencode.h"
#include "gpibsim.h"
#include "gpibvi/instr_controls.h"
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

namespace {

const COLORREF kBack = RGB(0xCC, 0xCC, 0xCC);

class GpibInstrumentVITest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ISetPort(0, nullptr);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    frame_.emplace();
    GpibResetManager();
    GpibDriverSetFolder(gpibsim::Folder("full").c_str());
    ASSERT_TRUE(GpibBindDriver(14));
    ASSERT_TRUE(sim_.Load());
    sim_.Reset();
    sim_.Reply(14, "QUARVEX SIM 14,REV A\n");
    sim_.Reply(15, "MEAS 1.25V\n");
    sim_.AsyncPolls(3);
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
    GpibResetManager();
    GpibDriverSetFolder(nullptr);
    ISetPort(0, nullptr);
    panelkit::EndWindowTest();
  }

  // Opens the VIs and starts the kernel in the user-interface thread, handing back on input as
  // the application does (a thread timer stands for the user's input).
  void Open(int count) {
    static const unsigned char* const kVIs[2] = {kGpibInstrVI, kGpibInstr2VI};
    static const size_t kSizes[2] = {sizeof kGpibInstrVI, sizeof kGpibInstr2VI};
    for (int i = 0; i < count; ++i) {
      wins_[i] = std::make_unique<panelkit::WindowedVI>(kVIs[i], kSizes[i], i == 0 ? "qxgpibvi" : "qxgpibvi2");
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

  gpibsim::Sim sim_;
  UINT_PTR timer_ = 0;
  bool deviceThreads_ = false;
  std::optional<panelkit::DeviceFrame> frame_;
  std::unique_ptr<panelkit::WindowedVI> wins_[2];
};

TEST_F(GpibInstrumentVITest, TheReplyShowsInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  EXPECT_EQ(DoRunCommand(VI(0), 1), kNoErr);
  EXPECT_TRUE(panelkit::RunKernelUntil([&] { return Idle(0); }, 20000, 5));
  Finish();
  EXPECT_EQ(Value(0, QX_REPLY_VALUE), "QUARVEX SIM 14,REV A");
  EXPECT_EQ(Value(0, QX_STATUS_VALUE), "2100");  // END and I/O complete
  EXPECT_EQ(Word(0, QX_DATA_POLLS), 3u);
  // What the driver saw: the device opened, the command with its line feed and END, the read
  // started and polled until it completed.
  const std::vector<gpibsim::LogEntry> log = sim_.Log();
  const gpibsim::Sim& sim = sim_;
  EXPECT_EQ(sim.Calls(), (std::vector<std::string>{"18(0,14,0,13,1,0)", "17(10,6,1)", "53(10,*,6)", "21(10,5130)",
                                                   "38(10,*,100)", "52(10,0)", "52(10,0)", "52(10,0)"}));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(log[2].data), size_t(log[2].datalen)), "*IDN?\n");
  EXPECT_EQ(log[2].end, 1);
  EXPECT_EQ(Value(0, QX_COMMAND_VALUE), "*IDN?");

  HWND host = wins_[0]->host();
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  panelkit::Pump(200, 5);
  const auto shot = panelkit::ShootClient(host, "gpib-instrument");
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

TEST_F(GpibInstrumentVITest, TwoVIsOnOneBoardTakeTurnsThroughItsLock) {
  ASSERT_NO_FATAL_FAILURE(Open(2));
  EXPECT_EQ(DoRunCommand(VI(0), 1), kNoErr);
  EXPECT_EQ(DoRunCommand(VI(1), 1), kNoErr);
  EXPECT_TRUE(panelkit::RunKernelUntil([&] { return Idle(0) && Idle(1); }, 20000, 5));
  Finish();
  EXPECT_EQ(Value(0, QX_REPLY_VALUE), "QUARVEX SIM 14,REV A");
  EXPECT_EQ(Value(1, QX_REPLY_VALUE), "MEAS 1.25V");
  // Each device's calls, from its opening to its last poll, form one run of the log.
  const std::vector<gpibsim::LogEntry> log = sim_.Log();
  int first[2] = {-1, -1}, last[2] = {-1, -1}, ud[2] = {-1, -1};
  for (size_t i = 0; i < log.size(); ++i) {
    const gpibsim::LogEntry& e = log[i];
    for (int k = 0; k < 2; ++k) {
      bool opens = e.ordinal == 18 && e.args[1] == 14 + k;
      if (opens) ud[k] = 10 + (ud[1 - k] >= 0 ? 1 : 0);
      if (opens || (ud[k] >= 0 && e.ordinal != 18 && e.args[0] == ud[k])) {
        if (first[k] < 0) first[k] = int(i);
        last[k] = int(i);
      }
    }
  }
  ASSERT_GE(first[0], 0);
  ASSERT_GE(first[1], 0);
  EXPECT_TRUE(last[0] < first[1] || last[1] < first[0])
      << "0:14 " << first[0] << ".." << last[0] << ", 0:15 " << first[1] << ".." << last[1];
  EXPECT_EQ(last[0] - first[0], last[1] - first[1]);  // the same sequence for both
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace
