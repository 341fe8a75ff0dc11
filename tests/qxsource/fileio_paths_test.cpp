// Paths, file information and dates of compiled code: names to and from paths, building a path
// from hostile name texts, the path's parts and type, the type and creator, the well-known
// folders and the date and time texts; outputs on failure are not-a-path, empty and zero.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "allocate.h"
#include "device.h"
#include "filedlgs.h"
#include "fileio.h"
#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "mgsource/pathbox.h"
#include "path.h"
#include "qxmain.h"
#include "setstate.h"
#include "support.h"
#include "panelkit.h"
#include "testkit.h"
#include "thread.h"
#include "window.h"

#include "codeblocks/dlgpost.inc"
#include "codevi.h"

namespace {

using testkit::PathBox;

// Builds a string handle as a four-byte count followed by the bytes, with no terminator: "abc"
// gives a 7-byte handle whose count is 3. The size comes from the std::string, so a zero byte
// inside a name survives. The caller owns the handle and gives it back with Free or FreeNames.
LStrHandle Str(const std::string& s) {
  Handle h = DZNewHandle(int32(4 + s.size()));
  DSPut32(*h, uInt32(s.size()));
  std::memcpy(*h + 4, s.data(), s.size());
  return reinterpret_cast<LStrHandle>(h);
}
// A null handle, a handle without a block and a string of count 0 all read as "", so an expected
// "" does not tell these cases apart.
std::string Text(LStrHandle h) { return h && *h ? std::string(reinterpret_cast<char*>((*h)->str), (*h)->cnt) : ""; }
void Free(LStrHandle h) { DZDisposeHandle(reinterpret_cast<Handle>(h)); }

// A string array of the names.
Handle Names(const std::vector<std::string>& names) {
  // The array is a count followed by one four-byte string handle per name, so element i lies at
  // offset 4 + 4 * i and two names take 12 bytes. The block starts cleared, which leaves each slot
  // null until its string is stored.
  Handle a = DZNewHandleClear(int32(4 + 4 * names.size()));
  DSPut32(*a, uInt32(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    // Str allocates, so the array's block is reached through *a again after the call and no
    // pointer into it is kept across the allocation.
    LStrHandle s = Str(names[i]);
    std::memcpy(*a + 4 + 4 * i, &s, 4);
  }
  return a;
}
// Relies on the stored count, which must not exceed what the handle holds. A null element comes
// out as an empty string.
std::vector<std::string> NamesOf(Handle a) {
  std::vector<std::string> v;
  for (uInt32 i = 0; i < DSGet32(*a); ++i) {
    LStrHandle s;
    std::memcpy(&s, *a + 4 + 4 * i, 4);
    v.push_back(Text(s));
  }
  return v;
}
// The strings go first because the array holds the only handles to them; null slots are skipped.
// The loop runs by the stored count, so a test that has falsified the count must put the true one
// back before calling this.
void FreeNames(Handle a) {
  for (uInt32 i = 0; i < DSGet32(*a); ++i) {
    LStrHandle s;
    std::memcpy(&s, *a + 4 + 4 * i, 4);
    if (s) Free(s);
  }
  DZDisposeHandle(a);
}

// The handle starts null and FPathToLStr supplies it, so it is released with AZDisposeHandle and
// not with Free, which serves the handles made by Str. A failed conversion gives "<bad>", which
// equals no path text expected here and so shows up as a mismatch.
std::string PathText(Path p) {
  LStrHandle h = nullptr;
  if (FPathToLStr(p, &h) != kNoErr) return "<bad>";
  std::string t(reinterpret_cast<char*>((*h)->str), (*h)->cnt);
  AZDisposeHandle(reinterpret_cast<Handle>(h));
  return t;
}

// Both questions are needed: the first accepts a real path as well as the not-a-path value, and
// the second then rules out the real path. A plain !FIsPath would also hold for something that is
// no path object at all.
bool IsNotAPath(Path p) { return FIsPathOrNotAPath(p) && !FIsPath(p); }

const uInt8 kStringTd[4] = {4, 0, 0x30, 0};
const uInt8 kPathTd[4] = {4, 0, 0x32, 0};
const uInt8 kI32Td[4] = {4, 0, 0x03, 0};
// Views the static bytes in place; nothing is copied, so the bytes must outlive each use of the
// pointer.
const TypeDescriptor* Td(const uInt8* b) { return reinterpret_cast<const TypeDescriptor*>(b); }

TEST(FilePaths, NamesToPath) {
  // An empty name steps one level up. In {"a", "", "b"} it cancels "a", so "b" becomes the volume.
  // In a relative path with nothing left to cancel it becomes "..", so two leading empty names
  // give "..\..\x". An absolute path has nothing above its start, so {"", "x"} is refused.
  static const struct {
    std::vector<std::string> names;
    bool relative;
    MgErr err;
    const char* text;  // the result, on success
  } kCases[] = {
      {{"a", "", "b"}, false, kNoErr, "b:\\"},
      {{"", "", "x"}, true, kNoErr, "..\\..\\x"},
      {{"C", "dir", "f.txt"}, false, kNoErr, "C:\\dir\\f.txt"},
      {{"C", "dir", ""}, false, kNoErr, "C:\\"},
      {{"", "x"}, false, kErrBadArg, nullptr},
      {{"C", "a\\b"}, false, kErrBadArg, nullptr},
      {{"C", ".."}, false, kErrBadArg, nullptr},
      {{"a", std::string("b\0c", 3)}, true, kErrBadArg, nullptr},
      {{"C", std::string(256, 'n')}, false, kErrBadArg, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.names.size() > 1 ? c.names[1] : "");
    Handle names = Names(c.names);
    // The output starts as the empty path, which is not the failure value, so a refused row passes
    // only if the call itself turns the output into not-a-path.
    PathBox out{FEmptyPath(nullptr)};
    EXPECT_EQ(FileArrayToPath(names, c.relative ? 0x8000 : 0, out.p), c.err);
    if (c.err == kNoErr) {
      EXPECT_EQ(PathText(out.p), c.text);
      EXPECT_EQ(FIsPathOfType(out.p, c.relative ? kRelPath : kAbsPath), 1);
    } else {
      EXPECT_TRUE(IsNotAPath(out.p));
    }
    FreeNames(names);
  }
  // A count larger than its handle holds.
  Handle names = Names({"C", "x"});
  // The handle has room for two names, 12 bytes, while a count of 50 would need 204. The call has
  // to compare the count with the handle's size before it reads any element.
  DSPut32(*names, 50);
  PathBox out{FEmptyPath(nullptr)};
  EXPECT_EQ(FileArrayToPathRT(names, 0, out.p), kErrBadArg);
  EXPECT_TRUE(IsNotAPath(out.p));
  // FreeNames walks by the count, so with 50 left in place it would read 48 slots beyond the block
  // and try to free what it found there.
  DSPut32(*names, 2);
  FreeNames(names);
}

TEST(FilePaths, PathToNames) {
  PathBox abs{std::string("C:\\a\\b")};
  // Five old names are more than either path yields, so the array has to shrink to three and then
  // to two; a leftover name or a stale count would show in NamesOf.
  Handle names = Names({"old", "old", "old", "old", "old"});
  uInt16 flag = 0xFFFF;
  EXPECT_EQ(FilePathToArray(abs.p, &flag, names), kNoErr);
  EXPECT_EQ(NamesOf(names), (std::vector<std::string>{"C", "a", "b"}));
  EXPECT_EQ(flag, 0);
  PathBox rel{std::string("x\\y")};
  // This entry point reports through a 32-bit variable and writes 1 for a relative path, while
  // FilePathToArray writes to a 16-bit one. The two are not interchangeable, since the wider write
  // would run past a uInt16.
  int32 boolean = 0;
  EXPECT_EQ(FilePathToArrayRT(rel.p, &boolean, names), kNoErr);
  EXPECT_EQ(NamesOf(names), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(boolean, 1);
  PathBox nap{FNotAPath(nullptr)};
  EXPECT_EQ(FilePathToArray(nap.p, &flag, names), kErrBadArg);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(NamesOf(names).size(), 0u);
  // The same not-a-path that was an error two calls earlier succeeds here: the error is tied to a
  // caller asking for the relative flag. A null path with the flag asked for is again an error.
  EXPECT_EQ(FilePathToArray(nap.p, nullptr, names), kNoErr);
  EXPECT_EQ(FilePathToArray(nullptr, &flag, names), kErrBadArg);
  FreeNames(names);
}

// Name texts from compiled code: only relative names that stay below the base's root.
TEST(FilePaths, BuildPathRefusesHostileNames) {
  static const struct {
    std::string name;
    MgErr err;
    const char* text;
  } kCases[] = {
      {"x", kNoErr, "C:\\dir\\sub\\x"},
      {"x\\y.txt", kNoErr, "C:\\dir\\sub\\x\\y.txt"},
      {"..\\y", kNoErr, "C:\\dir\\y"},
      {"..\\..\\z", kNoErr, "C:\\z"},
      {"..\\..\\..\\z", kErrBadArg, nullptr},  // past the root
      {"C:\\x", kErrBadArg, nullptr},
      {"\\x", kErrBadArg, nullptr},
      {"\\\\host\\share", kErrBadArg, nullptr},
      {"a:b", kErrBadArg, nullptr},
      {"con", kErrBadArg, nullptr},
      {"x\\aux.txt", kErrBadArg, nullptr},
      {"x.", kErrBadArg, nullptr},
      {std::string("a\0b", 3), kErrBadArg, nullptr},
      {std::string(300, 'n'), kErrBadArg, nullptr},
      {"a*b", kErrBadArg, nullptr},
      {"", kErrBadArg, nullptr},
  };
  // The base has two names below its volume, which sets the limit for stepping up: "..\y" lands in
  // C:\dir, "..\..\z" lands in C:\, and a third ".." has nothing left to remove and is refused.
  PathBox base{std::string("C:\\dir\\sub")};
  for (const auto& c : kCases) {
    // The trace is cut to 20 characters so that the 300-character name does not flood a failure
    // report.
    SCOPED_TRACE(c.name.substr(0, 20));
    LStrHandle name = Str(c.name);
    PathBox out{FEmptyPath(nullptr)};
    EXPECT_EQ(FileBuildPath(base.p, reinterpret_cast<Handle>(name), Td(kStringTd), out.p), c.err);
    // A null text marks a refused row, for which the output must have become not-a-path and not
    // have kept the empty path it started with.
    if (c.text) {
      EXPECT_EQ(PathText(out.p), c.text);
    } else {
      EXPECT_TRUE(IsNotAPath(out.p));
    }
    Free(name);
  }
  // A path as the name: relative only; another descriptor is refused; no base is the empty path.
  PathBox rel{std::string("q\\r")}, abs{std::string("D:\\q")}, out{FEmptyPath(nullptr)};
  EXPECT_EQ(FileBuildPath(base.p, rel.p, Td(kPathTd), out.p), kNoErr);
  EXPECT_EQ(PathText(out.p), "C:\\dir\\sub\\q\\r");
  EXPECT_EQ(FileBuildPath(base.p, abs.p, Td(kPathTd), out.p), kErrBadArg);
  EXPECT_TRUE(IsNotAPath(out.p));
  // The same relative path was accepted a few lines earlier with the path descriptor, so this
  // refusal can come only from the descriptor and not from the value.
  EXPECT_EQ(FileBuildPath(base.p, rel.p, Td(kI32Td), out.p), kErrBadArg);
  PathBox nap{FNotAPath(nullptr)};
  // Not-a-path as the base is an error, unlike a null base, which is accepted and stands for the
  // empty absolute path.
  EXPECT_EQ(FileBuildPath(nap.p, rel.p, Td(kPathTd), out.p), kErrBadArg);
  // Without a base the names follow the empty absolute path: the first becomes the volume.
  EXPECT_EQ(FileBuildPath(nullptr, rel.p, Td(kPathTd), out.p), kNoErr);
  EXPECT_EQ(PathText(out.p), "q:\\r");
}

TEST(FilePaths, StripTypeAndCopy) {
  PathBox p{std::string("C:\\a\\b")}, parent{FEmptyPath(nullptr)};
  LStrHandle name = Str("old");
  EXPECT_EQ(FileStripPath(p.p, parent.p, name), kNoErr);
  EXPECT_EQ(PathText(parent.p), "C:\\a");
  EXPECT_EQ(Text(name), "b");
  PathBox empty{FEmptyPath(nullptr)};
  // The empty path has no last name to take off. Parent and name still hold "C:\a" and "b" from
  // the successful call, so leaving them alone on failure would be noticed by the next two checks.
  EXPECT_EQ(FileStripPath(empty.p, parent.p, name), kErrBadArg);
  EXPECT_TRUE(IsNotAPath(parent.p));
  EXPECT_EQ(Text(name), "");
  Free(name);

  static const struct {
    const char* text;  // nullptr: not-a-path
    uInt16 type;
    MgErr err;
  } kTypes[] = {{"C:\\a", 0, kNoErr}, {"a\\b", 1, kNoErr}, {"\\\\h\\s\\x", 3, kNoErr}, {nullptr, 2, kNoErr}};
  for (const auto& c : kTypes) {
    PathBox t{c.text ? FEmptyPath(nullptr) : FNotAPath(nullptr)};
    if (c.text) {
      ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(c.text), int32(std::strlen(c.text)), &t.p), kNoErr);
    }
    // 99 is no expected type, so every row must have the value written. Not-a-path is a valid
    // question here: it answers type 2 without an error.
    uInt16 type = 99;
    EXPECT_EQ(FileGetPathType(t.p, &type), c.err);
    EXPECT_EQ(type, c.type);
  }
  PathBox out{FEmptyPath(nullptr)};
  EXPECT_EQ(FileCopyPath(p.p, out.p), kNoErr);
  EXPECT_EQ(FPathCmp(out.p, p.p), 0);
  // The output equals p at this point, so the not-a-path checked next must have been written by
  // the failing call.
  EXPECT_NE(FileCopyPath(nullptr, out.p), kNoErr);
  EXPECT_TRUE(IsNotAPath(out.p));
  EXPECT_EQ(FileTempDir(out.p), kNoErr);
  PathBox temp{FEmptyPath(nullptr)};
  ASSERT_EQ(GetTempDir(temp.p), kNoErr);
  // The expected folder is asked from GetTempDir and not spelled out, because its place differs
  // between machines.
  EXPECT_EQ(FPathCmp(out.p, temp.p), 0);
  // This stub gives no result to check; the test shows only that it can be called and returns.
  FileRTStubEmpty();
  EXPECT_EQ(FileRTStubZero(), 0);
}

TEST(FilePaths, InformationTypeAndDates) {
  char tmp[MAX_PATH + 1];
  ASSERT_GT(GetTempPathA(sizeof tmp, tmp), 0u);
  // The process id in the name keeps two test processes running at once from sharing a folder.
  // CreateDirectoryA fails on an existing name, so a folder left behind by an earlier run stops
  // the test here.
  const std::string dir = std::string(tmp) + "qxfip" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  const std::string file = dir + "\\f.txt";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(h, "12345", 5, &put, nullptr);
  CloseHandle(h);
  {
    PathBox f{file}, d{dir}, missing{dir + "\\none"};
    // The presets differ from the expected results: folder is 1 where 0 or 0x8000 is due, and size
    // is 1 where 5 is due. An output that the call forgets to write therefore fails its check.
    uInt16 folder = 1;
    uInt32 size = 1, mod = 1;
    EXPECT_EQ(FileGetInfo(f.p, &folder, &size, &mod), kNoErr);
    EXPECT_EQ(folder, 0);
    EXPECT_EQ(size, 5u);
    EXPECT_NE(mod, 0u);
    EXPECT_EQ(FileGetInfo(d.p, &folder, &size, &mod), kNoErr);
    EXPECT_EQ(folder, 0x8000);
    // For the folder the size is 1, in line with the single entry f.txt it holds. The variable
    // held 5 from the file before, so the 1 is newly written.
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(FileGetInfo(missing.p, &folder, &size, &mod), kErrFileNotFound);
    // The bitwise or is zero only if all three are zero, so one check covers them. Folder and size
    // held 0x8000 and 1 just before.
    EXPECT_EQ(folder | size | mod, 0u);

    LStrHandle type = Str("x"), creator = Str("y"), four = Str("TEXT"), three = Str("TXT");
    EXPECT_EQ(FileGetTypeInfo(f.p, nullptr, nullptr, type, creator), kNoErr);
    EXPECT_EQ(Text(type).size(), 4u);
    EXPECT_EQ(Text(creator).size(), 4u);
    // Passing a type or creator to set is answered differently by length: the four-character
    // "TEXT" gives 12, while the three-character creator below gives kErrBadArg. The type read by
    // the first call is emptied again.
    EXPECT_EQ(FileGetTypeInfo(f.p, four, nullptr, type, creator), 12);
    EXPECT_EQ(Text(type), "");
    EXPECT_EQ(FileGetTypeInfo(f.p, nullptr, three, type, creator), kErrBadArg);
    for (LStrHandle s : {type, creator, four, three}) Free(s);
  }
  testkit::RemoveTree(dir);

  // The stamp is above 2147483647, the largest signed 32-bit value, so code that handled it as
  // signed would see a negative time and give another text.
  const uInt32 stamp = 3000000000u;
  LStrHandle out = Str("");
  for (int32 style = 0; style < 3; ++style) {
    EXPECT_EQ(FormatDateString(out, stamp, style), kNoErr);
    // The expected text comes from DateString with the same stamp and style, so no particular date
    // layout is written into the test.
    EXPECT_EQ(Text(out), DateString(stamp, style));
  }
  // The flag is a 16-bit boolean with 0x8000 for true, and it has to reach TimeString as 1, not as
  // 0x8000.
  EXPECT_EQ(FormatTimeString(out, stamp, 0x8000), kNoErr);
  EXPECT_EQ(Text(out), TimeString(stamp, 1));
  EXPECT_EQ(FormatTimeString(out, stamp, 0), kNoErr);
  EXPECT_EQ(Text(out), TimeString(stamp, 0));
  Free(out);
}

}  // namespace

namespace {

// A private tree under the prefix's temporary folder, with a snapshot of what it holds.
class FileTree : public ::testing::Test {
 protected:
  // Builds a new tree on each call. The static counter gives every tree of this process its own
  // name, which matters because one test calls SetUp again for each of its rows.
  void SetUp() override {
    char tmp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathA(sizeof tmp, tmp), 0u);
    static int serial = 0;
    root_ = std::string(tmp) + "qxtree" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
    // Parents come before their children, since CreateDirectoryA makes one level at a time.
    for (const char* d : {"a", "a\\sub", "a\\sub\\deep", "b", "empty"}) Dir(d);
    // Each file's content is its own original relative path, so after a copy or move the snapshot
    // still tells where a file came from.
    for (const char* f : {"a\\f1.txt", "a\\sub\\f2.txt", "a\\sub\\deep\\f3.txt", "b\\g.txt", "top.txt"}) Put(f, f);
  }
  void TearDown() override { testkit::RemoveTree(root_); }
  std::string At(const std::string& rel) const { return root_ + "\\" + rel; }
  // A fatal assertion in a helper leaves only the helper; the calling test carries on with the
  // failure recorded.
  void Dir(const std::string& rel) { ASSERT_TRUE(CreateDirectoryA(At(rel).c_str(), nullptr)); }
  // The file is opened without sharing, so it has to be closed before returning or the calls under
  // test could not open it.
  void Put(const std::string& rel, const std::string& text) {
    HANDLE h = CreateFileA(At(rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    WriteFile(h, text.data(), DWORD(text.size()), &put, nullptr);
    CloseHandle(h);
  }
  // Every entry below the root with its contents, in a stable order.
  std::string Snapshot(const std::string& rel = "") const {
    // A folder gives a line ending in "/" followed at once by its contents; a file gives its path
    // and text. The start of a fresh tree reads "a/", then "a\f1.txt = a\f1.txt". Paths are
    // relative to the root, so the root's changing name does not enter the text.
    std::string out;
    WIN32_FIND_DATAA fd;
    const std::string dir = rel.empty() ? root_ : At(rel);
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    // A path that is missing or is a file cannot be searched this way and gives an empty snapshot.
    if (h == INVALID_HANDLE_VALUE) return out;
    std::vector<std::string> names;
    do
      if (std::strcmp(fd.cFileName, ".") && std::strcmp(fd.cFileName, "..")) names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    // The search is closed before the recursion, so no search handles pile up with depth and none
    // keeps a folder in use.
    FindClose(h);
    // The order in which a search returns names depends on the file system, so without the sort
    // two snapshots of the same tree could differ.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string child = rel.empty() ? n : rel + "\\" + n;
      if (GetFileAttributesA(At(child).c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
        out += child + "/\n" + Snapshot(child);
      } else {
        out += child + " = " + testkit::ReadAll(At(child)) + "\n";
      }
    }
    return out;
  }
  std::string root_;
};

TEST_F(FileTree, CopyMoveAndDeleteRules) {
  // An existing folder as target receives the source under the source's own name, so copying "a"
  // to "b" gives "b\a"; a target that does not exist is taken as the new name itself. A folder may
  // not go into its own subtree, where a copy would keep meeting its own output.
  static const struct {
    const char* what;
    int op;  // 0 copy, 1 move, 2 delete
    const char* src;
    const char* target;
    MgErr err;
    const char* out;  // the out path below the root, on success
  } kCases[] = {
      {"file onto a folder lands inside", 0, "top.txt", "b", kNoErr, "b\\top.txt"},
      {"file onto a file", 0, "top.txt", "b\\g.txt", kErrDupPath, nullptr},
      {"file to a new name", 0, "top.txt", "copy.txt", kNoErr, "copy.txt"},
      {"file into a missing folder", 0, "top.txt", "none\\x.txt", kErrFileNotFound, nullptr},
      {"file onto itself", 0, "top.txt", "top.txt", kErrDupPath, nullptr},
      {"folder into its own subfolder (move)", 1, "a", "a\\sub", kErrBadArg, nullptr},
      {"folder into its own subfolder (copy)", 0, "a", "a\\sub\\deep", kErrBadArg, nullptr},
      {"folder copied whole", 0, "a", "b", kNoErr, "b\\a"},
      {"folder moved whole", 1, "a", "empty", kNoErr, "empty\\a"},
      {"empty folder deleted", 2, "empty", nullptr, kNoErr, nullptr},
      {"folder with a file", 2, "b", nullptr, kErrFileIO, nullptr},
      {"a file deleted", 2, "top.txt", nullptr, kNoErr, nullptr},
      {"missing source", 1, "none", "b", kErrFileNotFound, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each row needs an untouched tree. The old one must be removed first, because SetUp
    // overwrites root_ and its path would then be lost. The last row's tree is removed by the test
    // framework's own TearDown.
    TearDown();
    SetUp();
    const std::string before = Snapshot();
    PathBox src{At(c.src)}, out{FEmptyPath(nullptr)};
    MgErr e;
    // A delete has neither target nor out path. Its target is null in the table, so it must not
    // reach At, which would build a string from it.
    if (c.op == 2) {
      e = FileDeleteAny(src.p);
    } else {
      PathBox target{At(c.target)};
      e = c.op == 0 ? FileCopy(src.p, target.p, out.p) : FileMove(src.p, target.p, out.p);
    }
    EXPECT_EQ(e, c.err);
    if (c.err != kNoErr) {
      // The comparison covers the whole tree, so a half-made copy or a partly removed source fails
      // it as well as a plain success would.
      EXPECT_EQ(Snapshot(), before) << "nothing changes";
      if (c.op != 2) { EXPECT_TRUE(IsNotAPath(out.p)); }
      continue;
    }
    if (c.out) {
      PathBox want{At(c.out)};
      EXPECT_EQ(FPathCmp(out.p, want.p), 0) << PathText(out.p);
      // The copy holds what the source held.
      const std::string copied = Snapshot(c.out);
      if (c.op == 1) {
        EXPECT_EQ(GetFileAttributesA(At(c.src).c_str()), INVALID_FILE_ATTRIBUTES) << "the source is gone";
      } else if (GetFileAttributesA(At(c.src).c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
        // The copy holds what the source holds, below its own path.
        std::string s = Snapshot(c.src), want;
        // Every snapshot line starts with the source's path, and only that start is swapped for
        // the copy's: for "a" copied to "b\a", the line "a\f1.txt = a\f1.txt" becomes "b\a\f1.txt
        // = a\f1.txt". The content after the equals sign stays, as the file's text has not
        // changed.
        for (size_t at = 0; at < s.size();) {
          size_t nl = s.find('\n', at);
          want += std::string(c.out) + s.substr(at + std::strlen(c.src), nl - at - std::strlen(c.src)) + "\n";
          // Each snapshot line ends with a newline, so the search finds one on every pass and the
          // loop stops exactly at the end of the text.
          at = nl + 1;
        }
        EXPECT_EQ(copied, want);
      }
    } else {
      EXPECT_EQ(GetFileAttributesA(At(c.src).c_str()), INVALID_FILE_ATTRIBUTES);
    }
  }
}

// A move whose copy fails part way (a file held open by another) keeps its source and leaves
// no partial copy; a path of one name is never copied, moved or removed as a tree.
TEST_F(FileTree, FailedMoveKeepsItsSourceAndVolumesAreRefused) {
  const std::string before = Snapshot();
  // Share mode 0 refuses every other open of this file while the handle lives, so the move meets a
  // file it cannot read two levels down in the tree.
  HANDLE held = CreateFileA(At("a\\sub\\f2.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  PathBox src{At("a")}, target{At("b")}, out{FEmptyPath(nullptr)};
  EXPECT_NE(FileMove(src.p, target.p, out.p), kNoErr);
  // The handle must be closed before the snapshot, which has to open the same file to read its
  // text.
  CloseHandle(held);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(IsNotAPath(out.p));
  // A whole volume is refused, also a drive that is not there (1, not 7).
  ASSERT_NE(GetFileAttributesA("Q:\\"), INVALID_FILE_ATTRIBUTES) << "Q: is mapped by tools/wine-run.sh";
  // The marker is the evidence that the volume was left alone: had the delete walked the drive
  // despite its error, this file would be gone at the check after the loop.
  const std::string marker = "Q:\\qxvolume" + std::to_string(GetCurrentProcessId()) + ".txt";
  HANDLE h = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  for (const char* drive : {"Q:", "P:"}) {
    SCOPED_TRACE(drive);
    PathBox volume{std::string(drive)};
    EXPECT_EQ(FileMove(volume.p, target.p, out.p), kErrBadArg);
    EXPECT_EQ(FileCopy(volume.p, target.p, out.p), kErrBadArg);
    EXPECT_EQ(FileDeleteTree(volume.p, 1), kErrBadArg);
  }
  EXPECT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileA(marker.c_str());
  EXPECT_EQ(Snapshot(), before);
}

// A tree deeper than a walk goes (as a link cycle would list): copy, move and delete end with an
// error, and the partial copy is gone again.
TEST_F(FileTree, TreesDeeperThanAWalkAreRefused) {
  std::string rel = "chain";
  Dir(rel);
  // With "chain" itself this makes 71 nested folders. The one-letter names add only 145 characters
  // below the root, which keeps the paths within MAX_PATH for a temporary folder of usual length,
  // so depth and not path length is what is tested.
  for (int i = 0; i < 70; ++i) {
    rel += "\\d";
    Dir(rel);
  }
  const std::string before = Snapshot();
  PathBox src{At("chain")}, target{At("b")}, out{FEmptyPath(nullptr)};
  EXPECT_EQ(FileCopy(src.p, target.p, out.p), kErrFileIO);
  EXPECT_TRUE(IsNotAPath(out.p));
  EXPECT_EQ(FileMove(src.p, target.p, out.p), kErrFileIO);
  // The snapshot below also binds the delete: removing any folder before noticing the depth would
  // leave a changed tree behind the error.
  EXPECT_EQ(FileDeleteTree(src.p, 1), kErrFileIO);
  EXPECT_EQ(Snapshot(), before);
}

TEST(FileVolumes, InformationOfTheTestDrive) {
  ASSERT_NE(GetFileAttributesA("Q:\\"), INVALID_FILE_ATTRIBUTES) << "Q: is mapped by tools/wine-run.sh";
  uInt32 total = 0, free = 0, used = 0;
  // The test creates neither the folder nor the file; the call has to work from the drive of the
  // path alone.
  PathBox onq{std::string("Q:\\x\\y.txt")};
  ASSERT_EQ(FileVolumeInfo(onq.p, &total, &free, &used), kNoErr);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  // The parts add up only while the total lies below the 32-bit ceiling, where it cannot have been
  // cut off. The sum is made in 64 bits so that it cannot wrap.
  if (total < 0xFFFFFFFFu) { EXPECT_EQ(uInt64(free) + used, total); }
  // A drive that is not there and a relative path: an error, zeros, and no path.
  for (const char* text : {"P:\\x", "x\\y"}) {
    SCOPED_TRACE(text);
    PathBox p{std::string(text)};
    // Non-zero presets make sure that the zeros checked below were written by the failing call.
    total = free = used = 7;
    EXPECT_NE(FileVolumeInfo(p.p, &total, &free, &used), kNoErr);
    EXPECT_EQ(total + free + used, 0u);
    EXPECT_TRUE(IsNotAPath(p.p));
  }
}

TEST_F(FileTree, NewFolderAndRights) {
  PathBox p{At("made")};
  const int16 perm = 0755;
  EXPECT_EQ(FileNewDir(p.p, nullptr, &perm), kNoErr);
  EXPECT_TRUE(GetFileAttributesA(At("made").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  // The folder now exists, so the same request is a duplicate. Both the group and the permissions
  // may be left out as null.
  EXPECT_EQ(FileNewDir(p.p, nullptr, nullptr), kErrDupPath);
  LStrHandle bad = Str("g");
  (*bad)->cnt = -1;
  PathBox q{At("other")};
  // A group text with a negative count must be refused before anything is created, so the next
  // check looks for the folder on disk. The count is put back to 1 before the handle is freed.
  EXPECT_EQ(FileNewDir(q.p, bad, nullptr), kErrBadArg);
  EXPECT_EQ(GetFileAttributesA(At("other").c_str()), INVALID_FILE_ATTRIBUTES);
  (*bad)->cnt = 1;
  Free(bad);
  LStrHandle owner = Str("x"), group = Str("y");
  uInt16 permOut = 1;
  PathBox f{At("top.txt")};
  EXPECT_EQ(FileAccessRights(f.p, nullptr, nullptr, nullptr, owner, group, &permOut), kNoErr);
  PathBox nap{FNotAPath(nullptr)};
  EXPECT_EQ(FileAccessRights(nap.p, nullptr, nullptr, nullptr, owner, group, &permOut), kErrBadArg);
  EXPECT_EQ(Text(owner), "");
  EXPECT_EQ(permOut, 0);
  Free(owner);
  Free(group);
  uInt32 total = 1, free = 1, used = 1;
  PathBox v{At("top.txt")};
  EXPECT_EQ(FileVolumeInfo(v.p, &total, &free, &used), kNoErr);
  // The call rewrites its path argument to the volume, which leaves one name. A separate box is
  // used for that reason, since v no longer leads to top.txt afterwards.
  EXPECT_EQ(FPathDepth(v.p), 1);
  EXPECT_GT(total, 0u);
  EXPECT_EQ(FileVolumeInfo(nap.p, &total, &free, &used), kErrBadArg);
  EXPECT_EQ(total | free | used, 0u);
}

}  // namespace

namespace {

// The fixtures are looked up beside the test program and not in the current folder, so the tests
// can be started from anywhere. For C:\t\tests.exe the name is appended to C:\t\fixtures\datalog\.
std::string FixtureFile(const std::string& name) {
  char self[MAX_PATH + 1];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string s = self;
  return s.substr(0, s.find_last_of('\\')) + "\\fixtures\\datalog\\" + name;
}

// Listings: every folder, the files that match, only the datalogs of a record type (the
// corrupt one left out and unchanged).
TEST_F(FileTree, ListingsByPatternAndRecordType) {
  // The test works on copies in the private tree, so the fixtures cannot be altered and the
  // listing meets only names known here.
  for (const char* n : {"string_1.dtlg", "string_300.dtlg", "i32_1.dtlg", "bad_version_3.dtlg"})
    ASSERT_TRUE(CopyFileA(FixtureFile(n).c_str(), At(n).c_str(), FALSE)) << n;
  const std::string longName = std::string(200, 'n') + ".txt";
  Put(longName, "x");
  const std::string before = Snapshot();
  const uInt8 strRec[4] = {4, 0, 0x30, 0};
  Handle rec = AZNewHandle(4);
  std::memcpy(*rec, strRec, 4);
  // The pattern applies to folders as well as files: "?" keeps the one-letter folders "a" and "b"
  // and drops "empty", and "*.dtlg" keeps no folder. The long run of stars ends in a letter that
  // closes none of the names, so a matcher trying every split of the 204-character name would
  // practically never finish.
  static const struct {
    const char* pattern;  // nullptr: none
    bool typed;
    std::vector<std::string> files, folders;
  } kCases[] = {
      {nullptr, false, {}, {"a", "b", "empty"}},
      {nullptr, true, {"string_1.dtlg", "string_300.dtlg"}, {"a", "b", "empty"}},
      {"*.dtlg", false, {"bad_version_3.dtlg", "i32_1.dtlg", "string_1.dtlg", "string_300.dtlg"}, {}},
      {"?", false, {}, {"a", "b"}},
      {"****************************************x", false, {}, {}},
      {"`", false, {}, {}},
  };
  PathBox dir{root_};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern ? c.pattern : "(none)");
    // One old file name and five old folder names make the call both lengthen and shorten its
    // arrays: the row for "*.dtlg" goes from one file to four and from five folders to none.
    Handle files = Names({"old"}), folders = Names({"old", "old", "old", "old", "old"});
    LStrHandle pattern = c.pattern ? Str(c.pattern) : nullptr;
    EXPECT_EQ(FileListDir(dir.p, pattern, c.typed ? rec : nullptr, 0, files, folders), kNoErr);
    std::vector<std::string> gotFiles = NamesOf(files);
    if (!c.pattern && !c.typed) {
      EXPECT_EQ(gotFiles.size(), 6u);  // four datalogs, the long name and top.txt
    } else {
      EXPECT_EQ(gotFiles, c.files);
    }
    EXPECT_EQ(NamesOf(folders), c.folders);
    if (pattern) Free(pattern);
    FreeNames(files);
    FreeNames(folders);
  }
  PathBox nap{FNotAPath(nullptr)};
  Handle files = Names({"old"});
  EXPECT_EQ(FileListDir(nap.p, nullptr, nullptr, 0, files, nullptr), kErrBadArg);
  EXPECT_EQ(NamesOf(files).size(), 0u);
  FreeNames(files);
  AZDisposeHandle(rec);
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace

namespace {

// ---- dialog requests, answered as the user-interface thread answers them ----

struct SeamState {
  // The state is global because the dialog seam is a plain function without a context argument.
  // Each row resets it before running its request.
  std::string choose;  // the text of the chosen path, empty: cancelled
  uInt32 flags = 0;
  int calls = 0;
} gSeam;

// The path arrives by value and FTextToPath gets the address of this local copy, so the requester
// sees the choice only because the contents are rewritten under the same handle.
MgErr SeamAnswer(const FileDialogRequest* request, Path chosen) {
  ++gSeam.calls;
  gSeam.flags = request->flags;
  if (gSeam.choose.empty()) return kErrCancelled;
  return FTextToPath(reinterpret_cast<const uInt8*>(gSeam.choose.data()), int32(gSeam.choose.size()), &chosen);
}

// Runs a request as its posting would: the PostedProc in its first word, the handler of the
// root window's request event.
void RunRequest(DialogRequest* r, int32 kind, bool abortFirst = false) {
  Handle h = NewDialogRequest(r, kind);
  ASSERT_NE(h, nullptr);
  // The handler compares nothing on its own here: the request must point back at its record, as a
  // posted one does, and the tests read this word afterwards to see whether the handler has
  // finished with it.
  r->head.postedProc = h;
  // The abort mark has to be set before the handler runs, as it stands for a requester that
  // stopped waiting while the event was still queued.
  if (abortFirst) reinterpret_cast<PostedProcRecord*>(*h)->aborted = 1;
  PostedProcEventHandler(h);
}

TEST(DialogRequests, AlertsAnswerUnlessAborted) {
  LStrHandle message = Str("Go on?"), yes = Str("Yes");
  uInt16 answer = 0x1234;
  DialogRequest r{};
  r.two = TwoButtonRequestData{message, yes, nullptr, &answer};
  // Answer 1 becomes the boolean word 0x8000 and answer 2 becomes 0. The aborted row keeps 0x1234,
  // which is neither, so an untouched word is told from a written "no", and no alert may appear.
  static const struct {
    int alertAnswer;
    bool aborted;
    uInt16 answer;
    size_t alerts;
  } kCases[] = {{1, false, 0x8000, 1}, {2, false, 0, 1}, {1, true, 0x1234, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.alertAnswer * 10 + c.aborted);
    answer = 0x1234;
    testkit::ClearAlerts();
    testkit::SetAlertAnswer(c.alertAnswer);
    RunRequest(&r, kDialogRequestTwoButton, c.aborted);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(testkit::Alerts().size(), c.alerts);
    if (c.alerts) { EXPECT_EQ(testkit::Alerts()[0], "Go on?"); }
    // Both sides are booleans: the word must be null after a handled request and still set after
    // an aborted one.
    EXPECT_EQ(r.head.postedProc == nullptr, !c.aborted) << "the handler clears the first word";
  }
  testkit::SetAlertAnswer(1);
  DialogRequest one{};
  one.one = OneButtonRequestData{message, nullptr};
  testkit::ClearAlerts();
  RunRequest(&one, kDialogRequestOneButton);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "Go on?");
  EXPECT_EQ(NewDialogRequest(&one, 3), nullptr);
  Free(message);
  Free(yes);
}

TEST(DialogRequests, FileRequestThroughTheDialog) {
  char tmp[MAX_PATH + 1];
  ASSERT_GT(GetTempPathA(sizeof tmp, tmp), 0u);
  // The file has to exist on disk, because the exists flag of the first row depends on it. The
  // rows with a new name append ".new", which is never created here.
  const std::string existing = std::string(tmp) + "qxdlg" + std::to_string(GetCurrentProcessId()) + ".txt";
  HANDLE h = CreateFileA(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
  FileDialogSeam saved = SetFileDialogSeam(SeamAnswer);
  // Flags of 0 mark the modes 6 and -1, which must be refused before the dialog is reached. For
  // them the seam counts no call, so the choice prepared for it has no effect.
  static const struct {
    int16 mode;
    int choice;  // 0 cancel, 1 the existing file, 2 a new name
    MgErr err;
    uInt16 exists;
    uInt32 flags;  // 0: the dialog is not shown
  } kCases[] = {
      {0, 1, kNoErr, 0x8000, 0x568},   {1, 2, kNoErr, 0, 0x4EA}, {4, 2, kNoErr, 0, 0x4D2},
      {2, 0, kErrCancelled, 0, 0x46A}, {6, 1, kErrBadArg, 0, 0}, {-1, 1, kErrBadArg, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    gSeam = SeamState{};
    gSeam.choose = c.choice == 0 ? "" : c.choice == 1 ? existing : existing + ".new";
    PathBox result{FEmptyPath(nullptr)};
    DialogRequest r{};
    r.file.result = result.p;
    r.file.selectMode = c.mode;
    // The presets 0x1111 and 99 match no expected value, so each row proves that the handler wrote
    // both fields, also when it fails.
    r.file.exists = 0x1111;
    r.file.err = 99;
    RunRequest(&r, kDialogRequestFile);
    EXPECT_EQ(r.file.err, c.err);
    EXPECT_EQ(r.file.exists, c.exists);
    EXPECT_EQ(gSeam.calls, c.flags ? 1 : 0);
    EXPECT_EQ(gSeam.flags, c.flags);
    if (c.err == kNoErr) {
      PathBox want{gSeam.choose};
      EXPECT_EQ(FPathCmp(result.p, want.p), 0);
    } else {
      EXPECT_TRUE(IsNotAPath(result.p));
    }
  }
  (void)SetFileDialogSeam(saved);
  DeleteFileA(existing.c_str());
  // The filter of a request with a record type keeps the datalogs of that type only.
  const uInt8 strRec[4] = {4, 0, 0x30, 0};
  Handle rec = AZNewHandle(4);
  std::memcpy(*rec, strRec, 4);
  DialogRequest r{};
  r.file.recType = rec;
  // The three files cover the right record type, another type and a damaged header. The filter
  // answers only keep or drop, so the damaged file is a 0 like the wrong type and not an error.
  PathBox good{FixtureFile("string_1.dtlg")}, other{FixtureFile("i32_1.dtlg")}, bad{FixtureFile("bad_bad_magic.dtlg")};
  EXPECT_EQ(DatalogFileFilter(good.p, &r), 1);
  EXPECT_EQ(DatalogFileFilter(other.p, &r), 0);
  EXPECT_EQ(DatalogFileFilter(bad.p, &r), 0);
  AZDisposeHandle(rec);
}

}  // namespace

namespace {

// ---- dialog requests posted by compiled code on the execution thread ----

// The threads the dialogs ran on, recorded by the seams that stand in for them.
struct ShownOn {
  // Both seams add to both lists at once, so threads[i] is the thread that showed texts[i].
  std::vector<DWORD> threads;
  std::vector<std::string> texts;
  int answer = 1;
} gShown;

int32 RecordAlertThread(const char* text) {
  gShown.threads.push_back(GetCurrentThreadId());
  gShown.texts.emplace_back(text);
  return gShown.answer;
}

// The chosen file need not exist for the request to succeed; the test compares only the path
// handed back.
MgErr RecordDialogThread(const FileDialogRequest*, Path chosen) {
  gShown.threads.push_back(GetCurrentThreadId());
  gShown.texts.emplace_back("file dialog");
  const std::string name = "Q:\\chosen.txt";
  return FTextToPath(reinterpret_cast<const uInt8*>(name.data()), int32(name.size()), &chosen);
}

int32 NoInputPending() { return 0; }

// The data area of the dlgpost code block.
struct PostWords {
  // The compiled block reaches these words by offset, so their order and size must not change:
  // eleven four-byte words put the request at byte 44. The word end stays 0 while the VI runs,
  // then becomes 1 if it gave up or 2 if it was answered.
  uInt32 input[3], kind, giveUp, selectMode, postErr, occurrence, handler, answer, end;
  DialogRequest request;
};
static_assert(offsetof(PostWords, request) == 44);

// The execution thread, running while the test lives; the user-interface thread is this one.
class ExecThreadRequests : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    RunTimeState.runningCount = 1;
    KernelServices services{};
    services.inputPending = NoInputPending;
    KernelSetServices(&services);
    // The previous setting is kept so that TearDown can hand it back to tests that run without
    // threads.
    threads_ = ThreadsAvailable();
    ThreadSetAvailable(1);
    KernelSetDisableExecThreads(0);
    // Comes after both thread switches have been set, because it starts execution by them; the
    // check that follows stops the test if the kernel is not threaded, where these tests would
    // prove nothing.
    InitExec();
    ASSERT_EQ(KernelThreaded(), 1);
    WSetStartupComplete(1);
    gShown = ShownOn{};
    alertSeam_ = WSetAlertSeam(RecordAlertThread);
    dialogSeam_ = SetFileDialogSeam(RecordDialogThread);
  }
  void TearDown() override {
    (void)SetFileDialogSeam(dialogSeam_);
    (void)WSetAlertSeam(alertSeam_);
    // The execution thread is ended before the switches and the running count are put back, so
    // that it does not see them change under it.
    ShutdownExec();
    KernelSetDisableExecThreads(1);
    ThreadSetAvailable(threads_);
    RunTimeState.runningCount = 0;
    DisposeStateCallbackTable();
  }

  // Runs the VI to its end on the execution thread. This thread answers its request as the root
  // window's handler does unless `hold` is set, in which case the request stays queued until the
  // VI has ended and is handled afterwards.
  void Run(testkit::CodeVI& v, bool hold) {
    EnqueueRunQ(&(*v.ds)->call);
    // The difference of two tick counts is taken in unsigned arithmetic, so it stays right even if
    // the counter wraps during the run.
    const DWORD start = GetTickCount();
    bool handled = false;
    while (GetTickCount() - start < 20000) {
      const uInt32 end = Words(v)->end;
      // A held run has two things to wait for: the VI's end and the handling of the request it
      // left behind. An ordinary run can leave as soon as the VI has ended.
      if (end != 0 && (!hold || handled)) return;
      WEvent ev{};
      // While a held VI still runs, the first condition fails and no event is taken, so the
      // request stays in the queue until the VI has given up.
      if ((!hold || end != 0) && WGetNextEvent(&ev)) {
        // A closed alert's window is freed by the loop, as in the run-time.
        if (ev.code == weDisposeWindow) {
          WDisposeEventHandler(&ev, 0);
          continue;
        }
        EXPECT_EQ(ev.code, kRunTimeRequestEvent);
        EXPECT_EQ(ev.window, WResolve(kWRootWindow));
        if (ev.code != kRunTimeRequestEvent) continue;
        (void)RunTimeEventHandler(&ev, 0);
        handled = true;
        continue;
      }
      (void)KernelUIWait(nullptr, 5);
    }
    const PostWords* w = Words(v);
    ADD_FAILURE() << "the VI did not end: post " << w->postErr << ", occurrence " << w->occurrence << ", handler "
                  << w->handler << ", queued events " << WCountEvents();
  }
  static PostWords* Words(testkit::CodeVI& v) { return reinterpret_cast<PostWords*>(v.Data()); }

  int32 threads_ = 0;
  WAlertSeam alertSeam_ = nullptr;
  FileDialogSeam dialogSeam_ = nullptr;
};

TEST_F(ExecThreadRequests, AnsweredOnTheUserInterfaceThread) {
  LStrHandle message = Str("Carry on?"), yes = Str("Yes"), no = Str("No"), prompt = Str("Pick one");
  // End is 2 for an answered request and 1 for one given up. Only an answered two-button request
  // may write the answer word, so the other rows expect the preset 0x5555. The given-up rows show
  // nothing at all.
  static const struct {
    const char* what;
    int32 kind;
    bool giveUp;
    int alertAnswer;
    uInt32 end;
    uInt16 answer;  // the two-button answer word (0x5555 untouched)
    const char* shown;  // what the user-interface thread showed, or null for nothing
  } kCases[] = {
      {"two buttons, the first", kDialogRequestTwoButton, false, 1, 2, 0x8000, "Carry on?"},
      {"two buttons, the second", kDialogRequestTwoButton, false, 2, 2, 0, "Carry on?"},
      {"two buttons, given up", kDialogRequestTwoButton, true, 1, 1, 0x5555, nullptr},
      {"one button", kDialogRequestOneButton, false, 1, 2, 0x5555, "Carry on?"},
      {"a file", kDialogRequestFile, false, 1, 2, 0x5555, "file dialog"},
      {"a file, given up", kDialogRequestFile, true, 1, 1, 0x5555, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gShown = ShownOn{};
    gShown.answer = c.alertAnswer;
    testkit::CodeVI v(kCodeBlock_dlgpost, sizeof kCodeBlock_dlgpost, sizeof(PostWords));
    PathBox result{FEmptyPath(nullptr)};
    PostWords* w = Words(v);
    w->kind = uInt32(c.kind);
    w->giveUp = c.giveUp;
    w->answer = 0x5555;
    if (c.kind == kDialogRequestFile) {
      // The block's words are 32 bits wide and carry handles as numbers, so this works only in a
      // 32-bit process. For a file request the second word is the result path and the third the
      // prompt; for alerts the three words are message and buttons.
      w->input[1] = uInt32(uintptr_t(result.p));
      w->input[2] = uInt32(uintptr_t(prompt));
      w->selectMode = 1;
    } else {
      w->input[0] = uInt32(uintptr_t(message));
      w->input[1] = uInt32(uintptr_t(yes));
      w->input[2] = uInt32(uintptr_t(no));
    }
    // A row that gives up is run held, so its request is certain to reach the handler only after
    // the VI has stopped waiting.
    Run(v, c.giveUp);
    // The data area is looked up again after the run and the old pointer is not reused.
    w = Words(v);
    EXPECT_EQ(w->postErr, 0u);
    EXPECT_EQ(w->end, c.end);
    EXPECT_EQ(uInt16(w->answer), c.answer);
    if (c.shown == nullptr) {
      EXPECT_TRUE(gShown.texts.empty());
      // A request given up is no longer the handler's to write, so its first word stays set, its
      // error stays 0 and the result path remains empty.
      EXPECT_NE(w->request.head.postedProc, nullptr) << "the handler wrote to a request given up";
      if (c.kind == kDialogRequestFile) {
        EXPECT_EQ(w->request.file.err, 0);
        EXPECT_TRUE(FIsEmptyPath(result.p)) << "the result was written";
      }
    } else {
      ASSERT_EQ(gShown.texts.size(), 1u);
      EXPECT_EQ(gShown.texts[0], c.shown);
      EXPECT_EQ(gShown.threads[0], GetCurrentThreadId());
      // Being this thread is not enough: the kernel must regard the same thread as its
      // user-interface thread.
      EXPECT_EQ(gShown.threads[0], DWORD(KernelUIThreadId()));
      EXPECT_EQ(w->request.head.postedProc, nullptr);
      if (c.kind == kDialogRequestFile) {
        EXPECT_EQ(w->request.file.err, 0);
        PathBox want{std::string("Q:\\chosen.txt")};
        EXPECT_EQ(FPathCmp(result.p, want.p), 0);
      }
    }
    // A leftover event would be taken by the next row's run and counted as its answer.
    EXPECT_EQ(WCountEvents(), 0);
  }
  for (LStrHandle h : {message, yes, no, prompt}) Free(h);
}

// The alert in a real window under the display, answered by a scripted Enter: the window
// belongs to the user-interface thread, and Enter takes the first (default) button.
struct EnterScript {
  // Apart from the process id and the end mark, the fields are written by the script thread. The
  // test reads them only after waiting for that thread to finish.
  DWORD pid = GetCurrentProcessId();
  volatile LONG ended = 0;  // set by the test once the VI has ended
  HWND box = nullptr;
  DWORD boxThread = 0;
  int presses = 0;
  bool forced = false;
  std::vector<std::string> hostBoxes;  // the texts of host message boxes (failure reports) met
};

// EnumWindows lists the windows of all processes, so others are skipped by process id. Returning
// TRUE goes on to the next window and FALSE stops at the first match. Without a match the box is
// left as it was, so the caller has to null it before each search.
BOOL CALLBACK FindAlertBox(HWND hwnd, LPARAM arg) {
  auto* s = reinterpret_cast<EnterScript*>(arg);
  DWORD pid = 0;
  const DWORD thread = GetWindowThreadProcessId(hwnd, &pid);
  if (pid != s->pid || panelkit::MessageWindowKind(hwnd) == panelkit::MessageWindow::kNone) return TRUE;
  s->box = hwnd;
  s->boxThread = thread;
  return FALSE;
}

// Presses Enter on the alert box while one shows (again after a while if it stays), until the
// VI has ended; a box still up at the time limit is closed, so that the test fails instead of
// waiting for ever.
DWORD WINAPI PressEnterOnTheAlert(void* arg) {
  auto* s = static_cast<EnterScript*>(arg);
  const DWORD start = GetTickCount();
  DWORD lastPress = 0;
  while (!s->ended && GetTickCount() - start < 20000) {
    s->box = nullptr;
    EnumWindows(FindAlertBox, reinterpret_cast<LPARAM>(s));
    // A host message box is no alert of the run-time's (a failure report): noted and closed.
    if (s->box != nullptr && panelkit::MessageWindowKind(s->box) == panelkit::MessageWindow::kHostBox) {
      char text[256] = "";
      GetDlgItemTextA(s->box, 0xFFFF, text, sizeof text);
      s->hostBoxes.emplace_back(text);
      PostMessageA(s->box, WM_COMMAND, IDOK, 0);
      // Waits up to two seconds for the closed box to disappear, since the next search would
      // otherwise find it still there and note its text twice.
      for (const DWORD shown = GetTickCount(); IsWindow(s->box) && GetTickCount() - shown < 2000;) Sleep(10);
      continue;
    }
    // The first press goes out at once, later ones at least a second apart, so an alert that is
    // slow to close does not collect a row of Enters. If a press could not be sent, the count is
    // still 0 and the next pass tries again after 20 ms.
    if (s->box != nullptr && (s->presses == 0 || GetTickCount() - lastPress > 1000)) {
      // SendInput delivers keys to whatever window has the focus, so the alert must be brought to
      // the front first.
      SetForegroundWindow(s->box);
      INPUT key[2] = {};
      key[0].type = key[1].type = INPUT_KEYBOARD;
      key[0].ki.wVk = key[1].ki.wVk = VK_RETURN;
      key[1].ki.dwFlags = KEYEVENTF_KEYUP;
      if (SendInput(2, key, sizeof(INPUT)) == 2) ++s->presses;
      lastPress = GetTickCount();
    }
    Sleep(20);
  }
  // Looks once more after the loop, whichever way it ended. A box still there is marked as forced
  // and closed by a posted message, which needs no focus; Run could otherwise stay inside the
  // alert for ever.
  s->box = nullptr;
  EnumWindows(FindAlertBox, reinterpret_cast<LPARAM>(s));
  if (s->box != nullptr) {
    s->forced = true;
    if (panelkit::MessageWindowKind(s->box) == panelkit::MessageWindow::kHostBox)
      PostMessageA(s->box, WM_COMMAND, IDCANCEL, 0);
    else
      PostMessageA(s->box, WM_KEYDOWN, VK_ESCAPE, 1);
  }
  return 0;
}

// The alert's panel is drawn: the drawing managers are up for the test, as for every window
// test (a test before it in the process may have finished them).
TEST_F(ExecThreadRequests, RealAlertAnsweredByEnter) {
  // A fatal failure inside the helper would leave only the helper, so this macro is what stops the
  // test when the window setup fails.
  ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
  (void)WSetAlertSeam(nullptr);
  panelkit::RunTimeFile runTime;  // the alert's panel
  WInitKeyTable();                 // the keys a person presses reach it
  WNDCLASSA probe;
  // Registering a class that exists already would fail, and an earlier test in the process may
  // have done it, so the class is looked up first.
  if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
  LStrHandle message = Str("Keep the file?"), yes = Str("Keep"), no = Str("Drop");
  testkit::CodeVI v(kCodeBlock_dlgpost, sizeof kCodeBlock_dlgpost, sizeof(PostWords));
  PostWords* w = Words(v);
  w->kind = kDialogRequestTwoButton;
  w->answer = 0x5555;
  w->input[0] = uInt32(uintptr_t(message));
  w->input[1] = uInt32(uintptr_t(yes));
  w->input[2] = uInt32(uintptr_t(no));
  EnterScript script;
  // The script has to be running before Run, because Run keeps this thread busy with the alert
  // until the VI has ended.
  HANDLE t = CreateThread(nullptr, 0, PressEnterOnTheAlert, &script, 0, nullptr);
  ASSERT_NE(t, nullptr);
  Run(v, false);
  // Set only after the VI has ended, this lets the script leave its loop without waiting for its
  // own time limit.
  InterlockedExchange(&script.ended, 1);
  // The script lives on this stack, so the thread must be over before the test returns. The 25
  // seconds allow for its full 20-second limit and the closing pass after it.
  EXPECT_EQ(WaitForSingleObject(t, 25000), WAIT_OBJECT_0);
  CloseHandle(t);
  w = Words(v);
  EXPECT_TRUE(script.hostBoxes.empty()) << script.hostBoxes.size() << " failure reports, the first: "
                                        << (script.hostBoxes.empty() ? "" : script.hostBoxes[0]);
  EXPECT_FALSE(script.forced) << "the alert did not take Enter";
  EXPECT_GE(script.presses, 1);
  EXPECT_EQ(script.boxThread, GetCurrentThreadId()) << "the alert's window belongs to this thread";
  EXPECT_EQ(w->end, 2u);
  EXPECT_EQ(uInt16(w->answer), 0x8000) << "Enter takes the first button";
  for (LStrHandle h : {message, yes, no}) Free(h);
  panelkit::EndWindowTest();
}

}  // namespace
