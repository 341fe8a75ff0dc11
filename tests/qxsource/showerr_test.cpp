// Display texts of error codes: the built-in lists before the run-time resource file is open,
// the file's lists afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr.h"
#include "instr.h"
#include "memory.h"
#include "resource.h"
#include "gencode.h"
#include "panelkit.h"
#include "showerr.h"
#include "testkit.h"
#include "window.h"

#include "fixtures/rsrc_fixtures.inc"

namespace {

std::string Text(MgErr code) {
  uInt8 buf[256];
  memset(buf, 0x55, sizeof buf);
  GetErrorText(code, buf);
  return std::string(reinterpret_cast<char*>(buf + 1), buf[0]);
}

struct Case {
  MgErr code;
  const char* text;
};

TEST(ShowErrTest, GetErrorText) {
  static const Case cases[] = {
      {0, ""},
      {kErrMemFull, "Memory is full."},
      {kErrConfigParse, "Error occurred parsing configuration string."},
      {999, "Unspecified error occurred."},  // list 10001 has no entry 999
      {-5, "Unspecified error occurred."},
      {kErrVINotIdle, "VI is currently not idle."},
      {kErrVariantTag, "Variant tag out of range."},
      {5000, "Unspecified error occurred."},
  };
  ASSERT_EQ(ErrorTextFile(), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Text(c.code), c.text);
  }
}

TEST(ShowErrTest, TextsComeFromTheErrorTextFile) {
  ASSERT_EQ(RInit(), kNoErr);
  // A file of its own: its texts differ from the built-in ones.
  Handle image = nullptr;
  ASSERT_EQ(AZPtrToHandle(kFixture_errtexts, &image, int32(sizeof kFixture_errtexts)), kNoErr);
  RsrcRefnum own = 0;
  ASSERT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &own, nullptr, nullptr, image), kNoErr);
  SetErrorTextFile(own);
  static const Case kOwn[] = {{2, "second"},
                              {3, "Unspecified, from the file."},
                              {1001, "vi 2"},
                              {1018, "Unspecified, from the file."},
                              {0, ""}};
  for (const Case& c : kOwn) EXPECT_EQ(Text(c.code), c.text) << c.code;

  // The run-time executable's own file.
  char exe[MAX_PATH + 1];
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof exe), 0u);
  std::string runtime(exe);
  runtime = runtime.substr(0, runtime.find_last_of("\\/") + 1) + "quarvex.exe";
  RSetExecutablePath(runtime.c_str());
  RsrcRefnum r = 0;
  ASSERT_EQ(ROpenPath(nullptr, kRsrcReadOnly, &r), kNoErr);
  RSetExecutablePath(nullptr);
  SetErrorTextFile(r);
  static const Case kCases[] = {
      {1, "A bad argument was passed to a manager function."},
      {15, "Resource not found."},
      {45, "Invalid ObjID."},
      {80, "Unspecified error occurred."},  // an empty entry
      {86, "CIN is newer than Torv version."},
      {87, "No error."},
      {88, "Unspecified error occurred."},
      {1000, "VI is currently not idle."},
      {1017, "VI has been modified on disk since it was last loaded or saved."},
      {1018, "Unspecified error occurred."},
      {0x7FFFFFFF, "Unspecified error occurred."},
  };
  for (const Case& c : kCases) EXPECT_EQ(Text(c.code), c.text) << c.code;
  SetErrorTextFile(0);
  EXPECT_EQ(RCloseFile(r), kNoErr);
  EXPECT_EQ(RCloseFile(own), kNoErr);
}

}  // namespace

namespace {

// A message of one natural line `width` pixels wide and 16 high that wraps into as many lines as
// its width needs; every frame it is fitted to is kept.
struct FakeText {
  int32 width, height;
  std::vector<Rect> fits;
  static void Natural(void* self, Rect* r) {
    auto* t = static_cast<FakeText*>(self);
    *r = Rect{0, 1, int16(t->height), int16(1 + t->width)};
  }
  static void Fit(void* self, Rect* r) {
    auto* t = static_cast<FakeText*>(self);
    t->fits.push_back(*r);
    const int32 w = std::max(1, r->right - r->left);
    const int32 lines = (t->width + w - 1) / w;
    r->bottom = int16(r->top + std::min(30000, lines * t->height));
  }
};

constexpr Point kButton{24, 60};  // v height, h width of the stored buttons
constexpr Rect kScreen{0, 0, 768, 1024};

AlertLayout Layout(int32 n, FakeText* text) {
  const Point sizes[3] = {kButton, kButton, kButton};
  return AlertLayoutFor(n, sizes, &kScreen, &FakeText::Natural, &FakeText::Fit, text);
}

}  // namespace

TEST(AlertLayoutTest, WrapsOnlyPastTheButtonRowAndCutsToTheScreen) {
  // One button: BW = 2 x 60 + 20, BH = 24 + 35.
  constexpr int32 kBW = 140, kBH = 59;
  FakeText fits{kBW + 250, 16, {}};
  AlertLayout l = Layout(1, &fits);
  EXPECT_TRUE(fits.fits.empty());
  EXPECT_EQ(RectHeight(&l.text), 18);  // one line, grown by one on each side
  EXPECT_EQ(RectWidth(&l.text), kBW + 250 + 3);

  // One pixel wider: two rounds toward the width that a text of that area would take.
  FakeText wraps{kBW + 251, 16, {}};
  l = Layout(1, &wraps);
  ASSERT_EQ(wraps.fits.size(), 2u);
  const int64_t k = ((13 - kBH) * 3) / 2;
  int32 w = kBW + 251, h = 16;
  for (int32 round = 0; round < 2; ++round) {
    const int64_t a = k * k + ((int64_t(w) * h * 3) / 2) * 4;
    const int32 right = int32(std::sqrt(double(a)) * 0.5 - double(k));
    EXPECT_EQ(wraps.fits[size_t(round)].right, right) << round;
    w = right - 1;  // the fake's bounds keep the natural left edge at 1
    h = 16 * ((kBW + 251 + w - 1) / w);
  }
  EXPECT_EQ(RectHeight(&l.text), h + 2);

  // Taller than the screen less the button row and 80: cut (the text itself is not refitted).
  FakeText tall{100, 5000, {}};
  l = Layout(1, &tall);
  EXPECT_TRUE(tall.fits.empty());
  EXPECT_EQ(l.text.top, -1);
  EXPECT_EQ(l.text.bottom, 768 - kBH - 80 + 1);
  EXPECT_EQ(l.height, RectHeight(&l.text) + kBH);

  // A message 20000 pixels square: the area takes 64 bits; the width is then cut to the screen.
  FakeText huge{20000, 20000, {}};
  l = Layout(1, &huge);
  ASSERT_GE(huge.fits.size(), 1u);
  const int64_t a = k * k + ((int64_t(20000) * 20000 * 3) / 2) * 4;
  EXPECT_EQ(huge.fits[0].right, int32(std::sqrt(double(a)) * 0.5 - double(k)));
  EXPECT_EQ(huge.fits.back().right, 1024 - 80);
  EXPECT_LE(l.width, 1024 - 80 + 3 + 20);
}

TEST(AlertLayoutTest, ButtonPlaces) {
  const struct {
    int32 n, textWidth;
    int16 left[3];
    int16 textLeft, width;
  } kCases[] = {
      // A short text: the button row is wider; one button is moved in by a quarter.
      {1, 40, {10 + 160 / 4, 0, 0}, int16((160 - 43) / 2), 160},
      {2, 40, {10, 90, 0}, int16((160 - 43) / 2), 160},
      {3, 40, {10, 90, 170}, int16((240 - 43) / 2), 240},
      // A text wider than the row: the buttons are centred under it, 20 apart.
      {2, 377, {(380 - 140 + 20) / 2, (380 - 140 + 20) / 2 + 80, 0}, 10, 400},
      {3, 377, {(380 - 220 + 20) / 2, (380 - 220 + 20) / 2 + 80, (380 - 220 + 20) / 2 + 160}, 10, 400},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.n * 1000 + c.textWidth);
    FakeText t{c.textWidth, 16, {}};
    const AlertLayout l = Layout(c.n, &t);
    for (int32 i = 0; i < c.n; ++i) EXPECT_EQ(l.buttonLeft[i], c.left[i]) << i;
    EXPECT_EQ(l.textLeft, c.textLeft);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.buttonTop, l.text.bottom + 25);
  }
}

namespace {

// The run-time executable's own resource file as the run-time and error-text file, for its scope.
class RunTimeTexts {
 public:
  RunTimeTexts() { SetErrorTextFile(RsrcRefnum(RunTimeState.runTimeRsrc)); }
  ~RunTimeTexts() { SetErrorTextFile(0); }
  RunTimeTexts(const RunTimeTexts&) = delete;
  RunTimeTexts& operator=(const RunTimeTexts&) = delete;

 private:
  panelkit::RunTimeFile file_;
};

std::string PStrText(const uInt8* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
std::vector<uInt8> P(const std::string& s) {
  std::vector<uInt8> out(s.size() + 1);
  out[0] = uInt8(s.size());
  if (!s.empty()) std::memcpy(out.data() + 1, s.data(), s.size());
  return out;
}

int32 gNested = 0;
int32 ReportAgain(const char* text) {
  testkit::ClearAlerts();
  ++gNested;
  (void)ReportError(kErrMemFull, nullptr);  // shows nothing while this one is up
  return text[0] != 0 ? 1 : 0;
}

}  // namespace

TEST(ShowErrTest, ReportErrorShowsTheTextAndTheExtraLineOnce) {
  RunTimeTexts texts;
  testkit::ClearAlerts();
  EXPECT_EQ(ReportError(kNoErr, nullptr), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(ReportError(kErrMemFull, P("in the table").data()), kErrMemFull);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "Memory is full.\nin the table");
  // A second error while the alert is up is not shown.
  WAlertSeam saved = WSetAlertSeam(ReportAgain);
  gNested = 0;
  EXPECT_EQ(ReportError(kErrBadArg, nullptr), kErrBadArg);
  WSetAlertSeam(saved);
  EXPECT_EQ(gNested, 1);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST(ShowErrTest, CheckFileNameGivesItsReasons) {
  RunTimeTexts texts;
  const std::string dir = [] {
    char buf[MAX_PATH];
    GetTempPathA(sizeof buf, buf);
    return std::string(buf) + "names" + testkit::RunTag();
  }();
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string file = dir + "\\plain.txt";
  HANDLE f = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  Path folder = nullptr, notFolder = nullptr;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(dir.data()), int32(dir.size()), &folder), kNoErr);
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(file.data()), int32(file.size()), &notFolder), kNoErr);
  auto head = [&](const std::string& name) { return "Name \"" + name + "\" is illegal because:\r"; };
  const struct {
    std::string name;
    bool inFolder;
    int32 answer;
    std::string text;
  } kCases[] = {
      {"fine.txt", true, 0, ""},
      {"AUX", true, 1, head("AUX") + "It is a reserved name.\r"},
      {"a:b", true, 1, head("a:b") + "It contains the illegal character \":\".\r"},
      {"", true, 1, head("") + "It is empty.\r"},
      {"x.", true, 1, head("x.") + "File name cannot end with dot."},
      // A place that is not a folder takes any name but the empty one.
      {"a:b", false, 0, ""},
      {"", false, 1, head("") + "It is empty.\r"},
      // The heading and the reason cut at 255 characters.
      {std::string(200, 'n') + ":", true, 1,
       (head(std::string(200, 'n') + ":") + "It contains the illegal character \":\".\r").substr(0, 255)},
  };
  testkit::ClearAlerts();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    uInt8 out[256];
    std::memset(out, 0xEE, sizeof out);
    out[0] = 0;
    const auto name = P(c.name);
    EXPECT_EQ(CheckFileName(name.data(), c.inFolder ? folder : notFolder, 0, out), c.answer);
    if (c.answer != 0) { EXPECT_EQ(PStrText(out), c.text); }
  }
  // An output string shows nothing; without one the message shows in an alert.
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(CheckFileName(P("AUX").data(), folder, 0, nullptr), 1);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], head("AUX") + "It is a reserved name.\r");
  EXPECT_EQ(FDisposePath(folder), kNoErr);
  EXPECT_EQ(FDisposePath(notFolder), kNoErr);
  DeleteFileA(file.c_str());
  RemoveDirectoryA(dir.c_str());
}

TEST(ShowErrTest, NotRunnableTextsByFlags) {
  RunTimeTexts texts;
  Handle h = AZNewHandleClear(int32(sizeof(VIRecord)));
  auto vi = reinterpret_cast<VIRecordHandle>(h);
  const struct {
    uInt32 flags, state;
    const char* start;
  } kCases[] = {
      {0x1, 0, "The VI is not executable."},
      {0x400000, 0, "The VI is not executable."},
      {0x8 | 0x4, 0, "A subVI is not executable."},
      {0x4 | 0x10, 0, "A subVI, Type Definition, or external subroutine is missing"},
      {0x10, 0, "A subVI is already running."},
      {0x2020, 0, "VI has an error of type 2020.  The full development"},
      {0x1, 2, nullptr},  // a VI that is not in the not-runnable state shows nothing
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    (*vi)->flags = c.flags;
    (*vi)->state = c.state;
    testkit::ClearAlerts();
    ShowVINotRunnable(vi);
    if (c.start == nullptr) {
      EXPECT_TRUE(testkit::Alerts().empty());
      continue;
    }
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_EQ(testkit::Alerts()[0].rfind(c.start, 0), 0u) << testkit::Alerts()[0];
  }
  AZDisposeHandle(h);
}
