// Test entry shared by the suites: the memory manager is up, failure reports return instead of
// ending the process, alerts are recorded instead of shown, and every test leaves both zones as
// it found them, the process-wide caches released (see testkit.h).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "testkit.h"

namespace {

// With QX_RUN_ORDER=1 in the environment the run prints the tests it would run, in the order it
// would run them (shuffled when asked), and ends without running any: the list an order-dependent
// failure is bisected from.
class RunOrderPrinter : public testing::EmptyTestEventListener {
 public:
  void OnTestIterationStart(const testing::UnitTest& unit, int) override {
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
      const testing::TestSuite* suite = unit.GetTestSuite(i);
      for (int j = 0; j < suite->total_test_count(); ++j) {
        const testing::TestInfo* test = suite->GetTestInfo(j);
        if (test->should_run()) std::printf("%s.%s\n", suite->name(), test->name());
      }
    }
    std::fflush(stdout);
    ExitProcess(0);
  }
  static bool Asked() {
    char v[8] = "";
    return GetEnvironmentVariableA("QX_RUN_ORDER", v, sizeof v) > 0 && v[0] == '1';
  }
};

}  // namespace

int main(int argc, char** argv) {
  testkit::InstallDefaults();
  if (int code; testkit::RunChildIfAsked(argc, argv, &code)) return code;
  testing::InitGoogleTest(&argc, argv);
  if (RunOrderPrinter::Asked()) testing::UnitTest::GetInstance()->listeners().Append(new RunOrderPrinter);
  testkit::StartManagers();
  testkit::InstallZoneCheck();
  return RUN_ALL_TESTS();
}
