// Instruments on a GPIB bus seen from VIs: "GPIB Instrument.vi" writes "*IDN?" to 0:14, reads the
// reply asynchronously (the simulated driver answers after three polls, one on each resume) and
// shows it with the status in hex; "GPIB Instrument 2.vi" does the same with 0:15. Run together
// they share board 0 through its wait lock, which the driver's call log shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/gpibvi_fixtures.inc"
#include "gpibsim.h"
#include "gpibvi/instr_controls.h"
#include "instrvi.h"

namespace {

class GpibInstrumentVITest : public instrvi::InstrumentVITest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BeginWindows());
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
    CloseWindows();
    GpibResetManager();
    GpibDriverSetFolder(nullptr);
    EndWindows();
  }
  void Open(int count) {
    static const instrvi::VIImage kVIs[2] = {{kGpibInstrVI, sizeof kGpibInstrVI, "qxgpibvi"},
                                             {kGpibInstr2VI, sizeof kGpibInstr2VI, "qxgpibvi2"}};
    ASSERT_NO_FATAL_FAILURE(InstrumentVITest::Open(kVIs, count));
  }

  gpibsim::Sim sim_;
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

  ASSERT_NO_FATAL_FAILURE(
      CheckTextPixels("gpib-instrument", QX_REPLY_OBJ, Rect{80, 20, 100, 260}, "QUARVEX SIM 14,REV A"));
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
