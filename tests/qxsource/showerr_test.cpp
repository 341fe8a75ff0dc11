// Error texts read from the run-time executable's own resource file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "resource.h"
#include "showerr.h"
#include "testkit.h"

namespace {

std::string TextOf(MgErr code) {
  uInt8 buf[256];
  buf[0] = 77;
  GetErrorText(code, buf);
  return std::string(reinterpret_cast<const char*>(buf + 1), buf[0]);
}

TEST(ShowErr, ErrorTextsComeFromTheRunTimeResourceFile) {
  ASSERT_EQ(RInit(), kNoErr);
  char exe[MAX_PATH + 1];
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof exe), 0u);
  std::string runtime(exe);
  runtime = runtime.substr(0, runtime.find_last_of("\\/") + 1) + "quarvex.exe";
  RSetExecutablePath(runtime.c_str());
  RsrcRefnum r = 0;
  ASSERT_EQ(ROpenPath(nullptr, kRsrcReadOnly, &r), kNoErr);
  RSetExecutablePath(nullptr);
  EXPECT_EQ(TextOf(2), "Unspecified error occurred.");  // no file yet: the built-in text
  SetErrorTextFile(r);
  static const struct {
    MgErr code;
    const char* text;
  } kCases[] = {
      {0, ""},
      {1, "A bad argument was passed to a manager function."},
      {15, "Resource not found."},
      {45, "Invalid ObjID."},
      {80, "Unspecified error occurred."},  // an empty entry
      {86, "CIN is newer than Torv version."},
      {87, "No error."},
      {88, "Unspecified error occurred."},
      {999, "Unspecified error occurred."},
      {1000, "VI is currently not idle."},
      {1017, "VI has been modified on disk since it was last loaded or saved."},
      {1018, "Unspecified error occurred."},
      {-1, "Unspecified error occurred."},
      {0x7FFFFFFF, "Unspecified error occurred."},
  };
  for (const auto& c : kCases) EXPECT_EQ(TextOf(c.code), c.text) << c.code;
  SetErrorTextFile(0);
  EXPECT_EQ(RCloseFile(r), kNoErr);
}

}  // namespace
