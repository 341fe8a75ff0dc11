// The exported routine table: its shape, its export, the entries without a routine and the
// binding of every provided row.
#include <windows.h>

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ansi.h"
#include "dbgtools.h"
#include "gencode.h"
#include "numkernel.h"
#include "testkit.h"

namespace {

// The entries that have no routine in this run-time, written out independently of the table.
const char kAbsentList[] =
    "95, 107-108, 128, 158-159, 210, 257, 289-290, 305-306, 323, 359, 361, 367, 388-416, 419, 424, "
    "436-444, 466-513, 524-616, 627-652, 659-667, 670, 673-690, 693-694, 724, 726, 737-762, "
    "764-767, 843-844, 847-852, 854, 858, 864-865, 870-874, 888-891, 894, 896, 900, 918, 928, "
    "933-934, 946-955, 972-974, 977-980, 982-983, 985, 997-998, 1010-1017, 1019-1024, 1029, "
    "1041-1045, 1048-1049, 1054-1055, 1064-1067, 1080-1081, 1085, 1087-1089, 1091-1092, "
    "1094-1097, 1199, 1299, 1446, 1451-1452, 1455-1456, 1469-1471, 1474, 1477-1482, 1544, 1587, "
    "1595-1610, 1612-1615, 1620-1632";

// Expands the text into single indices with both range ends included: "95, 107-108" yields 95, 107
// and 108. The list may hold only numbers, hyphens, commas and spaces, because the loop moves on
// only past those.
std::set<int> AbsentSet() {
  std::set<int> out;
  const char* p = kAbsentList;
  while (*p != 0) {
    char* end;
    long lo = std::strtol(p, &end, 10), hi = lo;
    // Parsing restarts one character after the hyphen; read from the hyphen itself, "-108" would
    // come out negative and the range 107-108 would add nothing.
    if (*end == '-') hi = std::strtol(end + 1, &end, 10);
    for (long i = lo; i <= hi; i++) out.insert(int(i));
    p = end;
    while (*p == ',' || *p == ' ') p++;
  }
  return out;
}

// The stub's address in the table's own pointer type, so that entries can be compared with it
// directly.
void* Stub() { return reinterpret_cast<void*>(&NonExistentRoutine); }

TEST(RTTable, EntriesZeroWordAndAttributeTable) {
  // The table is one word longer than its entries: a null word follows the last routine, and the
  // attribute bytes must start directly after that word.
  EXPECT_EQ(QXRTTable[kQXRTEntries], nullptr);
  EXPECT_EQ(reinterpret_cast<const void*>(QXRTTable + kQXRTEntries + 1), static_cast<const void*>(QXRTAttrTable));
  // Zero-filled, so every index not set below is expected to have attribute 0.
  uInt8 want[kQXRTEntries] = {};
  want[317] = 6;
  want[319] = 5;
  for (int i : {626, 627, 628, 1085}) want[i] = 4;
  for (int i = 637; i <= 651; i++) want[i] = 4;
  for (int i = 946; i <= 955; i++) want[i] = 4;
  for (int i = 1064; i <= 1067; i++) want[i] = 4;
  for (int i : {773, 776, 778, 780, 783, 784, 788}) want[i] = 8;
  for (int i = 1477; i <= 1482; i++) want[i] = 9;
  for (int i = 0; i < kQXRTEntries; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(QXRTAttrTable[i], want[i]);
  }
}

TEST(RTTable, AbsentEntriesAreExactlyTheListAndPointAtTheStub) {
  const std::set<int> absent = AbsentSet();
  // The set drops duplicates, so an overlapping or mistyped range shows up as a wrong count. An
  // edit to the list that adds or removes entries must change this number too.
  ASSERT_EQ(absent.size(), 427u);
  for (int i = 0; i < kQXRTEntries; i++) {
    SCOPED_TRACE(i);
    // Comparing two truth values checks both directions: a listed row that is not absent fails,
    // and so does an absent row that is not listed.
    EXPECT_EQ(QXRTRows[i].status == kQXRTAbsent, absent.count(i) == 1) << QXRTRows[i].routine;
    // Wider than the check above: a row of any status but provided must hold the stub.
    if (QXRTRows[i].status != kQXRTProvided) { EXPECT_EQ(QXRTTable[i], Stub()); }
  }
}

TEST(RTTable, EveryProvidedRowIsBoundToItsOwnRoutine) {
  std::set<void*> seen;
  int provided = 0;
  for (int i = 0; i < kQXRTEntries; i++) {
    if (QXRTRows[i].status != kQXRTProvided) continue;
    SCOPED_TRACE(QXRTRows[i].routine);
    provided++;
    EXPECT_NE(QXRTTable[i], nullptr);
    EXPECT_NE(QXRTTable[i], Stub());
    // insert answers false in second when the address is already in the set, so even routines with
    // identical bodies need distinct addresses.
    EXPECT_TRUE(seen.insert(QXRTTable[i]).second) << "two rows share one routine";
  }
  // Without this, a table with no provided row would pass the loop unchecked.
  EXPECT_GT(provided, 0);
  // A few rows checked against the routines themselves.
  EXPECT_EQ(QXRTTable[18], reinterpret_cast<void*>(&StrLen));
  EXPECT_EQ(QXRTTable[317], reinterpret_cast<void*>(&ClearBlock));
  EXPECT_EQ(QXRTTable[319], reinterpret_cast<void*>(&MoveBlock));
  EXPECT_EQ(QXRTTable[448], reinterpret_cast<void*>(&DBFailure));
  EXPECT_STREQ(QXRTRows[18].routine, "StrLen");
}

// The program's export directory: one name, QXRTTable, under the module name qxnt.
TEST(RTTable, IsTheProgramsOneExport) {
  // The handle of the running program is its load address, to which the header's relative
  // addresses are added.
  auto* base = reinterpret_cast<const uInt8*>(GetModuleHandleA(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The 32-bit header layout is assumed; a 64-bit image keeps its data directories at another
  // offset.
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // A zero address means there is no export directory, so the test stops before reading one.
  ASSERT_NE(dir.VirtualAddress, 0u);
  auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + exp->Name), "qxnt");
  ASSERT_EQ(exp->NumberOfNames, 1u);
  // Counted apart from the names, since a function exported by ordinal alone has no name.
  EXPECT_EQ(exp->NumberOfFunctions, 1u);
  auto* names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + names[0]), "QXRTTable");
  EXPECT_EQ(reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA(nullptr), "QXRTTable")),
            static_cast<const void*>(QXRTTable));
}

TEST(RTTable, AbsentRoutineWritesItsLineAndReportsAFailure) {
  testkit::DebugCapture capture;
  // Drops alerts left from earlier, so the count below covers this call alone.
  testkit::ClearAlerts();
  reinterpret_cast<void (*)()>(QXRTTable[95])();
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0], "Call to non existant Quarvex routine!!!\n");
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_NE(testkit::Alerts()[0].find("\"qxsource/qxmain\""), std::string::npos) << testkit::Alerts()[0];
  testkit::ClearAlerts();
}

}  // namespace
