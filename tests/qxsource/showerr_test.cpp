// Display texts of error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "showerr.h"

namespace {

std::string Text(MgErr code) {
  uInt8 buf[256];
  memset(buf, 0x55, sizeof buf);
  GetErrorText(code, buf);
  return std::string(reinterpret_cast<char*>(buf + 1), buf[0]);
}

TEST(ShowErrTest, GetErrorText) {
  struct Case {
    MgErr code;
    const char* text;
  } cases[] = {
      {0, ""},
      {kErrMemFull, "Memory is full."},
      {kErrConfigParse, "Error occurred parsing configuration string."},
      {999, "Unspecified error occurred."},  // list 10001 has no entry 999
      {-5, "Unspecified error occurred."},
      {kErrVINotIdle, "VI is currently not idle."},
      {kErrVariantTag, "Variant tag out of range."},
      {5000, "Unspecified error occurred."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Text(c.code), c.text);
  }
}

}  // namespace
