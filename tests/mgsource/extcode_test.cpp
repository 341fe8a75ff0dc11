// External code from libraries: library images prepared through their "GetQXSBHeader" (a
// temporary file while loaded, none after), and library functions looked up by name, each
// successful lookup handing the library the routine table.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "extcode.h"
#include "extcodekit.h"
#include "filemgr.h"
#include "gencode.h"
#include "memory.h"
#include "testkit.h"

namespace {

std::string ExeDir() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string s(self, n);
  return s.substr(0, s.find_last_of('\\') + 1);
}

// The test libraries: one source, built once per header answer (tests/mgsource/extlib).
std::string ExtLib(const char* name) { return ExeDir() + "testlibs\\extcode\\" + name; }

Handle FileHandle(const std::string& path) {
  std::string bytes = testkit::ReadAll(path);
  EXPECT_FALSE(bytes.empty()) << path;
  Handle h = nullptr;
  EXPECT_EQ(AZPtrToHandle(bytes.data(), &h, int32(bytes.size())), kNoErr);
  return h;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

TEST(ExtCodeLibrary, LibraryImagesArePreparedThroughTheirHeaderOrRefused) {
  struct Case {
    const char* library;
    MgErr want;
  };
  static const Case kCases[] = {
      {"qxsbv0.dll", kNoErr},               // header version 0
      {"qxsbv1.dll", kNoErr},               // the newest understood
      {"qxsbv2.dll", kErrExtCodeNewer},     // too new
      {"qxsbnull.dll", kErrExtCodeFormat},  // "GetQXSBHeader" answers null
      {"qxsbnone.dll", kErrExtCodeFormat},  // no "GetQXSBHeader"
  };
  const std::vector<std::string> before = extcodekit::TempLibraryFiles();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.library);
    Handle h = FileHandle(ExtLib(c.library));
    void* code = reinterpret_cast<void*>(1);
    ASSERT_EQ(PrepExternalCode(h, &code, 0, 11, 22), c.want);
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);  // the resource stays the caller's
    if (c.want != kNoErr) {
      EXPECT_EQ(code, nullptr);
      EXPECT_EQ(extcodekit::TempLibraryFiles(), before) << "a refused library image left its file";
      continue;
    }
    auto* hdr = static_cast<QXSBHeader*>(code);
    EXPECT_EQ(hdr->callerWord1, 11u);
    EXPECT_EQ(hdr->callerWord2, 22u);
    EXPECT_EQ(hdr->self, hdr);
    ASSERT_NE(hdr->module, nullptr);
    // The module is the temporary file, the one new qxsb*.tmp of the run-time's temporary folder.
    char loaded[MAX_PATH] = "";
    ASSERT_GT(GetModuleFileNameA(static_cast<HMODULE>(hdr->module), loaded, MAX_PATH), 0u);
    const std::vector<std::string> during = extcodekit::TempLibraryFiles();
    ASSERT_EQ(during.size(), before.size() + 1);
    std::string made;
    for (const std::string& n : during)
      if (std::find(before.begin(), before.end(), n) == before.end()) made = n;
    EXPECT_EQ(Lower(loaded), Lower(extcodekit::RunTimeTempDir() + made));
    UnloadExternalCode(code);
    EXPECT_EQ(extcodekit::TempLibraryFiles(), before);
    EXPECT_EQ(GetModuleHandleA(loaded), nullptr);
  }
}

void* Export(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// The recorder of the library's table hook, read without a lookup (which would call the hook).
struct PatchRecord {
  int count;
  const void* table;
};
PatchRecord Patches(void* library) {
  auto count = reinterpret_cast<int (*)()>(Export(library, "QXTestPatchCount"));
  auto table = reinterpret_cast<void* (*)()>(Export(library, "QXTestPatchTable"));
  return count && table ? PatchRecord{count(), table()} : PatchRecord{-1, nullptr};
}

bool Logged(const testkit::DebugCapture& capture, const std::string& line) {
  for (const std::string& l : capture.Lines())
    if (l == line + "\n") return true;
  return false;
}

std::string SystemText(DWORD err) {
  char text[512] = "";
  DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 1033, text,
                             sizeof text, nullptr);
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = 0;
  return text;
}

TEST(ExtCodeLibrary, EachSuccessfulLookupHandsTheLibraryTheRoutineTable) {
  const std::string path = ExtLib("qxsbv0.dll");
  void* lib = reinterpret_cast<void*>(1);
  ASSERT_EQ(LoadExternalLib(path.c_str(), &lib), kNoErr);
  ASSERT_NE(lib, nullptr);
  reinterpret_cast<void (*)()>(Export(lib, "QXTestPatchReset"))();
  EXPECT_EQ(Patches(lib).count, 0);

  void* fn = nullptr;
  ASSERT_EQ(LoadExternalFunc("QXTestTableStrLen", &lib, &fn), kNoErr);
  EXPECT_EQ(Patches(lib).count, 1);
  EXPECT_EQ(Patches(lib).table, static_cast<const void*>(QXRTTable));
  // The library's function reaches the run-time's routines through that table.
  EXPECT_EQ(reinterpret_cast<int (*)(const char*)>(fn)("routine"), 7);

  // Exported only as "_QXTestDecorated": found by the plain name, and the table handed again.
  ASSERT_EQ(LoadExternalFunc("QXTestDecorated", &lib, &fn), kNoErr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(fn)(), 0x5F);
  EXPECT_EQ(Patches(lib).count, 2);

  // A function the library lacks: 15, the system's text logged, the hook not called.
  {
    testkit::DebugCapture capture;
    fn = reinterpret_cast<void*>(1);
    EXPECT_EQ(LoadExternalFunc("QXTestMissing", &lib, &fn), kErrRsrcNotFound);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(Patches(lib).count, 2);
    EXPECT_TRUE(Logged(capture, "LoadExternalFunc: " + SystemText(ERROR_PROC_NOT_FOUND)))
        << (capture.Lines().empty() ? "" : capture.Lines().back());
  }
  UnloadExternalLib(lib);
  EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
}

TEST(ExtCodeLibrary, LibFuncGivesTheFirstErrorAndLeavesNothingLoaded) {
  const std::string path = ExtLib("qxsbv1.dll");
  struct Case {
    std::string library;
    const char* function;
    MgErr want;
    const char* logged;  // the start of the line logged
  };
  const Case kCases[] = {
      {ExeDir() + "testlibs\\extcode\\qxsbmissing.dll", "QXTestTableStrLen", kErrFileNotFound,
       "LoadExternalLib: LoadLibrary: error = "},
      {"qxsbmissing.dll", "QXTestTableStrLen", kErrFileNotFound, "LoadExternalLib: LoadLibrary: error = "},
      {path, "QXTestMissing", kErrRsrcNotFound, "LoadExternalFunc: "},
      {path, "", kErrRsrcNotFound, "LoadExternalFunc: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.library + " " + c.function);
    testkit::DebugCapture capture;
    void* lib = reinterpret_cast<void*>(1);
    void* fn = reinterpret_cast<void*>(1);
    EXPECT_EQ(LoadExternalLibFunc(c.library.c_str(), c.function, &lib, &fn), c.want);
    EXPECT_EQ(lib, nullptr);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
    bool seen = false;
    for (const std::string& l : capture.Lines()) seen = seen || l.rfind(c.logged, 0) == 0;
    EXPECT_TRUE(seen) << c.logged;
  }
  // Both found: the library stays loaded until it is released.
  void* lib = nullptr;
  void* fn = nullptr;
  ASSERT_EQ(LoadExternalLibFunc(path.c_str(), "QXTestTableStrLen", &lib, &fn), kNoErr);
  EXPECT_EQ(reinterpret_cast<int (*)(const char*)>(fn)("abc"), 3);
  EXPECT_EQ(GetModuleHandleA(path.c_str()), lib);
  UnloadExternalLib(lib);
  EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
}

}  // namespace
