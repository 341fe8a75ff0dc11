// The preferences: table writing, saving what changed, the Paths page's checks and working copies,
// on a private configuration file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "filemgr.h"
#include "findvi.h"
#include "memory.h"
#include "panelkit.h"
#include "path.h"
#include "pref.h"
#include "qxinit.h"
#include "resource.h"
#include "support.h"
#include "testkit.h"
#include "window.h"

namespace {

// GetTempPathA ends the path with a backslash, so SetUp can append the folder name directly.
std::string HostTemp() {
  char buf[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, buf);
  return std::string(buf, n);
}

// Read in binary mode so that two calls can be compared byte for byte, line ends included. A file
// that cannot be opened gives an empty string.
std::string FileText(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Binary mode keeps the "\r\n" of the test texts as written, and trunc drops whatever the file
// held before.
void WriteFileText(const std::string& name, const std::string& text) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << text;
}

// The caller owns the path: it either disposes it with FDisposePath or hands it to a list. A text
// that cannot be converted is recorded as a test failure, but the function still returns.
Path PathOf(const std::string& text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}

// Makes a length-prefixed string: "blinkSpeed" becomes the byte 10 and then the ten characters.
// The length has one byte, so the text may have at most 255 characters.
std::string P(const std::string& s) { return std::string(1, char(s.size())) + s; }

// Everything the preferences touch is put back after each test.
class PrefTest : public testing::Test {
 protected:
  // The live values are copied before PrefReset and the disposals, so that TearDown can put back
  // what was there before the test. The counter is static and would otherwise carry over from the
  // previous test.
  void SetUp() override {
    std::memcpy(savedQX_, gQXPrefs, sizeof savedQX_);
    savedWin_ = *WGetPrefs();
    savedDate_ = *DateTimePrefs();
    PrefReset();
    DisposeKnownDirs();
    invalidations_ = 0;
    savedSeam_ = SetPrefInvalidateSeam(CountInvalidation);
    // The process id keeps test programs running at the same time apart, and the serial number
    // keeps the tests of one process apart.
    static int serial = 0;
    base_ = HostTemp() + "qxpref" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    ASSERT_TRUE(CreateDirectoryA(base_.c_str(), nullptr));
  }
  // Runs even when an ASSERT in SetUp or in the test failed. The preference state is reset first
  // and the saved words are copied back afterwards, so that the reset cannot overwrite them.
  void TearDown() override {
    PrefReset();
    DisposeVISearchPath();
    DisposeKnownDirs();
    SetPrefInvalidateSeam(savedSeam_);
    std::memcpy(gQXPrefs, savedQX_, sizeof savedQX_);
    *WGetPrefs() = savedWin_;
    *DateTimePrefs() = savedDate_;
    testkit::RemoveTree(base_);
  }
  // Static because the seam takes a plain function with no object, which is also why the counter
  // it raises is static.
  static void CountInvalidation() { ++invalidations_; }
  // A fresh configuration file holding the text (section header added).
  void Config(const std::string& body) {
    config_.reset();
    config_.emplace();
    // Asked for after the new TempConfig exists, because a name kept from an earlier call need not
    // be the file now in use.
    name_ = ConfigFileName();
    WriteFileText(name_, "[" + std::string(ConfigSectionName()) + "]\r\n" + body);
  }
  std::string Ini() const { return FileText(name_); }
  // At("") gives the test's folder with a trailing backslash, which one test uses as a directory
  // entry.
  std::string At(const std::string& rel) const { return base_ + "\\" + rel; }

  static int invalidations_;
  // Members are destroyed in reverse order, so the configuration goes before this one.
  panelkit::RunTimeFile runTime_;
  std::optional<testkit::TempConfig> config_;
  std::string name_;
  std::string base_;
  uInt32 savedQX_[kPrefWords];
  WPrefs savedWin_;
  DateTimePrefsRecord savedDate_;
  PrefInvalidateProc savedSeam_ = nullptr;
};
int PrefTest::invalidations_ = 0;

// Reads the stored text with the Windows profile function, not with ReadConfigValue, so a test
// also sees text that is no value of the key's type. The default "(absent)" tells a missing key
// from an empty one. Text beyond 511 characters is cut.
std::string ReadRaw(const char* key) {
  char buf[512];
  GetPrivateProfileStringA(ConfigSectionName(), key, "(absent)", buf, sizeof buf, ConfigFileName());
  return buf;
}

// ---- WritePrefTable ----

TEST_F(PrefTest, WritePrefTableWritesChangedRemovesDefaultedAndLeavesTheRest) {
  // Per value type three rows: unchanged (its stored text stays even when it is no value of the
  // type), changed back to the default (removed), changed otherwise (written with its kind).
  Config(
      "abortMin=junk\r\nwarnMin=7\r\nblinkSpeed=8\r\n"
      "marginT=nan\r\nmarginL=1\r\nmarginB=2\r\n"
      "cursor.foreground=C:\\keep\r\ncursor.background=C:\\old\r\nexecPalette.foreground=C:\\old\r\n"
      "viSearchPath=\"C:\\keep\"\r\n");
  // Row by row: 5 equals its snapshot and is left, although the default is 100; 100 equals the
  // default but not the snapshot 7, so the key goes; 300 differs from both 100 and 8, so it is
  // written.
  uInt32 live[3] = {5, 100, 300}, deflt[3] = {100, 100, 100}, snap[3] = {5, 7, 8};
  float fl[3] = {1.5f, 0.0f, 2.25f}, fd[3] = {0, 0, 0}, fs[3] = {1.5f, 1.0f, 2.0f};
  // The first live path equals its snapshot while the file holds C:\keep. The key must stay, which
  // shows that the live value is compared with the snapshot and not with the file.
  Path pl[3] = {PathOf("C:\\a"), PathOf("C:\\def"), PathOf("C:\\new")};
  Path pd[3] = {PathOf("C:\\def"), PathOf("C:\\def"), PathOf("C:\\def")};
  Path ps[3] = {PathOf("C:\\a"), PathOf("C:\\old"), PathOf("C:\\old")};
  // Builds a path list: a 32-bit count, then one 4-byte path per item, so two items take 12 bytes.
  // Copying 4 bytes per path relies on 32-bit pointers. The list owns its paths.
  auto list = [](std::vector<std::string> items) {
    Handle h = AZNewHandleClear(4 + 4 * int32(items.size()));
    *reinterpret_cast<uInt32*>(*h) = uInt32(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      Path p = PathOf(items[i]);
      std::memcpy(*h + 4 + 4 * i, &p, 4);
    }
    return h;
  };
  // The live list has the same two entries as its snapshot but differs from the default, so the
  // first run must leave its key alone.
  Handle ll = list({"C:\\x", "C:\\y"}), ld = list({"C:\\x"}), ls = list({"C:\\x", "C:\\y"});
  // The row of type kPrefTypeNone has no key and no values. It must be passed over without ending
  // the table, since rows after it are expected to change. The row of zeros is the end.
  const PrefItem table[] = {
      {27, kPrefTypeInteger, kTokAbortMin, 0, &live[0], &deflt[0], &snap[0]},
      {28, kPrefTypeInteger, kTokWarnMin, 0, &live[1], &deflt[1], &snap[1]},
      {29, kPrefTypeInteger, kTokBlinkSpeed, 0, &live[2], &deflt[2], &snap[2]},
      {30, kPrefTypeNone, 0, 0, nullptr, nullptr, nullptr},
      {78, kPrefTypeFloat, kTokMarginT, 0, &fl[0], &fd[0], &fs[0]},
      {79, kPrefTypeFloat, kTokMarginL, 0, &fl[1], &fd[1], &fs[1]},
      {80, kPrefTypeFloat, kTokMarginB, 0, &fl[2], &fd[2], &fs[2]},
      {5, kPrefTypePath, kTokCursorFG, 0, &pl[0], &pd[0], &ps[0]},
      {5, kPrefTypePath, kTokCursorBG, 0, &pl[1], &pd[1], &ps[1]},
      {5, kPrefTypePath, kTokExecPaletteFG, 0, &pl[2], &pd[2], &ps[2]},
      {7, kPrefTypePathList, kTokVISearchPath, 0, &ll, &ld, &ls},
      {0, 0, 0, 0, nullptr, nullptr, nullptr},
  };
  // Removed keys count as well as written ones: one of each for integers, floats and paths makes
  // 6, and the unchanged list adds nothing.
  EXPECT_EQ(WritePrefTable(table), 6);
  EXPECT_EQ(ReadRaw("abortMin"), "junk");
  EXPECT_EQ(ReadRaw("warnMin"), "(absent)");
  EXPECT_EQ(ReadRaw("marginT"), "nan");
  EXPECT_EQ(ReadRaw("marginL"), "(absent)");
  EXPECT_EQ(ReadRaw("cursor.foreground"), "C:\\keep");
  EXPECT_EQ(ReadRaw("cursor.background"), "(absent)");
  EXPECT_EQ(ReadRaw("viSearchPath"), "C:\\keep");  // the host's reader drops the quotes
  int32 i = 0;
  std::string k = P("blinkSpeed");
  // Written values are read back through the typed reader, so the test does not depend on how a
  // number or path is spelled in the file.
  EXPECT_EQ(ReadConfigValue(kConfigInteger, reinterpret_cast<ConstPStr>(k.c_str()), &i), kNoErr);
  EXPECT_EQ(i, 300);
  float f = 0;
  k = P("marginB");
  EXPECT_EQ(ReadConfigValue(kConfigFloat, reinterpret_cast<ConstPStr>(k.c_str()), &f), kNoErr);
  EXPECT_EQ(f, 2.25f);
  Path got = FEmptyPath(nullptr);
  k = P("execPalette.foreground");
  EXPECT_EQ(ReadConfigValue(kConfigPath, reinterpret_cast<ConstPStr>(k.c_str()), &got), kNoErr);
  EXPECT_EQ(FPathCmp(got, pl[2]), 0);
  FDisposePath(got);
  // A list equal to its snapshot is left; once it differs and equals the default it goes.
  Path extra;
  // Offset 8 is the second entry: 4 bytes of count and 4 of the first path. It is disposed before
  // the count drops to 1, because the clean-up loop below goes by the count and would miss it.
  std::memcpy(&extra, *ll + 8, 4);
  FDisposePath(extra);
  *reinterpret_cast<uInt32*>(*ll) = 1;
  // Row 10 is the path list row. Its pointers still lead to the same handles, so this run sees the
  // shortened live list: {C:\x} equals the default and differs from the two-entry snapshot.
  const PrefItem listOnly[] = {table[10], {0, 0, 0, 0, nullptr, nullptr, nullptr}};
  EXPECT_EQ(WritePrefTable(listOnly), 1);
  EXPECT_EQ(ReadRaw("viSearchPath"), "(absent)");
  for (int32 j = 0; j < 3; ++j) {
    FDisposePath(pl[j]);
    FDisposePath(pd[j]);
    FDisposePath(ps[j]);
  }
  // The paths are disposed before their handle, because the handle's block is the only place that
  // still names them.
  for (Handle* h : {&ll, &ld, &ls}) {
    for (uInt32 j = 0, n = *reinterpret_cast<uInt32*>(**h); j < n; ++j) {
      Path p;
      std::memcpy(&p, **h + 4 + 4 * j, 4);
      FDisposePath(p);
    }
    AZDisposeHandle(*h);
  }
}

// ---- SavePreferences ----

TEST_F(PrefTest, SavingWithoutChangesWritesOnlyTheDateAndTimeFlagsThatAreNotDefault) {
  Config("blinkSpeed=250\r\nmenu.background=00FF00\r\ndateDayFirst=True\r\n");
  // Set to the value in the file, as if start-up had read it, so the snapshot taken below matches
  // and the key is left.
  gQXPrefs[kPrefBlinkSpeed] = 250;
  gQXPrefs[kPrefHour24] = 1;
  DateTimePrefs()->dateDayFirst = 0;
  DateTimePrefs()->yearFirst = 0;
  // The flags were set before the snapshot, so none counts as changed, yet hour24 is written and
  // dateDayFirst is removed. These flags therefore go by whether they differ from the default, not
  // by the snapshot.
  PrefTakeSnapshots();
  SavePreferences(nullptr);
  EXPECT_EQ(ReadRaw("blinkSpeed"), "250");
  EXPECT_EQ(ReadRaw("menu.background"), "00FF00");
  EXPECT_NE(ReadRaw("hour24"), "(absent)");
  EXPECT_EQ(ReadRaw("dateDayFirst"), "(absent)");
  EXPECT_EQ(ReadRaw("yearFirst"), "(absent)");
  EXPECT_EQ(ReadRaw("libdir"), "(absent)");
  EXPECT_EQ(ReadRaw("viSearchPath"), "(absent)");
  // No colour key was written or removed, so the windows need no redrawing.
  EXPECT_EQ(invalidations_, 0);
}

TEST_F(PrefTest, TheCooperationLevelIsWrittenOrRemovedOnlyWhenPicked) {
  struct Case {
    const char* stored;  // the key's text in the file (null: absent)
    int32 picked;        // -1: left alone
    const char* after;
  };
  // Level 2 acts as the default: picking it over a stored 3 removes the key, while 4 and 0 are
  // written. Stored text outside the range, or no number at all, stays until the user picks
  // something.
  static const Case kCases[] = {
      {nullptr, -1, "(absent)"},
      {nullptr, 4, "4"},
      {"3", 2, "(absent)"},
      {"3", -1, "3"},
      {"9", -1, "9"},
      {"9", 0, "0"},
      {"-1", -1, "-1"},
      {"abc", -1, "abc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stored ? c.stored : "absent");
    // Drops the state left by the previous case before its new file is made, since the loop runs
    // inside a single SetUp.
    PrefReset();
    Config(c.stored ? std::string("coopLevel=") + c.stored + "\r\n" : "");
    PrefTakeSnapshots();
    int32* level = PrefCoopLevel();
    // Holds for the stored 9, -1 and abc too. The level offered then differs from the file, and
    // the save must not take that difference for a choice of the user.
    EXPECT_GE(*level, 0);
    EXPECT_LE(*level, 4);
    if (c.picked >= 0) *level = c.picked;
    SavePreferences(nullptr);
    EXPECT_EQ(ReadRaw("coopLevel"), c.after);
  }
}

TEST_F(PrefTest, AColourKeyWrittenInvalidatesEveryWindow) {
  Config("");
  PrefTakeSnapshots();
  gQXPrefs[kPrefMenuBG] = 0x123456;
  SavePreferences(nullptr);
  EXPECT_EQ(invalidations_, 1);
  EXPECT_NE(ReadRaw("menu.background"), "(absent)");
  // Back to the default: the key is removed, which also invalidates.
  PrefTakeSnapshots();
  // The default image supplies the value, so the test does not repeat the default colour as a
  // number.
  gQXPrefs[kPrefMenuBG] = QXPrefsImage()[kPrefMenuBG];
  SavePreferences(nullptr);
  EXPECT_EQ(invalidations_, 2);
  EXPECT_EQ(ReadRaw("menu.background"), "(absent)");
  // A new snapshot makes the saved state the starting point. With nothing changed after it, the
  // third save must leave the count at 2.
  PrefTakeSnapshots();
  SavePreferences(nullptr);
  EXPECT_EQ(invalidations_, 2);
}

// A damaged file: the keys the user left alone stay byte for byte.
TEST_F(PrefTest, DamagedKeysTheUserLeftAloneStayAsTheyAre) {
  // Five thousand entries make a value of more than 50,000 characters, far beyond an ordinary
  // search path.
  std::string manyPaths = "viSearchPath=";
  for (int i = 0; i < 5000; ++i) manyPaths += "\"C:\\d" + std::to_string(i) + "\";";
  static const std::vector<std::string> kBodies = {
      "coopLevel=9\r\n",        "blinkSpeed=-5\r\n",
      "dateSeparator=ab\r\n",   "dateSeparator=7\r\n",
      "marginT=nan\r\n",        "marginT=1e30\r\n",
      manyPaths + "\r\n",       "viSearchPath=\x01\x02 not; \"paths\r\n",
      "appFont=\"\x7f\"\"\r\n", "blinkSpeed=5\r\nblinkSpeed=7\r\nmenu.foreground=1\r\nmenu.foreground=2\r\n",
  };
  for (const std::string& body : kBodies) {
    // Cut to 40 characters so that the very long search path does not flood a failure message.
    SCOPED_TRACE(body.substr(0, 40));
    PrefReset();
    DisposeVISearchPath();
    // The previous body may have put its own blink speed, margin or colour into the live words, so
    // each body starts again from those saved in SetUp.
    std::memcpy(gQXPrefs, savedQX_, sizeof savedQX_);
    Config(body);
    // What start-up reads of these keys into the live values.
    uInt32 w = gQXPrefs[kPrefBlinkSpeed];
    // A value that cannot be read leaves the live word as it was. The file and the live value then
    // disagree, which is the state the save must cope with.
    if (ReadConfigValue(kConfigInteger, GetConfigToken(kTokBlinkSpeed), &w) == kNoErr) gQXPrefs[kPrefBlinkSpeed] = w;
    w = gQXPrefs[kPrefMarginT];
    // The preference words hold floats as their raw 32 bits, so the reader may fill an integer
    // variable of the same size.
    if (ReadConfigValue(kConfigFloat, GetConfigToken(kTokMarginT), &w) == kNoErr) gQXPrefs[kPrefMarginT] = w;
    w = gQXPrefs[kPrefMenuFG];
    if (ReadConfigValue(kConfigColor, GetConfigToken(kTokMenuFG), &w) == kNoErr) gQXPrefs[kPrefMenuFG] = w;
    int32 sep = DateTimePrefs()->dateSeparator;
    if (ReadConfigValue(kConfigInteger, GetConfigToken(kTokDateSeparator), &sep) == kNoErr)
      DateTimePrefs()->dateSeparator = sep;
    Handle list = nullptr;
    if (ReadConfigValue(kConfigPathList, GetConfigToken(kTokVISearchPath), &list) == kNoErr && list) {
      // The list stays the test's own after this call: its paths and its handle are disposed
      // below.
      ASSERT_EQ(SetVISearchPath(list, -1, 0), kNoErr);
      for (uInt32 j = 0, n = *reinterpret_cast<uInt32*>(*list); j < n; ++j) {
        Path p;
        std::memcpy(&p, *list + 4 + 4 * j, 4);
        FDisposePath(p);
      }
      AZDisposeHandle(list);
    }
    // The whole file is compared, not single keys, so a change to a duplicate line such as the
    // second blinkSpeed would also show.
    const std::string before = Ini();
    PrefTakeSnapshots();
    SavePreferences(nullptr);
    EXPECT_EQ(Ini(), before);
  }
}

// ---- The Paths page ----

TEST_F(PrefTest, EntriesAreCheckedAndShownWithoutADriveWhenSpecial) {
  ASSERT_TRUE(CreateDirectoryA(At("dir").c_str(), nullptr));
  {
    Path lib = PathOf(At("lib.qlb"));
    ASSERT_EQ(RCreateFile(lib, true, kCreatorQRVX, kTypeVILibrary, 0666), kNoErr);
    FDisposePath(lib);
    Path plain = PathOf(At("plain.qlb"));
    // Has the extension of a library but not the contents, so the check has to look into the file.
    WriteFileText(At("plain.qlb"), "not a library");
    FDisposePath(plain);
  }
  struct Case {
    std::string text;
    bool invalid, special, absolute;
    std::string shown;  // "" the text itself
  };
  // A trailing \* does not count in the check: dir\* is as valid as dir, and missing\* is as
  // invalid as missing. The three known names in angle brackets are valid and absolute without a
  // drive, while <other> is neither.
  const Case kCases[] = {
      {At("dir"), false, false, true, ""},
      {At("dir") + "\\*", false, false, true, ""},
      {At("lib.qlb"), false, false, true, ""},
      {At("plain.qlb"), true, false, true, ""},
      {"<vilib>\\*", false, true, true, ""},
      {"<userlib>", false, true, true, ""},
      {"<foundvi>", false, true, true, ""},
      {At("missing"), true, false, true, ""},
      {At("missing") + "\\*", true, false, true, ""},
      {"relative\\dir", true, false, false, ""},
      {"<other>", true, false, false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string pstr = P(c.text);
    Path p = nullptr;
    ASSERT_EQ(PrefTextToPath(reinterpret_cast<ConstPStr>(pstr.c_str()), &p), kNoErr);
    EXPECT_EQ(PrefPathIsInvalid(p) != 0, c.invalid);
    EXPECT_EQ(PrefIsSpecialPath(p) != 0, c.special);
    EXPECT_EQ(FIsAbsPath(p) != 0, c.absolute);
    // One length byte and up to 255 characters, the most such a string can hold.
    uInt8 text[256];
    PrefPathToText(p, text);
    // An empty "shown" expects the entry to come back exactly as it was typed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), c.shown.empty() ? c.text : c.shown);
    FDisposePath(p);
  }
}

TEST_F(PrefTest, WorkingCopiesWriteWhatChangedAndTheSearchPathReachesTheLoader) {
  Config("tmpdir=\"" + At("") + "\"\r\n");
  ASSERT_TRUE(CreateDirectoryA(At("sub").c_str(), nullptr));
  PrefTakeSnapshots();
  // "Use default" on the temporary directory, then OK: the key goes.
  Handle tmp = PrefWorkingPath(kPrefTempDir);
  ASSERT_TRUE(tmp);
  // The file names the test's folder, so the working copy must differ from the default here.
  // Without that, the change below would be no change and the test would prove nothing.
  EXPECT_NE(FPathCmp(tmp, PrefDefaultPath(kPrefTempDir)), 0);
  // The working copy itself is overwritten in place. SavePreferences then finds it equal to the
  // default but not to the snapshot and removes the key.
  ASSERT_EQ(FPathCopy(tmp, PrefDefaultPath(kPrefTempDir)), kNoErr);
  // The search path gets a folder in front.
  Handle list = PrefWorkingPath(kPrefSearchPath);
  const uInt32 n = *reinterpret_cast<uInt32*>(*list);
  ASSERT_EQ(AZSetHandleSize(list, int32(4 + 4 * (n + 1))), kNoErr);
  // The source and target overlap by all but one entry, so memmove is needed. The old first entry
  // moves from offset 4 to offset 8.
  std::memmove(*list + 8, *list + 4, 4 * n);
  // The path goes into the working list, so it is not disposed at the end of the test.
  Path sub = PathOf(At("sub"));
  std::memcpy(*list + 4, &sub, 4);
  *reinterpret_cast<uInt32*>(*list) = n + 1;
  SavePreferences(nullptr);
  EXPECT_EQ(ReadRaw("tmpdir"), "(absent)");
  EXPECT_EQ(ReadRaw("libdir"), "(absent)");
  EXPECT_NE(ReadRaw("viSearchPath").find(At("sub")), std::string::npos);
  Handle loader = VISearchPath();
  ASSERT_TRUE(loader);
  ASSERT_EQ(*reinterpret_cast<uInt32*>(*loader), n + 1);
  Path first;
  std::memcpy(&first, *loader + 4, 4);
  EXPECT_EQ(FPathCmp(first, sub), 0);
  // Runs up to and including n because the loader's list has n + 1 entries.
  for (uInt32 i = 0; i <= n; ++i) {
    Path e;
    std::memcpy(&e, *loader + 4 + 4 * i, 4);
    EXPECT_TRUE(FIsAbsPath(e)) << i;
  }
  // The next opening: a change is dropped by Cancel (the copies come back from the snapshot).
  PrefTakeSnapshots();
  ASSERT_EQ(FPathCopy(PrefWorkingPath(kPrefLibDir), sub), kNoErr);
  // Brings the edited library directory back from the snapshot, so the save that follows finds no
  // difference and writes no key.
  PrefRestorePathCopies();
  EXPECT_NE(FPathCmp(PrefWorkingPath(kPrefLibDir), sub), 0);
  SavePreferences(nullptr);
  EXPECT_EQ(ReadRaw("libdir"), "(absent)");
  EXPECT_EQ(ReadRaw("tmpdir"), "(absent)");
}

}  // namespace
