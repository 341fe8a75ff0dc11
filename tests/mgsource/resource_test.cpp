// Resource files: reading by every route from an image, a mapped file and a file read on
// demand; the corruption table; the write-back order; adding and removing against files made
// by the fixture tool; read-only and carried files; unique ids; chains; memory failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "bigend.h"
#include "dbgtools.h"
#include "filemgr.h"
#include "memory.h"
#include "pathbox.h"
#include "resource.h"
#include "testkit.h"

#include "fixtures/rsrc_fixtures.inc"

namespace {

using testkit::PathBox;
using Bytes = std::vector<uInt8>;

// The type used by most tests. In the basic fixture it has the ids 1, 2 and 3, with 5, 0 and 5006
// bytes of data.
constexpr ResType kData = MakeResType("DATA");

// A fresh copy for each call, so a test can damage its bytes without touching the fixture.
Bytes Basic() { return Bytes(kFixture_basic, kFixture_basic + sizeof kFixture_basic); }
// The same resource file carried inside a host file, starting at byte 100. The host's last four
// bytes give that start, low byte first.
Bytes Packed() { return Bytes(kFixture_basic_packed, kFixture_basic_packed + sizeof kFixture_basic_packed); }

using testkit::PStrOf;

// Byte 0 is the length and the text follows without a terminator, so embedded zeros are kept.
std::string FromPStr(const uInt8* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
// The length comes from the handle, as resource data has no terminator of its own.
std::string HandleText(Handle h) { return std::string(reinterpret_cast<const char*>(*h), size_t(AZGetHandleSize(h))); }

// Positions in a resource file as the format lays them out (map at the header's map offset,
// type list at 52 of the map, references after the type list).
uInt32 Get32(const Bytes& b, uInt32 at) { return BEGet32(b.data() + at); }
// Overwrites four bytes in place and does not extend the vector, so at + 4 must lie within it.
// Truncated inputs have to be patched before they are cut.
void Put32(Bytes& b, uInt32 at, uInt32 v) { BEPut32(b.data() + at, v); }
// The header words used in these tests are the map offset at 16, the map size at 20, the data
// offset at 24 and the data size at 28.
uInt32 MapAt(const Bytes& b) { return Get32(b, 16); }
// The list starts with a four-byte count, followed by 12-byte entries of type, reference count and
// reference offset. For type 1 that is the map offset + 52 + 4 + 12 = map offset + 68.
uInt32 TypeEntryAt(const Bytes& b, int i) { return MapAt(b) + 52 + 4 + 12 * i; }
// The offset in the type entry counts from the start of the type list. A reference takes 20 bytes:
// id at 0, name offset at 4, attributes at 8, record offset at 12 and a handle word at 16.
uInt32 RefAt(const Bytes& b, int type, int k) { return MapAt(b) + 52 + Get32(b, TypeEntryAt(b, type) + 8) + 20 * k; }
// Gives the place of the record's length word; the data begins four bytes later. It takes the data
// to start right after the 32-byte header, so it does not suit a carried file.
uInt32 RecordAt(const Bytes& b, int type, int k) { return 32 + Get32(b, RefAt(b, type, k) + 12); }

// The fixture's types, in the order they were first added.
enum { kTData, kTStrList, kTString, kTPathList, kTVers, kNTypes };

// The members are public because OpenBytes, a free function, writes its files through the fixture.
class ResourceTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(RInit(), kNoErr);
    char tmp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathA(sizeof tmp, tmp), 0u);
    // GetTempPathA gives a path that ends in a backslash, so the name can be appended directly.
    // The process id keeps test runs going on at the same time out of each other's directory.
    dir_ = std::string(tmp) + "qxrsrc" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir_.c_str(), nullptr);
  }
  void TearDown() override {
    // The files go first, since RemoveDirectoryA removes only an empty directory.
    for (const auto& f : files_) DeleteFileA(f.c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  // Creates or replaces the file and notes its path, so files_.back() is the file written last.
  // Loops that reuse a name get a fresh file each round; the path is then listed several times,
  // and deleting it again has no effect.
  std::string Write(const std::string& name, const Bytes& b) {
    std::string path = dir_ + "\\" + name;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    if (!b.empty()) { EXPECT_TRUE(WriteFile(h, b.data(), DWORD(b.size()), &put, nullptr)); }
    CloseHandle(h);
    files_.push_back(path);
    return path;
  }
  Bytes Read(const std::string& path) {
    Bytes b;
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD size = GetFileSize(h, nullptr), got = 0;
    b.resize(size);
    if (size) { EXPECT_TRUE(ReadFile(h, b.data(), size, &got, nullptr)); }
    CloseHandle(h);
    return b;
  }
  // Directory of this run, without a trailing backslash.
  std::string dir_;
  // Paths to delete in TearDown, in the order written.
  std::vector<std::string> files_;
};

// How a test opens its bytes.
enum class Route { kImage, kMappedFile, kUnmappedFile, kReadWriteFile };
// The same bytes are tried as a handle in memory, as a mapped file, as a file read on demand and
// as a file open for writing. Tests that loop over these expect the same answers from each.
const Route kRoutes[] = {Route::kImage, Route::kMappedFile, Route::kUnmappedFile, Route::kReadWriteFile};
const char* RouteName(Route r) {
  switch (r) {
    case Route::kImage: return "image";
    case Route::kMappedFile: return "mapped file";
    case Route::kUnmappedFile: return "file without mapping";
    default: return "read-write file";
  }
}

// Opens b by the given route; name matters only to the file routes. The caller closes the refnum
// when the result is kNoErr.
MgErr OpenBytes(ResourceTest* t, const Bytes& b, Route route, RsrcRefnum* r, const std::string& name) {
  if (route == Route::kImage) {
    Handle h = nullptr;
    EXPECT_EQ(AZPtrToHandle(b.data(), &h, int32(b.size())), kNoErr);
    // On success the open file owns the handle and RCloseFile frees it.
    MgErr err = ROpenRefNum(nullptr, kRsrcReadOnly, r, nullptr, nullptr, h);
    if (err) {  // still the caller's
      EXPECT_EQ(AZDisposeHandle(h), kNoErr);
    }
    return err;
  }
  PathBox p(t->Write(name, b));
  // Makes just the next mapping fail, so it has to come right before the open it is meant for. The
  // manager must then fall back to reading the file on demand.
  if (route == Route::kUnmappedFile) RFailNextMapping();
  return ROpenFile(p.p, route == Route::kReadWriteFile ? kRsrcReadWrite : kRsrcReadOnly, r, nullptr, nullptr);
}

// ---- Reading ----

TEST_F(ResourceTest, EveryRouteReadsEveryKind) {
  // A single pass covers lookup by id, index and name, strings, paths, release, detach and close,
  // so every way of reaching the bytes goes through all of them.
  for (Route route : kRoutes) {
    SCOPED_TRACE(RouteName(route));
    // Declared before the file is opened: whatever the round loads has to be freed by RCloseFile
    // or by the test before this goes out of scope.
    testkit::ZoneBalance balance;
    RsrcRefnum r = 0;
    ResType type = 0, creator = 0;
    if (route == Route::kImage) {
      ASSERT_EQ(OpenBytes(this, Basic(), route, &r, ""), kNoErr);
    } else {
      PathBox p(Write("every.rsrc", Basic()));
      if (route == Route::kUnmappedFile) RFailNextMapping();
      ASSERT_EQ(ROpenFile(p.p, route == Route::kReadWriteFile ? 0 : 1, &r, &type, &creator), kNoErr);
      EXPECT_EQ(type, MakeResType("QXIN"));
      EXPECT_EQ(creator, MakeResType("QRVX"));
      RsrcFileEntry entry;
      ASSERT_EQ(RGetFileEntry(r, &entry), kNoErr);
      // Only the mapped route has the file's bytes at hand in memory. This also proves that the
      // forced mapping failure took effect.
      EXPECT_EQ(entry.data != nullptr, route == Route::kMappedFile);
    }
    int32 n = 0;
    ASSERT_EQ(RCountTypes(r, &n), kNoErr);
    EXPECT_EQ(n, kNTypes);
    ResType t = 0;
    ASSERT_EQ(RGetIndType(r, &t, 1), kNoErr);
    EXPECT_EQ(t, kData);
    // Indices count from 1, so 0 and one past the last type are both out of range.
    EXPECT_EQ(RGetIndType(r, &t, kNTypes + 1), kErrRsrcNotFound);
    EXPECT_EQ(RGetIndType(r, &t, 0), kErrRsrcNotFound);
    ASSERT_EQ(RCount(r, kData, &n), kNoErr);
    EXPECT_EQ(n, 3);
    // Counting a type the file does not have succeeds with 0, whereas RGet for such a type, below,
    // reports that nothing was found.
    ASSERT_EQ(RCount(r, MakeResType("none"), &n), kNoErr);
    EXPECT_EQ(n, 0);

    Handle a = nullptr, c = nullptr, again = nullptr, empty = nullptr;
    ASSERT_EQ(RGet(r, kData, 1, &a), kNoErr);
    EXPECT_EQ(HandleText(a), "AAAAA");
    // A resource without data is not an error: it gives a valid handle of size 0.
    ASSERT_EQ(RGet(r, kData, 2, &empty), kNoErr);
    EXPECT_EQ(AZGetHandleSize(empty), 0);
    ASSERT_EQ(RGet(r, kData, 3, &c), kNoErr);
    ASSERT_EQ(AZGetHandleSize(c), 5006);
    EXPECT_EQ(std::memcmp(*c, "CCCC", 4), 0);
    EXPECT_EQ(std::memcmp(*c + 5004, "cc", 2), 0);
    ASSERT_EQ(RGet(r, kData, 3, &again), kNoErr);
    EXPECT_EQ(again, c);  // loaded once
    EXPECT_EQ(RGet(r, kData, 4, &again), kErrRsrcNotFound);
    // A failed lookup clears the result, so the handle found just before is not left in it.
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(RGet(r, MakeResType("none"), 1, &again), kErrRsrcNotFound);

    Handle named = nullptr;
    // Names match without regard to case but must match as a whole: "eRRors" finds "Errors", while
    // "Error" below does not.
    ASSERT_EQ(RGetNamed(r, kTypeStrList, PStrOf("eRRors").data(), &named), kNoErr);
    int32 id = 0;
    uInt8 name[256];
    ASSERT_EQ(RGetInfo(named, &id, &t, name), kNoErr);
    EXPECT_EQ(id, 128);
    EXPECT_EQ(t, kTypeStrList);
    EXPECT_EQ(FromPStr(name), "Errors");
    EXPECT_EQ(RGetNamed(r, kTypeStrList, PStrOf("Error").data(), &named), kErrRsrcNotFound);
    Handle second = nullptr;
    // Counts from 1 in the order of the ids; 140 comes second after 128. The type has three
    // resources, so 4 and 0 are refused below.
    ASSERT_EQ(RGetInd(r, kTypeStrList, 2, &second), kNoErr);
    // The type pointer may be null when the type is not wanted. A resource without a name gives an
    // empty one.
    ASSERT_EQ(RGetInfo(second, &id, nullptr, name), kNoErr);
    EXPECT_EQ(id, 140);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(RGetInd(r, kTypeStrList, 4, &second), kErrRsrcNotFound);
    EXPECT_EQ(RGetInd(r, kTypeStrList, 0, &second), kErrRsrcNotFound);

    Handle s = nullptr;
    ASSERT_EQ(RGetString(r, 7, &s), kNoErr);
    EXPECT_EQ(FromPStr(*s), "seven");
    uInt32 attrs = 0;
    ASSERT_EQ(RGetAttrs(s, &attrs), kNoErr);
    EXPECT_EQ(attrs, kRsrcAttrProtected);
    int32 size = 0;
    ASSERT_EQ(RGetSize(s, &size), kNoErr);
    // The length byte plus the five letters of "seven".
    EXPECT_EQ(size, 6);

    // String lists: the buffer is emptied first; a list short of its count is refused.
    uInt8 buf[256];
    ASSERT_EQ(RGetIndString(r, buf, 128, 3), kNoErr);
    EXPECT_EQ(FromPStr(buf), "three");
    for (int32 index : {0, 4, -1}) {
      // A leftover length that must be gone after the call. Without it a failure could not be told
      // from a buffer that was never touched.
      buf[0] = 9;
      EXPECT_EQ(RGetIndString(r, buf, 128, index), kErrRsrcNotFound) << index;
      EXPECT_EQ(buf[0], 0);
    }
    ASSERT_EQ(RGetIndString(r, buf, 140, 1), kNoErr);
    EXPECT_EQ(buf[0], 0);
    // List 300 claims more strings than it holds. The first can still be read; asking for the
    // second runs off the data and gives kErrEOF, not the answer for an index out of range.
    EXPECT_EQ(RGetIndString(r, buf, 300, 1), kNoErr);
    EXPECT_EQ(RGetIndString(r, buf, 300, 2), kErrEOF);
    EXPECT_EQ(RGetIndString(r, buf, 999, 1), kErrRsrcNotFound);

    // Path lists: the list is released again after each read.
    Path pth = nullptr;
    // The same path variable goes into each call and is disposed once at the end. A call that left
    // an earlier path behind would upset the zone balance.
    ASSERT_EQ(RGetIndPath(r, &pth, 200, 1), kNoErr);
    Handle text = FPathToCStr(pth);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(*text), "C:\\dir\\f.vi");
    EXPECT_EQ(AZDisposeHandle(text), kNoErr);
    ASSERT_EQ(RGetIndPath(r, &pth, 200, 2), kNoErr);
    EXPECT_TRUE(FIsPathOfType(pth, kRelPath));
    EXPECT_EQ(RGetIndPath(r, &pth, 200, 3), kErrRsrcNotFound);
    EXPECT_EQ(FDisposePath(pth), kNoErr);

    // Release and detach.
    EXPECT_EQ(RCheckResource(a), kNoErr);
    // From here on the handle belongs to the test: the file no longer knows it, closing will not
    // free it, and it is disposed by hand below.
    ASSERT_EQ(RDetachResource(a), kNoErr);
    EXPECT_FALSE(RIsResource(a));
    EXPECT_EQ(RCheckResource(a), kErrRsrcNotFound);
    EXPECT_EQ(RGetSize(a, &size), kErrRsrcNotFound);
    // On failure the size is set to -1, which cannot be mistaken for an empty resource.
    EXPECT_EQ(size, -1);
    EXPECT_EQ(AZDisposeHandle(a), kNoErr);
    // The old handle is dead after this, so c is filled again by the next RGet and not compared
    // with its earlier value.
    ASSERT_EQ(RReleaseResource(c), kNoErr);
    ASSERT_EQ(RGet(r, kData, 3, &c), kNoErr);  // loads anew
    EXPECT_EQ(AZGetHandleSize(c), 5006);
    ASSERT_EQ(RCloseFile(r), kNoErr);
    // Closing ends the refnum. A second close or a lookup through it is refused as an unknown
    // file, not as a missing resource.
    EXPECT_EQ(RCloseFile(r), kErrRsrcFileNotFound);
    EXPECT_EQ(RGet(r, kData, 1, &a), kErrRsrcFileNotFound);
  }
}

TEST_F(ResourceTest, HeaderRulesAndCarriedFiles) {
  // The mutations hit the header's CR LF pair in bytes 4 and 5 and the low version byte at 7. The
  // first case appends an offset of 16 to an intact file: the header at byte 0 must be used and
  // the last four bytes ignored.
  struct Case {
    const char* what;
    void (*mutate)(Bytes&);
    MgErr open;
  };
  // clang-format off
  static const Case kCases[] = {
      {"valid header wins over a plausible trailer offset",
       [](Bytes& b) { b.insert(b.end(), {0x10, 0, 0, 0}); }, kNoErr},
      {"version 2 without CR LF", [](Bytes& b) { b[4] = b[5] = 0, b[7] = 2; }, kNoErr},
      {"version 3 without CR LF", [](Bytes& b) { b[4] = b[5] = 0; }, kErrRsrcFileNotFound},
      {"version 1", [](Bytes& b) { b[7] = 1; }, kErrRsrcFileNotFound},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    Bytes b = Basic();
    c.mutate(b);
    RsrcRefnum r = 0;
    ASSERT_EQ(OpenBytes(this, b, Route::kImage, &r, ""), c.open);
    // A failed open has no file to look at or close.
    if (c.open) continue;
    RsrcFileEntry e;
    ASSERT_EQ(RGetFileEntry(r, &e), kNoErr);
    EXPECT_EQ(e.map->header.version, 3);  // a version-2 map copy reads as version 3
    EXPECT_EQ(e.map->header.crlf[0], 13);
    Handle h = nullptr;
    ASSERT_EQ(RGet(r, kData, 1, &h), kNoErr);
    EXPECT_EQ(HandleText(h), "AAAAA");
    ASSERT_EQ(RCloseFile(r), kNoErr);
  }
  // A carried file: its offsets count from its own start, found through the host's last bytes.
  for (Route route : kRoutes) {
    SCOPED_TRACE(RouteName(route));
    testkit::ZoneBalance balance;
    RsrcRefnum r = 0;
    ASSERT_EQ(OpenBytes(this, Packed(), route, &r, "carried.exe"), kNoErr);
    Handle h = nullptr;
    ASSERT_EQ(RGet(r, kData, 3, &h), kNoErr);
    EXPECT_EQ(std::memcmp(*h + 5004, "cc", 2), 0);
    RsrcFileEntry e;
    ASSERT_EQ(RGetFileEntry(r, &e), kNoErr);
    // The carried file's own data offset is 32, and the manager has added the start of 100 to it.
    EXPECT_EQ(e.map->header.dataOffset, 100u + 32u);
    // Never written: an update would overwrite the host file.
    Handle mine = AZNewHandle(1);
    // Refused even when the file was opened for writing. The handle was not taken over, so the
    // test disposes it below.
    EXPECT_EQ(RAdd(mine, r, kData, 9, nullptr), kErrFilePerm);
    EXPECT_EQ(RMarkChanged(h), kErrFilePerm);
    EXPECT_EQ(AZDisposeHandle(mine), kNoErr);
    ASSERT_EQ(RCloseFile(r), kNoErr);
    // Only this route could have written at all, so it is the one where the host file is compared
    // byte for byte after closing.
    if (route == Route::kReadWriteFile) { EXPECT_EQ(Read(files_.back()), Packed()); }
  }
}

// ---- The corruption table ----

TEST_F(ResourceTest, CorruptFilesAreRefused) {
  // Many values sit right at a limit or make 32-bit sums wrap: map offset 0xFFFFFFF0 plus a map of
  // 52 bytes gives 36, which looks like a place inside the file. DATA 1 starts the data area, so
  // its longest possible length is the data size less the four-byte length word, and one more is
  // refused.
  struct Case {
    const char* what;
    void (*mutate)(Bytes&);
    MgErr open;  // from every route
    MgErr get;   // of DATA 1 when the file opened
  };
  // clang-format off
  static const Case kCases[] = {
      // Truncations.
      {"empty", [](Bytes& b) { b.clear(); }, kErrRsrcFileNotFound, 0},
      {"3 bytes", [](Bytes& b) { b.resize(3); }, kErrRsrcFileNotFound, 0},
      {"31 bytes", [](Bytes& b) { b.resize(31); }, kErrRsrcFileNotFound, 0},
      {"header only", [](Bytes& b) { b.resize(32); }, kErrEOF, 0},
      {"one byte short", [](Bytes& b) { b.pop_back(); }, kErrEOF, 0},
      {"cut inside the map", [](Bytes& b) { b.resize(MapAt(b) + 60); }, kErrEOF, 0},
      {"cut inside the data", [](Bytes& b) { b.resize(100); }, kErrEOF, 0},
      // Header fields.
      {"bad tag", [](Bytes& b) { b[3] = 'X'; }, kErrRsrcFileNotFound, 0},
      {"map offset huge", [](Bytes& b) { Put32(b, 16, 0xFFFFFFF0u); }, kErrEOF, 0},
      {"map size huge", [](Bytes& b) { Put32(b, 20, 0xFFFFFFFFu); }, kErrEOF, 0},
      {"map size one past", [](Bytes& b) { Put32(b, 20, Get32(b, 20) + 1); }, kErrEOF, 0},
      {"map shorter than its fixed part", [](Bytes& b) { Put32(b, 20, 51); }, kErrRsrcFileNotFound, 0},
      {"data offset huge", [](Bytes& b) { Put32(b, 24, 0x7FFFFFFFu); }, kErrEOF, 0},
      {"data size huge", [](Bytes& b) { Put32(b, 28, 0xFFFFFFF0u); }, kErrEOF, 0},
      {"data over the header", [](Bytes& b) { Put32(b, 24, 4); }, kErrRsrcFileNotFound, 0},
      // The map.
      {"type list elsewhere", [](Bytes& b) { Put32(b, MapAt(b) + 44, 56); }, kErrRsrcFileNotFound, 0},
      {"type count huge", [](Bytes& b) { Put32(b, MapAt(b) + 52, 0x7FFFFFFFu); }, kErrRsrcFileNotFound, 0},
      {"type count past the map", [](Bytes& b) { Put32(b, MapAt(b) + 52, 1000); }, kErrRsrcFileNotFound, 0},
      {"type count negative", [](Bytes& b) { Put32(b, MapAt(b) + 52, uInt32(-2)); }, kErrRsrcFileNotFound, 0},
      {"reference count huge", [](Bytes& b) { Put32(b, TypeEntryAt(b, 0) + 4, 0x7FFFFFFFu); },
       kErrRsrcFileNotFound, 0},
      {"reference count one more", [](Bytes& b) { Put32(b, TypeEntryAt(b, kTVers) + 4, 1); },
       kErrRsrcFileNotFound, 0},
      {"reference count negative", [](Bytes& b) { Put32(b, TypeEntryAt(b, 0) + 4, uInt32(-1)); },
       kErrRsrcFileNotFound, 0},
      {"reference offset moved", [](Bytes& b) { Put32(b, TypeEntryAt(b, 1) + 8, Get32(b, TypeEntryAt(b, 1) + 8) + 20); },
       kErrRsrcFileNotFound, 0},
      {"reference offset huge", [](Bytes& b) { Put32(b, TypeEntryAt(b, 1) + 8, 0xFFFFFFF0u); },
       kErrRsrcFileNotFound, 0},
      {"type twice", [](Bytes& b) { std::memcpy(&b[TypeEntryAt(b, 1)], "DATA", 4); }, kErrRsrcFileNotFound, 0},
      {"ids out of order", [](Bytes& b) { Put32(b, RefAt(b, 0, 0), 3); }, kErrRsrcFileNotFound, 0},
      {"id repeated", [](Bytes& b) { Put32(b, RefAt(b, 0, 1), 1); }, kErrRsrcFileNotFound, 0},
      {"name offset huge", [](Bytes& b) { Put32(b, RefAt(b, kTStrList, 0) + 4, 0x7FFFFFF0u); },
       kErrRsrcFileNotFound, 0},
      {"name offset negative", [](Bytes& b) { Put32(b, RefAt(b, kTStrList, 0) + 4, uInt32(-7)); },
       kErrRsrcFileNotFound, 0},
      {"name runs past the map", [](Bytes& b) { b[b.size() - 8] = 200; }, kErrRsrcFileNotFound, 0},
      {"no name list but names", [](Bytes& b) { Put32(b, MapAt(b) + 48, 0); }, kErrRsrcFileNotFound, 0},
      {"name list moved", [](Bytes& b) { Put32(b, MapAt(b) + 48, Get32(b, MapAt(b) + 48) + 1); },
       kErrRsrcFileNotFound, 0},
      // Records, checked when they are loaded.
      {"record offset at the data end", [](Bytes& b) { Put32(b, RefAt(b, 0, 0) + 12, Get32(b, 28)); }, kNoErr, kErrEOF},
      {"record offset 3 short of the end", [](Bytes& b) { Put32(b, RefAt(b, 0, 0) + 12, Get32(b, 28) - 3); }, kNoErr,
       kErrEOF},
      {"record offset huge", [](Bytes& b) { Put32(b, RefAt(b, 0, 0) + 12, 0xFFFFFFFEu); }, kNoErr, kErrEOF},
      {"record length huge", [](Bytes& b) { Put32(b, RecordAt(b, 0, 0), 0xFFFFFFF0u); }, kNoErr, kErrEOF},
      {"record length one past the data", [](Bytes& b) { Put32(b, RecordAt(b, 0, 0), Get32(b, 28) - 4 + 1); }, kNoErr,
       kErrEOF},
      {"record length to the data end", [](Bytes& b) { Put32(b, RecordAt(b, 0, 0), Get32(b, 28) - 4); }, kNoErr,
       kNoErr},
  };
  // clang-format on
  for (const auto& c : kCases) {
    for (Route route : kRoutes) {
      SCOPED_TRACE(std::string(c.what) + ", " + RouteName(route));
      testkit::ZoneBalance balance;
      // Each route gets its own damaged copy; the mutations read their positions from bytes that
      // must still be whole.
      Bytes b = Basic();
      c.mutate(b);
      // A value no open has handed out here: the check below shows that a failing open sets the
      // refnum to 0 and does not just leave it alone.
      RsrcRefnum r = 123;
      ASSERT_EQ(OpenBytes(this, b, route, &r, "corrupt.rsrc"), c.open);
      if (c.open) {
        EXPECT_EQ(r, 0u);
        continue;
      }
      // Record offsets and lengths are checked when a resource is loaded, so a file with one bad
      // record still opens and must close cleanly afterwards.
      Handle h = nullptr;
      EXPECT_EQ(RGet(r, kData, 1, &h), c.get);
      EXPECT_EQ(h != nullptr, c.get == kNoErr);
      EXPECT_EQ(RCloseFile(r), kNoErr);
    }
  }
  // A host file whose last bytes name a start outside it, or a start without a header.
  for (uInt32 start : {0xFFFFFF00u, uInt32(sizeof kFixture_basic_packed) - 31, 1u, 0u}) {
    SCOPED_TRACE(start);
    Bytes b = Packed();
    // The start is stored low byte first, unlike the big-endian numbers within the resource file.
    b[b.size() - 4] = uInt8(start), b[b.size() - 3] = uInt8(start >> 8);
    b[b.size() - 2] = uInt8(start >> 16), b[b.size() - 1] = uInt8(start >> 24);
    RsrcRefnum r = 0;
    EXPECT_EQ(OpenBytes(this, b, Route::kImage, &r, ""), kErrRsrcFileNotFound);
  }
}

// ---- Writing back ----

TEST_F(ResourceTest, UpdateKeepsTheLeadingRunAndPutsChangesLast) {
  // Kept to compare with: the fixture has DATA 1 at offset 0, DATA 2 at 12 and DATA 3 at 16 of the
  // data area.
  const Bytes before = Basic();
  PathBox p(Write("update.rsrc", before));
  RsrcRefnum r = 0;
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
  ASSERT_EQ(RUpdateFile(r), kNoErr);  // nothing changed: nothing written
  EXPECT_EQ(Read(files_.back()), before);
  Handle b = nullptr;
  ASSERT_EQ(RGet(r, kData, 2, &b), kNoErr);
  // Changing the handle alone does not mark the resource; RMarkChanged is what makes the update
  // put it last and write it.
  ASSERT_EQ(AZSetHandleFromPtr("bbbbbbbbbb", b, 10), kNoErr);
  ASSERT_EQ(RMarkChanged(b), kNoErr);
  uInt32 attrs = 0;
  ASSERT_EQ(RGetAttrs(b, &attrs), kNoErr);
  EXPECT_EQ(attrs, kRsrcAttrChanged);
  // Letting go of it now would lose data not yet in the file. After the update the changed bit is
  // clear again.
  EXPECT_EQ(RReleaseResource(b), kErrBadArg);  // a changed resource stays loaded
  EXPECT_EQ(RDetachResource(b), kErrBadArg);
  EXPECT_TRUE(RIsResource(b));
  ASSERT_EQ(RUpdateFile(r), kNoErr);
  ASSERT_EQ(RGetAttrs(b, &attrs), kNoErr);
  EXPECT_EQ(attrs, 0u);

  const Bytes after = Read(files_.back());
  uInt32 dataSize = Get32(after, 28), mapSize = Get32(after, 20);
  EXPECT_EQ(Get32(after, 24), 32u);
  EXPECT_EQ(MapAt(after), 32 + dataSize);
  // Header, data and map follow one another without gaps, and the file ends with the map. Bytes
  // left over from a longer file would show up here.
  EXPECT_EQ(after.size(), size_t(32 + dataSize + mapSize));
  // The map starts with its own copy of the 32-byte header, which has to be rewritten together
  // with the header itself.
  EXPECT_EQ(std::memcmp(after.data(), after.data() + MapAt(after), 32), 0);  // header copy
  // The empty DATA 2 took only its four-byte length word. Its new record takes 4 + 10 bytes,
  // padded to 16, so the data grows by 12.
  EXPECT_EQ(dataSize, Get32(before, 28) - 4 + 16);
  // A stays at 0, C (moved through the staging buffer) right after it, B last of all.
  EXPECT_EQ(Get32(after, RefAt(after, 0, 0) + 12), 0u);
  // DATA 1 takes 4 + 5 = 9 bytes, padded to 12. With DATA 2 gone from between them, DATA 3 moves
  // from 16 down to 12.
  EXPECT_EQ(Get32(after, RefAt(after, 0, 2) + 12), 12u);
  EXPECT_EQ(Get32(after, RefAt(after, 0, 1) + 12), dataSize - 16);
  EXPECT_EQ(Get32(after, RecordAt(after, 0, 1)), 10u);
  // The stored length is 10; the two zero bytes after it only fill the record up to a multiple of
  // four.
  EXPECT_EQ(std::memcmp(&after[RecordAt(after, 0, 1) + 4], "bbbbbbbbbb\0\0", 12), 0);
  // 4 bytes of length and 5006 of data, compared with the record at its old place.
  EXPECT_EQ(std::memcmp(&after[RecordAt(after, 0, 2)], &before[RecordAt(before, 0, 2)], 5010), 0);
  // Every other record kept its bytes; the map holds no handles and no changed bits.
  for (int t = 1; t < kNTypes; ++t) {
    // Their offsets may have changed, so each record is found through the references of its own
    // file before the bytes are compared.
    uInt32 ra = RecordAt(after, t, 0), rb = RecordAt(before, t, 0);
    uInt32 len = Get32(before, rb);
    EXPECT_EQ(std::memcmp(&after[ra], &before[rb], len + 4), 0) << t;
    EXPECT_EQ(Get32(after, RefAt(after, t, 0) + 16), 0u);
    EXPECT_EQ(Get32(after, RefAt(after, t, 0) + 8) & kRsrcAttrChanged, 0u);
  }
  ASSERT_EQ(RCloseFile(r), kNoErr);
  EXPECT_EQ(Read(files_.back()), after);  // closing an updated file writes nothing more

  // Reopened, every resource reads back.
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadOnly, &r, nullptr, nullptr), kNoErr);
  ASSERT_EQ(RGet(r, kData, 2, &b), kNoErr);
  EXPECT_EQ(HandleText(b), "bbbbbbbbbb");
  Handle c = nullptr;
  ASSERT_EQ(RGet(r, kData, 3, &c), kNoErr);
  EXPECT_EQ(AZGetHandleSize(c), 5006);
  ASSERT_EQ(RCloseFile(r), kNoErr);
}

// Records that move down must not overwrite the old places of records not yet moved.
TEST_F(ResourceTest, UpdateNeverOverwritesRecordsNotYetMoved) {
  // In both cases a record needs more room at its new place than its old place would suggest, so
  // writing it could run over a record that has yet to be read.
  struct Case {
    const char* what;
    bool sharedRecord;  // DATA 2 names DATA 3's record (a damaged file)
    bool growLoaded;    // DATA 2 loaded and grown without being marked changed
  };
  static const Case kCases[] = {{"two references to one record", true, false},
                                {"a loaded record grown in place", false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    Bytes b = Basic();
    // Both references now lead to the same 5006 bytes. The update writes them out for each, so the
    // data takes more room than before.
    if (c.sharedRecord) Put32(b, RefAt(b, 0, 1) + 12, Get32(b, RefAt(b, 0, 2) + 12));
    PathBox p(Write("moves.rsrc", b));
    RsrcRefnum r = 0;
    ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
    Handle a = nullptr, two = nullptr;
    if (c.growLoaded) {
      ASSERT_EQ(RGet(r, kData, 2, &two), kNoErr);
      // The record in the file is empty, yet 6000 bytes will be written for it. Writing them where
      // the old record stood would run over DATA 3, which follows directly.
      ASSERT_EQ(AZSetHandleSizeClear(two, 6000), kNoErr);
    }
    ASSERT_EQ(RGet(r, kData, 1, &a), kNoErr);
    ASSERT_EQ(RMarkChanged(a), kNoErr);  // nothing stays in place: everything moves down
    // Closing writes the pending change, so the whole move happens inside this call.
    ASSERT_EQ(RCloseFile(r), kNoErr);
    ASSERT_EQ(ROpenFile(p.p, kRsrcReadOnly, &r, nullptr, nullptr), kNoErr);
    Handle three = nullptr;
    ASSERT_EQ(RGet(r, kData, 3, &three), kNoErr);
    ASSERT_EQ(AZGetHandleSize(three), 5006);
    // Compared with the bytes the file was made from, not with anything read after the update.
    EXPECT_EQ(std::memcmp(*three, &b[RecordAt(b, 0, 2) + 4], 5006), 0);
    ASSERT_EQ(RGet(r, kData, 2, &two), kNoErr);
    // Through the shared record DATA 2 reads as a copy of DATA 3; in the other case the grown size
    // was saved although the resource was not marked as changed.
    EXPECT_EQ(AZGetHandleSize(two), c.sharedRecord ? 5006 : 6000);
    uInt8 buf[256];
    // A resource of a later type, to show that the records beyond DATA also arrived whole.
    EXPECT_EQ(RGetIndString(r, buf, 128, 1), kNoErr);
    EXPECT_EQ(FromPStr(buf), "one");
    ASSERT_EQ(RCloseFile(r), kNoErr);
  }
}

TEST_F(ResourceTest, AddedFileMatchesTheToolsFile) {
  // An empty file is written first so that its path is noted for deletion and RCreateFile meets an
  // existing file.
  PathBox p(Write("added.rsrc", {}));
  // With true an existing file is replaced; with false the next call is refused. The creator comes
  // before the type here, while the header stores the type first.
  ASSERT_EQ(RCreateFile(p.p, true, MakeResType("QRVX"), MakeResType("QXIN"), 0666), kNoErr);
  EXPECT_EQ(RCreateFile(p.p, false, MakeResType("QRVX"), MakeResType("QXIN"), 0666), kErrDupPath);
  // A file without resources is the header alone: map and data offsets are both 32 and both sizes
  // are 0.
  const uInt8 kEmpty[32] = {'R', 'S', 'R', 'C', 13, 10, 0, 3, 'Q', 'X', 'I', 'N', 'Q', 'R', 'V', 'X',
                            0,   0,   0,   32,  0,  0,  0, 0, 0,   0,   0,   32,  0,   0,   0,   0};
  EXPECT_EQ(Read(files_.back()), Bytes(kEmpty, kEmpty + 32));
  RsrcRefnum r = 0;
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
  // Adds a copy of the data. RAdd takes the handle over only when it succeeds; after a failure it
  // is still ours and is disposed here.
  auto add = [&](ResType t, int32 id, const std::string& data, const char* name) {
    Handle h = nullptr;
    EXPECT_EQ(AZPtrToHandle(data.data(), &h, int32(data.size())), kNoErr);
    MgErr err = RAdd(h, r, t, id, name ? PStrOf(name).data() : nullptr);
    if (err) { EXPECT_EQ(AZDisposeHandle(h), kNoErr); }
    return err;
  };
  ResType t2 = 0;
  // The same resources as fixtures/added.rdesc, added out of order.
  EXPECT_EQ(add(kData, 140, "forty", "Forty"), kNoErr);
  EXPECT_EQ(add(kData, 128, "twenty-eight", nullptr), kNoErr);
  // The explicit length is needed because the data begins with a zero byte. It is a list of one
  // string, whose length is 1 and whose text is "x".
  EXPECT_EQ(add(kTypeStrList, 5, std::string("\0\1\1x", 4), nullptr), kNoErr);
  EXPECT_EQ(add(kData, 130, "thirty", nullptr), kNoErr);  // between 128 and 140
  EXPECT_EQ(add(kData, 128, "again", nullptr), kErrRsrcAdd);
  // Negative ids and empty data are both accepted.
  EXPECT_EQ(add(MakeResType("icl4"), -3, "", "Icon"), kNoErr);
  Handle h = nullptr;
  ASSERT_EQ(RGet(r, kData, 130, &h), kNoErr);
  EXPECT_EQ(RAdd(h, r, kData, 131, nullptr), kErrRsrcAdd);  // already a resource
  EXPECT_EQ(RAdd(nullptr, r, kData, 131, nullptr), kErrRsrcAdd);
  // Added as 140, 128, 130 but listed as 128, 130, 140: references are kept in order of their ids,
  // which is also what the check on opening demands.
  for (int32 k : {1, 2, 3}) {
    ASSERT_EQ(RGetInd(r, kData, k, &h), kNoErr);
    int32 id = 0;
    ASSERT_EQ(RGetInfo(h, &id, nullptr, nullptr), kNoErr);
    EXPECT_EQ(id, k == 1 ? 128 : k == 2 ? 130 : 140);
  }
  ASSERT_EQ(RCloseFile(r), kNoErr);  // closing updates
  Bytes ours = Read(files_.back());
  Bytes tools(kFixture_added, kFixture_added + sizeof kFixture_added);
  ASSERT_EQ(ours.size(), tools.size());
  // The refnum and attribute words of the map are written as they stood in memory.
  uInt32 m = MapAt(tools);
  EXPECT_EQ(Get32(ours, m + 40), kRsrcFileChanged);
  // Clears the refnum word at 36 and the attribute word at 40, which are both zero in the tool's
  // file. Everything else must match byte for byte.
  std::memset(&ours[m + 36], 0, 8);
  EXPECT_EQ(ours, tools);

  // Removing: names and types go with their last reference; the last one empties the map.
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
  ASSERT_EQ(RGet(r, kData, 130, &h), kNoErr);
  ASSERT_EQ(RRemove(h, r), kNoErr);
  EXPECT_FALSE(RIsResource(h));
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);  // the caller's now
  // A null handle is refused with the code for a failed add, as in RAdd.
  EXPECT_EQ(RRemove(nullptr, r), kErrRsrcAdd);
  // Removes the only named DATA resource, so its name has to leave the name list and the names
  // behind it have to move.
  ASSERT_EQ(RGetNamed(r, kData, PStrOf("forty").data(), &h), kNoErr);
  ASSERT_EQ(RRemove(h, r), kNoErr);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  ASSERT_EQ(RGet(r, kTypeStrList, 5, &h), kNoErr);
  ASSERT_EQ(RRemove(h, r), kNoErr);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  int32 n = 0;
  // The string list type went with its single resource. DATA, still holding id 128, and the icon
  // type remain.
  ASSERT_EQ(RCountTypes(r, &n), kNoErr);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(RCloseFile(r), kNoErr);
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
  ASSERT_EQ(RCount(r, kData, &n), kNoErr);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(RGetIndType(r, &t2, 2), kNoErr);
  EXPECT_EQ(t2, MakeResType("icl4"));
  // Found by a name whose offset had to change when "Forty" was taken out ahead of it, and read
  // back from the saved file.
  ASSERT_EQ(RGetNamed(r, MakeResType("icl4"), PStrOf("ICON").data(), &h), kNoErr);  // name moved up
  EXPECT_EQ(RGetNamed(r, kData, PStrOf("forty").data(), &h), kErrRsrcNotFound);
  ASSERT_EQ(RGet(r, kData, 128, &h), kNoErr);
  EXPECT_EQ(HandleText(h), "twenty-eight");
  const struct {
    ResType type;
    int32 id;
  } kAll[] = {{kData, 128}, {MakeResType("icl4"), -3}};
  for (const auto& x : kAll) {
    ASSERT_EQ(RGet(r, x.type, x.id, &h), kNoErr);
    ASSERT_EQ(RRemove(h, r), kNoErr);
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  }
  RsrcFileEntry e;
  ASSERT_EQ(RGetFileEntry(r, &e), kNoErr);
  // Only the fixed part of the map is left, without even a type count. The handle must have shrunk
  // along with the recorded size.
  EXPECT_EQ(e.map->header.mapSize, 52u);
  EXPECT_EQ(AZGetHandleSize(e.mapHandle), 52);
  ASSERT_EQ(RCloseFile(r), kNoErr);
  // Once the last resource is gone, the update leaves the same bare header that RCreateFile
  // writes, with no map after it.
  EXPECT_EQ(Read(files_.back()), Bytes(kEmpty, kEmpty + 32));
}

TEST_F(ResourceTest, ProtectionReadOnlyFilesAndFileRoutines) {
  PathBox p(Write("ro.rsrc", Basic()));
  RsrcRefnum r = 0;
  EXPECT_EQ(ROpenFile(p.p, 2, &r, nullptr, nullptr), kErrBadArg);
  Handle image = AZNewHandle(4);
  // An image has no file to write back to, so it can be opened only for reading. The refused
  // handle stays with the test.
  EXPECT_EQ(ROpenRefNum(nullptr, kRsrcReadWrite, &r, nullptr, nullptr, image), kErrBadArg);
  EXPECT_EQ(AZDisposeHandle(image), kNoErr);
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadOnly, &r, nullptr, nullptr), kNoErr);
  Handle h = nullptr, mine = AZNewHandle(2);
  ASSERT_EQ(RGet(r, kData, 1, &h), kNoErr);
  // Every call that would change the file is refused, and mine remains the test's to dispose.
  EXPECT_EQ(RAdd(mine, r, kData, 9, nullptr), kErrFilePerm);
  EXPECT_EQ(RMarkChanged(h), kErrFilePerm);
  EXPECT_EQ(RSetAttrs(h, 0), kErrFilePerm);
  EXPECT_EQ(RRemove(h, r), kErrFilePerm);
  {
    // The inner block ends the capture after this single call, so exactly one line is expected.
    testkit::DebugCapture cap;
    EXPECT_EQ(RPreAllocFile(r, 10), kErrFilePerm);
    ASSERT_EQ(cap.Lines().size(), 1u);
    EXPECT_EQ(cap.Lines()[0], "Tried to call RPreAllocFile on a readonly file\n");
  }
  EXPECT_EQ(AZDisposeHandle(mine), kNoErr);
  ASSERT_EQ(RCloseFile(r), kNoErr);
  EXPECT_EQ(Read(files_.back()), Basic());

  ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
  ASSERT_EQ(RGetString(r, 7, &h), kNoErr);
  // A protected resource is reported as not found even though the handle is valid. Clearing the
  // attributes first lets the same call succeed.
  EXPECT_EQ(RRemove(h, r), kErrRsrcNotFound);  // protected
  ASSERT_EQ(RSetAttrs(h, 0), kNoErr);
  ASSERT_EQ(RRemove(h, r), kNoErr);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  // A resource added and then given other attributes keeps its data.
  mine = AZNewHandle(3);
  std::memcpy(*mine, "new", 3);
  ASSERT_EQ(RAdd(mine, r, kData, 9, nullptr), kNoErr);
  ASSERT_EQ(RSetAttrs(mine, kRsrcAttrProtected), kNoErr);
  ASSERT_EQ(RWriteResource(mine), kNoErr);  // written at once, changed bit cleared
  uInt32 attrs = 0;
  ASSERT_EQ(RGetAttrs(mine, &attrs), kNoErr);
  EXPECT_EQ(attrs, kRsrcAttrProtected);
  // Makes the file longer than its contents. The size check after reopening shows that this extra
  // room is gone again.
  ASSERT_EQ(RPreAllocFile(r, 25000), kNoErr);
  uInt32 stamp = 0;
  // A null path is allowed here because the refnum already names the file.
  EXPECT_EQ(RGetFileModTime(nullptr, r, &stamp), kNoErr);
  EXPECT_NE(stamp, 0u);
  ASSERT_EQ(RCloseFile(r), kNoErr);
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadOnly, &r, nullptr, nullptr), kNoErr);
  ASSERT_EQ(RGet(r, kData, 9, &h), kNoErr);
  EXPECT_EQ(HandleText(h), "new");
  EXPECT_EQ(RGetString(r, 7, &h), kErrRsrcNotFound);
  ASSERT_EQ(RCloseFile(r), kNoErr);
  Bytes now = Read(files_.back());
  // The file must end exactly where the map ends.
  EXPECT_EQ(now.size(), size_t(MapAt(now) + Get32(now, 20)));  // the update cut the pre-allocation

  ASSERT_EQ(RSetFileTypeCreator(p.p, MakeResType("QXAR"), MakeResType("abcd")), kNoErr);
  // Read again because the call changed the file on disk: the type is stored at byte 8 and the
  // creator at 12.
  now = Read(files_.back());
  EXPECT_EQ(std::memcmp(&now[8], "QXARabcd", 8), 0);
  PathBox other(Write("plain.txt", Bytes(40, 'x')));
  // Without a resource header the file is refused and left exactly as it was.
  EXPECT_EQ(RSetFileTypeCreator(other.p, MakeResType("QXAR"), MakeResType("abcd")), kErrRsrcFileNotFound);
  EXPECT_EQ(Read(files_.back()), Bytes(40, 'x'));
  RsrcFileEntry e;
  // 0 is not a valid refnum, which is why a failed open can use it as its answer.
  EXPECT_EQ(RGetFileEntry(0, &e), kErrRsrcFileNotFound);
}

TEST_F(ResourceTest, UniqueIDs) {
  // In the first case 128 to 130 are taken, so 131 is given out, yet the counter moves only from
  // 128 to 129. The counter thus steps on by one and does not follow the id found. When the search
  // runs out of ids the answer is 0 and the counter starts again at 128.
  struct Case {
    int32 counter;
    int32 want;
    int32 counterAfter;
  };
  // The file holds DATA 128, 129, 130 and 0x7FFFFFFF.
  // clang-format off
  static const Case kCases[] = {
      {128, 131, 129},
      {129, 131, 130},
      {131, 131, 132},
      {5, 5, 128},          // raised to 128 afterwards
      {0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFF},
      {0x7FFFFFFF, 0, 128},  // no id above 0x7FFFFFFF is left
  };
  // clang-format on
  testkit::ZoneBalance balance;
  PathBox p(Write("ids.rsrc", {}));
  ASSERT_EQ(RCreateFile(p.p, true, 0, 0, 0666), kNoErr);
  RsrcRefnum r = 0;
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
  RSetUniqueIDCounter(200);
  // Without any types the answer is 128 whatever the counter says, here 200.
  EXPECT_EQ(RUniqueID(r, kData), 128);  // a map without types
  // The empty handles belong to the file once added, and RCloseFile frees them, as the zone
  // balance checks.
  for (int32 id : {128, 129, 130, 0x7FFFFFFF}) ASSERT_EQ(RAdd(AZNewHandle(0), r, kData, id, nullptr), kNoErr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.counter);
    // Set for each case, so no case depends on what the one before it left.
    RSetUniqueIDCounter(c.counter);
    EXPECT_EQ(RUniqueID(r, kData), c.want);
    EXPECT_EQ(RGetUniqueIDCounter(), c.counterAfter);
  }
  // The counter is shared by all files and outlives this one, so it is put back to 128 both before
  // the last check and after it.
  RSetUniqueIDCounter(128);
  EXPECT_EQ(RUniqueID(r, MakeResType("none")), 128);
  RSetUniqueIDCounter(128);
  ASSERT_EQ(RCloseFile(r), kNoErr);
}

TEST_F(ResourceTest, ChainsSearchInOrderAndRefuseTheRest) {
  RsrcRefnum a = 0, b = 0, chain = 0;
  ASSERT_EQ(OpenBytes(this, Bytes(kFixture_added, kFixture_added + sizeof kFixture_added), Route::kImage, &a, ""),
            kNoErr);
  ASSERT_EQ(OpenBytes(this, Basic(), Route::kImage, &b, ""), kNoErr);
  // The order here is the order of the search: the first file that has the resource wins.
  const RsrcRefnum members[] = {a, b};
  ASSERT_EQ(RNewChain(members, 2, &chain), kNoErr);
  RsrcRefnum nested = 0;
  // A chain cannot be a member of another chain; only files can.
  EXPECT_EQ(RNewChain(&chain, 1, &nested), kErrBadArg);
  Handle h = nullptr;
  ASSERT_EQ(RGet(chain, kData, 128, &h), kNoErr);  // in the first
  EXPECT_EQ(HandleText(h), "twenty-eight");
  // The first file has no DATA 1, so this shows that the search goes on after a miss. An id in
  // neither file is still reported as not found.
  ASSERT_EQ(RGet(chain, kData, 1, &h), kNoErr);  // in the second
  EXPECT_EQ(HandleText(h), "AAAAA");
  EXPECT_EQ(RGet(chain, kData, 77, &h), kErrRsrcNotFound);
  uInt8 buf[256];
  // Functions that build on RGet work through a chain too: list 128 is only in the second file.
  ASSERT_EQ(RGetIndString(chain, buf, 128, 2), kNoErr);
  EXPECT_EQ(FromPStr(buf), "two");
  {
    // Collects the message of each refused call in turn; the list compared below must keep the
    // order of the calls.
    testkit::DebugCapture cap;
    int32 n = 0;
    ResType t = 0;
    EXPECT_EQ(RCount(chain, kData, &n), kErrBadArg);
    EXPECT_EQ(RCountTypes(chain, &n), kErrBadArg);
    EXPECT_EQ(RGetIndType(chain, &t, 1), kErrBadArg);
    EXPECT_EQ(RGetInd(chain, kData, 1, &h), kErrBadArg);
    EXPECT_EQ(RGetNamed(chain, kData, PStrOf("x").data(), &h), kErrBadArg);
    // This function returns an id and not an error, so the error code arrives as the id itself.
    EXPECT_EQ(RUniqueID(chain, kData), kErrBadArg);
    // h belongs to a member of the chain, but the chain is refused before that could matter, and
    // the handle stays where it is.
    EXPECT_EQ(RAdd(h, chain, kData, 1, nullptr), kErrBadArg);
    EXPECT_EQ(RRemove(h, chain), kErrBadArg);
    EXPECT_EQ(RUpdateFile(chain), kErrBadArg);
    EXPECT_EQ(RPreAllocFile(chain, 1), kErrBadArg);
    const std::vector<std::string> want = {"Tried to call RCount on a resource chain\n",
                                           "Tried to call RCountTypes on a resource chain\n",
                                           "Tried to call RGetIndType on a resource chain\n",
                                           "Tried to call RGetInd on a resource chain\n",
                                           "Tried to call RGetNamed on a resource chain\n",
                                           "Tried to call RUniqueID on a resource chain\n",
                                           "Tried to call RAdd on a chain\n",
                                           "Tried to call RRemove on a chain\n",
                                           "Tried to call RUpdateFile on a chain\n",
                                           "Tried to call RPreAllocFile on a chain\n"};
    EXPECT_EQ(cap.Lines(), want);
  }
  // Closes the members as well, so a and b must not be closed separately afterwards.
  ASSERT_EQ(RCloseFile(chain), kNoErr);
  RsrcFileEntry e;
  EXPECT_EQ(RGetFileEntry(a, &e), kErrRsrcFileNotFound);
  EXPECT_EQ(RGetFileEntry(b, &e), kErrRsrcFileNotFound);
}

// Every allocation of opening, loading, adding and updating fails once in turn: each answers 2
// and leaves nothing behind, and the file is still whole afterwards.
TEST_F(ResourceTest, MemoryFailuresLeaveNothingBehind) {
  // Made once, outside the loop, so that its own allocations are not among those counted.
  PathBox p(Write("mem.rsrc", Basic()));
  bool finished = false;
  // Round n lets the n-th allocation fail. The first round that gets through without an error has
  // passed the last allocation and ends the loop; 200 is only a stop in case that never happens.
  for (int32 n = 1; n < 200 && !finished; ++n) {
    SCOPED_TRACE(n);
    testkit::ZoneBalance balance;
    MemFailNthAllocation(n);
    RsrcRefnum r = 0;
    Handle h = nullptr;
    MgErr err = ROpenFile(p.p, kRsrcReadWrite, &r, nullptr, nullptr);
    // Each step runs only if those before it succeeded, so err keeps the first failure.
    if (!err) err = RGet(r, kData, 3, &h);
    if (!err) {
      // This allocation can be the one that fails. It is then counted as a memory error like any
      // other, and there is nothing to add or dispose.
      Handle mine = AZNewHandle(4);
      err = mine ? RAdd(mine, r, MakeResType("NEW "), 1, PStrOf("named").data()) : kErrMemFull;
      // A failed RAdd leaves the handle with the caller.
      if (err && mine) AZDisposeHandle(mine);
    }
    if (!err) err = RMarkChanged(h);
    if (!err) err = RUpdateFile(r);
    // Switched off before cleaning up; otherwise the failure could strike the removal or the
    // closing and spoil the file for the next round.
    MemFailNthAllocation(0);
    EXPECT_TRUE(err == kNoErr || err == kErrMemFull) << err;
    finished = err == kNoErr;
    // Zero when the open itself failed, in which case there is nothing to clean up.
    if (r) {
      // Drop what was added so the file stays as it was for the next round.
      if (RGet(r, MakeResType("NEW "), 1, &h) == kNoErr) {
        EXPECT_EQ(RRemove(h, r), kNoErr);
        EXPECT_EQ(AZDisposeHandle(h), kNoErr);
      }
      // Closing writes what is still pending, now with the failure switched off. The next round
      // therefore opens a complete file.
      EXPECT_EQ(RCloseFile(r), kNoErr);
    }
  }
  // Fails if the loop ran out at 200 rounds while allocations were still failing.
  EXPECT_TRUE(finished);
  RsrcRefnum r = 0;
  ASSERT_EQ(ROpenFile(p.p, kRsrcReadOnly, &r, nullptr, nullptr), kNoErr);
  // After all the interrupted updates, the original DATA resources must still load.
  for (int32 id : {1, 2, 3}) {
    Handle h = nullptr;
    EXPECT_EQ(RGet(r, kData, id, &h), kNoErr);
  }
  ASSERT_EQ(RCloseFile(r), kNoErr);
}

// The run-time executable carries its resource file after its image.
TEST_F(ResourceTest, RunTimeExecutableCarriesItsResourceFile) {
  char exe[MAX_PATH + 1];
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof exe), 0u);
  std::string runtime(exe);
  // Keeps the directory of the test program together with its last separator; the run-time
  // executable is expected beside it.
  runtime = runtime.substr(0, runtime.find_last_of("\\/") + 1) + "quarvex.exe";
  Bytes b = Read(runtime);
  ASSERT_GT(b.size(), 20u);
  // The last 20 bytes of the file begin with this tag and a little-endian 2. This executable thus
  // ends in a block of its own, not in the plain four-byte offset of the packed fixture.
  EXPECT_EQ(std::memcmp(&b[b.size() - 20], "APPB\2\0\0\0", 8), 0);
  // Must come before ROpenPath, which opens this executable's own resources when its path is null.
  RSetExecutablePath(runtime.c_str());
  RsrcRefnum r = 0;
  ASSERT_EQ(ROpenPath(nullptr, kRsrcReadOnly, &r), kNoErr);
  // The path is kept for the whole process, so it is reset at once; the open file does not need it
  // any more.
  RSetExecutablePath(nullptr);
  Handle h = nullptr;
  ASSERT_EQ(RGet(r, kTypeVersion, 1, &h), kNoErr);
  EXPECT_EQ(BEGet32(*h), 0x04038000u);
  uInt8 buf[256];
  ASSERT_EQ(RGetIndString(r, buf, 10001, 2), kNoErr);
  EXPECT_EQ(FromPStr(buf), "Memory is full.");
  ASSERT_EQ(RGetIndString(r, buf, 502, 1), kNoErr);
  EXPECT_EQ(FromPStr(buf), "<Not A Path>");
  // The id is 0 here, so ids are not limited to positive numbers. The first four bytes are read as
  // a big-endian count.
  ASSERT_EQ(RGet(r, kTypeExtList, 0, &h), kNoErr);
  EXPECT_EQ(BEGet32(*h), 10u);
  RsrcFileEntry e;
  ASSERT_EQ(RGetFileEntry(r, &e), kNoErr);
  EXPECT_EQ(e.map->header.fileType, MakeResType("APPL"));
  // The file was opened for reading only, and the map in memory carries the flag that says so.
  EXPECT_NE(e.map->attrs & kRsrcFileReadOnly, 0u);
  ASSERT_EQ(RCloseFile(r), kNoErr);
}

}  // namespace
