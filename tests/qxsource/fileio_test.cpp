// Files by refnum on real files in a scratch folder under the test prefix's temporary folder:
// the refnum table, open and create refusals, text and typed byte-stream reads and writes,
// datalog layout, positioning, batches, the conversion of old files, the round trip against
// the files of tools/datalog.py and its corruption rows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "allocate.h"
#include "data.h"
#include "device.h"
#include "fileio.h"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "mgsource/pathbox.h"
#include "resource.h"
#include "setstate.h"
#include "testkit.h"

#include "codeblocks/twofiles.inc"
#include "codevi.h"

namespace {

using testkit::PathBox;
using Bytes = std::vector<uint8_t>;

// ---- descriptors (host order) ----

Bytes Head(int16_t size, uint8_t code) {
  // Bytes 0-1 hold the size of the whole descriptor, byte 2 the type code, and byte 3 stays zero
  // from the vector's initialisation. Nothing patches the size later, so a caller that appends
  // must pass the final size.
  Bytes b(4);
  std::memcpy(b.data(), &size, 2);
  b[2] = code;
  return b;
}
Bytes Scalar(uint8_t code) { return Head(4, code); }
Bytes Str() { return Scalar(kTDString); }
// The layout is the four-byte head, a 16-bit dimension count, one 32-bit word of -1 per dimension,
// then the element's descriptor. A one-dimensional array of a scalar is 6 + 4 + 4 = 14 bytes, a
// two-dimensional one 18.
Bytes Arr(const Bytes& elem, int16_t dims = 1) {
  Bytes b = Head(int16_t(6 + 4 * dims + elem.size()), kTDArray);
  // Makes room for the dimension count after the head. The words and the element are appended
  // behind it, so this has to come before the inserts.
  b.resize(6);
  std::memcpy(b.data() + 4, &dims, 2);
  for (int i = 0; i < dims; ++i) {
    int32_t v = -1;
    b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
  }
  b.insert(b.end(), elem.begin(), elem.end());
  return b;
}
Bytes Clu(std::initializer_list<Bytes> members) {
  // The sizes are summed first because the head needs the total. A cluster of a string and a
  // double takes 6 + 4 + 4 = 14 bytes and a member count of 2.
  size_t total = 6;
  for (const Bytes& m : members) total += m.size();
  Bytes b = Head(int16_t(total), kTDCluster);
  b.resize(6);
  int16_t n = int16_t(members.size());
  std::memcpy(b.data() + 4, &n, 2);
  for (const Bytes& m : members) b.insert(b.end(), m.begin(), m.end());
  return b;
}
// The refnum kind sits in the 16-bit word after the head and the record's descriptor follows it.
// The byte-stream tests pass an empty record and kind 0, which gives a bare six-byte descriptor.
Bytes Ref(const Bytes& rec, uint16_t kind = kRefnumDatalog) {
  Bytes b = Head(int16_t(6 + rec.size()), kTDRefnum);
  b.resize(6);
  std::memcpy(b.data() + 4, &kind, 2);
  b.insert(b.end(), rec.begin(), rec.end());
  return b;
}

// A descriptor in a handle of its own.
struct TypeBox {
  // Owned by the box: made in the constructor and disposed in the destructor, so a TypeBox has to
  // outlive the calls that are given its handle or td().
  Handle h = nullptr;
  explicit TypeBox(const Bytes& b) {
    h = AZNewHandle(int32(b.size()));
    std::memcpy(*h, b.data(), b.size());
  }
  ~TypeBox() { AZDisposeHandle(h); }
  // Dereferences the handle at the time of the call, so take the pointer where it is used and
  // don't keep it.
  TypeDescriptor* td() const { return reinterpret_cast<TypeDescriptor*>(*h); }
  // A copy would hold the same handle, and the two destructors would dispose it twice.
  TypeBox(const TypeBox&) = delete;
  TypeBox& operator=(const TypeBox&) = delete;
};

// ---- data ----

Handle MakeStr(const std::string& s) {
  // A string is a 32-bit length followed by its bytes with no terminator. The caller owns the
  // handle, unless it stores it in a record that is disposed as a whole.
  Handle h = DZNewHandle(int32(4 + s.size()));
  DSPut32(*h, uInt32(s.size()));
  std::memcpy(*h + 4, s.data(), s.size());
  return h;
}
// A null handle or an empty master pointer reads as "", so a read that produced nothing can be
// compared like one that produced an empty string. Zero bytes inside the text survive because the
// length is explicit.
std::string StrOf(Handle h) { return h && *h ? std::string(reinterpret_cast<char*>(*h + 4), DSGet32(*h)) : ""; }
// Size word i of an array's data block. A null handle counts as size 0, which lets the tests treat
// an unallocated array as an empty one.
int32 Dim(Handle h, int i = 0) { return h && *h ? int32(DSGet32(*h + 4 * i)) : 0; }

// The round-trip cases: record i of each kind, as tools/datalog.py makes them.
enum Kind { kI32, kString, kCluster, kBools };
// Indexed by Kind and joined with a count into fixture names such as "i32_300.dtlg", so the order
// must follow the enum.
const char* const kKindNames[] = {"i32", "string", "cluster", "bools"};
Bytes KindType(Kind k) {
  switch (k) {
    case kI32: return Scalar(kTDI32);
    case kString: return Str();
    case kCluster: return Clu({Str(), Scalar(kTDDbl)});
    default: return Arr(Scalar(kTDBoolean));
  }
}
// Multiplies in 64 bits, keeps the low 32 and shifts the range down by 2^31, so no signed overflow
// occurs. Record 0 is -2147483648 and record 1 is 2654435761 - 2147483648 = 506952113.
int32 I32Value(int i) { return int32(int64_t((uint64_t(i) * 2654435761ull) & 0xFFFFFFFFull) - (int64_t(1) << 31)); }
// The tail of zero to four x's makes the record lengths vary: record 7 is "r7xx", record 10 is
// "r10".
std::string StrValue(int i) { return std::string("r").append(std::to_string(i)).append(size_t(i % 5), 'x'); }
// The length is i % 19, so it runs from 0 to 18 and covers both the empty array and one that
// spills into a second 16-bit word. Element k is bit k % 8 of i: record 5 is 1, 0, 1, 0, 0.
std::vector<bool> BoolsValue(int i) {
  std::vector<bool> v;
  for (int k = 0; k < i % 19; ++k) v.push_back(((i >> (k % 8)) & 1) == 1);
  return v;
}
// Elements are packed into 16-bit words in host order, the first one in the top bit: {true, false,
// true} becomes the word 0xA000. The block must start cleared, because the loop sets bits for true
// elements and leaves the rest alone.
Handle MakeBools(const std::vector<bool>& v) {
  // Rounds up to whole words: 0 elements need none, 16 need one, 17 need two.
  int32 words = int32((v.size() + 15) / 16);
  Handle h = DZNewHandleClear(4 + 2 * words);
  DSPut32(*h, uInt32(v.size()));
  for (size_t k = 0; k < v.size(); ++k)
    if (v[k]) {
      uint16_t w;
      std::memcpy(&w, *h + 4 + 2 * (k / 16), 2);
      w = uint16_t(w | (0x8000 >> (k % 16)));
      std::memcpy(*h + 4 + 2 * (k / 16), &w, 2);
    }
  return h;
}
// Unpacks what MakeBools packs, top bit first. A null handle has Dim 0 and gives an empty vector.
std::vector<bool> BoolsOf(Handle h) {
  std::vector<bool> v;
  for (int32 k = 0; k < Dim(h); ++k) {
    uint16_t w;
    std::memcpy(&w, *h + 4 + 2 * (k / 16), 2);
    v.push_back((w & (0x8000 >> (k % 16))) != 0);
  }
  return v;
}

// Writes record i of the kind at p (fresh memory).
void PutValue(Kind k, int i, uint8_t* p) {
  // Fills 4 bytes for the integer, string and boolean kinds and 12 for the cluster. Handles are
  // newly made and whatever p held is overwritten without being disposed, hence the need for fresh
  // memory. Copying a Handle as 4 bytes relies on a 32-bit build.
  switch (k) {
    case kI32: {
      int32 v = I32Value(i);
      std::memcpy(p, &v, 4);
      break;
    }
    case kString: {
      Handle h = MakeStr(StrValue(i));
      std::memcpy(p, &h, 4);
      break;
    }
    case kCluster: {
      Handle h = MakeStr("c" + std::to_string(i));
      double d = i * 0.5;
      std::memcpy(p, &h, 4);
      // The double follows the 4-byte handle directly, with no padding, so it may be misaligned
      // and is copied as bytes.
      std::memcpy(p + 4, &d, 8);
      break;
    }
    case kBools: {
      Handle h = MakeBools(BoolsValue(i));
      std::memcpy(p, &h, 4);
      break;
    }
  }
}
bool SameValue(Kind k, int i, const uint8_t* p) {
  Handle h;
  // For the integer kind these bits are not a handle. That case ignores h and reads the four bytes
  // again as a number.
  std::memcpy(&h, p, 4);
  switch (k) {
    case kI32: {
      int32 v;
      std::memcpy(&v, p, 4);
      return v == I32Value(i);
    }
    case kString: return StrOf(h) == StrValue(i);
    case kCluster: {
      double d;
      std::memcpy(&d, p + 4, 8);
      // Exact comparison is sound here, since halves of small integers have exact binary values.
      return StrOf(h) == std::string("c").append(std::to_string(i)) && d == i * 0.5;
    }
    default: return BoolsOf(h) == BoolsValue(i);
  }
}

// The part before the last backslash. Text without a backslash comes back whole.
std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }
std::string ExeDir() {
  char self[MAX_PATH + 1];
  GetModuleFileNameA(nullptr, self, sizeof self);
  return Folder(self);
}
// Found from the executable's folder, so the tests do not depend on the working directory.
std::string FixtureDir() { return ExeDir() + "\\fixtures\\datalog"; }

std::string ReadBytes(const std::string& path) {
  // Binary mode keeps CR and LF apart. A file that cannot be opened yields an empty string, the
  // same as an empty file.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void WriteBytes(const std::string& path, const std::string& data) {
  // Truncates what was there and writes "\n" as one byte. The stream closes at the end of the
  // function, so the file is complete before a test opens it.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}
// Going through uint8_t keeps bytes of 0x80 and above from being sign-extended into the higher
// bits. Bytes 00 00 02 14 give 532. Four bytes must exist from off on; the function does not
// check.
uint32_t BE32(const std::string& s, size_t off) {
  return uint32_t(uint8_t(s[off])) << 24 | uint32_t(uint8_t(s[off + 1])) << 16 | uint32_t(uint8_t(s[off + 2])) << 8 |
         uint8_t(s[off + 3]);
}

// An array of n records of the kind (from record first on).
Handle RecordArray(Kind k, int first, int n) {
  // The block is a 32-bit count followed by n records, esize bytes apart as TypeDataSize reports
  // for the type. The record handles belong to the array, so callers release it with DisposeArray.
  TypeBox rec{KindType(k)};
  int32 esize = TypeDataSize(rec.td());
  Handle h = DZNewHandleClear(4 + n * esize);
  DSPut32(*h, uInt32(n));
  for (int i = 0; i < n; ++i) PutValue(k, first + i, *h + 4 + i * esize);
  return h;
}
// Passes the slot holding the handle as a range of one value of the array type, so handles inside
// the elements are released along with the array block.
void DisposeArray(const Bytes& arrayType, Handle* h) {
  TypeBox t{arrayType};
  (void)DisposeData(t.td(), h, h + 1);
}

// A scratch folder, the zones balanced, the refnum table made anew.
class FileIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entries left from an earlier test would shift the indices, and several tests expect the
    // first refnum to have index 0.
    DisposeFileRefnumTable();
    char tmp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathA(sizeof tmp, tmp), 0u);
    static int serial = 0;
    // The process id separates test processes running at the same time, and the serial number
    // separates the tests within one process.
    dir_ = std::string(tmp) + "qxfio" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
    // Started after the old table is gone and the folder exists, so the balance covers just what
    // the test itself allocates.
    balance_.emplace();
  }
  void TearDown() override {
    // The table has to go before the balance is closed, because its memory was allocated while the
    // balance was running.
    DisposeFileRefnumTable();
    balance_.reset();
    testkit::RemoveTree(dir_);
  }
  std::string At(const std::string& name) const { return dir_ + "\\" + name; }

  // Opens an existing file as a byte stream (read/write, deny none).
  FileRefnum OpenBytes(const std::string& path) {
    PathBox p{path};
    FileRefnum r = 0;
    // The null record type asks for a byte stream and not a datalog. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value, so after a failure the test carries on with
    // whatever r holds.
    EXPECT_EQ(FileOpenRefnum(p.p, 0, 2, nullptr, 0, &r), kNoErr);
    return r;
  }
  FileRefnum CreateLog(const std::string& path, const TypeBox& rec) {
    PathBox p{path};
    FileRefnum r = 0;
    EXPECT_EQ(NewDatalogFile(p.p, 2, nullptr, nullptr, rec.h, 0, &r, 1), kNoErr);
    return r;
  }
  // The expected code is a parameter so that tests of refused opens can share this helper. The
  // refnum is returned in either case, which lets them check that a refusal left it 0.
  FileRefnum OpenLog(const std::string& path, const TypeBox& rec, MgErr expect = kNoErr, int32 mode = 0) {
    PathBox p{path};
    FileRefnum r = 0;
    EXPECT_EQ(FileOpenRefnum(p.p, mode, 2, rec.h, 0, &r), expect) << path;
    return r;
  }

  std::string dir_;
  // Optional so that it can begin and end at chosen points in SetUp and TearDown instead of with
  // the fixture object.
  std::optional<testkit::ZoneBalance> balance_;
};

// ---- the refnum table ----

using FileRefnums = FileIOTest;

TEST_F(FileRefnums, FirstIndexZeroAndStaleRefnumsRefused) {
  PathBox p{At("a.txt")};
  // A made-up value that the test just compares. The entries are therefore released with
  // FreeFileRefnumRT and not with FileRefClose, which would try to close it.
  File dummy = reinterpret_cast<File>(uintptr_t(0x1234));
  FileRefnum a = 0, b = 0;
  ASSERT_EQ(NewFileRefnumRT(p.p, dummy, &a), kNoErr);
  // The high word of a refnum is its index in the table, and the low word is a nonzero tag.
  EXPECT_EQ(a >> 16, 0u);
  EXPECT_NE(a & 0xFFFF, 0u);
  ASSERT_EQ(FreeFileRefnumRT(a), kNoErr);
  ASSERT_EQ(NewFileRefnumRT(p.p, dummy, &b), kNoErr);
  EXPECT_EQ(b >> 16, 0u) << "the freed entry is taken again";
  // Both refnums have index 0, so the difference must lie in the tag. That is what lets a stale
  // refnum be told from the one that took over its entry.
  EXPECT_NE(a, b);
  File f = nullptr;
  EXPECT_EQ(FileRefnumToFile(a, &f), kErrBadArg);
  EXPECT_EQ(FileRefnumToFile(b, &f), kNoErr);
  EXPECT_EQ(f, dummy);

  static const struct {
    uInt32 refnum;  // 0: a, 1: b, else the number itself
    uInt16 kind;
    int32 valid;
  } kCases[] = {
      {1, 0, 0}, {1, 1, 1}, {1, 2, 1}, {0, 2, 0},           {1, 5, 0},
      {1, 6, 0}, {0, 3, 1}, {2, 4, 1}, {0x7FFF0001u, 2, 0}, {0xFFFF0001u, 1, 0},
  };
  // By the table, kinds 1 and 2 accept the live b and refuse the stale a and the forged numbers.
  // Kinds 3 and 4 accept values without a live entry, here the stale a and the plain number 2.
  // Kinds 0, 5 and 6 refuse even b.
  for (const auto& c : kCases) {
    uInt32 r = c.refnum == 0 ? a : c.refnum == 1 ? b : c.refnum;
    EXPECT_EQ(RefnumIsValid(r, c.kind), c.valid) << std::hex << r << " kind " << c.kind;
  }
  // Checked apart from the table, where 0 in the refnum column stands for a. Kind 3 takes a stale
  // refnum but not zero.
  EXPECT_EQ(RefnumIsValid(0, 3), 0);
  EXPECT_EQ(IsFileRefnum(b), 1);
  // The stale refnum shares its index with b, so freeing by index alone would release b's entry
  // and make the next line fail.
  EXPECT_EQ(FreeFileRefnumRT(a), kErrBadArg);
  EXPECT_EQ(FreeFileRefnumRT(b), kNoErr);
}

TEST_F(FileRefnums, TableFullAnswersMemoryFullAndFailedCopyGivesEntryBack) {
  PathBox p{At("a.txt")};
  File dummy = reinterpret_cast<File>(uintptr_t(0x1234));
  FileRefnum r = 0;
  // A failed path copy: the table is made, the entry is not taken.
  ASSERT_EQ(NewFileRefnumRT(p.p, dummy, &r), kNoErr);
  MemFailNthAllocation(1);
  // Starts at 1 so that the later check for 0 shows the failing call wrote it.
  FileRefnum failed = 1;
  EXPECT_EQ(NewFileRefnumRT(p.p, dummy, &failed), kErrMemFull);
  MemFailNthAllocation(0);
  EXPECT_EQ(failed, 0u);
  FileRefnum next = 0;
  ASSERT_EQ(NewFileRefnumRT(p.p, dummy, &next), kNoErr);
  // Index 1 comes directly after r's index 0, so the failed call did not use up an entry.
  EXPECT_EQ(next >> 16, 1u);
  // Indices 0 and 1 are held by r and next, so filling starts at 2 and ends with the last index,
  // kMaxFileRefnums - 1.
  for (int32 i = 2; i < kMaxFileRefnums; ++i) ASSERT_EQ(NewFileRefnumRT(p.p, dummy, &next), kNoErr) << i;
  EXPECT_EQ(next >> 16, uInt32(kMaxFileRefnums - 1));
  EXPECT_EQ(NewFileRefnumRT(p.p, dummy, &failed), kErrMemFull);
  EXPECT_EQ(failed, 0u);
  // A full table must recover as soon as one entry is freed, and the freed index 0 is the one
  // handed out next.
  ASSERT_EQ(FreeFileRefnumRT(r), kNoErr);
  ASSERT_EQ(NewFileRefnumRT(p.p, dummy, &next), kNoErr);
  EXPECT_EQ(next >> 16, 0u);
  DisposeFileRefnumTable();  // the dummy files are not closed: the entries only go
}

TEST_F(FileRefnums, PathOfDeadRefnum) {
  WriteBytes(At("a.txt"), "x");
  FileRefnum r = OpenBytes(At("a.txt"));
  PathBox out{FEmptyPath(nullptr)};
  ASSERT_EQ(FileRefnumToPath(r, out.p), kNoErr);
  PathBox want{At("a.txt")};
  EXPECT_EQ(FPathCmp(out.p, want.p), 0);
  ASSERT_EQ(FileRefClose(r), kNoErr);
  EXPECT_EQ(FileRefClose(r), kErrBadArg);
  EXPECT_EQ(FileRefnumToPath(r, out.p), kErrBadArg);
  // The refused call still wrote to its output: the path from the earlier success is gone.
  EXPECT_FALSE(FIsPath(out.p));
  // Puts a real path back, so that the check after the next call cannot be met by what the
  // previous one left behind.
  ASSERT_EQ(FPathCopy(out.p, want.p), kNoErr);
  // Unlike FileRefnumToPath, this one reports no error for a dead refnum and answers with the
  // not-a-path value, which the next line tells apart from a real path.
  EXPECT_EQ(FileRefnumPath(r, out.p), kNoErr);
  EXPECT_TRUE(FIsPathOrNotAPath(out.p) && !FIsPath(out.p));
}

// Refused opens and creates: error, refnum 0 and nothing made in the folder.
TEST_F(FileRefnums, HostileOpensAndCreatesRefused) {
  const std::string longName(200, 'n');
  static const struct {
    const char* what;
    int kind;  // 0 null, 1 not-a-path, 2 relative, 3 text below the folder
    const char* rel;
    MgErr err;  // 0: any error
  } kCases[] = {
      {"null", 0, "", kErrBadArg},
      {"not a path", 1, "", kErrBadArg},
      {"relative", 2, "", kErrBadArg},
      {"folder", 3, "", 0},
      {"missing folder", 3, "missing\\a.log", kErrFileNotFound},
      {"overlong", 3, "LONG\\LONG", 0},
      {"device", 3, "AUX", kErrBadArg},
      {"device with extension", 3, "com1.log", kErrBadArg},
      {"device nul", 3, "nul", kErrBadArg},
  };
  TypeBox rec{Scalar(kTDI32)};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string rel = c.rel;
    // The marker becomes two names of 200 characters. Each is short enough for a file name, but
    // together with the separator they make 401 characters and pass MAX_PATH.
    if (rel == "LONG\\LONG") rel = longName + "\\" + longName;
    Path p = nullptr;
    if (c.kind == 1) p = FNotAPath(nullptr);
    if (c.kind == 2) p = FMakePath(nullptr, kRelPath, testkit::PStrOf("a.log").data(), nullptr);
    // An empty rel means the scratch folder itself, so that case tries to open or create a file
    // where a directory stands.
    if (c.kind == 3) {
      std::string t = rel.empty() ? dir_ : At(rel);
      // Turning the text into a path must succeed even for the overlong and device names, so that
      // the refusal is shown to come from the open or create.
      ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(t.data()), int32(t.size()), &p), kNoErr);
    }
    // Each path goes first through the open and then through the create, and both must give the
    // same refusal.
    for (int create = 0; create < 2; ++create) {
      // A nonzero start value shows that the refused call itself sets the refnum to 0.
      FileRefnum r = 0xDEAD;
      MgErr e =
          create ? NewDatalogFile(p, 0, nullptr, nullptr, rec.h, 0, &r, 1) : FileOpenRefnum(p, 0, 0, nullptr, 0, &r);
      if (c.err) {
        EXPECT_EQ(e, c.err) << "create " << create;
      } else {
        EXPECT_NE(e, kNoErr) << "create " << create;
      }
      EXPECT_EQ(r, 0u);
    }
    if (p) FDisposePath(p);
  }
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir_ + "\\*").c_str(), &fd);
  int n = 0;
  if (h != INVALID_HANDLE_VALUE) {
    // Names that begin with a dot are left out of the count, which drops the "." and ".." entries
    // that a folder listing contains.
    do n += fd.cFileName[0] != '.';
    while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  EXPECT_EQ(n, 0);
}

TEST_F(FileRefnums, BadModesRefusedWithoutTouchingTheDisk) {
  PathBox p{At("missing.txt")};
  FileRefnum r = 1;
  EXPECT_EQ(FileOpenRefnum(p.p, 4, 0, nullptr, 0, &r), kErrBadArg);  // not 7: no file was looked for
  EXPECT_EQ(r, 0u);
  // The access mode is valid here and the deny mode is one too high, so each of the two ranges is
  // tested by itself.
  EXPECT_EQ(FileOpenRefnum(p.p, 0, 3, nullptr, 0, &r), kErrBadArg);
  EXPECT_EQ(NewDatalogFile(p.p, 3, nullptr, nullptr, nullptr, 0, &r, 0), kErrBadArg);
  // The refused create must have checked its mode before it made the file.
  EXPECT_EQ(GetFileAttributesA(At("missing.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

int32 NoInputPending() { return 0; }

// A VI (the twofiles code block) opens two files and finishes: both stay open until the VI's
// stop runs its state callbacks, which close them.
TEST_F(FileRefnums, FilesOfCompiledCodeCloseWhenTheVIStops) {
  WriteBytes(At("one.txt"), "1");
  WriteBytes(At("two.txt"), "2");
  ASSERT_EQ(DeviceInit(), kNoErr);
  RunTimeState.runningCount = 1;
  KernelServices services{};
  services.inputPending = NoInputPending;
  KernelSetServices(&services);
  KernelSetDisableExecThreads(1);
  InitExec();
  // Laid over the VI's data space, so the order and width of the fields must match what the
  // twofiles code block reads and writes.
  struct Words {
    uInt32 path[2], refnum[2], err[2];
  };
  testkit::CodeVI v(kCodeBlock_twofiles, sizeof kCodeBlock_twofiles, sizeof(Words));
  PathBox one{At("one.txt")}, two{At("two.txt")};
  auto* w = reinterpret_cast<Words*>(v.Data());
  // The data space receives the raw path pointers while the PathBoxes keep ownership, so both
  // boxes must live until the run is over.
  w->path[0] = uInt32(uintptr_t(one.p));
  w->path[1] = uInt32(uintptr_t(two.p));
  DataSpaceHandle ds = v.ds;
  EnqueueRunQ(&(*ds)->call);
  (void)RunExecSlice(0);
  // The pointer is fetched again after the run and not carried over from before it.
  w = reinterpret_cast<Words*>(v.Data());
  EXPECT_EQ(w->err[0], 0u);
  EXPECT_EQ(w->err[1], 0u);
  EXPECT_TRUE(IsFileRefnum(w->refnum[0]) && IsFileRefnum(w->refnum[1]));
  // Opening with deny-all fails while the file is open elsewhere, so this probes whether the VI
  // still holds it. A successful probe closes its file at once so that it cannot disturb the next
  // one.
  auto denyAll = [](const PathBox& p) {
    File f = nullptr;
    MgErr e = FOpen(&f, p.p, kAccessReadWrite, kDenyAll);
    if (e == kNoErr) (void)FClose(f);
    return e;
  };
  EXPECT_EQ(denyAll(one), kErrFilePerm) << "open while the VI runs";
  // The closing happens here, not at the end of the slice: the probe just before still finds the
  // file held, and the ones after it succeed.
  RunStateCallbacks(v.vi);
  EXPECT_EQ(denyAll(one), kNoErr);
  EXPECT_EQ(denyAll(two), kNoErr);
  EXPECT_FALSE(IsFileRefnum(w->refnum[0]) || IsFileRefnum(w->refnum[1]));
  // The execution state, the running count and the callback table are shared by the whole process,
  // so they are put back for the tests that follow.
  ShutdownExec();
  RunTimeState.runningCount = 0;
  DisposeStateCallbackTable();
}

// ---- byte streams ----

struct TextCase {
  const char* what;
  std::string content;
  int32 startMode, startOffset;  // position mode and offset of the request
  const int32* count;            // nullptr: no count
  uInt32 lineMode, convert;
  std::string text;
  // Expected byte position in the file, not the length of the text. The converted line "ab\n" has
  // three characters but leaves the position at 4, behind the CR LF pair.
  int32 pos;
  MgErr err;
};
const int32 kTen = 10, kHundred = 100, kNone = 0;

TEST_F(FileRefnums, TextReads) {
  // 511 x's make the CR byte 512 and the LF byte 513. A reader working in 512-byte blocks would
  // meet the LF in the next block, and the expected position of 513 shows that the pair is still
  // taken as one line end.
  const std::string crAt512 = std::string(511, 'x') + "\r\nyy";
  // In line mode, CR, LF and CR LF all end a line, a count of 0 or none sets no limit, and text
  // that runs out before a line end is returned with kErrEOF. Without line mode, a missing count
  // reads nothing and a count beyond the end returns what is there with kErrEOF.
  const TextCase kCases[] = {
      {"line", "ab\r\ncd", 0, 0, &kHundred, 1, 0, "ab\r\n", 4, kNoErr},
      {"line converted", "ab\r\ncd", 0, 0, &kHundred, 1, 1, "ab\n", 4, kNoErr},
      {"line, no limit", "ab\rcd", 0, 0, nullptr, 1, 0, "ab\r", 3, kNoErr},
      {"line, count 0", "ab\ncd", 0, 0, &kNone, 1, 0, "ab\n", 3, kNoErr},
      {"line without end", "abcd", 0, 0, nullptr, 1, 0, "abcd", 4, kErrEOF},
      {"CR as byte 512", crAt512, 0, 0, nullptr, 1, 0, crAt512.substr(0, 513), 513, kNoErr},
      {"CR as byte 512 converted", crAt512, 0, 0, nullptr, 1, 1, std::string(511, 'x') + "\n", 513, kNoErr},
      {"10 bytes, 3 before the end", "0123456789", 1, -3, &kTen, 0, 0, "789", 10, kErrEOF},
      {"no count reads nothing", "abc", 0, 0, nullptr, 0, 0, "", 0, kNoErr},
      {"from current", "abcdef", 2, 0, &kTen, 0, 0, "abcdef", 6, kErrEOF},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteBytes(At("t.txt"), c.content);
    FileRefnum r = OpenBytes(At("t.txt"));
    TypeBox ref{Ref({}, 0)};
    TypeBox str{Str()};
    // The call stores the refnum, position and conversion as a request that the following read
    // picks up, so the two must be made in this order on the same thread. Start mode 0 counts from
    // the start of the file, 1 from its end and 2 from the current position.
    ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, uInt16(c.startMode), c.startOffset, nullptr, 0, c.convert), kNoErr);
    // Existing text shows that the read replaces the string, also in the case where it reads
    // nothing.
    Handle s = MakeStr("old");
    int32 pos = -1;
    EXPECT_EQ(FileReadTyped(c.count, c.lineMode, &pos, &s, str.td(), nullptr), c.err);
    EXPECT_EQ(StrOf(s), c.text);
    EXPECT_EQ(pos, c.pos);
    DZDisposeHandle(s);
    ASSERT_EQ(FileRefClose(r), kNoErr);
  }
}

TEST_F(FileRefnums, TypedReadsCutToWholeElements) {
  std::string content;
  // 18 bytes hold four whole 32-bit elements and two bytes over, so a request for five elements
  // ends inside the fifth.
  for (int i = 0; i < 18; ++i) content += char(i);
  WriteBytes(At("n.bin"), content);
  FileRefnum r = OpenBytes(At("n.bin"));
  TypeBox ref{Ref({}, 0)};
  TypeBox i32{Scalar(kTDI32)};
  TypeBox arr{Arr(Scalar(kTDI32))};
  TypeBox arr2{Arr(Scalar(kTDI32), 2)};
  TypeBox sizes2{Clu({Scalar(kTDI32), Scalar(kTDI32)})};
  struct {
    std::vector<int32> count;
    int32 want0, want1;  // sizes read
    MgErr err;
  } const kCases[] = {
      {{5}, 4, 0, kErrEOF},    {{4}, 4, 0, kNoErr},
      {{0}, 0, 0, kNoErr},     {{3, 2}, 2, 2, kErrEOF},  // 4 of 6 elements: two whole rows
      {{1, 5}, 0, 0, kErrEOF},                           // no whole row
  };
  for (const auto& c : kCases) {
    // Gives each case a readable number: {5} is traced as 15, {3, 2} as 23.
    SCOPED_TRACE(c.count.size() * 10 + c.count[0]);
    // Bundled anew for each case with mode 0 and offset 0, so each read starts at the beginning of
    // the file.
    ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, i32.h, 0, 0), kNoErr);
    Handle a = nullptr;
    int32 pos = 0;
    const bool two = c.count.size() == 2;
    // The size argument's type must match the array: one 32-bit count for one dimension, a cluster
    // of two for two.
    EXPECT_EQ(FileReadTyped(c.count.data(), 0, &pos, &a, two ? arr2.td() : arr.td(), two ? sizes2.td() : i32.td()),
              c.err);
    EXPECT_EQ(Dim(a, 0), c.want0);
    if (two) { EXPECT_EQ(Dim(a, 1), c.want1); }
    int32 n = Dim(a, 0) * (two ? Dim(a, 1) : 1);
    for (int32 i = 0; i < n; ++i) {
      int32 v;
      // The elements start behind the size words, at byte 4 for one dimension and byte 8 for two.
      std::memcpy(&v, *a + (two ? 8 : 4) + 4 * i, 4);
      // The file stores the high byte first and the read turns it into host order, so element 1,
      // from bytes 4 to 7, must be 0x04050607.
      EXPECT_EQ(uint32_t(v),
                uint32_t(4 * i) << 24 | uint32_t(4 * i + 1) << 16 | uint32_t(4 * i + 2) << 8 | uint32_t(4 * i + 3));
    }
    if (a) DZDisposeHandle(a);
  }
  // Refused: a count below 0, a mode above 2, a dead refnum; the data emptied.
  Handle s = MakeStr("keep?");
  TypeBox str{Str()};
  const int32 minus = -1;
  // This request is valid in itself, so the refusal that follows can come just from the negative
  // count.
  ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, nullptr, 0, 0), kNoErr);
  EXPECT_EQ(FileReadTyped(&minus, 0, nullptr, &s, str.td(), nullptr), kErrBadArg);
  EXPECT_EQ(StrOf(s), "");
  DZDisposeHandle(s);
  ASSERT_EQ(FileRefClose(r), kNoErr);
  s = MakeStr("keep?");
  // The count is valid this time. What is refused is the refnum from the last bundle, closed two
  // lines above.
  EXPECT_EQ(FileReadTyped(&kTen, 0, nullptr, &s, str.td(), nullptr), kErrBadArg);
  EXPECT_EQ(StrOf(s), "");
  DZDisposeHandle(s);
}

TEST_F(FileRefnums, WritesWithAndWithoutHeader) {
  TypeBox ref{Ref({}, 0)};
  TypeBox str{Str()};
  TypeBox bools{Arr(Scalar(kTDBoolean))};
  Handle s = MakeStr("a\nb");
  // Without a header each boolean is written as its own 16-bit word, 8000 for true and 0000 for
  // false. With one, the count 3 is followed by the elements packed into the single word a000.
  Handle b = MakeBools({true, false, true});
  static const struct {
    int type;  // 0 string, 1 booleans
    uInt32 header, convert;
    const char* hex;
  } kCases[] = {
      {0, 0, 0, "610a62"},           {0, 1, 0, "00000003610a62"}, {0, 0, 1, "610d0a62"},
      {0, 1, 1, "00000004610d0a62"}, {1, 0, 0, "800000008000"},   {1, 1, 0, "00000003a000"},
  };
  // For strings, the header is a 32-bit length with the high byte first, and conversion writes LF
  // as CR LF. The length is that of the converted text: "a\nb" has 3 characters but is stored with
  // a length of 4.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex);
    WriteBytes(At("w.bin"), "");
    FileRefnum r = OpenBytes(At("w.bin"));
    ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, c.type ? bools.h : str.h, 0, c.convert), kNoErr);
    int32 pos = 0;
    EXPECT_EQ(FileWriteTyped(c.type ? &b : &s, c.header, &pos), kNoErr);
    ASSERT_EQ(FileRefClose(r), kNoErr);
    std::string got = ReadBytes(At("w.bin")), hex;
    for (char ch : got) {
      char t[3];
      // Without the uint8_t cast, a byte such as 0x80 would be widened as a negative number and
      // print more than two digits.
      std::snprintf(t, sizeof t, "%02x", uint8_t(ch));
      hex += t;
    }
    EXPECT_EQ(hex, c.hex);
    // For a byte stream the position is in bytes and includes the header.
    EXPECT_EQ(pos, int32(got.size()));
  }
  DZDisposeHandle(s);
  DZDisposeHandle(b);
}

TEST_F(FileRefnums, BooleanWordsReadBackPacked) {
  // The explicit length of 8 is needed because the data contains zero bytes. The words are 8000,
  // 0000, ffff and 0001, and the expected result shows that the top bit alone decides: 0001 reads
  // as false.
  WriteBytes(At("b.bin"), std::string("\x80\x00\x00\x00\xff\xff\x00\x01", 8));
  FileRefnum r = OpenBytes(At("b.bin"));
  TypeBox ref{Ref({}, 0)};
  TypeBox boolean{Scalar(kTDBoolean)};
  TypeBox arr{Arr(Scalar(kTDBoolean))};
  TypeBox i32{Scalar(kTDI32)};
  ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, boolean.h, 0, 0), kNoErr);
  Handle a = nullptr;
  const int32 four = 4;
  EXPECT_EQ(FileReadTyped(&four, 0, nullptr, &a, arr.td(), i32.td()), kNoErr);
  EXPECT_EQ(BoolsOf(a), (std::vector<bool>{true, false, true, false}));
  // Four bytes of size and one 16-bit word: the four file words were packed into one.
  EXPECT_EQ(DZGetHandleSize(a), 6);
  DZDisposeHandle(a);
  ASSERT_EQ(FileRefClose(r), kNoErr);
}

TEST_F(FileRefnums, EndOfFileSetAndReported) {
  WriteBytes(At("e.bin"), "0123456789");
  FileRefnum r = OpenBytes(At("e.bin"));
  TypeBox ref{Ref({}, 0)};
  static const struct {
    uInt16 mode;
    int32 offset, size;
    MgErr err;
  } kCases[] = {
      {1, 0, 10, kNoErr}, {1, -4, 6, kNoErr},     {0, 8, 8, kNoErr},     {2, 3, 3, kNoErr},
      {0, 0, 0, kNoErr},  {0, -1, 0, kErrBadArg}, {3, 0, 0, kErrBadArg},
  };
  int32 pos = 0;
  // Puts the current position at 0, so that the row with mode 2 and offset 3 means size 3.
  ASSERT_EQ(DatalogSeek(r, ref.h, 0, 0, 0, &pos), kNoErr);
  // The rows work on one file and build on each other: its size goes 10, 10, 6, 8, 3, 0. The last
  // two rows are refused and must report a size of 0.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    int32 size = -1;
    EXPECT_EQ(FileEOF(r, ref.h, 0, c.mode, c.offset, &size), c.err);
    EXPECT_EQ(size, c.size);
    int32 real = -1;
    // Mode 1 with offset 0 sets the end where it already is, so the call serves to read the real
    // size without changing it.
    ASSERT_EQ(FileEOF(r, ref.h, 0, 1, 0, &real), kNoErr);
    if (c.err == kNoErr) { EXPECT_EQ(real, c.size); }
  }
  // A seek past the end is clamped and reported.
  EXPECT_EQ(DatalogSeek(r, ref.h, 0, 0, 5, &pos), kErrEOF);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(FileLockRange(r, 0, 0, -1, 1), kErrBadArg);
  EXPECT_EQ(FileLockRange(r, 3, 0, 1, 1), kErrBadArg);
  EXPECT_EQ(FileRefFlush(r), kNoErr);
  ASSERT_EQ(FileRefClose(r), kNoErr);
  EXPECT_EQ(FileRefFlush(r), kErrBadArg);
}

// Each thread has its own request: a bundle made by another thread between a bundle and its
// read does not change what the read takes.
TEST_F(FileRefnums, RequestBundlesArePerThread) {
  WriteBytes(At("a.txt"), "from a");
  WriteBytes(At("b.txt"), "from b");
  FileRefnum a = OpenBytes(At("a.txt")), b = OpenBytes(At("b.txt"));
  TypeBox ref{Ref({}, 0)};
  TypeBox str{Str()};
  ASSERT_EQ(FPBundleRWInputs(a, ref.h, 0, 0, 0, nullptr, 0, 0), kNoErr);
  // If the request were shared, the read below would start at byte 2 of b.txt and give "om b".
  std::thread other([&] { (void)FPBundleRWInputs(b, ref.h, 0, 0, 2, nullptr, 0, 0); });
  // Waiting for the thread makes sure its bundle is done before the read, so the result does not
  // depend on timing.
  other.join();
  Handle s = nullptr;
  EXPECT_EQ(FileReadTyped(&kHundred, 0, nullptr, &s, str.td(), nullptr), kErrEOF);
  EXPECT_EQ(StrOf(s), "from a");
  DZDisposeHandle(s);
  ASSERT_EQ(FileRefClose(a), kNoErr);
  ASSERT_EQ(FileRefClose(b), kNoErr);
}

// Every entry refuses a refnum that is not live: 0, forged, out of the table, or stale.
TEST_F(FileRefnums, DeadRefnumsRefusedEverywhere) {
  WriteBytes(At("a.txt"), "abc");
  FileRefnum live = OpenBytes(At("a.txt"));
  FileRefnum stale = OpenBytes(At("a.txt"));
  ASSERT_EQ(FileRefClose(stale), kNoErr);
  // In order: zero, the live index with a wrong tag, an index seven higher that has no entry, the
  // closed refnum, and index 0x8000 with the live tag, far outside the table.
  const FileRefnum kDead[] = {0, live ^ 0x5A5A, live + (7u << 16), stale, 0x80000000u | (live & 0xFFFF)};
  TypeBox ref{Ref({}, 0)};
  TypeBox str{Str()};
  for (FileRefnum r : kDead) {
    SCOPED_TRACE(r);
    int32 out = -1;
    File f = nullptr;
    EXPECT_EQ(FileRefClose(r), kErrBadArg);
    EXPECT_EQ(FileRefFlush(r), kErrBadArg);
    EXPECT_EQ(DatalogSeek(r, ref.h, 0, 0, 0, &out), kErrBadArg);
    EXPECT_EQ(FileEOF(r, ref.h, 0, 1, 0, &out), kErrBadArg);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(FileLockRange(r, 0, 0, 1, 1), kErrBadArg);
    EXPECT_EQ(FileRefnumToFile(r, &f), kErrBadArg);
    EXPECT_EQ(FreeFileRefnumRT(r), kErrBadArg);
    // Bundling does not check the refnum and succeeds even for a dead one. The refusal comes from
    // the write and the read that use the request.
    ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, str.h, 0, 0), kNoErr);
    Handle s = MakeStr("x");
    EXPECT_EQ(FileWriteTyped(&s, 0, &out), kErrBadArg);
    EXPECT_EQ(FileReadTyped(&kTen, 0, &out, &s, str.td(), nullptr), kErrBadArg);
    DZDisposeHandle(s);
  }
  EXPECT_EQ(ReadBytes(At("a.txt")), "abc");
  ASSERT_EQ(FileRefClose(live), kNoErr);
}

// Elements that hold handles are read one by one; the end of the file stops them.
TEST_F(FileRefnums, StringElementsReadUntilTheEnd) {
  // Three strings with their lengths: "ab", an empty one, and one that claims 5 bytes but has 2
  // before the file ends. The explicit size of 16 keeps the zero bytes.
  WriteBytes(At("s.bin"), std::string("\0\0\0\2ab\0\0\0\0\0\0\0\5cd", 16));
  FileRefnum r = OpenBytes(At("s.bin"));
  TypeBox ref{Ref({}, 0)};
  TypeBox str{Str()};
  TypeBox arr{Arr(Str())};
  TypeBox i32{Scalar(kTDI32)};
  ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, str.h, 0, 0), kNoErr);
  Handle a = nullptr;
  const int32 three = 3;
  int32 pos = 0;
  EXPECT_EQ(FileReadTyped(&three, 0, &pos, &a, arr.td(), i32.td()), kErrEOF);
  // The cut-off third string is dropped and the two complete ones are kept, although the read
  // reports kErrEOF.
  ASSERT_EQ(Dim(a), 2);
  Handle e0, e1;
  std::memcpy(&e0, *a + 4, 4);
  std::memcpy(&e1, *a + 8, 4);
  EXPECT_EQ(StrOf(e0), "ab");
  EXPECT_EQ(StrOf(e1), "");
  DisposeArray(Arr(Str()), &a);
  ASSERT_EQ(FileRefClose(r), kNoErr);
}

// ---- datalog files ----

using Datalogs = FileIOTest;

struct Spy {
  std::vector<uInt32> counts;
  // Static, because the spy is installed as a plain function pointer. The Spy object comes back
  // through the context pointer.
  static void Note(uInt32 count, void* ctx) { static_cast<Spy*>(ctx)->counts.push_back(count); }
};

TEST_F(Datalogs, LayoutOfNewFileFirstRecordAndDeeperTree) {
  TypeBox rec{Str()};
  TypeBox ref{Ref(Str())};
  TypeBox str{Str()};
  FileRefnum r = CreateLog(At("s.log"), rec);
  // The header is 16 bytes: the tag, version 2, the record count and the offset of the root table,
  // the last two still 0. The record's descriptor follows from byte 16 with the high byte of each
  // word first.
  EXPECT_EQ(ReadBytes(At("s.log")), std::string("DTLG\0\0\0\2\0\0\0\0\0\0\0\0\0\4\0\x30", 20));
  const uInt32 d = 4, leaf = 16 + d;
  ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, str.h, 0, 0), kNoErr);
  Handle s = MakeStr("ab");
  int32 pos = 0;
  ASSERT_EQ(FileWriteTyped(&s, 1, &pos), kNoErr);
  EXPECT_EQ(pos, 1);
  std::string b = ReadBytes(At("s.log"));
  // The first write adds a 512-byte table, room for 128 offsets of 4 bytes, and behind it the
  // record: a 4-byte length and "ab".
  ASSERT_EQ(b.size(), leaf + 512 + 6);
  EXPECT_EQ(BE32(b, 8), 1u);
  EXPECT_EQ(BE32(b, 12), leaf);
  EXPECT_EQ(BE32(b, leaf), leaf + 512);
  EXPECT_EQ(b.substr(leaf + 512), std::string("\0\0\0\2ab", 6));
  // Brings the total to 128 records, which fills the first table exactly.
  for (int i = 1; i < 128; ++i) ASSERT_EQ(FileWriteTyped(&s, 1, &pos), kNoErr);
  // The next record needs a second level, and whatever is added goes at the present end of the
  // file: 20 + 512 + 128 * 6 = 1300.
  const uInt32 root = uInt32(ReadBytes(At("s.log")).size());
  ASSERT_EQ(FileWriteTyped(&s, 1, &pos), kNoErr);
  EXPECT_EQ(pos, 129);
  b = ReadBytes(At("s.log"));
  // The header now points to a new root. Its first entry is the old table, left in place, its
  // second a new table directly behind the root, and record 129 comes after that.
  EXPECT_EQ(BE32(b, 12), root);
  EXPECT_EQ(BE32(b, root), leaf);
  EXPECT_EQ(BE32(b, root + 4), root + 512);
  EXPECT_EQ(BE32(b, root + 512), root + 1024);
  EXPECT_EQ(b.size(), root + 1024 + 6);
  int32 count = 0;
  // For a datalog this answers the number of records, and the offset of 77 has no effect on it.
  EXPECT_EQ(FileEOF(r, ref.h, 0, 0, 77, &count), kNoErr);
  EXPECT_EQ(count, 129);
  DZDisposeHandle(s);
  ASSERT_EQ(FileRefClose(r), kNoErr);
}

TEST_F(Datalogs, BatchesEndAtMultiplesOf128) {
  TypeBox rec{Str()};
  TypeBox ref{Ref(Str())};
  TypeBox arr{Arr(Str())};
  FileRefnum r = CreateLog(At("b.log"), rec);
  ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, arr.h, 0, 0), kNoErr);
  Handle first = RecordArray(kString, 0, 100), more = RecordArray(kString, 100, 300);
  int32 pos = 0;
  ASSERT_EQ(FileWriteTyped(&first, 1, &pos), kNoErr);
  Spy spy;
  // Installed after the first write so that the count of 100 is not noted, and removed right after
  // the second because the Spy is a local object.
  SetDatalogHeaderSpy(Spy::Note, &spy);
  EXPECT_EQ(FileWriteTyped(&more, 1, &pos), kNoErr);
  SetDatalogHeaderSpy(nullptr, nullptr);
  // Starting from 100 records, the 300 new ones go out in batches of 28, 128, 128 and 16, and the
  // header's count is brought up to date after each.
  EXPECT_EQ(spy.counts, (std::vector<uInt32>{128, 256, 384, 400}));
  EXPECT_EQ(pos, 400);
  ASSERT_EQ(FileRefClose(r), kNoErr);
  DisposeArray(Arr(Str()), &first);
  DisposeArray(Arr(Str()), &more);
}

TEST_F(Datalogs, SeeksClampAndReadsStopAtTheCount) {
  TypeBox rec{Scalar(kTDI32)};
  TypeBox ref{Ref(Scalar(kTDI32))};
  TypeBox i32{Scalar(kTDI32)};
  TypeBox arr{Arr(Scalar(kTDI32))};
  TypeBox srec{Str()};
  TypeBox sref{Ref(Str())};
  TypeBox sarr{Arr(Str())};
  // Runs the same checks on fixed-size and on variable-length records. Both take 4 bytes in
  // memory, a number or a handle, which is why the code below can step by 4 for either.
  for (int variable = 0; variable < 2; ++variable) {
    SCOPED_TRACE(variable ? "strings" : "i32");
    std::string path = FixtureDir() + (variable ? "\\string_300.dtlg" : "\\i32_300.dtlg");
    const TypeBox& rt = variable ? sref : ref;
    FileRefnum r = OpenLog(path, variable ? srec : rec, kNoErr, 1);
    static const struct {
      uInt16 mode;
      int32 offset, pos;
      MgErr err;
    } kSeeks[] = {
        {0, -3, 0, kErrEOF},   {1, 0, 300, kNoErr}, {1, 5, 300, kErrEOF},    {0, 299, 299, kNoErr},
        {2, -10, 289, kNoErr}, {2, 0, 289, kNoErr}, {3, 0, 289, kErrBadArg},
    };
    // The seeks follow one another on the same refnum: mode 2 with -10 starts from the 299 of the
    // row before and gives 289. A seek outside the records stops at 0 or 300 and reports kErrEOF.
    for (const auto& c : kSeeks) {
      int32 pos = -1;
      EXPECT_EQ(DatalogSeek(r, rt.h, 0, c.mode, c.offset, &pos), c.err) << c.mode << " " << c.offset;
      if (c.err != kErrBadArg) { EXPECT_EQ(pos, c.pos); }
    }
    // 10 records from 295 of 300: 5 and the end.
    ASSERT_EQ(FPBundleRWInputs(r, rt.h, 0, 0, 295, variable ? srec.h : rec.h, 0, 0), kNoErr);
    Handle a = nullptr;
    int32 pos = 0;
    EXPECT_EQ(FileReadTyped(&kTen, 0, &pos, &a, variable ? sarr.td() : arr.td(), i32.td()), kErrEOF);
    ASSERT_EQ(Dim(a), 5);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(SameValue(variable ? kString : kI32, 295 + i, *a + 4 + 4 * i)) << i;
    EXPECT_EQ(pos, 300);
    // At the count: nothing, the end, the data emptied.
    ASSERT_EQ(FPBundleRWInputs(r, rt.h, 0, 2, 0, variable ? srec.h : rec.h, 0, 0), kNoErr);
    // Reuses the array that still holds five records, so a size of 0 afterwards shows that the
    // read emptied it.
    EXPECT_EQ(FileReadTyped(&kTen, 0, &pos, &a, variable ? sarr.td() : arr.td(), i32.td()), kErrEOF);
    EXPECT_EQ(Dim(a), 0);
    DisposeArray(variable ? Arr(Str()) : Arr(Scalar(kTDI32)), &a);
    // One record without a count, from the current record after a seek.
    int32 where = 0;
    // Record 130 lies behind the first 128, so finding it goes through the second offset table.
    ASSERT_EQ(DatalogSeek(r, rt.h, 0, 0, 130, &where), kNoErr);
    ASSERT_EQ(FPBundleRWInputs(r, rt.h, 0, 2, 0, variable ? srec.h : rec.h, 0, 0), kNoErr);
    uint8_t one[4] = {};
    // Without a count the record is read straight into the memory given, with no array around it,
    // so the type passed is the record's own.
    EXPECT_EQ(FileReadTyped(nullptr, 0, &pos, one, variable ? srec.td() : rec.td(), nullptr), kNoErr);
    EXPECT_TRUE(SameValue(variable ? kString : kI32, 130, one));
    EXPECT_EQ(pos, 131);
    if (variable) {
      // The string read into the buffer belongs to the test and has to be released by hand.
      Handle h;
      std::memcpy(&h, one, 4);
      DZDisposeHandle(h);
    }
    ASSERT_EQ(FileRefClose(r), kNoErr);
  }
}

// The round trip: every case of the tool is read back through the refnum entries, then written
// again through them into build/datalog-roundtrip, where the files must equal the tool's.
TEST_F(Datalogs, RoundTripWithTheTool) {
  const std::string outDir = ExeDir() + "\\datalog-roundtrip";
  // The result is ignored because the folder may be there from an earlier run.
  CreateDirectoryA(outDir.c_str(), nullptr);
  // Picked around the table size of 128: none, one, one short of full, full, the first that needs
  // a second level, several tables, and 128 * 128 = 16384, which fills two levels.
  static const int kCounts[] = {0, 1, 127, 128, 129, 300, 16384};
  TypeBox i32{Scalar(kTDI32)};
  for (Kind k : {kI32, kString, kCluster, kBools}) {
    TypeBox rec{KindType(k)};
    TypeBox ref{Ref(KindType(k))};
    TypeBox arr{Arr(KindType(k))};
    const int32 esize = TypeDataSize(rec.td());
    for (int n : kCounts) {
      std::string name = std::string(kKindNames[k]) + "_" + std::to_string(n) + ".dtlg";
      SCOPED_TRACE(name);
      const std::string toolFile = FixtureDir() + "\\" + name;
      FileRefnum r = OpenLog(toolFile, rec, kNoErr, 1);
      ASSERT_NE(r, 0u);
      int32 count = -1;
      EXPECT_EQ(FileEOF(r, ref.h, 0, 0, 0, &count), kNoErr);
      EXPECT_EQ(count, n);
      ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, rec.h, 0, 0), kNoErr);
      Handle a = nullptr;
      int32 pos = -1;
      // Asking for no records of an empty log still counts as reading at the end, so kErrEOF is
      // expected for n = 0.
      EXPECT_EQ(FileReadTyped(&n, 0, &pos, &a, arr.td(), i32.td()), n == 0 ? kErrEOF : kNoErr);
      ASSERT_EQ(Dim(a), n);
      int bad = 0;
      // Differences are counted and checked once, so that a bad file of 16384 records does not
      // print a message for each.
      for (int i = 0; i < n; ++i) bad += !SameValue(k, i, *a + 4 + i * esize);
      EXPECT_EQ(bad, 0);
      // A record at a multiple of 128 and the last one, after seeks.
      for (int at : {128, n - 1}) {
        // Skips record 128 in files that do not have it, and record -1, which n - 1 gives for the
        // empty file.
        if (at < 0 || at >= n) continue;
        int32 where = 0;
        // Seeks backwards from the end: record 128 of 300 is offset -172.
        ASSERT_EQ(DatalogSeek(r, ref.h, 0, 1, at - n, &where), kNoErr);
        EXPECT_EQ(where, at);
        ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 2, 0, rec.h, 0, 0), kNoErr);
        const int32 one = 1;
        Handle b = nullptr;
        EXPECT_EQ(FileReadTyped(&one, 0, &pos, &b, arr.td(), i32.td()), kNoErr);
        EXPECT_TRUE(Dim(b) == 1 && SameValue(k, at, *b + 4));
        DisposeArray(Arr(KindType(k)), &b);
      }
      ASSERT_EQ(FileRefClose(r), kNoErr);

      const std::string mine = outDir + "\\" + name;
      FileRefnum w = CreateLog(mine, rec);
      // The request's type is the array, so the one write that follows appends all n records that
      // were read from the tool's file.
      ASSERT_EQ(FPBundleRWInputs(w, ref.h, 0, 0, 0, arr.h, 0, 0), kNoErr);
      EXPECT_EQ(FileWriteTyped(&a, 1, &pos), kNoErr);
      EXPECT_EQ(pos, n);
      ASSERT_EQ(FileRefClose(w), kNoErr);
      // Compared after the close. EXPECT_TRUE on the comparison keeps a mismatch from printing two
      // large binary files.
      EXPECT_TRUE(ReadBytes(mine) == ReadBytes(toolFile)) << "differs from the tool's file";
      DisposeArray(Arr(KindType(k)), &a);
    }
  }
}

// The corruption rows of tools/datalog.py (corrupt.txt: name, type, records, and the results of
// the open, a read of every record and an append): each refused with its code, the data
// emptied and the file's bytes unchanged.
TEST_F(Datalogs, CorruptionRowsRefused) {
  std::ifstream list(FixtureDir() + "\\corrupt.txt");
  ASSERT_TRUE(list.good());
  std::string line;
  int rows = 0;
  TypeBox i32{Scalar(kTDI32)};
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name, kind;
    int n, open, read, append;
    in >> name >> kind >> n >> open >> read >> append;
    SCOPED_TRACE(name);
    ++rows;
    Kind k = kind == "i32" ? kI32 : kString;
    // The append below may write to the file, so the test works on a copy and leaves the fixture
    // as it is.
    const std::string copy = At(name);
    const std::string before = ReadBytes(FixtureDir() + "\\" + name);
    WriteBytes(copy, before);
    TypeBox rec{KindType(k)};
    TypeBox ref{Ref(KindType(k))};
    TypeBox arr{Arr(KindType(k))};
    FileRefnum r = OpenLog(copy, rec, MgErr(open));
    if (open != 0) {
      EXPECT_EQ(r, 0u);
    } else {
      ASSERT_NE(r, 0u);
      ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, rec.h, 0, 0), kNoErr);
      // Three records are put in beforehand, so that a size of 0 after the read shows the data was
      // emptied.
      Handle a = RecordArray(k, 0, 3);
      int32 pos = -1;
      EXPECT_EQ(FileReadTyped(&n, 0, &pos, &a, arr.td(), i32.td()), MgErr(read));
      EXPECT_EQ(Dim(a), 0) << "the data emptied";
      DisposeArray(Arr(KindType(k)), &a);
      int32 where = 0;
      (void)DatalogSeek(r, ref.h, 0, 1, -1, &where);
      // A negative value in the list means that no append is tried for this row.
      if (append >= 0) {
        ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, rec.h, 0, 0), kNoErr);
        // Four bytes are enough because the rows are of the integer or string kind, never the
        // 12-byte cluster.
        uint8_t one[4];
        PutValue(k, 7, one);
        EXPECT_EQ(FileWriteTyped(one, 1, &pos), MgErr(append));
        TypeBox t{KindType(k)};
        (void)DisposeData(t.td(), one, one + 4);
      }
      ASSERT_EQ(FileRefClose(r), kNoErr);
    }
    // Covers refused appends, rows without one and files that did not open. Where the append is
    // expected to succeed, the file is allowed to change.
    if (append != 0) { EXPECT_TRUE(ReadBytes(copy) == before) << "the file changed"; }
  }
  // A list with comments alone would otherwise pass without having checked a thing.
  EXPECT_GT(rows, 0);
}

// Old-format records of an odd size lie s + 1 apart: a block read with the old padding finds each.
TEST_F(Datalogs, OldPaddingBlockReadOfOddRecords) {
  // Opened as a byte stream, since opening a version 1 file as a datalog brings up the question
  // about conversion. The datalog refnum type in the bundle still makes the positions count
  // records.
  FileRefnum r = OpenBytes(FixtureDir() + "\\old_odd.dtlg");
  const Bytes odd = Clu({Scalar(kTDI32), Scalar(kTDU8)});
  TypeBox rec{odd};
  TypeBox ref{Ref(odd)};
  TypeBox arr{Arr(odd)};
  TypeBox i32{Scalar(kTDI32)};
  ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 0, rec.h, 0, 0), kNoErr);
  Handle a = nullptr;
  const int32 nine = 9;
  int32 pos = 0;
  EXPECT_EQ(FileReadTypedOpts(&nine, 0, &pos, &a, arr.td(), i32.td(), kReadOptOldPad), kNoErr);
  ASSERT_EQ(Dim(a), 9);
  for (int i = 0; i < 9; ++i) {
    int32 v;
    // In memory the records lie 5 bytes apart, the packed size of a 32-bit and an 8-bit number.
    // The extra byte exists just in the old file.
    std::memcpy(&v, *a + 4 + 5 * i, 4);
    EXPECT_EQ(v, i * 3 - 7) << i;
    EXPECT_EQ((*a)[4 + 5 * i + 4], uInt8(i)) << i;
  }
  EXPECT_EQ(pos, 9);
  // Seeking to a record finds it at 16 + d + n (s + 1) as well.
  int32 where = 0;
  ASSERT_EQ(FPBundleRWInputs(r, ref.h, 0, 0, 4, rec.h, 0, 0), kNoErr);
  uint8_t one[5] = {};
  EXPECT_EQ(FileReadTypedOpts(nullptr, 0, &where, one, rec.td(), nullptr, kReadOptOldPad), kNoErr);
  int32 v;
  std::memcpy(&v, one, 4);
  // Record 4 holds 4 * 3 - 7 = 5 in its first member and its own index in the second.
  EXPECT_EQ(v, 5);
  EXPECT_EQ(one[4], 4);
  DZDisposeHandle(a);
  ASSERT_EQ(FileRefClose(r), kNoErr);
}

// The conversion of a version 1 file: asked, then done in place; refused; or of another type.
TEST_F(Datalogs, OldFilesConvertedAfterTheQuestion) {
  RsrcRefnum rt = 0;
  ASSERT_EQ(RInit(), kNoErr);
  RSetExecutablePath((ExeDir() + "\\quarvex.exe").c_str());
  ASSERT_EQ(ROpenPath(nullptr, kRsrcReadOnly, &rt), kNoErr);
  // The path was needed to open the resource file through the null path above. It is taken back at
  // once so that later opens do not see it.
  RSetExecutablePath(nullptr);
  // Kept so that the global can be restored at the end of the test.
  const int32 savedRsrc = RunTimeState.runTimeRsrc;
  RunTimeState.runTimeRsrc = rt;
  static const struct {
    const char* file;
    Kind kind;  // the odd cluster is {i32, u8}
    bool odd;
  } kCases[] = {{"old_i32.dtlg", kI32, false}, {"old_string.dtlg", kString, false}, {"old_odd.dtlg", kI32, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    Bytes type = c.odd ? Clu({Scalar(kTDI32), Scalar(kTDU8)}) : KindType(c.kind);
    TypeBox rec{type};
    const std::string copy = At(c.file);
    const std::string old = ReadBytes(FixtureDir() + "\\" + c.file);
    // The expected result has the same name with "old" replaced by "new", such as new_i32.dtlg.
    const std::string converted = ReadBytes(FixtureDir() + "\\" + std::string(c.file).replace(0, 3, "new"));
    // Refused: 43, the file as it was.
    WriteBytes(copy, old);
    testkit::ClearAlerts();
    testkit::SetAlertAnswer(2);
    EXPECT_EQ(OpenLog(copy, rec, kErrCancelled), 0u);
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_NE(testkit::Alerts()[0].find("The datalog \"" + copy + "\" must be converted"), std::string::npos)
        << testkit::Alerts()[0];
    EXPECT_TRUE(ReadBytes(copy) == old);
    // Another record type: 71 without a question.
    TypeBox other{Scalar(kTDDbl)};
    // Forgets the question recorded by the refused open, so that an empty list proves the type is
    // compared before anything is asked.
    testkit::ClearAlerts();
    EXPECT_EQ(OpenLog(copy, other, kErrDatalogType), 0u);
    EXPECT_TRUE(testkit::Alerts().empty());
    // "Convert": the refnum names the converted file, which holds the same records.
    testkit::SetAlertAnswer(1);
    FileRefnum r = OpenLog(copy, rec);
    ASSERT_NE(r, 0u);
    ASSERT_EQ(FileRefClose(r), kNoErr);
    EXPECT_TRUE(ReadBytes(copy) == converted) << "not the tool's version 2 file";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir_ + "\\tmp*").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "a temporary file was left";
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
  {
    // A conversion that fails (a record that cannot be read) leaves the original as it was and
    // no temporary file.
    SCOPED_TRACE("failed conversion");
    std::string old = ReadBytes(FixtureDir() + "\\old_string.dtlg");
    // The 16-byte header and the 4-byte string descriptor put the first offset table at byte 20,
    // so its first entry is the position of record 0.
    const uint32_t rec0 = BE32(old, 20);
    // Overwrites the record's length with 0x7fffffff, far more than the file holds, so reading it
    // during the conversion runs into the end of the file.
    old.replace(rec0, 4, "\x7f\xff\xff\xff");
    const std::string copy = At("bad_old.dtlg");
    WriteBytes(copy, old);
    TypeBox rec{Str()};
    // Answers with "Convert", so that the conversion really starts and fails part of the way.
    testkit::SetAlertAnswer(1);
    EXPECT_EQ(OpenLog(copy, rec, kErrEOF), 0u);
    EXPECT_TRUE(ReadBytes(copy) == old);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir_ + "\\tmp*").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "a temporary file was left";
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
  testkit::SetAlertAnswer(1);
  // The global gets its old value back before the file is closed, so that it does not go on naming
  // a closed resource file.
  RunTimeState.runTimeRsrc = savedRsrc;
  EXPECT_EQ(RCloseFile(rt), kNoErr);
}

}  // namespace
