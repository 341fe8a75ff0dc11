// Helpers for the suites: recorded alerts, captured debug output and zone-balance checks.
// Every test run starts with the memory manager up, debug keys on (failure reports return) and
// alerts answered by a recorder instead of a message box.
#pragma once

#include <string>
#include <vector>

#include "memory.h"

namespace testkit {

// The texts of the alerts shown since the last ClearAlerts (each as WAlert got it).
const std::vector<std::string>& Alerts();
void ClearAlerts();
// The answer the recorder gives to every alert (1, "OK", by default).
void SetAlertAnswer(int answer);

// Checks at the end of its scope that both zones hold as many live blocks as at its start
// (nothing leaked, nothing freed twice) and that both zone checks pass. Also clears the recorded
// alerts at its start.
class ZoneBalance {
 public:
  ZoneBalance();
  ~ZoneBalance();
  ZoneBalance(const ZoneBalance&) = delete;
  ZoneBalance& operator=(const ZoneBalance&) = delete;

 private:
  ZoneCounts az_, dz_;
};

// Turns the debug switch on and records every debug line (newline included) for its scope.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  const std::vector<std::string>& Lines() const;

 private:
  int saved_;
};

// Sets the debug-keys switch for its scope (on by default in tests).
class DebugKeys {
 public:
  explicit DebugKeys(bool on);
  ~DebugKeys();
  DebugKeys(const DebugKeys&) = delete;
  DebugKeys& operator=(const DebugKeys&) = delete;

 private:
  int saved_;
};

// Installs the test defaults (called by the test main): alerts recorded, file dialogs
// cancelled.
void InstallDefaults();

// Child processes, for behaviour that ends the process (exit codes). Each start of a process
// costs a second or more: keep them to the tests that need one.
// A child routine runs in a fresh start of this test executable (with the test defaults, without
// GoogleTest) and its result is the process's exit code.
using ChildMain = int (*)(const char* arg);
int RegisterChild(const char* name, ChildMain routine);
// Starts the named child routine with the argument and waits for it; answers its exit code, or
// -1 when it could not be started or did not end within a minute (it is then ended). A child
// that crashes ends with its exception code.
int RunChild(const char* name, const char* arg);
// For the test main: runs the child routine that the command line asks for, if any.
bool RunChildIfAsked(int argc, char** argv, int* exitCode);

}  // namespace testkit

// Defines a child routine: QX_TEST_CHILD(Name) { ... return exitCode; }, with `arg` in scope.
#define QX_TEST_CHILD(name)                                                          \
  static int name(const char* arg);                                                  \
  [[maybe_unused]] static const int name##_registered = testkit::RegisterChild(#name, name); \
  static int name([[maybe_unused]] const char* arg)
