// Data-space layout: offsets and fillers of small type maps, continuing layouts, the saturated
// size word, failures to grow or initialise, the item descriptors and the message-55 methods of
// a front panel with data controllers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "allocate.h"
#include "panelobj.h"
#include "allocsup.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "gencode.h"
#include "initlink.h"
#include "instr.h"
#include "linker.h"
#include "linkperm.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts the total size, header included, in bytes 0 and 1 with the low byte first, the code in byte
// 2 and the flags in byte 3. With no body the result is 4 bytes long and starts 04 00. The size
// word keeps the low 16 bits, so a descriptor has to stay below 65536 bytes.
Bytes Desc(uint8_t code, Bytes body = {}, uint8_t flags = 0) {
  Bytes b(4 + body.size());
  b[2] = code;
  b[3] = flags;
  std::copy(body.begin(), body.end(), b.begin() + 4);
  b[0] = uint8_t(b.size());
  b[1] = uint8_t(b.size() >> 8);
  return b;
}
// The member descriptors follow a 16-bit count, so the first one starts at byte 6. Two members of
// 4 bytes give 4 + 2 + 8 = 14 bytes, the extent that the alignment cases expect for a cluster.
Bytes Cluster(const std::vector<Bytes>& ms) {
  Bytes body{uint8_t(ms.size()), uint8_t(ms.size() >> 8)};
  for (const Bytes& m : ms) body.insert(body.end(), m.begin(), m.end());
  return Desc(kTDCluster, body);
}
// After the 16-bit dimension count comes one 32-bit word per dimension, low byte first, and then
// the element type. Array({3}, i32) is 4 + 2 + 4 + 4 = 14 bytes. Going through uint32_t makes a
// size of -1 come out as four FF bytes.
Bytes Array(const std::vector<int32_t>& dims, const Bytes& elem) {
  Bytes body{uint8_t(dims.size()), 0};
  for (int32_t d : dims)
    for (int i = 0; i < 4; ++i) body.push_back(uint8_t(uint32_t(d) >> (8 * i)));
  body.insert(body.end(), elem.begin(), elem.end());
  return Desc(kTDArray, body);
}
// A view of the vector's own bytes, not a copy: the pointer lasts as long as the vector, and for a
// temporary until the end of the full expression.
const TypeDescriptor* TD(const Bytes& b) { return reinterpret_cast<const TypeDescriptor*>(b.data()); }

// Copies the bytes instead of casting the pointer, so p needs no alignment; the result is in the
// host's byte order.
uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
int32_t I32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The members of a type map as {code, data bytes for fillers or the descriptor size}.
struct Member {
  uint8_t code;
  // For a filler this is the number of data bytes it covers, for other codes the size of the
  // descriptor itself. Both kinds share one field so that a whole map compares against a flat
  // list.
  int32_t extent;
  bool operator==(const Member& o) const { return code == o.code && extent == o.extent; }
};
// Walks the map by its member count and by the members' own sizes, not by the size word of the
// map, so it also works when that word is saturated.
std::vector<Member> Members(Handle map) {
  std::vector<Member> out;
  const uint8_t* p = *map;
  int32_t count = int16_t(U16(p + 4));
  int32_t at = kTypeMapHeaderSize;
  for (int32_t i = 0; i < count; ++i) {
    int16_t size = int16_t(U16(p + at));
    // A filler's descriptor keeps its byte count in the 32-bit word after the 4-byte header; its
    // own size says nothing about the data it covers.
    out.push_back({p[at + 2], p[at + 2] == kTDBlock ? I32(p + at + 4) : size});
    at += size;
  }
  return out;
}

// A bare VI record of kind 2 without panel: enough for the layout.
class DSAllocTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    // The cleared record starts with null mainDS and dsTypeMap, which the tests and TearDown take
    // to mean that there is no layout yet.
    vi_ = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(kVIRecordSize));
    (*vi_)->kind = kVIKindVI;
  }
  void TearDown() override {
    // A test that stopped early may have left its layout open. It is closed here, because the
    // layout state is global and would reach into the next test.
    if (DSAllocInProgress()) DSAllocFinish(vi_);
    // The values are disposed of first, since DisposeData needs the type map to find what the data
    // space owns; the data space goes next and the map last.
    if (Handle ds = (*vi_)->mainDS) {
      (void)DisposeData(reinterpret_cast<TypeDescriptor*>(*(*vi_)->dsTypeMap), *ds, *ds + DZGetHandleSize(ds));
      DZDisposeHandle(ds);
    }
    if ((*vi_)->dsTypeMap) AZDisposeHandle((*vi_)->dsTypeMap);
    AZDisposeHandle(reinterpret_cast<Handle>(vi_));
    // CompileStatus is global and its bits outlast a layout, so an expected failure here would
    // otherwise show up in another test.
    CompileStatus = 0;
    testkit::ClearAlerts();
  }
  Handle Map() { return (*vi_)->dsTypeMap; }
  Handle DS() { return (*vi_)->mainDS; }
  // Follows the handle again on each call, because growing the data space may move its block. A
  // pointer kept across DSAllocItem could be stale.
  DataSpace* Hdr() { return reinterpret_cast<DataSpace*>(*DS()); }
  VIRecordHandle vi_ = nullptr;
};

TEST_F(DSAllocTest, FreshLayoutIsTheHeaderFillerAlone) {
  DSAllocStart(vi_, 1);
  // Without this check a failed start would send the following lines through null handles.
  ASSERT_EQ(CompileStatus & kCompileLayoutMemFull, 0u);
  EXPECT_EQ(DSAllocState.dataSize, kDataSpaceHeaderSize);
  DSAllocFinish(vi_);
  EXPECT_FALSE(DSAllocInProgress());
  ASSERT_NE(Map(), nullptr);
  // 6 bytes of map header and 8 bytes of filler descriptor: 4 for its header and 4 for its byte
  // count.
  EXPECT_EQ(AZGetHandleSize(Map()), 14);
  EXPECT_EQ(U16(*Map()), 14);
  EXPECT_EQ(U16(*Map() + 2), 0x0050);
  EXPECT_EQ(Members(Map()), (std::vector<Member>{{kTDBlock, 200}}));
  EXPECT_EQ(DZGetHandleSize(DS()), 200);
  EXPECT_EQ(Hdr()->size, 200u);
  EXPECT_EQ(Hdr()->owner, vi_);
  EXPECT_EQ(Hdr()->bound, 0);
  // Finishing lets go of the handle in the layout state; from here on the VI holds the data space.
  EXPECT_EQ(DSAllocState.ds, nullptr);
}

// In the first case the i8 takes 200, the i32 is moved from 201 to 204 by a 3-byte filler, and the
// double goes to 208 and ends at 216. The filler is a member of its own in the map, so the members
// still cover the data without gaps.
TEST_F(DSAllocTest, ItemsAreAlignedNaturallyWithFillers) {
  const Bytes i8 = Desc(kTDI8), i32 = Desc(kTDI32), dbl = Desc(kTDDbl), boolean = Desc(kTDBoolean);
  const Bytes str = Desc(kTDString), cdbl = Desc(kTDCDbl), i16 = Desc(kTDI16);
  const Bytes i8dbl = Cluster({i8, dbl}), empty = Cluster({});
  const struct Case {
    const char* what;
    std::vector<const Bytes*> items;
    std::vector<int32_t> offsets;
    std::vector<Member> map;  // after the header filler
    // The end of the last item, with no padding behind it. A boolean at 201 ends at 203, so it
    // takes two bytes. The cluster of i8 and double at 201 ends at 210: its 9 bytes are packed,
    // with nothing between the members.
    int32_t size;
    // clang-format off
  } kCases[] = {
      {"i8 i32 double", {&i8, &i32, &dbl}, {200, 204, 208},
       {{kTDI8, 4}, {kTDBlock, 3}, {kTDI32, 4}, {kTDDbl, 4}}, 216},
      {"boolean after i8 needs no filler", {&i8, &boolean}, {200, 201}, {{kTDI8, 4}, {kTDBoolean, 4}}, 203},
      {"cluster aligned as its first member", {&i8, &i8dbl}, {200, 201}, {{kTDI8, 4}, {kTDCluster, 14}}, 210},
      {"empty cluster needs none", {&i8, &empty}, {200, 201}, {{kTDI8, 4}, {kTDCluster, 6}}, 201},
      {"string handle on 4", {&i8, &str}, {200, 204}, {{kTDI8, 4}, {kTDBlock, 3}, {kTDString, 4}}, 208},
      {"complex by its component", {&i16, &cdbl}, {200, 208}, {{kTDI16, 4}, {kTDBlock, 6}, {kTDCDbl, 4}}, 224},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The 1 asks for a new layout; 0 would continue the one the VI already has.
    DSAllocStart(vi_, 1);
    std::vector<int32_t> offsets;
    for (const Bytes* item : c.items) offsets.push_back(DSAllocItem(TD(*item), nullptr, 1));
    DSAllocFinish(vi_);
    EXPECT_EQ(offsets, c.offsets);
    std::vector<Member> expect{{kTDBlock, 200}};
    expect.insert(expect.end(), c.map.begin(), c.map.end());
    EXPECT_EQ(Members(Map()), expect);
    EXPECT_EQ(Hdr()->size, uint32_t(c.size));
    EXPECT_EQ(DZGetHandleSize(DS()), c.size);
    // The size word and the handle size agree as long as the map fits in 16 bits.
    EXPECT_EQ(AZGetHandleSize(Map()), int32_t(U16(*Map())));
    // A new layout replaces the handles; the test owns the old ones.
    Handle ds = DS(), map = Map();
    (void)DisposeData(reinterpret_cast<TypeDescriptor*>(*map), *ds, *ds + DZGetHandleSize(ds));
    // The handles go only after DisposeData has used both, and the VI's fields are then cleared so
    // that TearDown does not free them a second time.
    DZDisposeHandle(ds);
    AZDisposeHandle(map);
    (*vi_)->mainDS = (*vi_)->dsTypeMap = nullptr;
  }
}

// The last argument decides the default flag of the copy, whatever the source says: the i32 comes
// with the flag and loses it, the u32 comes without it and gains it. Positions count from the
// start of the map: 6 + 8 = 14 for the first item and 18 after its 4 bytes.
TEST_F(DSAllocTest, PositionsAndTheStoredDefaultFlagOfTheCopies) {
  const Bytes i32 = Desc(kTDI32, {}, kTDFlagDefault), u32 = Desc(kTDU32);
  DSAllocStart(vi_, 1);
  int32_t p1 = -1, p2 = -1;
  EXPECT_EQ(DSAllocItem(TD(i32), &p1, 0), 200);
  EXPECT_EQ(DSAllocItem(TD(u32), &p2, 1), 204);
  DSAllocFinish(vi_);
  EXPECT_EQ(p1, 14);
  EXPECT_EQ(p2, 18);
  // Byte 3 of a descriptor holds its flags.
  EXPECT_EQ((*Map())[p1 + 3] & kTDFlagDefault, 0);
  EXPECT_EQ((*Map())[p2 + 3] & kTDFlagDefault, kTDFlagDefault);
}

// Starting at 201, alignment 6 has 2 as its lowest set bit: the answer is 202, and the filler
// covers 1 byte of padding plus the 10 asked for, 11 in all. Alignment 64 counts as 8: 7 bytes
// lead to 208, and 4 more make 11.
TEST_F(DSAllocTest, PadUsesTheLowestBitOfTheAlignment) {
  const Bytes i8 = Desc(kTDI8);
  const struct Case {
    int32_t n, alignment;
    int32_t result, filler;  // the offset answered and the filler's byte count at 201
    // clang-format off
  } kCases[] = {
      {10, 6, 202, 11},
      {10, 0, 201, 10},   // below 1 counts as 1
      {4, 64, 208, 11},   // capped at 8
      {0, 4, 204, 3},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.alignment);
    DSAllocStart(vi_, 1);
    ASSERT_EQ(DSAllocItem(TD(i8), nullptr, 0), 200);
    EXPECT_EQ(DSAllocPad(c.n, 0, 0, c.alignment), c.result);
    // The layout's end moves past the padding and the requested bytes together.
    EXPECT_EQ(DSAllocState.dataSize, 201 + c.filler);
    DSAllocFinish(vi_);
    // Padding and requested bytes share one filler in the map rather than getting one each.
    EXPECT_EQ(Members(Map()).back(), (Member{kTDBlock, c.filler}));
    Handle ds = DS(), map = Map();
    // An i8 and fillers own no handles, so the data space can go without a DisposeData call.
    DZDisposeHandle(ds);
    AZDisposeHandle(map);
    (*vi_)->mainDS = (*vi_)->dsTypeMap = nullptr;
  }
}

TEST_F(DSAllocTest, ContinuingLayoutAppendsToTheVIsHandles) {
  const Bytes i8 = Desc(kTDI8), i32 = Desc(kTDI32);
  DSAllocStart(vi_, 1);
  (void)DSAllocItem(TD(i8), nullptr, 1);
  DSAllocFinish(vi_);
  Handle ds = DS(), map = Map();
  // With 0 the layout picks up the VI's own handles, and new items go behind the existing ones.
  DSAllocStart(vi_, 0);
  EXPECT_EQ(DSAllocState.ds, ds);
  int32_t pos = 0;
  EXPECT_EQ(DSAllocItem(TD(i32), &pos, 1), 204);
  // 6 + 8 + 4 + 8 = 26: the map header, the header filler, the i8 and the new filler's descriptor,
  // which is 8 bytes long although it covers 3 bytes of data.
  EXPECT_EQ(pos, 26);  // header, filler, i8, then the 3-byte filler
  DSAllocFinish(vi_);
  // The handles stay the same while their contents grow, so code that holds them needs no update
  // after a continued layout.
  EXPECT_EQ(DS(), ds);
  EXPECT_EQ(Map(), map);
  EXPECT_EQ(Members(Map()), (std::vector<Member>{{kTDBlock, 200}, {kTDI8, 4}, {kTDBlock, 3}, {kTDI32, 4}}));
  EXPECT_EQ(Hdr()->size, 208u);
}

TEST_F(DSAllocTest, ANewLayoutTakesTheOldDataSpacesPublicLinkAway) {
  ASSERT_EQ(InitLinker(), kNoErr);
  static const uint8_t kName[] = "\x07Laid.vi";
  // The name is a length byte, seven characters and the literal's closing zero, nine bytes in all.
  // The link below is defined under this same name.
  std::memcpy((*vi_)->name, kName, sizeof kName);
  DSAllocStart(vi_, 1);
  DSAllocFinish(vi_);
  std::vector<Handle> old, oldMaps;  // the layout leaves the VI's old handles to the caller
  uInt32 pub = 0;
  // By kind: a listed VI loses the link of its old data space; an internal panel has none.
  for (int32_t kind : {kVIKindVI, kVIKindPanel1}) {
    SCOPED_TRACE(kind);
    (*vi_)->kind = kind;
    old.push_back(DS());
    oldMaps.push_back(Map());
    // Published under the VI's name with the handle as its value, just before the new layout
    // replaces that data space.
    ASSERT_EQ(DefineLink(uInt32(uintptr_t(DS())), kName, nullptr, kLinkTagDataSpace, 0), 0);
    DSAllocStart(vi_, 1);
    DSAllocFinish(vi_);
    EXPECT_NE(DS(), old.back());
    // The lookup has to fail for kVIKindVI, whose link the new layout removed, and to succeed for
    // kVIKindPanel1, whose link is left alone.
    EXPECT_EQ(LinkFindByNameTag(kName, kLinkTagDataSpace, &pub) != 0, kind == kVIKindPanel1);
  }
  DisposeLinker();
  // These are the replaced handles; the pair from the last layout is still in the VI and is freed
  // by TearDown.
  for (Handle h : old) ASSERT_EQ(DZDisposeHandle(h), kNoErr);
  for (Handle h : oldMaps) ASSERT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(DSAllocTest, ALargeTypeMapSaturatesItsSizeWordAndLogsIt) {
  // Three clusters of 5831 i8 members: 23330 bytes each, 70004 bytes of type map.
  std::vector<Bytes> ms(5831, Desc(kTDI8));
  const Bytes big = Cluster(ms);
  ASSERT_EQ(big.size(), 23330u);
  testkit::DebugCapture debug;
  DSAllocStart(vi_, 1);
  for (int i = 0; i < 3; ++i) (void)DSAllocItem(TD(big), nullptr, 0);
  DSAllocFinish(vi_);
  // 14 + 3 * 23330 = 70004 does not fit in 16 bits. The word stops at 0xFFFF instead of wrapping,
  // and the handle size still tells the true length.
  EXPECT_EQ(U16(*Map()), 0xFFFF);
  EXPECT_EQ(AZGetHandleSize(Map()), 70004);
  ASSERT_FALSE(debug.Lines().empty());
  EXPECT_EQ(debug.Lines().back(), "typemap overflow(70004)\n");
  // A continuing layout finds the end by its members.
  const Bytes i8 = Desc(kTDI8);
  DSAllocStart(vi_, 0);
  int32_t pos = 0;
  // The three clusters hold 5831 bytes each, so the data ends at 200 + 17493 = 17693, and an i8
  // needs no filler there.
  EXPECT_EQ(DSAllocItem(TD(i8), &pos, 0), 200 + 3 * 5831);
  // The true end of the map. Trusting the size word would have put the new member at 65535, in the
  // middle of the third cluster.
  EXPECT_EQ(pos, 70004);
  DSAllocFinish(vi_);
  // The header filler, three clusters and the i8.
  EXPECT_EQ(int16_t(U16(*Map() + 4)), 5);
}

TEST_F(DSAllocTest, AHandleThatCannotGrowLeavesTheItemsBeforeIt) {
  const Bytes i8 = Desc(kTDI8), i32 = Desc(kTDI32);
  DSAllocStart(vi_, 1);
  ASSERT_EQ(DSAllocItem(TD(i8), nullptr, 0), 200);
  // Makes the next allocation fail; the call with 0 switches the failure off again, so that the
  // checks below run with normal memory.
  MemFailNthAllocation(1);
  int32_t at = DSAllocPad(2000, 0, 0, 1);  // beyond the data capacity of 1024
  MemFailNthAllocation(0);
  // The offset is still answered, although the 2000 bytes could not be added; CompileStatus is
  // what reports the failure.
  EXPECT_EQ(at, 201);
  EXPECT_NE(CompileStatus & kCompileLayoutMemFull, 0u);
  // 14 + 4 bytes and two members, the header filler and the i8. The failed filler has left no
  // trace in the size, the count or the handle.
  EXPECT_EQ(U16(*Map()), 18);
  EXPECT_EQ(int16_t(U16(*Map() + 4)), 2);
  EXPECT_EQ(AZGetHandleSize(Map()), 18);
  // The capacity of 1024 is cut back to the 201 bytes in use, so the handle's size is right even
  // before the layout is finished.
  EXPECT_EQ(DZGetHandleSize(DS()), 201);
  // Later items get offsets but nothing is copied.
  EXPECT_EQ(DSAllocItem(TD(i32), nullptr, 0), 2204);
  EXPECT_EQ(AZGetHandleSize(Map()), 18);
  DSAllocFinish(vi_);
  EXPECT_EQ(Members(Map()), (std::vector<Member>{{kTDBlock, 200}, {kTDI8, 4}}));
  EXPECT_EQ(Hdr()->size, 201u);
}

TEST_F(DSAllocTest, AnItemThatCannotBeInitialisedStaysDescribed) {
  // A fixed-size array gets its handle at initialisation.
  const Bytes arr = Array({3}, Desc(kTDI32));
  DSAllocStart(vi_, 1);
  // The allocation that fails is the array's own handle, as there is still room for the item in
  // the data space and the map.
  MemFailNthAllocation(1);
  EXPECT_EQ(DSAllocItem(TD(arr), nullptr, 1), 200);
  MemFailNthAllocation(0);
  EXPECT_NE(CompileStatus & kCompileLayoutMemFull, 0u);
  // Unlike a filler that does not fit, the item keeps its descriptor (14 + 14 = 28 bytes of map)
  // and its 4-byte handle slot at 200, so map and data still match.
  EXPECT_EQ(U16(*Map()), 14 + arr.size());
  EXPECT_EQ(int16_t(U16(*Map() + 4)), 2);
  EXPECT_EQ(DZGetHandleSize(DS()), 204);
  DSAllocFinish(vi_);
}

TEST_F(DSAllocTest, NoMemoryForTheHandlesLeavesTheVIAsItWas) {
  // The two rounds fail the first and the second allocation of DSAllocStart in turn. With the
  // second, the handle that was already made must not end up in the VI.
  for (int32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    MemFailNthAllocation(n);
    DSAllocStart(vi_, 1);
    MemFailNthAllocation(0);
    EXPECT_NE(CompileStatus & kCompileLayoutMemFull, 0u);
    const Bytes i8 = Desc(kTDI8);
    (void)DSAllocItem(TD(i8), nullptr, 0);
    // Adding an item and finishing are still allowed after a failed start, so a caller can go
    // through the whole sequence and look at CompileStatus once.
    DSAllocFinish(vi_);
    EXPECT_EQ(DS(), nullptr);
    EXPECT_EQ(Map(), nullptr);
  }
}

TEST_F(DSAllocTest, DescriptorsInsideTheLayoutAndLayoutsOutsideABracketAreRefused) {
  DSAllocStart(vi_, 1);
  // Points at the header filler in the layout's own map. Adding an item may grow the map and move
  // its block, which would leave such a descriptor pointer dangling.
  const uint8_t* inside = *DSAllocState.typeMap + kTypeMapHeaderSize;
  // 0 cannot be mistaken for an item, because items start behind the 200-byte header.
  EXPECT_EQ(DSAllocItem(reinterpret_cast<const TypeDescriptor*>(inside), nullptr, 0), 0);
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
  BeginDataSpaceAlloc(vi_);  // a second layout while one is under way
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
  // The refused second start has left the first layout open, and this call ends that one.
  EXPECT_EQ(EndDataSpaceAlloc(kNoErr), kNoErr);
  EXPECT_FALSE(DSAllocInProgress());
  const Bytes i8 = Desc(kTDI8);
  EXPECT_EQ(DSAllocItem(TD(i8), nullptr, 0), 0);
  EXPECT_FALSE(testkit::Alerts().empty());
}

// A cluster follows its first member, so {i16, double} needs 2 and not 8; a wrapper follows the
// type inside it; arrays and paths, like strings, need 4; a complex number follows its component;
// fillers need 1.
TEST(DSAllocAlignment, NaturalAlignmentByCode) {
  const struct Case {
    Bytes td;
    int32_t alignment;
    // clang-format off
  } kCases[] = {
      {Desc(kTDI8), 1},        {Desc(kTDI16), 2},         {Desc(kTDU32), 4},
      {Desc(kTDI64), 8},       {Desc(kTDExt), 8},         {Desc(kTDCSgl), 4},
      {Desc(kTDCExt), 8},      {Desc(kTDEnumU16, {1, 0, 1, 'a'}), 2},
      {Desc(kTDBoolean), 1},   {Desc(kTDPath), 4},        {Desc(kTDHandle34, {0, 0}), 1},
      {Array({-1}, Desc(kTDI8)), 4},
      {Cluster({Desc(kTDI16), Desc(kTDDbl)}), 2},
      {Desc(kTDWrapData, Desc(kTDDbl)), 8},
      {Desc(kTDBlock, {8, 0, 0, 0}), 1},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.td[2]));
    EXPECT_EQ(DSNaturalAlignment(TD(c.td)), c.alignment);
  }
}

// The outer cluster's members start at 6 and 10. The second is a cluster itself, with its members
// at 10 + 6 = 16 and 10 + 10 = 20. The flag byte is at +3 in each.
TEST(DSAllocKeepFlag, SetOnEveryMemberOfNestedClustersAndVariants) {
  Bytes b = Cluster({Desc(kTDI32), Cluster({Desc(kTDDbl), Desc(kTDString)})});
  TypeSetKeepFlagDeep(reinterpret_cast<TypeDescriptor*>(b.data()));
  EXPECT_EQ(b[3], kTDFlagKeep);
  EXPECT_EQ(b[6 + 3], kTDFlagKeep);
  EXPECT_EQ(b[10 + 3], kTDFlagKeep);
  EXPECT_EQ(b[10 + 6 + 3], kTDFlagKeep);
  EXPECT_EQ(b[10 + 10 + 3], kTDFlagKeep);
}

// The builders' results as bytes.
Bytes Take(Handle h) {
  Bytes b;
  // A null handle comes back as an empty vector, which is how the last check below sees a builder
  // that failed.
  if (h) {
    b.assign(*h, *h + AZGetHandleSize(h));
    AZDisposeHandle(h);
  }
  return b;
}

// A controller's item is an i32, the value with the keep flag, and the default with keep and
// default flags. The source's own default flag does not get into the value's copy. For a string
// the plain type follows as a fourth member.
TEST(DSAllocItemTypes, BuildersMakeTheirClusters) {
  const Bytes i32 = Desc(kTDI32), str = Desc(kTDString), dbl = Desc(kTDDbl);
  const Bytes flagged = Desc(kTDI32, {}, kTDFlagDefault);
  const Bytes value = Desc(kTDI32, {}, kTDFlagKeep), def = Desc(kTDI32, {}, kTDFlagKeep | kTDFlagDefault);
  EXPECT_EQ(Take(DCOItemType(TD(flagged))), Cluster({i32, value, def}));
  EXPECT_EQ(Take(DCOItemType(TD(str))),
            Cluster({i32, Desc(kTDString, {}, kTDFlagKeep), Desc(kTDString, {}, kTDFlagKeep | kTDFlagDefault), str}));
  const Bytes fixed2 = Array({2}, i32);
  // Three arrays of two i32 each, one entry per dimension, and then the element type.
  EXPECT_EQ(Take(ArrayIndexItemType(TD(dbl), 2)), Cluster({fixed2, fixed2, fixed2, dbl}));
  const Bytes u16 = Desc(kTDU16), d = Desc(kTDDbl);
  // An enum gives its plain u16 without names or flags, and the cluster below gives a plain double
  // for its first member.
  EXPECT_EQ(Take(NumItemType(TD(Desc(kTDEnumU16, {1, 0, 1, 'a'}, kTDFlagDefault)))), Cluster({u16, u16, u16}));
  EXPECT_EQ(Take(NumItemType(TD(Cluster({Desc(kTDUnitDbl, {0, 0}), i32})))), Cluster({d, d, d}));
  const TypeDescriptor* b47 = BuiltinType(kBuiltinTableItem);
  ASSERT_NE(b47, nullptr);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b47);
  EXPECT_EQ(Take(TableItemType(TD(Array({-1, -1}, dbl)))), Cluster({Bytes(p, p + b47->size), dbl}));
  // A member that does not fit a descriptor's 16-bit size.
  std::vector<Bytes> ms(5000, Desc(kTDI8));
  // The argument is 5000 * 4 + 6 = 20006 bytes, and the item would need a value and a default copy
  // of it, more than 40000 bytes together. No item comes back.
  EXPECT_TRUE(Take(DCOItemType(TD(Cluster(ms)))).empty());
}

// A dialog VI from NewVICore: its panel heap, type list and 200-byte data space.
class DSAllocPanelTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The type heap is shared by the whole run and may have been made by another suite, so it is
    // set up only if it is missing.
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  }
  void SetUp() override {
    testkit::ClearAlerts();
    vi_ = NewVICore(kVIKindDialog, nullptr, kNoIcon);
    ASSERT_NE(vi_, nullptr);
    heap_ = (*vi_)->panelHeap;
    top_ = Root(offsetof(ObjHeapHdrExtension, top));
    // The panel needs an element list before AddController can append to it.
    ObjID list = ObjNew(heap_, 4, kClassList);
    ASSERT_NE(list, 0u);
    Put(top_, offsetof(FrontPanelObject, cluster.elements), list);
  }
  void TearDown() override {
    (void)CloseVI(vi_, 0, 0, 0);
    // Covers the whole test, so one that provokes an alert on purpose has to clear it before it
    // ends.
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts().front();
    CompileStatus = 0;
  }
  uint32_t Root(uint32_t off) { return Get(ObjHeapHdr(heap_)->root, off); }
  // Looks the object's address up on each access, so no pointer is held across a call that might
  // move the heap's contents.
  uint32_t Get(ObjID obj, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, ObjAddr(heap_, obj) + off, 4);
    return v;
  }
  void Put(ObjID obj, uint32_t off, uint32_t v) { std::memcpy(ObjAddr(heap_, obj) + off, &v, 4); }
  // A data controller of the type in the front panel's list.
  ObjID AddController(const Bytes& type) {
    ObjID dco = ObjNew(heap_, 36, kClassFPDataController);
    EXPECT_NE(dco, 0u);
    TypeID id = AddTypeDesc(heap_, TD(type));
    EXPECT_NE(id, 0);
    Put(dco, kDCOTypeID, uint32_t(id));
    ObjID list = Get(top_, offsetof(FrontPanelObject, cluster.elements));
    // The insertion gets the address of the list's ID and may change it, so the ID is written back
    // to the panel afterwards.
    EXPECT_EQ(OListInsert(heap_, &list, dco, kOListAppend), kNoErr);
    Put(top_, offsetof(FrontPanelObject, cluster.elements), list);
    return dco;
  }
  // The order matters: the bracket opens the VI's layout, OAllocData sends the objects their
  // message, and only then is the layout closed. The VI keeps its data space between calls, so a
  // second call continues it.
  void Layout() {
    BeginDataSpaceAlloc(vi_);
    (void)OAllocData(heap_, top_, 1);
    EXPECT_EQ(EndDataSpaceAlloc(kNoErr), kNoErr);
  }
  VIRecordHandle vi_ = nullptr;
  ObjHeap heap_ = nullptr;
  ObjID top_ = 0;
};

TEST_F(DSAllocPanelTest, ControllersGetTheirItemsOnceAcrossLayouts) {
  const Bytes i32 = Desc(kTDI32), dbl = Desc(kTDDbl);
  ObjID a = AddController(i32);
  Layout();
  EXPECT_EQ(Get(a, offsetof(FPDataControllerObject, itemOffset)), 200u);
  // The header's map part is 14 bytes, so the controller's descriptor comes right behind it.
  EXPECT_EQ(Get(a, offsetof(FPDataControllerObject, itemPosition)), 14u);
  const Bytes item = Cluster({i32, Desc(kTDI32, {}, kTDFlagKeep), Desc(kTDI32, {}, kTDFlagKeep | kTDFlagDefault)});
  Handle map = (*vi_)->dsTypeMap;
  EXPECT_EQ(Bytes(*map + 14, *map + 14 + item.size()), item);
  // Three i32 values of 4 bytes behind the 200-byte header.
  EXPECT_EQ(reinterpret_cast<DataSpace*>(*(*vi_)->mainDS)->size, 212u);

  // The second layout continues the data space and adds only the new controller's item.
  ObjID b = AddController(dbl);
  Layout();
  EXPECT_EQ(Get(a, offsetof(FPDataControllerObject, itemOffset)), 200u);
  // The item begins with an i32, so 212 needs no filler. It ends at 212 + 4 + 8 + 8 = 232, which
  // puts the value at 216: inside an item the members are packed.
  EXPECT_EQ(Get(b, offsetof(FPDataControllerObject, itemOffset)), 212u);
  EXPECT_EQ(Get(b, offsetof(FPDataControllerObject, itemPosition)), 14u + item.size());
  // The header filler and one item per controller; the first controller has not been given a
  // second one.
  EXPECT_EQ(int16_t(U16(*(*vi_)->dsTypeMap + 4)), 3);
  EXPECT_EQ(reinterpret_cast<DataSpace*>(*(*vi_)->mainDS)->size, 232u);
  // The front panel and its data space name each other.
  EXPECT_EQ(Get(top_, offsetof(FrontPanelObject, dataSpace)), uint32_t(uintptr_t((*vi_)->mainDS)));
  EXPECT_EQ(reinterpret_cast<DataSpace*>(*(*vi_)->mainDS)->boundHeap, heap_);
}

TEST_F(DSAllocPanelTest, DisplaysAddTheirOwnItemsAfterTheirController) {
  const Bytes u16 = Desc(kTDU16), dbl = Desc(kTDDbl), i32 = Desc(kTDI32);
  ObjID a = AddController(u16);
  ObjID num = ObjNew(heap_, 52, kClassNumeric);
  ASSERT_NE(num, 0u);
  // The numeric shares its controller's type, from which its own item of three numbers is made.
  Put(num, kDDOTypeID, Get(a, kDCOTypeID));
  Put(a, offsetof(FPDataControllerObject, control), num);
  ObjID b = AddController(Array({-1}, dbl));
  ObjID graph = ObjNew(heap_, 100, kClassGraphChart);
  ASSERT_NE(graph, 0u);
  const Bytes own = Cluster({dbl, i32});
  Put(graph, offsetof(GraphObject, historyTypeID), uint32_t(AddTypeDesc(heap_, TD(own))));
  int16_t kind = 104;
  // The field is 16 bits wide; Put would write four bytes and change what follows it.
  std::memcpy(ObjAddr(heap_, graph) + offsetof(GraphObject, kind), &kind, 2);
  Put(b, offsetof(FPDataControllerObject, control), graph);
  Layout();

  // The numeric's three plain numbers follow the controller's item and keep a stored default.
  EXPECT_EQ(Get(a, offsetof(FPDataControllerObject, itemOffset)), 200u);
  // The controller's item is an i32 and two u16 values, 8 bytes from 200, and its descriptor is 6
  // + 3 * 4 = 18 bytes long.
  EXPECT_EQ(Get(num, offsetof(NumericObject, itemOffset)), 208u);
  uint32_t pos = Get(num, offsetof(NumericObject, itemPosition));
  EXPECT_EQ(pos, 14u + 18u);
  Handle map = (*vi_)->dsTypeMap;
  Bytes flagged = Cluster({u16, u16, u16});
  flagged[3] |= kTDFlagDefault;
  EXPECT_EQ(Bytes(*map + pos, *map + pos + flagged.size()), flagged);

  // The graph's items in order: its own, the extra one of its kind, then its data, whose copy
  // is kept when data is emptied and has no stored default.
  uint32_t item = Get(graph, offsetof(GraphObject, plotInfoOffset)), extra = Get(graph, offsetof(GraphObject, intensityOffset)),
           data = Get(graph, offsetof(GraphObject, historyOffset));
  // The order alone is checked for the first items, since their sizes are not worked out in this
  // test.
  EXPECT_GT(item, Get(b, offsetof(FPDataControllerObject, itemOffset)));
  EXPECT_GT(extra, item);
  EXPECT_GT(data, extra);
  uint32_t dpos = Get(graph, offsetof(GraphObject, historyIndex));
  ASSERT_GT(dpos, Get(graph, offsetof(GraphObject, intensityIndex)));
  const uint8_t* copy = *map + dpos;
  // Equal to the keep flag exactly, so the default flag must be clear too. The members of {double,
  // i32} have their descriptors at 6 and 10.
  EXPECT_EQ(copy[3], kTDFlagKeep);
  EXPECT_EQ(copy[6 + 3], kTDFlagKeep);
  EXPECT_EQ(copy[10 + 3], kTDFlagKeep);
  // The history holds a double and an i32, 12 bytes, and is the last item, so the data space ends
  // right behind it.
  EXPECT_EQ(reinterpret_cast<DataSpace*>(*(*vi_)->mainDS)->size, data + 12);
}

TEST_F(DSAllocPanelTest, AnItemDescriptorThatCannotBeBuiltIsMarked) {
  ObjID a = AddController(Desc(kTDI32));
  Put(a, kDCOTypeID, 999);  // names no type: reported, and the layout goes on without it
  Layout();
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
  // Layout has already seen EndDataSpaceAlloc answer kNoErr, so this bit is the sign that a
  // descriptor could not be built.
  EXPECT_NE(CompileStatus & kCompileItemDescFailed, 0u);
  // Offset 0 means the controller has no item; a real one would be at 200 or higher.
  EXPECT_EQ(Get(a, offsetof(FPDataControllerObject, itemOffset)), 0u);
}

}  // namespace
