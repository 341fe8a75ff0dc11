// The temporary library files of external code (library images loaded from "qxsb*.tmp" files of
// the run-time's temporary folder), for the tests that check none is left behind.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "filemgr.h"

namespace extcodekit {

// The run-time's temporary folder, with its separator.
inline std::string RunTimeTempDir() {
  Path p = FEmptyPath(nullptr);
  char native[kMaxNativePath + 1] = "";
  EXPECT_EQ(FTempDirPath(p), kNoErr);
  EXPECT_EQ(FPathToNative(p, native), kNoErr);
  EXPECT_EQ(FDisposePath(p), kNoErr);
  std::string s = native;
  if (!s.empty() && s.back() != '\\') s += '\\';
  return s;
}

// The names of the temporary library files there.
inline std::vector<std::string> TempLibraryFiles() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE f = FindFirstFileA((RunTimeTempDir() + "qxsb*.tmp").c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE) return names;
  do names.emplace_back(fd.cFileName);
  while (FindNextFileA(f, &fd));
  FindClose(f);
  return names;
}

}  // namespace extcodekit
