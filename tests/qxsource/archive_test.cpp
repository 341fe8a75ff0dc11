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
#include "testkit.h"
#include "vilib_fixtures.inc"

namespace {

using Bytes = std::vector<uInt8>;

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

uInt32 Fnv1a(const uInt8* p, size_t n) {
  uInt32 h = 0x811C9DC5u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

std::string HostTemp() {
  char buf[MAX_PATH];
  GetTempPathA(sizeof buf, buf);
  return buf;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(bytes.empty() || WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr));
  CloseHandle(f);
}

std::optional<Bytes> ReadFileBytes(const std::string& path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  Bytes out(size_t(GetFileSize(f, nullptr)));
  DWORD got = 0;
  if (!out.empty()) ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr);
  CloseHandle(f);
  return out;
}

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
    base_ = HostTemp() + "qxarc" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    std::string warm = base_ + ".warm";
    WriteFileBytes(warm, {1});
    Path wp = PathOf(warm);
    Handle h = nullptr;
    ASSERT_EQ(ArcCompressFile(wp, &h), kNoErr);
    ASSERT_EQ(AZDisposeHandle(h), kNoErr);
    ASSERT_EQ(FDisposePath(wp), kNoErr);
    DeleteFileA(warm.c_str());
    ArcSetMemoryLimit(kArcDefaultMemoryLimit);
    balance_.emplace();
  }
  void TearDown() override {
    balance_.reset();
    ArcSetMemoryLimit(-1);
    for (const std::string& f : files_) DeleteFileA(f.c_str());
  }
  std::string TempName(const std::string& suffix) {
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
    if (!h) return {};
    Bytes out = BytesOf(h);
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
    return out;
  }
  // Expands into memory when allowed; the bytes, or the error as text.
  std::string ExpandToMemory(const Bytes& packed, Bytes* out) {
    Handle c = HandleOf(packed);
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
    if (!image) return "no image";
    *out = BytesOf(image);
    EXPECT_EQ(AZDisposeHandle(image), kNoErr);
    return "memory";
  }
  std::string base_;
  std::vector<std::string> files_;
  std::optional<testkit::ZoneBalance> balance_;
};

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
  ArcSetMemoryLimit(1000);
  Handle c = HandleOf(packed);
  std::string target = TempName(".big");
  Path tp = PathOf(target);
  Handle image = nullptr;
  File f = nullptr;
  ASSERT_EQ(ArcUncompress(c, tp, &f, &image), kNoErr);
  EXPECT_EQ(image, nullptr);
  ASSERT_NE(f, nullptr);
  int32 eof = 0;
  EXPECT_EQ(FGetEOF(f, &eof), kNoErr);
  EXPECT_EQ(uInt32(eof), kVilibBigMemberSize);
  EXPECT_EQ(FClose(f), kNoErr);
  std::optional<Bytes> disk = ReadFileBytes(target);
  ASSERT_TRUE(disk);
  EXPECT_EQ(*disk, mem);
  // Compressing the expanded file gives the tool's bytes again.
  Handle again = nullptr;
  ASSERT_EQ(ArcCompressFile(tp, &again), kNoErr);
  EXPECT_TRUE(BytesOf(again) == packed);
  EXPECT_EQ(AZDisposeHandle(again), kNoErr);
  EXPECT_EQ(AZDisposeHandle(c), kNoErr);
  EXPECT_EQ(FDisposePath(tp), kNoErr);
}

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
  ASSERT_EQ(ArcUncompress(c, tp, nullptr, nullptr), kNoErr);
  EXPECT_EQ(ReadFileBytes(target), std::optional<Bytes>(data));
  EXPECT_EQ(AZDisposeHandle(c), kNoErr);
  EXPECT_EQ(FDisposePath(tp), kNoErr);
}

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
    Handle h = c.packed.empty() ? AZNewHandle(0) : HandleOf(c.packed);
    std::string target = TempName(".bad");
    Path tp = PathOf(target);
    Handle image = reinterpret_cast<Handle>(0xDEADBEEF);
    File f = reinterpret_cast<File>(0xDEADBEEF);
    EXPECT_EQ(ArcUncompress(h, tp, &f, &image), c.err);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(f, nullptr);
    f = reinterpret_cast<File>(0xDEADBEEF);
    EXPECT_EQ(ArcUncompress(h, tp, &f, nullptr), c.err);
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(ReadFileBytes(target)) << "a file was made";
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
    EXPECT_EQ(FDisposePath(tp), kNoErr);
  }
  // Bits past the length in the last bitmap byte mark nothing.
  Bytes out;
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
  EXPECT_EQ(ArcCompressFile(missing, nullptr), kErrBadArg);
  // A target in a folder that does not exist: the expansion's error, no open file.
  Handle c = HandleOf({0, 0, 0, 1, 1, 9});
  Path bad = PathOf(base_ + ".nofolder\\x.vi");
  File f = reinterpret_cast<File>(0xDEADBEEF);
  EXPECT_EQ(ArcUncompress(c, bad, &f, nullptr), kErrFileNotFound);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(AZDisposeHandle(c), kNoErr);
  EXPECT_EQ(FDisposePath(bad), kNoErr);
  EXPECT_EQ(FDisposePath(missing), kNoErr);
}

}  // namespace
