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
// (nothing leaked, nothing freed twice). Also clears the recorded alerts at its start.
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

// Installs the test defaults (called by the test main; a child process may call it again).
void InstallDefaults();

}  // namespace testkit
