// Helpers for the suites (see testkit.h).
#include "testkit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>

#include "archive.h"
#include "config.h"
#include "connect.h"
#include "FONTMGR.h"
#include "dbgtools.h"
#include "device.h"
#include "eventq.h"
#include "filedlgs.h"
#include "fileio.h"
#include "filemgr.h"
#include "findvi.h"
#include "initlink.h"
#include "kernel.h"
#include "menusupp.h"
#include "panldraw.h"
#include "qxinit.h"
#include "qxmain.h"
#include "setstate.h"
#include "path.h"
#include "resource.h"
#include "support.h"
#include "support2.h"
#include "textmgr.h"
#include "toolbar.h"
#include "transact.h"
#include "typemgr.h"
#include "units.h"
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

// A child's crash handling: its name, where its report goes, and the filter it replaced (the C
// run-time's, which turns some exceptions into signals for their handlers).
const char* gChildName = "";
HANDLE gCrashOut = INVALID_HANDLE_VALUE;
LPTOP_LEVEL_EXCEPTION_FILTER gEarlierFilter = nullptr;

// The last word of a crashing child: one line naming the exception and its address, then the
// process ends with the exception code as its exit code. The host's own crash handling (its
// message, a debugger, a dialog) is never reached. Formats into a buffer of its own and writes
// to a handle opened at the child's start, so it asks little of a damaged process.
LONG WINAPI ReportChildCrash(EXCEPTION_POINTERS* info) {
  if (gEarlierFilter) {
    if (LONG answer = gEarlierFilter(info); answer != EXCEPTION_CONTINUE_SEARCH) return answer;
  }
  static char line[200];
  const EXCEPTION_RECORD* rec = info->ExceptionRecord;
  int n = std::snprintf(line, sizeof line, "child %s: unhandled exception 0x%08lX at %p\n", gChildName,
                        static_cast<unsigned long>(rec->ExceptionCode), rec->ExceptionAddress);
  DWORD written = 0;
  if (n > 0) WriteFile(gCrashOut, line, DWORD(std::min<int>(n, sizeof line - 1)), &written, nullptr);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Makes a crash of this child end in its report: into the file the parent named, else to the
// standard error of a child started by hand.
void HandleChildCrashes(const char* name, const char* reportPath) {
  gChildName = name;
  gCrashOut = reportPath ? CreateFileA(reportPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                         : INVALID_HANDLE_VALUE;
  if (gCrashOut == INVALID_HANDLE_VALUE) gCrashOut = GetStdHandle(STD_ERROR_HANDLE);
  gEarlierFilter = SetUnhandledExceptionFilter(ReportChildCrash);
}
}  // namespace

int RegisterChild(const char* name, ChildMain routine) {
  Children()[name] = routine;
  return int(Children().size());
}

int RunChild(const char* name, const char* arg, std::string* crashReport) {
  if (crashReport) crashReport->clear();
  char exe[MAX_PATH], dir[MAX_PATH], report[MAX_PATH];
  if (GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0) return -1;
  if (GetTempPathA(MAX_PATH, dir) == 0 || GetTempFileNameA(dir, "qxc", 0, report) == 0) return -1;
  std::string cmd =
      std::string("\"") + exe + "\" " + kChildFlag + name + " \"" + (arg ? arg : "") + "\" \"" + report + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    DeleteFileA(report);
    return -1;
  }
  DWORD waited = WaitForSingleObject(pi.hProcess, 60 * 1000);
  DWORD code = DWORD(-1);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 10 * 1000);  // its handle on the report is closed with it
    code = DWORD(-1);
  } else {
    GetExitCodeProcess(pi.hProcess, &code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::string said = ReadAll(report);
  DeleteFileA(report);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  if (crashReport) *crashReport = said;
  else if (!said.empty()) ADD_FAILURE() << said;
  return int(code);
}

bool RunChildIfAsked(int argc, char** argv, int* exitCode) {
  if (argc < 2 || strncmp(argv[1], kChildFlag, strlen(kChildFlag)) != 0) return false;
  const char* name = argv[1] + strlen(kChildFlag);
  HandleChildCrashes(name, argc > 3 ? argv[3] : nullptr);
  auto it = Children().find(name);
  *exitCode = it == Children().end() ? 98 : it->second(argc > 2 ? argv[2] : "");
  return true;
}

std::string TextOfP(ConstPStr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::vector<uInt8> PStrOf(const std::string& s) {
  std::vector<uInt8> v(s.size() + 1);
  v[0] = uInt8(s.size());
  std::memcpy(v.data() + 1, s.data(), s.size());
  return v;
}

PName::PName(const std::string& s) {
  b[0] = uInt8(s.size());
  std::memcpy(b + 1, s.data(), s.size());
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RunTag() {
  std::string tag = std::to_string(GetCurrentProcessId());
  char shard[16] = "";
  if (GetEnvironmentVariableA("GTEST_SHARD_INDEX", shard, sizeof shard) > 0) tag += std::string("s") + shard;
  return tag;
}

void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = fd.cFileName;
      if (n == "." || n == "..") continue;
      std::string full = dir + "\\" + n;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

void StartManagers() {
  EXPECT_EQ(SupportInit(), kNoErr);
  EXPECT_EQ(DeviceInit(), kNoErr);
  EXPECT_EQ(RInit(), kNoErr);
  EXPECT_EQ(WMakeEventQueue(), kNoErr);
  WInitInternalWindows();
  TFontMgrInit();  // the font table: the text and drawing tests use it from their first call
  if (gTypeHeap == nullptr) { EXPECT_EQ(TypeMgrInit(), kNoErr); }
  // The linker's class table and buckets stay for the process; its tables are released after
  // every test and made again by the tests that link.
  EXPECT_EQ(InitLinker(), kNoErr);
}

void ReleaseCaches() {
  EXPECT_EQ(ArcCloseCached(), kNoErr);
  EXPECT_EQ(CleanUpArchive(), kNoErr);
  ArcDisposeChunkBuffer();
  DisposeKnownDirs();
  DisposeVISearchPath();
  DisposeLinker();
  DisposeQuitState();
  DisposeStateCallbackTable();
  DisposeFileRefnumTable();                            // the refnum table and the files tests left open
  ShutdownExec();
  DeviceCloseAll();                                    // the open devices and the device table made by the first open
  NCShutdown();                                        // the network connections, their records and Winsock
  (void)TipHide();                                     // the tip window a test left shown
  WDisposeTimers();                                    // timers left running, with their occurrence
  TDisposeCaretClock();                                // the caret's occurrence and handler
  ConfigClose();                                       // the configuration file a test chose, its read buffer
  ConfigSetExecutablePath(nullptr);                    // the built-application answer kept for another path
  DisposeUnitTable();                                  // the unit block start-up or a test compiled
  ResetMenuTables();                                   // the menus made, the item table, the id table's room
  ReleaseCursorTable();                                // the cursors loaded from the run-time file
  EXPECT_EQ(FInstallDefaultFileTypeTables(), kNoErr);  // the extension tables as start-up makes them
  // The preference words as before start-up: what a start-up or a test set goes.
  std::fill(std::begin(gQXPrefs), std::end(gQXPrefs), 0u);
  // The font table as start-up makes it: the entries a test added (sizes, styles, names) go.
  TXFinishFonts();
  TFontMgrInit();
  (void)AZTakeCompactRequest();  // a compaction asked for by an earlier test
  // The event queue is made anew: no test meets the events of another. The windows whose
  // disposal is queued are freed first, as the event loop would.
  WFreeDisposedWindows();
  WDisposeEventQueue();
  EXPECT_EQ(WMakeEventQueue(), kNoErr);
}

namespace {
using HandleSet = std::map<Handle, int32>;
void AddHandle(Handle h, int32 size, void* set) { (*static_cast<HandleSet*>(set))[h] = size; }
HandleSet LiveHandles(bool az) {
  HandleSet set;
  if (az) AZForEachHandle(AddHandle, &set);
  else DZForEachHandle(AddHandle, &set);
  return set;
}
// The handles live now that were not at the start, with their sizes and first bytes, and the
// sizes of those live at the start that are gone.
std::string NewHandles(const HandleSet& before, bool az) {
  std::ostringstream out;
  const HandleSet now = LiveHandles(az);
  for (const auto& [h, size] : now) {
    if (before.count(h)) continue;
    out << "\n  size " << size << ":";
    for (int32 i = 0; i < std::min<int32>(size, 16); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", uInt8((*h)[i]));
      out << hex;
    }
  }
  for (const auto& [h, size] : before)
    if (!now.count(h)) out << "\n  gone: a handle of size " << size;
  return out.str();
}

class ZoneCheck : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    counted_ = Balanced();
    ReleaseCaches();
    ClearAlerts();
    // Every test starts with the application active: the host may deactivate it when an earlier
    // test's last window goes, and floaters and mouse tracking follow that state.
    WSetAppInactive(0);
    AZGetZoneCounts(&az_);
    DZGetZoneCounts(&dz_);
    if (counted_) {
      azHandles_ = LiveHandles(true);
      dzHandles_ = LiveHandles(false);
    }
  }
  // Runs before the result printer's, so that a failure found here is the test's.
  void OnTestEnd(const testing::TestInfo&) override {
    ReleaseCaches();
    // A track left set makes the next test's presses in this process wait for a track that
    // never ends: the test that left it fails, and the track is ended as the track loop would.
    EXPECT_EQ(gCurrTrack.object, 0u) << "the test left a mouse track set";
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    EXPECT_EQ(AZHeapCheck(0), kNoErr) << "AZ zone check after the test";
    EXPECT_EQ(DZHeapCheck(0), kNoErr) << "DZ zone check after the test";
    if (!counted_) return;
    ZoneCounts az, dz;
    AZGetZoneCounts(&az);
    DZGetZoneCounts(&dz);
    // Master blocks are never given back, so only the blocks beside them must balance.
    EXPECT_EQ(az.liveBlocks - az.masterBlocks, az_.liveBlocks - az_.masterBlocks)
        << "AZ live blocks after the test; new handles:" << NewHandles(azHandles_, true);
    EXPECT_EQ(dz.liveBlocks - dz.masterBlocks, dz_.liveBlocks - dz_.masterBlocks)
        << "DZ live blocks after the test; new handles:" << NewHandles(dzHandles_, false);
  }
  // Every test leaves both zones with as many live blocks as it found; QX_ZONE_BALANCE=0 in the
  // environment turns the count off (the heap checks stay), for a run that looks at something else.
  static bool Balanced() {
    char v[8] = "";
    return !(GetEnvironmentVariableA("QX_ZONE_BALANCE", v, sizeof v) > 0 && v[0] == '0');
  }

 private:
  ZoneCounts az_{}, dz_{};
  HandleSet azHandles_, dzHandles_;
  bool counted_ = false;
};
}  // namespace

void InstallZoneCheck() { testing::UnitTest::GetInstance()->listeners().Append(new ZoneCheck); }

void InstallDefaults() {
  (void)MemInit();
  DBSetDebugKeys(1);
  // The font table lives for the whole run, as in the program.
  TFontMgrInit();
  WSetAlertSeam(RecordAlert);
  SetFileDialogSeam(CancelFileDialog);
}

std::string AfterRunStamp(const std::string& table) {
  const size_t eol = table.find("\r\n");
  if (eol == std::string::npos) {
    ADD_FAILURE() << "no first line: " << table;
    return table;
  }
  const std::string line = table.substr(0, eol);
  const uInt32 now = GetSecsNow();
  for (uInt32 back = 0; back <= 600; ++back) {
    const uInt32 s = now - back;
    if (line == std::string(DateString(s, 0)) + " " + TimeString(s, 1)) return table.substr(eol + 2);
  }
  ADD_FAILURE() << "the first line is not the run's date and time: \"" << line << "\"";
  return table;
}

TempConfig::TempConfig() {
  char dir[MAX_PATH], file[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, "qxg", 0, file);
  path_ = file;
  char a0[] = "-pref";
  char* argv[] = {a0, path_.data()};
  ConfigOpen(2, argv);
}

TempConfig::~TempConfig() {
  ConfigOpen(0, nullptr);
  DeleteFileA(path_.c_str());
}

namespace {

// The host's name of a Windows path ("" when there is none).
std::string UnixName(const std::string& windowsPath) {
  using ToUnix = char* (*)(LPCWSTR);
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return "";
  wchar_t wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH)) return "";
  char* name = toUnix(wide);
  if (!name) return "";
  std::string out(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

}  // namespace

std::string RenderPostScript(const std::string& ps, const std::string& bmp, const std::string& options) {
  if (options.find_first_of("'\"\\;|&$`") != std::string::npos) return "options that cannot be passed: " + options;
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  const std::string base = std::string(tmp) + "qxgs" + RunTag();
  const std::string status = base + ".status", errors = base + ".err";
  DeleteFileA(status.c_str());
  DeleteFileA(errors.c_str());
  DeleteFileA(bmp.c_str());
  // The output file must exist for its host name to be had.
  HANDLE made = CreateFileA(bmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (made == INVALID_HANDLE_VALUE) return "the output file cannot be made";
  CloseHandle(made);
  made = CreateFileA(errors.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
  const std::string in = UnixName(ps), out = UnixName(bmp), err = UnixName(errors);
  const std::string dir = UnixName(std::string(tmp));
  if (in.empty() || out.empty() || err.empty() || dir.empty()) return "no host names for the files";
  for (const std::string* s : {&in, &out, &err, &dir})
    if (s->find_first_of("'\"\\") != std::string::npos) return "a host name that cannot be quoted: " + *s;
  const std::string stat = dir + "/qxgs" + RunTag() + ".status";
  // Written under another name first and renamed, so that the file appears whole.
  const std::string script = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bmp16m -r72 " + options + " '-sOutputFile=" + out + "' '" +
                             in + "' 2>'" + err + "' </dev/null; echo $? >'" + stat + ".part'; mv '" + stat +
                             ".part' '" + stat + "'";
  std::string command = "\"Z:\\bin\\sh\" -c \"" + script + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA("Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return "sh cannot be started (" + std::to_string(GetLastError()) + ")";
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  std::string code;
  for (int i = 0; i < 600 && code.empty(); ++i) {
    code = ReadAll(status);
    if (code.empty()) Sleep(100);
  }
  DeleteFileA(status.c_str());
  const std::string errText = ReadAll(errors);
  DeleteFileA(errors.c_str());
  if (code.empty()) return "Ghostscript did not end within a minute";
  while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
  if (code != "0") return "Ghostscript ended with status " + code + ": " + errText;
  if (!errText.empty()) return "Ghostscript reported: " + errText;
  return "";
}

}  // namespace testkit
