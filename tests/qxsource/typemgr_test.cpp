// Type manager: interning into the sorted list, type records and lists of VIs, ids and slots,
// renaming, collection, the heap-operation bracket and loading of stored type heaps made by the
// fixture tool, with a table of corruptions of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datatype.h"
#include "panelobj.h"
#include "dbgtools.h"
#include "fixtures/rsrc_fixtures.inc"
#include "fixtures/typeheap_fixtures.inc"
#include "memory.h"
#include "objlist.h"
#include "resource.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a descriptor as it lies in memory: size low byte, size high byte, code, flags, then the
// body. The size counts the four header bytes too, so an empty body gives 4 and a body of 10 bytes
// gives 14.
Bytes Desc(uint8_t code, Bytes body = {}, uint8_t flags = 0) {
  Bytes b{0, 0, code, flags};
  for (uint8_t x : body) b.push_back(x);
  b[0] = uint8_t(b.size());
  b[1] = uint8_t(b.size() >> 8);
  return b;
}
// The body is a two-byte member count followed by the members' whole descriptors. Only the low
// count byte is filled, so this takes at most 255 members. Two plain scalars give 4 + 2 + 4 + 4 =
// 14 bytes.
Bytes Cluster(const std::vector<Bytes>& ms) {
  Bytes body{uint8_t(ms.size()), 0};
  for (const Bytes& m : ms) body.insert(body.end(), m.begin(), m.end());
  return Desc(kTDCluster, body);
}
// Appends the name as a length byte and its characters, then a zero if the total is odd. "xy" on a
// 14-byte cluster makes 17, padded to 18. Only the low size byte is rewritten, so the result must
// stay below 256 bytes.
Bytes Named(Bytes b, const std::string& name) {
  b.push_back(uint8_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  if (b.size() & 1) b.push_back(0);
  b[0] = uint8_t(b.size());
  b[3] |= kTDFlagNamed;
  return b;
}
const TypeDescriptor* TD(const Bytes& b) { return reinterpret_cast<const TypeDescriptor*>(b.data()); }
// Returns a copy, which stays valid when the type heap moves its blocks. A null descriptor gives
// an empty vector, so a failed lookup shows up as a mismatch and not as a crash.
Bytes BytesOf(const TypeDescriptor* td) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(td);
  return td ? Bytes(p, p + td->size) : Bytes{};
}

// A list block is a 32-bit count followed by 4-byte ids. The address is fetched on every call, so
// no pointer into the heap is held across an allocation.
int32 ListCountOf(ObjID list) {
  int32 n;
  std::memcpy(&n, ObjAddr(gTypeHeap, list), 4);
  return n;
}
ObjID ListAt(ObjID list, int32 i) {
  ObjID v;
  std::memcpy(&v, ObjAddr(gTypeHeap, list) + 4 + 4 * i, 4);
  return v;
}
// The id of the sorted list is stored in the root block of the type heap, in the same field that
// the corruption cases below overwrite in a stored heap.
ObjID SortedList() {
  ObjID v;
  std::memcpy(&v, ObjAddr(gTypeHeap, ObjHeapHdr(gTypeHeap)->root) + offsetof(ObjHeapHdrExtension, typeList), 4);
  return v;
}
int32 CountTypeBlocks() {
  // The callback below has no captures, so the count is a static, reset before each walk.
  static int32 n;
  n = 0;
  EXPECT_EQ(ObjHeapForEach(gTypeHeap,
                           [](ObjHeap h, ObjID id) -> int32 {
                             if (ObjClassOf(h, id) == kClassTypeDescriptor) ++n;
                             return 0;
                           }),
            kNoErr);
  return n;
}

// A VI as the type manager sees it: its record handle and its front-panel heap.
struct FakeVI {
  Handle vi = nullptr;
  ObjHeap fp = nullptr;

  // The version matters to the loader, which picks the byte order of the stored list word by it.
  // The handle is also written into the root of the panel heap, which lets the calls that are
  // given only the heap find the VI.
  explicit FakeVI(uInt32 version = 0x04038000) {
    vi = AZNewHandleClear(412);
    fp = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
    if (vi == nullptr || fp == nullptr) return;
    std::memcpy(*vi + kVIRecFileVersion, &version, 4);
    std::memcpy(ObjAddr(fp, ObjHeapHdr(fp)->root) + offsetof(ObjHeapHdrExtension, vi), &vi, 4);
  }
  // The type record goes first, while the handle it is looked up by still exists. It is searched
  // for beforehand because a test may have removed it already, and a second removal returns an
  // error.
  ~FakeVI() {
    if (FindInstrTypeRec(vi) != 0) { EXPECT_EQ(RemoveInstrTypeRec(vi), kNoErr); }
    ObjHeapDispose(fp);
    EXPECT_EQ(AZDisposeHandle(vi), kNoErr);
  }
  // Tells a missing slot from an empty one: 0xFFFFFFFF means the id has no slot, 0 means the slot
  // exists but names no type.
  ObjID Slot(TypeID id) {
    ObjID* s = GetTypeSlot(fp, id, kTypeListCurrent);
    return s ? *s : 0xFFFFFFFFu;
  }
};

class TypeMgrTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The type heap is global and is kept between tests, so it is created only if nothing has done
    // so yet. Types interned by one test may still be there in the next, and the tests must not
    // count on an empty list.
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
    ASSERT_EQ(RInit(), kNoErr);
  }
  void SetUp() override { testkit::ClearAlerts(); }
  // An alert that a test expects has to be taken with Failed() before this point. The message
  // after << is evaluated only when the check fails, so front() is not called on an empty list.
  void TearDown() override {
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts().front();
    EXPECT_EQ(ObjHeapCheck(gTypeHeap), kNoErr);
  }
  // Reports whether an alert came up since the last clearing and clears the list, so that
  // successive calls judge separate steps.
  bool Failed() {
    bool any = !testkit::Alerts().empty();
    testkit::ClearAlerts();
    return any;
  }
};

TEST_F(TypeMgrTest, InterningFindsTheSameBlock) {
  const Bytes a = Cluster({Desc(kTDI32), Desc(kTDString)});
  int32 found = -1;
  ObjID first = InternTypeDesc(TD(a), &found);
  ASSERT_NE(first, 0u);
  // Starts at -1 so that the value 1 must come from the call. The result of the first call is not
  // checked, as an earlier test may have interned the same bytes.
  int32 again = -1;
  EXPECT_EQ(InternTypeDesc(TD(a), &again), first);
  EXPECT_EQ(again, 1);
  EXPECT_EQ(BytesOf(reinterpret_cast<TypeDescriptor*>(ObjAddr(gTypeHeap, first))), a);
  // A descriptor inside the type heap itself is interned even when the heap moves meanwhile.
  const Bytes b = Cluster({Desc(kTDI8), Desc(kTDI8), Desc(kTDI8)});
  // A bare block holding the bytes, not entered in the sorted list. Interning therefore has to
  // make a block of its own, although its source lies in the heap that this allocation may move.
  ObjID blk = AllocTypeBlock(int32(b.size()));
  ASSERT_NE(blk, 0u);
  std::memcpy(ObjAddr(gTypeHeap, blk), b.data(), b.size());
  ObjID in = InternType(reinterpret_cast<TypeDescriptor*>(ObjAddr(gTypeHeap, blk)));
  ASSERT_NE(in, 0u);
  EXPECT_NE(in, blk);
  EXPECT_EQ(BytesOf(reinterpret_cast<TypeDescriptor*>(ObjAddr(gTypeHeap, in))), b);
}

TEST_F(TypeMgrTest, SortedListOrdersBySizeThenBytes) {
  // Three descriptors of one code that differ only in name or flags. Interning compares all the
  // bytes, so they get separate blocks.
  const Bytes plain = Desc(kTDDbl), named = Named(Desc(kTDDbl), "v"), flagged = Desc(kTDDbl, {}, kTDFlagKeep);
  ObjID p = InternType(TD(plain)), n = InternType(TD(named)), f = InternType(TD(flagged));
  EXPECT_NE(p, n);
  EXPECT_NE(p, f);
  (void)InternType(TD(Cluster({Desc(kTDU8)})));
  (void)InternType(TD(Desc(kTDEnumU8)));  // 4 bytes: sorts before every longer one
  ObjID sorted = SortedList();
  // Void and the five types interned above make at least six entries.
  ASSERT_GT(ListCountOf(sorted), 4);
  EXPECT_EQ(BytesOf(reinterpret_cast<TypeDescriptor*>(ObjAddr(gTypeHeap, ListAt(sorted, 0)))), Desc(kTDVoid));
  Bytes prev;
  for (int32 i = 0; i < ListCountOf(sorted); ++i) {
    Bytes cur = BytesOf(reinterpret_cast<TypeDescriptor*>(ObjAddr(gTypeHeap, ListAt(sorted, i))));
    if (i > 0) {
      // The sizes are compared as numbers, because in memory the low byte comes first: 0x0100 is
      // stored as 00 01 and would sort before 0x0004, stored as 04 00, in a plain byte comparison.
      // The strict "less than" also rules out duplicates.
      uint16_t sp = uint16_t(prev[0] | prev[1] << 8), sc = uint16_t(cur[0] | cur[1] << 8);
      EXPECT_TRUE(sp < sc || (sp == sc && std::memcmp(prev.data(), cur.data(), sc) < 0)) << i;
    }
    prev = cur;
  }
}

TEST_F(TypeMgrTest, RecordsListsAndSlots) {
  FakeVI a, b;
  ASSERT_EQ(RegisterVI(a.vi), kNoErr);
  ASSERT_EQ(RegisterVI(b.vi), kNoErr);
  EXPECT_NE(FindInstrTypeRec(a.vi), 0u);
  EXPECT_NE(FindInstrTypeRec(b.vi), FindInstrTypeRec(a.vi));

  ObjID i32 = InternType(TD(Desc(kTDI32)));
  TypeID ids[5];
  // Registering does not look for an id that already names the block: five calls with one type
  // give five ids, counted from 1.
  for (TypeID& id : ids) ASSERT_EQ(RegisterTypeID(a.vi, i32, &id), kNoErr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ids[i], i + 1);
  // Freed slots are reused, last freed first: after clearing 2 and then 4, the next ids are 4,
  // then 2, and then 6 at the end of the list.
  ClearTypeSlot(a.fp, 2);
  ClearTypeSlot(a.fp, 4);
  TypeID id = 0;
  ASSERT_EQ(RegisterTypeID(a.vi, i32, &id), kNoErr);
  EXPECT_EQ(id, 4);
  ASSERT_EQ(RegisterTypeID(a.vi, i32, &id), kNoErr);
  EXPECT_EQ(id, 2);
  ASSERT_EQ(RegisterTypeID(a.vi, i32, &id), kNoErr);
  EXPECT_EQ(id, 6);

  EXPECT_EQ(GetTypeSlot(a.fp, 0, kTypeListCurrent), nullptr);
  EXPECT_EQ(GetTypeSlot(a.fp, 7, kTypeListCurrent), nullptr);
  EXPECT_NE(GetTypeSlot(a.fp, 6, kTypeListCurrent), nullptr);
  EXPECT_EQ(GetTypeSlot(a.fp, 6, kTypeListNewest), GetTypeSlot(a.fp, 6, kTypeListCurrent));
  EXPECT_EQ(GetTypeSlot(a.fp, 1, kTypeListOldest), nullptr);  // the oldest list is empty
  EXPECT_EQ(GetTypeSlot(a.fp, 1, 1), nullptr);                // one before the current: the oldest
  // Id 0, an id past the end and an empty list all give null without an alert. Asking for a list
  // that does not exist is treated as an error, as the next call shows.
  EXPECT_FALSE(Failed());
  EXPECT_EQ(GetTypeSlot(a.fp, 1, 2), nullptr);  // no list two before the current one
  EXPECT_TRUE(Failed());
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, 3)), Desc(kTDI32));

  // Translation gives the other VI an id of the same block; id 0 stands for void.
  TypeID t = TranslateTypeID(b.fp, a.fp, 3);
  // The id belongs to the receiving VI, whose list was empty: id 3 of one becomes id 1 of the
  // other, and both name the same interned block.
  EXPECT_EQ(t, 1);
  EXPECT_EQ(b.Slot(t), i32);
  TypeID v = TranslateTypeID(b.fp, a.fp, 0);
  EXPECT_EQ(BytesOf(GetTypeDescByID(b.fp, v)), Desc(kTDVoid));
  // Id 40 has no slot in the source VI, so the result is 0 and an alert is raised.
  EXPECT_EQ(TranslateTypeID(b.fp, a.fp, 40), 0);
  EXPECT_TRUE(Failed());

  // Removing a record renumbers the others.
  EXPECT_EQ(RemoveInstrTypeRec(a.vi), kNoErr);
  EXPECT_EQ(RemoveInstrTypeRec(a.vi), kErrGeneric);
  EXPECT_NE(FindInstrTypeRec(b.vi), 0u);
  // The panel heap still exists, but without a type record its ids lead nowhere, and the lookup
  // gives null without an alert.
  EXPECT_EQ(GetTypeSlot(a.fp, 1, kTypeListCurrent), nullptr);
  TypeID none = 0;
  {
    // This failure is reported on the debug output and not as an alert, so it has to be captured
    // here.
    testkit::DebugCapture capture;
    EXPECT_EQ(RegisterTypeID(a.vi, i32, &none), kErrGeneric);
    ASSERT_FALSE(capture.Lines().empty());
    EXPECT_EQ(capture.Lines().back(), "Error: RegisterTypeID: could not find instrTypeRec\n");
  }
}

TEST_F(TypeMgrTest, IdsForDescriptorsNamesAndScalars) {
  FakeVI a;
  ASSERT_EQ(RegisterVI(a.vi), kNoErr);
  const Bytes rec = Cluster({Desc(kTDI16), Desc(kTDI16)});
  TypeID id = AddTypeDesc(a.fp, TD(rec));
  ASSERT_EQ(id, 1);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, id)), rec);
  TypeID err = AddBuiltinType(a.fp, 80);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, err)), BytesOf(BuiltinType(80)));

  TypeID s = 0;
  // With s at 0 a new id is made, the third after the two above. The low byte of the number is the
  // type code and the high byte the flags: 0x100A gives kTDDbl with flags 0x10.
  ASSERT_EQ(SetTypeIDToScalar(a.fp, &s, 0x100A), kNoErr);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, s)), Desc(kTDDbl, {}, 0x10));
  // Now s already holds an id, so its slot is pointed at another type and the number stays 3.
  ASSERT_EQ(SetTypeIDToScalar(a.fp, &s, kTDI8), kNoErr);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, s)), Desc(kTDI8));

  // Renaming interns a new descriptor for the same id; the empty name removes the name.
  ASSERT_EQ(TypeSetName(a.fp, &id,
                        reinterpret_cast<ConstPStr>("\x05"
                                                    "Point")),
            kNoErr);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, id)), Named(rec, "Point"));
  ASSERT_EQ(TypeSetName(a.fp, &id,
                        reinterpret_cast<ConstPStr>("\x02"
                                                    "xy")),
            kNoErr);
  // The new name replaces "Point"; it is not added after it.
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, id)), Named(rec, "xy"));
  ASSERT_EQ(TypeSetName(a.fp, &id, reinterpret_cast<ConstPStr>("\x00")), kNoErr);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, id)), rec);
  // A null name removes the name just as the empty one does.
  ASSERT_EQ(TypeSetName(a.fp, &err, nullptr), kNoErr);
  EXPECT_EQ(TypeGetName(GetTypeDescByID(a.fp, err)), nullptr);
  EXPECT_EQ(TypeCompare(GetTypeDescByID(a.fp, err), BuiltinType(80)), 0);

  // The temporary blocks of the renames are freed by the next collection; the named forms
  // that no list names any more go too.
  int32 before = CountTypeBlocks();
  CollectTypeGarbage();
  EXPECT_LT(CountTypeBlocks(), before);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, id)), rec);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, s)), Desc(kTDI8));
}

TEST_F(TypeMgrTest, CollectionKeepsWhatListsNameAndVoid) {
  const Bytes kept = Cluster({Desc(kTDU64), Desc(kTDU64)}), dropped = Cluster({Desc(kTDU32), Desc(kTDU64)});
  {
    FakeVI a;
    ASSERT_EQ(RegisterVI(a.vi), kNoErr);
    TypeID id = AddTypeDesc(a.fp, TD(kept));
    ASSERT_NE(id, 0);
    (void)InternType(TD(dropped));
    CollectTypeGarbage();
    int32 found = 0;
    // Found again in the block the slot names: the collection neither freed nor replaced it.
    EXPECT_EQ(InternTypeDesc(TD(kept), &found), *GetTypeSlot(a.fp, id, kTypeListCurrent));
    EXPECT_EQ(found, 1);
    ObjID again = InternTypeDesc(TD(dropped), &found);
    // A result of 0 means the type was not in the list and had to be interned anew, which shows
    // that the collection had removed it.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(InternType(TD(dropped)), again);
  }
  // With no VI registered only void remains.
  CollectTypeGarbage();
  // The VI was unregistered when its scope ended, so none of its ids hold a type any more. The
  // list id is read again after the collection.
  ObjID sorted = SortedList();
  ASSERT_EQ(ListCountOf(sorted), 1);
  EXPECT_EQ(BytesOf(reinterpret_cast<TypeDescriptor*>(ObjAddr(gTypeHeap, ListAt(sorted, 0)))), Desc(kTDVoid));
  EXPECT_EQ(CountTypeBlocks(), 1);
  // The list block shrinks as well: a count and one id need 8 bytes, and up to 16 are accepted.
  EXPECT_LE(ObjGetSize(gTypeHeap, sorted), 16);

  // Not during another heap operation.
  BeginHeapOp(gTypeHeap, 3);
  BeginHeapOp(gTypeHeap, 3);
  {
    testkit::DebugCapture capture;
    // A collection inside the bracket does nothing but print a line, since freeing blocks then
    // could take away what the running operation is using.
    CollectTypeGarbage();
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "Not a good time to collect garbage from type heap.\n");
  }
  EndHeapOp(gTypeHeap);
  EXPECT_NE(ObjHeapHdr(gTypeHeap)->flags & kObjHeapInOperation, 0u);
  EndHeapOp(gTypeHeap);
  EXPECT_EQ(ObjHeapHdr(gTypeHeap)->flags & kObjHeapInOperation, 0u);
  // An operation number of 14 raises an alert, and so does the end that follows it. Failed() is
  // called after each so that the two are checked separately.
  BeginHeapOp(gTypeHeap, 14);
  EXPECT_TRUE(Failed());
  EndHeapOp(gTypeHeap);
  EXPECT_TRUE(Failed());
}

TEST_F(TypeMgrTest, ObjectsKeepTheirTypeIDs) {
  ObjHeap h = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
  ASSERT_NE(h, nullptr);
  ObjID dco = ObjNew(h, 20, kClassDataController);
  ObjID ddo = ObjNew(h, 40, kClassDataDisplayObject);
  int32 a = 7, b = 9;
  // The ids are written at fixed offsets and not through a struct, which pins the layout the two
  // methods read: byte 12 of the 20-byte object and byte 36 of the 40-byte one.
  std::memcpy(ObjAddr(h, dco) + 12, &a, 4);
  std::memcpy(ObjAddr(h, ddo) + 36, &b, 4);
  EXPECT_EQ(DCOOTypeIDMethod(h, dco), 7);
  EXPECT_EQ(DDOOTypeIDMethod(h, ddo), 9);
  ObjHeapDispose(h);
}

// ---- Stored type heaps -------------------------------------------------------------------

Handle StoredHeap(const unsigned char* data, size_t n) {
  // A handle of the exact size, because the loader takes the length of the stored heap from it.
  // The tests pass it to LoadTypeListFromHeap and do not dispose of it themselves.
  Handle h = AZNewHandle(int32(n));
  if (h != nullptr) std::memcpy(*h, data, n);
  return h;
}

TEST_F(TypeMgrTest, LoadsAStoredTypeHeap) {
  FakeVI a;
  ASSERT_EQ(RegisterVI(a.vi), kNoErr);
  ASSERT_EQ(LoadTypeListFromHeap(a.vi, StoredHeap(kFixture_dthp_basic, sizeof kFixture_dthp_basic)), kNoErr);
  const Bytes i32 = Desc(kTDI32);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, 1)), i32);
  // The stored list has an empty entry here. It keeps its place, so that the ids after it do not
  // shift.
  EXPECT_EQ(a.Slot(2), 0u);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, 3)), Cluster({Desc(kTDI8), Desc(kTDString)}));
  EXPECT_EQ(a.Slot(4), a.Slot(1));  // two equal stored descriptors, one interned block
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, 5)), Named(Desc(kTDDbl), "volts"));
  EXPECT_EQ(GetTypeSlot(a.fp, 6, kTypeListCurrent), nullptr);
  // The next new id takes the empty slot.
  TypeID id = 0;
  ASSERT_EQ(RegisterTypeID(a.vi, a.Slot(1), &id), kNoErr);
  EXPECT_EQ(id, 2);

  FakeVI b;
  ASSERT_EQ(RegisterVI(b.vi), kNoErr);
  ASSERT_EQ(LoadTypeListFromHeap(b.vi, StoredHeap(kFixture_dthp_shared, sizeof kFixture_dthp_shared)), kNoErr);
  EXPECT_EQ(BytesOf(GetTypeDescByID(b.fp, 1)), Desc(kTDEnumU16, {2, 0, 1, 'a', 2, 'b', 'c', 0}));
  // Ids 1, 3 and 4 end up naming one interned block.
  EXPECT_EQ(b.Slot(3), b.Slot(1));
  EXPECT_EQ(b.Slot(4), b.Slot(1));
  EXPECT_EQ(BytesOf(GetTypeDescByID(b.fp, 2)), Desc(kTDArray, {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDDbl, 0}));
}

TEST_F(TypeMgrTest, ListWordInTheOtherByteOrder) {
  // The first two versions are the inclusive bounds of the range in which the list word is
  // swapped; the other two lie just below and above it. The same fixture loads inside the range
  // and is refused with kErrBadArg outside it.
  for (uInt32 version : {0x3202013u, 0x4002020u, 0x3202012u, 0x4038000u}) {
    SCOPED_TRACE(version);
    FakeVI a(version);
    ASSERT_EQ(RegisterVI(a.vi), kNoErr);
    bool swapped = version >= 0x3202013u && version <= 0x4002020u;
    MgErr err = LoadTypeListFromHeap(a.vi, StoredHeap(kFixture_dthp_swapped_word, sizeof kFixture_dthp_swapped_word));
    EXPECT_EQ(err, swapped ? kNoErr : kErrBadArg);
    if (swapped) { EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, 1)), Desc(kTDI32)); }
  }
}

TEST_F(TypeMgrTest, CorruptStoredHeapsAreRefused) {
  // Stored heaps hold their numbers high byte first, unlike the descriptors built by Desc: 300 is
  // written as 00 00 01 2C.
  auto be32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  const Bytes good(kFixture_dthp_basic, kFixture_dthp_basic + sizeof kFixture_dthp_basic);
  // Byte positions in the fixture. Stored ids are such positions too, which is why an edit can
  // point an entry at the list or into the middle of a block.
  const size_t list = kFixture_dthp_basic_list, root = kFixture_dthp_basic_root;
  const size_t d0 = kFixture_dthp_basic_descs[0], d1 = kFixture_dthp_basic_descs[1];
  struct Corruption {
    const char* what;
    Bytes bytes;
  };
  std::vector<Corruption> cases;
  // Each case starts from a fresh copy of the good heap and gets one edit, so a refusal can be
  // traced to that damage alone.
  auto add = [&](const char* what, auto edit) {
    Bytes b = good;
    edit(b);
    cases.push_back({what, b});
  };
  add("truncated to its header", [](Bytes& b) { b.resize(40); });
  add("truncated inside its blocks", [](Bytes& b) { b.resize(b.size() - 30); });
  add("list word names nothing", [&](Bytes& b) { be32(b, root + offsetof(ObjHeapHdrExtension, typeList), 0); });
  add("list word names a descriptor",
      [&](Bytes& b) { be32(b, root + offsetof(ObjHeapHdrExtension, typeList), uint32_t(d0)); });
  add("list word inside a block",
      [&](Bytes& b) { be32(b, root + offsetof(ObjHeapHdrExtension, typeList), uint32_t(list + 4)); });
  add("list count beyond its block", [&](Bytes& b) { be32(b, list, 300); });
  add("negative list count", [&](Bytes& b) { be32(b, list, 0xFFFFFFFF); });
  add("entry past the end", [&](Bytes& b) { be32(b, list + 4, 0x10000); });
  add("entry names the list", [&](Bytes& b) { be32(b, list + 4, uint32_t(list)); });
  add("entry inside a block", [&](Bytes& b) { be32(b, list + 4, uint32_t(d1 + 2)); });
  // The first byte of a stored descriptor is the high byte of its size, so setting it to 1 makes
  // the size at least 256.
  add("descriptor size past its block", [&](Bytes& b) { b[d1] = 0x01; });
  // Four header bytes and a two-byte count come first, so bytes 6 and 7 are the size of the first
  // member. A low byte of 0x40 claims at least 64 bytes, more than the parent has.
  add("descriptor member past its parent", [&](Bytes& b) { b[d1 + 7] = 0x40; });
  // In stored form the flags come before the code, so the code is byte 3 here and not byte 2 as in
  // memory.
  add("unknown type code", [&](Bytes& b) { b[d0 + 3] = 0x36; });
  add("root of another class", [&](Bytes& b) { be32(b, root - 4, kClassList); });
  add("block size past the end", [&](Bytes& b) { be32(b, d1 - 12, 0x7FF0); });
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the VI and so destroyed after it: what the VI frees is back before the
    // balance ends.
    testkit::ZoneBalance balance;
    FakeVI a;
    ASSERT_EQ(RegisterVI(a.vi), kNoErr);
    // Gives the VI a list of its own with one id, so that the checks below can see whether a
    // refused load replaced it or added to it.
    TypeID id = AddTypeDesc(a.fp, TD(Desc(kTDU16)));
    ASSERT_EQ(id, 1);
    ObjID before = a.Slot(1);
    EXPECT_NE(LoadTypeListFromHeap(a.vi, StoredHeap(c.bytes.data(), c.bytes.size())), kNoErr);
    // The VI keeps its list.
    EXPECT_EQ(a.Slot(1), before);
    EXPECT_EQ(GetTypeSlot(a.fp, 2, kTypeListCurrent), nullptr);
    EXPECT_FALSE(Failed());
  }
}

TEST_F(TypeMgrTest, LoadsTheTypeHeapOfAResourceFile) {
  FakeVI a;
  ASSERT_EQ(RegisterVI(a.vi), kNoErr);
  Handle image = nullptr;
  ASSERT_EQ(AZPtrToHandle(kFixture_typeheap, &image, int32(sizeof kFixture_typeheap)), kNoErr);
  RsrcRefnum r = 0;
  MgErr opened = ROpenRefNum(nullptr, kRsrcReadOnly, &r, nullptr, nullptr, image);
  // The image is disposed of here only when opening failed; after a successful open the handle is
  // left to the file. This has to precede the ASSERT, which leaves the test at once.
  if (opened != kNoErr) { EXPECT_EQ(AZDisposeHandle(image), kNoErr); }
  ASSERT_EQ(opened, kNoErr);
  int32 found = -1;
  // No 'DTHP' of that id: the VI keeps its list.
  ASSERT_EQ(LoadTypeList(a.vi, 129, r, &found), kNoErr);
  // A missing resource is not an error: the call returns kNoErr and tells the two cases apart
  // through found alone.
  EXPECT_EQ(found, 0);
  EXPECT_EQ(GetTypeSlot(a.fp, 1, kTypeListCurrent), nullptr);
  ASSERT_EQ(LoadTypeList(a.vi, 128, r, &found), kNoErr);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(BytesOf(GetTypeDescByID(a.fp, 3)), Cluster({Desc(kTDI8), Desc(kTDString)}));
  EXPECT_EQ(a.Slot(4), a.Slot(1));
  EXPECT_EQ(RCloseFile(r), kNoErr);
}

}  // namespace
