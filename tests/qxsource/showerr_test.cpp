// Display texts of error codes: the built-in lists before the run-time resource file is open,
// the file's lists afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "memory.h"
#include "resource.h"
#include "showerr.h"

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
