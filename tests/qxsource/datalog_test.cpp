// Front-panel datalogging on the kernel, without a window: "Log Runs.vi" (fixtures/load/logvi.json,
// diagram codeblocks/logvi.c) counts its runs in Count, appends an "r" to Letters per run and logs
// both at completion. Its log is read back by the run-time (records, counts, programmatic reads),
// purged, refused when it is another datalog or damaged, and (as a ctest step) read by
// tools/datalog.py from build/datalog-panel/logvi.log.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "codeblocks/logvi_controls.h"
#include "datalog.h"
#include "exec.h"
#include "filemgr.h"
#include "fileio.h"
#include "filedlgs.h"
#include "fixtures/load_fixtures.inc"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "panelkit.h"
#include "retrieve.h"
#include "setstate.h"
#include "statepnl.h"
#include "support.h"
#include "testkit.h"
#include "textmgr.h"

namespace {

std::string ExeDir() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string s(self);
  return s.substr(0, s.find_last_of("\\/"));
}

// The logged values of one record: Count and Letters.
struct Logged {
  int32 count;
  std::string letters;
  bool operator==(const Logged& o) const { return count == o.count && letters == o.letters; }
};
std::ostream& operator<<(std::ostream& os, const Logged& l) { return os << "{" << l.count << ", " << l.letters << "}"; }

std::string TextOf(Handle h) {
  if (h == nullptr || *h == nullptr) return "<none>";
  int32 n;
  std::memcpy(&n, *h, 4);
  return std::string(reinterpret_cast<const char*>(*h) + 4, size_t(n));
}

class PanelLog : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    panelkit::BeginWindowTest();
    texts_ = std::make_unique<panelkit::RunTimeFile>();
    testkit::ClearAlerts();
    testkit::SetAlertAnswer(1);
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    InitDatalog();
    dir_ = ExeDir() + "\\datalog-panel";
    CreateDirectoryA(dir_.c_str(), nullptr);
  }
  void TearDown() override {
    win_.reset();
    texts_.reset();
    SetPurgeReplaceSeam(nullptr);
    testkit::SetAlertAnswer(1);
    ShutdownExec();
    RunTimeState.runningCount = 0;
    panelkit::EndWindowTest();
  }

  // The VI loaded with its panel (in its window when shown: retrieval mode draws its field), its
  // log bound to the file of that name in the test's folder, which is removed first.
  VIRecordHandle Open(const std::string& logName, bool shown = false) {
    win_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_logvi, sizeof kLoadVI_logvi, "qxlogvi");
    EXPECT_NE(win_->Load(), 0);
    EXPECT_EQ(win_->LoadPanel(), kNoErr);
    if (shown) {
      EXPECT_NE(win_->Show(), nullptr);
    }
    VIRecordHandle vi = win_->vi();
    if (vi == nullptr) return nullptr;
    log_ = dir_ + "\\" + logName;
    DeleteFileA(log_.c_str());
    Bind(vi, log_);
    return vi;
  }
  static void Bind(VIRecordHandle vi, const std::string& file) {
    Path p = nullptr;
    ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(file.data()), int32(file.size()), &p), kNoErr);
    ASSERT_EQ(FPathCopy(LogRecordOf(vi)->path, p), kNoErr);
    ASSERT_EQ(FDisposePath(p), kNoErr);
  }
  // One top-level run to its end, after the clock has moved on from the last record's stamp.
  void Run(VIRecordHandle vi) {
    TimeMs now{};
    const DWORD start = GetTickCount();
    do GetTimeMs(&now);
    while (now.secs == last_.secs && now.ms == last_.ms && GetTickCount() - start < 1000);
    ASSERT_EQ(DoRunCommand(vi, 0), kNoErr);
    const DWORD begun = GetTickCount();
    while (!(gCurrentElement == nullptr && KernelReadyQueue()[0] == 0 && RunTimeState.runningCount == 0) &&
           GetTickCount() - begun < 10000)
      (void)RunExecSlice(1);
    GetTimeMs(&last_);
  }
  void RunTimes(VIRecordHandle vi, int n) {
    for (int i = 0; i < n; ++i) ASSERT_NO_FATAL_FAILURE(Run(vi));
  }
  static Logged Controls(VIRecordHandle vi) {
    const UPtr d = *(*vi)->mainDS;
    Logged l;
    std::memcpy(&l.count, d + QX_COUNT_VALUE, 4);
    Handle h;
    std::memcpy(&h, d + QX_LETTERS_VALUE, 4);
    l.letters = TextOf(h);
    return l;
  }
  static std::string Bytes(const std::string& file) { return testkit::ReadAll(file); }
  // Record n read by compiled code's entry: the values, or failed.
  struct ProgRead {
    bool failed;
    uInt32 secs;
    Logged values;
  };
  static ProgRead Read(VIRecordHandle vi, int32 n) {
    uInt8 stamp[6];
    std::memset(stamp, 0xFF, sizeof stamp);
    struct MG_PACKED {
      int32 count;
      Handle letters;
    } panel{-7, nullptr};
    uInt16 failed = 0x1234;
    ProgRetrieveRun(vi, stamp, &n, &panel, &failed);
    ProgRead r{failed == kRetrieveFailed, 0, {panel.count, TextOf(panel.letters)}};
    std::memcpy(&r.secs, stamp, 4);
    EXPECT_TRUE(failed == 0 || failed == kRetrieveFailed) << failed;
    if (panel.letters != nullptr) DZDisposeHandle(panel.letters);
    return r;
  }
  static int32 Count(VIRecordHandle vi) { return LogRecordCount(vi); }

  std::unique_ptr<panelkit::RunTimeFile> texts_;
  std::unique_ptr<panelkit::WindowedVI> win_;
  std::string dir_, log_;
  TimeMs last_{};
};

// ---- Logging ----

TEST_F(PanelLog, ThreeRunsAppendThreeRecordsWithRisingStamps) {
  VIRecordHandle vi = Open("logvi.log");
  ASSERT_NE(vi, nullptr);
  ASSERT_NO_FATAL_FAILURE(Run(vi));
  // The first log made a version-2 datalog of one record.
  const std::string first = Bytes(log_);
  ASSERT_GE(first.size(), 16u);
  EXPECT_EQ(first.substr(0, 4), "DTLG");
  EXPECT_EQ(first.substr(4, 8), std::string("\0\0\0\2\0\0\0\1", 8));
  ASSERT_NO_FATAL_FAILURE(RunTimes(vi, 2));
  EXPECT_EQ(Count(vi), 3);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  uInt32 before = 0;
  for (int32 n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const ProgRead r = Read(vi, n);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.values, (Logged{n + 1, std::string(size_t(n + 1), 'r')}));
    EXPECT_GE(r.secs, before);
    before = r.secs;
  }
  // The file stays for tools/datalog.py (ctest step datalog_panel_log).
}

TEST_F(PanelLog, NothingToLogAndFailedLogs) {
  VIRecordHandle vi = Open("nothing.log");
  ASSERT_NE(vi, nullptr);
  LogBlock b;
  ASSERT_TRUE(GetLogBlock(vi, &b));
  EXPECT_EQ(b.count, 2);
  // No logged controls: 1, and no file.
  int16 none = 0;
  std::memcpy(*b.ds + b.block + kLogBlockCount, &none, 2);
  EXPECT_EQ(LogVIData(vi), kErrBadArg);
  EXPECT_EQ(GetFileAttributesA(log_.c_str()), INVALID_FILE_ATTRIBUTES);
  int16 two = 2;
  std::memcpy(*b.ds + b.block + kLogBlockCount, &two, 2);
  // A log file in a folder that does not exist: before the run the user is asked for another
  // (the dialog is cancelled) and told the panel cannot be logged; the run's log fails, its alert
  // is entry 5 of list 701, the binding is cleared, and the fetched string went with the failed
  // write (the zone check after the test).
  const std::string missing = dir_ + "\\no such folder\\x.log";
  Bind(vi, missing);
  ASSERT_NO_FATAL_FAILURE(Run(vi));
  ASSERT_EQ(testkit::Alerts().size(), 2u);
  EXPECT_EQ(testkit::Alerts()[0],
            "The front panel of VI Log Runs.vi cannot be logged.\nThe log file " + missing + " could not be opened.");
  EXPECT_EQ(testkit::Alerts()[1], "Error logging front panel data to VI's log file.");
  EXPECT_FALSE(FIsPath(LogRecordOf(vi)->path));
  EXPECT_EQ(Controls(vi), (Logged{1, "r"}));
}

TEST_F(PanelLog, AnotherDatalogIsRefusedWithItsAlert) {
  VIRecordHandle vi = Open("other.log");
  ASSERT_NE(vi, nullptr);
  // A datalog of i32 records where the log should be.
  Path p = nullptr;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(log_.data()), int32(log_.size()), &p), kNoErr);
  Handle type = AZNewHandle(4);
  const TypeDescriptor i32{4, 0x03, 0};
  std::memcpy(*type, &i32, 4);
  FileRefnum r = 0;
  ASSERT_EQ(NewDatalogFile(p, 0, nullptr, nullptr, type, 0, &r, 1), kNoErr);
  ASSERT_EQ(FileRefClose(r), kNoErr);
  AZDisposeHandle(type);
  ASSERT_EQ(FDisposePath(p), kNoErr);
  const std::string bytes = Bytes(log_);
  EXPECT_EQ(OpenLogFile(vi, 0), kErrDatalogType);
  EnterRetrieveMode(vi);
  EXPECT_EQ((*vi)->state & kVIStateRetrieval, 0u);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0],
            "Cannot enter interactive retrieval mode.  The data in the VI's log file is incompatible with the VI's "
            "front panel.");
  // A run's log into it fails with 71: the incompatibility alert, the file untouched.
  testkit::ClearAlerts();
  ASSERT_NO_FATAL_FAILURE(Run(vi));
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "The data in the VI's log file is incompatible with the VI's front panel.");
  EXPECT_EQ(Bytes(log_), bytes);
}

// ---- Reading ----

TEST_F(PanelLog, ProgrammaticRecordNumbers) {
  VIRecordHandle vi = Open("prog.log");
  ASSERT_NE(vi, nullptr);
  ASSERT_NO_FATAL_FAILURE(RunTimes(vi, 3));
  static constexpr struct Case {
    int32 n;
    bool failed;
    int32 count;  // the record's Count; 0 with the outputs reset
  } kCases[] = {
      {0, false, 1},        {2, false, 3},   // from the start
      {-1, false, 3},       {-3, false, 1},  // from the end
      {3, true, 0},         {-4, true, 0},   // one past either end
      {INT32_MIN, true, 0}, {INT32_MAX, true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    const ProgRead r = Read(vi, c.n);
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(r.values.count, c.count);
    if (c.failed) {
      EXPECT_EQ(r.secs, 0u);
      EXPECT_TRUE(r.values.letters.empty() || r.values.letters == "<none>") << r.values.letters;
    } else {
      EXPECT_EQ(r.values.letters, std::string(size_t(c.count), 'r'));
    }
  }
  // Reading leaves the log's file closed outside the execution context.
  EXPECT_EQ(LogRecordOf(vi)->refnum == 0 || !RefnumIsValid(LogRecordOf(vi)->refnum, 1), true);
}

TEST_F(PanelLog, RetrievalShowsTheRecordTheFieldNames) {
  VIRecordHandle vi = Open("field.log", true);
  ASSERT_NE(vi, nullptr);
  ASSERT_NO_FATAL_FAILURE(RunTimes(vi, 3));
  EnterRetrieveMode(vi);
  ASSERT_NE((*vi)->state & kVIStateRetrieval, 0u);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  // The field starts at 0: the first record is in the controls.
  EXPECT_EQ(Controls(vi), (Logged{1, "r"}));
  static constexpr struct Case {
    const char* text;
    int32 shown;  // the Count shown
  } kCases[] = {
      {"1", 2},   {"", 1},             // empty: "0"
      {"-1", 3},  {"99999999999", 3},  // invalid: the last record
      {"abc", 3}, {"7", 3},            // past the end: the last
      {"2", 3},   {"0", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(TSetText(RetrievalOf(vi)->field, reinterpret_cast<const uInt8*>(c.text), uInt32(std::strlen(c.text))),
              kNoErr);
    ShowLogRecord(vi);
    EXPECT_EQ(Controls(vi).count, c.shown);
    EXPECT_EQ(Controls(vi).letters, std::string(size_t(c.shown), 'r'));
  }
  EndRetrieveMode(vi);
  EXPECT_EQ((*vi)->state & kVIStateRetrieval, 0u);
  EXPECT_EQ(RetrievalOf(vi)->field, nullptr);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// Entering and leaving retrieval mode draws the VI's window at once when it is the active one
// (the window's pixels change before any paint message is taken); another window is only marked
// for its next update.
TEST_F(PanelLog, RetrievalDrawsTheActiveWindowAtOnce) {
  VIRecordHandle vi = Open("drawn.log", true);
  ASSERT_NE(vi, nullptr);
  ASSERT_NO_FATAL_FAILURE(RunTimes(vi, 2));
  WindowRec** w = win_->window();
  HWND host = win_->host();
  ASSERT_NE(host, nullptr);
  RECT cr;
  GetClientRect(host, &cr);
  // Blackens the client and drops what the host had marked; the share of it still black.
  auto blacken = [&] {
    HDC dc = GetDC(host);
    FillRect(dc, &cr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(host, dc);
    ValidateRect(host, nullptr);
  };
  auto black = [&] {
    panelkit::OffscreenDIB shot(cr.right, cr.bottom);
    panelkit::CopyWindowPixels(host, shot);
    int n = 0, all = 0;
    for (int y = 0; y < cr.bottom; y += 3)
      for (int x = 0; x < cr.right; x += 3, ++all) n += shot.Pixel(x, y) == RGB(0, 0, 0);
    return double(n) / all;
  };
  const uInt32 active = (*w)->active;
  for (bool isActive : {true, false}) {
    SCOPED_TRACE(isActive ? "active" : "inactive");
    (*w)->active = isActive ? 1 : 0;
    blacken();
    EnterRetrieveMode(vi);
    ASSERT_NE((*vi)->state & kVIStateRetrieval, 0u);
    if (isActive) EXPECT_LT(black(), 0.5) << "entering drew nothing";
    else EXPECT_GT(black(), 0.9) << "an inactive window drew at once";
    blacken();
    EndRetrieveMode(vi);
    EXPECT_EQ((*vi)->state & kVIStateRetrieval, 0u);
    if (isActive) EXPECT_LT(black(), 0.5) << "leaving drew nothing";
    else EXPECT_GT(black(), 0.9) << "an inactive window drew at once";
  }
  (*w)->active = active;
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

TEST_F(PanelLog, ADamagedLogLeavesRetrievalAndKeepsItsBytes) {
  VIRecordHandle vi = Open("damaged.log", true);
  ASSERT_NE(vi, nullptr);
  ASSERT_NO_FATAL_FAILURE(RunTimes(vi, 2));
  EnterRetrieveMode(vi);
  ASSERT_NE((*vi)->state & kVIStateRetrieval, 0u);
  // The open log's index slot of record 1 is made to point past the end, from beside it.
  EXPECT_EQ(CloseVILogFile(vi), kNoErr);
  std::string bytes = Bytes(log_);
  ASSERT_GT(bytes.size(), 512u);
  uInt32 root;
  std::memcpy(&root, bytes.data() + 12, 4);
  root = (root >> 24) | ((root >> 8) & 0xFF00) | ((root << 8) & 0xFF0000) | (root << 24);
  ASSERT_LT(root + 8, bytes.size());
  std::memset(&bytes[root + 4], 0x7F, 4);
  HANDLE f = CreateFileA(log_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
  CloseHandle(f);
  ASSERT_EQ(TSetText(RetrievalOf(vi)->field, reinterpret_cast<const uInt8*>("1"), 1), kNoErr);
  ShowLogRecord(vi);
  EXPECT_EQ((*vi)->state & kVIStateRetrieval, 0u);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0],
            "Exiting interactive retrieval mode.  Could not retrieve currently selected record "
            "from VI Log Runs.vi's log file " +
                log_ + ".");
  EXPECT_EQ(Bytes(log_), bytes);
}

// ---- Purging ----

class PanelPurge : public PanelLog {
 protected:
  // A folder of this process's own: the shards run at once, and another's purge makes its
  // temporary file beside the log for a moment, and its set-up and tear-down empty and remove
  // its folder. Each shard has a Wine server of its own, whose process numbers repeat another's,
  // so the shard's index is part of the name. Process numbers also come round again from run to
  // run, so what an earlier process of the same tag left there goes first.
  void SetUp() override {
    PanelLog::SetUp();
    dir_ += "\\purge" + testkit::RunTag();
    CreateDirectoryA(dir_.c_str(), nullptr);
    EmptyFolder();
    ASSERT_EQ(Leftovers(dir_), 0) << "cannot empty " << dir_;
  }
  void TearDown() override {
    PanelLog::TearDown();
    EmptyFolder();
    RemoveDirectoryA(dir_.c_str());
  }
  void EmptyFolder() {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir_ + "\\*").c_str(), &fd);
    for (bool more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &fd))
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((dir_ + "\\" + fd.cFileName).c_str());
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
  // Three records in retrieval mode, the given ones marked.
  VIRecordHandle Marked(const std::string& name, std::vector<int> marked) {
    VIRecordHandle vi = Open(name, true);
    if (vi == nullptr) return nullptr;
    RunTimes(vi, 3);
    const int32 logged = LogRecordCount(vi);
    EnterRetrieveMode(vi);
    EXPECT_NE((*vi)->state & kVIStateRetrieval, 0u)
        << "records " << logged << ", alerts " << testkit::Alerts().size() << ": "
        << (testkit::Alerts().empty() ? std::string() : testkit::Alerts()[0]);
    // Without retrieval mode there are no marks to set: the caller's check fails, nothing crashes.
    if (!((*vi)->state & kVIStateRetrieval) || RetrievalOf(vi) == nullptr || RetrievalOf(vi)->marks == nullptr)
      return nullptr;
    for (int m : marked) (*RetrievalOf(vi)->marks)[m] = 1;
    return vi;
  }
  static int Leftovers(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\$logtemp*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return n;
  }
};

TEST_F(PanelPurge, MarkedRecordsGoAndTheRestStay) {
  VIRecordHandle vi = Marked("purge02.log", {0, 2});
  ASSERT_NE(vi, nullptr);
  ASSERT_EQ(PurgeData(vi), kNoErr);
  EXPECT_EQ(Count(vi), 1);
  EXPECT_EQ(AnyLogRecordMarked(vi), 0);
  EXPECT_EQ(AZGetHandleSize(RetrievalOf(vi)->marks), 1);
  EXPECT_EQ(Controls(vi), (Logged{2, "rr"}));
  EXPECT_EQ(Leftovers(dir_), 0);
  EndRetrieveMode(vi);
  EXPECT_EQ(Read(vi, 0).values, (Logged{2, "rr"}));
  EXPECT_TRUE(Read(vi, 1).failed);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

TEST_F(PanelPurge, LeavingWithMarksAsksAndPurges) {
  VIRecordHandle vi = Marked("leave.log", {1});
  ASSERT_NE(vi, nullptr);
  EndRetrieveMode(vi);  // the recorder answers "Yes"
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0],
            "There are records in the VI's log file marked for deletion.  Do you wish to delete them?");
  EXPECT_EQ((*vi)->state & kVIStateRetrieval, 0u);
  EXPECT_EQ(Count(vi), 2);
  EXPECT_EQ(Read(vi, 1).values, (Logged{3, "rrr"}));
}

TEST_F(PanelPurge, PurgingEveryRecordAsksWhetherTheFileGoes) {
  static constexpr struct Case {
    int answer;  // 1 "Yes", 2 "No"
    bool fileStays;
  } kCases[] = {{2, true}, {1, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    VIRecordHandle vi = Marked(c.answer == 1 ? "all-yes.log" : "all-no.log", {0, 1, 2});
    ASSERT_NE(vi, nullptr);
    const std::string before = Bytes(log_);
    testkit::ClearAlerts();
    testkit::SetAlertAnswer(c.answer);
    ASSERT_EQ(PurgeData(vi), kNoErr);
    testkit::SetAlertAnswer(1);
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_EQ(testkit::Alerts()[0],
              "VI's log file no longer has any records.  Do you want to delete the VI's log file?");
    EXPECT_EQ((*vi)->state & kVIStateRetrieval, 0u);
    const std::string after = Bytes(log_);
    if (c.fileStays) {
      // The header with no records and no index, then the stored record type.
      std::string want = before.substr(0, 16);
      std::memset(&want[8], 0, 8);
      const size_t d = (uInt8(before[16]) << 8) | uInt8(before[17]);
      want += before.substr(16, d);
      EXPECT_EQ(after, want);
      EXPECT_TRUE(FIsPath(LogRecordOf(vi)->path));
    } else {
      EXPECT_EQ(GetFileAttributesA(log_.c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_FALSE(FIsPath(LogRecordOf(vi)->path));
    }
    EXPECT_EQ(Leftovers(dir_), 0);
    win_.reset();
  }
}

TEST_F(PanelPurge, AFailedReplaceLeavesTheLogByteForByte) {
  VIRecordHandle vi = Marked("replace.log", {1});
  ASSERT_NE(vi, nullptr);
  EXPECT_EQ(CloseVILogFile(vi), kNoErr);
  const std::string before = Bytes(log_);
  SetPurgeReplaceSeam([](Path, Path) -> MgErr { return kErrFilePerm; });
  EXPECT_EQ(PurgeData(vi), kErrFilePerm);
  EXPECT_EQ(Bytes(log_), before);
  EXPECT_EQ(Leftovers(dir_), 0);
  // Retrieval goes on with the old log and its marks.
  EXPECT_NE((*vi)->state & kVIStateRetrieval, 0u);
  EXPECT_EQ(Count(vi), 3);
  EXPECT_EQ(AnyLogRecordMarked(vi), 1);
  SetPurgeReplaceSeam(nullptr);
  testkit::SetAlertAnswer(2);  // leaving: "No", keep them
  EndRetrieveMode(vi);
  EXPECT_EQ(Bytes(log_), before);
}

TEST_F(PanelPurge, NoMarksOrNoRetrievalGivesOne) {
  VIRecordHandle vi = Open("nomarks.log");
  ASSERT_NE(vi, nullptr);
  ASSERT_NO_FATAL_FAILURE(Run(vi));
  EXPECT_EQ(PurgeData(vi), kErrBadArg);
  EXPECT_EQ(Count(vi), 1);
}

// ---- The stored log record and the choice of the log file ----

TEST_F(PanelLog, AStoredLogBlockThatIsNoneIsDroppedWithTheLoadWarning) {
  static const struct Case {
    const unsigned char* bytes;
    size_t size;
    const char* what;
  } kCases[] = {
      {kLoadVI_logbad_outside, sizeof kLoadVI_logbad_outside, "past the data space"},
      {kLoadVI_logbad_notablock, sizeof kLoadVI_logbad_notablock, "a control's item"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::ClearAlerts();
    panelkit::WindowedVI bad(c.bytes, c.size, "qxlogbad");
    ASSERT_NE(bad.Load(), 0);
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_NE(testkit::Alerts()[0].find("\"Bad Log.vi\" VI's log file binding is corrupt"), std::string::npos)
        << testkit::Alerts()[0];
    EXPECT_EQ(LogRecordOf(bad.vi())->blockOffset, 0u);
    EXPECT_FALSE(GetLogBlock(bad.vi(), nullptr));
    EXPECT_EQ(LogVIData(bad.vi()), kErrBadArg);
  }
}

struct DialogSpy {
  static std::string answer, prompt;
  static uInt32 flags;
  static int32 typeList, calls;
  static MgErr Answer(const FileDialogRequest* r, Path chosen) {
    ++calls;
    prompt = r->prompt;
    flags = r->flags;
    typeList = r->typeList;
    Path p = nullptr;
    MG_TRY(FTextToPath(reinterpret_cast<const uInt8*>(answer.data()), int32(answer.size()), &p));
    const MgErr e = FPathCopy(chosen, p);
    FDisposePath(p);
    return e;
  }
};
std::string DialogSpy::answer, DialogSpy::prompt;
uInt32 DialogSpy::flags;
int32 DialogSpy::typeList, DialogSpy::calls;

std::string PathText(Path p) {
  char buf[kMaxNativePath + 1];
  return FIsPath(p) && FPathToNative(p, buf) == kNoErr ? std::string(buf) : std::string("<not a path>");
}

TEST_F(PanelLog, ChoosingTheLogFile) {
  VIRecordHandle vi = Open("chosen.log");
  ASSERT_NE(vi, nullptr);
  const std::string folder = dir_ + "\\a folder", text = dir_ + "\\notes.txt", fresh = dir_ + "\\fresh.log";
  CreateDirectoryA(folder.c_str(), nullptr);
  DeleteFileA(fresh.c_str());
  HANDLE f = CreateFileA(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  const FileDialogSeam saved = SetFileDialogSeam(DialogSpy::Answer);
  static constexpr struct Case {
    const char* what;
    int chosen;  // 0 the folder, 1 the text file, 2 a file that does not exist
    int answer;  // to the question whether to use it anyway
    MgErr err;
    bool asked, stored;
  } kCases[] = {
      {"a folder, used anyway", 0, 1, kNoErr, true, true},
      {"a folder, refused", 0, 2, kErrLogPathRefused, true, false},
      {"another kind of file, refused", 1, 2, kErrLogPathRefused, true, false},
      {"a new file", 2, 2, kNoErr, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Bind(vi, log_);
    DialogSpy::answer = c.chosen == 0 ? folder : c.chosen == 1 ? text : fresh;
    DialogSpy::calls = 0;
    testkit::ClearAlerts();
    testkit::SetAlertAnswer(c.answer);
    EXPECT_EQ(CheckDatalogPath(vi, 1, 0), c.err);
    EXPECT_EQ(DialogSpy::calls, 1);
    EXPECT_EQ(DialogSpy::prompt, "Select a log file for VI Log Runs.vi");
    EXPECT_EQ(DialogSpy::flags, 0x4Au);
    EXPECT_EQ(DialogSpy::typeList, -1);
    EXPECT_EQ(testkit::Alerts().size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(testkit::Alerts()[0],
                "The log file path associated with this VI refers to an existing directory, VI "
                "library or non-datalog file.  Do you want to use this path anyway?");
    }
    EXPECT_EQ(PathText(LogRecordOf(vi)->path), c.stored ? DialogSpy::answer : log_);
  }
  testkit::SetAlertAnswer(1);
  // An existing log is asked for with the datalog type list; a usable stored path asks nothing.
  Bind(vi, fresh);
  DialogSpy::answer = text;
  DialogSpy::calls = 0;
  EXPECT_EQ(CheckDatalogPath(vi, 0, 1), kNoErr);
  EXPECT_EQ(DialogSpy::flags, 0x14Au);
  EXPECT_EQ(DialogSpy::typeList, 132);
  EXPECT_EQ(CheckDatalogPath(vi, 0, 0), kNoErr);
  EXPECT_EQ(DialogSpy::calls, 1);
  SetFileDialogSeam(saved);
  DeleteFileA(text.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST_F(PanelLog, ChangingTheBindingInAndOutOfRetrieval) {
  VIRecordHandle vi = Open("change-a.log", true);
  ASSERT_NE(vi, nullptr);
  const std::string a = log_, empty = dir_ + "\\change-empty.log", other = dir_ + "\\change-other.log";
  ASSERT_NO_FATAL_FAILURE(RunTimes(vi, 2));
  // An empty log of the VI's record type, and a datalog of another type.
  DeleteFileA(empty.c_str());
  Bind(vi, empty);
  ASSERT_EQ(OpenLogFile(vi, 1), kNoErr);
  ASSERT_EQ(CloseVILogFile(vi), kNoErr);
  {
    Path p = nullptr;
    ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(other.data()), int32(other.size()), &p), kNoErr);
    Handle type = AZNewHandle(4);
    const TypeDescriptor i32{4, 0x03, 0};
    std::memcpy(*type, &i32, 4);
    FileRefnum r = 0;
    ASSERT_EQ(NewDatalogFile(p, 0, nullptr, nullptr, type, 0, &r, 1), kNoErr);
    ASSERT_EQ(FileRefClose(r), kNoErr);
    AZDisposeHandle(type);
    FDisposePath(p);
  }
  const FileDialogSeam saved = SetFileDialogSeam(DialogSpy::Answer);
  // Outside retrieval: the new file's count is read.
  DialogSpy::answer = a;
  ChangeLogFileBinding(vi);
  EXPECT_EQ(PathText(LogRecordOf(vi)->path), a);
  EXPECT_EQ(Count(vi), 2);
  // In retrieval: a log that cannot be opened keeps the old one; one without records ends
  // retrieval.
  EnterRetrieveMode(vi);
  ASSERT_NE((*vi)->state & kVIStateRetrieval, 0u);
  testkit::ClearAlerts();
  DialogSpy::answer = other;
  ChangeLogFileBinding(vi);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "Error changing VI's log file to selected log file.");
  EXPECT_EQ(PathText(LogRecordOf(vi)->path), a);
  EXPECT_NE((*vi)->state & kVIStateRetrieval, 0u);
  EXPECT_EQ(AZGetHandleSize(RetrievalOf(vi)->marks), 2);
  testkit::ClearAlerts();
  DialogSpy::answer = empty;
  ChangeLogFileBinding(vi);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "Exiting interactive retrieval mode.  The VI's log file has no records.");
  EXPECT_EQ((*vi)->state & kVIStateRetrieval, 0u);
  EXPECT_EQ(PathText(LogRecordOf(vi)->path), empty);
  SetFileDialogSeam(saved);
}

}  // namespace
