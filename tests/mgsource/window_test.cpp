// Program entry pieces and window records: command-line splitting, launch options, the instance
// counter, the host check, the launch events, the two-step closing of windows and the key table.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "eventq.h"
#include "filemgr.h"
#include "memory.h"
#include "testkit.h"
#include "window.h"

namespace {

std::vector<std::string> Split(const char* line, std::string* counted = nullptr) {
  std::vector<char> text(line, line + strlen(line) + 1);
  int32 n = SplitCommandLine(text.data(), nullptr);
  if (counted) *counted = text.data();
  std::vector<char*> argv(size_t(n) + 1, nullptr);
  EXPECT_EQ(SplitCommandLine(text.data(), argv.data()), n);
  return std::vector<std::string>(argv.begin(), argv.begin() + n);
}

TEST(CommandLine, SplitsAtBlanksAndTabsWithQuotesGrouping) {
  using V = std::vector<std::string>;
  static const struct Case {
    const char* line;
    V args;
  } kCases[] = {
      {"\"C:\\a b\\x.vi\"\t  plain", V{"C:\\a b\\x.vi", "plain"}},
      {"\"\"", V{""}},
      {"a\"b c", V{"a\"b", "c"}},
      {"\"unterminated rest", V{"unterminated rest"}},
      {"", V{}},
      {"   \t ", V{}},
      {"  -pref  cfg.ini\tfile.vi  ", V{"-pref", "cfg.ini", "file.vi"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::string counted;
    EXPECT_EQ(Split(c.line, &counted), c.args);
    // Counting alone cuts nothing (only tabs become blanks).
    std::string expect = c.line;
    for (char& ch : expect)
      if (ch == '\t') ch = ' ';
    EXPECT_EQ(counted, expect);
  }
}

TEST(CommandLine, LaunchOptionsAreEmptyArgumentsAndThePrefPair) {
  static const struct Case {
    const char* arg;
    int32 option, advance;
  } kCases[] = {
      {"", 1, 0}, {"-pref", 1, 1}, {"-Pref", 0, 0}, {"-prefs", 0, 0}, {"x.vi", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arg);
    int32 i = 5;
    EXPECT_EQ(IsLaunchOption(c.arg, &i), c.option);
    EXPECT_EQ(i, 5 + c.advance);
  }
}

TEST(SingleInstance, OnlyTheFirstCheckInKeepsItsIncrement) {
  ASSERT_EQ(WInstanceCheckIn(), 0);
  EXPECT_EQ(WInstanceCheckIn(), 1);
  EXPECT_EQ(WInstanceCheckIn(), 1);
  WInstanceCheckOut();
  EXPECT_EQ(WInstanceCheckIn(), 0);
  WInstanceCheckOut();
}

TEST(HostCheck, RefusesNTBefore351AndOlderThanWindows95) {
  static constexpr struct Case {
    uInt32 version;  // bit 31 set: not NT; low byte major, next byte minor
    int32 refused;
  } kCases[] = {
      {0x0A03, 1},                  // NT 3.10
      {0x3203, 1},                  // NT 3.50
      {0x3303, 0},                  // NT 3.51
      {0x0004, 0},                  // NT 4.0
      {0x0105, 0},                  // NT 5.1
      {0x80000004u, 0},             // Windows 95
      {0x80000A03u, 1},             // 3.1 without NT
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(WHostTooOld(c.version), c.refused);
  }
  WSetHostFacts(nullptr, 0x80000A04u, "app");
  EXPECT_FALSE(WHostIsNT());
  EXPECT_EQ(WHostMajorVersion(), 4);
  EXPECT_EQ(WHostMinorVersion(), 10);
  EXPECT_STREQ(WProgramName(), "app");
  WSetHostFacts(nullptr, GetVersion(), "");
}

std::string PathString(Path p) {
  struct {
    int32 n;
    char text[1024];
  } buf{1024, {}};
  if (FPathToText(p, &buf) != kNoErr) return "<bad>";
  return std::string(buf.text, size_t(buf.n));
}

class LaunchEventTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { WInitInternalWindows(); }
  // The queue exists before each test's zone balance takes its count.
  void SetUp() override {
    WDisposeEventQueue();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WSetStartupComplete(1);
  }
  void TearDown() override { WDisposeEventQueue(); }
};

TEST_F(LaunchEventTest, FilesBecomeOpenDocumentEventsThenLaunchDone) {
  testkit::ZoneBalance balance;
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  const char* args[] = {"-pref", "cfg.ini", "", "rel.vi", "C:\\abs dir\\x.vi"};
  ASSERT_EQ(GetLaunchArgs(5, const_cast<char**>(args)), kNoErr);
  ASSERT_EQ(WCountEvents(), 3);
  std::vector<std::string> paths;
  WEvent ev;
  // Posted for the top level: not taken inside a modal loop.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(WGetNextEvent(&ev), 1);
    EXPECT_EQ(ev.window, WRootWindow());
    if (i < 2) {
      EXPECT_EQ(ev.code, weOpenDocument);
      Path p = WOpenDocumentPath(&ev);
      paths.push_back(PathString(p));
      EXPECT_EQ(FDisposePath(p), kNoErr);
    } else {
      EXPECT_EQ(ev.code, weLaunchDone);
    }
  }
  EXPECT_EQ(paths, (std::vector<std::string>{std::string(cwd) + "\\rel.vi", "C:\\abs dir\\x.vi"}));
}

TEST_F(LaunchEventTest, NoFilesPostsExactlyTheLaunchDoneEvent) {
  ASSERT_EQ(GetLaunchArgs(0, nullptr), kNoErr);
  ASSERT_EQ(WCountEvents(), 1);
  WEvent probe{weLaunchDone, WRootWindow(), {}};
  EXPECT_EQ(WFindEvent(&probe), 0);
}

TEST_F(LaunchEventTest, AClosedWindowIsFreedWhenItsDisposeEventComesBack) {
  testkit::ZoneBalance balance;
  Rect empty{};
  static const uInt8 kNoTitle[] = {0};
  WindowRec** w = WNew(wkInternal, kNoTitle, nullptr, &empty, 0, 0, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WFirstWindow(0), w);
  WDispose(w);
  EXPECT_NE(WFirstWindow(0), w);  // unlisted at once, still a record
  EXPECT_EQ((**w).disposing, 1u);
  WEvent own{weTimer, w, {}};
  ASSERT_EQ(WPostEvent(&own, 0, kWPostAnyLoop), kNoErr);
  ASSERT_EQ(WCountEvents(), 2);
  // The dispose event is for the top level: one main-loop pass delivers it, dropping the
  // window's other events and freeing the record.
  (void)WEventLoop(0, 0);
  EXPECT_EQ(WCountEvents(), 0);
}

TEST(KeyTable, MapsCharactersAndKeysInBothShiftStates) {
  WInitKeyTable();
  const WKeyEntry* t = WKeyTable();
  static constexpr struct Case {
    int index;
    uInt8 character, vkey;
  } kCases[] = {
      {VK_RETURN, 0, vkEnter},        {0x100 | VK_RETURN, 0, vkEnter},
      {VK_F10, 0, vkF10},             {0x100 | VK_F12, 0, vkF12},
      {VK_TAB, 9, vkAscii},           {VK_ESCAPE, 27, vkAscii},
      {VK_NUMPAD7, '7', vkAscii},     {VK_DIVIDE, '/', vkAscii},
      {VK_DOWN, 0, vkDown},           {'A', 0, 0},  // letters come as characters
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(t[c.index].character, c.character);
    EXPECT_EQ(t[c.index].vkey, c.vkey);
  }
  // Punctuation lands where the layout types it.
  SHORT scan = VkKeyScanA(';');
  ASSERT_NE(scan, -1);
  EXPECT_EQ(t[uInt16(scan) & 0x1FF].character, ';');
  EXPECT_EQ(t[uInt16(scan) & 0x1FF].vkey, vkAscii);
}

}  // namespace
