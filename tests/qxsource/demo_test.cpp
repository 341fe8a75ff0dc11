// The demo application as the build packs it (build/quarvex-demo.exe): the application library
// inside the executable, its VIs loaded and run in this process (the table file they write), and
// the opening of a library's top-level VIs with its refusals of broken libraries.
#include <gtest/gtest.h>

#include "drawmgr.h"
#include "image.h"
#include "transact.h"
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive.h"
#include "bigend.h"
#include "config.h"
#include "device.h"
#include "eventq.h"
#include "exec.h"
#include "filemgr.h"
#include "gencode.h"
#include "initlink.h"
#include "instr.h"
#include "kernel.h"
#include "load.h"
#include "qxmain.h"
#include "resource.h"
#include "testkit.h"
#include "typemgr.h"
#include "window.h"

namespace {

constexpr char kTopName[] = "Demo Table.vi";
constexpr char kSubName[] = "Demo Square.vi";
constexpr char kTableFile[] = "quarvex-demo-table.txt";
// Data-space offsets of the demo's diagrams (demo/table.c, demo/square.c).
constexpr int32 kTableStatus = 248, kTableSubDS = 272;

std::string Dir(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

std::string BuildDir() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  return Dir(self);
}

using testkit::ReadAll;

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Path PathOf(const std::string& text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}

std::vector<uInt8> P(const char* s) {
  std::vector<uInt8> b{uInt8(strlen(s))};
  b.insert(b.end(), s, s + strlen(s));
  return b;
}

// The table the demo writes: a header, n and n squared for n = 1..10, the sum of the squares.
std::string ExpectedTable() {
  std::string t = "   n      n*n\r\n";
  int sum = 0;
  for (int n = 1; n <= 10; ++n) {
    char line[32];
    snprintf(line, sizeof line, "%4d %6d\r\n", n, n * n);
    t += line;
    sum += n * n;
  }
  return t + "sum of the squares: " + std::to_string(sum) + "\r\n";
}

// The executable's bytes with its library directory made unreadable (its tag).
std::string WithBrokenDirectory(std::string exe) {
  static const char kHead[] = {0, 0, 0, 0, 'a', 'd', 'i', 'r', 0, 0, 0, 2};
  size_t at = exe.rfind(std::string(kHead, sizeof kHead));  // the library follows the image
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) exe[at + 7] = 'X';  // "adir" no more
  return exe;
}

class DemoApp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) {
      ASSERT_EQ(TypeMgrInit(), kNoErr);
    }
    ASSERT_EQ(RInit(), kNoErr);
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WInitInternalWindows();
    ASSERT_EQ(DeviceInit(), kNoErr);
    ASSERT_EQ(InitLinker(), kNoErr);
  }
  void SetUp() override {
    ASSERT_EQ(InitLinker(), kNoErr);  // released after every test
    exe_ = BuildDir() + "quarvex-demo.exe";
    ASSERT_NE(GetFileAttributesA(exe_.c_str()), INVALID_FILE_ATTRIBUTES) << exe_;
    testkit::ClearAlerts();
    // The top-level VI's panel opens in a window and is drawn: the drawing managers are up.
    IMgrInit(350);
    (void)DMgrInit();
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    DeleteFileA(OutputPath().c_str());
    DrainEvents();
  }
  void TearDown() override {
    ShutdownExec();
    RunTimeState.runningCount = 0;
    ConfigSetExecutablePath(nullptr);
    DeleteFileA(OutputPath().c_str());
    DrainEvents();
    ISetPort(0, nullptr);
    ReleaseCursorTable();
    DMgrFinish();
    IMgrFinish();
  }
  // The demo writes its table next to the running executable: here, this test program.
  static std::string OutputPath() { return BuildDir() + kTableFile; }
  static void RunToIdle() {
    for (int i = 0; i < 2000 && !(gCurrentElement == nullptr && KernelReadyQueue()[0] == 0); ++i)
      (void)RunExecSlice(1);
  }
  // The number of quit requests in the event queue (the queue is emptied).
  static int DrainEvents() {
    Bool32 started = WStartupComplete();
    WSetStartupComplete(1);
    WEvent ev;
    int quits = 0;
    while (WGetNextEvent(&ev))
      if (ev.code == weQuitRequest) ++quits;
    WSetStartupComplete(started);
    return quits;
  }
  static void CloseDemoVIs() {
    for (const char* name : {kTopName, kSubName})
      if (VIRecordHandle vi = FindVIByName(P(name).data())) DisposeInstrParts(vi, 1);
  }
  std::string exe_;
};

// ---- The packed application ----

TEST_F(DemoApp, ExecutableCarriesTheLibraryWithItsTopLevelVIFirst) {
  std::string bytes = ReadAll(exe_);
  ASSERT_GT(bytes.size(), size_t(kAppTrailerSize));
  AppTrailer t;
  ASSERT_TRUE(ConfigParseAppTrailer(reinterpret_cast<const uInt8*>(bytes.data()) + bytes.size() - kAppTrailerSize,
                                    kAppTrailerSize, &t));
  EXPECT_EQ(t.flags & kAppTrailerBuiltApp, kAppTrailerBuiltApp);

  testkit::ZoneBalance balance;
  Path path = PathOf(exe_);
  RsrcRefnum ref = 0;
  ResType type = 0;
  ASSERT_EQ(ROpenFile(path, kRsrcReadOnly, &ref, &type, nullptr), kNoErr);
  EXPECT_EQ(type, kTypeVILibrary);
  // The run-time's own resources are in the same file.
  Handle vers = nullptr;
  ASSERT_EQ(RGet(ref, kTypeVersion, 1, &vers), kNoErr);
  EXPECT_EQ(BEGet32(*vers), 0x04038000u);
  EXPECT_EQ(RReleaseResource(vers), kNoErr);
  Handle names = AZNewHandle(4), types = AZNewHandle(0);
  ASSERT_EQ(ArcReadDir(ref, names, types, 2), kNoErr);
  ASSERT_EQ(AZGetHandleSize(types), 2 * int32(sizeof(DirTypeRecord)));
  const char* want[] = {kTopName, kSubName};
  for (int32 i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    PStr n = StrListGet(names, i);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n) + 1, n[0]), want[i]);
    DirTypeRecord r;
    std::memcpy(&r, *types + i * int32(sizeof r), sizeof r);
    EXPECT_EQ(r.type, kTypeVI);
    EXPECT_EQ(r.flags & kArcTopLevel, i == 0 ? kArcTopLevel : 0u);
  }
  EXPECT_EQ(AZDisposeHandle(names), kNoErr);
  EXPECT_EQ(AZDisposeHandle(types), kNoErr);
  EXPECT_EQ(RCloseFile(ref), kNoErr);
  EXPECT_EQ(FDisposePath(path), kNoErr);
}

// Each member loads from the library with LoadInstrument, the top-level VI with its panel (it asks
// for it at load), the subVI without; the top-level VI,
// run by the run command on its main data space, calls its subVI for each row and writes the
// table, then asks the application to quit.
TEST_F(DemoApp, VIsLoadFromTheLibraryAndTheTableIsWritten) {
  VIRecordHandle vis[2] = {};
  for (int32 i : {1, 0}) {  // the subVI first, so that its caller finds it
    const char* name = i == 0 ? kTopName : kSubName;
    SCOPED_TRACE(name);
    Path member = PathOf(exe_ + "\\" + name);
    RsrcRefnum file = 0;
    int32 id = 0;
    ASSERT_EQ(ArcExtractVI(member, nullptr, &file, &id, nullptr), kNoErr);
    ASSERT_EQ(LoadInstrument(member, 0, P(name).data(), file, &vis[i], 1), kFindFoundNearby) << gQXLoadErrorCode;
    EXPECT_EQ((*vis[i])->panelHeap != nullptr, i == 0);
    EXPECT_EQ((*vis[i])->state & kVIStateExecMask, 1u);
    EXPECT_NE((*vis[i])->code, nullptr);
  }
  EXPECT_EQ((*vis[0])->flags & kVIFlagRunWhenOpened, kVIFlagRunWhenOpened);
  // The linker wrote the subVI's data space into the caller's at the site of its reference.
  uInt32 site;
  std::memcpy(&site, reinterpret_cast<UPtr>(*(*vis[0])->mainDS) + kTableSubDS, 4);
  EXPECT_EQ(site, uInt32(uintptr_t(*(*vis[1])->mainDS)));

  ASSERT_EQ(DoRunCommand(vis[0], 0), kNoErr);
  RunToIdle();
  int32 status;
  std::memcpy(&status, reinterpret_cast<UPtr>(*(*vis[0])->mainDS) + kTableStatus, 4);
  EXPECT_EQ(status, 0);
  EXPECT_EQ((*vis[0])->state & kVIStateExecMask, 1u);
  EXPECT_EQ(ReadAll(OutputPath()), ExpectedTable());
  EXPECT_EQ(DrainEvents(), 1);
  EXPECT_TRUE(QuitRequested());
  // The top-level VI's panel opened in its window at load: it goes before its heap.
  if (WindowRec** w = FPHeapWindow((*vis[0])->panelHeap)) {
    CloseFPWindow((*vis[0])->panelHeap, 0);
    (void)WFreeRecord(w);
  }
  for (VIRecordHandle vi : vis) DisposeInstrParts(vi, 1);
}

// ---- Opening a library's top-level VIs ----

// As in a built application (the trailer of exe) whose application library is the file: members
// are found there first, without a search (and without the load-progress dialog).
class AppLibrary {
 public:
  AppLibrary(const std::string& exe, const std::string& file) {
    ConfigSetExecutablePath(exe.c_str());
    Path p = PathOf(file);
    EXPECT_EQ(ROpenFile(p, kRsrcReadOnly, &ref_, nullptr, nullptr), kNoErr);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    ArcSetAppLibrary(ref_);
  }
  ~AppLibrary() {
    ArcSetAppLibrary(0);
    if (ref_) EXPECT_EQ(RCloseFile(ref_), kNoErr);
    ConfigSetExecutablePath(nullptr);
  }

 private:
  RsrcRefnum ref_ = 0;
};

TEST_F(DemoApp, TopLevelVIsOfALibraryOpenAndRun) {
  AppLibrary app(exe_, exe_);
  Path lib = PathOf(exe_);
  EXPECT_EQ(OpenAppTopLevelVIs(lib, 0), kNoErr);
  EXPECT_NE(FindVIByName(P(kTopName).data()), nullptr);
  RunToIdle();
  EXPECT_EQ(ReadAll(OutputPath()), ExpectedTable());
  EXPECT_EQ(DrainEvents(), 1);
  for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  EXPECT_EQ(AppExitError(), kNoErr);  // a library named by the caller is not the application's
  CloseDemoVIs();
  EXPECT_EQ(FDisposePath(lib), kNoErr);
}

// In a built application a library whose top-level VIs cannot be opened is refused with an
// alert and an error; nothing stays loaded.
TEST_F(DemoApp, BrokenLibrariesAreRefusedWithAnAlertAndAnError) {
  const std::string work = BuildDir() + "demo-broken.qlb";
  struct Case {
    const char* name;
    std::string bytes;  // empty: a new library without members
    std::vector<const char*> alerts;
    bool balanced;  // a failed load of a library member keeps one AZ block (not located yet)
  };
  const Case kCases[] = {
      {"directory unreadable", WithBrokenDirectory(ReadAll(exe_)), {"Top level VI(s) could not be opened."}, true},
      {"top-level VI corrupt", ReadAll(BuildDir() + "quarvex-demo-badvi.exe"),
       {"An error occurred loading VI 'Demo Table.vi'.", "Top level VI(s) could not be opened."}, false},
      {"no members", "", {"This is the application template and cannot be run alone."}, true},
      // Loaded, but its subVI has no code: neither runs, and nothing stays loaded.
      {"subVI without code", ReadAll(BuildDir() + "quarvex-demo-nocode.exe"),
       {"A subVI is not executable.", "Top level VI(s) could not be opened."}, false},
  };
  // A first failed load grows the tables that stay for the process (link table, load status).
  WriteAll(work, kCases[1].bytes);
  {
    AppLibrary app(exe_, work);
    Path lib = PathOf(work);
    (void)OpenAppTopLevelVIs(lib, 0);
    EXPECT_EQ(FDisposePath(lib), kNoErr);
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Path lib = PathOf(work);
    if (c.bytes.empty()) {
      DeleteFileA(work.c_str());
      ASSERT_EQ(ArcCreateLibrary(lib, P("demo-broken.qlb").data(), 1), kNoErr);
    } else {
      WriteAll(work, c.bytes);
    }
    AppLibrary app(exe_, work);
    ASSERT_TRUE(IsBuiltApplication());
    testkit::ClearAlerts();
    {
      std::optional<testkit::ZoneBalance> balance;
      if (c.balanced) balance.emplace();
      EXPECT_NE(OpenAppTopLevelVIs(lib, 0), kNoErr);
      EXPECT_EQ(FindVIByName(P(kTopName).data()), nullptr);
      EXPECT_EQ(FindVIByName(P(kSubName).data()), nullptr);
      CloseDemoVIs();
      CloseAllUnusedVIs(0);
    }
    ASSERT_EQ(testkit::Alerts().size(), c.alerts.size());
    for (size_t i = 0; i < c.alerts.size(); ++i)
      EXPECT_NE(testkit::Alerts()[i].find(c.alerts[i]), std::string::npos) << testkit::Alerts()[i];
    EXPECT_EQ(FDisposePath(lib), kNoErr);
  }
  EXPECT_EQ(ArcCloseCached(), kNoErr);
  DeleteFileA(work.c_str());
  DeleteFileA(OutputPath().c_str());
}

// ---- Opening VI files ----

TEST_F(DemoApp, OpeningAFileThatIsNotAVIIsRefused) {
  const std::string text = BuildDir() + "demo-not-a-vi.vi";
  WriteAll(text, "not a VI");
  testkit::ZoneBalance balance;
  EXPECT_EQ(OpenVIByPathEx(nullptr, 0, 0, 0), kErrBadArg);
  Path p = PathOf(text);
  EXPECT_EQ(OpenVIByPathEx(p, 1, 0x00100020, 1), kErrFileNotFound);
  EXPECT_EQ(OpenVIByPath(p, 0, 0), kErrFileNotFound);
  VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(uintptr_t(0xDEADBEEF));
  EXPECT_EQ(LoadVIFile(p, &vi, 0), kErrFileNotFound);  // the path goes with the call
  EXPECT_EQ(vi, nullptr);
  EXPECT_TRUE(testkit::Alerts().empty());
  DeleteFileA(text.c_str());
}

// OpenVIByPathEx with the panel asked for: the VI loads with its panel, which opens in a window
// of its own; nothing is posted to close unused VIs.
TEST_F(DemoApp, OpenVIByPathWithItsPanelOpensItsWindow) {
  AppLibrary app(exe_, exe_);
  Path member = PathOf(exe_ + "\\" + kSubName);
  EXPECT_EQ(OpenVIByPath(member, 0, 0), kNoErr);
  VIRecordHandle vi = FindVIByName(P(kSubName).data());
  ASSERT_NE(vi, nullptr);
  ASSERT_NE((*vi)->panelHeap, nullptr);
  EXPECT_NE(FPHeapWindow((*vi)->panelHeap), nullptr);
  Bool32 started = WStartupComplete();
  WSetStartupComplete(1);
  WEvent ev;
  int requests = 0;
  while (WGetNextEvent(&ev))
    if (ev.code == kRunTimeRequestEvent && ev.data[0] == kRequestCloseUnused) ++requests;
  WSetStartupComplete(started);
  EXPECT_EQ(requests, 0);
  // Asked again, the VI is found with its window.
  EXPECT_EQ(OpenVIByPathEx(member, 0, 0, 0), kNoErr);
  CloseFPWindow((*vi)->panelHeap, 0);
  CloseDemoVIs();
  EXPECT_EQ(FDisposePath(member), kNoErr);
}

}  // namespace
