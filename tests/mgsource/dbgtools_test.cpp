// Failure reports, debug output, error texts and the alert seam.
#include "dbgtools.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory.h"
#include "testkit.h"
#include "window.h"

namespace {

// Ends each built-in report. The installed list further down ends differently, so finding this
// tail on an alert shows that the built-in template was used.
const std::string kBuiltInTail = "\r\n\r\nRecord this information and contact Korvanet for Technical Support.";

// Builds a length-prefixed string without a terminator: "abc" becomes the bytes 3, 'a', 'b', 'c'.
// The length has to fit in the one leading byte, so s may hold at most 255 characters.
std::vector<uInt8> P(const char* s) {
  size_t n = strlen(s);
  std::vector<uInt8> p(n + 1);
  p[0] = uInt8(n);
  memcpy(p.data() + 1, s, n);
  return p;
}

class DbgToolsTest : public testing::Test {
 protected:
};

// A zero code is no error: DBError returns 0 and shows nothing, even though a message was given.
TEST_F(DbgToolsTest, ErrorCodeZeroDoesNothing) {
  EXPECT_EQ(DBError("mgsource/memory", 10, kNoErr, "x"), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// The built-in templates, with the source name cut to its last two components, no extension.
TEST_F(DbgToolsTest, ReportsWithTheBuiltInTemplates) {
  // expect leaves out the built-in tail, which the loop appends. code is used only by rows with
  // error set, since DBFailure takes none.
  struct Case {
    bool error;
    MgErr code;
    const char* file;
    int32 line;
    const char* message;
    const char* expect;
  };
  // "/work/x/mgsource/filemgr.cpp" comes out as "mgsource/filemgr", and a backslash separator is
  // kept as it is. The dot in "dir.v2/file" belongs to a directory, so nothing is cut there. A
  // null message prints as empty text, which leaves the two spaces after "Error #3:".
  static const Case kCases[] = {
      {true, 3, "mgsource/memory", 412, nullptr, "Error #3:  \"mgsource/memory\" line 412"},
      {true, 7, "/work/x/mgsource/filemgr.cpp", 9, "no file", "Error #7: no file \"mgsource/filemgr\" line 9"},
      {true, -2, "C:\\src\\qxsource\\linker.cpp", 1, "", "Error #-2:  \"qxsource\\linker\" line 1"},
      {false, 0, "qxsource/qxmain", 77, "bad", "Failure bad: \"qxsource/qxmain\" line 77"},
      {false, 0, "memory.cpp", 5, nullptr, "Failure : \"memory\" line 5"},
      {false, 0, "dir.v2/file", 5, nullptr, "Failure : \"dir.v2/file\" line 5"},
      {false, 0, nullptr, 0, "%s %d", "Failure %s %d: \"\" line 0"},  // messages are not formats
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expect);
    testkit::ClearAlerts();
    // The return value tells the two reports apart: 1 after an error, 0 after a failure.
    if (c.error) EXPECT_EQ(DBError(c.file, c.line, c.code, c.message), 1);
    else EXPECT_EQ(DBFailure(c.file, c.line, c.message), 0);
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_EQ(testkit::Alerts()[0], c.expect + kBuiltInTail);
  }
  // Other tests here expect an empty alert list without clearing it first.
  testkit::ClearAlerts();
}

TEST_F(DbgToolsTest, AReportIsAtMost255Characters) {
  // "Failure " takes 8 characters, so 247 of the 400 fit in the 255. The file, the line and the
  // tail are lost altogether.
  std::string longMessage(400, 'm');
  EXPECT_EQ(DBFailure("a/b", 1, longMessage.c_str()), 0);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "Failure " + std::string(247, 'm'));
  testkit::ClearAlerts();
}

// A StrList handle of the given entries.
Handle MakeStrList(std::initializer_list<const char*> entries) {
  // Layout: a 4-byte count in native byte order, then the length-prefixed entries with no padding.
  // {"E %ld", "F %s"} takes 4 + 6 + 5 = 15 bytes. The caller disposes the handle.
  std::vector<uInt8> bytes(4);
  uInt32 count = uInt32(entries.size());
  memcpy(bytes.data(), &count, 4);
  for (const char* e : entries) {
    auto p = P(e);
    bytes.insert(bytes.end(), p.begin(), p.end());
  }
  Handle h = nullptr;
  EXPECT_EQ(AZPtrToHandle(bytes.data(), &h, int32(bytes.size())), kNoErr);
  return h;
}

TEST_F(DbgToolsTest, InstalledMessageListAndVersion) {
  // Entry 1 is the template for errors, entry 2 the one for failures. In these raw strings \" and
  // \n are two characters each; the alerts must show a plain quote and a CR LF instead. %p takes
  // the version text.
  Handle list = MakeStrList(
      {R"(Error #%ld %s: \"%s\", line %ld\nQuarvex version %p\nPlease record the preceding information and contact Korvanet for technical support)",
       R"(Failure %s: \"%s\", line %ld\nQuarvex version %p\nPlease record the preceding information and contact Korvanet for technical support)"});
  auto version = P("4.0.3");
  DBSetMessageList(list);
  DBSetVersionText(version.data());
  EXPECT_EQ(DBError("mgsource/memory", 412, 3, nullptr), 1);
  EXPECT_EQ(DBFailure("qxsource/linker", 8, "oops"), 0);
  ASSERT_EQ(testkit::Alerts().size(), 2u);
  const char* tail =
      "\r\nQuarvex version 4.0.3\r\nPlease record the preceding information and contact Korvanet for technical support";
  EXPECT_EQ(testkit::Alerts()[0], std::string("Error #3 : \"mgsource/memory\", line 412") + tail);
  EXPECT_EQ(testkit::Alerts()[1], std::string("Failure oops: \"qxsource/linker\", line 8") + tail);
  testkit::ClearAlerts();

  // Lists that do not hold the entry fall back to the built-in templates.
  struct Case {
    const char* what;
    int32 cutTo;  // bytes kept of the list, -1 all
    uInt32 count;
  };
  // clang-format off
  static const Case kCases[] = {
      {"truncated inside entry 2", 10, 2}, {"count 1", -1, 1}, {"count 0", -1, 0}, {"header only", 4, 2}, {"too short", 2, 2}};
  // DBFailure needs entry 2. A cut to 10 bytes keeps the count and the whole of entry 1 (4 + 6)
  // but nothing after it, while the count still promises two entries. A cut to 2 does not even
  // leave a full count.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Handle bad = MakeStrList({"E %ld", "F %s"});
    // The count is overwritten before the cut, because a handle of 2 bytes has no room for these
    // four.
    memcpy(*bad, &c.count, 4);
    if (c.cutTo >= 0) {
      ASSERT_EQ(AZSetHandleSize(bad, c.cutTo), kNoErr);
    }
    DBSetMessageList(bad);
    testkit::ClearAlerts();
    EXPECT_EQ(DBFailure("a/b", 2, "m"), 0);
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_EQ(testkit::Alerts()[0], "Failure m: \"a/b\" line 2" + kBuiltInTail);
    // Uninstalled before it is disposed, so no report can meet a dead handle between rows.
    DBSetMessageList(nullptr);
    EXPECT_EQ(AZDisposeHandle(bad), kNoErr);
  }
  // An entry that is empty falls back too, rather than showing an empty alert.
  Handle empty = MakeStrList({"", ""});
  DBSetMessageList(empty);
  testkit::ClearAlerts();
  EXPECT_EQ(DBError("a/b", 2, 5, nullptr), 1);
  EXPECT_EQ(testkit::Alerts()[0], "Error #5:  \"a/b\" line 2" + kBuiltInTail);
  // A disposed list is not read.
  DBSetMessageList(list);
  EXPECT_EQ(AZDisposeHandle(list), kNoErr);
  testkit::ClearAlerts();
  EXPECT_EQ(DBFailure("a/b", 3, nullptr), 0);
  EXPECT_EQ(testkit::Alerts()[0], "Failure : \"a/b\" line 3" + kBuiltInTail);

  // The list and the version text stay installed beyond a single call. Both are reset here, so
  // that later reports use the built-in templates and no pointer into the local version vector
  // remains.
  DBSetMessageList(nullptr);
  DBSetVersionText(nullptr);
  EXPECT_EQ(AZDisposeHandle(empty), kNoErr);
  testkit::ClearAlerts();
}

TEST_F(DbgToolsTest, DbgPrintfWritesOneLineWhileDebugging) {
  testkit::DebugCapture capture;
  // DbgPrintf returns a running count, so the checks below compare with this first value rather
  // than with fixed numbers.
  int32 count = DbgPrintf("%s=%d", "x", 5);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0], "x=5\n");
  EXPECT_EQ(DbgPrintf("next"), count + 1);

  std::string longText(600, 'a');
  // Index 511 is the 512th character. Seeing the 'b' last in the output proves that exactly 512
  // characters are kept, with the newline added after them.
  longText[511] = 'b';
  EXPECT_EQ(DbgPrintf("%s", longText.c_str()), count + 2);
  ASSERT_EQ(capture.Lines().size(), 3u);
  EXPECT_EQ(capture.Lines()[2], std::string(511, 'a') + "b\n");

  DBSetDebugging(0);
  // Off: the count comes back unchanged, nothing is written and nothing is formatted (the
  // argument would fault if it were).
  EXPECT_EQ(DbgPrintf("%s", reinterpret_cast<const char*>(1)), count + 2);
  EXPECT_EQ(capture.Lines().size(), 3u);
}

int32 gInnerCount = -1;
// Runs while the outer DbgPrintf is still writing, which makes its own call a nested one.
void ReenteringHook(const char* text) {
  (void)text;
  gInnerCount = DbgPrintf("inner");
}

TEST_F(DbgToolsTest, DbgPrintfInsideDbgPrintfIsDropped) {
  testkit::DebugCapture capture;
  int32 before = DbgPrintf("first");
  // This hook takes the place of the capture's, so "outer" never reaches the capture and its list
  // still holds only "first".
  DbgOutputHook previous = DbgSetOutputHook(ReenteringHook);
  EXPECT_EQ(DbgPrintf("outer"), before + 1);
  EXPECT_EQ(gInnerCount, before);  // the inner call returned the count without writing
  DbgSetOutputHook(previous);
  EXPECT_EQ(capture.Lines().size(), 1u);
}

TEST_F(DbgToolsTest, DbgOutputLineAddsTheNewline) {
  testkit::DebugCapture capture;
  DbgOutputLine("plain");
  DbgOutputLine(nullptr);
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[0], "plain\n");
  EXPECT_EQ(capture.Lines()[1], "\n");
}

// The rows probe both sides of the gaps in the numbering. Codes without a text, negative ones
// included, share one fallback, while 0 gives an empty string.
TEST_F(DbgToolsTest, ErrorTexts) {
  static const struct {
    MgErr code;
    const char* text;
  } kCases[] = {
      {0, ""},
      {1, "A bad argument was passed to a manager function."},
      {3, "Wrong memory zone accessed."},
      {44, "Invalid ObjID."},
      {46, "Invalid ObjID."},
      {69, "OnOccur(oh) was called with an Occurrence Handler which is not bound to a valid Occurrence."},
      {72, "Unused error code."},
      {74, "Memory has been corrupted."},
      {76, "CIN compiled with old version of compiler."},
      {77, "Unspecified error occurred."},
      {85, "Unspecified error occurred."},
      {86, "CIN is newer than Torv version."},
      {87, "No error."},
      {88, "Unspecified error occurred."},
      {999, "Unspecified error occurred."},
      {1000, "VI is currently not idle."},
      {1001, "VI's front panel is not open."},
      {1015, "Printer not responding. Check printer configuration."},
      {1017, "VI has been modified on disk since it was last loaded or saved."},
      {1018, "Unspecified error occurred."},
      {1019, "Unspecified error occurred."},
      {-1, "Unspecified error occurred."},
      {0x7FFFFFFF, "Unspecified error occurred."},
  };
  // clang-format on
  for (const auto& c : kCases) EXPECT_STREQ(DBErrorText(c.code), c.text) << c.code;
}

int32 gSeamCalls;
Bool32 gAlertUpInSeam, gHostDialogInSeam;
// Stands in for the alert, and its result becomes the caller's answer. The flags are sampled here
// because they are down again once WAlert returns. The 7 comes back only if the length-prefixed
// message arrives as the exact C string.
int32 CountingSeam(const char* text) {
  ++gSeamCalls;
  gAlertUpInSeam = WAlertUp();
  gHostDialogInSeam = WHostDialogUp();
  return std::string(text) == "answer 7" ? 7 : 2;
}

TEST_F(DbgToolsTest, AlertSeamAnswersAndFlagsAreSetMeanwhile) {
  WAlertSeam previous = WSetAlertSeam(CountingSeam);
  ASSERT_NE(previous, nullptr);  // the test recorder
  auto msg = P("answer 7");
  EXPECT_EQ(WAlert(msg.data()), 7);
  EXPECT_EQ(DBShowAlert(msg.data()), 7);
  EXPECT_EQ(WAlert(nullptr), 2);
  EXPECT_EQ(gSeamCalls, 3);
  EXPECT_TRUE(gAlertUpInSeam);
  EXPECT_TRUE(gHostDialogInSeam);
  EXPECT_FALSE(WAlertUp());
  EXPECT_FALSE(WHostDialogUp());
  // Setting a seam returns the one it replaces. The recorder goes back in, and it must have seen
  // none of the three alerts.
  EXPECT_EQ(WSetAlertSeam(previous), CountingSeam);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(DbgToolsTest, NoOps) {
  DBStartHook();
  DBShutdownHook();
  DBRoutineNoOp();
  DBNoEffect();
  EXPECT_EQ(DBReturnZero(), 0);
  EXPECT_EQ(DBReturnZeroB(), 0);
  EXPECT_EQ(DebugInit(), kNoErr);
  EXPECT_TRUE(DBDebugKeys());  // the test main turns debug keys on
}

// The child half of the exit test: a report with debug keys off ends the process with code 1;
// the alerts shown before the end are written to the file named by the argument.
std::string gChildReport;

// An exit handler takes no argument, so the path comes through gChildReport. That string was
// constructed before the handler was registered, so it is destroyed only after the handler has
// run.
void WriteChildReport() {
  FILE* f = fopen(gChildReport.c_str(), "wb");
  if (f == nullptr) return;
  for (const std::string& a : testkit::Alerts()) fprintf(f, "%s\n", a.c_str());
  fclose(f);
}

QX_TEST_CHILD(DbgToolsReportEndsTheProcess) {
  // The path and the handler must be in place before the report, since control does not come back
  // from it.
  gChildReport = arg;
  atexit(WriteChildReport);
  DBSetDebugKeys(0);
  AZDisposeHandle(nullptr);  // reports code 3, which ends the process
  testkit::ClearAlerts();    // not reached
  return 0;
}

TEST_F(DbgToolsTest, ReportWithoutDebugKeysExitsWithOne) {
  char dir[MAX_PATH], report[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
  ASSERT_NE(GetTempFileNameA(dir, "qxd", 0, report), 0u);
  // The exit code tells the outcomes apart: 1 when the report ended the child, 0 had it run on to
  // its return.
  EXPECT_EQ(testkit::RunChild("DbgToolsReportEndsTheProcess", report), 1);
  // GetTempFileNameA has already created the file, so a child that wrote nothing leaves this text
  // empty and the check below fails. Only the beginning is compared, which leaves the line number
  // in the memory source free to change.
  std::string text;
  if (FILE* f = fopen(report, "rb")) {
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  DeleteFileA(report);
  // The alert was shown before the end.
  EXPECT_EQ(text.rfind("Error #3:  \"mgsource/memory\" line ", 0), 0u) << text;
}

}  // namespace
