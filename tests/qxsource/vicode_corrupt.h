// Corruptions of a built VI file that leave it loadable without runnable code: the code block
// missing, its relocation list failing the fix-up, or the record's code word cleared. Shared by
// the loader's and the linker's suites; the file is edited through the resource manager.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filemgr.h"
#include "memory.h"
#include "resource.h"

namespace vicode {

using Bytes = std::vector<uInt8>;

enum Kind { kNoCodeBlock, kSiteOutOfRange, kIndexOutOfRange, kListCut, kCodeWordCleared };

struct Corruption {
  const char* what;
  Kind kind;
  const char* compilerError;  // the fix-up report it shows, or null
};

inline const Corruption kCorruptions[] = {
    {"no code block", kNoCodeBlock, nullptr},
    {"relocation site out of range", kSiteOutOfRange, "qxrt patch out of range: ofst=0x7FFFFFF0"},
    {"relocation index out of range", kIndexOutOfRange, "qxrt index out of range: idx=1633"},
    {"relocation list running out of the block", kListCut, "qxrt relocation list out of range"},
    {"code word of the record cleared", kCodeWordCleared, nullptr},
};

constexpr int32 kRecordCodeWord = 16;   // of the stored 'QXIN' record: 0 when no code was stored
constexpr int32 kRelocOffsetWord = 12;  // of the code block, host order

inline uInt32 Word(const uInt8* p) {
  uInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// The bytes of the VI file with the corruption applied.
inline Bytes Corrupt(const Bytes& in, Kind kind) {
  char dir[MAX_PATH + 1];
  GetTempPathA(sizeof dir, dir);
  static int serial = 0;
  const std::string name =
      std::string(dir) + "qxcorrupt" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++) + ".vi";
  HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(f, in.data(), DWORD(in.size()), &put, nullptr));
  CloseHandle(f);
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(name.data()), int32(name.size()), &p), kNoErr);
  RsrcRefnum r = 0;
  EXPECT_EQ(ROpenFile(p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
  EXPECT_EQ(FDisposePath(p), kNoErr);
  const bool record = kind == kCodeWordCleared;
  Handle h = nullptr;
  EXPECT_EQ(RGet(r, MakeResType(record ? "QXIN" : "VICD"), 0, &h), kNoErr);
  if (h != nullptr) {
    const int32 size = AZGetHandleSize(h);
    const uInt32 list = size >= 20 ? Word(*h + kRelocOffsetWord) : 0;
    // The first relocation pair {site, index}; the fixture's code has one.
    EXPECT_TRUE(record || kind == kNoCodeBlock || (list != 0 && list <= uInt32(size) - 8));
    const uInt32 outOfRange = 0x7FFFFFF0, badIndex = 1633;
    switch (kind) {
      case kNoCodeBlock: {
        // A removed resource's handle is the caller's to dispose of.
        const MgErr removed = RRemove(h, r);
        EXPECT_EQ(removed, kNoErr);
        if (removed == kNoErr) AZDisposeHandle(h);
        break;
      }
      case kSiteOutOfRange: std::memcpy(*h + list, &outOfRange, 4); break;
      case kIndexOutOfRange: std::memcpy(*h + list + 4, &badIndex, 4); break;
      // A list that holds one site word and no end: it runs out of the block.
      case kListCut: EXPECT_EQ(AZSetHandleSize(h, int32(list) + 6), kNoErr); break;
      case kCodeWordCleared: std::memset(*h + kRecordCodeWord, 0, 4); break;
    }
    if (kind != kNoCodeBlock) { EXPECT_EQ(RMarkChanged(h), kNoErr); }
  }
  EXPECT_EQ(RCloseFile(r), kNoErr);
  Bytes out;
  f = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(f, INVALID_HANDLE_VALUE);
  if (f != INVALID_HANDLE_VALUE) {
    out.resize(GetFileSize(f, nullptr));
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr));
    CloseHandle(f);
  }
  DeleteFileA(name.c_str());
  return out;
}

}  // namespace vicode
