// The child-process kit: a child that crashes ends at once with its exception code as its exit
// code (no crash debugger is started for it), so a crashing test fails instead of waiting.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "testkit.h"

namespace {

QX_TEST_CHILD(TestKitCrashingChild) {
  if (std::strcmp(arg, "fault") == 0) {
    // A store into reserved memory that has no access.
    auto* page = static_cast<volatile int*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    *page = 1;
    return 0;
  }
  RaiseException(DWORD(std::strtoul(arg, nullptr, 16)), EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}

// Raised exceptions end the child with exactly their code. A hardware fault ends it with an
// exception code too; which one is the host's business (the emulator of some hosts reports a
// store into no-access memory as an illegal instruction), so only its severity is checked.
// A child held by a crash debugger does not end in time and answers -1.
TEST(TestKit, CrashingChildEndsWithItsExceptionCode) {
  struct Case {
    const char* arg;
    DWORD code, mask;
  };
  const Case kCases[] = {
      {"E0517A01", 0xE0517A01u, 0xFFFFFFFFu},
      {"C0000005", EXCEPTION_ACCESS_VIOLATION, 0xFFFFFFFFu},
      {"fault", 0xC0000000u, 0xF0000000u},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arg);
    DWORD code = DWORD(testkit::RunChild("TestKitCrashingChild", c.arg));
    EXPECT_NE(code, DWORD(-1)) << "the child did not end in time";
    EXPECT_EQ(code & c.mask, c.code) << std::hex << code;
  }
}

}  // namespace
