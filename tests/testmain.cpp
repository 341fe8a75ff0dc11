// Test entry shared by the suites: the memory manager is up, failure reports return instead of
// ending the process, alerts are recorded instead of shown, and every test leaves both zones as
// it found them, the process-wide caches released (see testkit.h).
#include <gtest/gtest.h>

#include "testkit.h"

int main(int argc, char** argv) {
  testkit::InstallDefaults();
  if (int code; testkit::RunChildIfAsked(argc, argv, &code)) return code;
  testing::InitGoogleTest(&argc, argv);
  testkit::StartManagers();
  testkit::InstallZoneCheck();
  return RUN_ALL_TESTS();
}
