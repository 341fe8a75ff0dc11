// The loader: VIs made by the VI builder load with their code fixed up and their data space
// built from the default data; corrupted files are refused with their load error code and leave
// nothing behind; link information, panel heaps, file dates and subroutine resources.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bigend.h"
#include "panelobj.h"
#include "textmgr.h"
#include "data.h"
#include "datatype.h"
#include "device.h"
#include "eventq.h"
#include "exec.h"
#include "filemgr.h"
#include "findvi.h"
#include "extcode.h"
#include "extcodekit.h"
#include "fixtures/extcode_fixtures.inc"
#include "fixtures/load_fixtures.inc"
#include "gencode.h"
#include "initlink.h"
#include "instr.h"
#include "load.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "print.h"
#include "resource.h"
#include "testkit.h"
#include "typemgr.h"
#include "vicode_corrupt.h"
#include "window.h"

namespace {

using Bytes = std::vector<uInt8>;

template <size_t N> Bytes B(const unsigned char (&a)[N]) { return Bytes(a, a + N); }
Bytes Good() { return B(kLoadVI_good); }

Bytes P(const std::string& s) {
  // Sized up front: growing a one-byte vector by insert trips the compiler's bounds check.
  Bytes b(s.size() + 1);
  b[0] = uInt8(s.size());
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}

std::string HostTemp() {
  char buf[MAX_PATH + 1];
  GetTempPathA(sizeof buf, buf);
  return buf;
}

// A VI file in the temporary folder, removed with the object.
class TempVI {
 public:
  explicit TempVI(const Bytes& bytes) {
    static int serial = 0;
    name_ = HostTemp() + "qxload" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++) + ".vi";
    HANDLE f = CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr));
    CloseHandle(f);
  }
  ~TempVI() { DeleteFileA(name_.c_str()); }
  // A new path of the file (the caller owns it).
  Path NewPath() const {
    Path p = nullptr;
    EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(name_.data()), int32(name_.size()), &p), kNoErr);
    return p;
  }
  RsrcRefnum Open(int32 mode = kRsrcReadOnly) const {
    Path p = NewPath();
    RsrcRefnum r = 0;
    EXPECT_EQ(ROpenFile(p, mode, &r, nullptr, nullptr), kNoErr);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    return r;
  }
  // Moves the file's modification time one day back.
  void Touch() const {
    HANDLE f = CreateFileA(name_.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    FILETIME t;
    ASSERT_TRUE(GetFileTime(f, nullptr, nullptr, &t));
    ULARGE_INTEGER u{{t.dwLowDateTime, t.dwHighDateTime}};
    u.QuadPart -= 864000000000ull;
    t.dwLowDateTime = u.LowPart;
    t.dwHighDateTime = u.HighPart;
    ASSERT_TRUE(SetFileTime(f, nullptr, nullptr, &t));
    CloseHandle(f);
  }
  // Moves the file into the folder (made when missing); the path the VI will have there.
  std::string MoveInto(const std::string& dir) {
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string to = dir + name_.substr(name_.find_last_of('\\'));
    EXPECT_TRUE(MoveFileA(name_.c_str(), to.c_str()));
    name_ = to;
    return to;
  }

 private:
  std::string name_;
};

// One change to a built VI file: a resource edited in place, removed, or added.
struct Edit {
  const char* type;
  int32 id;
  enum Op { kSet8, kSet16, kSet32, kTruncate, kGrow, kRemove, kAdd } op;
  int32 offset = 0;  // from the end when negative (kSet*), the new size (kTruncate), bytes (kGrow)
  uInt32 value = 0;
  const char* hex = nullptr;   // kAdd: the resource's bytes
  const char* name = nullptr;  // kAdd: its name, or null
};

Bytes Hex(const char* s) {
  Bytes b;
  for (; s[0] && s[1]; s += 2) b.push_back(uInt8(std::stoul(std::string(s, 2), nullptr, 16)));
  return b;
}

ResType T(const char* t) { return MakeResType(t[0], t[1], t[2], t[3]); }

// Applies the edits through the resource manager and answers the file's new bytes.
Bytes Apply(const Bytes& in, std::initializer_list<Edit> edits) {
  TempVI file(in);
  RsrcRefnum r = file.Open(kRsrcReadWrite);
  for (const Edit& e : edits) {
    if (e.op == Edit::kAdd) {
      Bytes data = Hex(e.hex);
      Handle h = AZNewHandle(int32(data.size()));
      EXPECT_NE(h, nullptr);
      if (!data.empty()) std::memcpy(*h, data.data(), data.size());
      Bytes name = e.name ? P(e.name) : Bytes{0};
      EXPECT_EQ(RAdd(h, r, T(e.type), e.id, name.data()), kNoErr);
      continue;
    }
    Handle h = nullptr;
    EXPECT_EQ(RGet(r, T(e.type), e.id, &h), kNoErr) << e.type;
    if (h == nullptr) continue;
    int32 size = AZGetHandleSize(h);
    int32 off = e.offset < 0 ? size + e.offset : e.offset;
    switch (e.op) {
      case Edit::kSet8: (*h)[off] = uInt8(e.value); break;
      case Edit::kSet16: BEPut16(*h + off, uInt16(e.value)); break;
      case Edit::kSet32: BEPut32(*h + off, e.value); break;
      case Edit::kTruncate: EXPECT_EQ(AZSetHandleSize(h, e.offset), kNoErr); break;
      case Edit::kGrow: EXPECT_EQ(AZSetHandleSizeClear(h, size + e.offset), kNoErr); break;
      case Edit::kRemove: {
        // A removed resource's handle is the caller's to dispose of.
        const MgErr removed = RRemove(h, r);
        EXPECT_EQ(removed, kNoErr);
        if (removed == kNoErr) AZDisposeHandle(h);
        break;
      }
      default: break;
    }
    if (e.op != Edit::kRemove) { EXPECT_EQ(RMarkChanged(h), kNoErr); }
  }
  EXPECT_EQ(RCloseFile(r), kNoErr);
  Path p = file.NewPath();
  File hf = nullptr;
  EXPECT_EQ(FOpen(&hf, p, kAccessRead, kDenyNone), kNoErr);
  Bytes out;
  if (hf != nullptr) {
    int32 eof = 0;
    EXPECT_EQ(FGetEOF(hf, &eof), kNoErr);
    out.resize(size_t(eof));
    int32 got = 0;
    EXPECT_EQ(FRead(hf, eof, &got, out.data()), kNoErr);
    EXPECT_EQ(FClose(hf), kNoErr);
  }
  EXPECT_EQ(FDisposePath(p), kNoErr);
  return out;
}

class LoadTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
    ASSERT_EQ(RInit(), kNoErr);
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WInitInternalWindows();
    ASSERT_EQ(DeviceInit(), kNoErr);  // the slice word that code is bound to
    ASSERT_EQ(InitLinker(), kNoErr);  // the loader links what it reads
    // A first load grows the tables that stay for the process.
    TempVI warm(Good());
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(LoadInstrument(warm.NewPath(), 0, nullptr, warm.Open(), &vi, 0), kFindFoundNearby);
    DisposeInstrParts(vi, 1);
  }
  void SetUp() override {
    ASSERT_EQ(InitLinker(), kNoErr);  // released after every test
    testkit::ClearAlerts();
    gQXLoadErrorCode = 0;
  }

  // Loads the bytes as a VI file: the result, the VI in *vi.
  static int32 Load(const Bytes& bytes, VIRecordHandle* vi, const char* name = nullptr, int32 openPanel = 0) {
    TempVI file(bytes);
    Bytes n = name ? P(name) : Bytes{};
    return LoadInstrument(file.NewPath(), openPanel, name ? n.data() : nullptr, file.Open(), vi, 0);
  }
};

// The stored-default members of the data space, clusters entered, in type-map order.
struct Leaf {
  const TypeDescriptor* td;
  const uInt8* data;
};
void StoredLeaves(const TypeDescriptor* cluster, const uInt8* base, std::vector<Leaf>* out) {
  int32 count = *reinterpret_cast<const int16*>(reinterpret_cast<const uInt8*>(cluster) + 4);
  int32 off = 0;
  for (int32 i = 0; i < count; ++i) {
    const TypeDescriptor* m = TypeNthElem(cluster, i);
    if (m->flags & 0x20) out->push_back({m, base + off});
    else if (m->code == 0x50) StoredLeaves(m, base + off, out);
    off += TypeDataSize(m);
  }
}

TEST_F(LoadTest, LoadBuiltVIWithFixedUpCodeAndDefaultData) {
  testkit::DebugCapture debug;
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(Load(Good(), &vi), kFindFoundNearby);
  ASSERT_NE(vi, nullptr);
  VIRecord* r = *vi;
  std::string lines;
  for (const std::string& l : debug.Lines()) lines += l;
  for (const std::string& l : testkit::Alerts()) lines += l;
  EXPECT_EQ(lines, "");
  EXPECT_EQ(Bytes(r->name, r->name + 8), P("Good.vi"));
  EXPECT_EQ(r->rsrcRefnum, 0);  // the file is closed
  EXPECT_EQ(r->flags & (kVIFlagsBadCode | kVIFlagLoading | kVIFlagRootVI), 0u);
  EXPECT_EQ(r->state & kVIStateExecMask, kVIStateRunMode);
  EXPECT_EQ(r->modMask, 0u);
  EXPECT_EQ(r->panelHeap, nullptr);  // not needed yet
  ASSERT_NE(r->code, nullptr);
  EXPECT_TRUE(AZIsCodeHandle(r->code));
  ASSERT_NE(r->mainDS, nullptr);
  DataSpace* ds = *reinterpret_cast<DataSpaceHandle>(r->mainDS);
  EXPECT_EQ(ds->owner, vi);
  EXPECT_EQ(ds->tag, kDataSpaceTag);
  EXPECT_EQ(ds->dispatch, static_cast<void*>(*r->code));
  EXPECT_EQ(ds->staleLayout, 0);
  EXPECT_EQ(int32(ds->size), DZGetHandleSize(r->mainDS));
  EXPECT_NE(FindInstrTypeRec(reinterpret_cast<Handle>(vi)), 0u);
  EXPECT_EQ(FindVIByName(r->name), vi);
  // Description and help tag in host order.
  uInt32 len;
  std::memcpy(&len, *r->description, 4);
  EXPECT_EQ(len, 17u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*r->description) + 4, len), "Counts its calls.");
  ASSERT_NE(r->helpTag, nullptr);
  std::memcpy(&len, *r->helpTag, 4);
  EXPECT_EQ(len, 9u);
  // Kind 2: a binding without a log file.
  ASSERT_NE(r->datalogBinding, nullptr);
  Path log;
  std::memcpy(&log, *r->datalogBinding, 4);
  EXPECT_TRUE(FIsPathOfType(log, kNotAPath));

  std::vector<Leaf> leaves;
  StoredLeaves(reinterpret_cast<const TypeDescriptor*>(*r->dsTypeMap), reinterpret_cast<const uInt8*>(ds), &leaves);
  ASSERT_GE(leaves.size(), 6u);
  double gain;
  std::memcpy(&gain, leaves[0].data, 8);
  EXPECT_EQ(gain, 1.5);
  bool sawTitle = false, sawOn = false, sawWanted = false;
  for (const Leaf& l : leaves) {
    if (l.td->code == 0x30) {
      Handle s;
      std::memcpy(&s, l.data, 4);
      ASSERT_NE(s, nullptr);
      sawTitle = std::string(reinterpret_cast<char*>(*s) + 4, size_t(*reinterpret_cast<int32*>(*s))) == "hello";
    }
    if (l.td->code == 0x20) sawOn = *reinterpret_cast<const uInt16*>(l.data) == 0x8000;
    if (l.td->code == 0x07 && *reinterpret_cast<const uInt32*>(l.data) == 7) sawWanted = true;
  }
  EXPECT_TRUE(sawTitle && sawOn && sawWanted);
  const Leaf& words = leaves.back();
  ASSERT_EQ(words.td->code, 0x40);
  Handle arr;
  std::memcpy(&arr, words.data, 4);
  ASSERT_NE(arr, nullptr);
  int32 dim;
  int16 e[3];
  std::memcpy(&dim, *arr, 4);
  std::memcpy(e, *arr + 4, 6);
  EXPECT_EQ(dim, 3);
  EXPECT_EQ(e[0], 3);
  EXPECT_EQ(e[1], -4);
  EXPECT_EQ(e[2], 5);
  EXPECT_TRUE(testkit::Alerts().empty());
  DisposeInstrParts(vi, 1);
}

TEST_F(LoadTest, LoadAcceptedVariations) {
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    const char* name;
    uInt32 modMask;
    bool code;
  };
  // clang-format off
  const Case cases[] = {
      {"no RSID: id 0", {{"RSID", 0, Edit::kRemove}}, nullptr, 0, true},
      {"short record grown with zeros", {{"QXIN", 0, Edit::kTruncate, 404}}, nullptr, 0, true},
      {"long record cut", {{"QXIN", 0, Edit::kGrow, 40}}, nullptr, 0, true},
      {"newer VI whose oldest run-time is old enough",
       {{"QXIN", 0, Edit::kSet32, 96, 0x05000000}, {"vers", 4, Edit::kAdd, 0, 0, "0400800000000000"}},
       nullptr, 0, true},
      {"oldest convertible version", {{"QXIN", 0, Edit::kSet32, 96, kOldestVIVersion}}, nullptr, 0, true},
      {"same name in other case", {}, "GOOD.VI", 0, true},
      {"another name", {}, "Other.vi", kModRenamed, true},
      {"no code", {{"VICD", 0, Edit::kRemove}}, nullptr, kModNoCode, false},
      {"no STRG: empty description", {{"STRG", 0, Edit::kRemove}}, nullptr, 0, true},
      // Flag 0x200 as stored (not as the loader sets it) lets a VI come without a type heap.
      {"no type heap, stored flag 0x200", {{"QXIN", 0, Edit::kSet32, 0, 0x200}, {"DTHP", 0, Edit::kRemove}},
       nullptr, 0, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = Good();
    switch (c.edits.size()) {
      case 0: break;
      case 1: bytes = Apply(bytes, {c.edits[0]}); break;
      default: bytes = Apply(bytes, {c.edits[0], c.edits[1]}); break;
    }
    testkit::ZoneBalance balance;
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(Load(bytes, &vi, c.name), kFindFoundNearby) << gQXLoadErrorCode;
    VIRecord* r = *vi;
    EXPECT_EQ(r->modMask, c.modMask);
    EXPECT_EQ(r->code != nullptr, c.code);
    if (c.name) {
      EXPECT_EQ(Bytes(r->name, r->name + r->name[0] + 1), P(std::string(c.name) == "GOOD.VI" ? "Good.vi" : c.name));
    }
    if (!c.code) {
      EXPECT_NE(r->flags & kVIFlagNoCode, 0u);
      EXPECT_NE(r->state & kVIStateNeedsCompile, 0u);
      EXPECT_EQ((*reinterpret_cast<DataSpaceHandle>(r->mainDS))->dispatch, nullptr);
    } else {
      EXPECT_EQ(r->flags & kVIFlagNoCode, 0u);
      EXPECT_EQ(r->state & kVIStateNeedsCompile, 0u);
    }
    EXPECT_TRUE(testkit::Alerts().empty());
    DisposeInstrParts(vi, 1);
  }
}

TEST_F(LoadTest, LoadHeaderSizeWordCorrectedAndMarked) {
  Bytes bytes = Apply(Good(), {{"DSTM", 0, Edit::kSet32, 10, 100}});
  testkit::ZoneBalance balance;
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(Load(bytes, &vi), kFindFoundNearby);
  DataSpace* ds = *reinterpret_cast<DataSpaceHandle>((*vi)->mainDS);
  EXPECT_EQ(ds->staleLayout, 1);
  int32 header;
  std::memcpy(&header, *(*vi)->dsTypeMap + 10, 4);
  EXPECT_EQ(header, kDataSpaceHeaderSize);
  DisposeInstrParts(vi, 1);
}

TEST_F(LoadTest, LoadFlagConversions) {
  // Stored flags and state against what the loaded VI holds.
  struct Case {
    uInt32 flags, state;
    int16 kind;
    uInt32 wantFlagsSet, wantFlagsClear, wantState;
  };
  static const Case kCases[] = {
      // 0x18 stored: cleared, the VI made idle; the top three bits and 0x04000080 go.
      {0xE4000098, 0x00000004, kVIKindVI, 0x200, 0xE40000B8 | kVIFlagRootVI, 0x00800001},
      // Reentrant: set again once loaded; state bits 0x84DC0 cleared, 0x800000 set.
      {kVIFlagReentrant, 0x00084DC1, kVIKindVI, kVIFlagReentrant, kVIFlagLoading, 0x00800001},
      // A global VI that suspends when called loses the flag; a reentrant one keeps it.
      {kVIFlagSuspendWhenCalled, 1, kVIKindGlobal, 0, kVIFlagSuspendWhenCalled, 0x00800001},
      {kVIFlagSuspendWhenCalled | kVIFlagReentrant, 1, kVIKindGlobal, kVIFlagSuspendWhenCalled, 0, 0x00800001},
      // The stored no-code flag says nothing of this load: with code it is cleared.
      {kVIFlagNoCode, 1, kVIKindVI, 0, kVIFlagNoCode, 0x00800001},
      // Log at completion sets flag 0x40000.
      {0, 0x21, kVIKindVI, kVIFlagLogAtEndSeen, 0, 0x00800021},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flags);
    Bytes bytes = Apply(Good(), {{"QXIN", 0, Edit::kSet32, 0, c.flags},
                                 {"QXIN", 0, Edit::kSet32, 52, c.state},
                                 {"QXIN", 0, Edit::kSet16, 90, uInt16(c.kind)}});
    testkit::ZoneBalance balance;
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(Load(bytes, &vi), kFindFoundNearby) << gQXLoadErrorCode;
    EXPECT_EQ((*vi)->flags & c.wantFlagsSet, c.wantFlagsSet);
    EXPECT_EQ((*vi)->flags & c.wantFlagsClear, 0u);
    EXPECT_EQ((*vi)->state, c.wantState);
    DisposeInstrParts(vi, 1);
  }
}

// Every load error a file can cause, from one corruption of the good VI each.
TEST_F(LoadTest, LoadCorruptedFilesRefusedWithTheirCode) {
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    uInt32 code;
  };
  // clang-format off
  const Case cases[] = {
      {"no record", {{"QXIN", 0, Edit::kRemove}}, kLoadErrVIResource},
      {"record cut before the name", {{"QXIN", 0, Edit::kTruncate, 100}}, kLoadErrVIResource},
      {"short RSID", {{"RSID", 0, Edit::kTruncate, 2}}, kLoadErrVIResource},
      {"newer, no vers 4", {{"QXIN", 0, Edit::kSet32, 96, 0x05000000}}, kLoadErrTooNew},
      {"newer, vers 4 newer too",
       {{"QXIN", 0, Edit::kSet32, 96, 0x05000000}, {"vers", 4, Edit::kAdd, 0, 0, "0500000000000000"}},
       kLoadErrTooNew},
      {"newer, short vers 4",
       {{"QXIN", 0, Edit::kSet32, 96, 0x05000000}, {"vers", 4, Edit::kAdd, 0, 0, "0400"}}, kLoadErrTooNew},
      {"older than convertible", {{"QXIN", 0, Edit::kSet32, 96, kOldestVIVersion - 1}}, kLoadErrTooOld},
      {"3.3.0d0 numbering", {{"QXIN", 0, Edit::kSet32, 96, kMisnumberedVersion}}, kLoadErrTooOld},
      {"code of another platform", {{"VICD", 0, Edit::kSet8, 19, '7'}}, kLoadErrOtherPlatform},
      {"code block cut", {{"VICD", 0, Edit::kTruncate, 10}}, kLoadErrOtherPlatform},
      {"no connector map", {{"CPTM", 0, Edit::kRemove}}, kLoadErrConnector},
      {"connector map size past its block", {{"CPTM", 0, Edit::kSet16, 0, 0x7FFE}}, kLoadErrConnector},
      {"connector map cut", {{"CPTM", 0, Edit::kTruncate, 2}}, kLoadErrConnector},
      {"no data-space map", {{"DSTM", 0, Edit::kRemove}}, kLoadErrDSTypeMap},
      {"data-space map not a cluster", {{"DSTM", 0, Edit::kSet8, 3, 0x40}}, kLoadErrDSTypeMap},
      {"data-space map count past its members", {{"DSTM", 0, Edit::kSet16, 4, 0x7000}}, kLoadErrDSTypeMap},
      {"header filler not a fixed block", {{"DSTM", 0, Edit::kSet8, 9, 0x03}}, kLoadErrDSTypeMap},
      {"huge header filler", {{"DSTM", 0, Edit::kSet8, 10, 0x7F}}, kLoadErrDSTypeMap},
      {"no default data", {{"DFDS", 0, Edit::kRemove}}, kLoadErrDefaultData},
      {"default data one byte short", {{"DFDS", 0, Edit::kTruncate, 84}}, kLoadErrDefaultData},
      {"default data one byte long", {{"DFDS", 0, Edit::kGrow, 1}}, kLoadErrDefaultData},
      {"default array count huge", {{"DFDS", 0, Edit::kSet32, -10, 0x7FFFFFFF}}, kLoadErrDefaultData},
      {"no data-space links", {{"LIds", 0, Edit::kRemove}}, kLoadErrDSLinks},
      {"data-space links bad tag", {{"LIds", 0, Edit::kSet16, 0, 7}}, kLoadErrDSLinks},
      {"data-space links cut", {{"LIds", 0, Edit::kTruncate, 12}}, kLoadErrDSLinks},
      {"data-space links count huge", {{"LIds", 0, Edit::kSet32, -6, 0x10000000}}, kLoadErrDSLinks},
      {"no VI links", {{"LIvi", 0, Edit::kRemove}}, kLoadErrVILinks},
      {"VI links owner name past the end", {{"LIvi", 0, Edit::kSet8, 6, 0xFF}}, kLoadErrVILinks},
      {"VI links without end tag", {{"LIvi", 0, Edit::kSet16, -2, 2}}, kLoadErrVILinks},
      {"description length past its block", {{"STRG", 0, Edit::kSet32, 0, 0x100}}, kLoadErrVIResource},
      {"help tag length past its block", {{"HLPT", 0, Edit::kSet32, 0, 0xFFFFFFFF}}, kLoadErrVIResource},
      {"help path malformed", {{"HLPP", 0, Edit::kAdd, 0, 0, "5054483000000100"}}, kLoadErrVIResource},
      {"no type heap", {{"DTHP", 0, Edit::kRemove}}, kLoadErrRegister},
      {"type heap cut", {{"DTHP", 0, Edit::kTruncate, 80}}, kLoadErrRegister},
      // State 0: the panel is loaded with the VI.
      {"panel needed, no panel heap", {{"QXIN", 0, Edit::kSet32, 52, 0}, {"FPHP", 0, Edit::kRemove}}, kLoadErrPanel},
      {"panel needed, heap cut", {{"QXIN", 0, Edit::kSet32, 52, 0}, {"FPHP", 0, Edit::kTruncate, 60}}, kLoadErrPanel},
      {"panel needed, no panel links", {{"QXIN", 0, Edit::kSet32, 52, 0}, {"LIfp", 0, Edit::kRemove}},
       kLoadErrPanelLinks},
      {"panel needed, panel links cut", {{"QXIN", 0, Edit::kSet32, 52, 0}, {"LIfp", 0, Edit::kTruncate, 9}},
       kLoadErrPanelLinks},
      {"panel opened, an object of an unknown class",
       {{"QXIN", 0, Edit::kSet32, 0, kVIFlagPanelOnLoad}, {"FPHP", 0, Edit::kSet32, 56 + 132 + 12 + 8, 3}},
       kLoadErrUnknownObject},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.edits.size() == 1 ? Apply(Good(), {c.edits[0]}) : Apply(Good(), {c.edits[0], c.edits[1]});
    testkit::ZoneBalance balance;
    VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(1);
    EXPECT_EQ(Load(bytes, &vi), kFindNotFound);
    EXPECT_EQ(vi, nullptr);
    EXPECT_EQ(gQXLoadErrorCode, c.code);
    EXPECT_EQ(FindVIByName(P("Good.vi").data()), nullptr);
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    const std::string& a = testkit::Alerts()[0];
    // Without a record the file's name stands for the VI's.
    EXPECT_TRUE(a.find("An error occurred loading VI 'Good.vi'.") != std::string::npos ||
                a.find("An error occurred loading VI 'qxload") != std::string::npos)
        << a;
    EXPECT_NE(a.find("Quarvex load error code " + std::to_string(c.code) + ": "), std::string::npos) << a;
  }
}

TEST_F(LoadTest, LoadSuppressedAlertAndNestedGlobalsRestored) {
  Bytes bad = Apply(Good(), {{"CPTM", 0, Edit::kRemove}});
  int32 was = LoadSetSuppressAlert(1);
  gQXLoadErrorCode = 99;
  VIRecordHandle vi = nullptr;
  EXPECT_EQ(Load(bad, &vi), kFindNotFound);
  EXPECT_EQ(gQXLoadErrorCode, uInt32(kLoadErrConnector));
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(LoadSetSuppressAlert(was), 1);
  // A successful load leaves the code of an earlier failure alone.
  ASSERT_EQ(Load(Good(), &vi), kFindFoundNearby);
  EXPECT_EQ(gQXLoadErrorCode, uInt32(kLoadErrConnector));
  EXPECT_EQ(LoadCurrentFile(), 0);
  DisposeInstrParts(vi, 1);
}

TEST_F(LoadTest, LoadEveryFailedAllocationReleasesWhatItTook) {
  // Past the allocations of one load, every load succeeds: the last rows show that the range
  // covered them all.
  Bytes bytes = Good();
  int32 lastFailure = 0;
  for (int32 n = 1; n < lastFailure + 60; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 4000);
    testkit::ZoneBalance balance;
    TempVI file(bytes);
    Path p = file.NewPath();
    RsrcRefnum r = file.Open();
    int32 was = LoadSetSuppressAlert(1);
    VIRecordHandle vi = nullptr;
    MemFailNthAllocation(n);
    int32 result = LoadInstrument(p, 0, nullptr, r, &vi, 0);
    MemFailNthAllocation(0);
    LoadSetSuppressAlert(was);
    if (result == kFindFoundNearby) {
      DisposeInstrParts(vi, 1);
      continue;
    }
    lastFailure = n;
    EXPECT_EQ(vi, nullptr);
    EXPECT_NE(gQXLoadErrorCode, 0u);
  }
}

TEST_F(LoadTest, LoadKindTwoLogBindings) {
  struct Case {
    const char* what;
    const char* dldr;
    const char* dllp;  // null: none
    bool warning;
  };
  static const Case kCases[] = {
      {"binding without a log file", "00000000000000000000000000000000000000000000000000000000", nullptr, false},
      {"log file named but no path", "00000001000000000000000000000000000000000000000000000000", nullptr, false},
      {"log file path corrupt", "00000001000000000000000000000000000000000000000000000000", "5054483000000010", true},
      {"binding of the wrong size", "0000000100000000", nullptr, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.dllp ? Apply(Good(), {{"DLDR", 0, Edit::kAdd, 0, 0, c.dldr}, {"DLLP", 0, Edit::kAdd, 0, 0, c.dllp}})
                         : Apply(Good(), {{"DLDR", 0, Edit::kAdd, 0, 0, c.dldr}});
    testkit::ZoneBalance balance;
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(Load(bytes, &vi), kFindFoundNearby) << gQXLoadErrorCode;
    Path log;
    std::memcpy(&log, *(*vi)->datalogBinding, 4);
    EXPECT_TRUE(FIsPathOfType(log, kNotAPath));
    EXPECT_EQ(AZGetHandleSize((*vi)->datalogBinding), kDatalogRecordSize);
    if (c.warning) {
      ASSERT_EQ(testkit::Alerts().size(), 1u);
      EXPECT_NE(testkit::Alerts()[0].find("The \"Good.vi\" VI's log file binding is corrupt"), std::string::npos);
      EXPECT_EQ((*vi)->modMask, kModLogBinding);
    } else {
      EXPECT_TRUE(testkit::Alerts().empty());
      EXPECT_EQ((*vi)->modMask, 0u);
    }
    DisposeInstrParts(vi, 1);
  }
}

// The print record comes with the VI: a readable one with its margins (freed with the VI), an
// unreadable one not at all.
TEST_F(LoadTest, LoadPrintRecords) {
  struct Case {
    const char* what;
    const char* prt;
    bool taken;
  };
  static const Case kCases[] = {
      {"whole", "000000000000000000000000000000000000000000000000000000000000000000000000000000080000000200000001000000000000000000000000", true},
      {"short", "0000000100000002", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = Apply(Good(), {{"PRT ", 0, Edit::kAdd, 0, 0, c.prt},
                                 {"PMAR", 0, Edit::kAdd, 0, 0, "000000013F8000003F8000003F8000003F800000"
                                                              "00000000000000000000000000000000"}});
    testkit::ZoneBalance balance;
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(Load(bytes, &vi), kFindFoundNearby) << gQXLoadErrorCode;
    auto rec = reinterpret_cast<PrintRecordHandle>((*vi)->printRecord);
    ASSERT_EQ(rec != nullptr, c.taken);
    if (rec) {
      EXPECT_EQ((*rec)->options, 8u);
      EXPECT_EQ((*rec)->orientation, 1u);
      ASSERT_NE((*rec)->margins, nullptr);
      EXPECT_EQ((*rec)->margins->given[2], 1.0f);
    }
    DisposeInstrParts(vi, 1);
  }
}

// A VI the builder stores with its print settings (tools/printrec.py): the options, the
// orientation, the reserved word and the margins as given come with it; the 0x400 option goes
// only when the record is made current for printing.
TEST_F(LoadTest, AVIStoredWithItsPrintSettingsKeepsThem) {
  testkit::ZoneBalance balance;
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(Load(B(kLoadVI_printed), &vi), kFindFoundNearby) << gQXLoadErrorCode;
  auto rec = reinterpret_cast<PrintRecordHandle>((*vi)->printRecord);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ((*rec)->options, 0x400408u);
  EXPECT_EQ((*rec)->platform, 2u);
  EXPECT_EQ((*rec)->orientation, 1u);
  EXPECT_EQ((*rec)->reserved13, 0x1234u);
  ASSERT_NE((*rec)->margins, nullptr);
  EXPECT_EQ((*rec)->margins->unit, 2u);
  const float32 given[4] = {10, 11, 12, 13};
  for (int32 i = 0; i < 4; ++i) EXPECT_EQ((*rec)->margins->given[i], given[i]) << i;
  DisposeInstrParts(vi, 1);
}

TEST_F(LoadTest, LoadCallerKeepsItsReferencesChecked) {
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(Load(B(kLoadVI_caller), &vi), kFindFoundNearby);
  EXPECT_EQ((*vi)->code, nullptr);
  DisposeInstrParts(vi, 1);
}

// ---- Link information ----

Bytes ResourceOf(const Bytes& vi, const char* type, int32 id) {
  TempVI file(vi);
  RsrcRefnum r = file.Open();
  Handle h = nullptr;
  EXPECT_EQ(RGet(r, T(type), id, &h), kNoErr);
  Bytes b;
  if (h) b.assign(*h, *h + AZGetHandleSize(h));
  EXPECT_EQ(RCloseFile(r), kNoErr);
  return b;
}

TEST(LoadLinkInfo, EveryTruncationRefusedAndTheWholeSectionRead) {
  for (const char* type : {"LIvi", "LIds", "LIfp"}) {
    SCOPED_TRACE(type);
    Bytes b = ResourceOf(B(kLoadVI_caller), type, 0);
    ASSERT_FALSE(b.empty());
    LinkInfoSummary s;
    ASSERT_EQ(LinkInfoCheck(b.data(), uInt32(b.size()), &s), kNoErr);
    EXPECT_EQ(s.size, b.size());
    EXPECT_EQ(Bytes(s.ownerName, s.ownerName + 10), P("Caller.vi"));
    EXPECT_EQ(s.refCount, std::string(type) == "LIfp" ? 0u : 1u);
    for (size_t n = 0; n < b.size(); ++n) {
      SCOPED_TRACE(n);
      ASSERT_EQ(LinkInfoCheck(b.data(), uInt32(n), nullptr), kErrBadArg);
    }
  }
}

TEST(LoadLinkInfo, BadFieldsRefused) {
  Bytes good = ResourceOf(B(kLoadVI_caller), "LIvi", 0);
  // Offsets in the caller's 'LIvi': owner name at 6 ("Caller.vi", 10 bytes), owner qualifier at
  // 16, reference count at 16 + 2 + 2n; in its one entry ("Sub.vi", one site, a 12-byte
  // qualifier, a relative path of one name), from the count: the qualifier's type word at +28,
  // the path's length at +44 and its kind at +48.
  uInt16 q = BEGet16(good.data() + 16);
  size_t countAt = 18 + 2 * size_t(q);
  struct Case {
    const char* what;
    size_t offset;
    int width;
    uInt32 value;
  };
  const Case cases[] = {
      {"section tag", 0, 2, 2},
      {"negative owner qualifier", 16, 2, 0x8001},
      {"owner qualifier past the end", 16, 2, 0x4000},
      {"reference count past the entries", countAt, 4, 2},
      {"reference count huge", countAt, 4, 0xFFFFFFFF},
      {"entry tag", countAt + 4, 2, 3},
      {"target name past the end", countAt + 10, 1, 0xF0},
      {"owner qualifier of no type", 19, 1, 0xFF},
      {"target qualifier of no type", countAt + 29, 1, 0xFF},
      {"path record longer than its names", countAt + 44, 4, 12},
      {"path kind out of range", countAt + 48, 2, 0x7F},
      {"end tag", good.size() - 2, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    if (c.width == 1) b[c.offset] = uInt8(c.value);
    if (c.width == 2) BEPut16(b.data() + c.offset, uInt16(c.value));
    if (c.width == 4) BEPut32(b.data() + c.offset, c.value);
    EXPECT_EQ(LinkInfoCheck(b.data(), uInt32(b.size()), nullptr), kErrBadArg);
  }
}

TEST(LoadLinkInfo, OwnerRenamedWithTheRestMoved) {
  Bytes good = ResourceOf(B(kLoadVI_caller), "LIvi", 0);
  for (const char* name : {"A", "Ab", "Caller2.vi", "A much longer name than before.vi"}) {
    SCOPED_TRACE(name);
    testkit::ZoneBalance balance;
    Handle h = nullptr;
    ASSERT_EQ(AZPtrToHandle(good.data(), &h, int32(good.size())), kNoErr);
    Bytes n = P(name);
    ASSERT_EQ(SetLinkInfoName(h, n.data()), kNoErr);
    LinkInfoSummary s;
    ASSERT_EQ(LinkInfoCheck(*h, uInt32(AZGetHandleSize(h)), &s), kNoErr);
    EXPECT_EQ(Bytes(s.ownerName, s.ownerName + n.size()), n);
    EXPECT_EQ(s.refCount, 1u);
    size_t oldEnd = 6 + 10, newEnd = 6 + n.size() + (n.size() & 1);
    ASSERT_EQ(size_t(AZGetHandleSize(h)), good.size() - oldEnd + newEnd);
    EXPECT_EQ(Bytes(*h + newEnd, *h + AZGetHandleSize(h)), Bytes(good.begin() + long(oldEnd), good.end()));
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  }
  Bytes junk = {0, 1, 2};
  Handle h = nullptr;
  ASSERT_EQ(AZPtrToHandle(junk.data(), &h, 3), kNoErr);
  EXPECT_EQ(SetLinkInfoName(h, P("x").data()), kErrBadArg);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

// ---- Panel heaps and file dates ----

TEST_F(LoadTest, LoadOlderHeapFormGetsANewRootRecord) {
  Bytes stored = ResourceOf(B(kLoadVI_oldpanel), "FPHP", 0);
  ASSERT_EQ(BEGet32(stored.data() + 16), 152u);  // the builder's older form
  Handle heap = nullptr;
  ASSERT_EQ(AZPtrToHandle(stored.data(), &heap, int32(stored.size())), kNoErr);
  uInt32 oldRoot = BEGet32(stored.data() + 8);
  ASSERT_EQ(ConvertLoadedHeap(heap, nullptr), kNoErr);
  ObjID root = ObjHeapHdr(heap)->root;
  ASSERT_NE(root, 0u);
  EXPECT_EQ(ObjClassOf(heap, root), kClassObjHeapHdrExtension);
  EXPECT_EQ(ObjGetSize(heap, root), kFPHeapRootSize);
  uInt32 w0;
  std::memcpy(&w0, ObjAddr(heap, root), 4);
  EXPECT_EQ(w0, oldRoot);
  EXPECT_EQ(ObjClassOf(heap, w0), kClassFrontPanel);
  int16 rect[4], origin[2];
  std::memcpy(rect, ObjAddr(heap, root) + offsetof(ObjHeapHdrExtension, contentRect), 8);
  std::memcpy(origin, ObjAddr(heap, root) + offsetof(ObjHeapHdrExtension, position), 4);
  EXPECT_EQ(rect[0], 10);
  EXPECT_EQ(rect[1], 20);
  EXPECT_EQ(rect[2], 210);
  EXPECT_EQ(rect[3], 320);
  EXPECT_EQ(origin[0], 3);
  EXPECT_EQ(origin[1], 4);
  ObjHeapLink(heap);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
  ObjHeapDispose(heap);

  // The new form keeps its root record.
  stored = ResourceOf(Good(), "FPHP", 0);
  ASSERT_EQ(AZPtrToHandle(stored.data(), &heap, int32(stored.size())), kNoErr);
  ASSERT_EQ(ConvertLoadedHeap(heap, nullptr), kNoErr);
  EXPECT_EQ(ObjHeapHdr(heap)->root, BEGet32(stored.data() + 8));
  EXPECT_EQ(AZDisposeHandle(heap), kNoErr);
}

TEST_F(LoadTest, LoadPanelOfAChangedFileRefusedWithCode30) {
  TempVI file(Good());
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(LoadInstrument(file.NewPath(), 0, nullptr, file.Open(), &vi, 0), kFindFoundNearby);
  ASSERT_EQ((*vi)->panelHeap, nullptr);
  file.Touch();
  {
    testkit::ZoneBalance balance;
    EXPECT_EQ(CheckVIFileDate(vi, 2), kErrVIModifiedOnDisk);
    EXPECT_EQ(EnsureFPLoaded(vi), kErrVIModifiedOnDisk);
    EXPECT_EQ(gQXLoadErrorCode, uInt32(kLoadErrFileDate));
    EXPECT_EQ((*vi)->panelHeap, nullptr);
    EXPECT_EQ((*vi)->rsrcRefnum, 0);
    std::string all;
    for (const std::string& a : testkit::Alerts()) all += a + "|";
    ASSERT_EQ(testkit::Alerts().size(), 2u) << all;
    EXPECT_NE(testkit::Alerts()[0].find("\"Good.vi\""), std::string::npos);
    EXPECT_NE(testkit::Alerts()[0].find("front panel"), std::string::npos);
    // The first button asked for a reload: one request per alert, each with a copy of the path.
    WEvent ev;
    int32 requests = 0;
    Bool32 started = WStartupComplete();
    WSetStartupComplete(1);
    while (WGetNextEvent(&ev)) {
      if (ev.code != kRunTimeRequestEvent) continue;
      ++requests;
      EXPECT_EQ(ev.data[0], kReloadRequest);
      Path p = reinterpret_cast<Path>(uintptr_t(ev.data[1]));
      EXPECT_EQ(FPathCmp(p, static_cast<Path>((*vi)->path)), 0);
      EXPECT_EQ(FDisposePath(p), kNoErr);
    }
    WSetStartupComplete(started);
    EXPECT_EQ(requests, 2);
  }
  DisposeInstrParts(vi, 1);
}

TEST_F(LoadTest, APanelIsLoadedFromWhereTheFileIsNow) {
  const std::string dir = HostTemp() + "qxmoved" + std::to_string(GetCurrentProcessId());
  // By whether the VI search path names the folder the file moved to: found there (the VI's path
  // follows the file, and the panel loads) or refused with the part's code.
  for (bool searched : {true, false}) {
    SCOPED_TRACE(searched);
    TempVI file(Good());
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(LoadInstrument(file.NewPath(), 0, nullptr, file.Open(), &vi, 0), kFindFoundNearby);
    ASSERT_EQ((*vi)->panelHeap, nullptr);
    const std::string moved = file.MoveInto(dir);
    Path folder = nullptr;
    ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(dir.data()), int32(dir.size()), &folder), kNoErr);
    Handle list = AZNewHandleClear(4 + 4);
    const uInt32 n = searched ? 1 : 0;
    std::memcpy(*list, &n, 4);
    std::memcpy(*list + 4, &folder, 4);
    ASSERT_EQ(SetVISearchPath(list, -1, 0), kNoErr);
    EXPECT_EQ(FDisposePath(folder), kNoErr);
    EXPECT_EQ(AZDisposeHandle(list), kNoErr);
    EXPECT_EQ(EnsureFPLoaded(vi), searched ? kNoErr : MgErr(kLoadErrPanelLinks));
    EXPECT_EQ(gQXLoadErrorCode, searched ? 0u : uInt32(kLoadErrPanelLinks));
    EXPECT_EQ((*vi)->rsrcRefnum, 0);  // the file opened for the part is closed again
    if (searched) {
      char text[kMaxNativePath + 1];
      ASSERT_EQ(FPathToNative(static_cast<Path>((*vi)->path), text), kNoErr);
      EXPECT_EQ(std::string(text), moved);
    }
    DisposeVISearchPath();
    DisposeInstrParts(vi, 1);
  }
  RemoveDirectoryA(dir.c_str());
}

TEST_F(LoadTest, LoadPanelHeapFailureLeavesNoPanel) {
  // An object of a class without methods stops the heap load with code 26, also while the root
  // still holds a stored VI word naming no memory (the refusal's debug line reads the VI's name;
  // the word is stored unconverted: read in host order it is 0x0000FF00).
  const Edit unknownClass{"FPHP", 0, Edit::kSet32, 56 + 132 + 12 + 8, 3};
  const struct {
    const char* what;
    Bytes bytes;
  } kCases[] = {
      {"an object of an unknown class", Apply(Good(), {unknownClass})},
      {"... and a stored VI word", Apply(Good(), {unknownClass, {"FPHP", 0, Edit::kSet32, 56 + 12 + 4, 0x00FF0000}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempVI file(c.bytes);
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(LoadInstrument(file.NewPath(), 0, nullptr, file.Open(), &vi, 0), kFindFoundNearby);
    {
      testkit::ZoneBalance balance;
      EXPECT_NE(EnsureFPLoaded(vi), kNoErr);
      EXPECT_EQ(gQXLoadErrorCode, uInt32(kLoadErrUnknownObject));
      EXPECT_EQ((*vi)->panelHeap, nullptr);
    }
    DisposeInstrParts(vi, 1);
  }
}

// The Front Panel's key-binding word naming the root record (no List): the panel is refused at
// load, before the key code counts the "list" through a message its class lacks.
TEST_F(LoadTest, LoadPanelWhoseKeyBindingsAreNoListIsRefused) {
  Bytes bytes =
      Apply(Good(), {{"FPHP", 0, Edit::kSet32, 200 + 12 + int32(offsetof(FrontPanelObject, keyBindings)), 68}});
  TempVI file(bytes);
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(LoadInstrument(file.NewPath(), 0, nullptr, file.Open(), &vi, 0), kFindFoundNearby);
  {
    testkit::ZoneBalance balance;
    testkit::DebugCapture debug;
    EXPECT_NE(EnsureFPLoaded(vi), kNoErr);
    EXPECT_EQ((*vi)->panelHeap, nullptr);
    bool said = false;
    for (const std::string& line : debug.Lines())
      said = said || line.find("key bindings 44 is no List") != std::string::npos;
    EXPECT_TRUE(said);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
  DisposeInstrParts(vi, 1);
}

TEST_F(LoadTest, LoadDataSpaceOffsetsFromTheTypeMap) {
  Bytes bytes = Apply(Good(), {{"VICD", 0, Edit::kRemove}});
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(Load(bytes, &vi), kFindFoundNearby);
  // The header filler is the first entry (8 bytes); the first item follows at 200.
  EXPECT_EQ(ResolveDSOffset(vi, 6, 999), 0);
  EXPECT_EQ(ResolveDSOffset(vi, 14, 999), kDataSpaceHeaderSize);
  EXPECT_EQ(ResolveDSOffset(vi, 7, 999), 0);  // no entry starts there
  (*vi)->code = reinterpret_cast<Handle>(1);
  EXPECT_EQ(ResolveDSOffset(vi, 14, 999), 999);
  (*vi)->code = nullptr;
  DisposeInstrParts(vi, 1);
}

// ---- VIs without runnable code ----

// A VI whose code is missing or fails the fix-up loads, but is not runnable: its dispatch entry
// is cleared, and the run command refuses it with the not-runnable alert.
TEST_F(LoadTest, LoadVIWithoutRunnableCodeIsNotRunnable) {
  for (const vicode::Corruption& c : vicode::kCorruptions) {
    SCOPED_TRACE(c.what);
    Bytes bytes = vicode::Corrupt(Good(), c.kind);
    testkit::ZoneBalance balance;
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(Load(bytes, &vi), kFindFoundNearby) << gQXLoadErrorCode;
    VIRecord* r = *vi;
    EXPECT_NE(r->flags & kVIFlagNoCode, 0u);
    EXPECT_EQ((r->flags & kVIFlagBroken) != 0, c.compilerError != nullptr);
    EXPECT_EQ(r->state & kVIStateExecMask, 0u);
    EXPECT_EQ((*reinterpret_cast<DataSpaceHandle>(r->mainDS))->dispatch, nullptr);
    if (c.compilerError != nullptr) {
      ASSERT_EQ(testkit::Alerts().size(), 1u);
      EXPECT_NE(testkit::Alerts()[0].find("Compiler error.  Report this problem"), std::string::npos);
      EXPECT_NE(testkit::Alerts()[0].find(c.compilerError), std::string::npos) << testkit::Alerts()[0];
    } else {
      EXPECT_TRUE(testkit::Alerts().empty());
    }
    testkit::ClearAlerts();
    EXPECT_EQ(DoRunCommand(vi, 0), kErrVINotExecutable);
    EXPECT_EQ(DoRunCommand(vi, 1), kErrVINotExecutable);
    ASSERT_EQ(testkit::Alerts().size(), 2u);
    for (const std::string& a : testkit::Alerts())
      EXPECT_EQ(a, "The VI is not executable.  The full development version of Quarvex is required to fix the errors.");
    EXPECT_EQ((*vi)->state & kVIStateExecMask, 0u);
    DisposeInstrParts(vi, 1);
  }
}

// ---- External subroutines ----

TEST_F(LoadTest, LoadSubroutineRefusedWithoutItsResources) {
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    MgErr err;
    const char* warning;  // null: none
  };
  // clang-format off
  const Case cases[] = {
      {"no PLAT", {}, kErrRsrcNotFound, "Could not get resource named \"Calc\" from \""},
      {"another platform", {{"PLAT", 1, Edit::kAdd, 0, 0, "70706320", "Calc"}}, kErrRsrcNotFound, nullptr},
      {"short PLAT", {{"PLAT", 1, Edit::kAdd, 0, 0, "6933", "Calc"}}, kErrRsrcNotFound, nullptr},
      {"no code", {{"PLAT", 1, Edit::kAdd, 0, 0, "69333836", "Calc"}}, kErrRsrcNotFound,
       "Could not get resource named \"Calc\" from \""},
      {"code that does not prepare",
       {{"PLAT", 1, Edit::kAdd, 0, 0, "69333836", "Calc"}, {"QXSB", 1, Edit::kAdd, 0, 0, "0000", "Calc"}},
       kErrExtCodeFormat, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.edits.empty()       ? Good()
                  : c.edits.size() == 1 ? Apply(Good(), {c.edits[0]})
                                        : Apply(Good(), {c.edits[0], c.edits[1]});
    testkit::ClearAlerts();
    TempVI file(bytes);
    Path p = file.NewPath();
    RsrcRefnum r = file.Open();
    {
      testkit::ZoneBalance balance;
      void* code = reinterpret_cast<void*>(1);
      SubroutineCodeInfo info;
      int32 link = 9;
      EXPECT_EQ(LoadSubroutineCode(&r, p, P("Calc").data(), &code, &info, &link, 0), c.err);
      EXPECT_EQ(code, nullptr);
      EXPECT_EQ(link, 0);
      EXPECT_NE(r, 0);  // a refused subroutine leaves the file open
      if (c.warning) {
        ASSERT_EQ(testkit::Alerts().size(), 1u);
        EXPECT_NE(testkit::Alerts()[0].find(c.warning), std::string::npos) << testkit::Alerts()[0];
      } else {
        EXPECT_TRUE(testkit::Alerts().empty());
      }
    }
    EXPECT_EQ(RCloseFile(r), kNoErr);
    EXPECT_EQ(FDisposePath(p), kNoErr);
  }
}

// Library images stored as a VI's external subroutines: prepared through their header, or refused
// with the image's error and without a file, library or memory left behind.
TEST_F(LoadTest, LoadSubroutineLibraryImagesPrepareOrLeaveNothing) {
  struct Case {
    const char* name;  // of the subroutine in kExtSubrsVI
    MgErr err;
    bool warned;  // the user is told (a too-new image)
  };
  static const Case kCases[] = {
      {"V0", kNoErr, false},
      {"V1", kNoErr, false},
      {"V2", kErrExtCodeNewer, true},
      {"Null", kErrExtCodeFormat, false},
      {"None", kErrExtCodeFormat, false},
      {"Random", kErrExtCodeFormat, false},
  };
  TempVI file(B(kExtSubrsVI));
  Path p = file.NewPath();
  const std::vector<std::string> before = extcodekit::TempLibraryFiles();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testkit::ZoneBalance balance;
    // A prepared library image no longer needs its file, which the load closes.
    RsrcRefnum r = file.Open();
    testkit::ClearAlerts();
    void* code = reinterpret_cast<void*>(1);
    SubroutineCodeInfo info;
    int32 link = 9;
    ASSERT_EQ(LoadSubroutineCode(&r, p, P(c.name).data(), &code, &info, &link, 0), c.err);
    EXPECT_EQ(testkit::Alerts().size(), c.warned ? 1u : 0u);
    if (c.err != kNoErr) {
      EXPECT_EQ(code, nullptr);
      EXPECT_EQ(extcodekit::TempLibraryFiles(), before);
      EXPECT_NE(r, 0);
      EXPECT_EQ(RCloseFile(r), kNoErr);
      continue;
    }
    EXPECT_EQ(r, 0);
    auto* hdr = static_cast<QXSBHeader*>(code);
    EXPECT_EQ(hdr->self, hdr);
    EXPECT_EQ(hdr->callerWord2, uInt32(uintptr_t(QXRTTable)));
    EXPECT_NE(hdr->module, nullptr);
    EXPECT_EQ(extcodekit::TempLibraryFiles().size(), before.size() + 1);
    UnloadExternalCode(code);
    EXPECT_EQ(extcodekit::TempLibraryFiles(), before);
  }
  EXPECT_EQ(FDisposePath(p), kNoErr);
}

}  // namespace

namespace {

// A panel of labelled controls loads whole: every object converted, the controls' descriptions
// and the labels' text records read under their numbers, the panel bound to the data space.
TEST_F(LoadTest, LoadPanelWithLabelledControls) {
  TempVI file(B(kLoadVI_panel));
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(LoadInstrument(file.NewPath(), 0, nullptr, file.Open(), &vi, 0), kFindFoundNearby);
  ASSERT_EQ(EnsureFPLoaded(vi), kNoErr) << gQXLoadErrorCode;
  ObjHeap heap = (*vi)->panelHeap;
  ASSERT_NE(heap, nullptr);
  ObjID top = HeapRoot(heap)->top;
  ASSERT_EQ(ObjBlockOf(heap, top)->classId, uInt32(kClassFrontPanel));
  auto* fp = PanelObj<FrontPanelObject>(heap, top);
  EXPECT_EQ(fp->dataSpace, (*vi)->mainDS);
  EXPECT_EQ(reinterpret_cast<DataSpace*>(*(*vi)->mainDS)->boundHeap, heap);
  ObjID dcos = fp->cluster.elements;
  ASSERT_EQ(OListCount(heap, dcos), 4);
  int32 labels = 0, descriptions = 0, states = 0;
  for (int32 i = 0; i < 4; ++i) {
    auto* dc = PanelObj<FPDataControllerObject>(heap, OListAt(heap, dcos, i));
    EXPECT_GE(dc->itemOffset, uInt32(kDataSpaceHeaderSize));
    ObjID ctl = dc->control;
    auto* ddo = PanelObj<DataDisplayObject>(heap, ctl);
    EXPECT_EQ(ddo->hdr.owner, OListAt(heap, dcos, i));
    if (ddo->description != nullptr) {
      ++descriptions;
      uInt32 n;
      std::memcpy(&n, *ddo->description, 4);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(*ddo->description) + 4, n), "How much.");
    }
    for (int32 k = 0; k < OListCount(heap, ddo->parts); ++k) {
      ObjID part = OListAt(heap, ddo->parts, k);
      if (ObjBlockOf(heap, part)->classId == uInt32(kClassMultiLabel)) {
        // The Boolean's texts: the list read in host order, the first one shown.
        ++states;
        Handle list = PanelObj<MultiLabelObject>(heap, part)->itemTexts;
        ASSERT_NE(list, nullptr);
        uInt32 n;
        std::memcpy(&n, *list, 4);
        EXPECT_EQ(n, 2u);
        Handle text = TGetText(PanelObj<MultiLabelObject>(heap, part)->label.text);
        ASSERT_NE(text, nullptr);
        uInt32 len;
        std::memcpy(&len, *text, 4);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(*text) + 4, len), "Off");
      }
      if (ObjBlockOf(heap, part)->classId != uInt32(kClassLabel)) continue;
      ++labels;
      EXPECT_NE(PanelObj<LabelObject>(heap, part)->text, nullptr);
      EXPECT_EQ(ObjHdr(heap, part)->owner, ctl);
    }
  }
  EXPECT_EQ(labels, 5);  // three labels and the String's and the Path's text parts
  EXPECT_EQ(states, 1);
  EXPECT_EQ(descriptions, 1);
  DisposeInstrParts(vi, 1);
}

// The blocks of a stored panel heap in heap order: each one's offset in the resource and class.
struct StoredBlock {
  int32 at;
  uInt32 classId;
  uInt32 Id() const { return uInt32(at) + kObjBlockHeaderSize; }
};
std::vector<StoredBlock> StoredBlocks(const Bytes& heap) {
  std::vector<StoredBlock> out;
  for (uInt32 off = BEGet32(heap.data() + offsetof(ObjHeapHeader, first)); off + kObjBlockHeaderSize <= heap.size();) {
    uInt32 size = BEGet32(heap.data() + off) & ~3u;
    if (size < kObjBlockHeaderSize) break;
    out.push_back({int32(off), BEGet32(heap.data() + off + 8)});
    off += size;
  }
  return out;
}
// The n-th block of the class (from 0).
StoredBlock Nth(const std::vector<StoredBlock>& blocks, uInt32 classId, int n) {
  for (const StoredBlock& b : blocks)
    if (b.classId == classId && n-- == 0) return b;
  ADD_FAILURE() << "no block " << n << " of class " << classId;
  return {0, 0};
}

// The id of the first resource of the type in a VI file.
int32 FirstIdOf(const Bytes& vi, const char* type) {
  TempVI file(vi);
  RsrcRefnum r = file.Open();
  Handle h = nullptr;
  int32 id = 0;
  ResType t = 0;
  uInt8 name[256];
  EXPECT_EQ(RGetInd(r, T(type), 1, &h), kNoErr) << type;
  if (h != nullptr) { EXPECT_EQ(RGetInfo(h, &id, &t, name), kNoErr); }
  EXPECT_EQ(RCloseFile(r), kNoErr);
  return id;
}

// Structures the panel code relies on, broken in a stored heap that converts cleanly: each is
// refused with load error 3 and leaves nothing behind.
TEST_F(LoadTest, LoadPanelStructureFaultsRefusedWithCode3) {
  const Bytes good = Good(), labelled = B(kLoadVI_panel);
  const auto g = StoredBlocks(ResourceOf(good, "FPHP", 0));
  const auto l = StoredBlocks(ResourceOf(labelled, "FPHP", 0));
  const StoredBlock gNum = Nth(g, kClassNumeric, 0), gDcList = Nth(g, kClassList, 0), gItems = Nth(g, kClassList, 1),
                    gKeys = Nth(g, kClassList, 2), gDco = Nth(g, kClassFPDataController, 0),
                    gText = Nth(g, kClassLabel, 0);
  const StoredBlock lNum = Nth(l, kClassNumeric, 0);
  // The Numeric's parts list comes right after it.
  const StoredBlock lParts = Nth(l, kClassList, 4);
  ASSERT_EQ(lParts.at, [&] {
    for (size_t i = 0; i + 1 < l.size(); ++i)
      if (l[i].at == lNum.at) return l[i + 1].at;
    return 0;
  }());
  constexpr int32 kData = kObjBlockHeaderSize;
  const int32 states = FirstIdOf(labelled, "CPST");  // the Boolean's texts
  struct Case {
    const char* what;
    const Bytes* base;
    std::vector<Edit> edits;
  };
  const Case cases[] = {
      {"control type id outside the type list", &good, {{"FPHP", 0, Edit::kSet32, gNum.at + kData + 36, 200}}},
      {"controller type id outside the type list", &good, {{"FPHP", 0, Edit::kSet32, gDco.at + kData + 12, 77}}},
      {"parts list naming no block", &good, {{"FPHP", 0, Edit::kSet32, gNum.at + kData + 24, gKeys.Id()}}},
      {"parts list inside another block", &good, {{"FPHP", 0, Edit::kSet32, gNum.at + kData + 24, gNum.Id() + 4}}},
      {"parts list not a List", &good, {{"FPHP", 0, Edit::kSet32, gNum.at + kData + 24, gDco.Id()}}},
      {"a control its own part", &labelled, {{"FPHP", 0, Edit::kSet32, lParts.at + kData + 4, lNum.Id()}}},
      {"a part naming a free word", &labelled, {{"FPHP", 0, Edit::kSet32, lParts.at + kData + 4, 8}}},
      {"a String without its text part", &good, {{"FPHP", 0, Edit::kSet16, gText.at + kData + 8, 12}}},
      {"an empty multi-label list", &labelled, {{"CPST", states, Edit::kSet32, 0, 0}}},
      {"a multi-label list longer than its strings", &labelled, {{"CPST", states, Edit::kSet32, 0, 3}}},
      {"a cluster with elements but no content part",
       &good,
       {{"FPHP", 0, Edit::kSet32, gNum.at + 8, kClassCluster},
        {"FPHP", 0, Edit::kSet32, gNum.at + kData + 40, gDcList.Id()},
        {"FPHP", 0, Edit::kSet32, gNum.at + kData + 44, gItems.Id()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = Apply(*c.base, {{"QXIN", 0, Edit::kSet32, 0, kVIFlagPanelOnLoad}});
    for (const Edit& e : c.edits) bytes = Apply(bytes, {e});
    testkit::ZoneBalance balance;
    VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(1);
    EXPECT_EQ(Load(bytes, &vi), kFindNotFound);
    EXPECT_EQ(vi, nullptr);
    EXPECT_EQ(gQXLoadErrorCode, uInt32(kLoadErrPanel));
    EXPECT_EQ(testkit::Alerts().size(), 1u);
    if (!testkit::Alerts().empty()) {
      EXPECT_NE(testkit::Alerts()[0].find("Quarvex load error code 3: Could not load front panel."), std::string::npos)
          << testkit::Alerts()[0];
    }
  }
  // The same files unedited load with their panels.
  for (const Bytes* base : {&good, &labelled}) {
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(Load(Apply(*base, {{"QXIN", 0, Edit::kSet32, 0, kVIFlagPanelOnLoad}}), &vi), kFindFoundNearby)
        << gQXLoadErrorCode;
    EXPECT_NE((*vi)->panelHeap, nullptr);
    DisposeInstrParts(vi, 1);
  }
}

}  // namespace
