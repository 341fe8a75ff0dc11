// Files and folders: byte streams by path, positioning rules, information, listings, copies,
// moves and removal in a scratch folder under the test prefix's temporary folder; volumes,
// extension tables, shortcuts and the two error maps.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "dragdrop.h"
#include "filemgr.h"
#include "pathbox.h"
#include "memory.h"
#include "testkit.h"

namespace {

using testkit::PStrOf;

// The first byte holds the length and no terminator follows, so the string is built from pointer
// and count, at most 255 characters.
std::string FromPStr(const uInt8* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

using testkit::PathBox;

using testkit::RemoveTree;

// A scratch folder of its own under the host's temporary folder.
class FileMgrTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart, and the serial number
  // keeps the tests of one process apart. The balance check starts last, so what the set-up itself
  // allocates falls outside it.
  void SetUp() override {
    char tmp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathA(sizeof tmp, tmp), 0u);
    static int serial = 0;
    // GetTempPathA ends its answer with a backslash, so the folder name is appended directly.
    dir_ = std::string(tmp) + "qxfm" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
    // Done again for each test, because ExtensionTables swaps the tables for others while it runs.
    ASSERT_EQ(FInstallDefaultFileTypeTables(), kNoErr);
    balance_.emplace();
  }
  void TearDown() override {
    // The test's own PathBox locals are already destroyed here, so paths they held are gone before
    // the balance ends. The folder is removed after that, outside the balance.
    balance_.reset();
    RemoveTree(dir_);
  }

  // A path to a name inside the scratch folder.
  Path At(const std::string& rel) {
    // An empty rel leaves a trailing backslash, which names the scratch folder itself; At("") is
    // used that way below. The caller owns the returned path. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    std::string t = dir_ + "\\" + rel;
    Path p = nullptr;
    EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(t.data()), int32(t.size()), &p), kNoErr);
    return p;
  }
  // Replaces a file that already exists, unlike FCreate. A failed ASSERT here leaves only this
  // helper, and the calling test goes on.
  void WriteFile(const std::string& rel, const std::string& content) {
    PathBox p{At(rel)};
    File f = nullptr;
    ASSERT_EQ(FCreateAlways(&f, p.p, 0666, kAccessReadWrite, kDenyAll, nullptr), kNoErr);
    int32 put = 0;
    ASSERT_EQ(FWrite(f, int32(content.size()), &put, content.data()), kNoErr);
    ASSERT_EQ(FClose(f), kNoErr);
  }
  std::string ReadAll(const std::string& rel) {
    PathBox p{At(rel)};
    File f = nullptr;
    // Any failure to open gives this marker, not just an absent file, so a comparison with real
    // content fails visibly.
    if (FOpen(&f, p.p, kAccessRead, kDenyNone) != kNoErr) return "<missing>";
    int32 size = 0;
    EXPECT_EQ(FGetEOF(f, &size), kNoErr);
    std::string s(size_t(size), '\0');
    int32 got = 0;
    // The count is exactly the file's size, so a full read reaches the end without running past it
    // and must give no error.
    EXPECT_EQ(FRead(f, size, &got, s.data()), kNoErr);
    EXPECT_EQ(FClose(f), kNoErr);
    return s;
  }

  // Held without a trailing backslash; users add their own separator.
  std::string dir_;
  // Optional so that SetUp and TearDown choose when it begins and ends, rather than the fixture's
  // constructor and destructor.
  std::optional<testkit::ZoneBalance> balance_;
};

// ---- error maps ----

TEST(FileMgrErrMapTest, HostErrors) {
  // Several host codes share one answer: 2, 3 and 267 give 7, while 5, 32 and 33 give 8. Code 0
  // gives 6, the same as the unlisted 9999, so the map never reports success and is meaningful
  // only after a call has failed.
  static constexpr struct {
    uInt32 os;
    MgErr err;
    // clang-format off
  } kMap[] = {
      {0, 6},   {1, 6},   {2, 7},   {3, 7},  {4, 6},   {5, 8},   {8, 2},   {32, 8},  {33, 8},
      {80, 10}, {183, 10}, {87, 1}, {123, 1}, {158, 1}, {267, 7}, {112, 6}, {9999, 6},
  };
  // clang-format on
  for (const auto& c : kMap) {
    SCOPED_TRACE(c.os);
    EXPECT_EQ(FMapOSErrCode(c.os), c.err);
  }
  // FMapOSErr takes no argument and works from the thread's last error, so no other host call may
  // come between these two lines.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(FMapOSErr(), kErrFilePerm);
}

TEST(FileMgrErrMapTest, Errno) {
  // Unlike the host map, 0 stays 0 here. The flag is set in one row only, where it turns ENOENT
  // from 7 into 1.
  static constexpr struct {
    int32 e;
    Bool32 flag;
    MgErr err;
    // clang-format off
  } kMap[] = {
      {0, 0, 0},        {ENOENT, 0, 7},  {ENOENT, 1, 1}, {EBADF, 0, 1},  {EINVAL, 0, 1}, {ENOMEM, 0, 2},
      {EACCES, 0, 8},   {EEXIST, 0, 10}, {ENFILE, 0, 11}, {EMFILE, 0, 11}, {ENOSPC, 0, 9}, {ESPIPE, 0, 4},
      {EPIPE, 0, 6},
  };
  // clang-format on
  for (const auto& c : kMap) {
    SCOPED_TRACE(c.e);
    EXPECT_EQ(FMapErrno(c.e, c.flag), c.err);
  }
}

// ---- creating, opening, positioning ----

TEST_F(FileMgrTest, CreateAndOpen) {
  PathBox p{At("a.bin")};
  File f = nullptr;
  ASSERT_EQ(FCreate(&f, p.p, 0666, kAccessReadWrite, kDenyAll, nullptr), kNoErr);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(FClose(f), kNoErr);
  // Created exclusively: a second create fails and leaves no handle.
  File g = reinterpret_cast<File>(0x1234);
  EXPECT_EQ(FCreate(&g, p.p, 0666, kAccessReadWrite, kDenyAll, nullptr), kErrDupPath);
  EXPECT_EQ(g, nullptr);
  // The file exists by now; FCreateAlways inside the helper takes it over where FCreate has just
  // refused.
  WriteFile("a.bin", "hello");
  EXPECT_EQ(ReadAll("a.bin"), "hello");
  // Access mode 3 truncates on opening.
  ASSERT_EQ(FOpen(&f, p.p, kAccessWriteTrunc, kDenyAll), kNoErr);
  // Starts at -1 so that the 0 expected below cannot be a leftover.
  int32 size = -1;
  EXPECT_EQ(FGetEOF(f, &size), kNoErr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(FClose(f), kNoErr);

  // An absolute path to nothing is a file not found, whereas a bare volume and a relative path are
  // bad arguments.
  PathBox missing{At("none.bin")}, volume{std::string("C:")}, rel{std::string("a.bin")};
  EXPECT_EQ(FOpen(&f, missing.p, kAccessRead, kDenyNone), kErrFileNotFound);
  EXPECT_EQ(FOpen(&f, volume.p, kAccessRead, kDenyNone), kErrBadArg);
  EXPECT_EQ(FOpen(&f, rel.p, kAccessRead, kDenyNone), kErrBadArg);
  // One above the truncating mode 3, so just outside the accepted access modes; the next line does
  // the same for the deny modes.
  EXPECT_EQ(FOpen(&f, p.p, 4, kDenyNone), kErrBadArg);
  EXPECT_EQ(FOpen(&f, p.p, kAccessRead, 3), kErrBadArg);
  EXPECT_EQ(FCreate(&f, missing.p, 0, kAccessWriteTrunc, kDenyAll, nullptr), kErrBadArg);
  // Deny modes: an exclusive open keeps others out.
  ASSERT_EQ(FOpen(&f, p.p, kAccessRead, kDenyAll), kNoErr);
  File other = nullptr;
  // The second open denies nothing itself and is still refused, because the deny mode of the
  // handle already open decides.
  EXPECT_EQ(FOpen(&other, p.p, kAccessRead, kDenyNone), kErrFilePerm);
  EXPECT_EQ(FClose(f), kNoErr);

  int32 n = 0;
  EXPECT_EQ(FClose(nullptr), kErrBadArg);
  // The count doubles as the buffer, which is enough because a null file is refused before any
  // transfer.
  EXPECT_EQ(FRead(nullptr, 1, &n, &n), kErrBadArg);
  EXPECT_EQ(FWrite(nullptr, 1, &n, &n), kErrBadArg);
  EXPECT_EQ(FSetFilePos(nullptr, 0, kFromStart), kErrBadArg);
  EXPECT_EQ(FFlush(nullptr), kErrBadArg);
}

TEST_F(FileMgrTest, PositionReadAndEOF) {
  WriteFile("h.bin", std::string(100, 'x'));
  PathBox p{At("h.bin")};
  File f = nullptr;
  ASSERT_EQ(FOpen(&f, p.p, kAccessReadWrite, kDenyAll), kNoErr);
  int32 pos = -1;

  // Each row goes to start, then moves by offset in the given mode. Row three: 50 - 60 = -10,
  // which lies before the file, so the position is held at 0 with kErrEOF. Row one: 100 + 10 =
  // 110, held at 100. A move that gives an error therefore still changes the position.
  static constexpr struct {
    int32 start, offset, mode;
    MgErr err;
    int32 pos;
    // clang-format off
  } kSeek[] = {
      {0, 10, kFromEOF, kErrEOF, 100},     // past the end: held at the end
      {0, 90, kFromStart, kNoErr, 90},
      {50, -60, kFromCur, kErrEOF, 0},     // before the start: held at the start
      {50, 10, kFromCur, kNoErr, 60},
      {50, -1, kFromEOF, kNoErr, 99},
      {50, -1, 7, kNoErr, 99},             // any other mode counts from the end
      {50, 0, kFromCur, kNoErr, 50},
      {0, 100, kFromStart, kNoErr, 100},   // exactly the end
      {0, 101, kFromStart, kErrEOF, 100},
  };
  // clang-format on
  for (const auto& c : kSeek) {
    SCOPED_TRACE(c.offset);
    // Sets the position afresh, since the row before leaves it somewhere else, even when it
    // failed.
    ASSERT_EQ(FSetFilePos(f, c.start, kFromStart), kNoErr);
    EXPECT_EQ(FSetFilePos(f, c.offset, c.mode), c.err);
    EXPECT_EQ(FGetFilePos(f, &pos), kNoErr);
    EXPECT_EQ(pos, c.pos);
  }

  // A read past the end stores what it got and gives 4.
  ASSERT_EQ(FSetFilePos(f, 90, kFromStart), kNoErr);
  char buf[100];
  int32 got = -1;
  // From position 90 in a file of 100 bytes only 10 of the 100 requested are there. The count is
  // stored although the call returns an error, so callers can use the partial data.
  EXPECT_EQ(FRead(f, 100, &got, buf), kErrEOF);
  EXPECT_EQ(got, 10);
  // The position is now at the end, yet a read of nothing is no error; only a request for more
  // than remains gives kErrEOF.
  EXPECT_EQ(FRead(f, 0, &got, buf), kNoErr);
  EXPECT_EQ(FRead(f, -1, &got, buf), kErrBadArg);

  // FSetEOF keeps a position below the new size and otherwise ends up at the new end.
  ASSERT_EQ(FSetFilePos(f, 80, kFromStart), kNoErr);
  EXPECT_EQ(FSetEOF(f, 50), kNoErr);
  EXPECT_EQ(FGetFilePos(f, &pos), kNoErr);
  EXPECT_EQ(pos, 50);
  ASSERT_EQ(FSetFilePos(f, 20, kFromStart), kNoErr);
  EXPECT_EQ(FSetEOF(f, 30), kNoErr);
  EXPECT_EQ(FGetFilePos(f, &pos), kNoErr);
  EXPECT_EQ(pos, 20);
  int32 size = 0;
  EXPECT_EQ(FGetEOF(f, &size), kNoErr);
  EXPECT_EQ(size, 30);
  EXPECT_EQ(FSetEOF(f, 200), kNoErr);  // extends
  EXPECT_EQ(FGetEOF(f, &size), kNoErr);
  EXPECT_EQ(size, 200);
  EXPECT_EQ(FSetEOF(f, -1), kErrBadArg);
  EXPECT_EQ(FFlush(f), kNoErr);

  // Locks: a locked range cannot be locked again; an unlocked one cannot be unlocked.
  EXPECT_EQ(FLockRange(f, kFromStart, 10, 20, 1), kNoErr);
  EXPECT_EQ(FLockRange(f, kFromStart, 15, 5, 1), kErrFilePerm);
  EXPECT_EQ(FLockRange(f, kFromStart, 10, 20, 0), kNoErr);
  // Only failure is checked here, not which error comes back.
  EXPECT_NE(FLockRange(f, kFromStart, 10, 20, 0), kNoErr);
  EXPECT_EQ(FLockRange(f, kFromStart, 0, -1, 1), kErrBadArg);
  EXPECT_EQ(FClose(f), kNoErr);
}

// ---- information ----

TEST_F(FileMgrTest, FileInfo) {
  WriteFile("x.vi", "12345");
  WriteFile("x.txt", "1");
  PathBox sub{At("sub")};
  ASSERT_EQ(FNewDir(sub.p), kNoErr);
  // Three empty files, so that the folder's size of 3 below can only be a count of entries and not
  // of bytes.
  for (const char* n : {"sub\\1", "sub\\2", "sub\\3"}) WriteFile(n, "");

  FileInfo info;
  // Filled with ones so that a field the first call leaves unset cannot pass for a zero or a small
  // number.
  std::memset(&info, 0xFF, sizeof info);
  ASSERT_EQ(FGetFileInfo(sub.p, &info), kNoErr);
  EXPECT_EQ(info.size, 3);
  EXPECT_EQ(info.folder, 1u);
  EXPECT_EQ(info.type, kTypeUnknown);
  EXPECT_EQ(info.permissions, 0777u);

  PathBox vi{At("x.vi")}, txt{At("x.txt")};
  ASSERT_EQ(FGetFileInfo(vi.p, &info), kNoErr);
  // Type and creator come from the extension: the content is just digits, and x.txt, whose
  // extension is not in the table, gets the unknown type for both.
  EXPECT_EQ(info.type, MakeResType("QXIN"));
  EXPECT_EQ(info.creator, kCreatorQRVX);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.folder, 0u);
  EXPECT_EQ(info.permissions, 0666u);
  EXPECT_EQ(info.owner[0], 0);
  EXPECT_GT(info.modDate, 3029529600u);  // after 2000
  ASSERT_EQ(FGetFileInfo(txt.p, &info), kNoErr);
  EXPECT_EQ(info.type, kTypeUnknown);
  EXPECT_EQ(info.creator, kTypeUnknown);

  // The empty path: the volumes.
  PathBox empty{FEmptyPath(nullptr)};
  ASSERT_EQ(FGetFileInfo(empty.p, &info), kNoErr);
  int drives = 0;
  // Each step clears the lowest set bit of the drive mask, so the loop runs once per drive. With C
  // and D present the mask goes 1100, 1000, 0 in binary, which makes two.
  for (DWORD d = GetLogicalDrives(); d; d &= d - 1) ++drives;
  EXPECT_EQ(info.size, drives);
  EXPECT_EQ(info.folder, 1u);
  EXPECT_EQ(info.modDate, 0u);

  PathBox missing{At("nope")}, rel{std::string("x.vi")};
  EXPECT_EQ(FGetFileInfo(missing.p, &info), kErrFileNotFound);
  EXPECT_EQ(FGetFileInfo(rel.p, &info), kErrBadArg);

  // The answer is 1 for a file, 2 for a folder and 0 for nothing. The empty path counts as a
  // folder, and a relative path as nothing, although a file of that name lies in the scratch
  // folder.
  EXPECT_EQ(FExists(vi.p), 1);
  EXPECT_EQ(FExists(sub.p), 2);
  EXPECT_EQ(FExists(empty.p), 2);
  EXPECT_EQ(FExists(missing.p), 0);
  EXPECT_EQ(FExists(rel.p), 0);
  EXPECT_EQ(FCheckDir(sub.p), kNoErr);
  EXPECT_EQ(FCheckDir(vi.p), kErrBadArg);
  EXPECT_EQ(FCheckDir(missing.p), kErrFileNotFound);
}

TEST_F(FileMgrTest, SetInfoDatesAndRights) {
  WriteFile("d.vi", "x");
  PathBox p{At("d.vi")};
  FileInfo info;
  // FSetFileInfo takes a whole record, so the current one is read first and only its date is
  // changed.
  ASSERT_EQ(FGetFileInfo(p.p, &info), kNoErr);
  // Seconds counted from the start of 1904: 96 years with 24 leap days are 35064 days, times
  // 86400. The value is above the signed 32-bit range, hence the unsigned type.
  constexpr uInt32 kJan2000 = 3029529600u;  // 2000-01-01 00:00 UTC
  info.modDate = kJan2000;
  ASSERT_EQ(FSetFileInfo(p.p, &info), kNoErr);
  uInt32 t = 0;
  // The time is asked for either by path or by open file, with null for the other.
  EXPECT_EQ(FGetModTime(p.p, nullptr, &t), kNoErr);
  EXPECT_EQ(t, kJan2000);
  File f = nullptr;
  ASSERT_EQ(FOpen(&f, p.p, kAccessRead, kDenyNone), kNoErr);
  t = 0;
  EXPECT_EQ(FGetModTime(nullptr, f, &t), kNoErr);
  EXPECT_EQ(t, kJan2000);
  EXPECT_EQ(FClose(f), kNoErr);
  PathBox root{std::string("C:")};
  // A volume has no modification time: the call succeeds and stores 0, replacing the date left in
  // t by the check before.
  EXPECT_EQ(FGetModTime(root.p, nullptr, &t), kNoErr);
  EXPECT_EQ(t, 0u);

  // Read-only and back.
  int32 perm = 0444;
  // Null owner and group are accepted, so the permissions can be set alone.
  EXPECT_EQ(FSetAccessRights(p.p, nullptr, nullptr, &perm), kNoErr);
  uInt8 owner[256], group[256];
  int32 got = 0;
  EXPECT_EQ(FGetAccessRights(p.p, owner, group, &got), kNoErr);
  EXPECT_EQ(got, 0444);
  perm = 0644;
  EXPECT_EQ(FSetAccessRights(p.p, nullptr, nullptr, &perm), kNoErr);
  EXPECT_EQ(FGetAccessRights(p.p, owner, group, &got), kNoErr);
  // The 0644 set above reads back as 0666: the host keeps a read-only flag rather than separate
  // rights for owner, group and others, so a file that can be written shows write permission for
  // all three.
  EXPECT_EQ(got, 0666);
  EXPECT_EQ(FSetAccessRights(p.p, nullptr, nullptr, nullptr), kNoErr);
  // The process's mask is not known here, so the test asks only that no bits outside 0777 appear.
  EXPECT_EQ(FApplyUMask(0777) & ~0777, 0);

  // A record of a folder changes nothing.
  info.folder = 1;
  // Differs from the date set earlier, so the unchanged time below shows that the record was not
  // applied.
  info.modDate = 5;
  EXPECT_EQ(FSetFileInfo(p.p, &info), kNoErr);
  EXPECT_EQ(FGetModTime(p.p, nullptr, &t), kNoErr);
  EXPECT_EQ(t, kJan2000);
}

// ---- copies, moves, removal, folders ----

TEST_F(FileMgrTest, CopyMoveRemove) {
  WriteFile("src.txt", "source");
  WriteFile("dst.txt", "target");
  PathBox src{At("src.txt")}, dst{At("dst.txt")}, fresh{At("copy.txt")}, moved{At("moved.txt")};
  EXPECT_EQ(FCopy(src.p, dst.p), kErrDupPath);
  // The content is compared as well, because an error code alone would not show that the target
  // was left alone.
  EXPECT_EQ(ReadAll("dst.txt"), "target");
  EXPECT_EQ(FCopy(src.p, fresh.p), kNoErr);
  EXPECT_EQ(ReadAll("copy.txt"), "source");
  PathBox volume{std::string("C:")};
  // The target exists by now, so this also fixes the order of checks: a bad source is reported
  // before a duplicate target.
  EXPECT_EQ(FCopy(volume.p, fresh.p), kErrBadArg);

  EXPECT_EQ(FMove(fresh.p, moved.p), kNoErr);
  EXPECT_EQ(FExists(fresh.p), 0);
  EXPECT_EQ(ReadAll("moved.txt"), "source");
  EXPECT_EQ(FMove(volume.p, moved.p), kErrBadArg);
  // The source was moved away and the target exists; the missing source is what gets reported.
  EXPECT_EQ(FMove(fresh.p, moved.p), kErrFileNotFound);

  PathBox sub{At("sub")}, inner{At("sub\\f")};
  ASSERT_EQ(FNewDir(sub.p), kNoErr);
  EXPECT_EQ(FNewDir(sub.p), kErrDupPath);
  WriteFile("sub\\f", "");
  // Removal does not descend into a folder, so the file inside has to go first, as the next lines
  // do.
  EXPECT_NE(FRemove(sub.p), kNoErr);  // not empty
  EXPECT_EQ(FRemove(inner.p), kNoErr);
  EXPECT_EQ(FRemove(sub.p), kNoErr);
  EXPECT_EQ(FExists(sub.p), 0);
  EXPECT_EQ(FRemove(sub.p), kErrFileNotFound);
  EXPECT_EQ(FRemove(moved.p), kNoErr);

  for (const char* bad : {"NUL", "x.", "lpt1", "a*b"}) {
    SCOPED_TRACE(bad);
    PathBox b{At("")};
    auto name = PStrOf(bad);
    // The name is appended as a path component instead of going through At, so text conversion
    // never sees it and the refusal must come from FNewDir.
    ASSERT_EQ(FAppendName(b.p, name.data()), kNoErr);
    EXPECT_EQ(FNewDir(b.p), kErrBadArg);
  }
}

// Unpacks a names handle: a 32-bit count, then length-prefixed strings packed without padding. The
// strings "b", "Aa" and "a" take 4 + 2 + 3 + 2 = 11 bytes. The count must match the strings, as
// the loop relies on it.
std::vector<std::string> ListNames(Handle names) {
  std::vector<std::string> out;
  uInt32 n = *reinterpret_cast<uInt32*>(*names);
  const uInt8* p = *names + 4;
  for (uInt32 i = 0; i < n; ++i) {
    out.push_back(FromPStr(p));
    p += p[0] + 1;
  }
  // The walk must end exactly at the handle's size, so spare bytes after the last name count as a
  // failure too.
  EXPECT_EQ(p - *names, AZGetHandleSize(names));
  return out;
}

// Makes a shell shortcut at link to target.
bool MakeShortcut(const std::string& link, const std::string& target) {
  IShellLinkA* sl = nullptr;
  IPersistFile* pf = nullptr;
  bool ok = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&sl)))) {
    sl->SetPath(target.c_str());
    if (SUCCEEDED(sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)))) {
      WCHAR w[MAX_PATH];
      // IPersistFile takes wide strings only, whereas the target above is set through the ANSI
      // interface.
      MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, w, MAX_PATH);
      ok = SUCCEEDED(pf->Save(w, TRUE));
      pf->Release();
    }
    sl->Release();
  }
  return ok;
}

TEST_F(FileMgrTest, ListFolder) {
  PathBox empty{At("empty")};
  ASSERT_EQ(FNewDir(empty.p), kNoErr);
  // Both start with no bytes and are reused by the calls below; FListDir sizes them to fit. An
  // empty folder still gets the 4-byte count in names, while types stays at 0.
  Handle names = AZNewHandle(0), types = AZNewHandle(0);
  ASSERT_EQ(FListDir(empty.p, names, types), kNoErr);
  EXPECT_EQ(ListNames(names).size(), 0u);
  EXPECT_EQ(AZGetHandleSize(types), 0);

  WriteFile("b.vi", "");
  WriteFile("A.txt", "");
  PathBox c{At("c")};
  ASSERT_EQ(FNewDir(c.p), kNoErr);
  // Counting from 100 keeps the numbers equally wide, so sorting by text also sorts by number.
  for (int i = 0; i < 40; ++i) WriteFile("many_" + std::to_string(100 + i) + ".ctl", "");
  PathBox top{At("")};
  ASSERT_EQ(FListDir(top.p, names, types), kNoErr);
  std::vector<std::string> got = ListNames(names);
  // Forty files plus A.txt, b.vi, c and the folder empty made at the start.
  ASSERT_EQ(got.size(), 44u);
  EXPECT_EQ(got[0], "A.txt");
  EXPECT_EQ(got[1], "b.vi");
  EXPECT_EQ(got[2], "c");
  EXPECT_EQ(got[3], "empty");
  EXPECT_EQ(got[4], "many_100.ctl");
  // One 8-byte record per name, at the same index as its name.
  ASSERT_EQ(AZGetHandleSize(types), 44 * 8);
  const DirTypeRecord* t = reinterpret_cast<const DirTypeRecord*>(*types);
  EXPECT_EQ(t[0].flags, kDirIsFile);
  EXPECT_EQ(t[1].flags, kDirIsFile | kDirTypeKnown);
  EXPECT_EQ(t[1].type, MakeResType("QXIN"));
  EXPECT_EQ(t[2].flags, 0u);
  // The last record belongs to many_139.ctl, which shows that types still line up with names at
  // the far end of a longer list.
  EXPECT_EQ(t[43].type, MakeResType("QXCC"));

  // Without a types handle; a missing folder.
  ASSERT_EQ(FListDir(top.p, names, nullptr), kNoErr);
  EXPECT_EQ(ListNames(names).size(), 44u);
  PathBox missing{At("missing")};
  EXPECT_EQ(FListDir(missing.p, names, types), kErrFileNotFound);
  EXPECT_EQ(FListDir(top.p, nullptr, types), kErrBadArg);

  // The empty path lists the volumes.
  PathBox vols{FEmptyPath(nullptr)};
  ASSERT_EQ(FListDir(vols.p, names, types), kNoErr);
  std::vector<std::string> v = ListNames(names);
  int drives = 0;
  for (DWORD d = GetLogicalDrives(); d; d &= d - 1) ++drives;
  EXPECT_EQ(int(v.size()), drives);
  // Volumes are listed as bare letters, without colon or backslash.
  EXPECT_NE(std::find(v.begin(), v.end(), "C"), v.end());
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].size(), 1u);
    // A volume carries the known-type flag but not the file flag, unlike the plain folder above,
    // whose flags are 0.
    EXPECT_EQ(reinterpret_cast<const DirTypeRecord*>(*types)[i].flags, kDirTypeKnown);
  }
  EXPECT_EQ(AZDisposeHandle(names), kNoErr);
  EXPECT_EQ(AZDisposeHandle(types), kNoErr);
}

TEST_F(FileMgrTest, SortKeepsTypesWithNames) {
  // The four leading zeros only hold room for the count, which is stored just below as a native
  // integer so that its byte order is right.
  const uInt8 list[] = {0, 0, 0, 0, 1, 'b', 2, 'A', 'a', 1, 'a'};
  Handle names = AZNewHandle(sizeof list);
  std::memcpy(*names, list, sizeof list);
  *reinterpret_cast<uInt32*>(*names) = 3;
  Handle types = AZNewHandle(24);
  // The second field tags each record with its name: 11 goes with "b", 22 with "Aa" and 33 with
  // "a". After sorting, the tags must read 33, 22, 11.
  DirTypeRecord recs[3] = {{1, 11}, {2, 22}, {3, 33}};
  std::memcpy(*types, recs, sizeof recs);
  ASSERT_EQ(FSortDirList(names, types), kNoErr);
  // Case is ignored and a shorter name comes before a longer one that begins with it. Compared by
  // byte value, "Aa" would come before "a".
  EXPECT_EQ(ListNames(names), (std::vector<std::string>{"a", "Aa", "b"}));
  const DirTypeRecord* t = reinterpret_cast<const DirTypeRecord*>(*types);
  EXPECT_EQ(t[0].type, 33u);
  EXPECT_EQ(t[1].type, 22u);
  EXPECT_EQ(t[2].type, 11u);
  // A names list whose count runs past its strings, and a types handle of the wrong size.
  *reinterpret_cast<uInt32*>(*names) = 9;
  EXPECT_EQ(FSortDirList(names, nullptr), kErrBadArg);
  *reinterpret_cast<uInt32*>(*names) = 3;
  // Three names need 24 bytes of records, so 16 is refused.
  ASSERT_EQ(AZSetHandleSize(types, 16), kNoErr);
  EXPECT_EQ(FSortDirList(names, types), kErrBadArg);
  EXPECT_EQ(AZDisposeHandle(names), kNoErr);
  EXPECT_EQ(AZDisposeHandle(types), kNoErr);
}

// The shell-link object runs in a child process, so that the shell's state stays out of the test
// executable. The child answers 0, or the number of the first check that failed.
QX_TEST_CHILD(FileMgrShortcutChild) {
  const std::string dir = arg;
  (void)CoInitialize(nullptr);
  int check = 0;
  // Keeps the first number it is given: after fail(2), a later fail(5) leaves check at 2.
  auto fail = [&](int n) { return check ? check : (check = n); };
  // Returns at once, because the checks below need this link.
  if (!MakeShortcut(dir + "\\B.lnk", dir + "\\T")) return fail(1);
  char path[kMaxNativePath + 1];
  std::snprintf(path, sizeof path, "%s\\B.lnk", dir.c_str());
  // The path is rewritten in place; 1 means it was replaced by the target and 0 that it was left
  // as it was.
  if (ResolveShortcut(path) != 1 || std::string(path) != dir + "\\T") fail(2);
  std::snprintf(path, sizeof path, "%s\\x.LNK.txt", dir.c_str());
  // Only the final extension makes a shortcut, so .LNK in the middle of a name does not count.
  if (ResolveShortcut(path) != 0 || std::string(path) != dir + "\\x.LNK.txt") fail(3);
  std::snprintf(path, sizeof path, "%s\\B.lnk\\C", dir.c_str());
  // Here the link is a folder in the middle of the path: B.lnk becomes T, and the rest, \C, is
  // kept.
  if (ResolvePathShortcuts(path) != 1 || std::string(path) != dir + "\\T\\C") fail(4);
  std::snprintf(path, sizeof path, "%s\\T\\C", dir.c_str());
  if (ResolvePathShortcuts(path) != 0) fail(5);

  // Native conversion resolves shortcuts on the way, so a file opens through one.
  auto pathOf = [&](const std::string& rel) {
    // Builds a path as the fixture's At does, since the child runs without the fixture.
    std::string t = dir + "\\" + rel;
    Path p = nullptr;
    (void)FTextToPath(reinterpret_cast<const uInt8*>(t.data()), int32(t.size()), &p);
    return p;
  };
  Path through = pathOf("B.lnk\\C"), direct = pathOf("T\\C"), top = pathOf("");
  File f = nullptr;
  if (FOpen(&f, through, kAccessRead, kDenyNone) != kNoErr) {
    fail(6);
  } else {
    char buf[8] = "";
    int32 got = 0;
    (void)FRead(f, 6, &got, buf);
    if (got != 6 || std::memcmp(buf, "inside", 6) != 0) fail(7);
    (void)FClose(f);
  }
  Path canon = FCanonicalPath(nullptr, through);
  if (!canon || FPathCmp(canon, direct) != 0) fail(8);

  // Listings follow shortcuts and mark them.
  Handle names = AZNewHandle(0), types = AZNewHandle(0);
  // The entries are B.lnk, T and x.LNK.txt. The link keeps its own name in the list, and its flags
  // are exactly kDirWasShortcut, without the file flag, because its target is a folder. The
  // handles are examined only if the listing succeeded.
  if (FListDir(top, names, types) != kNoErr || *reinterpret_cast<uInt32*>(*names) != 3 ||
      FromPStr(*names + 4) != "B.lnk" || reinterpret_cast<const DirTypeRecord*>(*types)[0].flags != kDirWasShortcut)
    fail(9);
  // A path may still be null here if a check above failed, so each is tested before disposal.
  for (Path p : {through, direct, top, canon})
    if (p) FDisposePath(p);
  AZDisposeHandle(names);
  AZDisposeHandle(types);
  CoUninitialize();
  return check;
}

TEST_F(FileMgrTest, Shortcuts) {
  PathBox target{At("T")};
  ASSERT_EQ(FNewDir(target.p), kNoErr);
  // The folder and files are made here before the child starts; the child adds only B.lnk, and
  // TearDown clears everything away.
  WriteFile("T\\C", "inside");
  WriteFile("x.LNK.txt", "plain");
  int code = testkit::RunChild("FileMgrShortcutChild", dir_.c_str());
  EXPECT_EQ(code, 0) << "first failed check, or the exception code 0x" << std::hex << unsigned(code);
}

// A path longer than the host allows is given by the short names of its folders; the process's
// current folder is never changed on the way.
TEST_F(FileMgrTest, LongPathThroughShortNames) {
  const std::string longA(120, 'a'), longB(120, 'b');
  ASSERT_TRUE(CreateDirectoryA((dir_ + "\\" + longA).c_str(), nullptr));
  char shortA[MAX_PATH + 1];
  // The inner folder is created through the short name because the full text of both long names
  // would exceed what CreateDirectoryA accepts.
  ASSERT_GT(GetShortPathNameA((dir_ + "\\" + longA).c_str(), shortA, sizeof shortA), 0u);
  ASSERT_TRUE(CreateDirectoryA((std::string(shortA) + "\\" + longB).c_str(), nullptr));
  char before[MAX_PATH + 1], after[MAX_PATH + 1];
  GetCurrentDirectoryA(sizeof before, before);

  PathBox p{At(longA + "\\" + longB + "\\file.txt")};
  // Confirms that the case is really too long: each long name with its backslash takes 121
  // characters, and \file.txt takes 9.
  ASSERT_GT(dir_.size() + 2 * 121 + 9, size_t(kMaxNativePath));
  char native[kMaxNativePath + 1];
  ASSERT_EQ(FPathToNative(p.p, native), kNoErr);
  EXPECT_LE(std::strlen(native), size_t(kMaxNativePath));
  // The last name stays as given. The file does not exist yet, so it could have no short name.
  EXPECT_NE(std::string(native).find("\\file.txt"), std::string::npos);
  File f = nullptr;
  ASSERT_EQ(FCreate(&f, p.p, 0666, kAccessReadWrite, kDenyAll, nullptr), kNoErr);
  EXPECT_EQ(FClose(f), kNoErr);
  EXPECT_EQ(FExists(p.p), 1);
  GetCurrentDirectoryA(sizeof after, after);
  EXPECT_STREQ(before, after);
  // The scratch folder's clean-up cannot reach this deep by long names.
  EXPECT_EQ(FRemove(p.p), kNoErr);
  EXPECT_TRUE(RemoveDirectoryA((std::string(shortA) + "\\" + longB).c_str()));
}

// ---- volumes and well-known places ----

TEST_F(FileMgrTest, Volumes) {
  PathBox p{At("x")};
  VolumeInfo vi{};
  ASSERT_EQ(FVolumeInfo(p.p, &vi), kNoErr);
  EXPECT_EQ(FPathDepth(p.p), 1);  // cut down to its volume
  // Each count is held to 32 bits; below that, used is total less free.
  EXPECT_GE(vi.total, vi.free);
  EXPECT_GT(vi.total, 0u);
  if (vi.total < 0xFFFFFFFFu) { EXPECT_EQ(vi.used, vi.total - vi.free); }
  PathBox rel{std::string("a\\b")}, empty{FEmptyPath(nullptr)};
  EXPECT_EQ(FVolumeInfo(rel.p, &vi), kErrBadArg);
  EXPECT_EQ(FVolumeInfo(empty.p, &vi), kErrBadArg);
  EXPECT_EQ(FVolumeAction(), 0);
}

TEST_F(FileMgrTest, PlacesAndNames) {
  WriteFile("MiXed.Txt", "");
  // Spelled in lower case on purpose: FTrueLastName must replace the last name in the path with
  // the case stored on disk.
  PathBox p{At("mixed.txt")};
  ASSERT_EQ(FTrueLastName(p.p), kNoErr);
  uInt8 last[256];
  ASSERT_EQ(FPathLastName(p.p, last), kNoErr);
  EXPECT_EQ(FromPStr(last), "MiXed.Txt");
  PathBox missing{At("gone")};
  EXPECT_EQ(FTrueLastName(missing.p), kErrFileNotFound);

  PathBox app{FEmptyPath(nullptr)}, appDir{FEmptyPath(nullptr)}, tmp{FEmptyPath(nullptr)};
  ASSERT_EQ(FAppPath(app.p), kNoErr);
  EXPECT_EQ(FExists(app.p), 1);
  ASSERT_EQ(FAppDir(appDir.p), kNoErr);
  EXPECT_EQ(FExists(appDir.p), 2);
  char exe[kMaxNativePath];
  ASSERT_EQ(FAppFileName(exe), kNoErr);
  // Compares the last four characters and ignores case, since the host may report the extension in
  // either.
  EXPECT_STRCASEEQ(exe + std::strlen(exe) - 4, ".exe");
  EXPECT_EQ(FAppPath(nullptr), kErrBadArg);
  ASSERT_EQ(FTempDirPath(tmp.p), kNoErr);
  EXPECT_EQ(FExists(tmp.p), 2);
  PathBox scratch{At("")}, stripped{FEmptyPath(nullptr)};
  // The scratch folder lies directly in the host's temporary folder, so dropping its last name
  // must give what FTempDirPath returned.
  ASSERT_EQ(FStripLastName(scratch.p, stripped.p), kNoErr);
  EXPECT_EQ(FPathCmp(stripped.p, tmp.p), 0);

  Path cur = nullptr;
  ASSERT_EQ(FCurrentDir(&cur), kNoErr);
  EXPECT_EQ(FExists(cur), 2);
  EXPECT_EQ(FDisposePath(cur), kNoErr);

  // FConfigDir falls back to an existing default, and otherwise gives no path.
  auto key = PStrOf("qxNoSuchDirKey");
  Path dirVar = nullptr;
  EXPECT_EQ(FConfigDir(key.data(), &dirVar, tmp.p), kNoErr);
  ASSERT_NE(dirVar, nullptr);
  EXPECT_EQ(FPathCmp(dirVar, tmp.p), 0);
  // The default is now a missing folder. The variable held a path from the call before and must
  // end up null, so no disposal follows.
  EXPECT_NE(FConfigDir(key.data(), &dirVar, missing.p), kNoErr);
  EXPECT_EQ(dirVar, nullptr);
  FSetCritErrMode();
}

TEST_F(FileMgrTest, ConfigDirFromKey) {
  PathBox sub{At("conf")}, fallback{At("")};
  ASSERT_EQ(FNewDir(sub.p), kNoErr);
  std::string ini = dir_ + "\\test.ini";
  // Two keys under one section: fmDir names the folder just made, and fmGone one that is never
  // created.
  std::string body = "[qxrt]\r\nfmDir=" + dir_ + "\\conf\r\nfmGone=" + dir_ + "\\gone\r\n";
  PathBox iniPath{At("test.ini")};
  File f = nullptr;
  ASSERT_EQ(FCreate(&f, iniPath.p, 0666, kAccessWrite, kDenyAll, nullptr), kNoErr);
  // The count pointer may be null when the caller does not need the number written.
  ASSERT_EQ(FWrite(f, int32(body.size()), nullptr, body.data()), kNoErr);
  ASSERT_EQ(FClose(f), kNoErr);
  // The arguments are writable arrays because argv holds non-const pointers. The option stands at
  // index 0, with no program name before it.
  char a0[] = "-pref";
  char* argv[] = {a0, ini.data()};
  ConfigOpen(2, argv);
  auto key = PStrOf("fmDir"), gone = PStrOf("fmGone");
  Path v = nullptr;
  ASSERT_EQ(FConfigDir(key.data(), &v, nullptr), kNoErr);
  EXPECT_EQ(FPathCmp(v, sub.p), 0);
  // A key naming a missing folder gives the default.
  ASSERT_EQ(FConfigDir(gone.data(), &v, fallback.p), kNoErr);
  EXPECT_EQ(FPathCmp(v, fallback.p), 0);
  EXPECT_EQ(FDisposePath(v), kNoErr);
  // Opened again without arguments, so that later tests do not depend on a settings file that
  // TearDown deletes.
  ConfigOpen(0, nullptr);
}

// ---- extension tables ----

TEST_F(FileMgrTest, ExtensionTables) {
  // The text after the last dot is looked up whole and without regard to case: "a.b.ctt" uses ctt,
  // while "a.vivi" does not match vi. A name without a dot, or with nothing after it, has no type.
  static constexpr struct {
    const char* name;
    const char* type;  // null: none
    // clang-format off
  } kTypes[] = {
      {"a.vi", "QXIN"}, {"a.VI", "QXIN"}, {"b.ctl", "QXCC"}, {"lib.qlb", "QXAR"}, {"x.dll", "shlb"},
      {"t.vit", "sVIN"}, {"a.txt", nullptr}, {"vi", nullptr}, {"a.", nullptr}, {"a.vivi", nullptr},
      {".vi", "QXIN"},  {"a.b.ctt", "sVCC"},
  };
  // clang-format on
  for (const auto& c : kTypes) {
    SCOPED_TRACE(c.name);
    auto n = PStrOf(c.name);
    EXPECT_EQ(FNameToFileType(n.data()), c.type ? MakeResType(c.type[0], c.type[1], c.type[2], c.type[3]) : 0u);
  }
  EXPECT_EQ(FExtToFileType(reinterpret_cast<const uInt8*>("LOG"), 3), MakeResType("QXDL"));
  // The length is part of the match: logx begins with log but is a different extension.
  EXPECT_EQ(FExtToFileType(reinterpret_cast<const uInt8*>("logx"), 4), 0u);
  EXPECT_EQ(FExtToFileType(reinterpret_cast<const uInt8*>(""), 0), 0u);

  PathBox abs{At("q.hlp")}, rel{std::string("q.hlp")};
  EXPECT_EQ(FTypeFromExtension(abs.p), MakeResType("ALTH"));
  EXPECT_EQ(FTypeFromExtension(rel.p), 0u);  // compiled code may pass any path

  uInt8 name[256];
  // Five bytes: the length byte and the four characters.
  std::memcpy(name, PStrOf("a.vi").data(), 5);
  // The result is the number of characters removed, so 3 for ".vi". A type that does not belong to
  // the extension removes nothing, while type 0 below accepts whichever known extension is there.
  EXPECT_EQ(FStripTypeExtension(name, MakeResType("QXCC")), 0);
  EXPECT_EQ(FromPStr(name), "a.vi");
  EXPECT_EQ(FStripTypeExtension(name, MakeResType("QXIN")), 3);
  EXPECT_EQ(FromPStr(name), "a");
  std::memcpy(name, PStrOf("a.vi").data(), 5);
  EXPECT_EQ(FStripTypeExtension(name, 0), 3);
  EXPECT_EQ(FromPStr(name), "a");
  EXPECT_EQ(FStripTypeExtension(name, 0), 0);
  EXPECT_EQ(FAddTypeExtension(name, MakeResType("QXAR")), kNoErr);
  EXPECT_EQ(FromPStr(name), "a.qlb");
  EXPECT_EQ(FAddTypeExtension(name, MakeResType("zzzz")), kErrRsrcNotFound);
  // A length byte allows 255 characters: 252 plus ".vi" just fits, while 253 plus 3 would make 256
  // and is refused.
  std::memcpy(name, PStrOf(std::string(252, 'n')).data(), 253);
  EXPECT_EQ(FAddTypeExtension(name, MakeResType("QXIN")), kNoErr);  // 255 exactly
  EXPECT_EQ(name[0], 255);
  std::memcpy(name, PStrOf(std::string(253, 'n')).data(), 254);
  EXPECT_EQ(FAddTypeExtension(name, MakeResType("QXIN")), kErrBadArg);

  // A table whose count claims more entries than its handle holds is read only as far as it goes.
  Handle bad = AZNewHandleClear(4 + 8);
  *reinterpret_cast<uInt32*>(*bad) = 0x10000000;
  // The handle has room for this one 8-byte entry. The claimed 0x10000000 entries would need
  // 0x80000000 bytes, already beyond a signed 32-bit size, so the limit has to come from the
  // handle.
  ExtTableEntry e{MakeResType("ABCD"), {'a', 'b', 'c', 0}};
  std::memcpy(*bad + 4, &e, sizeof e);
  FSetFileTypeTables(bad, nullptr);
  EXPECT_EQ(FExtToFileType(reinterpret_cast<const uInt8*>("abc"), 3), MakeResType("ABCD"));
  // Setting a table replaces the earlier one instead of adding to it, so vi is unknown now.
  EXPECT_EQ(FExtToFileType(reinterpret_cast<const uInt8*>("vi"), 2), 0u);
  FSetFileTypeTables(nullptr, nullptr);
  EXPECT_EQ(FExtToFileType(reinterpret_cast<const uInt8*>("abc"), 3), 0u);
  EXPECT_EQ(FTypeFromExtension(abs.p), 0u);
  // The tables are shared by the whole process, so the defaults are put back before the test ends.
  ASSERT_EQ(FInstallDefaultFileTypeTables(), kNoErr);
}

}  // namespace
