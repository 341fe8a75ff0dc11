// Byte-order conversion of panel objects: which bytes each class converts, in both directions,
// the length-tested fields, counted runs and owned list blocks, and the refusal of records that
// direct their conversion outside themselves.
#include "standard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "objmsg.h"
#include "panelobj.h"
#include "memory.h"
#include "resource.h"
#include "testkit.h"

#include "fixtures/load_fixtures.inc"

namespace {

// One run of bytes that is expected to be reversed as a unit; the offset counts from the start of
// the object.
struct Field {
  uInt32 off, width;
};
using Fields = std::vector<Field>;

// The first list is taken by value, so extending it leaves the shared tables below unchanged.
// Overlaps are not checked here but in Reversed.
Fields Plus(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Fields kHeader = {{0, 4}, {4, 4}, {8, 2}, {10, 2}, {12, 2}, {14, 2}, {16, 2}, {18, 2}, {20, 2}, {22, 2}};
// The tables build on one another, so they must stay in this order: namespace-scope objects in one
// source file are initialised from top to bottom.
const Fields kCosm = Plus(kHeader, {{24, 4}, {28, 4}, {32, 4}});
// Bytes 28 to 31 have no entry, so the tests expect them to stay as stored. The field at 36 is
// added separately in kDDO because a Boolean of 36 bytes ends before it.
const Fields kDDO36 = Plus(kHeader, {{24, 4}, {32, 2}, {34, 2}});
const Fields kDDO = Plus(kDDO36, {{36, 4}});
const Fields kNum = Plus(kDDO, {{40, 2}, {44, 4}, {48, 4}});
const Fields kSlide = Plus(kNum, {{52, 4}, {56, 4}});
const Fields kCluster = Plus(kDDO, {{40, 4}, {44, 4}});
const Fields kDCO = {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 2}};

// Repeats an entry layout n times, step bytes apart. Entries(52, 2, 16, ...) puts the second entry
// at 68, so its {12, 4} covers bytes 80 to 83, the end of the 84-byte BigMultiLabel. A count of
// zero or less gives an empty list.
Fields Entries(uInt32 from, int32 n, uInt32 step, const Fields& entry) {
  Fields f;
  for (int32 i = 0; i < n; ++i)
    for (const Field& e : entry) f.push_back({from + step * uInt32(i) + e.off, e.width});
  return f;
}
Fields Words(uInt32 from, int32 n) { return Entries(from, n, 4, {{0, 4}}); }

struct Put {
  uInt32 off, width, value;  // written big-endian before the conversion
};

// The steering values are counts, references or lengths that decide how far a conversion reaches.
// They are written before the snapshot, so they belong to the stored bytes and must also appear in
// the converted list if they are swapped.
struct Case {
  const char* what;
  int32 classId;
  int32 size;
  std::vector<Put> steering;
  Fields converted;
};

class StandardizeTest : public testing::Test {
 protected:
  void SetUp() override {
    heap_ = ObjHeapNew(0, MakeResType("FPHP"), 0, 0);
    ASSERT_NE(heap_, nullptr);
    // The flag is global and outlives a test, so a fault provoked by one test must not leak into
    // the next.
    gPanelSwapFault = 0;
  }
  void TearDown() override { ObjHeapDispose(heap_); }

  // A new object filled with distinct bytes.
  ObjID Make(int32 classId, int32 size) {
    ObjID id = ObjNew(heap_, size, classId);
    EXPECT_NE(id, 0u);
    uInt8* p = ObjAddr(heap_, id);
    // Neighbouring bytes differ by 7 modulo 256, and because 7 is odd no value repeats within 256
    // bytes. Reversing any 2- or 4-byte field is therefore visible. Adding the id gives different
    // objects different patterns.
    for (int32 i = 0; i < size; ++i) p[i] = uInt8(0x11 + 7 * i + id);
    return id;
  }
  void PutBE(ObjID id, const Put& w) {
    uInt8* p = ObjAddr(heap_, id) + w.off;
    // The most significant byte goes first: width 2 and value 3 give 00 03. There is no bounds
    // check, so the field must lie inside the object.
    for (uInt32 i = 0; i < w.width; ++i) p[i] = uInt8(w.value >> (8 * (w.width - 1 - i)));
  }
  std::vector<uInt8> Bytes(ObjID id) {
    uInt8* p = ObjAddr(heap_, id);
    return std::vector<uInt8>(p, p + ObjGetSize(heap_, id));
  }
  // Builds the expected image independently of the code under test. Plain reversal equals
  // conversion to host order on a little-endian host.
  static std::vector<uInt8> Reversed(std::vector<uInt8> b, const Fields& f) {
    std::vector<int> hits(b.size(), 0);
    for (const Field& x : f) {
      // The checked access throws if a table names a byte beyond the object, before the reversal
      // below could touch it.
      for (uInt32 i = 0; i < x.width; ++i) ++hits.at(x.off + i);
      std::reverse(b.begin() + x.off, b.begin() + x.off + x.width);
    }
    // Two reversals of the same field cancel out, so a duplicate table entry would quietly expect
    // unchanged bytes; the counter exposes it.
    for (size_t i = 0; i < hits.size(); ++i) EXPECT_LE(hits[i], 1) << "byte " << i << " converted twice";
    return b;
  }
  ObjHeap heap_ = nullptr;
};

TEST_F(StandardizeTest, EachClassConvertsItsFieldsAndItsParents) {
  // clang-format off
  const Case cases[] = {
      {"Cosmetic", kClassCosmetic, 36, {}, kCosm},
      {"Label: 36-39 stay", kClassLabel, 40, {}, kCosm},
      {"MultiLabel", kClassMultiLabel, 48, {}, Plus(kCosm, {{40, 4}})},
      {"BigMultiLabel of 2", kClassBigMultiLabel, 84, {{48, 2, 2}},
       Plus(Plus(kCosm, {{40, 4}, {48, 2}}), Entries(52, 2, 16, {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 4}, {12, 4}}))},
      {"MultiCosmetic of 3", kClassMultiCosmetic, 52, {{36, 2, 3}}, Plus(Plus(kCosm, {{36, 2}, {38, 2}}), Words(40, 3))},
      {"MultiCosmetic of 0", kClassMultiCosmetic, 44, {{36, 2, 0}}, Plus(kCosm, {{36, 2}, {38, 2}})},
      {"MultiCosmetic negative count", kClassMultiCosmetic, 44, {{36, 2, 0xFFFF}}, Plus(kCosm, {{36, 2}, {38, 2}})},
      {"BigMultiCosmetic of 2", kClassBigMultiCosmetic, 80, {{36, 2, 2}},
       Plus(Plus(kCosm, {{36, 2}, {38, 2}}),
            Entries(40, 2, 20, {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 4}, {12, 4}, {16, 4}}))},
      {"Annex without list", kClassAnnex, 36, {{24, 4, 0}},
       {{0, 4}, {4, 4}, {8, 2}, {10, 2}, {12, 2}, {14, 2}, {24, 4}, {28, 4}, {32, 4}}},
      {"Scale", kClassScale, 52, {}, Plus(Plus(kHeader, Words(24, 3)), Entries(36, 8, 2, {{0, 2}}))},
      {"DataDisplayObject", kClassDataDisplayObject, 40, {}, kDDO},
      {"Boolean of 36 bytes", kClassBoolean, 36, {}, kDDO36},
      {"String", kClassString, 40, {}, kDDO},
      {"Path", kClassPath, 40, {}, kDDO},
      {"UserItem", kClassUserItem, 40, {}, kDDO},
      {"Numeric", kClassNumeric, 52, {}, kNum},
      {"Color Ramp: 52-67 stay", kClassColorRamp, 68, {}, kNum},
      {"Ring", kClassRing, 60, {}, Plus(kNum, {{56, 2}})},
      {"Color Box", kClassColorBox, 56, {}, Plus(kNum, {{52, 4}})},
      {"Slide", kClassSlide, 60, {}, kSlide},
      {"Knob", kClassKnob, 64, {}, Plus(kSlide, {{60, 4}})},
      {"Picture", kClassPicture, 44, {}, Plus(kDDO, {{40, 4}})},
      {"RefNum", kClassRefNum, 44, {}, Plus(kDDO, {{40, 4}})},
      {"Type Definition", kClassTypeDefinition, 52, {}, Plus(kDDO, {{44, 4}})},
      {"Cluster", kClassCluster, 48, {}, kCluster},
      {"Front Panel", kClassFrontPanel, 76, {}, Plus(kCluster, {{48, 4}, {60, 4}, {68, 4}, {72, 4}})},
      {"Front Panel of 72 bytes", kClassFrontPanel, 72, {}, Plus(kCluster, {{48, 4}, {60, 4}})},
      {"Array", kClassArray, 60, {},
       Plus(kDDO, {{40, 4}, {44, 2}, {46, 2}, {48, 2}, {50, 2}, {52, 4}, {56, 4}})},
      {"Table", kClassTable, 76, {}, Plus(kDDO, Words(40, 9))},
      {"Listbox", kClassListbox, 60, {}, Plus(Plus(kDDO, Words(40, 4)), {{56, 2}, {58, 2}})},
      {"Graph/Chart", kClassGraphChart, 100, {}, Plus(Plus(kDDO, Words(40, 14)), {{96, 2}, {98, 2}})},
      {"DataController", kClassDataController, 20, {}, kDCO},
      {"FrontPanelDataController without block", kClassFPDataController, 36, {{8, 4, 0}},
       Plus(kDCO, {{20, 4}, {24, 4}, {28, 4}, {32, 2}})},
      {"List of 0", kClassList, 8, {{0, 4, 0}}, {{0, 4}}},
      {"List of 2", kClassList, 12, {{0, 4, 2}}, {{0, 4}, {4, 4}, {8, 4}}},
      {"GenericObject", kClassGenericObject, 12, {}, {}},
      {"root record", kClassObjHeapHdrExtension, 132, {},
       Plus(Plus(Plus({{0, 4}, {8, 4}, {16, 4}, {36, 2}, {38, 2}}, Entries(56, 10, 2, {{0, 2}})),
                 {{84, 2}, {86, 2}, {100, 4}, {104, 4}}),
            {{116, 4}})},
      {"LInfo", kClassLInfo, 8, {}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjID id = Make(c.classId, c.size);
    // Without this the fill pattern would act as the count. MultiCosmetic of 3 needs 40 + 3 * 4 =
    // 52 bytes, exactly its size, while a count of 0xFFFF is expected to convert no entries, just
    // like 0.
    for (const Put& w : c.steering) PutBE(id, w);
    std::vector<uInt8> stored = Bytes(id);
    (void)OStandardize(heap_, id, 0);
    // The whole object is compared, so a byte converted without being listed fails as surely as a
    // listed one left alone.
    EXPECT_EQ(Bytes(id), Reversed(stored, c.converted));
    (void)OStandardize(heap_, id, 1);
    // On the way back the counts are in host order at the start, so a run must be measured before
    // its count is swapped. On the way in it is the reverse.
    EXPECT_EQ(Bytes(id), stored);
    EXPECT_FALSE(gPanelSwapFault);
    ObjDispose(heap_, id);
  }
}

TEST_F(StandardizeTest, OwnedListBlocksAreConvertedOnceWithTheirOwner) {
  for (int32 cls : {kClassFPDataController, kClassAnnex}) {
    SCOPED_TRACE(cls);
    // Offset of the field in the owner that holds the id of its list block.
    uInt32 at = cls == kClassAnnex ? 24 : 8;
    ObjID block = Make(kClassGenericObject, 12);
    // Two entries after the count fill the block exactly: 4 + 2 * 4 = 12 bytes.
    PutBE(block, {0, 4, 2});
    ObjID id = Make(cls, 36);
    PutBE(id, {at, 4, block});
    std::vector<uInt8> storedBlock = Bytes(block), stored = Bytes(id);
    (void)OStandardize(heap_, id, 0);
    (void)OStandardize(heap_, block, 0);  // its own method converts nothing
    // The block's class converts no fields itself, so this change must come from the owner. A
    // second conversion would have restored the stored bytes and failed here.
    EXPECT_EQ(Bytes(block), Reversed(storedBlock, {{0, 4}, {4, 4}, {8, 4}}));
    uInt32 host;
    std::memcpy(&host, ObjAddr(heap_, id) + at, 4);
    EXPECT_EQ(host, block);
    (void)OStandardize(heap_, id, 1);
    // Only the owner is converted back, so it must follow the reference while that is still in
    // host order.
    EXPECT_EQ(Bytes(block), storedBlock);
    EXPECT_EQ(Bytes(id), stored);
    EXPECT_FALSE(gPanelSwapFault);
  }
}

TEST_F(StandardizeTest, RecordsDirectingTheWalkOutsideThemselvesAreRefused) {
  // Created before the table because two rows use its id. It also serves as the neighbour whose
  // bytes must survive every refusal.
  ObjID list = Make(kClassList, 8);
  struct Bad {
    const char* what;
    int32 classId;
    int32 size;
    std::vector<Put> steering;
  };
  // The counts overrun by arithmetic: MultiCosmetic of 2 needs 40 + 2 * 4 = 48 bytes but has 44.
  // The huge List count also probes overflow, since 4 + 4 * 0x7FFFFFFF wraps to 0 in 32 bits and
  // would pass a naive size check.
  const Bad cases[] = {
      {"MultiCosmetic count beyond its object", kClassMultiCosmetic, 44, {{36, 2, 2}}},
      {"BigMultiCosmetic count beyond its object", kClassBigMultiCosmetic, 60, {{36, 2, 0x7FFF}}},
      {"BigMultiLabel count beyond its object", kClassBigMultiLabel, 68, {{48, 2, 3}}},
      {"List count beyond its block", kClassList, 8, {{0, 4, 2}}},
      {"List count huge", kClassList, 8, {{0, 4, 0x7FFFFFFF}}},
      {"controller block outside the heap", kClassFPDataController, 36, {{8, 4, 0x7FFFFFF0}}},
      {"controller block that is a List", kClassFPDataController, 36, {{8, 4, list}}},
      {"annex block inside another object", kClassAnnex, 36, {{24, 4, list + 2}}},
      {"Numeric too short for its fields", kClassNumeric, 44, {}},
      {"Graph too short", kClassGraphChart, 60, {}},
      {"Cosmetic too short", kClassCosmetic, 30, {}},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each row, so that every record has to raise the fault itself.
    gPanelSwapFault = 0;
    ObjID id = Make(c.classId, c.size);
    for (const Put& w : c.steering) PutBE(id, w);
    std::vector<uInt8> neighbour = Bytes(list);
    (void)OStandardize(heap_, id, 0);
    EXPECT_TRUE(gPanelSwapFault);
    EXPECT_EQ(Bytes(list), neighbour);
    ObjDispose(heap_, id);
  }
}

}  // namespace

namespace {

// The stored panel heap of a fixture VI (a resource file as bytes).
std::vector<uInt8> StoredPanelOf(const unsigned char* vi, size_t size) {
  EXPECT_EQ(RInit(), kNoErr);
  Handle image = nullptr;
  RsrcRefnum file = 0;
  EXPECT_EQ(AZPtrToHandle(vi, &image, int32(size)), kNoErr);
  EXPECT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &file, nullptr, nullptr, image), kNoErr);
  Handle h = nullptr;
  std::vector<uInt8> out;
  // A missing resource leaves the result empty, which the caller asserts against. The bytes are
  // copied out before the file is closed, so the result does not depend on the handle.
  if (RGet(file, MakeResType("FPHP"), 0, &h) == kNoErr && h != nullptr)
    out.assign(reinterpret_cast<uInt8*>(*h), reinterpret_cast<uInt8*>(*h) + AZGetHandleSize(h));
  EXPECT_EQ(RCloseFile(file), kNoErr);
  return out;
}

// Whole stored heaps from the VI builder (controls with labels and text parts, controllers,
// lists, the heap root) to host order and back: the same bytes, and no record refused.
TEST(StandardizeHeap, StoredHeapsRoundTripThroughHostOrder) {
  const struct {
    const char* what;
    const unsigned char* vi;
    size_t size;
  } kHeaps[] = {
      {"labelled controls", kLoadVI_panel, sizeof kLoadVI_panel},
      {"plain controls", kLoadVI_good, sizeof kLoadVI_good},
      {"panel fonts", kLoadVI_fonts_panel, sizeof kLoadVI_fonts_panel},
  };
  for (const auto& c : kHeaps) {
    SCOPED_TRACE(c.what);
    const std::vector<uInt8> stored = StoredPanelOf(c.vi, c.size);
    ASSERT_FALSE(stored.empty());
    // The heap is converted in place, so it works on a copy while the stored bytes remain the
    // reference.
    Handle h = AZNewHandle(int32(stored.size()));
    std::memcpy(*h, stored.data(), stored.size());
    ObjHeap heap = reinterpret_cast<ObjHeap>(h);
    gPanelSwapFault = 0;
    ASSERT_EQ(ObjHeapSwap(heap, OStandardize, 0), kNoErr);
    EXPECT_FALSE(gPanelSwapFault);
    // The root's top field is read as a host integer, so this check belongs between the two
    // conversions.
    EXPECT_EQ(ObjClassOf(heap, HeapRoot(heap)->top), kClassFrontPanel);
    ASSERT_EQ(ObjHeapSwap(heap, OStandardize, 1), kNoErr);
    EXPECT_EQ(std::memcmp(*h, stored.data(), stored.size()), 0);
    AZDisposeHandle(h);
  }
}

}  // namespace
