// Test entry shared by the suites: the memory manager is up, failure reports return instead of
// ending the process, and alerts are recorded instead of shown (see testkit.h).
#include <gtest/gtest.h>

#include "testkit.h"

int main(int argc, char** argv) {
  testkit::InstallDefaults();
  if (int code; testkit::RunChildIfAsked(argc, argv, &code)) return code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
