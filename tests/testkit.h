// Helpers for the suites: recorded alerts, captured debug output, the zone check around every
// test and shared text and file helpers.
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
// alerts at its start. For a part of a test: every whole test is checked so by the listener.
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

// A configuration file of the test's own for its scope (removed again at its end).
class TempConfig {
 public:
  TempConfig();
  ~TempConfig();
  TempConfig(const TempConfig&) = delete;
  TempConfig& operator=(const TempConfig&) = delete;

 private:
  std::string path_;
};

// The demo table's first line holds the run's date and time: short date, a space, the time with
// seconds, CR LF. Answers the table after that line when the line is the stamp of a moment of
// the last ten minutes; otherwise adds a failure and answers the table unchanged.
std::string AfterRunStamp(const std::string& table);

// Installs the test defaults (called by the test main): alerts recorded, file dialogs
// cancelled.
void InstallDefaults();

// Starts what the run-time makes once and keeps to the end of the process (the test main does,
// before the first test): the support manager, the device tables, the resource manager, the event queue, the
// internal windows, the type heap and the linker.
void StartManagers();

// Releases the process-wide caches that the code under test fills as it goes (the library cache
// with its expanded member files, the known directories, the VI search path with its remembered
// folders, the linker's tables, the quit list, the state callbacks, the kernel's queues, the open
// devices with their table, the tip window, the timers, the extension tables (made anew), the
// font table's added entries) and makes the event queue anew, each through its own reset entry
// point.
void ReleaseCaches();
// Installs the listener (the test main does) that releases the caches before every test, and
// after it releases them again and checks both zones, and that they hold as many live blocks as
// before the test (QX_ZONE_BALANCE=0 in the environment leaves the count out).
void InstallZoneCheck();

// Text helpers: a PStr's text, a PStr of a text (its length byte first), and a 256-byte PStr
// buffer that converts to ConstPStr.
std::string TextOfP(ConstPStr p);
std::vector<uInt8> PStrOf(const std::string& s);
struct PName {
  uInt8 b[256];
  explicit PName(const std::string& s);
  operator ConstPStr() const { return b; }
};

// Files: the whole content of a file (empty when it cannot be read), and the removal of a folder
// with everything below it (read-only files included).
std::string ReadAll(const std::string& path);
void RemoveTree(const std::string& dir);
// A tag for names of files written beside the tests, unique among the test processes running at
// once: the process id, and the shard's index when the run is sharded (each shard has a Wine server
// of its own, whose process ids repeat another's).
std::string RunTag();

// Renders a PostScript file (a Windows path) with the host's Ghostscript at 72 dpi into a 24-bit
// BMP (a Windows path): "" when Ghostscript ended with status 0 and wrote nothing to its error
// output, else what went wrong. Wine cannot wait on a host process, so the run ends with a status
// file that is waited for (at most a minute). Options (no quotes) go on Ghostscript's command line.
std::string RenderPostScript(const std::string& ps, const std::string& bmp, const std::string& options = "");

// Child processes, for behaviour that ends the process (exit codes). Each start of a process
// costs a second or more: keep them to the tests that need one.
// A child routine runs in a fresh start of this test executable (with the test defaults, without
// GoogleTest) and its result is the process's exit code.
using ChildMain = int (*)(const char* arg);
int RegisterChild(const char* name, ChildMain routine);
// Starts the named child routine with the argument and waits for it; answers its exit code, or
// -1 when it could not be started or did not end within a minute (it is then ended). A child
// that crashes ends at once with its exception code and reports the crash in one line ("child
// NAME: unhandled exception 0xCODE at ADDRESS"), never reaching the host's crash handling. The
// report goes to `crashReport` when given (empty when the child did not crash), for a test that
// makes its child crash; otherwise a crash fails the running test with the report.
int RunChild(const char* name, const char* arg, std::string* crashReport = nullptr);
// For the test main: runs the child routine that the command line asks for, if any.
bool RunChildIfAsked(int argc, char** argv, int* exitCode);

}  // namespace testkit

// Defines a child routine: QX_TEST_CHILD(Name) { ... return exitCode; }, with `arg` in scope.
#define QX_TEST_CHILD(name)                                                                  \
  static int name(const char* arg);                                                          \
  [[maybe_unused]] static const int name##_registered = testkit::RegisterChild(#name, name); \
  static int name([[maybe_unused]] const char* arg)
