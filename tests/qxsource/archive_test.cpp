// VI libraries: compressed members against the fixture tool's bytes (golden cases, a member that
// spans chunks, the memory limit) and a table of corrupt members, each refused before anything is
// made.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "filemgr.h"
#include "memory.h"
#include "path.h"
#include "resource.h"
#include "support2.h"
#include "arctexts.inc"
#include "testkit.h"
#include "vilib_fixtures.inc"

namespace {

using Bytes = std::vector<uInt8>;

// An unknown name is a test failure, but the function still has to return a reference, so it falls
// back to the first fixture and the test can run on.
const VilibFixture& Fixture(const char* name) {
  for (const VilibFixture& f : kVilibFixtures)
    if (std::strcmp(f.name, name) == 0) return f;
  ADD_FAILURE() << "no fixture " << name;
  return kVilibFixtures[0];
}

Bytes FixtureBytes(const char* name) {
  const VilibFixture& f = Fixture(name);
  return Bytes(f.bytes, f.bytes + f.size);
}

// The 32-bit FNV-1a hash: XOR first, then multiply, with the product wrapping at 32 bits. It lets
// the large fixtures be checked without keeping their expanded bytes.
uInt32 Fnv1a(const uInt8* p, size_t n) {
  uInt32 h = 0x811C9DC5u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

// GetTempPathA answers with a trailing backslash, so callers append a file name directly.
std::string HostTemp() {
  char buf[MAX_PATH];
  GetTempPathA(sizeof buf, buf);
  return buf;
}

// CREATE_ALWAYS empties an existing file, so one name can be reused within a test. An ASSERT here
// leaves only this helper, and the caller goes on.
void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(bytes.empty() || WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr));
  CloseHandle(f);
}

// No value means the file could not be opened, which the tests take as not there; an empty file
// gives an empty vector instead. The share flags allow reading while another handle has the file
// open for writing.
std::optional<Bytes> ReadFileBytes(const std::string& path) {
  HANDLE f =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  Bytes out(size_t(GetFileSize(f, nullptr)));
  DWORD got = 0;
  if (!out.empty()) ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr);
  CloseHandle(f);
  return out;
}

// The caller owns the path and disposes of it with FDisposePath, or the zone balance of the test
// is off.
Path PathOf(const std::string& text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}

Handle HandleOf(const Bytes& b) {
  Handle h = nullptr;
  EXPECT_EQ(AZPtrToHandle(b.data(), &h, int32(b.size())), kNoErr);
  return h;
}

// Copies the contents out and leaves the handle with the caller, who still has to dispose of it.
Bytes BytesOf(Handle h) {
  int32 n = AZGetHandleSize(h);
  return Bytes(*h, *h + n);
}

// Files in the host's temporary folder, removed at the end; the chunk buffer (kept for the
// whole run) is made before the zones are counted.
class ArchiveTest : public testing::Test {
 public:
  void SetUp() override {
    static int serial = 0;
    // The process number keeps runs in parallel apart, the serial number the tests within one run.
    base_ = HostTemp() + "qxarc" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    std::string warm = base_ + ".warm";
    WriteFileBytes(warm, {1});
    Path wp = PathOf(warm);
    Handle h = nullptr;
    // Compressing a one-byte file is what makes the lasting chunk buffer; its result is freed at
    // once.
    ASSERT_EQ(ArcCompressFile(wp, &h), kNoErr);
    ASSERT_EQ(AZDisposeHandle(h), kNoErr);
    ASSERT_EQ(FDisposePath(wp), kNoErr);
    DeleteFileA(warm.c_str());
    ArcSetMemoryLimit(kArcDefaultMemoryLimit);
    // Comes last, so that the warm-up and the chunk buffer are not counted against the test.
    balance_.emplace();
  }
  void TearDown() override {
    // Ends the zone count before any other clean-up, so what a test makes has to be freed by then.
    balance_.reset();
    ArcSetMemoryLimit(-1);
    // Some names were never turned into files and some are listed twice; DeleteFileA just fails on
    // those.
    for (const std::string& f : files_) DeleteFileA(f.c_str());
  }
  std::string TempName(const std::string& suffix) {
    // Notes the name for TearDown before any file exists. The same suffix gives the same file
    // again within a test.
    files_.push_back(base_ + suffix);
    return files_.back();
  }
  // Compresses a file holding the bytes.
  Bytes Compress(const Bytes& data) {
    std::string name = TempName(".src");
    WriteFileBytes(name, data);
    Path p = PathOf(name);
    Handle h = nullptr;
    EXPECT_EQ(ArcCompressFile(p, &h), kNoErr);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    // A failed compression has already been reported above, and the empty result then fails the
    // caller's comparison as well.
    if (!h) return {};
    Bytes out = BytesOf(h);
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
    return out;
  }
  // Expands into memory when allowed; the bytes, or the error as text.
  std::string ExpandToMemory(const Bytes& packed, Bytes* out) {
    Handle c = HandleOf(packed);
    // A value that is no handle, so the checks below can tell that ArcUncompress itself wrote the
    // null on failure.
    Handle image = reinterpret_cast<Handle>(0xDEADBEEF);
    std::string target = TempName(".mem");
    Path tp = PathOf(target);
    MgErr e = ArcUncompress(c, tp, nullptr, &image);
    EXPECT_EQ(FDisposePath(tp), kNoErr);
    EXPECT_EQ(AZDisposeHandle(c), kNoErr);
    if (e != kNoErr) {
      EXPECT_EQ(image, nullptr);
      return "error " + std::to_string(e);
    }
    // Success without a handle means that the member went to the target file.
    if (!image) return "no image";
    *out = BytesOf(image);
    EXPECT_EQ(AZDisposeHandle(image), kNoErr);
    return "memory";
  }
  std::string base_;
  std::vector<std::string> files_;
  std::optional<testkit::ZoneBalance> balance_;
};

// A member is its length in four bytes, high byte first, then one bit per byte of the file, then
// the bytes that are not zero. For 7 0 0 0 0 0 0 9 5 the bits 0, 7 and 8 are set: bitmap 0x81
// 0x01, stored bytes 7 9 5. Nine zeros need just the two bitmap bytes.
TEST_F(ArchiveTest, CompressionGoldenCases) {
  struct Case {
    const char* what;
    Bytes file, packed;
  };
  const Case kCases[] = {
      {"eight zeros then 1 2", {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, {0, 0, 0, 10, 0x00, 0x03, 1, 2}},
      {"only zeros", Bytes(9, 0), {0, 0, 0, 9, 0, 0}},
      {"bits from the least significant", {7, 0, 0, 0, 0, 0, 0, 9, 5}, {0, 0, 0, 9, 0x81, 0x01, 7, 9, 5}},
      {"empty file", {}, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Compress(c.file), c.packed);
    // An empty file packs to its length word alone, which ArcUncompress refuses, so there is no
    // way back to test here.
    if (c.file.empty()) continue;
    Bytes back;
    EXPECT_EQ(ExpandToMemory(c.packed, &back), "memory");
    EXPECT_EQ(back, c.file);
  }
}

TEST_F(ArchiveTest, MemberSpanningChunksMatchesTheTool) {
  const Bytes packed = FixtureBytes("BigMemberPacked");
  // Into memory (below the limit) and, with a smaller limit, into a file chunk by chunk.
  Bytes mem;
  ASSERT_EQ(ExpandToMemory(packed, &mem), "memory");
  EXPECT_EQ(mem.size(), kVilibBigMemberSize);
  EXPECT_EQ(Fnv1a(mem.data(), mem.size()), kVilibBigMemberHash);
  // The member is larger than 1000 bytes, so the same packed bytes now take the way through the
  // file.
  ArcSetMemoryLimit(1000);
  Handle c = HandleOf(packed);
  std::string target = TempName(".big");
  Path tp = PathOf(target);
  Handle image = nullptr;
  File f = nullptr;
  ASSERT_EQ(ArcUncompress(c, tp, &f, &image), kNoErr);
  EXPECT_EQ(image, nullptr);
  // Given an address for it, ArcUncompress hands the file back open, and the caller closes it.
  ASSERT_NE(f, nullptr);
  int32 eof = 0;
  EXPECT_EQ(FGetEOF(f, &eof), kNoErr);
  EXPECT_EQ(uInt32(eof), kVilibBigMemberSize);
  EXPECT_EQ(FClose(f), kNoErr);
  std::optional<Bytes> disk = ReadFileBytes(target);
  ASSERT_TRUE(disk);
  // Both ways of expanding must give the same bytes; the hash above has already tied the ones in
  // memory to the tool's.
  EXPECT_EQ(*disk, mem);
  // Compressing the expanded file gives the tool's bytes again.
  Handle again = nullptr;
  ASSERT_EQ(ArcCompressFile(tp, &again), kNoErr);
  // Holds only if the writer's packing is the same as the tool's, byte for byte, also where one
  // chunk ends and the next begins.
  EXPECT_TRUE(BytesOf(again) == packed);
  EXPECT_EQ(AZDisposeHandle(again), kNoErr);
  EXPECT_EQ(AZDisposeHandle(c), kNoErr);
  EXPECT_EQ(FDisposePath(tp), kNoErr);
}

// A member goes to memory when its size is below the limit: 100 bytes go to the file with limit
// 100 and to memory with 101.
TEST_F(ArchiveTest, MemoryLimitIsExclusive) {
  Bytes data(100, 0);
  data[0] = 1;
  data[99] = 2;
  const Bytes packed = Compress(data);
  for (int32 limit : {100, 101}) {
    SCOPED_TRACE(limit);
    ArcSetMemoryLimit(limit);
    Bytes out;
    std::string how = ExpandToMemory(packed, &out);
    if (limit == 100) {
      // Exactly the limit goes to the file, which is written and closed.
      EXPECT_EQ(how, "no image");
      EXPECT_EQ(ReadFileBytes(base_ + ".mem"), std::optional<Bytes>(data));
      // Removed here so that the next round's check for a missing file does not find this one.
      DeleteFileA((base_ + ".mem").c_str());
    } else {
      EXPECT_EQ(how, "memory");
      EXPECT_EQ(out, data);
      EXPECT_FALSE(ReadFileBytes(base_ + ".mem"));
    }
  }
  // Without an image address the file is always written.
  Handle c = HandleOf(packed);
  std::string target = TempName(".file");
  Path tp = PathOf(target);
  // The limit is still 101 and the 100 bytes would fit, but with no address for an image the file
  // is the only place for them.
  ASSERT_EQ(ArcUncompress(c, tp, nullptr, nullptr), kNoErr);
  EXPECT_EQ(ReadFileBytes(target), std::optional<Bytes>(data));
  EXPECT_EQ(AZDisposeHandle(c), kNoErr);
  EXPECT_EQ(FDisposePath(tp), kNoErr);
}

// A length of 10 needs two bitmap bytes; 0x00 0x03 marks bytes 8 and 9 as stored, so one byte
// after the bitmap is one too few. A length of 100 needs 13 bitmap bytes where 5 are given. Huge
// lengths have to fail in the same way, without an attempt to allocate them.
TEST_F(ArchiveTest, CorruptMembersAreRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* what;
    Bytes packed;
    MgErr err;
  };
  const Case kCases[] = {
      {"empty member", {0, 0, 0, 0}, kErrRsrcFileNotFound},
      {"no whole length word", {0, 0, 0}, kErrEOF},
      {"nothing at all", {}, kErrEOF},
      {"bitmap past the end", {0, 0, 0, 100, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kErrEOF},
      {"one stored byte missing", {0, 0, 0, 10, 0x00, 0x03, 1}, kErrEOF},
      {"absurd length", {0xFF, 0xFF, 0xFF, 0xF0, 1}, kErrEOF},
      {"length past 2^31", {0x80, 0, 0, 0, 0}, kErrEOF},
      {"every bit set, few bytes", {0, 0, 0, 16, 0xFF, 0xFF, 1, 2, 3}, kErrEOF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The empty case needs a real handle of length 0, to keep it apart from the null handle tested
    // at the end.
    Handle h = c.packed.empty() ? AZNewHandle(0) : HandleOf(c.packed);
    std::string target = TempName(".bad");
    Path tp = PathOf(target);
    Handle image = reinterpret_cast<Handle>(0xDEADBEEF);
    File f = reinterpret_cast<File>(0xDEADBEEF);
    EXPECT_EQ(ArcUncompress(h, tp, &f, &image), c.err);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(f, nullptr);
    f = reinterpret_cast<File>(0xDEADBEEF);
    // The second call gives no image address, so the member would go to the file; it must be
    // refused before that file is created.
    EXPECT_EQ(ArcUncompress(h, tp, &f, nullptr), c.err);
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(ReadFileBytes(target)) << "a file was made";
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
    EXPECT_EQ(FDisposePath(tp), kNoErr);
  }
  // Bits past the length in the last bitmap byte mark nothing.
  Bytes out;
  // The length is 2 and 0xFF sets eight bits: the two low ones take the bytes 1 and 2, and the
  // other six ask for nothing.
  EXPECT_EQ(ExpandToMemory({0, 0, 0, 2, 0xFF, 1, 2}, &out), "memory");
  EXPECT_EQ(out, (Bytes{1, 2}));
  // No target for a member that goes to a file.
  ArcSetMemoryLimit(0);
  Handle h = HandleOf({0, 0, 0, 1, 1, 9});
  EXPECT_EQ(ArcUncompress(h, nullptr, nullptr, nullptr), kErrBadArg);
  EXPECT_EQ(ArcUncompress(nullptr, nullptr, nullptr, nullptr), kErrBadArg);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(ArchiveTest, CompressionErrors) {
  Path missing = PathOf(base_ + ".none");
  Handle h = nullptr;
  EXPECT_EQ(ArcCompressFile(missing, &h), kErrFileNotFound);
  EXPECT_EQ(h, nullptr);
  // Without an address for the result the call is refused as a bad argument, although the file is
  // missing too.
  EXPECT_EQ(ArcCompressFile(missing, nullptr), kErrBadArg);
  // A target in a folder that does not exist: the expansion's error, no open file.
  Handle c = HandleOf({0, 0, 0, 1, 1, 9});
  Path bad = PathOf(base_ + ".nofolder\\x.vi");
  File f = reinterpret_cast<File>(0xDEADBEEF);
  EXPECT_EQ(ArcUncompress(c, bad, &f, nullptr), kErrFileNotFound);
  // The file variable is cleared even when the target could not be created, so a caller may test
  // it instead of the error.
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(AZDisposeHandle(c), kNoErr);
  EXPECT_EQ(FDisposePath(bad), kNoErr);
  EXPECT_EQ(FDisposePath(missing), kNoErr);
}

// ---------------------------------------------------------------------------------------------
// Libraries written by the fixture tool, and round trips through the library writer.

struct StrListView {  // the names of a StrList handle
  // The list is a 32-bit count in the host's byte order, followed by names that each have a length
  // byte in front and no padding between them.
  static std::vector<std::string> Of(Handle h) {
    std::vector<std::string> out;
    uInt32 n;
    std::memcpy(&n, *h, 4);
    const uInt8* p = *h + 4;
    for (uInt32 i = 0; i < n; ++i) {
      out.emplace_back(reinterpret_cast<const char*>(p + 1), p[0]);
      p += 1 + p[0];
    }
    return out;
  }
};

struct PStrBuf {
  uInt8 s[256];
  // The text can be up to 255 bytes long, which is what the length byte and the buffer hold.
  explicit PStrBuf(const std::string& c) {
    s[0] = uInt8(c.size());
    std::memcpy(s + 1, c.data(), c.size());
  }
  // Points into the object's own buffer. A temporary passed to a call lives until that call's
  // expression ends, which is long enough.
  operator ConstPStr() const { return s; }
};

using testkit::TextOfP;

class LibraryTest : public ArchiveTest {
 public:
  void SetUp() override {
    // Runs before the base class starts counting, so memory that the resource manager keeps for
    // the whole run is not taken for a leak.
    ASSERT_EQ(RInit(), kNoErr);
    ArchiveTest::SetUp();
  }
  // The library cache and the known directories the test made go before its balance is checked.
  void TearDown() override {
    EXPECT_EQ(ArcCloseCached(), kNoErr);
    EXPECT_EQ(CleanUpArchive(), kNoErr);
    DisposeKnownDirs();  // the temporary directory, cached by the first temporary member file
    ArchiveTest::TearDown();
  }
  // Writes a fixture to a file of its own; the path as text.
  std::string Put(const char* fixture, const std::string& suffix = ".qlb") {
    // The fixture's name is part of the file name, so a test can put several fixtures side by
    // side.
    std::string name = TempName(std::string("_") + fixture + suffix);
    WriteFileBytes(name, FixtureBytes(fixture));
    return name;
  }
  // Lists a library: the names, or "error N".
  std::string List(const std::string& lib, int32 mode, std::vector<DirTypeRecord>* types = nullptr) {
    Path p = PathOf(lib);
    Handle names = AZNewHandle(0), recs = AZNewHandle(0);
    MgErr e = ArcListDir(p, names, recs, mode);
    std::string out;
    if (e != kNoErr) {
      out = "error " + std::to_string(e);
      // On failure the caller's list must come back as it went in, here with length 0.
      EXPECT_EQ(AZGetHandleSize(names), 0) << "names changed on failure";
    } else {
      for (const std::string& s : StrListView::Of(names)) out += (out.empty() ? "" : " ") + s;
      if (types) {
        // The records lie one behind the other in the handle, so its size divided by the record
        // size gives their number. They are in the order of the names.
        types->resize(size_t(AZGetHandleSize(recs)) / sizeof(DirTypeRecord));
        std::memcpy(types->data(), *recs, types->size() * sizeof(DirTypeRecord));
      }
    }
    EXPECT_EQ(AZDisposeHandle(names), kNoErr);
    EXPECT_EQ(AZDisposeHandle(recs), kNoErr);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    return out;
  }
  // Extracts a member and opens it; its 'QXIN' version word, or "error N".
  std::string OpenMember(const std::string& lib, const std::string& member, Path target = nullptr) {
    // A member's path is the library's path with the member's name behind it, as if the library
    // were a folder. With no target, ArcExtractVI picks memory or a temporary file by the memory
    // limit.
    Path p = PathOf(lib + "\\" + member);
    RsrcRefnum r = 0;
    int32 id = -5;
    // 7 and -5 are marker values. After an error the position must still be 7; after success both
    // coordinates must be -1, which shows that they were written.
    ArcPalettePos pos{7, 7};
    MgErr e = ArcExtractVI(p, target, &r, &id, &pos);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    if (e != kNoErr) {
      EXPECT_EQ(r, 0u);
      EXPECT_EQ(pos.v, 7);
      return "error " + std::to_string(e);
    }
    EXPECT_EQ(pos.v, -1);
    EXPECT_EQ(pos.h, -1);
    std::string out = "id " + std::to_string(id);
    Handle rec = nullptr;
    // A file without this resource still gives its id, just without a version, so the caller's
    // comparison shows what was missing.
    if (RGet(r, kTypeVI, 0, &rec) == kNoErr) {
      char buf[16];
      snprintf(buf, sizeof buf, " v%08x", unsigned(ReadBE(*rec + kVIRecordVersionOffset)));
      out += buf;
    }
    EXPECT_EQ(RCloseFile(r), kNoErr);
    return out;
  }
  // Resource data has its high byte first, so the bytes 04 03 80 00 read as 0x04038000. Going byte
  // by byte also needs no alignment.
  static uInt32 ReadBE(const uInt8* p) { return uInt32(p[0]) << 24 | uInt32(p[1]) << 16 | uInt32(p[2]) << 8 | p[3]; }
};

TEST_F(LibraryTest, ListingOrders) {
  std::string lib = Put("Library");
  std::vector<DirTypeRecord> types;
  EXPECT_EQ(List(lib, 0, &types), "Main.vi knob.ctl code.qsb aux.vi Big.vi");
  ASSERT_EQ(types.size(), 5u);
  EXPECT_EQ(types[0].flags, 16u | 3u);
  EXPECT_EQ(types[0].type, kTypeVI);
  EXPECT_EQ(types[1].flags, 3u);
  EXPECT_EQ(types[1].type, kTypeControl);
  EXPECT_EQ(types[2].type, kTypeSubroutine);
  EXPECT_EQ(List(lib, 2, &types), "Big.vi Main.vi aux.vi code.qsb knob.ctl");
  // The records are sorted along with the names: entry 0 is now Big.vi and entry 2 is aux.vi,
  // which lacks the bit 16.
  EXPECT_EQ(types[0].flags, 16u | 3u);
  EXPECT_EQ(types[2].flags, 3u);
  EXPECT_EQ(List(lib, 3), "aux.vi code.qsb knob.ctl Big.vi Main.vi");
  EXPECT_EQ(List(lib, 1), "aux.vi Big.vi code.qsb knob.ctl Main.vi");
  EXPECT_EQ(List(Put("NotALibrary", ".vi"), 0), "error 1");
  Path lp = PathOf(lib);
  EXPECT_TRUE(FileIsVILibrary(lp));
  EXPECT_EQ(FDisposePath(lp), kNoErr);
}

TEST_F(LibraryTest, CorruptDirectoriesAreRefused) {
  struct Case {
    const char* fixture;
    MgErr err;
  };
  static const Case kCases[] = {
      {"DirCountPastEnd", kErrEOF}, {"DirNamePastEnd", kErrEOF}, {"DirHugeCount", kErrEOF},
      {"DirShortHeader", kErrEOF},  {"DirBadTag", kErrBadArg},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fixture);
    std::string lib = Put(c.fixture);
    // Listing and opening a member both read the directory, so they have to refuse it with the
    // same error.
    EXPECT_EQ(List(lib, 0), "error " + std::to_string(c.err));
    EXPECT_EQ(OpenMember(lib, "Main.vi"), "error " + std::to_string(c.err));
  }
}

TEST_F(LibraryTest, MembersExpandToMemoryAndToFiles) {
  std::string lib = Put("Library");
  // The id is the member's number in the library, counted from 1 in the order of mode 0.
  EXPECT_EQ(OpenMember(lib, "Main.vi"), "id 1 v04038000");
  EXPECT_EQ(OpenMember(lib, "AUX.VI"), "id 4 v04020000");  // names without case
  EXPECT_EQ(OpenMember(lib, "knob.ctl"), "id 2 v04030000");
  EXPECT_EQ(OpenMember(lib, "none.vi"), "error 7");
  // Below the limit nothing is written; at it the type's temporary file is made.
  std::string tempVI = HostTemp() + "uarc" + std::to_string(SupportProcessNumber()) + ".vi";
  EXPECT_EQ(OpenMember(lib, "Big.vi"), "id 5 v04038000");
  // The limit is exclusive, so setting it to the exact size sends Big.vi to a temporary file while
  // the result stays the same.
  ArcSetMemoryLimit(int32(kVilibBigVISize));
  EXPECT_EQ(OpenMember(lib, "Big.vi"), "id 5 v04038000");
  // The temporary file is the first free name of the pattern, in the temporary directory.
  std::optional<Bytes> disk = ReadFileBytes(tempVI);
  // If the first name of the pattern was taken, the member has gone to another file, so the
  // contents are checked only when this one can be read.
  if (disk) { EXPECT_EQ(Fnv1a(disk->data(), disk->size()), kVilibBigVIHash); }
  // Into a file the caller names, without opening it.
  std::string out = TempName(".out");
  Path member = PathOf(lib + "\\Big.vi");
  Path target = PathOf(out);
  // With no address for a refnum the member is just written to the target, and there is no open
  // file to close.
  EXPECT_EQ(ArcExtractVI(member, target, nullptr, nullptr, nullptr), kNoErr);
  disk = ReadFileBytes(out);
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->size(), kVilibBigVISize);
  EXPECT_EQ(Fnv1a(disk->data(), disk->size()), kVilibBigVIHash);
  MemberInfo info{};
  ASSERT_EQ(ArcGetPathInfo(member, &info), kNoErr);
  EXPECT_EQ(info.type, kTypeVI);
  EXPECT_EQ(info.creator, kCreatorQRVX);
  EXPECT_EQ(info.modDate, 3000000004u);
  EXPECT_EQ(info.createDate, 2900000004u);
  EXPECT_EQ(FDisposePath(member), kNoErr);
  EXPECT_EQ(FDisposePath(target), kNoErr);
  // Shut-down removes the temporary member files.
  EXPECT_EQ(CleanUpArchive(), kNoErr);
  EXPECT_FALSE(ReadFileBytes(tempVI));
}

TEST_F(LibraryTest, BrokenMembersAreErrors) {
  std::string lib = Put("BrokenMembers");
  struct Case {
    const char* member;
    MgErr err;
  };
  // clang-format off
  static const Case kCases[] = {
      {"empty.vi", kErrRsrcFileNotFound}, {"short.vi", kErrEOF}, {"bitmap.vi", kErrEOF},
      {"stored.vi", kErrEOF},             {"huge.vi", kErrEOF},  {"notrsrc.vi", kErrRsrcFileNotFound},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(OpenMember(lib, c.member), "error " + std::to_string(c.err));
    // With limit 0 the damaged members take the way through the file, and the errors must not
    // depend on the way taken.
    ArcSetMemoryLimit(0);  // and through the temporary file
    EXPECT_EQ(OpenMember(lib, c.member), "error " + std::to_string(c.err));
    ArcSetMemoryLimit(kArcDefaultMemoryLimit);
  }
}

TEST_F(LibraryTest, HeldLibraryStaysOpen) {
  std::string lib = Put("Library");
  Path p = PathOf(lib);
  // While the hold lasts, closing a library leaves it open in the cache; releasing the hold is
  // what closes it.
  ArcHoldOpen();
  RsrcRefnum a = 0, b = 0;
  ResType type = 0;
  ASSERT_EQ(ArcOpenLibrary(&a, p, &type, nullptr), kNoErr);
  EXPECT_EQ(type, kTypeVILibrary);
  ASSERT_EQ(ArcCloseLibrary(a), kNoErr);
  ASSERT_EQ(ArcOpenLibrary(&b, p, nullptr, nullptr), kNoErr);
  // The same refnum shows that the file was not opened a second time.
  EXPECT_EQ(a, b);  // served from the cache, still open
  int32 id = 0;
  EXPECT_EQ(ArcLookupMember(b, PStrBuf("code.qsb"), &id, &type), kNoErr);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(type, kTypeSubroutine);
  EXPECT_EQ(ArcReleaseHold(), kNoErr);
  // Released: the cached library was closed.
  EXPECT_NE(ArcLookupMember(b, PStrBuf("code.qsb"), &id, &type), kNoErr);
  // The hold has already been given back once, so a further release has nothing to match it.
  EXPECT_EQ(ArcReleaseHold(), kErrBadArg);  // below 0 is a failure report
  EXPECT_EQ(FDisposePath(p), kNoErr);
}

TEST_F(LibraryTest, WriterRoundTrip) {
  std::string src = Put("Library");
  // TearDown's DeleteFileA cannot remove a folder, so the test empties and removes this one itself
  // at the end.
  std::string dir = TempName(".dir");
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  // Members of the tool's library, extracted as files, go into a library made by the writer.
  std::string mainFile = dir + "\\Main.vi", ctlFile = dir + "\\knob.ctl", qsbFile = dir + "\\code.qsb";
  for (const std::string& f : {mainFile, ctlFile, qsbFile}) {
    // Cutting the folder off the file's path leaves the backslash and the name, which put behind
    // the library's path give the member.
    Path m = PathOf(src + f.substr(dir.size()));
    Path t = PathOf(f);
    ASSERT_EQ(ArcExtractVI(m, t, nullptr, nullptr, nullptr), kNoErr);
    EXPECT_EQ(FDisposePath(m), kNoErr);
    EXPECT_EQ(FDisposePath(t), kNoErr);
  }
  std::string lib = dir + "\\Made.qlb";
  uInt8 text[256];
  ArcPalettePos pos{-1, -1};
  struct Add {
    std::string member, file;
    MgErr err;
    // A number counted from 1 in kStrList14551, with 0 for no message; this is why the checks
    // below subtract 1.
    int32 text;
  };
  const Add adds[] = {
      {"Main.vi", mainFile, kNoErr, 0},
      {"knob.ctl", ctlFile, kNoErr, 0},
      {"code.qsb", qsbFile, kNoErr, 0},
      {"MAIN.vi", mainFile, kErrDupPath, kArcTextExists},
      {"bad?.vi", mainFile, kErrBadArg, kArcTextNoLibName},
      {"x.vi", src, kErrBadArg, kArcTextFileType},  // a library is not a member type
  };
  for (const Add& a : adds) {
    SCOPED_TRACE(a.member);
    Path m = PathOf(lib + "\\" + a.member);
    Path s = PathOf(a.file);
    // Filled with 0xEE so that a success has to write an empty text; a buffer left alone would
    // read as a string of 238 characters.
    std::memset(text, 0xEE, sizeof text);
    // The first round also creates the library. The later rows depend on the earlier ones: MAIN.vi
    // is a duplicate because Main.vi is already in and names are compared without case.
    EXPECT_EQ(ArcAddMember(m, s, &pos, 0, text), a.err);
    std::string want = a.text ? kStrList14551[a.text - 1] : "";
    EXPECT_EQ(TextOfP(text), want);
    EXPECT_EQ(FDisposePath(m), kNoErr);
    EXPECT_EQ(FDisposePath(s), kNoErr);
  }
  // The three refused additions must have left nothing behind in the directory.
  EXPECT_EQ(List(lib, 0), "Main.vi knob.ctl code.qsb");
  EXPECT_EQ(OpenMember(lib, "Main.vi"), "id 1 v04038000");
  EXPECT_EQ(OpenMember(lib, "knob.ctl"), "id 2 v04030000");
  // Extracted again, the members are the bytes that went in.
  std::string back = dir + "\\back.qsb";
  Path m = PathOf(lib + "\\code.qsb");
  Path t = PathOf(back);
  ASSERT_EQ(ArcExtractVI(m, t, nullptr, nullptr, nullptr), kNoErr);
  EXPECT_EQ(ReadFileBytes(back), ReadFileBytes(qsbFile));
  EXPECT_EQ(FDisposePath(m), kNoErr);
  EXPECT_EQ(FDisposePath(t), kNoErr);
  // The library's resources: titles from the library name, palette lists, the name list.
  Path lp = PathOf(lib);
  RsrcRefnum r = 0;
  ASSERT_EQ(ROpenFile(lp, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
  Handle h = nullptr;
  ASSERT_EQ(RGet(r, MakeResType("STR "), 1, &h), kNoErr);
  // The title is the library's file name without its extension, with a fixed word behind it.
  EXPECT_EQ(TextOfP(*h), "Made VIs");
  ASSERT_EQ(RGet(r, MakeResType("STR "), 2, &h), kNoErr);
  EXPECT_EQ(TextOfP(*h), "Made Ctrls");
  ASSERT_EQ(RGet(r, kTypePaletteNames, kArcPaletteVIs, &h), kNoErr);
  // A 32-bit count with its high byte first, then each name with its length in front. Main.vi is
  // the one member of type VI, so the list has one entry.
  EXPECT_EQ(Bytes(*h, *h + AZGetHandleSize(h)), (Bytes{0, 0, 0, 1, 7, 'M', 'a', 'i', 'n', '.', 'v', 'i'}));
  ASSERT_EQ(RGet(r, kTypePalette, kArcPaletteControls, &h), kNoErr);
  // The second word counts the entries, here 1. The entry starts with the member's id, 2 for
  // knob.ctl, and its string DDOUse of 6 characters is filled up with a zero to an even length.
  EXPECT_EQ(Bytes(*h, *h + AZGetHandleSize(h)),
            (Bytes{0, 1, 0, 1, 0, 2, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 6, 'D', 'D', 'O', 'U', 's', 'e', 0}));
  uInt8 s[256];
  ASSERT_EQ(RGetIndString(r, s, 1, 1), kNoErr);
  EXPECT_EQ(TextOfP(s), "Main.vi");
  // A second write under a name differing only in case replaces the member, keeping its id.
  Path ctl = PathOf(ctlFile);
  int32 id = 0;
  // The library is open for writing through r, so the member goes straight into it without
  // ArcAddMember's checks and messages.
  ASSERT_EQ(ArcWriteMember(r, ctl, PStrBuf("KNOB.CTL"), kTypeControl, 0x04038000, &id, 0), kNoErr);
  EXPECT_EQ(id, 2);
  ASSERT_EQ(RCloseFile(r), kNoErr);
  // The listing still shows the old spelling and position, so replacing a member keeps its
  // directory entry.
  EXPECT_EQ(List(lib, 0), "Main.vi knob.ctl code.qsb");
  EXPECT_EQ(FDisposePath(ctl), kNoErr);
  // Removing: a bad mode, copying out, moving out, removing.
  struct Remove {
    const char* member;
    int32 mode;
    MgErr err;
    int32 text;
    // The listing after this step. The rows run in order on one library, so each starts from what
    // the row before it left.
    const char* left;
  };
  const Remove removes[] = {
      {"Main.vi", 3, kErrBadArg, kArcTextBadMode, "Main.vi knob.ctl code.qsb"},
      {"Main.vi", kArcCopyOut, kNoErr, 0, "Main.vi knob.ctl code.qsb"},
      {"knob.ctl", kArcMoveOut, kNoErr, 0, "Main.vi code.qsb"},
      {"Main.vi", kArcRemove, kNoErr, 0, "code.qsb"},
      {"none.vi", kArcRemove, kErrRsrcNotFound, kArcTextRemove, "code.qsb"},
  };
  for (const Remove& rm : removes) {
    SCOPED_TRACE(rm.mode);
    // Named by the mode, so a copy and a move do not write to the same file.
    std::string outName = dir + "\\out" + std::to_string(rm.mode);
    Path mp = PathOf(lib + "\\" + rm.member);
    Path op = PathOf(outName);
    // Marker values: a removal has to replace them with -1 and 0, as checked below.
    pos = {3, 4};
    id = 9;
    std::memset(text, 0xEE, sizeof text);
    EXPECT_EQ(ArcRemoveFile(mp, op, &pos, text, rm.mode, &id), rm.err);
    EXPECT_EQ(TextOfP(text), rm.text ? kStrList14551[rm.text - 1] : "");
    EXPECT_EQ(List(lib, 0), rm.left);
    // Copying and moving out must both leave a file at the target, whether or not the member stays
    // in the library.
    if (rm.err == kNoErr && rm.mode != kArcRemove) { EXPECT_TRUE(ReadFileBytes(outName)); }
    if (rm.err == kNoErr && rm.mode == kArcRemove) {
      EXPECT_EQ(pos.v, -1);
      EXPECT_EQ(id, 0);
    }
    EXPECT_EQ(FDisposePath(mp), kNoErr);
    EXPECT_EQ(FDisposePath(op), kNoErr);
    DeleteFileA(outName.c_str());
  }
  EXPECT_EQ(FDisposePath(lp), kNoErr);
  // RemoveDirectoryA works on an empty folder only, so the files have to go first.
  for (const std::string& f : {mainFile, ctlFile, qsbFile, back, lib}) DeleteFileA(f.c_str());
  RemoveDirectoryA(dir.c_str());
}

TEST_F(LibraryTest, OldPaletteIsConverted) {
  std::string lib = Put("PalmLibrary");
  Path lp = PathOf(lib);
  RsrcRefnum r = 0;
  ASSERT_EQ(ROpenFile(lp, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
  // Starts before the conversion, so the line logged by ArcConvertPALM is caught.
  testkit::DebugCapture debug;
  ASSERT_EQ(ArcConvertPALM(r, kArcPaletteVIs), kNoErr);
  Handle h = nullptr;
  ASSERT_EQ(RGet(r, kTypePalette, kArcPaletteVIs, &h), kNoErr);
  const Bytes plm = {0,   3,   0,    3,    0,    1,    0, 5,   0xFF, 0xFF, 0xFF, 0xFF, 8,    'I', 'n', 's', 't',
                     'r', 'U', 's',  'e',  0,    0,    0, 0,   1,    0xFF, 0xFF, 0xFF, 0xFF, 0,   0,   0,   2,
                     0,   5,   0xFF, 0xFF, 0xFF, 0xFF, 8, 'I', 'n',  's',  't',  'r',  'U',  's', 'e', 0};
  // The header words are 3 and 3, then come three entries. The first has id 1 and takes 18 bytes:
  // 8 bytes of words, the length byte, 8 characters and a zero. The second has id 0, a free slot
  // with an empty string, in 10 bytes. The third has id 2.
  EXPECT_EQ(Bytes(*h, *h + AZGetHandleSize(h)), plm);
  ASSERT_EQ(RGet(r, kTypePaletteNames, kArcPaletteVIs, &h), kNoErr);
  // One name per palette entry. The free slot keeps its place with an empty name, so both lists
  // count alike.
  EXPECT_EQ(Bytes(*h, *h + AZGetHandleSize(h)), (Bytes{0, 0, 0, 3, 4, 'a', '.', 'v', 'i', 0, 4, 'b', '.', 'v', 'i'}));
  ASSERT_EQ(RGet(r, kTypeOldPalette, 0, &h), kNoErr);
  EXPECT_EQ(AZGetHandleSize(h), 4);
  // A 'PALM' with no entries leaves an empty 'PLM2' and 'CPST'.
  ASSERT_EQ(ArcConvertPALM(r, kArcPaletteControls), kNoErr);
  ASSERT_EQ(RGet(r, kTypePalette, kArcPaletteControls, &h), kNoErr);
  EXPECT_EQ(Bytes(*h, *h + AZGetHandleSize(h)), (Bytes{0, 0, 0, 0}));
  ASSERT_EQ(RGet(r, kTypePaletteNames, kArcPaletteControls, &h), kNoErr);
  EXPECT_EQ(Bytes(*h, *h + AZGetHandleSize(h)), (Bytes{0, 0, 0, 0}));
  bool logged = false;
  // Comparing with 0 asks for a line that begins with this text, not one that has it somewhere
  // inside.
  for (const std::string& l : debug.Lines()) logged = logged || l.find("Convert 3.1 PALM:Old VIs") == 0;
  EXPECT_TRUE(logged);
  // Removing a member from the palette frees its slot and drops trailing free slots.
  ASSERT_EQ(ArcRemoveFromPalette(r, 2), kNoErr);
  ASSERT_EQ(RGet(r, kTypePalette, kArcPaletteVIs, &h), kNoErr);
  // The first word stays 3 while the count falls to 1. What follows is the first entry unchanged:
  // 18 bytes from offset 4 of the old palette.
  Bytes one = {0, 3, 0, 1};
  one.insert(one.end(), plm.begin() + 4, plm.begin() + 4 + 18);
  EXPECT_EQ(Bytes(*h, *h + AZGetHandleSize(h)), one);
  ASSERT_EQ(RCloseFile(r), kNoErr);
  EXPECT_EQ(FDisposePath(lp), kNoErr);
}

TEST_F(LibraryTest, ToolArgumentChecks) {
  std::string lib = Put("Library");
  std::string vi = Put("PalmLibrary", ".vi");  // any file that is not a member type
  std::string dir = TempName(".folder");
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  // A real VI source, extracted from the tool's library.
  std::string mainFile = TempName("_Main.vi");
  Path mp = PathOf(lib + "\\Main.vi"), tp = PathOf(mainFile);
  // The cases need a source that would be accepted, so that the error comes from the one argument
  // under test.
  ASSERT_EQ(ArcExtractVI(mp, tp, nullptr, nullptr, nullptr), kNoErr);
  struct Case {
    // The library's path is known only at run time, so the table marks its place and the loop puts
    // it in.
    const char* member;  // "$" the library
    std::string source;
    ArcPalettePos pos;
    // posFlag goes to ArcAddMember as it is; noPos makes the loop pass a null position. The two
    // together are an error without a message text, unlike the other rows.
    bool posFlag, noPos;
    MgErr err;
    int32 text;
  };
  // clang-format off
  const Case kAdds[] = {
      {"$\\n.vi", mainFile, {-1, -1}, true, true, kErrBadArg, 0},   // a flag but no position
      {"rel\\n.vi", mainFile, {-1, -1}, false, false, kErrBadArg, kArcTextNotAbsolute},
      {"$\\n.vi", mainFile, {-2, 0}, true, false, kErrBadArg, kArcTextPosRange},
      {"$\\n.vi", vi, {-1, -1}, false, false, kErrBadArg, kArcTextFileType},
      {"$\\n.vi", TempName(".none"), {-1, -1}, false, false, kErrFileNotFound, kArcTextOpenFile},
  };
  // clang-format on
  uInt8 text[256];
  for (const Case& c : kAdds) {
    SCOPED_TRACE(c.member);
    std::string m = c.member;
    if (m[0] == '$') m = lib + m.substr(1);
    Path p = PathOf(m), s = PathOf(c.source);
    ArcPalettePos pos = c.pos;
    std::memset(text, 0xEE, sizeof text);
    // A position of -1, -1 is accepted, while -2 is out of range once the flag is set.
    EXPECT_EQ(ArcAddMember(p, s, c.noPos ? nullptr : &pos, c.posFlag, text), c.err);
    EXPECT_EQ(TextOfP(text), c.text ? kStrList14551[c.text - 1] : "");
    EXPECT_EQ(FDisposePath(p), kNoErr);
    EXPECT_EQ(FDisposePath(s), kNoErr);
  }
  // A folder where the library should be.
  Path inDir = PathOf(dir + "\\n.vi");
  // The folder itself stands where the library's file would be, so the addition is refused. With
  // sub.qlb in between, the same kind of call makes a new library inside the folder.
  EXPECT_EQ(ArcAddMember(inDir, tp, nullptr, 0, text), kErrBadArg);
  EXPECT_EQ(FDisposePath(inDir), kNoErr);
  EXPECT_EQ(TextOfP(text), kStrList14551[kArcTextDirExists - 1]);
  inDir = PathOf(dir + "\\sub.qlb\\n.vi");
  EXPECT_EQ(ArcAddMember(inDir, tp, nullptr, 0, text), kNoErr);  // a new library in the folder
  EXPECT_EQ(List(dir + "\\sub.qlb", 0), "n.vi");
  EXPECT_EQ(FDisposePath(inDir), kNoErr);
  // Removing out into a folder or over a library is refused, and nothing is removed.
  struct Out {
    std::string target;
    int32 text;
  };
  // The targets are a folder, a file with a library's contents under a .vi name, and the very
  // library that the member would come from.
  const Out kOuts[] = {{dir, kArcTextIsDir}, {vi, kArcTextOverwrite}, {lib, kArcTextOverwrite}};
  for (const Out& o : kOuts) {
    SCOPED_TRACE(o.target);
    Path t = PathOf(o.target);
    // A move would remove the member after writing it, so a refused target must stop the call
    // before either step. The position and the id may be null.
    EXPECT_EQ(ArcRemoveFile(mp, t, nullptr, text, kArcMoveOut, nullptr), kErrBadArg);
    EXPECT_EQ(TextOfP(text), kStrList14551[o.text - 1]);
    EXPECT_EQ(FDisposePath(t), kNoErr);
  }
  EXPECT_EQ(List(lib, 0), "Main.vi knob.ctl code.qsb aux.vi Big.vi");
  // Lookups by library path.
  int32 id = 0;
  Path lp = PathOf(lib);
  EXPECT_EQ(ArcFindVI(lp, PStrBuf("big.VI"), &id), kNoErr);
  EXPECT_EQ(id, 5);
  // Looking up a missing member gives kErrFileNotFound here, while ArcRemoveFile in the round trip
  // answers kErrRsrcNotFound for one.
  EXPECT_EQ(ArcFindVI(lp, PStrBuf("nothing"), &id), kErrFileNotFound);
  MemberInfo info{};
  EXPECT_EQ(ArcGetMemberInfo(lp, PStrBuf("knob.ctl"), &info), kNoErr);
  EXPECT_EQ(info.type, kTypeControl);
  EXPECT_EQ(info.modDate, 3000000001u);
  EXPECT_EQ(FDisposePath(lp), kNoErr);
  EXPECT_EQ(FDisposePath(mp), kNoErr);
  EXPECT_EQ(FDisposePath(tp), kNoErr);
  // The new library is not in the list of temporary names, so it is deleted by hand before its
  // folder can be removed.
  DeleteFileA((dir + "\\sub.qlb").c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
