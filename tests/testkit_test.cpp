// The child-process kit: a child that crashes ends at once with its exception code as its exit
// code and a one-line report of its own (the host's crash handling is never reached, so no
// debugger is looked for and nothing waits); a crash the test did not ask for fails the test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

namespace {

DWORD WINAPI RaiseInThread(void*) {
  RaiseException(0xE0517A02u, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}

QX_TEST_CHILD(TestKitCrashingChild) {
  if (std::strcmp(arg, "fault") == 0) {
    // A store into reserved memory that has no access.
    auto* page = static_cast<volatile int*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    *page = 1;
    return 0;
  }
  if (std::strcmp(arg, "thread") == 0) {
    // An exception that escapes a thread other than the main one ends the whole process.
    HANDLE t = CreateThread(nullptr, 0, RaiseInThread, nullptr, 0, nullptr);
    if (t) WaitForSingleObject(t, 30 * 1000);
    return 0;
  }
  RaiseException(DWORD(std::strtoul(arg, nullptr, 16)), EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}

std::string ReportStart(DWORD code) {
  char text[80];
  std::snprintf(text, sizeof text, "child TestKitCrashingChild: unhandled exception 0x%08lX at ",
                static_cast<unsigned long>(code));
  return text;
}

// Raised exceptions end the child with exactly their code. A hardware fault ends it with an
// exception code too; which one is the host's business (the emulator of some hosts reports a
// store into no-access memory as an illegal instruction), so only its severity is checked.
// The report names the code the child ended with. A child held by a crash debugger does not
// end in time and answers -1.
TEST(TestKit, CrashingChildEndsWithItsExceptionCodeAndReportsIt) {
  struct Case {
    const char* arg;
    DWORD code, mask;
  };
  const Case kCases[] = {
      {"E0517A01", 0xE0517A01u, 0xFFFFFFFFu},
      {"C0000005", EXCEPTION_ACCESS_VIOLATION, 0xFFFFFFFFu},
      {"fault", 0xC0000000u, 0xF0000000u},
      {"thread", 0xE0517A02u, 0xFFFFFFFFu},
  };
  // The children run side by side (each start maps the whole test program); the checks follow.
  constexpr size_t kCount = sizeof kCases / sizeof kCases[0];
  DWORD codes[kCount];
  std::string reports[kCount];
  std::vector<std::thread> children;
  for (size_t i = 0; i < kCount; ++i)
    children.emplace_back([&, i] {
      reports[i] = "not written";
      codes[i] = DWORD(testkit::RunChild("TestKitCrashingChild", kCases[i].arg, &reports[i]));
    });
  for (std::thread& t : children) t.join();
  for (size_t i = 0; i < kCount; ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.arg);
    const std::string& report = reports[i];
    const DWORD code = codes[i];
    EXPECT_NE(code, DWORD(-1)) << "the child did not end in time";
    EXPECT_EQ(code & c.mask, c.code) << std::hex << code;
    EXPECT_EQ(report.rfind(ReportStart(code), 0), 0u) << report;
    EXPECT_EQ(report.find('\n'), std::string::npos) << report;
  }
}

// A crash that the test did not ask for is never silent: the test fails with the child's report.
TEST(TestKit, UnaskedCrashOfAChildFailsTheTest) {
  EXPECT_NONFATAL_FAILURE((void)testkit::RunChild("TestKitCrashingChild", "C0000005"),
                          "child TestKitCrashingChild: unhandled exception 0xC0000005 at ");
}

}  // namespace
