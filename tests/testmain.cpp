// Test entry shared by the suites: the memory manager is up, failure reports return instead of
// ending the process, and alerts are recorded instead of shown (see testkit.h).
#include <gtest/gtest.h>

#include "testkit.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testkit::InstallDefaults();
  return RUN_ALL_TESTS();
}
