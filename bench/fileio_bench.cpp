// Files by refnum: 4 MB of i32 read through FileReadTyped against one FRead of the same bytes,
// and 16 384 string records appended in one FileWriteTyped against 129 FWrite calls of the
// bytes of tools/datalog.py's file of the same records.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "allocate.h"
#include "bench.h"
#include "data.h"
#include "fileio.h"
#include "filemgr.h"
#include "memory.h"

namespace {

constexpr int32 kInts = 1 << 20;  // 4 MB
constexpr int32 kRecords = 16384;
constexpr int32 kWrites = 129;

std::string gDir;
Path gIntPath, gLogPath;
File gIntFile;
// The same file is open twice: gIntFile serves the plain reads and gIntRefnum the typed ones, so
// neither side disturbs the other's handle.
FileRefnum gIntRefnum;
Handle gRefType, gI32, gArrI32, gStr, gStrRef, gArrStr;
Handle gInts, gRecords;
std::vector<uInt8> gBuffer, gToolFile;

Handle TypeHandle(std::vector<uInt8> b) {
  Handle h = AZNewHandle(int32(b.size()));
  std::memcpy(*h, b.data(), b.size());
  return h;
}

Path PathOf(const std::string& s) {
  Path p = nullptr;
  (void)FTextToPath(reinterpret_cast<const uInt8*>(s.data()), int32(s.size()), &p);
  return p;
}

// Runs once, with gIntPath as the mark. The integer file is written and closed before it is opened
// for reading, and a failure to write it or to find the fixture ends the process, so no case is
// timed without its data.
void Setup() {
  if (gIntPath) return;
  (void)MemInit();
  char tmp[MAX_PATH + 1];
  GetTempPathA(sizeof tmp, tmp);
  gDir = tmp;
  gIntPath = PathOf(gDir + "qxfiobench.bin");
  gLogPath = PathOf(gDir + "qxfiobench.log");
  File f = nullptr;
  std::vector<uInt8> bytes(size_t(kInts) * 4);
  // Only the last byte of each four is set, to the index modulo 256: element 300 is stored as 0,
  // 0, 0, 44.
  for (int32 i = 0; i < kInts; ++i) bytes[size_t(i) * 4 + 3] = uInt8(i);
  int32 put = 0;
  // The chain stops at the first non-zero status, so nothing is written to or closed on a file
  // that could not be created.
  if (FCreateAlways(&f, gIntPath, 0666, kAccessReadWrite, kDenyNone, nullptr) ||
      FWrite(f, int32(bytes.size()), &put, bytes.data()) || FClose(f)) {
    fprintf(stderr, "file bench: cannot write %s\n", (gDir + "qxfiobench.bin").c_str());
    exit(1);
  }
  (void)FOpen(&gIntFile, gIntPath, kAccessRead, kDenyNone);
  // As large as the file, so ReadPlain can take all 4,194,304 bytes in one call.
  gBuffer.resize(bytes.size());
  gRefType = TypeHandle({6, 0, 0x70, 0, 0, 0});
  gI32 = TypeHandle({4, 0, 0x03, 0});
  gArrI32 = TypeHandle({14, 0, 0x40, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x03, 0});
  gStr = TypeHandle({4, 0, 0x30, 0});
  gStrRef = TypeHandle({10, 0, 0x70, 0, 1, 0, 4, 0, 0x30, 0});
  gArrStr = TypeHandle({14, 0, 0x40, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x30, 0});
  (void)FileOpenRefnum(gIntPath, kAccessRead, kDenyNone, nullptr, 0, &gIntRefnum);
  // The records of the tool's round-trip case, and the tool's file of them.
  gRecords = DZNewHandleClear(4 + 4 * kRecords);
  DSPut32(*gRecords, kRecords);
  // Record i is "r", the number and i % 5 letters x, so lengths vary: record 7 is "r7xx". Its
  // handle holds a 4-byte length and the 4 characters, 8 bytes with no terminator.
  for (int32 i = 0; i < kRecords; ++i) {
    std::string s = "r";
    s.append(std::to_string(i)).append(size_t(i % 5), 'x');
    Handle h = DZNewHandle(int32(4 + s.size()));
    DSPut32(*h, uInt32(s.size()));
    std::memcpy(*h + 4, s.data(), s.size());
    std::memcpy(*gRecords + 4 + 4 * i, &h, 4);
  }
  char self[MAX_PATH + 1];
  GetModuleFileNameA(nullptr, self, sizeof self);
  // The fixture is looked up beside the executable, so the working directory does not matter.
  std::string tool = self;
  tool = tool.substr(0, tool.find_last_of('\\')) + "\\fixtures\\datalog\\string_16384.dtlg";
  FILE* t = fopen(tool.c_str(), "rb");
  if (!t) {
    fprintf(stderr, "file bench: %s is missing (build the tests' fixtures first)\n", tool.c_str());
    exit(1);
  }
  uInt8 chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, t)) > 0;) gToolFile.insert(gToolFile.end(), chunk, chunk + n);
  fclose(t);
}

// FileReadTyped takes no refnum, so the bundle call has to come before it in every pass to name
// the file and the types. gInts outlives the call, so later passes start with the array that the
// first one left.
void ReadTyped(int64_t n) {
  Setup();
  TypeDescriptor* arr = reinterpret_cast<TypeDescriptor*>(*gArrI32);
  TypeDescriptor* i32 = reinterpret_cast<TypeDescriptor*>(*gI32);
  for (int64_t k = 0; k < n; ++k) {
    (void)FPBundleRWInputs(gIntRefnum, gRefType, 0, 0, 0, gI32, 0, 0);
    int32 pos = 0;
    (void)FileReadTyped(&kInts, 0, &pos, &gInts, arr, i32);
    bench::Sink(*gInts);
  }
}

// The position is set back to the start in each pass; otherwise the second read would begin at the
// end of the file and get nothing.
void ReadPlain(int64_t n) {
  Setup();
  for (int64_t k = 0; k < n; ++k) {
    int32 got = 0;
    (void)FSetFilePos(gIntFile, 0, kFromStart);
    (void)FRead(gIntFile, int32(gBuffer.size()), &got, gBuffer.data());
    bench::Sink(gBuffer.data());
  }
}

// Each pass covers the whole life of a log: create the file, bundle the inputs for its new refnum,
// write all records at once and close the refnum. The record type handle is made once outside the
// loop and is disposed of here.
void AppendTyped(int64_t n) {
  Setup();
  Handle rec = AZNewHandle(4);
  std::memcpy(*rec, *gStr, 4);
  for (int64_t k = 0; k < n; ++k) {
    FileRefnum r = 0;
    (void)NewDatalogFile(gLogPath, kDenyNone, nullptr, nullptr, rec, 0, &r, 1);
    (void)FPBundleRWInputs(r, gStrRef, 0, 0, 0, gArrStr, 0, 0);
    int32 pos = 0;
    (void)FileWriteTyped(&gRecords, 1, &pos);
    (void)FileRefClose(r);
  }
  AZDisposeHandle(rec);
}

void AppendPlain(int64_t n) {
  Setup();
  // Rounds up, so at most 129 writes cover the file. A size of 1,290 bytes gives steps of 10 and
  // exactly 129 writes; 1,291 gives steps of 11 and 118 writes.
  const int32 step = int32(gToolFile.size() + kWrites - 1) / kWrites;
  for (int64_t k = 0; k < n; ++k) {
    File f = nullptr;
    (void)FCreateAlways(&f, gLogPath, 0666, kAccessReadWrite, kDenyNone, nullptr);
    for (int32 at = 0; at < int32(gToolFile.size()); at += step) {
      // The last piece is cut to the bytes that remain, so the write does not run past the buffer.
      int32 put = 0, len = int32(gToolFile.size()) - at < step ? int32(gToolFile.size()) - at : step;
      (void)FWrite(f, len, &put, gToolFile.data() + at);
    }
    (void)FClose(f);
  }
}

}  // namespace

QX_BENCH_CASE(file_read_typed, "file: 4 MB of i32 by FileReadTyped vs one FRead", ReadTyped, ReadPlain, 20, 1.3);
QX_BENCH_CASE(datalog_append, "datalog: 16384 strings in one FileWriteTyped vs 129 FWrite", AppendTyped, AppendPlain, 5,
              2.0);

namespace {

constexpr int32 kListFiles = 5000;
Path gListDir;
LStrHandle gPattern;

// Calls Setup first because it needs gDir and the memory manager. gListDir is set only after the
// files exist, and it marks the work as done.
void ListSetup() {
  if (gListDir) return;
  Setup();
  const std::string dir = gDir + "qxlistbench";
  CreateDirectoryA(dir.c_str(), nullptr);
  for (int32 i = 0; i < kListFiles; ++i) {
    // Odd numbers get .txt and even ones .dat, so the pattern matches 2,500 of the 5,000 files.
    const std::string name = dir + "\\file" + std::to_string(i) + (i % 2 ? ".txt" : ".dat");
    // Files from an earlier run are kept, so only the first run pays for creating them.
    if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    CloseHandle(h);
  }
  gListDir = PathOf(dir);
  const char pattern[] = "file*.txt";
  // sizeof counts the terminator, which is left out: 9 characters and the 4-byte length make 13
  // bytes.
  gPattern = reinterpret_cast<LStrHandle>(DZNewHandle(4 + int32(sizeof pattern) - 1));
  DSPut32(*gPattern, sizeof pattern - 1);
  std::memcpy((*gPattern)->str, pattern, sizeof pattern - 1);
}

void ListTyped(int64_t n) {
  ListSetup();
  Handle files = DZNewHandleClear(4), folders = DZNewHandleClear(4);
  for (int64_t k = 0; k < n; ++k) {
    (void)FileListDir(gListDir, gPattern, nullptr, 0, files, folders);
    bench::Sink(*files);
  }
  // The strings belong to the array, so each one is disposed of before the array's own handle; the
  // handles follow the count word, 4 bytes apart.
  for (uInt32 i = 0; i < DSGet32(*files); ++i) {
    Handle s;
    std::memcpy(&s, *files + 4 + 4 * i, 4);
    DZDisposeHandle(s);
  }
  DZDisposeHandle(files);
  DZDisposeHandle(folders);
}

// No pattern is given, so this side lists all the names while ListTyped also has to filter them.
void ListPlain(int64_t n) {
  ListSetup();
  Handle names = AZNewHandleClear(4), types = AZNewHandleClear(0);
  for (int64_t k = 0; k < n; ++k) {
    (void)FListDirEx(gListDir, names, types, 0);
    bench::Sink(*names);
  }
  AZDisposeHandle(names);
  AZDisposeHandle(types);
}

}  // namespace

QX_BENCH_CASE(file_list_dir, "files: FileListDir with a pattern over 5000 files vs FListDirEx", ListTyped, ListPlain,
              5, 1.5);
