// Fix-up of code blocks, their installation into executable memory, the trampoline and the
// compiler-error report.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ansi.h"
#include "device.h"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "numkernel.h"
#include "testkit.h"

// C linkage keeps the symbol name unmangled. Only the address is used here: it is handed to
// CallCode as the code to enter.
extern "C" void* KTRegisterStub();

namespace {

// Alerts are compared as whole strings, so this prefix, including its blank line, has to match the
// reported text exactly.
const std::string kAlertHead = "Compiler error.  Report this problem to Korvanet Tech Support.\r\n\r\n";

// Grows the vector with zero bytes when the field ends past it, so a list can be built by writing
// at increasing offsets. memcpy allows unaligned offsets such as 25.
void Put32(std::vector<uInt8>& b, size_t at, uInt32 v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(&b[at], &v, 4);
}
uInt32 Get32(const std::vector<uInt8>& b, size_t at) {
  uInt32 v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// A block of 64 bytes of 0x90 whose relocation list follows at 64.
struct Pair {
  // Offset from the start of the block to the four bytes to patch. Zero in this position ends the
  // list.
  uInt32 site;
  // Entry in QXRTTable, or one of the special kReloc values.
  int32 index;
};
// With terminate false the vector ends right after the last pair, which gives the truncation test
// a list that has no end mark.
std::vector<uInt8> BlockWithList(const std::vector<Pair>& pairs, bool terminate = true) {
  // The filler also serves as the byte in front of a site. 0x90 lies outside the mov range, so a
  // table entry patched after filler gets a relative value.
  std::vector<uInt8> b(64, 0x90);
  size_t at = 64;
  for (const Pair& p : pairs) {
    Put32(b, at, p.site);
    Put32(b, at + 4, uInt32(p.index));
    at += 8;
  }
  // The terminator is a lone zero site with no index after it, so an empty list makes a block of
  // 68 bytes.
  if (terminate) Put32(b, at, 0);
  Put32(b, kCodeBlockRelocOffset, 64);
  return b;
}

// Patched fields are 32 bits wide, so expected addresses are narrowed to the same width before
// comparing.
uInt32 Addr(const void* p) { return uInt32(uintptr_t(p)); }

class GenCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    testkit::ClearAlerts();
    // Fix-up errors set bits in this global, which would otherwise carry over from one test to the
    // next.
    CompileStatus = 0;
  }
  void TearDown() override { testkit::ClearAlerts(); }
};

TEST_F(GenCodeTest, EmptyListPatchesNothing) {
  std::vector<uInt8> b = BlockWithList({});
  std::vector<uInt8> before = b;
  EXPECT_EQ(FixupCode(&b[64], b.data(), int32(b.size())), 0);
  EXPECT_EQ(b, before);
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(CompileStatus, 0u);
}

// For table entries the byte before the site decides: after the mov opcodes tried here (0xB9,
// 0xBB, 0xBF) the address is stored as is, after other bytes as a displacement. The special kReloc
// values are absolute whatever precedes them, even 0xE8.
TEST_F(GenCodeTest, SitesGetAbsoluteOrRelativeValues) {
  struct Case {
    uInt8 before;  // the byte in front of the site
    int32 index;
    bool relative;
    uInt32 target;
  };
  // clang-format off
  const Case kCases[] = {
      {0xE8, 18, true, Addr(reinterpret_cast<void*>(&StrLen))},    // call
      {0xE9, 319, true, Addr(reinterpret_cast<void*>(&MoveBlock))},
      {0xBB, 18, false, Addr(reinterpret_cast<void*>(&StrLen))},   // mov ebx, imm32
      {0xB9, 769, false, Addr(reinterpret_cast<void*>(&EnqueueRunQ))},
      {0xBF, 0, false, Addr(QXRTTable[0])},
      {0xC0, 18, true, Addr(reinterpret_cast<void*>(&StrLen))},    // just above the mov range
      {0xB7, 18, true, Addr(reinterpret_cast<void*>(&StrLen))},    // just below it
      {0xE8, kRelocSliceWord, false, Addr(const_cast<uInt32*>(FunnyQSliceWord()))},
      {0xE8, kRelocTable, false, Addr(QXRTTable)},
      {0xA1, kRelocCurrentElement, false, Addr(&gCurrentElement)},
      {0xE8, kRelocRunTimeGlobals, false, Addr(&RunTimeGlobals)},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    std::vector<uInt8> b = BlockWithList({{30, c.index}});
    b[29] = c.before;
    ASSERT_EQ(FixupCode(&b[64], b.data(), int32(b.size())), 0);
    // A displacement counts from the end of the four-byte field, here 30 + 4 = 34. Unsigned
    // subtraction wraps for a target below the block, which is the encoding a backward call needs.
    uInt32 want = c.relative ? c.target - Addr(&b[34]) : c.target;
    EXPECT_EQ(Get32(b, 30), want);
    // The byte just after the site keeps its filler, so exactly four bytes were written.
    EXPECT_EQ(b[34], 0x90);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

// Each bad pair raises its own alert, in list order, and leaves its site alone. The result is 1
// however many pairs fail. The huge offsets catch careless bounds checks: 0xFFFFFFFE + 4 wraps to
// 2, and 0x7FFFFFFF + 4 turns negative as a signed number.
TEST_F(GenCodeTest, BadPairsAreReportedAndTheRestStillPatched) {
  struct Case {
    uInt32 site;
    int32 index;
    const char* message;  // nullptr: the pair is good
  };
  // clang-format off
  const Case kCases[] = {
      {24, 1633, "qxrt index out of range: idx=1633"},
      {28, -1, "qxrt index out of range: idx=-1"},
      {32, -3, "qxrt index out of range: idx=-3"},
      {36, -7, "qxrt index out of range: idx=-7"},
      {60, 18, nullptr},  // the last four bytes before the list
      {0xFFFFFFFE, 18, "qxrt patch out of range: ofst=0xFFFFFFFE"},  // offset + 4 wraps
      {0x7FFFFFFF, 18, "qxrt patch out of range: ofst=0x7FFFFFFF"},
      {40, 18, nullptr},
  };
  // clang-format on
  std::vector<Pair> pairs;
  for (const Case& c : kCases) pairs.push_back({c.site, c.index});
  std::vector<uInt8> b = BlockWithList(pairs);
  EXPECT_EQ(FixupCode(&b[64], b.data(), int32(b.size())), 1);
  EXPECT_NE(CompileStatus & kCompileErrorShown, 0u);
  std::vector<std::string> want;
  for (const Case& c : kCases)
    if (c.message != nullptr) want.push_back(kAlertHead + c.message);
  EXPECT_EQ(testkit::Alerts(), want);
  for (uInt32 site : {24u, 28u, 32u, 36u}) EXPECT_EQ(Get32(b, site), 0x90909090u) << site;
  // This good pair comes last, so a correct value here shows that the walk went on past all the
  // bad ones.
  EXPECT_EQ(Get32(b, 40), Addr(reinterpret_cast<void*>(&StrLen)) - Addr(&b[44]));

  // A site at the block size minus 2 is out of range and nothing is written.
  testkit::ClearAlerts();
  // The list is kept apart from the code so that the block can end at exactly 64. Site 62 then
  // needs bytes up to 66, two too many.
  std::vector<uInt8> list(16);
  Put32(list, 0, 62);
  Put32(list, 4, 18);
  Put32(list, 8, 0);
  std::vector<uInt8> code(64, 0x90);
  EXPECT_EQ(FixupCode(list.data(), code.data(), 64), 1);
  EXPECT_EQ(code, std::vector<uInt8>(64, 0x90));
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], kAlertHead + "qxrt patch out of range: ofst=0x3E");
}

// The cuts end the data after half a site, a whole site, half an index, a full pair and half a
// terminator. Each must be refused, even the one where the pair itself is complete.
TEST_F(GenCodeTest, ListRunningOutOfTheBlockIsRefused) {
  // A list of one good pair without its terminator, cut at every length inside the list.
  for (size_t cut : {64u + 2u, 64u + 4u, 64u + 6u, 64u + 8u, 64u + 10u}) {
    SCOPED_TRACE(cut);
    testkit::ClearAlerts();
    std::vector<uInt8> b = BlockWithList({{40, 18}}, false);
    // The unterminated block is 72 bytes long, so a cut of 74 grows it by two zero bytes, which
    // must not pass for a terminator.
    b.resize(cut);
    std::vector<uInt8> guard = b;
    guard.resize(cut + 16, 0xEE);
    std::vector<uInt8> mem = guard;  // the block followed by bytes that must stay untouched
    // Only cut is passed as the size, so the 0xEE bytes behind it are outside the block although
    // they are valid memory.
    EXPECT_EQ(FixupCode(&mem[64], mem.data(), int32(cut)), 1);
    EXPECT_TRUE(std::equal(mem.begin() + int(cut), mem.end(), guard.begin() + int(cut)));
    ASSERT_FALSE(testkit::Alerts().empty());
    EXPECT_NE(testkit::Alerts().back().find("qxrt relocation list out of range"), std::string::npos);
  }
}

TEST_F(GenCodeTest, UsesAbsentRoutinesLooksFor16BitEntries) {
  struct Case {
    int32 index;
    int32 want;
  };
  // Indexes 626 to 651 count as absent routines; the neighbours on both sides and a special
  // negative value do not.
  const Case kCases[] = {{625, 0}, {626, 1}, {640, 1}, {651, 1}, {652, 0}, {-2, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    // An ordinary pair comes first, so the search has to go beyond the first entry to find the
    // tested index.
    std::vector<uInt8> b = BlockWithList({{30, 18}, {34, c.index}});
    // This call takes the list itself and no size, so it depends on the terminator. The handle
    // variant below is given the whole block and must reach the same answer.
    EXPECT_EQ(UsesAbsentRoutines(&b[64]), c.want);
    Handle h = nullptr;
    ASSERT_EQ(AZPtrToHandle(b.data(), &h, int32(b.size())), kNoErr);
    EXPECT_EQ(CodeUsesAbsentRoutines(h), c.want);
    ASSERT_EQ(AZDisposeHandle(h), kNoErr);
  }
}

TEST_F(GenCodeTest, CallCodeEntersWithTheDataSpaceInEBP) {
  alignas(4) uInt8 ds[256] = {};
  // The stub's return value comes back through CallCode and has to be the very pointer passed as
  // data space.
  EXPECT_EQ(CallCode(reinterpret_cast<void*>(&KTRegisterStub), ds), static_cast<void*>(ds));
}

// A VI with a data space, made by hand for the installation tests.
struct TestVI {
  VIRecordHandle vi;
  DataSpaceHandle ds;
  // InstallVICode is given only the code and the data space, so the owner link set here is what
  // ties the data space to the VI whose flags the tests check. Both handles start zeroed, so no
  // flag is set beforehand.
  TestVI() {
    vi = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(sizeof(VIRecord)));
    ds = reinterpret_cast<DataSpaceHandle>(DZNewHandleClear(kDataSpaceHeaderSize + 64));
    (*ds)->owner = vi;
    (*ds)->self = reinterpret_cast<Handle>(ds);
  }
  ~TestVI() {
    DZDisposeHandle(reinterpret_cast<Handle>(ds));
    AZDisposeHandle(reinterpret_cast<Handle>(vi));
  }
};

// dispatch(text): pushes its argument, calls StrLen through the table and returns the length.
std::vector<uInt8> StrLenBlock() {
  std::vector<uInt8> b(20);
  b[0] = 0xE9;
  // The jump is five bytes long and its distance counts from its end: 5 + 15 = 20.
  Put32(b, 1, 20 - 5);  // jump to the code at 20
  std::memcpy(&b[16], "i386", 4);
  // Pushes the caller's argument again from [esp+4], calls, drops the pushed copy and returns. The
  // call opcode lands at 20 + 4 = 24, so its zeroed operand at 25 is the site to patch.
  const uInt8 code[] = {0xFF, 0x74, 0x24, 0x04, 0xE8, 0, 0, 0, 0, 0x83, 0xC4, 0x04, 0xC3};
  for (uInt8 byte : code) b.push_back(byte);
  // The list begins right behind the 13 code bytes, at offset 33.
  size_t list = b.size();
  Put32(b, kCodeBlockRelocOffset, uInt32(list));
  Put32(b, list, 25);
  Put32(b, list + 4, 18);
  Put32(b, list + 8, 0);
  return b;
}

TEST_F(GenCodeTest, InstalledCodeRunsFromExecutableMemory) {
  TestVI t;
  std::vector<uInt8> b = StrLenBlock();
  Handle code = nullptr;
  ASSERT_EQ(AZPtrToHandle(b.data(), &code, int32(b.size())), kNoErr);
  InstallVICode(code, reinterpret_cast<Handle>(t.ds));
  EXPECT_TRUE(AZIsCodeHandle(code));
  EXPECT_EQ((*t.vi)->flags & kVIFlagsBadCode, 0u);
  // Dispatch points at the start of the block, so a call enters through the jump at offset 0.
  ASSERT_EQ((*t.ds)->dispatch, static_cast<void*>(*code));
  auto entry = reinterpret_cast<int32 (*)(const char*)>((*t.ds)->dispatch);
  EXPECT_EQ(entry("hello"), 5);
  // The block stays executable through a resize; the flag is not one of the caller's flags.
  ASSERT_EQ(AZSetHandleSize(code, int32(b.size()) + 4096), kNoErr);
  EXPECT_TRUE(AZIsCodeHandle(code));
  EXPECT_EQ(AZGetHandleFlags(code), 0u);
  (void)AZSetHandleFlags(code, 0);
  EXPECT_TRUE(AZIsCodeHandle(code));
  // The address is read from the handle again, so this call does not rely on the block having
  // stayed in place during the resize.
  EXPECT_EQ(reinterpret_cast<int32 (*)(const char*)>(*code)("abc"), 3);
  EXPECT_TRUE(testkit::Alerts().empty());
  ASSERT_EQ(AZDisposeHandle(code), kNoErr);
}

// A failed fix-up raises one alert and marks the VI. A list offset of 0 means there is nothing to
// patch and is no error, and a no-code VI is left alone even with a bad index.
TEST_F(GenCodeTest, CodeThatCannotBeFixedUpMakesTheVIUnrunnable) {
  struct Case {
    const char* what;
    uInt32 listOffset;  // 0xFFFFFFFF: keep the block's own
    int32 index;
    uInt32 viFlags;
    uInt32 wantFlags;
    size_t alerts;
  };
  const Case kCases[] = {
      {"bad index", 0xFFFFFFFF, 1633, 0, kVIFlagsBadCode, 1},
      {"list offset past the end", 0xFFFFFFF0, 18, 0, kVIFlagsBadCode, 1},
      {"no list", 0, 18, 0, 0, 0},
      {"no-code VI is not fixed up", 0xFFFFFFFF, 1633, kVIFlagNoCode, kVIFlagNoCode, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::ClearAlerts();
    // Declared before t and therefore destroyed after it, when the handles of the VI and its data
    // space are already disposed.
    testkit::ZoneBalance balance;
    TestVI t;
    (*t.vi)->flags = c.viFlags;
    std::vector<uInt8> b = StrLenBlock();
    if (c.listOffset != 0xFFFFFFFF) Put32(b, kCodeBlockRelocOffset, c.listOffset);
    // The list position comes from a fresh block because the offset in b may just have been
    // overwritten. The index sits four bytes into the pair, at 33 + 4 = 37.
    Put32(b, Get32(StrLenBlock(), kCodeBlockRelocOffset) + 4, uInt32(c.index));
    Handle code = nullptr;
    ASSERT_EQ(AZPtrToHandle(b.data(), &code, int32(b.size())), kNoErr);
    InstallVICode(code, reinterpret_cast<Handle>(t.ds));
    // The whole flags word is compared, so an unexpected extra bit fails too.
    EXPECT_EQ((*t.vi)->flags, c.wantFlags);
    EXPECT_EQ(testkit::Alerts().size(), c.alerts);
    ASSERT_EQ(AZDisposeHandle(code), kNoErr);
  }
}

// Port instructions normally trap in user mode, so these table entries must return without
// executing them. Reads give 0; for the writes and entry 1553, coming back at all is the test.
TEST(GenCodeEntries, PortIOAnswersWithoutTheInstructions) {
  EXPECT_EQ(reinterpret_cast<uInt8 (*)(uInt16)>(QXRTTable[866])(0x378), 0);
  EXPECT_EQ(reinterpret_cast<uInt16 (*)(uInt16)>(QXRTTable[867])(0x378), 0);
  reinterpret_cast<void (*)(uInt16, uInt8)>(QXRTTable[868])(0x378, 0xFF);
  reinterpret_cast<void (*)(uInt16, uInt16)>(QXRTTable[869])(0x378, 0xFFFF);
  reinterpret_cast<void (*)()>(QXRTTable[1553])();
}

TEST(GenCodeEntries, RunTimeGlobals) {
  // The pointer fields hold the addresses of the globals, not their contents, so later changes to
  // those globals are visible through them.
  EXPECT_EQ(RunTimeGlobals.viList, static_cast<void*>(&gVIList));
  EXPECT_EQ(RunTimeGlobals.currentElement, static_cast<void*>(&gCurrentElement));
  EXPECT_EQ(RunTimeGlobals.runTimeState, &RunTimeState);
  EXPECT_EQ(RunTimeGlobals.zero, 0u);
  EXPECT_EQ(RunTimeGlobals.appVersion, 0x04038000u);
}

}  // namespace
