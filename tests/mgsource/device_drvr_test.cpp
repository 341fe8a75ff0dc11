// Driver code from files: relocatable 'DRVR' images prepared as external code, loaded by the
// device manager from 'QXSB' files of the library directory, reading and writing through them
// both ways; the preparation's refusals and the loader's logged failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bigend.h"
#include "device.h"
#include "extcode.h"
#include "filemgr.h"
#include "memory.h"
#include "pathbox.h"
#include "resource.h"
#include "testkit.h"

namespace {

using testkit::PathBox;
using Bytes = std::vector<uInt8>;

// The simulated driver: its entries are this program's functions, its image only the header,
// the entry table and an init entry (mov eax, table; ret) whose table address is relocated.
struct {
  int32 opens, closes, primes, polls, kills;
  std::vector<DevParamBlock*> pending;
} gFile;

int32 FileOpen(DeviceRecHandle, void*, uInt32, int32) {
  ++gFile.opens;
  return 0;
}
int32 FilePrime(DevParamBlock* pb) {
  ++gFile.primes;
  if (pb->code == kDevReqKill) {
    ++gFile.kills;
    std::erase(gFile.pending, reinterpret_cast<DevKillBlock*>(pb)->target);
    pb->result = 0;
    return 0;
  }
  pb->result = kDevPending;  // every request finishes at the next poll
  gFile.pending.push_back(pb);
  return 0;
}
int32 FilePoll(int32) {
  ++gFile.polls;
  if (gFile.pending.empty()) return 0;
  for (DevParamBlock* pb : gFile.pending) pb->result = 0;
  gFile.pending.clear();
  return 1;
}
int32 FileClose(DeviceRecHandle, int32) {
  ++gFile.closes;
  return 0;
}

struct ImageShape {
  uInt32 version = kRelocImageVersion;
  const char* kind = "DRVR";
  uInt32 relocAt = 73;  // the init entry's immediate operand
  uInt32 entry = 72;
  uInt32 cut = 0;         // bytes cut from the end of the resource
  int32 reloc16At = -1;   // a second relocation, of the 16-bit word there (-1: none)
  int32 relocTable = -1;  // the relocation table's offset instead of the one after the image
  int32 paragraphs = -1;  // header paragraphs instead of the header's
  int32 pages = -1;       // page count instead of 1
};

constexpr uInt32 kTableAt = 56, kCodeAt = 72, kImageSize = 78, kHeader = 32;

Bytes MakeImage(const ImageShape& s) {
  Bytes r(kHeader + kImageSize + 8, 0);
  auto le16 = [&](uInt32 at, uInt32 v) { r[at] = uInt8(v), r[at + 1] = uInt8(v >> 8); };
  auto le32 = [&](uInt32 at, uInt32 v) { le16(at, v & 0xFFFF), le16(at + 2, v >> 16); };
  le16(0, kRelocImageMagic);
  le16(2, kHeader + kImageSize);  // bytes of the last (only) page
  le16(4, s.pages >= 0 ? uInt32(s.pages) : 1);
  le16(6, s.reloc16At >= 0 ? 2 : 1);
  le16(8, s.paragraphs >= 0 ? uInt32(s.paragraphs) : kHeader / 16);
  le32(20, s.entry);
  le16(24, s.relocTable != -1 ? uInt32(s.relocTable) : kHeader + kImageSize);  // after the image
  uInt8* im = r.data() + kHeader;
  std::memcpy(im + 8, s.kind, 4);
  BEPut32(im + 12, s.version);
  void* entries[4] = {reinterpret_cast<void*>(FileOpen), reinterpret_cast<void*>(FilePrime),
                      reinterpret_cast<void*>(FilePoll), reinterpret_cast<void*>(FileClose)};
  std::memcpy(im + kTableAt, entries, sizeof entries);
  const uInt8 code[6] = {0xB8, kTableAt, 0, 0, 0, 0xC3};  // mov eax, imm32; ret
  std::memcpy(im + kCodeAt, code, sizeof code);
  le32(kHeader + kImageSize, 0x80000000u | s.relocAt);
  if (s.reloc16At >= 0) le32(kHeader + kImageSize + 4, uInt32(s.reloc16At));
  else r.resize(r.size() - 4);
  r.resize(r.size() - s.cut);
  return r;
}

Handle HandleOf(const Bytes& b) {
  Handle h = nullptr;
  EXPECT_EQ(AZPtrToHandle(b.data(), &h, int32(b.size())), kNoErr);
  return h;
}

int32 CountTempLibraries() {
  char dir[MAX_PATH + 1];
  GetTempPathA(sizeof dir, dir);
  WIN32_FIND_DATAA fd;
  HANDLE f = FindFirstFileA((std::string(dir) + "qxsb*.tmp").c_str(), &fd);
  int32 n = 0;
  if (f != INVALID_HANDLE_VALUE) {
    do ++n;
    while (FindNextFileA(f, &fd));
    FindClose(f);
  }
  return n;
}

TEST(ExtCode, RelocatableImagesArePreparedOrRefused) {
  struct Case {
    const char* what;
    ImageShape image;
    MgErr want;
  };
  static const Case kCases[] = {
      {"version 2", {}, kNoErr},
      {"version 1", {.version = 1}, kErrExtCodeOld},
      {"version 3", {.version = 3}, kErrExtCodeNewer},
      {"relocation at the image's end", {.relocAt = kImageSize}, kErrExtCodeOffset},
      {"relocation crossing the end", {.relocAt = kImageSize - 3}, kErrExtCodeOffset},
      {"relocation at the last word", {.relocAt = kImageSize - 4}, kNoErr},
      {"entry past the image", {.entry = kImageSize}, kErrExtCodeOffset},
      {"relocation table cut", {.cut = 2}, kErrExtCodeFormat},
      {"image cut", {.cut = 20}, kErrExtCodeFormat},
      {"16-bit relocation at the last byte", {.reloc16At = kImageSize - 1}, kErrExtCodeOffset},
      {"16-bit relocation at the last word", {.reloc16At = kImageSize - 2}, kNoErr},
      {"negative relocation-table offset", {.relocTable = -4}, kErrExtCodeFormat},
      {"header paragraphs past the resource", {.paragraphs = 100}, kErrExtCodeFormat},
      {"pages 0 with last-page bytes", {.pages = 0}, kErrExtCodeFormat},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    Handle h = HandleOf(MakeImage(c.image));
    void* code = reinterpret_cast<void*>(1);
    ASSERT_EQ(PrepExternalCode(h, &code, 0, 11, 22), c.want);
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);  // the resource stays the caller's
    if (c.want) {
      EXPECT_EQ(code, nullptr);
      continue;
    }
    auto* hdr = static_cast<QXSBHeader*>(code);
    EXPECT_EQ(hdr->kind, MakeResType("DRVR"));
    EXPECT_EQ(hdr->entry, static_cast<uInt8*>(code) + kCodeAt);
    EXPECT_EQ(hdr->self, hdr->entry);
    EXPECT_EQ(hdr->callerWord1, 11u);
    EXPECT_EQ(hdr->callerWord2, 22u);
    EXPECT_EQ(hdr->module, nullptr);
    if (c.image.relocAt == 73 && c.image.reloc16At < 0) {
      // The relocated init entry runs from executable memory and answers the table.
      void** table = reinterpret_cast<void** (*)()>(hdr->entry)();
      EXPECT_EQ(table, reinterpret_cast<void**>(static_cast<uInt8*>(code) + kTableAt));
      EXPECT_EQ(table[2], reinterpret_cast<void*>(FilePoll));
    }
    UnloadExternalCode(code);
  }
}

// A 16-bit relocation adds the low 16 bits of the image's address to the word it names, carries
// nothing into the next word and changes nothing else of the image.
TEST(ExtCode, SixteenBitRelocationAddsTheAddressLowHalfToItsWordAlone) {
  constexpr uInt32 kAt = 60;  // inside the entry table: a word whose sum carries
  ImageShape shape{.reloc16At = int32(kAt)};
  Bytes bytes = MakeImage(shape);
  bytes[kHeader + kAt] = 0xFF, bytes[kHeader + kAt + 1] = 0xFF;
  Handle h = HandleOf(bytes);
  void* code = nullptr;
  ASSERT_EQ(PrepExternalCode(h, &code, 0, 11, 22), kNoErr);
  const uInt8* image = static_cast<const uInt8*>(code);
  const uInt8* source = bytes.data() + kHeader;
  const uInt32 base = uInt32(uintptr_t(code));
  EXPECT_EQ(uInt32(image[kAt] | image[kAt + 1] << 8), (0xFFFFu + base) & 0xFFFF);
  for (uInt32 i = 0; i < kImageSize; ++i) {
    // The header words preparation writes, the 32-bit relocation's word and the 16-bit one.
    bool written = (i >= 16 && i < 20) || (i >= 24 && i < 44) || (i >= 73 && i < 77) || i == kAt || i == kAt + 1;
    if (!written) { EXPECT_EQ(image[i], source[i]) << "byte " << i; }
  }
  uInt32 relocated = 0;
  std::memcpy(&relocated, image + 73, 4);
  uInt32 was = 0;
  std::memcpy(&was, source + 73, 4);
  EXPECT_EQ(relocated, was + base);
  UnloadExternalCode(code);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST(ExtCode, LibraryImageThatDoesNotLoadLeavesNoTemporaryFile) {
  int32 before = CountTempLibraries();
  Handle h = HandleOf(Bytes(300, 0x5A));
  void* code = nullptr;
  EXPECT_EQ(PrepExternalCode(h, &code, 0, 0, 0), kErrExtCodeFormat);
  EXPECT_EQ(code, nullptr);
  EXPECT_EQ(CountTempLibraries(), before);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

class DriverFileTest : public ::testing::Test {
 protected:
  static std::string& Dir() {
    static std::string d;
    return d;
  }
  static MgErr LibDir(Path p) {
    Path out = p;
    return FTextToPath(reinterpret_cast<const uInt8*>(Dir().data()), int32(Dir().size()), &out);
  }
  void SetUp() override {
    ASSERT_EQ(RInit(), kNoErr);
    ASSERT_EQ(DeviceInit(), kNoErr);
    char tmp[MAX_PATH + 1];
    GetTempPathA(sizeof tmp, tmp);
    Dir() = std::string(tmp) + "qxdrvr" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(Dir().c_str(), nullptr);
    DeviceSetLibDirProc(LibDir);
    gFile = {};
  }
  void TearDown() override {
    DeviceSetLibDirProc(nullptr);
    DeviceSetAsyncCalls(0);
    for (const auto& f : files_) DeleteFileA(f.c_str());
    RemoveDirectoryA(Dir().c_str());
  }
  // A driver file: file type, then one resource of that type and name holding the image.
  void WriteDriver(const std::string& file, const char* fileType, const std::string& rsrcName, const Bytes& image) {
    std::string full = Dir() + "\\" + file;
    files_.push_back(full);
    PathBox p(full);
    ASSERT_EQ(RCreateFile(p.p, true, MakeResType("QRVX"),
                          MakeResType(fileType[0], fileType[1], fileType[2], fileType[3]), 0666),
              kNoErr);
    RsrcRefnum r = 0;
    ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
    std::vector<uInt8> name(rsrcName.size() + 1);
    name[0] = uInt8(rsrcName.size());
    std::memcpy(name.data() + 1, rsrcName.data(), rsrcName.size());
    ASSERT_EQ(RAdd(HandleOf(image), r, MakeResType("QXSB"), 0, name.data()), kNoErr);
    ASSERT_EQ(RCloseFile(r), kNoErr);
  }
  std::vector<std::string> files_;
};

const uInt8 kFileDrv[] =
    "\x07"
    "FileDrv";

struct Block {
  DevParamBlock header;
  uInt32 count;
};

int32 gFired;
void CountFiring(uInt32) { ++gFired; }

TEST_F(DriverFileTest, DriverFromAFileServesUnitsBothWays) {
  WriteDriver("FileDrv", "QXSB", "filedrv", MakeImage({}));
  MgErr err = 1;
  DeviceRecHandle one = DeviceOpen(kFileDrv, 1, &err);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(err, kNoErr);
  DeviceRecHandle two = DeviceOpen(kFileDrv, 2, &err);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ((**one).driver, (**two).driver);  // loaded once, shared
  EXPECT_EQ((**one).driver->useCount, 2u);
  EXPECT_EQ((**one).driver->tag, kDriverTag);
  // The driver's code is handed the routine table, the program's export.
  uInt32 table = uInt32(reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleA(nullptr), "QXRTTable")));
  EXPECT_NE(table, 0u);
  EXPECT_EQ((**one).driver->callerWord2, table);
  EXPECT_EQ(gFile.opens, 2);

  // Synchronous: the call returns only after a poll has finished the request.
  Block pb{};
  EXPECT_EQ(DeviceRead(one, &pb.header, 0, 0, 0), 0);
  EXPECT_EQ(pb.header.code, kDevReqRead);
  EXPECT_GE(gFile.polls, 1);
  EXPECT_EQ((**one).pending, nullptr);

  // Asynchronous: pending at return, finished by a later poll, which fires the occurrence.
  DeviceSetAsyncCalls(1);
  Occurrence occ = NewOccurrence();
  OccurHandler handler = NewOccurHandler(occ, CountFiring, 0);
  ASSERT_NE(handler, nullptr);
  ASSERT_EQ(OnOccurrence(handler, 0), kNoErr);
  gFired = 0;
  Block wb{};
  EXPECT_EQ(DeviceWrite(two, &wb.header, 0, 1, occ), kDevPending);
  EXPECT_EQ(wb.header.code, kDevReqWrite);
  EXPECT_EQ((**two).pending, &wb.header);
  DevicePoll(two);
  EXPECT_EQ(int32(wb.header.result), 0);
  EXPECT_EQ((**two).pending, nullptr);
  (void)ServiceOccurrences();
  EXPECT_EQ(gFired, 1);
  EXPECT_EQ(DisposeOccurHandler(handler), kNoErr);
  EXPECT_EQ(DisposeOccurrence(occ), kNoErr);

  // A pending request is killed when its device closes; the last close unloads the code.
  Block kb{};
  EXPECT_EQ(DeviceRead(one, &kb.header, 1, 1, 0), kDevPending);
  EXPECT_EQ(DeviceClose(one), kNoErr);
  EXPECT_EQ(gFile.kills, 1);
  EXPECT_EQ(DeviceClose(two), kNoErr);
  EXPECT_EQ(gFile.closes, 2);
  EXPECT_EQ(FindDevice(one), -1);
}

TEST_F(DriverFileTest, LoadFailuresAreLoggedAndAnswerDeviceNotFound) {
  ImageShape oldVersion;
  oldVersion.version = 1;
  ImageShape otherKind;
  otherKind.kind = "CIN ";
  struct Case {
    const char* what;
    const char* file;  // 0: no file
    const char* fileType;
    const char* rsrcName;
    ImageShape image;
    const char* device;
    const char* line;
  };
  const Case kCases[] = {
      {"no file", nullptr, "", "", {}, "Missing", "ROpenFile failed in LoadDRVR\n"},
      {"a path as the name", nullptr, "", "", {}, "..\\FileDrv", "ROpenFile failed in LoadDRVR\n"},
      {"not a driver file", "BadType", "QXIN", "BadType", {}, "BadType", "file type mismatch in LoadDRVR\n"},
      {"no resource of the name", "NoRsrc", "QXSB", "Other", {}, "NoRsrc", "resource not found in LoadDRVR\n"},
      {"old code", "OldCode", "QXSB", "OldCode", oldVersion, "OldCode", "PrepExternalCode error in LoadDRVR\n"},
      {"not a driver", "NotDrv", "QXSB", "NotDrv", otherKind, "NotDrv", "magic ID mismatch in LoadDRVR\n"},
  };
  // The first open makes the device table, whether it succeeds or not: made before the rows
  // are balanced, each row starts alike in any test order.
  MgErr first = 0;
  EXPECT_EQ(DeviceOpen(reinterpret_cast<const uInt8*>("\007Missing"), 1, &first), nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    if (c.file) WriteDriver(c.file, c.fileType, c.rsrcName, MakeImage(c.image));
    std::vector<uInt8> name(std::strlen(c.device) + 1);
    name[0] = uInt8(name.size() - 1);
    std::memcpy(name.data() + 1, c.device, name.size() - 1);
    testkit::DebugCapture cap;
    MgErr err = 0;
    EXPECT_EQ(DeviceOpen(name.data(), 1, &err), nullptr);
    EXPECT_EQ(err, kErrDeviceNotFound);
    EXPECT_NE(std::find(cap.Lines().begin(), cap.Lines().end(), c.line), cap.Lines().end());
  }
  EXPECT_EQ(gFile.opens, 0);
}

}  // namespace
