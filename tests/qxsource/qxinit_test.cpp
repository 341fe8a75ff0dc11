// Run-time start-up and shut-down over the run-time resource file that the build carries in the
// executable, and over copies of it with one resource changed or removed.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "color.h"
#include "mgsource/pathbox.h"
#include "archive.h"
#include "config.h"
#include "dbgtools.h"
#include "eventq.h"
#include "filemgr.h"
#include "gencode.h"
#include "image.h"
#include "kernel.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "palmenu.h"
#include "osupport.h"
#include "path.h"
#include "picc.h"
#include "plotsup2.h"
#include "support.h"
#include "qxinit.h"
#include "qxmain.h"
#include "resource.h"
#include "showerr.h"
#include "support2.h"
#include "testkit.h"
#include "units.h"
#include "typemgr.h"
#include "window.h"

namespace {

using testkit::PathBox;

// Unbuffered, so that the progress of a run is seen also when the process ends early.
[[maybe_unused]] const int kUnbuffered = setvbuf(stdout, nullptr, _IONBF, 0);

using testkit::ReadAll;

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Beside(const std::string& name) {
  char exe[MAX_PATH + 1];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string s(exe);
  return s.substr(0, s.find_last_of("\\/") + 1) + name;
}

// The resource file carried by the run-time executable.
std::string RunTimeResourceFile() {
  std::string exe = ReadAll(Beside("quarvex.exe"));
  AppTrailer t{};
  if (exe.size() < size_t(kAppTrailerSize) ||
      !ConfigParseAppTrailer(reinterpret_cast<const uInt8*>(exe.data() + exe.size() - kAppTrailerSize), kAppTrailerSize,
                             &t) ||
      t.rsrcOffset >= exe.size() - kAppTrailerSize)
    return {};
  return exe.substr(t.rsrcOffset, exe.size() - kAppTrailerSize - t.rsrcOffset);
}

ResType Code(const char* text) {
  ResType t;
  memcpy(&t, text, 4);
  return t;
}

std::string Text(ConstPStr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string TempName(const std::string& dir, const char* pattern, int32 number) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, long(number));
  return dir + "\\" + name;
}

// Frees the windows whose dispose events are queued (the top-level loop does it in the program).
void FreeDisposedWindows() {
  WEvent ev;
  while (WGetNextEvent(&ev))
    if (ev.code == weDisposeWindow) (void)WDisposeEventHandler(&ev, 0);
}

class RunTimeInitTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WInitInternalWindows();
    ASSERT_EQ(RInit(), kNoErr);
    // What start-up makes once per process is made before the balance is taken.
    InitExec();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    if (!gTypeHeap) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  }

  void SetUp() override {
    InitExec();  // the queues are released after every test
    static int serial;
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    // A folder left by an earlier run that was cut short (process numbers repeat) is passed by.
    bool made = false;
    for (int tries = 0; tries < 100 && !made; ++tries) {
      root_ = std::string(tmp) + "qxinit" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
      made = CreateDirectoryA(root_.c_str(), nullptr) != 0;
    }
    ASSERT_TRUE(made);
    tmpdir_ = root_ + "\\tmp";
    ASSERT_TRUE(CreateDirectoryA(tmpdir_.c_str(), nullptr));
    rsrc_ = root_ + "\\runtime.rsrc";
    original_ = RunTimeResourceFile();
    ASSERT_FALSE(original_.empty());
    WriteAll(rsrc_, original_);
    ini_ = root_ + "\\qx.ini";
    SetKeys({});
    std::string a1 = ini_;
    char a0[] = "-pref";
    char* argv[] = {a0, a1.data()};
    ConfigOpen(2, argv);
    RSetExecutablePath(rsrc_.c_str());
    SetDiskSpaceSeam(int64(1) << 40, kNoErr);
    savedComplete_ = WStartupComplete();
    FSetFileTypeTables(nullptr, nullptr);
    InitUnitTable();  // start-up builds it anew in the same block count; released after the test
    balance_.emplace();
  }

  void TearDown() override {
    RunTimeShutdown();
    if (imageTable_) IMgrFinish();
    FreeDisposedWindows();
    balance_.reset();
    WSetStartupComplete(savedComplete_);
    SetDiskSpaceSeam(-1, kNoErr);
    RSetExecutablePath(nullptr);
    ConfigOpen(0, nullptr);
    testkit::RemoveTree(root_);
  }

  bool imageTable_ = false;  // the test made the image table that the window manager makes
  // The configuration file: the temporary directory and the given lines.
  void SetKeys(const std::vector<std::string>& lines) {
    std::string text = "[qxrt]\r\ntmpdir=" + tmpdir_ + "\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    WriteAll(ini_, text);
  }

  // Changes one resource of the copy (removes it without a change).
  void Mutate(ResType type, int32 id, const std::function<void(Handle)>& change) {
    RsrcRefnum ref = 0;
    PathBox p(rsrc_);
    ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &ref, nullptr, nullptr), kNoErr);
    Handle h = nullptr;
    ASSERT_EQ(RGet(ref, type, id, &h), kNoErr);
    if (change) {
      change(h);
      ASSERT_EQ(RMarkChanged(h), kNoErr);
    } else {
      ASSERT_EQ(RRemove(h, ref), kNoErr);
      ASSERT_EQ(AZDisposeHandle(h), kNoErr);
    }
    ASSERT_EQ(RCloseFile(ref), kNoErr);
  }

  std::string ReadIni() { return ReadAll(ini_); }

  std::string root_, tmpdir_, rsrc_, ini_, original_;
  Bool32 savedComplete_ = 0;
  std::optional<testkit::ZoneBalance> balance_;
};

// ---- The whole start-up and shut-down over the shipped resource file ----

TEST_F(RunTimeInitTest, StartsOverTheShippedResourcesAndShutsDownWithoutTraces) {
  testkit::DebugCapture debug;
  // A file that already carries the first temporary name is never taken over.
  const int32 number = SupportProcessNumber();
  const std::string taken = TempName(tmpdir_, kTempRsrcPattern, number);
  WriteAll(taken, "somebody else's file");
  // Its instance holds it open, as a running run-time holds its own. Files of the run-time's
  // patterns that nobody holds are left-overs and go; other names stay.
  HANDLE held = CreateFileA(taken.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::vector<std::string> leftOvers = {TempName(tmpdir_, kTempSubrRsrcPattern, (number + 7) % kTempNumberRange),
                                              tmpdir_ + "\\uarc12.vi", tmpdir_ + "\\uarc3.qsb"};
  const std::vector<std::string> others = {tmpdir_ + "\\uarcx.vi", tmpdir_ + "\\qxtr12.rsc.bak",
                                           tmpdir_ + "\\qxtr.rsc"};
  for (const std::string& f : leftOvers) WriteAll(f, "left over");
  for (const std::string& f : others) WriteAll(f, "not of the run-time");

  ASSERT_EQ(RunTimeInit(), kNoErr) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_TRUE(WStartupComplete());

  // The state record and the globals that compiled code reads.
  EXPECT_NE(RunTimeState.runTimeRsrc, 0);
  EXPECT_EQ(RunTimeState.appLibrary, RunTimeState.runTimeRsrc);
  EXPECT_NE(RunTimeState.tempRsrc, 0);
  EXPECT_NE(RunTimeState.tempSubrRsrc, 0);
  EXPECT_EQ(RunTimeState.tempFilesOpen, 1u);
  EXPECT_EQ(RunTimeState.word28, 4);
  EXPECT_EQ(RunTimeState.word30, 4);
  EXPECT_EQ(RunTimeGlobals.runTimeState, &RunTimeState);
  EXPECT_EQ(RunTimeGlobals.appVersion, kAppVersion);
  EXPECT_EQ(ErrorTextFile(), RsrcRefnum(RunTimeState.runTimeRsrc));

  // What was kept of the resource file.
  EXPECT_EQ(RunTimeVersion(), 0x04038000u);
  EXPECT_EQ(Text(RunTimeProductVersion()), "4.0.3");
  EXPECT_EQ(OldestLoadableVersion(), 0x03008000u);
  EXPECT_EQ(OldestCompatibleVersion(), 0x04008000u);
  ASSERT_NE(RunTimeVers2(), nullptr);
  uInt32 v2;
  memcpy(&v2, *RunTimeVers2(), 4);
  EXPECT_EQ(v2, 0x04038000u);  // host order
  ASSERT_NE(RunTimeAppPalette(), nullptr);
  const uInt32* palt = reinterpret_cast<const uInt32*>(*RunTimeAppPalette());
  EXPECT_EQ(palt[0], 221u);
  EXPECT_EQ(palt[1 + 2 * 215 + 1], 0xFFFFFFu);  // the 256-colour cube's white corner
  EXPECT_EQ(palt[1 + 2 * 218 + 1], 0x7F7F7Fu);
  const uInt32* host16 = reinterpret_cast<const uInt32*>(*RunTimeColorMap(kMap4BitColors));
  EXPECT_EQ(host16[0], 0xFFFFFFu);
  EXPECT_EQ(host16[2], 0x000080u);
  EXPECT_EQ(host16[15], 0x000000u);
  static constexpr int32 kMapSizes[kColorMapCount] = {64, 1024, 125, 221, 16, 256};
  for (int32 i = 0; i < kColorMapCount; ++i) {
    ASSERT_NE(RunTimeColorMap(i), nullptr) << i;
    EXPECT_EQ(AZGetHandleSize(RunTimeColorMap(i)), kMapSizes[i]) << i;
  }
  // The colour manager has them: the default palette is the file's table in reverse, and the
  // host palette lookups read the file's maps.
  ASSERT_NE(DDefaultPalette(), nullptr);
  PALETTEENTRY first{}, last{};
  ASSERT_EQ(GetPaletteEntries(static_cast<HPALETTE>(DDefaultPalette()), 0, 1, &first), 1u);
  ASSERT_EQ(GetPaletteEntries(static_cast<HPALETTE>(DDefaultPalette()), 220, 1, &last), 1u);
  EXPECT_EQ(RGB(first.peRed, first.peGreen, first.peBlue), RGB(0xE5, 0xE5, 0xE5));  // table entry 220
  EXPECT_EQ(RGB(last.peRed, last.peGreen, last.peBlue), RGB(0, 0, 0));              // table entry 0
  EXPECT_EQ(DIndexToPaletteColor(2, 4), 0x000080u);
  const uInt8* toDIndex = *RunTimeColorMap(kMap8BitHost);
  const uInt8* toHost = *RunTimeColorMap(kMap8BitTable);
  for (int32 host : {0, 7, 255}) EXPECT_EQ(DHostIndexToIndex(host, 8), toDIndex[host]) << host;
  EXPECT_EQ(DColorToHostIndex(0x336699, 8), toHost[DColorToIndex(0x336699, 8, nullptr)]);
  // The extension tables came from the file.
  const uInt8 vi[] = "vi";
  EXPECT_EQ(FExtToFileType(vi, 2), MakeResType("QXIN"));

  // The hidden port window.
  ASSERT_NE(RunTimePortWindow(), nullptr);
  EXPECT_EQ(WGetKind(static_cast<WindowRef>(RunTimePortWindow())), kPortWindowKind);

  // The temporary resource files: the taken name was skipped and left alone; both are empty
  // resource files open for writing.
  ASSERT_NE(RunTimeTempRsrcPath(0), nullptr);
  const std::string tempRsrc = TempName(tmpdir_, kTempRsrcPattern, (number + 1) % kTempNumberRange);
  const std::string tempSubr = TempName(tmpdir_, kTempSubrRsrcPattern, number);
  EXPECT_TRUE(Exists(tempRsrc)) << tempRsrc;
  EXPECT_TRUE(Exists(tempSubr)) << tempSubr;
  EXPECT_EQ(ReadAll(taken), "somebody else's file");
  for (const std::string& f : leftOvers) EXPECT_FALSE(Exists(f)) << f;
  for (const std::string& f : others) EXPECT_TRUE(Exists(f)) << f;
  Handle h = AZNewHandleClear(4);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(RAdd(h, RsrcRefnum(RunTimeState.tempRsrc), MakeResType("TEST"), 128, nullptr), kNoErr);

  RunTimeShutdown();
  FreeDisposedWindows();
  EXPECT_FALSE(Exists(tempRsrc));
  EXPECT_FALSE(Exists(tempSubr));
  EXPECT_EQ(ReadAll(taken), "somebody else's file");
  CloseHandle(held);
  EXPECT_EQ(RunTimeState.runTimeRsrc, 0);
  EXPECT_EQ(RunTimeState.tempRsrc, 0);
  EXPECT_EQ(RunTimeState.tempFilesOpen, 0u);
  EXPECT_EQ(RunTimePortWindow(), nullptr);
  EXPECT_EQ(DDefaultPalette(), nullptr);
  EXPECT_EQ(ErrorTextFile(), 0u);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// ---- The exit of a failure report ----

int CountFiles(const std::string& dir, const char* pattern) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\" + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do ++n;
  while (FindNextFileA(h, &fd));
  FindClose(h);
  return n;
}

// Starts the run-time over the folder the test made (its configuration file names the temporary
// folder), expands a library member into a temporary file, then fails without debug keys.
QX_TEST_CHILD(RunTimeFailureExitChild) {
  const std::string root = arg;
  std::string ini = root + "\\qx.ini", rsrc = root + "\\runtime.rsrc";
  char a0[] = "-pref";
  char* argv[] = {a0, ini.data()};
  ConfigOpen(2, argv);
  RSetExecutablePath(rsrc.c_str());
  SetDiskSpaceSeam(int64(1) << 40, kNoErr);
  WInitInternalWindows();
  if (RInit() != kNoErr || WMakeEventQueue() != kNoErr || TypeMgrInit() != kNoErr) return 10;
  InitExec();
  if (RunTimeInit() != kNoErr) return 11;
  const std::string member = Beside("quarvex-demo.exe") + "\\Demo Square.vi";
  Path p = nullptr;
  if (FTextToPath(reinterpret_cast<const uInt8*>(member.data()), int32(member.size()), &p) != kNoErr) return 12;
  RsrcRefnum file = 0;
  int32 id = 0;
  if (ArcExtractVI(p, nullptr, &file, &id, nullptr) != kNoErr) return 13;
  (void)RCloseFile(file);
  const std::string tmp = root + "\\tmp";
  if (CountFiles(tmp, "qxtr*.rsc") != 1 || CountFiles(tmp, "qxtl*.rsc") != 1 || CountFiles(tmp, "uarc*.vi") != 1)
    return 14;
  DBSetDebugKeys(0);
  (void)MG_FAILURE("the run-time's own inconsistency");
  return 0;  // not reached: the report ends the process
}

TEST_F(RunTimeInitTest, FailureReportExitLeavesNoTemporaryFiles) {
  EXPECT_EQ(testkit::RunChild("RunTimeFailureExitChild", root_.c_str()), 1);
  EXPECT_EQ(CountFiles(tmpdir_, "qxt*"), 0) << tmpdir_;
  EXPECT_EQ(CountFiles(tmpdir_, "uarc*"), 0) << tmpdir_;
}

// ---- A resource file start-up cannot use ----

TEST_F(RunTimeInitTest, VersionMismatchInAnyByteStopsStartUpWithTheAlert) {
  for (int32 byte : {0, 3}) {
    SCOPED_TRACE(byte);
    WriteAll(rsrc_, original_);
    Mutate(kTypeVersion, 1, [byte](Handle h) { (*h)[byte] ^= 0x01; });
    testkit::ClearAlerts();
    EXPECT_EQ(RunTimeInit(), kErrBadArg);
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_EQ(testkit::Alerts()[0], "Executable version doesn't match resource file.  Check your configuration.");
    // Nothing after the version check ran, and what ran before it was released.
    EXPECT_EQ(RunTimeState.runTimeRsrc, 0);
    EXPECT_EQ(RunTimeState.tempRsrc, 0);
    EXPECT_EQ(RunTimeAppPalette(), nullptr);
    EXPECT_EQ(RunTimePortWindow(), nullptr);
    EXPECT_FALSE(Exists(TempName(tmpdir_, kTempRsrcPattern, SupportProcessNumber())));
  }
}

TEST_F(RunTimeInitTest, MissingOrMalformedRequiredResourceIsAClearStartUpError) {
  static const struct Case {
    const char* type;
    int32 id;
    int32 truncateTo;  // -1 removes the resource
    const char* named;
    // clang-format off
  } kCases[] = {
      {"vers", 1, -1, "'vers' 1"},
      {"vers", 1, 7, "'vers' 1"},  // shorter than a version record
      {"vers", 2, -1, "'vers' 2"},
      {"vers", 3, -1, "'vers' 3"},
      {"vers", 4, -1, "'vers' 4"},
      {"CLR#", 1003, -1, "'CLR#' 1003"},
      {"PALT", 1001, -1, "'PALT' 1001"},
      {"PALT", 1001, 4 + 8 * 220, "'PALT' 1001"},  // one entry short
      {"4BCT", 401, -1, "'4BCT' 401"},
      {"8BCT", 800, 1020, "'8BCT' 800"},
      {"4BIT", 401, -1, "'4BIT' 401"},
      {"8BIT", 800, -1, "'8BIT' 800"},
      {"4BIT", 410, -1, "'4BIT' 410"},
      {"8BIT", 810, 255, "'8BIT' 810"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id) + " " + std::to_string(c.truncateTo));
    WriteAll(rsrc_, original_);
    if (c.truncateTo < 0) {
      Mutate(Code(c.type), c.id, nullptr);
    } else {
      int32 n = c.truncateTo;
      Mutate(Code(c.type), c.id, [n](Handle h) { ASSERT_EQ(AZSetHandleSize(h, n), kNoErr); });
    }
    testkit::ClearAlerts();
    EXPECT_EQ(RunTimeInit(), kErrRsrcNotFound);
    ASSERT_FALSE(testkit::Alerts().empty());
    EXPECT_NE(testkit::Alerts()[0].find(c.named), std::string::npos) << testkit::Alerts()[0];
    EXPECT_EQ(RunTimeState.runTimeRsrc, 0);
    EXPECT_EQ(RunTimeTempRsrcPath(0), nullptr);
  }
  // The index maps hold indexes: a byte past the table it indexes is refused by name.
  static const struct ByteCase {
    const char* type;
    int32 id;
    int32 at;
    uInt8 value;
    bool refused;
    // clang-format off
  } kBytes[] = {
      {"4BIT", 401, 0, 16, true},     // a 16-colour host index
      {"4BIT", 401, 124, 15, false},  // the last one that fits
      {"4BIT", 410, 15, 129, true},   // an index of the 129-entry table
      {"4BIT", 410, 0, 128, false},
      {"8BIT", 810, 255, 221, true},  // an index of the 221-entry table
      {"8BIT", 810, 0, 220, false},
  };
  // clang-format on
  for (const ByteCase& c : kBytes) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id) + " @" + std::to_string(c.at));
    WriteAll(rsrc_, original_);
    const int32 at = c.at;
    const uInt8 value = c.value;
    Mutate(Code(c.type), c.id, [at, value](Handle h) { (*h)[at] = value; });
    testkit::ClearAlerts();
    if (!c.refused) {
      ASSERT_EQ(RunTimeInit(), kNoErr);
      RunTimeShutdown();
      continue;
    }
    EXPECT_EQ(RunTimeInit(), kErrRsrcNotFound);
    ASSERT_FALSE(testkit::Alerts().empty());
    const std::string named = std::string("'") + c.type + "' " + std::to_string(c.id);
    EXPECT_NE(testkit::Alerts()[0].find(named), std::string::npos) << testkit::Alerts()[0];
    EXPECT_EQ(RunTimeState.runTimeRsrc, 0);
    EXPECT_EQ(DDefaultPalette(), nullptr);
  }
  // The few-colour maps are no longer read.
  WriteAll(rsrc_, original_);
  Mutate(kType8BitIndexes, 805, nullptr);
  Mutate(kType8BitIndexes, 820, nullptr);
  ASSERT_EQ(RunTimeInit(), kNoErr);
  RunTimeShutdown();
}

TEST_F(RunTimeInitTest, NoResourceFileIsTheOpenFailureAlert) {
  DeleteFileA(rsrc_.c_str());
  EXPECT_NE(RunTimeInit(), kNoErr);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "Unable to open resource files.");
}

// ---- The free-space check ----

TEST_F(RunTimeInitTest, FreeSpaceIsComparedWithAbortAndWarnLimits) {
  PathBox dir(std::string("C:\\qxdisk"));
  const std::string abortText =
      "There is less than 500K of disk space available on volume C:\\qxdisk.  Quarvex cannot run "
      "until you make more disk space available.";
  const std::string warnText =
      "There is less than 2000K of disk space available on volume C:\\qxdisk.  Quarvex can run, but "
      "we recommend that you make more disk space available.";
  static const struct Case {
    int64 freeBytes;
    MgErr queryErr;
    MgErr result;
    int alert;  // 0 none, 1 abort, 2 warn, 3 query failed
    // clang-format off
  } kCases[] = {
      {int64(500) * 1024, kNoErr, kNoErr, 2},       // exactly abortMin passes, then warns
      {int64(500) * 1024 - 1, kNoErr, kErrDiskFull, 1},
      {0, kNoErr, kErrDiskFull, 1},
      {int64(2000) * 1024 - 1, kNoErr, kNoErr, 2},
      {int64(2000) * 1024, kNoErr, kNoErr, 0},
      {0, kErrFileIO, kErrFileIO, 3},
  };
  // clang-format on
  for (bool fromFile : {false, true}) {
    if (fromFile) {
      RsrcRefnum rt = 0;
      ASSERT_EQ(ROpenPath(nullptr, kRsrcReadOnly, &rt), kNoErr);
      RunTimeState.runTimeRsrc = int32(rt);
    }
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::to_string(c.freeBytes) + (fromFile ? " file" : " built-in"));
      testkit::ClearAlerts();
      SetDiskSpaceSeam(c.freeBytes, c.queryErr);
      EXPECT_EQ(CheckDiskSpace(dir.p, 500, 2000), c.result);
      if (c.alert == 0) {
        EXPECT_TRUE(testkit::Alerts().empty());
        continue;
      }
      ASSERT_EQ(testkit::Alerts().size(), 1u);
      const std::string& shown = testkit::Alerts()[0];
      const std::string want = c.alert == 1 ? abortText
                               : c.alert == 2
                                   ? warnText
                                   : "Could not determine the amount of disk space on volume C:\\qxdisk. Error = 6.";
      EXPECT_EQ(shown, want);
    }
    if (fromFile) {
      EXPECT_EQ(RCloseFile(RsrcRefnum(RunTimeState.runTimeRsrc)), kNoErr);
      RunTimeState.runTimeRsrc = 0;
    }
  }
  // The volume query itself answers for the temporary directory (which keeps its own path).
  SetDiskSpaceSeam(-1, kNoErr);
  testkit::ClearAlerts();
  PathBox real(tmpdir_);
  EXPECT_EQ(CheckDiskSpace(real.p, 1, 1), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty());
  PathBox same(tmpdir_);
  EXPECT_EQ(FPathCmp(real.p, same.p), 0);
}

TEST_F(RunTimeInitTest, DiskSpaceCheckEndsStartUpOnlyWhenEnabled) {
  SetDiskSpaceSeam(0, kErrFileIO);  // any query would fail
  EXPECT_EQ(RunTimeInit(), kErrFileIO);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(RunTimeState.tempRsrc, 0);

  testkit::ClearAlerts();
  SetKeys({"checkAvailDiskSpace=False"});
  EXPECT_EQ(RunTimeInit(), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(gQXPrefs[kPrefCheckDiskSpace], 0u);
}

// ---- Preferences ----

TEST_F(RunTimeInitTest, PreferenceBlockStartsFromItsImageAndTakesTheConfiguration) {
  static const struct {
    int32 word;
    uInt32 value;
    // clang-format off
  } kImage[] = {
      {kPrefPanelBackground, 0xB3B3B3}, {kPrefExecPaletteBG, 0xEEEEEE}, {kPrefPanelRect + 1, 300u | 480u << 16},
      {kPrefDefPrecision, 1},           {kPrefFormulaBoxPrecision, 10u << 16},
      {kPrefPriorityCount, 4},          {kPrefAbortMin, 500},             {kPrefWarnMin, 2000},
      {kPrefBlinkFG, 0xFFFF00},         {kPrefBlinkBG, 0xFF0000},        {kPrefBlinkSpeed, 1000},
      {kPrefUseNewPrintHeader, 1},      {kPrefShowWarnings, 0},
  };
  // clang-format on
  gQXPrefs[kPrefBlinkSpeed] = 7;  // left over from an earlier run: the image replaces it
  ASSERT_EQ(RunTimeInit(), kNoErr);
  for (const auto& w : kImage) EXPECT_EQ(gQXPrefs[w.word], w.value) << w.word;
  RunTimeShutdown();
  FreeDisposedWindows();

  SetKeys({"showWarnings=True", "blinkSpeed=250", "defPrecision=Extended", "formulaBoxPrecision=single",
           "trackTimeout=40"});
  ASSERT_EQ(RunTimeInit(), kNoErr);
  EXPECT_EQ(gQXPrefs[kPrefShowWarnings], 1u);
  EXPECT_EQ(gQXPrefs[kPrefBlinkSpeed], 250u);
  EXPECT_EQ(gQXPrefs[kPrefDefPrecision] & 0xFFFF, 2u);
  EXPECT_EQ(gQXPrefs[kPrefFormulaBoxPrecision] >> 16, 9u);
  EXPECT_EQ(gQXPrefs[kPrefTrackTimeout], 40u);
  for (int32 i = 0; i < kPrefWords; ++i) {
    if (i != kPrefShowWarnings && i != kPrefBlinkSpeed && i != kPrefDefPrecision && i != kPrefFormulaBoxPrecision &&
        i != kPrefTrackTimeout) {
      EXPECT_EQ(gQXPrefs[i], QXPrefsImage()[i]) << i;
    }
  }
}

// A new time-and-date format code takes the 24-hour and date-order settings start-up reads.
TEST_F(RunTimeInitTest, NewTimeFormatCodesTakeTheDateAndTimeSettings) {
  const DateTimePrefsRecord saved = *DateTimePrefs();
  static const struct {
    std::vector<std::string> keys;
    int32 code;
  } kCases[] = {
      {{}, 512 + 0x2B4 + 2},
      {{"hour24=True"}, 1214},
      {{"hour24=True", "dateDayFirst=True", "yearFirst=True"}, 1214 + 0x40 + 0x100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    SetKeys(c.keys);
    ASSERT_EQ(RunTimeInit(), kNoErr);
    uInt16 code = 0;
    ASSERT_EQ(KindToFormatCode(&code, 7, 2), 1);
    EXPECT_EQ(code, c.code);
    // A time code already there keeps its own flags.
    EXPECT_EQ(KindToFormatCode(&code, 7, 1), 1);
    EXPECT_EQ(code, c.code - 1);
    RunTimeShutdown();
    FreeDisposedWindows();
    *DateTimePrefs() = saved;
  }
}

TEST_F(RunTimeInitTest, VISearchPathIsTheDefaultListOrTheConfiguredOne) {
  auto names = [](Path p) {
    std::string out;
    uInt8 name[256];
    for (int32 i = 0; i < FPathDepth(p); ++i) {
      EXPECT_EQ(FNthName(p, i, name), kNoErr);
      out.append(i ? "|" : "").append(Text(name));
    }
    return out;
  };
  auto listed = [&](Handle list) {
    std::vector<std::string> out;
    uInt32 n;
    memcpy(&n, *list, 4);
    for (uInt32 i = 0; i < n; ++i) {
      Path p;
      memcpy(&p, *list + 4 + 4 * i, 4);
      EXPECT_TRUE(FIsAbsPath(p));
      out.push_back(names(p));
    }
    return out;
  };
  ASSERT_EQ(RunTimeInit(), kNoErr);
  const std::vector<std::string> defaults = {"<topvi>|*", "<foundvi>", "<vilib>|*", "<userlib>|*", "<instrlib>|*"};
  EXPECT_EQ(listed(StartupVISearchPath()), defaults);
  EXPECT_EQ(VISearchFoundVIPosition(), 1);
  EXPECT_FALSE(VISearchFoundVIRecursive());
  RunTimeShutdown();
  FreeDisposedWindows();

  SetKeys({"viSearchPath=<vilib>\\*;<foundvi>\\*;<foundvi>;C:\\extra"});
  ASSERT_EQ(RunTimeInit(), kNoErr);
  const std::vector<std::string> configured = {"<vilib>|*", "<foundvi>|*", "<foundvi>", "C|extra"};
  EXPECT_EQ(listed(StartupVISearchPath()), configured);
  EXPECT_EQ(VISearchFoundVIPosition(), 1);
  EXPECT_TRUE(VISearchFoundVIRecursive());
}

TEST_F(RunTimeInitTest, TileUpDownIsWrittenBackOnlyWhileItDiffersFromTheDefault) {
  static const struct Case {
    const char* stored;  // the key's line, or null for none
    uInt32 live;
    const char* after;  // the key's value afterwards, or null when absent
    // clang-format off
  } kCases[] = {
      {"tileUpDown=True", 0, nullptr},    // back at the default: the key goes
      {"tileUpDown=False", 0, "False"},   // unchanged
      {nullptr, 1, "True"},               // differs from the default: written
      {"tileUpDown=True", 1, "True"},     // unchanged
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "none") + " live " + std::to_string(c.live));
    SetKeys(c.stored ? std::vector<std::string>{c.stored} : std::vector<std::string>{});
    ASSERT_EQ(RunTimeInit(), kNoErr);
    gQXPrefs[kPrefTileUpDown] = c.live;
    RunTimeShutdown();
    FreeDisposedWindows();
    std::string ini = ReadIni();
    size_t at = ini.find("tileUpDown=");
    if (c.after == nullptr) {
      EXPECT_EQ(at, std::string::npos) << ini;
    } else {
      ASSERT_NE(at, std::string::npos) << ini;
      EXPECT_EQ(ini.substr(at + 11, strlen(c.after)), c.after) << ini;
    }
  }
}

// Start-up makes an image for every built-in picture code and gives the menus picture 2019 as
// their check image, its bounds at the origin.
TEST_F(RunTimeInitTest, EveryBuiltinPictureCodeNamesALiveImage) {
  // The window manager's start-up makes the image table before the run-time's.
  IMgrInit(350);
  imageTable_ = true;
  testkit::DebugCapture debug;
  ASSERT_EQ(RunTimeInit(), kNoErr);
  for (const std::string& l : debug.Lines()) EXPECT_EQ(l.find("InitFPImages"), std::string::npos) << l;
  std::vector<std::pair<int32, int32>> ranges = {{kPictCodeFirst, kPictCodeLast},
                                                 {kSheetPictFirst, kSheetPictFirst + kSheetPictCount - 1},
                                                 {kResPictFirst, kResPictFirst + kResPictCount - 1}};
  std::set<ImageNumber> seen;
  for (const auto& range : ranges)
    for (int32 code = range.first; code <= range.second; ++code) {
      const ImageNumber image = LookupPictCode(code);
      ASSERT_NE(image, 0) << code;
      EXPECT_NE(IGetKind(image), ImgFree) << code;
      EXPECT_TRUE(seen.insert(image).second) << code << " shares image " << image;
    }
  Rect bounds{1, 1, 1, 1};
  EXPECT_EQ(MGetCheckImage(&bounds), LookupPictCode(2019));
  Rect own{};
  (void)IGetBounds(LookupPictCode(2019), &own);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.right, own.right - own.left);
  EXPECT_EQ(bounds.bottom, own.bottom - own.top);
  EXPECT_GT(bounds.right, 0);
}

TEST_F(RunTimeInitTest, ConfigTokensNameTheKeysOfTheirNumbers) {
  ASSERT_EQ(RunTimeInit(), kNoErr);
  static const struct {
    int32 token;
    const char* name;
    // clang-format off
  } kTokens[] = {
      {kTokPanelBackground, "panel.background"}, {kTokTileUpDown, "tileUpDown"},
      {kTokDebugKeys, "QXdebugKeys"},            {kTokVISearchPath, "viSearchPath"},
      {kTokAppFont, "appFont"},                  {kTokDithering, "dithering"},
      {kTokPrinterDithering, "printerDithering"}, {kTokExecRecentPaths, "execRecentPaths"},
      {kTokBlinkSpeed, "blinkSpeed"},            {kTokBlinkFG, "blinkFG"},
      {kTokBlinkBG, "blinkBG"},
  };
  // clang-format on
  for (const auto& t : kTokens) EXPECT_EQ(Text(GetConfigToken(t.token)), t.name) << t.token;
  // One shared buffer: the next call overwrites it.
  PStr first = GetConfigToken(kTokHotMenus);
  EXPECT_EQ(GetConfigToken(kTokHour24), first);
  EXPECT_EQ(Text(first), "hour24");
  for (int32 n = 1; n <= kTokLast; ++n) EXPECT_NE(GetConfigToken(n)[0], 0) << n;
  // A key number without a name is a failure report and an empty name.
  for (int32 n : {0, kTokLast + 1}) {
    testkit::ClearAlerts();
    EXPECT_EQ(GetConfigToken(n)[0], 0);
    EXPECT_EQ(testkit::Alerts().size(), 1u) << n;
  }
}

// ---- Small services ----

TEST_F(RunTimeInitTest, ManagerMessagesAndTheStatusHook) {
  const uInt8 fallback[] =
      "\x03"
      "fb!";
  uInt8 buf[256];
  memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(GetMgrIndString(13, buf, fallback), kErrBadArg);
  EXPECT_EQ(Text(buf), "fb!");
  EXPECT_EQ(GetMgrIndString(-1, buf, nullptr), kErrBadArg);
  EXPECT_EQ(buf[0], 0);
  ASSERT_EQ(RunTimeInit(), kNoErr);
  EXPECT_EQ(GetMgrIndString(4, buf, fallback), kNoErr);
  EXPECT_EQ(Text(buf), "<path too long>");
  EXPECT_EQ(GetMgrIndString(3, buf, nullptr), kNoErr);
  EXPECT_EQ(Text(buf), "<Not A Path>");

  static std::vector<std::vector<uintptr_t>> calls;
  calls.clear();
  StatusProc hook = [](uInt32 data, int32 kind, int32 a, int32 b, int32 c, int32 d, uintptr_t extra) -> int32 {
    calls.push_back({data, uintptr_t(kind), uintptr_t(a), uintptr_t(b), uintptr_t(c), uintptr_t(d), extra});
    return 7;
  };
  EXPECT_EQ(StatusProcText(fallback, 1, 2), 1);  // no hook
  EXPECT_EQ(SetStatusProc(hook, 99), 1);
  EXPECT_EQ(SetStatusProc(hook, 5), 0);
  EXPECT_EQ(StatusProcText(fallback, 1, 2), 7);
  EXPECT_EQ(StatusProcProgress(3, 4, 5), 7);
  EXPECT_EQ(TakeStatusProc(), 99u);
  EXPECT_EQ(StatusProcProgress(3, 4, 5), 1);
  ASSERT_EQ(calls.size(), 2u);
  const std::vector<uintptr_t> text = {99, 1, 1, 2, uintptr_t(-1), uintptr_t(-1), uintptr_t(fallback)};
  const std::vector<uintptr_t> progress = {99, 2, 3, 4, uintptr_t(-1), uintptr_t(-1), 5};
  EXPECT_EQ(calls[0], text);
  EXPECT_EQ(calls[1], progress);
}

TEST_F(RunTimeInitTest, SwapLongsTurnsEveryWholeWord) {
  const uInt8 bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  Handle h = nullptr;
  ASSERT_EQ(AZPtrToHandle(bytes, &h, int32(sizeof bytes)), kNoErr);
  SwapLongs(h);
  const uInt8 want[] = {4, 3, 2, 1, 8, 7, 6, 5, 9, 10, 11};
  EXPECT_EQ(memcmp(*h, want, sizeof want), 0);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(RunTimeInitTest, MemoryFullAlertOnlyWhenNothingCouldBeFreed) {
  ASSERT_EQ(RunTimeInit(), kNoErr);
  testkit::ClearAlerts();
  EXPECT_EQ(MemFullHandler(1000, 0), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EXPECT_EQ(MemFullHandler(1000, 1), 0);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0],
            "Application memory full.  Saving and closing VIs can free memory.  You might need to "
            "increase the virtual memory in your system.");
}

// ---- The run-time's menus ----

// A menu's items as "text=value" ("-" for a separator), one after another.
std::string MenuItems(MenuHandle m) {
  std::string out;
  for (int32 k = 1; m && k <= MCountItems(m); ++k) {
    uInt8 t[256];
    MGetItemText(m, k, t);
    MenuItemInfo info;
    MGetItemInfo(m, k, &info);
    if (!out.empty()) out += " | ";
    out += Text(t) + "=" + std::to_string(info.value);
  }
  return out;
}

// The ids of the menus hanging from a bar's titles.
std::vector<int32> BarMenus(MenuHandle bar) {
  std::vector<int32> ids;
  for (int32 k = 1; bar && k <= MCountItems(bar); ++k) {
    MenuItemInfo info;
    MGetItemInfo(bar, k, &info);
    ids.push_back(info.submenu ? MGetMenuID(info.submenu) : 0);
  }
  return ids;
}

void AddResource(const std::string& file, const char* type, int32 id, const std::string& bytes) {
  RsrcRefnum ref = 0;
  PathBox p(file);
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &ref, nullptr, nullptr), kNoErr);
  Handle h = AZNewHandle(int32(bytes.size()));
  ASSERT_NE(h, nullptr);
  memcpy(*h, bytes.data(), bytes.size());
  ASSERT_EQ(RAdd(h, ref, Code(type), id, nullptr), kNoErr);
  ASSERT_EQ(RCloseFile(ref), kNoErr);
}

// An empty resource file of the file type, which is what a folder listing reads the type from.
void WriteTypedFile(const std::string& file, const char* type) {
  PathBox p(file);
  File f = nullptr;
  ASSERT_EQ(FCreateAlways(&f, p.p, 0666, kAccessReadWrite, kDenyNone, nullptr), kNoErr);
  ASSERT_EQ(RInitEmptyFile(f, Code("QRVX"), Code(type)), kNoErr);
  ASSERT_EQ(FClose(f), kNoErr);
}

TEST_F(RunTimeInitTest, TheRunTimeMenusHoldWhatARunTimeOffers) {
  ASSERT_EQ(RunTimeInit(), kNoErr);
  static const struct {
    int32 menu;
    const char* items;
    // clang-format off
  } kMenus[] = {
      {10, "Open...=2 | Close=3 | -=4 | Printer Setup...=11 | Print Window...=14 | -=20 | Exit=22"},
      {11, "Cut=3 | Copy=4 | Paste=5 | Clear=6 | -=21 | Preferences...=22"},
      {12, "Run=1 | -=3 | Print at Completion=4 | Log at Completion=5 | Data Logging=6 | -=8 | "
           "Reinitialize All To Default=10"},
      {13, "Show VI Info...=2 | Show Clipboard=7 | Full Size=12 | -=13"},
      {21, ""},
      // No main help file: the on-line reference and its separator go; no help folder: separator 9.
      {18, "Show Help=1 | -=4 | Online Help for %p=7 | About...=10"},
      {15, "Close=3"},
      {14, "Cut=3 | Copy=4 | Paste=5 | Clear=6 | -=7"},
      {25, "Log...=1 | Retrieve...=2 | Purge Data...=3 | Change Log File Binding...=4 | Clear Log File Binding=5"},
  };
  // clang-format on
  for (const auto& c : kMenus) EXPECT_EQ(MenuItems(GetMenuByID(c.menu)), c.items) << "menu " << c.menu;
  // Key equivalents stay with their items.
  MenuItemInfo exit;
  MGetItemInfo(GetMenuByID(10), LMFindItemByValue(GetMenuByID(10), 22), &exit);
  EXPECT_EQ(exit.keyChar, 'Q');
  // The bars: "_Controls" and, with no project folder, "_Project" gone from the panel bar.
  EXPECT_EQ(BarMenus(GetMenuByID(4)), (std::vector<int32>{10, 11, 12, 13, 18}));
  EXPECT_EQ(BarMenus(GetMenuByID(2)), (std::vector<int32>{15, 14, 18}));
  EXPECT_EQ(BarMenus(GetMenuByID(5)), (std::vector<int32>{15, 14, 12, 18}));
  for (int32 bar = 2; bar <= 7; ++bar) {
    ASSERT_NE(GetMenuByID(bar), nullptr) << bar;
    EXPECT_EQ((*GetMenuByID(bar))->menuBar, 1) << bar;
    EXPECT_EQ(GetMenuKind(bar), kMenuKindResource) << bar;
  }
  // Sub-menus, the empty run-time menus and the claimed ids.
  MenuItemInfo info;
  MGetItemInfo(GetMenuByID(12), 5, &info);
  EXPECT_EQ(info.submenu, GetMenuByID(25));
  for (int32 k = 1; k <= 3; ++k) {
    MGetItemInfo(GetMenuByID(70), k, &info);
    EXPECT_EQ(info.submenu, GetMenuByID(std::vector<int32>{76, 75, 59}[size_t(k - 1)])) << k;
  }
  for (int32 id : {64, 72, 82}) {
    ASSERT_NE(GetMenuByID(id), nullptr) << id;
    EXPECT_EQ(MCountItems(GetMenuByID(id)), 0) << id;
  }
  EXPECT_EQ(GetMenuKind(64), kMenuKindRunTime);
  EXPECT_EQ(GetMenuKind(27), kMenuKindResource);
  EXPECT_EQ(GetMenuKind(40), kMenuKindRunTime4);
  EXPECT_EQ(GetMenuKind(103), kMenuKindRunTime4);
  EXPECT_EQ(GetMenuKind(104), kMenuKindFree);
  // The colour menu 65 and the palettes hang from their owner items: 71/1 to 5, 7, 8 and 80/1
  // own theirs (48 and 93 the line style and width palettes), 80/2 and 80/3 take every item of
  // 47 and 65.
  EXPECT_EQ(MenuItemRecordCount(), 10);
  RunTimeShutdown();
  EXPECT_EQ(GetMenuByID(10), nullptr);
  EXPECT_EQ(GetMenuKind(10), kMenuKindFree);
}

TEST_F(RunTimeInitTest, PicturePalettesHangFromTheirOwnersAndArePurgedWhenMemoryIsFull) {
  const bool ownTable = IEntryCount() == 0;  // the icons are images
  if (ownTable) IMgrInit(350);
  ASSERT_EQ(RunTimeInit(), kNoErr);
  static const struct {
    int32 id, count, columns;
    const char* first;
  } kPalettes[] = {{47, 20, 4, "Dot"},           {43, 3, 3, "Strip Mode"}, {79, 9, 3, "Full Crosshair"},
                   {91, 6, 3, "Zoom Rectangle"}, {94, 6, 3, "Line"},       {95, 9, 3, "No Bars"},
                   {58, 4, 2, "No Line"}};
  for (const auto& p : kPalettes) {
    MenuHandle m = GetMenuByID(p.id);
    ASSERT_NE(m, nullptr) << p.id;
    EXPECT_EQ(GetMenuKind(p.id), kMenuKindPalette) << p.id;
    EXPECT_EQ((*m)->defProc, PaletteMenuDefProc) << p.id;
    ASSERT_EQ(MCountItems(m), p.count) << p.id;
    EXPECT_EQ(reinterpret_cast<PaletteMenuHeader*>(MItemsBase(m))->columns, p.columns) << p.id;
    uInt8 label[256];
    MGetItemText(m, 1, label);
    EXPECT_EQ(testkit::TextOfP(label), p.first) << p.id;
    MenuItemInfo info;
    MGetItemInfo(m, p.count, &info);
    EXPECT_EQ(info.value, p.count) << p.id;
  }
  MenuItemInfo info;
  MGetItemInfo(GetMenuByID(71), 2, &info);
  EXPECT_EQ(info.submenu, GetMenuByID(47));
  MGetItemInfo(GetMenuByID(80), 1, &info);
  EXPECT_EQ(info.submenu, GetMenuByID(79));
  // A selection in 47 without a record of its own position goes to its owner records.
  uInt32 owner = 1;
  int32 menu = 47, item = 3;
  EXPECT_EQ(LookupMenuItemRecord(&owner, &menu, &item), 1);
  // Every loaded icon of every palette is released; the owner loads it again (the default icon
  // when the palette's own id has none).
  int32 loaded = 0;
  for (const auto& p : kPalettes)
    for (int32 n = 1; n <= p.count; ++n) loaded += PMGetItem(GetMenuByID(p.id), n)->icon > 0;
  ImageNumber extra = 0;
  ASSERT_EQ(LoadRunTimeIcon(5501, &extra), kNoErr);
  const int32 had = PMGetItem(GetMenuByID(58), 2)->icon;
  if (had > 0) { EXPECT_EQ(IDispose(ImageNumber(had)), kNoErr); }
  PMGetItem(GetMenuByID(58), 2)->icon = extra;
  EXPECT_EQ(MemFullHandler(1000, 0), (loaded + (had > 0 ? 0 : 1)) * kPMIconBytes);
  EXPECT_GT(loaded, 50) << "the palettes' artwork";
  EXPECT_EQ(PMGetItem(GetMenuByID(58), 2)->icon, kPMIconNotLoaded);
  const int32 again = PMGetOwner()(GetMenuByID(58), 58, 2, kPMPhaseLoad);
  EXPECT_GT(again, 0);
  EXPECT_EQ(PMGetOwner()(GetMenuByID(58), 58, 2, kPMPhaseBegin), 0);
  PMGetItem(GetMenuByID(58), 2)->icon = again;
  RunTimeShutdown();
  if (ownTable) IMgrFinish();
}

TEST_F(RunTimeInitTest, FlagResourcesDropOpenAndExit) {
  static const struct {
    int32 flag;
    uInt8 byte;
    const char* file;
  } kCases[] = {
      {1500, 0xFE, "Close=3 | -=4 | Printer Setup...=11 | Print Window...=14 | -=20 | Exit=22"},
      {1500, 0x01, "Open...=2 | Close=3 | -=4 | Printer Setup...=11 | Print Window...=14 | -=20 | Exit=22"},
      {1501, 0x00, "Open...=2 | Close=3 | -=4 | Printer Setup...=11 | Print Window...=14"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.byte));
    WriteAll(rsrc_, original_);
    AddResource(rsrc_, "FLAG", c.flag, std::string(1, char(c.byte)));
    ASSERT_EQ(RunTimeInit(), kNoErr);
    EXPECT_EQ(MenuItems(GetMenuByID(10)), c.file);
    RunTimeShutdown();
  }
}

TEST_F(RunTimeInitTest, FolderMenusTakeTheLibraryFolders) {
  const std::string lib = root_ + "\\lib";
  for (const char* d : {"", "\\help", "\\help\\more", "\\help\\more\\empty", "\\project", "\\wizard"})
    ASSERT_TRUE(CreateDirectoryA((lib + d).c_str(), nullptr)) << d;
  // Help: two files that show the same text ("guide..."), the later of the listing in front; a
  // skipped name, a name of list 30000, a caption, a sub-folder with one file and an empty one.
  WriteAll(lib + "\\help\\guide.hlp", "x");
  WriteAll(lib + "\\help\\zeta.hlp", "x");
  WriteAll(lib + "\\help\\zeta.txt", std::string("guide\r\n\t ") + std::string(300, ' '));
  WriteAll(lib + "\\help\\apple.hlp", "x");
  WriteAll(lib + "\\help\\_hidden.hlp", "x");
  WriteAll(lib + "\\help\\~old.hlp", "x");
  WriteAll(lib + "\\help\\notes.doc", "x");
  WriteAll(lib + "\\help\\more\\c.hlp", "x");
  WriteTypedFile(lib + "\\project\\beta.vi", "QXIN");
  WriteTypedFile(lib + "\\project\\alpha.vi", "QXIN");
  WriteTypedFile(lib + "\\project\\data.bin", "QXDT");
  WriteTypedFile(lib + "\\wizard\\make.vi", "QXIN");
  SetKeys({"libdir=" + lib});
  ASSERT_EQ(RunTimeInit(), kNoErr);

  MenuHandle help = GetMenuByID(18);
  std::vector<std::string> texts;
  for (int32 k = 1; k <= MCountItems(help); ++k) {
    uInt8 t[256];
    MGetItemText(help, k, t);
    texts.push_back(Text(t));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Show Help", "-", "Online Help for %p", "apple...", "guide...", "guide...",
                                             "more", "-", "About..."}));
  // The paths are the entries'; the sub-folder is a help folder menu of its own.
  Path p = MenuItemPath(help, 5);
  ASSERT_NE(p, nullptr);
  uInt8 name[256];
  ASSERT_EQ(FPathLastName(p, name), kNoErr);
  EXPECT_EQ(Text(name), "zeta.hlp");
  MenuItemInfo info;
  MGetItemInfo(help, 7, &info);
  ASSERT_NE(info.submenu, nullptr);
  ASSERT_EQ(MCountItems(info.submenu), 1);
  MGetItemText(info.submenu, 1, name);
  EXPECT_EQ(Text(name), "c...");
  int32 marks = 0;
  MGetMenuWords(info.submenu, nullptr, nullptr, &marks, nullptr);
  EXPECT_EQ(marks, kMenuMarkHelpFolder);
  EXPECT_GE(MGetMenuID(info.submenu), kFirstFreeMenuID);

  // Project: its VIs, the title kept in the panel bar; the wizard's VI after the File menu's
  // item 2.
  MenuHandle project = GetMenuByID(21);
  ASSERT_EQ(MCountItems(project), 2);
  uInt8 t[256];
  MGetItemText(project, 1, t);
  EXPECT_EQ(Text(t), "alpha...");
  MGetMenuWords(project, nullptr, nullptr, &marks, nullptr);
  EXPECT_EQ(marks, kMenuMarkVIMenu);
  EXPECT_EQ(BarMenus(GetMenuByID(4)), (std::vector<int32>{10, 11, 12, 21, 13, 18}));
  MGetItemText(GetMenuByID(10), 3, t);
  EXPECT_EQ(Text(t), "make...");
  RunTimeShutdown();

  // Ignored folders: no items, the Project title and Help's separator 9 gone.
  SetKeys({"libdir=" + lib, "ignoreHelpAndProjDirs=True"});
  ASSERT_EQ(RunTimeInit(), kNoErr);
  EXPECT_EQ(MenuItems(GetMenuByID(18)), "Show Help=1 | -=4 | Online Help for %p=7 | About...=10");
  EXPECT_EQ(BarMenus(GetMenuByID(4)), (std::vector<int32>{10, 11, 12, 13, 18}));
  EXPECT_EQ(MCountItems(GetMenuByID(10)), 7);
}

TEST_F(RunTimeInitTest, FolderMenusStopAtDepthEight) {
  const std::string lib = root_ + "\\lib";
  std::string dir = lib + "\\help";
  ASSERT_TRUE(CreateDirectoryA(lib.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  for (int k = 1; k <= 10; ++k) {
    dir += "\\d" + std::to_string(k);
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    WriteAll(dir + "\\f.hlp", "x");
  }
  SetKeys({"libdir=" + lib});
  ASSERT_EQ(RunTimeInit(), kNoErr);
  MenuHandle m = GetMenuByID(18);
  int depth = 0;
  for (;;) {
    const std::string want = std::string("d").append(std::to_string(depth + 1));
    int32 item = 0;
    for (int32 k = 1; k <= MCountItems(m); ++k) {
      uInt8 t[256];
      MGetItemText(m, k, t);
      if (Text(t) == want) item = k;
    }
    if (item == 0) break;
    MenuItemInfo info;
    MGetItemInfo(m, item, &info);
    ASSERT_NE(info.submenu, nullptr);
    m = info.submenu;
    ++depth;
  }
  EXPECT_EQ(depth, kFolderMaxDepth);
}

}  // namespace
