// An instrument over VISA seen from a VI: "VISA Instrument.vi" opens "GPIB0::14::INSTR", writes
// "*IDN?" and reads the reply asynchronously ("syncVisa" false; the simulated library answers each
// transfer after three polls, one on each resume), shows it with the status in hex and closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "fixtures/visavi_fixtures.inc"
#include "instrvi.h"
#include "visamgr.h"
#include "visasim.h"
#include "visavi/instr_controls.h"

namespace {

class VisaInstrumentVITest : public instrvi::InstrumentVITest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BeginWindows());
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
    CloseWindows();
    VisaCloseAll();
    VisaSetFolder(nullptr);
    config_.reset();
    sim_.reset();
    EndWindows();
  }
  void Open() {
    static const instrvi::VIImage kVI = {kVisaInstrVI, sizeof kVisaInstrVI, "qxvisavi"};
    ASSERT_NO_FATAL_FAILURE(InstrumentVITest::Open(&kVI, 1));
  }

  std::unique_ptr<visasim::Sim> sim_;
  std::unique_ptr<testkit::TempConfig> config_;
};

TEST_F(VisaInstrumentVITest, TheReplyShowsInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Open());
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

  ASSERT_NO_FATAL_FAILURE(
      CheckTextPixels("visa-instrument", QX_REPLY_OBJ, Rect{80, 20, 100, 260}, "QUARVEX SIM 14,REV A"));
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace
