// "Routine Walk.vi" (tests/qxsource/fixtures/load/rtwalk.json, diagram codeblocks/rtwalk.c)
// calls routine-table entries from compiled code, through the table its code was fixed up
// against: every provided entry that takes no argument or only values, with harmless inputs
// (four words of 1), and finds none of them answered by the absent-routine stub.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codeblocks/rtwalk_controls.h"
#include "fixtures/load_fixtures.inc"
#include "gencode.h"
#include "runkit.h"

namespace {

// The entries called: index and routine, every one a plain cdecl routine of value arguments
// only. Left out of them: the numeric kernel (register convention), routines that change what
// the run-time or the host does (quit, the event loop, mouse capture, the clipboard, shut-down
// and start-up steps, the kernel's queues, id counters), allocators (their blocks would leak)
// and drawing into the current port.
constexpr struct Entry {
  int32 index;
  const char* routine;
} kEntries[] = {
    {4, "Abs"},
    {5, "Min"},
    {6, "Max"},
    {7, "IsDigit"},
    {8, "IsAlpha"},
    {9, "IsLower"},
    {10, "IsUpper"},
    {11, "RoundToInt32"},
    {45, "SupportReturnZero"},
    {63, "NumTypeSize"},
    {64, "NumTypeClass"},
    {65, "HexDigitChar"},
    {69, "PinRange"},
    {70, "RoundToMultiple"},
    {96, "MilliTicks"},
    {97, "GetSecsNow"},
    {104, "SupportNoOp"},
    {105, "TimeLock"},
    {106, "TimeUnlock"},
    {143, "WSleep"},
    {151, "WReturnZero"},
    {152, "WInputPending"},
    {205, "DdeNullEntry"},
    {206, "ColorNullEntry"},
    {207, "ColorReturnZero"},
    {213, "DIndexToColor"},
    {214, "DIndexToPaletteColor"},
    {215, "DColorToHostIndex"},
    {446, "DBRoutineNoOp"},
    {450, "DBNoEffect"},
    {668, "ObjReturnFirstArg"},
    {672, "ObjHeapReturnZero"},
    {779, "ExecNullHook"},
    {810, "CharClass"},
    {861, "TickDiff"},
    {866, "PortInByte"},
    {867, "PortInWord"},
    {868, "PortOutByte"},
    {869, "PortOutWord"},
    {886, "RefnumIsValid"},
    {912, "DlgNullEntry"},
    {943, "WPassThrough"},
    {944, "WNoOp"},
    {975, "AZZoneNoOp"},
    {976, "DZZoneNoOp"},
    {992, "WAtTopLevel"},
    {1001, "FApplyUMask"},
    {1018, "DHostIndexToIndex"},
    {1035, "ToUpper"},
    {1036, "ToLower"},
    {1057, "IsFileRefnum"},
    {1069, "RTNullEntry"},
    {1071, "HelpNullEntry"},
    {1073, "DBReturnZeroB"},
    {1090, "GetFunnyQCountdown"},
    {1448, "NCNullEntry1448"},
    {1449, "NCNullEntry1449"},
    {1450, "NCNullEntry1450"},
    {1459, "IntMul32"},
    {1460, "UIntMul32"},
    {1461, "IntDiv32"},
    {1462, "UIntDiv32"},
    {1512, "ProfileNoOp"},
    {1527, "VisaNullEntry1527"},
    {1528, "VisaNullEntry1528"},
    {1546, "RunGlueNullEntry1546"},
    {1550, "DBReturnZero"},
    {1552, "RunGlueNullEntry1552"},
    {1553, "CodeNullEntry"},
    {1563, "IsPunct"},
    {1567, "QuitNullEntry1567"},
    {1568, "QuitNullEntry1568"},
    {1584, "ReturnNotSupported"},
    {1590, "FileRTStubEmpty"},
    {1591, "FileRTStubZero"},
    {1592, "PanelReturnZero1592"},
    {1593, "PanelReturnZero1593"},
};
constexpr int32 kAbsentEntry = 95;  // a row the table lists as absent

class RoutineWalkTest : public RunningPanelTest {
 protected:
  // Runs the walk over the list (ended by -1) and answers the VI's calls indicator, -1 when the
  // run did not end; the debug lines it wrote are kept.
  int32 Walk(std::vector<int32> list) {
    list.push_back(-1);
    panelkit::WindowedVI win(kLoadVI_rtwalk, sizeof kLoadVI_rtwalk, "qxrtwalk");
    EXPECT_NO_FATAL_FAILURE(win.Open());
    VIRecordHandle vi = win.vi();
    if (vi == nullptr) return -1;
    UPtr ds = reinterpret_cast<UPtr>(*(*vi)->mainDS);
    const uInt32 at = uInt32(reinterpret_cast<uintptr_t>(list.data()));
    std::memcpy(ds + QX_DATA_LIST, &at, 4);
    int32 calls = -1;
    {
      testkit::DebugCapture capture;
      LiveKernel kernel;
      EXPECT_EQ(DoRunCommand(vi, 1), kNoErr);
      const bool done =
          LiveKernel::Until([&] { return ((*vi)->state & kVIStateExecMask) == uInt32(kExecReady); });
      EXPECT_TRUE(done);
      lines_ = capture.Lines();
      if (done) std::memcpy(&calls, reinterpret_cast<UPtr>(*(*vi)->mainDS) + QX_CALLS_VALUE, 4);
    }
    EXPECT_EQ(win.Close(), 0);
    return calls;
  }
  int32 AbsentReports() const {
    int32 n = 0;
    for (const std::string& l : lines_) n += l.find("non existant Quarvex routine") != std::string::npos;
    return n;
  }
  std::vector<std::string> lines_;
};

TEST_F(RoutineWalkTest, EveryValueEntryCalledFromCompiledCodeHasItsRoutine) {
  std::vector<int32> list;
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.index);
    EXPECT_STREQ(QXRTRows[e.index].routine, e.routine);
    EXPECT_EQ(QXRTRows[e.index].status, kQXRTProvided);
    list.push_back(e.index);
  }
  EXPECT_EQ(Walk(list), int32(list.size()));
  EXPECT_EQ(AbsentReports(), 0);
}

// The walk sees the stub when an entry has none: one absent row among the provided ones gives
// exactly one report, and the walk goes on.
TEST_F(RoutineWalkTest, AnAbsentEntryAmongThemIsReportedOnce) {
  ASSERT_EQ(QXRTRows[kAbsentEntry].status, kQXRTAbsent);
  EXPECT_EQ(Walk({4, kAbsentEntry, 5}), 3);
  EXPECT_EQ(AbsentReports(), 1);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
}

}  // namespace
