// Helpers for the suites (see testkit.h).
#include "testkit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "FONTMGR.h"
#include "dbgtools.h"
#include "filedlgs.h"
#include "window.h"

namespace testkit {
namespace {
std::vector<std::string> gAlerts;
int gAnswer = 1;
std::vector<std::string> gLines;

int32 RecordAlert(const char* text) {
  gAlerts.emplace_back(text);
  return gAnswer;
}

void RecordLine(const char* text) { gLines.emplace_back(text); }

// Tests never show the common file dialog: a load that asks the user for a missing file is
// answered as if the user cancelled.
MgErr CancelFileDialog(const FileDialogRequest*, Path) { return kErrCancelled; }
}  // namespace

const std::vector<std::string>& Alerts() { return gAlerts; }
void ClearAlerts() { gAlerts.clear(); }
void SetAlertAnswer(int answer) { gAnswer = answer; }

ZoneBalance::ZoneBalance() {
  ClearAlerts();
  AZGetZoneCounts(&az_);
  DZGetZoneCounts(&dz_);
}

ZoneBalance::~ZoneBalance() {
  ZoneCounts az, dz;
  AZGetZoneCounts(&az);
  DZGetZoneCounts(&dz);
  // Master blocks are never given back, so only the blocks beside them must balance.
  EXPECT_EQ(az.liveBlocks - az.masterBlocks, az_.liveBlocks - az_.masterBlocks) << "AZ live blocks";
  EXPECT_EQ(dz.liveBlocks - dz.masterBlocks, dz_.liveBlocks - dz_.masterBlocks) << "DZ live blocks";
  EXPECT_EQ(AZHeapCheck(0), kNoErr) << "AZ zone check";
  EXPECT_EQ(DZHeapCheck(0), kNoErr) << "DZ zone check";
}

DebugCapture::DebugCapture() : saved_(DBDebugging()) {
  gLines.clear();
  DbgSetOutputHook(RecordLine);
  DBSetDebugging(1);
}

DebugCapture::~DebugCapture() {
  DBSetDebugging(saved_);
  DbgSetOutputHook(nullptr);
}

const std::vector<std::string>& DebugCapture::Lines() const { return gLines; }

DebugKeys::DebugKeys(bool on) : saved_(DBDebugKeys()) { DBSetDebugKeys(on); }
DebugKeys::~DebugKeys() { DBSetDebugKeys(saved_); }

namespace {
constexpr char kChildFlag[] = "--qx-child=";

std::map<std::string, ChildMain>& Children() {
  static std::map<std::string, ChildMain> children;
  return children;
}
}  // namespace

int RegisterChild(const char* name, ChildMain routine) {
  Children()[name] = routine;
  return int(Children().size());
}

int RunChild(const char* name, const char* arg) {
  char exe[MAX_PATH];
  if (GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0) return -1;
  std::string cmd = std::string("\"") + exe + "\" " + kChildFlag + name + " \"" + (arg ? arg : "") + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  DWORD waited = WaitForSingleObject(pi.hProcess, 60 * 1000);
  DWORD code = DWORD(-1);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 99);
    code = DWORD(-1);
  } else {
    GetExitCodeProcess(pi.hProcess, &code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(code);
}

bool RunChildIfAsked(int argc, char** argv, int* exitCode) {
  if (argc < 2 || strncmp(argv[1], kChildFlag, strlen(kChildFlag)) != 0) return false;
  auto it = Children().find(argv[1] + strlen(kChildFlag));
  *exitCode = it == Children().end() ? 98 : it->second(argc > 2 ? argv[2] : "");
  return true;
}

void InstallDefaults() {
  (void)MemInit();
  DBSetDebugKeys(1);
  // The font table lives for the whole run, as in the program.
  TFontMgrInit();
  WSetAlertSeam(RecordAlert);
  SetFileDialogSeam(CancelFileDialog);
}

}  // namespace testkit
