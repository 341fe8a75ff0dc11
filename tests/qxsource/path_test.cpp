// Well-known directories from configuration keys and defaults on real folders, symbolic names,
// the VXIplug&play folder, temporary file paths and exclusive temporary files, path lists.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "filemgr.h"
#include "path.h"
#include "mgsource/pathbox.h"
#include "support.h"
#include "support2.h"
#include "testkit.h"

namespace {

using testkit::PathBox;

std::string HostTemp() {
  char buf[MAX_PATH];
  GetTempPathA(sizeof buf, buf);
  std::string s = buf;
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr));
  CloseHandle(f);
}

std::string ReadFileBytes(const std::string& path) {
  HANDLE f =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out(size_t(GetFileSize(f, nullptr)), '\0');
  DWORD got = 0;
  ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr);
  CloseHandle(f);
  return out;
}

std::string TextOf(Path p) {
  Handle h = FPathToCStr(p);
  if (!h) return "<no text>";
  std::string s(reinterpret_cast<char*>(*h));
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  return s;
}

struct P {  // a PStr built from a C string
  uInt8 s[256];
  explicit P(const char* c) {
    size_t n = strlen(c);
    s[0] = uInt8(n);
    memcpy(s + 1, c, n);
  }
  operator ConstPStr() const { return s; }
};

// Each test has its own folder tree under the host's temporary folder, its own INI file and
// defaults pointing into the tree; the caches are released before the zones are counted.
class KnownDirsTest : public testing::Test {
 public:
  void SetUp() override {
    static int serial = 0;
    root_ = HostTemp() + "\\qxdirs" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
    Mkdir("exe");
    Mkdir("lib");
    Mkdir("tmp");
    ini_ = root_ + "\\test.ini";
    SetKeys({});
    char a0[] = "-pref";
    std::string a1 = ini_;
    char* argv[] = {a0, a1.data()};
    ConfigOpen(2, argv);
    balance_.emplace();
    PathBox lib(root_ + "\\exe"), deflt(root_ + "\\exe"), temp(root_ + "\\tmp");
    ASSERT_EQ(SetKnownDirDefaults(lib.p, deflt.p, temp.p), kNoErr);
  }
  void TearDown() override {
    DisposeKnownDirs();
    balance_.reset();
    testkit::RemoveTree(root_);
  }
  void Mkdir(const std::string& rel) { ASSERT_TRUE(CreateDirectoryA((root_ + "\\" + rel).c_str(), nullptr)); }
  // Writes the INI file with the keys in the qxrt section; values may name "$" for the root.
  void SetKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text = "[qxrt]\r\n";
    for (auto& [k, v] : keys) {
      std::string value = v;
      if (size_t at = value.find('$'); at != std::string::npos) value.replace(at, 1, root_);
      text += k + "=" + value + "\r\n";
    }
    WriteFileBytes(ini_, text);
  }
  // The directory of the index as text, or "<error N>".
  std::string Dir(int32 index) {
    PathBox p(FEmptyPath(nullptr));
    MgErr e = GetWellKnownDir(index, p.p);
    if (e != kNoErr) return "<error " + std::to_string(e) + ">";
    return TextOf(p.p);
  }
  std::string root_, ini_;
  std::optional<testkit::ZoneBalance> balance_;
};

TEST_F(KnownDirsTest, IndexesFollowTheLibraryDirectoryAndItsKey) {
  struct Case {
    const char* libdir;  // key value, null for no key
    const char* base;    // the library directory expected, under the root
  };
  // clang-format off
  static const Case kCases[] = {
      {nullptr, "exe"},
      {"$\\lib", "lib"},
      {"$\\missing", "exe"},  // a key naming no folder falls back to the default
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.libdir ? c.libdir : "no key");
    if (c.libdir) {
      SetKeys({{"libdir", c.libdir}});
    } else {
      SetKeys({});
    }
    PathBox exe(root_ + "\\exe"), temp(root_ + "\\tmp");
    ASSERT_EQ(SetKnownDirDefaults(exe.p, exe.p, temp.p), kNoErr);
    std::string base = root_ + "\\" + c.base;
    EXPECT_EQ(Dir(kDirMenus), base + "\\menus");
    EXPECT_EQ(Dir(kDirVILib), base + "\\vi.lib");
    EXPECT_EQ(Dir(kDirCtrlLib), base + "\\control.lib");
    EXPECT_EQ(Dir(kDirHelp), base + "\\help");
    EXPECT_EQ(Dir(kDirProject), base + "\\project");
    EXPECT_EQ(Dir(kDirLib), base);
    EXPECT_EQ(Dir(kDirInstrLib), base + "\\instr.lib");
    EXPECT_EQ(Dir(kDirUserLib), base + "\\user.lib");
    // The named routines give the same folders.
    PathBox p(FEmptyPath(nullptr));
    ASSERT_EQ(GetVILibDir(p.p), kNoErr);
    EXPECT_EQ(TextOf(p.p), base + "\\vi.lib");
    ASSERT_EQ(FCtrlLibDir(p.p), kNoErr);
    EXPECT_EQ(TextOf(p.p), base + "\\control.lib");
    ASSERT_EQ(GetHelpDir(p.p), kNoErr);
    EXPECT_EQ(TextOf(p.p), base + "\\help");
    ASSERT_EQ(GetProjectDir(p.p), kNoErr);
    EXPECT_EQ(TextOf(p.p), base + "\\project");
    ASSERT_EQ(GetMenusDir(p.p), kNoErr);
    EXPECT_EQ(TextOf(p.p), base + "\\menus");
    ASSERT_EQ(GetLibDir(p.p), kNoErr);
    EXPECT_EQ(TextOf(p.p), base);
  }
}

TEST_F(KnownDirsTest, LibraryDirectoryIsKeptOnceRead) {
  SetKeys({{"libdir", "$\\lib"}});
  EXPECT_EQ(Dir(kDirLib), root_ + "\\lib");
  SetKeys({});
  EXPECT_EQ(Dir(kDirLib), root_ + "\\lib");
  EXPECT_EQ(Dir(kDirVILib), root_ + "\\lib\\vi.lib");
}

TEST_F(KnownDirsTest, MenusKeyNeedsAnExistingFolder) {
  Mkdir("mymenus");
  SetKeys({{"menusDir", "$\\mymenus"}});
  EXPECT_EQ(Dir(kDirMenus), root_ + "\\mymenus");
  PathBox exe(root_ + "\\exe");
  ASSERT_EQ(SetKnownDirDefaults(exe.p, exe.p, nullptr), kNoErr);
  SetKeys({{"menusDir", "$\\nomenus"}});
  EXPECT_EQ(Dir(kDirMenus), root_ + "\\exe\\menus");
}

TEST_F(KnownDirsTest, NeitherKeyNorDefaultGivesTheReaderError) {
  PathBox gone(root_ + "\\gone");
  ASSERT_EQ(SetKnownDirDefaults(gone.p, gone.p, nullptr), kNoErr);
  EXPECT_EQ(Dir(kDirLib), "<error 20>");
  EXPECT_EQ(Dir(kDirVILib), "<error 20>");
  // A key naming a missing folder, with no default folder either, is no directory.
  SetKeys({{"libdir", "$\\gone2"}});
  EXPECT_EQ(Dir(kDirLib), "<error 7>");
  // A key naming a folder still serves.
  SetKeys({{"libdir", "$\\lib"}});
  EXPECT_EQ(Dir(kDirLib), root_ + "\\lib");
}

TEST_F(KnownDirsTest, OutOfRangeIndexAnswersZeroAndLeavesThePath) {
  for (int32 index : {11, 12, -1}) {
    SCOPED_TRACE(index);
    PathBox p("C:\\keep\\me");
    EXPECT_EQ(GetWellKnownDir(index, p.p), kNoErr);
    EXPECT_EQ(TextOf(p.p), "C:\\keep\\me");
  }
}

TEST_F(KnownDirsTest, SubDirNullResultReleasesTheCache) {
  Path cache = nullptr;
  PathBox p(FEmptyPath(nullptr));
  ASSERT_EQ(GetLibSubDir(&cache, P("sub"), p.p), kNoErr);
  EXPECT_EQ(TextOf(p.p), root_ + "\\exe\\sub");
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(GetLibSubDir(&cache, P("sub"), nullptr), kErrBadArg);
  EXPECT_EQ(cache, nullptr);
}

TEST_F(KnownDirsTest, TopVIFolderIsTheLinkersOne) {
  EXPECT_EQ(Dir(kDirTopVI), "<error 7>");
  PathBox top("C:\\apps\\top");
  ASSERT_EQ(SetTopVIDir(top.p), kNoErr);
  EXPECT_EQ(Dir(kDirTopVI), "C:\\apps\\top");
  ASSERT_EQ(SetTopVIDir(nullptr), kNoErr);
  EXPECT_EQ(Dir(kDirTopVI), "<error 7>");
}

TEST_F(KnownDirsTest, VXIPnPFolderFromTheEnvironmentThenTheDefault) {
  // The test prefix runs as Windows NT.
  ASSERT_LT(GetVersion(), 0x80000000u);
  char saved[MAX_PATH + 1];
  DWORD had = GetEnvironmentVariableA(kVXIPnPVariable, saved, sizeof saved);
  SetEnvironmentVariableA(kVXIPnPVariable, "D:\\vxi");
  EXPECT_EQ(Dir(kDirVXIPnP), "D:\\vxi\\WINNT");
  EXPECT_EQ(Dir(kDirVXIPnPGWin), "D:\\vxi\\GWINNT");
  SetEnvironmentVariableA(kVXIPnPVariable, std::string(300, 'x').c_str());  // too long: ignored
  HKEY key;
  bool registered = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVXIPnPRegistryKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (registered) RegCloseKey(key);
  if (!registered) { EXPECT_EQ(Dir(kDirVXIPnP), "C:\\Vxipnp\\WINNT"); }
  SetEnvironmentVariableA(kVXIPnPVariable, had && had < sizeof saved ? saved : nullptr);
}

TEST_F(KnownDirsTest, TemporaryDirectoryKeyDefaultAndHostFolder) {
  Mkdir("mytmp");
  SetKeys({{"tmpdir", "$\\mytmp"}});
  PathBox p(FEmptyPath(nullptr));
  ASSERT_EQ(GetTempDir(p.p), kNoErr);
  EXPECT_EQ(TextOf(p.p), root_ + "\\mytmp");
  // The cached folder is checked on every call: once it is gone, the key is read again and,
  // naming nothing, the default serves.
  ASSERT_TRUE(RemoveDirectoryA((root_ + "\\mytmp").c_str()));
  ASSERT_EQ(GetTempDir(p.p), kNoErr);
  EXPECT_EQ(TextOf(p.p), root_ + "\\tmp");
  // Neither: the host's temporary folder is taken anew and serves at once.
  ASSERT_TRUE(RemoveDirectoryA((root_ + "\\tmp").c_str()));
  ASSERT_EQ(GetTempDir(p.p), kNoErr);
  PathBox host(FEmptyPath(nullptr));
  ASSERT_EQ(FTempDirPath(host.p), kNoErr);
  EXPECT_EQ(FPathCmp(p.p, host.p), 0);
}

TEST_F(KnownDirsTest, DefaultDirectoryKeyIsTakenAsItReads) {
  PathBox p(FEmptyPath(nullptr));
  ASSERT_EQ(GetDefaultDir(p.p), kNoErr);
  EXPECT_EQ(TextOf(p.p), root_ + "\\exe");
  PathBox exe(root_ + "\\exe");
  ASSERT_EQ(SetKnownDirDefaults(exe.p, exe.p, nullptr), kNoErr);
  SetKeys({{"defaultdir", "$\\nowhere"}});
  ASSERT_EQ(GetDefaultDir(p.p), kNoErr);
  EXPECT_EQ(TextOf(p.p), root_ + "\\nowhere");
}

TEST_F(KnownDirsTest, SymbolicNamesResolveByUse) {
  SetKeys({{"libdir", "$\\lib"}});
  PathBox top("C:\\apps\\top");
  ASSERT_EQ(SetTopVIDir(top.p), kNoErr);
  std::string lib = root_ + "\\lib";
  struct Case {
    std::vector<const char*> names;  // an absolute path of these names; empty: a relative one
    int32 mask;
    const char* want;  // expected text, "$" the library directory; null: left unchanged
  };
  const Case kCases[] = {
      {{"<vilib>", "a", "b.vi"}, kKnownDirLink, "$\\vi.lib\\a\\b.vi"},
      {{"<vilib>", "a", "b.vi"}, kKnownDirHelp, nullptr},
      {{"<VILib>", "b.vi"}, kKnownDirMenus, "$\\vi.lib\\b.vi"},  // names compare without case
      {{"<helpdir>", "x.hlp"}, kKnownDirLink, nullptr},
      {{"<helpdir>", "x.hlp"}, kKnownDirHelp, "$\\help\\x.hlp"},
      {{"<menus>", "m.mnu"}, kKnownDirMenus, "$\\menus\\m.mnu"},
      {{"<menus>"}, kKnownDirLink, nullptr},
      {{"<userlib>"}, kKnownDirLink, "$\\user.lib"},
      {{"<instrlib>", "i"}, kKnownDirLink | kKnownDirHelp, "$\\instr.lib\\i"},
      {{"<libdir>", "q.qlb", "m.vi"}, kKnownDirLink, "$\\q.qlb\\m.vi"},
      {{"<topvi>", "sub.vi"}, kKnownDirLink, "C:\\apps\\top\\sub.vi"},
      {{"<foundvi>", "sub.vi"}, 7, nullptr},
      {{"C:", "<vilib>"}, 7, nullptr},
      {{}, 7, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.names.empty() ? "relative" : c.names[0]);
    PathBox p;
    if (c.names.empty()) {
      p.p = FMakePath(nullptr, kRelPath, P("<vilib>").s, nullptr);
    } else {
      p.p = FEmptyPath(nullptr);
      for (const char* n : c.names) ASSERT_EQ(FAppendName(p.p, P(n)), kNoErr);
    }
    ASSERT_NE(p.p, nullptr);
    std::string before = TextOf(p.p);
    Bool32 hit = ResolveInKnownDirs(p.p, c.mask);
    EXPECT_EQ(hit, Bool32(c.want != nullptr));
    std::string want = c.want ? c.want : before;
    if (size_t at = want.find('$'); at != std::string::npos) want.replace(at, 1, lib);
    EXPECT_EQ(TextOf(p.p), want);
  }
  // Without a top-level VI folder "<topvi>" is left alone.
  ASSERT_EQ(SetTopVIDir(nullptr), kNoErr);
  PathBox p(FEmptyPath(nullptr));
  ASSERT_EQ(FAppendName(p.p, P("<topvi>")), kNoErr);
  EXPECT_EQ(ResolveInKnownDirs(p.p, kKnownDirLink), 0);
}

TEST_F(KnownDirsTest, TempFilePathsAndExclusiveTempFiles) {
  int32 pid = SupportProcessNumber();
  std::string tmp = root_ + "\\tmp\\";
  Path made = MakeTempFilePath("uarc%ld.vi", nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(TextOf(made), tmp + "uarc" + std::to_string(pid) + ".vi");
  // Into a given path; the %d form of the page files works too.
  EXPECT_EQ(MakeTempFilePath("vipg%d.003", made), made);
  EXPECT_EQ(TextOf(made), tmp + "vipg" + std::to_string(pid) + ".003");
  ASSERT_EQ(FDisposePath(made), kNoErr);
  EXPECT_EQ(MakeTempFilePath(nullptr, nullptr), nullptr);

  // A file and a folder planted under the first two names are passed over, never opened.
  std::string first = tmp + "qxtr" + std::to_string(pid) + ".rsc";
  std::string second = tmp + "qxtr" + std::to_string((pid + 1) % kTempNumberRange) + ".rsc";
  std::string third = tmp + "qxtr" + std::to_string((pid + 2) % kTempNumberRange) + ".rsc";
  WriteFileBytes(first, "planted");
  ASSERT_TRUE(CreateDirectoryA(second.c_str(), nullptr));
  Path p = nullptr;
  File f = nullptr;
  ASSERT_EQ(CreateTempFile("qxtr%ld.rsc", &p, &f), kNoErr);
  EXPECT_EQ(TextOf(p), third);
  int32 put = 0;
  ASSERT_EQ(FWrite(f, 3, &put, "new"), kNoErr);
  ASSERT_EQ(FClose(f), kNoErr);
  EXPECT_EQ(ReadFileBytes(first), "planted");
  EXPECT_EQ(ReadFileBytes(third), "new");
  // Into the caller's handle, without keeping the file open: the next free name.
  ASSERT_EQ(CreateTempFile("qxtr%ld.rsc", &p, nullptr), kNoErr);
  EXPECT_EQ(TextOf(p), tmp + "qxtr" + std::to_string((pid + 3) % kTempNumberRange) + ".rsc");
  EXPECT_EQ(ReadFileBytes(TextOf(p)), "");
  ASSERT_EQ(FDisposePath(p), kNoErr);
}

// Counted lists of Path handles.
struct PathList {
  Handle h = AZNewHandleClear(4);
  explicit PathList(std::vector<const char*> texts) {
    int32 i = 0;
    for (const char* t : texts) {
      Path p = nullptr;
      EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(t), int32(strlen(t)), &p), kNoErr);
      EXPECT_EQ(HObjListInsert(h, uInt32(uintptr_t(p)), i++), kNoErr);
    }
  }
  ~PathList() {
    for (int32 i = 0; i < Count(); ++i) EXPECT_EQ(FDisposePath(At(i)), kNoErr);
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  }
  int32 Count() const { return int32(*reinterpret_cast<uInt32*>(*h)); }
  Path At(int32 i) const {
    Path p;
    memcpy(&p, *h + 4 + 4 * i, 4);
    return p;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (int32 i = 0; i < Count(); ++i) out.push_back(TextOf(At(i)));
    return out;
  }
};

TEST_F(KnownDirsTest, PathListsCopyAndCompare) {
  struct Case {
    std::vector<const char*> dst, src;
  };
  const Case kCases[] = {
      {{}, {}},
      {{}, {"C:\\a", "C:\\b"}},
      {{"C:\\x"}, {"C:\\a", "C:\\b", "C:\\c"}},
      {{"C:\\x", "C:\\y", "C:\\z"}, {"C:\\a"}},
      {{"C:\\x", "C:\\y"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dst.size() * 10 + c.src.size());
    PathList dst(c.dst), src(c.src);
    EXPECT_EQ(PathListsDiffer(dst.h, src.h), c.dst.empty() && c.src.empty() ? 0 : 1);
    ASSERT_EQ(ExpandPathList(dst.h, src.h), kNoErr);
    EXPECT_EQ(dst.Texts(), src.Texts());
    EXPECT_EQ(PathListsDiffer(dst.h, src.h), 0);
    for (int32 i = 0; i < src.Count(); ++i) EXPECT_NE(dst.At(i), src.At(i));  // copies, not shared
  }
  // Same paths in another order, and names that differ only in case.
  PathList a({"C:\\a", "C:\\b"}), b({"C:\\b", "C:\\a"}), c({"c:\\A", "C:\\B"});
  EXPECT_EQ(PathListsDiffer(a.h, b.h), 1);
  EXPECT_EQ(PathListsDiffer(a.h, c.h), 0);
  // A list whose count runs past its handle is refused.
  Handle bad = AZNewHandleClear(8);
  *reinterpret_cast<uInt32*>(*bad) = 5;
  EXPECT_EQ(ExpandPathList(a.h, bad), kErrBadArg);
  EXPECT_EQ(PathListsDiffer(bad, bad), 1);
  EXPECT_EQ(AZDisposeHandle(bad), kNoErr);
}

}  // namespace
