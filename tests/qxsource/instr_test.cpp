// The VI record and data spaces: the fields compiled code and stored records rely on, the order
// of the VI list, the hold list, VI creation by kind with its data space, clones, closing, the
// operations by name and the placement of panel windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "allocate.h"
#include "panelobj.h"
#include "eventq.h"
#include "findvi.h"
#include "fixtures/load_fixtures.inc"
#include "gencode.h"
#include "instr.h"
#include "memory.h"
#include "panelkit.h"
#include "support2.h"
#include "testkit.h"
#include "typemgr.h"
#include "viwind.h"
#include "window.h"

namespace {

// The vector owns the bytes, so P(...).data() is good only within the expression that makes it; a
// test that needs the name again keeps the vector in a local.
std::vector<uint8_t> P(const std::string& s) { return testkit::PStrOf(s); }

TEST(VIRecordLayout, FieldsLieWhereStoredRecordsAndCompiledCodeReadThem) {
  // Each field written by name must land on its offset and nowhere else.
  struct Case {
    const char* field;
    size_t offset, width;
    // The setters in the tables are lambdas without captures, which convert to this plain function
    // pointer. They write through the real field names, so the compiler's layout is what gets
    // measured, against offsets typed in by hand.
    void (*set)(VIRecord*);
  };
  // Pointer fields get 0x01020304 as a bare pattern that is never dereferenced, and their width of
  // 4 ties the test to 32-bit pointers. For name only the first byte is written, hence width 1 at
  // offset 124.
  static const Case kVICases[] = {
      {"flags", 0, 4, [](VIRecord* r) { r->flags = 0x01020304; }},
      {"mainDS", 20, 4, [](VIRecord* r) { r->mainDS = reinterpret_cast<Handle>(0x01020304); }},
      {"dsTypeMap", 28, 4, [](VIRecord* r) { r->dsTypeMap = reinterpret_cast<Handle>(0x01020304); }},
      {"state", 52, 4, [](VIRecord* r) { r->state = 0x01020304; }},
      {"subVIs", 68, 4, [](VIRecord* r) { r->subVIs = reinterpret_cast<Handle>(0x01020304); }},
      {"panelMode", 86, 2, [](VIRecord* r) { r->panelMode = 0x0102; }},
      {"kind", 90, 2, [](VIRecord* r) { r->kind = 0x0102; }},
      {"savedVersion", 96, 4, [](VIRecord* r) { r->savedVersion = 0x01020304; }},
      {"name", 124, 1, [](VIRecord* r) { r->name[0] = 0x01; }},
      {"flags2", 400, 4, [](VIRecord* r) { r->flags2 = 0x01020304; }},
  };
  for (const Case& c : kVICases) {
    SCOPED_TRACE(c.field);
    // 0xEE marks a byte as untouched. The patterns written contain no 0xEE byte; one that did
    // would look unwritten and fail the check inside the field.
    std::vector<uint8_t> b(sizeof(VIRecord), 0xEE);
    c.set(reinterpret_cast<VIRecord*>(b.data()));
    for (size_t i = 0; i < b.size(); ++i) {
      // For panelMode, at offset 86 with width 2, bytes 86 and 87 must have changed while 85 and
      // 88 must still hold 0xEE. A field that moved or grew fails on one side or the other.
      bool inField = i >= c.offset && i < c.offset + c.width;
      if (!inField) { ASSERT_EQ(b[i], 0xEE) << i; }
      if (inField) { ASSERT_NE(b[i], 0xEE) << i; }
    }
  }
  // clang-format off
  static const Case kDSCases[] = {
      {"owner", 16, 4, [](VIRecord* r) { reinterpret_cast<DataSpace*>(r)->owner = reinterpret_cast<VIRecordHandle>(0x01020304); }},
      {"tag", 72, 4, [](VIRecord* r) { reinterpret_cast<DataSpace*>(r)->tag = kDataSpaceTag; }},
      {"size", 80, 4, [](VIRecord* r) { reinterpret_cast<DataSpace*>(r)->size = 0x01020304; }},
      {"own.ds", 92, 4, [](VIRecord* r) { reinterpret_cast<DataSpace*>(r)->own.ds = reinterpret_cast<DataSpace*>(0x01020304); }},
      {"call.resume", 132, 4, [](VIRecord* r) { reinterpret_cast<DataSpace*>(r)->call.resume = reinterpret_cast<void*>(0x01020304); }},
      {"requestedPriority", 154, 2, [](VIRecord* r) { reinterpret_cast<DataSpace*>(r)->requestedPriority = 0x0102; }},
      {"nextClone", 184, 4, [](VIRecord* r) { reinterpret_cast<DataSpace*>(r)->nextClone = reinterpret_cast<void*>(0x01020304); }},
  };
  // clang-format on
  for (const Case& c : kDSCases) {
    SCOPED_TRACE(c.field);
    // The buffer has the size of a VIRecord because the setters share that parameter type and cast
    // it to DataSpace. The scan below indexes up to kDataSpaceHeaderSize, which therefore must not
    // exceed sizeof(VIRecord).
    std::vector<uint8_t> b(sizeof(VIRecord), 0xEE);
    c.set(reinterpret_cast<VIRecord*>(b.data()));
    for (size_t i = 0; i < kDataSpaceHeaderSize; ++i) {
      bool inField = i >= c.offset && i < c.offset + c.width;
      // The tag case writes kDataSpaceTag itself instead of a pattern, so this check relies on no
      // byte of that constant being 0xEE.
      if (!inField) { ASSERT_EQ(b[i], 0xEE) << i; }
      if (inField) { ASSERT_NE(b[i], 0xEE) << i; }
    }
  }
}

// Bare records for the list: a name and a sub-VI list.
class VIRecordListTest : public testing::Test {
 protected:
  void SetUp() override {
    // The list is one global shared by all tests, and the expected orders assume it starts empty.
    // A failed ASSERT here also keeps the test body from running.
    ASSERT_EQ(gVIList, nullptr);
    testkit::ClearAlerts();
  }
  void TearDown() override {
    // Records are unlinked before they are freed, because the list is chained through their own
    // next fields. The result is ignored, since a test may already have removed the VI, in which
    // case the call returns 0.
    for (VIRecordHandle vi : made_) {
      (void)RemoveVIFromList(vi);
      // The sub-VI list is an allocation of its own, reachable only through the record, so it goes
      // first.
      AZDisposeHandle((*vi)->subVIs);
      AZDisposeHandle(reinterpret_cast<Handle>(vi));
    }
    EXPECT_EQ(gVIList, nullptr);
    testkit::ClearAlerts();
  }
  VIRecordHandle Make(const std::string& name, const std::vector<VIRecordHandle>& subs) {
    // Cleared memory leaves next and the other fields zero, so a record carries nothing but what
    // is set here. It is not put in the VI list; the test does that with InsertVIInList.
    auto vi = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(kVIRecordSize));
    std::vector<uint8_t> n = P(name);
    // The length byte is copied along with the characters, and Order reads it back as name[0].
    std::memcpy((*vi)->name, n.data(), n.size());
    (*vi)->kind = kVIKindVI;
    Handle list = AZNewHandleClear(8);
    // A sub-VI is stored as a 32-bit word holding its handle value, not as a name, so list order
    // is decided by the identity of the records.
    for (VIRecordHandle s : subs) EXPECT_EQ(HObjListInsert(list, uint32_t(uintptr_t(s)), 0x7FFFFFFF), kNoErr);
    (*vi)->subVIs = list;
    made_.push_back(vi);
    return vi;
  }
  // Walks the chain from gVIList and joins the names, skipping the length byte. With one-letter
  // names the result reads as the list order: "BA" means B is at the head and A follows. An empty
  // list gives an empty string.
  std::string Order() {
    std::string s;
    for (VIRecordHandle v = gVIList; v; v = reinterpret_cast<VIRecordHandle>((*v)->next))
      s += std::string(reinterpret_cast<char*>((*v)->name) + 1, (*v)->name[0]);
    return s;
  }
  // Records made by the running test; TearDown unlinks and frees them, so a test must not dispose
  // them itself.
  std::vector<VIRecordHandle> made_;
};

TEST_F(VIRecordListTest, SubVIsPrecedeTheirCallers) {
  VIRecordHandle a = Make("A", {}), b = Make("B", {});
  InsertVIInList(a);
  InsertVIInList(b);
  EXPECT_EQ(Order(), "BA");  // without sub-VIs: at the head
  VIRecordHandle c = Make("C", {a});
  InsertVIInList(c);
  EXPECT_EQ(Order(), "BAC");
  // In "BAC" the sub-VI B is first and C is last. The later one decides, so D lands after C even
  // though B alone would have put it second.
  VIRecordHandle d = Make("D", {b, c});
  InsertVIInList(d);
  EXPECT_EQ(Order(), "BACD");  // after the last of its sub-VIs
  VIRecordHandle e = Make("E", {b});
  InsertVIInList(e);
  EXPECT_EQ(Order(), "BEACD");  // right after its only sub-VI
  // Allocated directly instead of through Make, so it is not in made_ and the test disposes it
  // itself. It never enters the list; only its handle value is stored as F's sub-VI.
  auto* absent = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(kVIRecordSize));
  VIRecordHandle f = Make("F", {absent});
  InsertVIInList(f);
  EXPECT_EQ(Order(), "BEACDF");  // a sub-VI not listed: after the last VI
  AZDisposeHandle(reinterpret_cast<Handle>(absent));

  InsertVIInList(c);  // twice: a failure report, the list unchanged
  EXPECT_FALSE(testkit::Alerts().empty());
  EXPECT_EQ(Order(), "BEACDF");

  // A name must match as a whole: C and D are both listed, but neither answers to "cd".
  EXPECT_EQ(FindVIByName(P("cd").data()), nullptr);
  EXPECT_EQ(FindVIByName(P("d").data()), d);  // case ignored
  // The result tells whether the VI was in the list: 1 when it was unlinked, 0 when there was
  // nothing to remove.
  EXPECT_EQ(RemoveVIFromList(a), 1);
  EXPECT_EQ(RemoveVIFromList(a), 0);
  EXPECT_EQ(Order(), "BECDF");
  for (VIRecordHandle v : {b, e, c, d, f}) EXPECT_EQ(RemoveVIFromList(v), 1);
  EXPECT_EQ(PanelStaggerCounter(), 0);  // an emptied list restarts the placement
}

class VIRecordHoldTest : public testing::Test {
 protected:
  // Releasing the last hold posts an event, so the queue and the root window that RequestPosted
  // names must exist before any hold is touched.
  void SetUp() override {
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WInitInternalWindows();
  }
  // The hold list outlives a test, so it is emptied here. That happens while the queue still
  // exists, because emptying it can itself post the close request.
  void TearDown() override {
    (void)HoldVIByName(nullptr, 1);
    WDisposeEventQueue();
  }
  // Looks for an event with the same code, window and first data word as the close request. A
  // negative result from WFindEvent counts as not found.
  static bool RequestPosted() {
    WEvent ev{};
    ev.code = kRunTimeRequestEvent;
    ev.window = WRootWindow();
    ev.data[0] = kRequestCloseUnused;
    return WFindEvent(&ev) >= 0;
  }
};

// The second argument of HoldVIByName chooses the action: 0 adds a hold, 1 releases one. "Main.vi"
// and "MAIN.VI" count as the same name, so the two holds give a count of 2 and two releases are
// needed before the VI is free.
TEST_F(VIRecordHoldTest, HoldsAreCountedAndTheLastReleasePostsTheCloseRequest) {
  const auto a = P("Main.vi"), a2 = P("MAIN.VI"), b = P("Other.vi");
  EXPECT_EQ(VIIsNotHeld(a.data()), 1);
  EXPECT_EQ(HoldVIByName(a.data(), 0), kNoErr);
  EXPECT_EQ(HoldVIByName(a2.data(), 0), kNoErr);
  EXPECT_EQ(HoldVIByName(b.data(), 0), kNoErr);
  EXPECT_EQ(VIIsNotHeld(a.data()), 0);
  EXPECT_EQ(HoldVIByName(a.data(), 1), kNoErr);
  EXPECT_EQ(VIIsNotHeld(a.data()), 0);  // held twice, released once
  EXPECT_FALSE(RequestPosted());
  EXPECT_EQ(HoldVIByName(a.data(), 1), kNoErr);
  EXPECT_EQ(VIIsNotHeld(a.data()), 1);
  EXPECT_TRUE(RequestPosted());
  // Main.vi's releases leave the hold on Other.vi alone, and the request was posted although that
  // hold remains: it goes out when one name becomes free, not when the whole list is empty.
  EXPECT_EQ(VIIsNotHeld(b.data()), 0);
  // A new queue drops the request found above, so the later RequestPosted can only succeed on one
  // posted by emptying the list.
  WDisposeEventQueue();
  ASSERT_EQ(WMakeEventQueue(), kNoErr);
  EXPECT_EQ(HoldVIByName(nullptr, 1), kNoErr);  // empties the list
  EXPECT_EQ(VIIsNotHeld(b.data()), 1);
  EXPECT_TRUE(RequestPosted());
  // A null name means "all holds" when releasing, but there is nothing to hold under no name, so
  // adding is refused.
  EXPECT_EQ(HoldVIByName(nullptr, 0), kErrBadArg);
}

// VIs made by NewVICore, closed at the end.
class VIRecordCoreTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The type heap is global and may already have been set up by another suite in the same
    // process, so it is initialised only when absent.
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  }
  void SetUp() override {
    testkit::ClearAlerts();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WInitInternalWindows();
  }
  // Holds and VIs go before the queue, since releasing holds may post to it. A test that provokes
  // an alert on purpose must clear it before it ends, or the last check here fails.
  void TearDown() override {
    (void)HoldVIByName(nullptr, 1);
    (void)CloseAllVIs(0);
    EXPECT_EQ(gVIList, nullptr);
    WDisposeEventQueue();
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts().front();
  }
  // Reads a 32-bit word at a byte offset inside the heap's root object, whose address is looked up
  // afresh on each call. The copy through memcpy makes no demand on the alignment of the offset.
  static uint32_t RootWordOf(ObjHeap heap, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, ObjAddr(heap, ObjHeapHdr(heap)->root) + off, 4);
    return v;
  }
  static int16_t RootHalfOf(ObjHeap heap, uint32_t off) {
    int16_t v;
    std::memcpy(&v, ObjAddr(heap, ObjHeapHdr(heap)->root) + off, 2);
    return v;
  }
};

TEST_F(VIRecordCoreTest, KindsGetTheirWordsListEntryAndDataSpace) {
  // The listed and dataSpace columns are opposites: kinds that enter the VI list start without a
  // data space, while the others get theirs at creation. The mode column is checked twice, as the
  // record's panelMode and as the windowFlags in the panel heap.
  const struct Case {
    int16_t kind;
    bool listed, dataSpace;
    uint32_t state;
    uint16_t menuBar, mode;
    int16_t windowKind;
    // clang-format off
  } kCases[] = {
      {kVIKindDialog, false, true, 0x1, 0, 0, 13},
      {kVIKindPanel1, false, true, 0x1, 0, 0, 14},
      {kVIKindVI, true, false, 0x3201, 0, 31, 60},
      {kVIKindRoot, false, true, 0x201, 0, 3, 60},
      {kVIKindGlobal, true, false, 0x3201, 188, 31, 60},
      {kVIKindPanel5, false, true, 0x1, 189, 27, 60},
      {kVIKindControl, true, false, 0x3201, 188, 31, 60},
  };
  // clang-format on
  testkit::ZoneBalance balance;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    const auto name = P("Probe.vi");
    VIRecordHandle vi = NewVICore(c.kind, name.data(), kNoIcon);
    ASSERT_NE(vi, nullptr);
    VIRecord* r = *vi;
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->state, c.state);
    EXPECT_EQ(r->menuBarID, c.menuBar);
    EXPECT_EQ(r->panelMode, c.mode);
    EXPECT_EQ(std::memcmp(r->name, name.data(), name.size()), 0);
    ObjHeap heap = r->panelHeap;
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(ObjHeapHdr(heap)->kind, kObjHeapFrontPanel);
    // The link runs both ways: the record holds the panel heap, and the heap's root holds the VI's
    // handle as a 32-bit word.
    EXPECT_EQ(RootWordOf(heap, offsetof(ObjHeapHdrExtension, vi)), uint32_t(uintptr_t(vi)));
    EXPECT_EQ(RootHalfOf(heap, offsetof(ObjHeapHdrExtension, windowKind)), c.windowKind);
    EXPECT_EQ(RootHalfOf(heap, offsetof(ObjHeapHdrExtension, windowFlags)), int16_t(c.mode));
    // One line covers both outcomes: a listed kind must be found by name, and an unlisted one must
    // not be, although its record carries the same name.
    EXPECT_EQ(FindVIByName(name.data()) == vi, c.listed);
    EXPECT_EQ(FindInstrTypeRec(reinterpret_cast<Handle>(vi)) != 0, true);
    // The listed kinds and the root VI have a callers list; the dialog and the two panel kinds
    // have none.
    EXPECT_EQ(r->callers != nullptr, c.listed || c.kind == kVIKindRoot);
    EXPECT_EQ(r->datalogBinding != nullptr, c.kind == kVIKindVI);
    // Fatal on a mismatch, because the block below dereferences mainDS.
    ASSERT_EQ(r->mainDS != nullptr, c.dataSpace);
    if (c.dataSpace) {
      DataSpace* ds = reinterpret_cast<DataSpace*>(*r->mainDS);
      EXPECT_EQ(DZGetHandleSize(r->mainDS), kDataSpaceHeaderSize);
      EXPECT_EQ(AZGetHandleSize(r->dsTypeMap), 14);
      EXPECT_EQ(ds->owner, vi);
      EXPECT_EQ(ds->tag, kDataSpaceTag);
      EXPECT_EQ(ds->rtTable, QXRTTable);
      // The data space knows itself in two forms: own.ds is its present address and self is its
      // handle, the same one the record keeps in mainDS.
      EXPECT_EQ(ds->own.ds, ds);
      EXPECT_EQ(ds->self, r->mainDS);
      EXPECT_EQ(ds->typeMap, r->dsTypeMap);
      EXPECT_EQ(ds->emptied, 0xFFFF);
      EXPECT_EQ(ds->bound, 1);
      EXPECT_EQ(ds->boundHeap, heap);
      EXPECT_NE(ds->waitQueue, nullptr);
      EXPECT_NE(ds->pauseQueue, nullptr);
      // The panel's top object must name the same data space, by its handle. The root gives the
      // object's id, ObjAddr turns that into an address, and the word is read at the dataSpace
      // field.
      ObjID top = RootWordOf(heap, offsetof(ObjHeapHdrExtension, top));
      uint32_t named;
      std::memcpy(&named, ObjAddr(heap, top) + offsetof(FrontPanelObject, dataSpace), 4);
      EXPECT_EQ(named, uint32_t(uintptr_t(r->mainDS)));
    }
    // Closing within the loop matters, since the next kind is created under the same name.
    EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
    EXPECT_EQ(FindVIByName(name.data()), nullptr);
  }
}

// Kind 9 is none of the known kinds. The failure shows in three ways: a null result, a last debug
// line, and an alert, which the test clears so that TearDown does not count it.
TEST_F(VIRecordCoreTest, AnUnknownKindFailsWithTheCreationError) {
  testkit::DebugCapture debug;
  EXPECT_EQ(NewVICore(9, nullptr, kNoIcon), nullptr);
  ASSERT_FALSE(debug.Lines().empty());
  EXPECT_EQ(debug.Lines().back(), "NewInstr Failed\n");
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
}

TEST_F(VIRecordCoreTest, ClonesChainAfterTheMainDataSpace) {
  // A dialog is used because its kind gets a main data space at creation, and InitDataSpace needs
  // one present for the new blocks to become clones.
  VIRecordHandle vi = NewVICore(kVIKindDialog, nullptr, kNoIcon);
  ASSERT_NE(vi, nullptr);
  auto main = reinterpret_cast<DataSpaceHandle>((*vi)->mainDS);
  auto clone = reinterpret_cast<DataSpaceHandle>(DZNewHandleClear(kDataSpaceHeaderSize));
  auto other = reinterpret_cast<DataSpaceHandle>(DZNewHandleClear(kDataSpaceHeaderSize));
  // The block was allocated cleared, so its owner is null and there is no VI whose chain it could
  // join. It is initialised again below, once the owner is set.
  InitDataSpace(clone);  // without owner: refused
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
  (*clone)->owner = vi;
  (*other)->owner = vi;
  InitDataSpace(clone);
  InitDataSpace(other);
  // A new clone goes directly behind the main data space, ahead of earlier ones. After clone and
  // then other, the chain reads main, other, clone.
  EXPECT_EQ((*main)->nextClone, other);
  EXPECT_EQ((*other)->nextClone, clone);
  // Unlike a main data space made with its VI, which has bound set to 1, a clone starts unbound.
  EXPECT_EQ((*clone)->bound, 0);
  EXPECT_EQ((*clone)->tag, kDataSpaceTag);
  DisposeDataSpace(main, 0);  // clones remain: reported, disposed all the same
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
  EXPECT_EQ((*vi)->mainDS, nullptr);
  // Without the main one the clones are disposed alone.
  DisposeDataSpace(clone, 0);
  DisposeDataSpace(other, 0);
  // By now all three data spaces are gone and mainDS is null, and the VI must still close
  // normally.
  EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
}

TEST_F(VIRecordCoreTest, CloseKeepsHeldVIsAndCloseAllReleasesThem) {
  const auto a = P("A.vi"), b = P("B.vi");
  VIRecordHandle va = NewVICore(kVIKindVI, a.data(), kNoIcon);
  VIRecordHandle vb = NewVICore(kVIKindVI, b.data(), kNoIcon);
  ASSERT_NE(va, nullptr);
  ASSERT_NE(vb, nullptr);
  ASSERT_EQ(HoldVIByName(a.data(), 0), kNoErr);
  // A result of 0 does not mean the VI is gone. A.vi is held, so it stays listed and is only
  // marked kVIStateClosePending.
  EXPECT_EQ(CloseVI(va, 0, 0, 0), 0);
  EXPECT_EQ(FindVIByName(a.data()), va);
  EXPECT_NE((*va)->state & kVIStateClosePending, 0u);
  // B.vi was never asked to close, but nothing holds it, so it goes. A.vi survives this pass
  // despite its pending close, because the hold still stands.
  CloseAllUnusedVIs(0);
  EXPECT_EQ(FindVIByName(a.data()), va);
  EXPECT_EQ(FindVIByName(b.data()), nullptr);
  // Unlike the pass above, this one ignores holds, closes A.vi and takes its hold out of the list
  // as well.
  EXPECT_EQ(CloseAllVIs(0), 0);
  EXPECT_EQ(gVIList, nullptr);
  EXPECT_EQ(VIIsNotHeld(a.data()), 1);
}

TEST_F(VIRecordCoreTest, StatesByName) {
  const auto name = P("State.vi");
  VIRecordHandle vi = NewVICore(kVIKindVI, name.data(), kNoIcon);
  ASSERT_NE(vi, nullptr);
  const struct Case {
    uint32_t state;
    int32_t run;
  } kCases[] = {{0x3200, 0}, {0x3201, 1}, {0x3202, 2}, {0x3206, 2}, {0x3207, 2}, {0x320E, 2}, {0x3204, 2}};
  // The run result follows the low digit of the state: 0 gives 0, 1 gives 1, and the other digits
  // tried (2, 4, 6, 7 and E) give 2. The state is written straight into the record, so it is set
  // back to 0x3201, the value a new VI starts with, after the loop.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.state);
    (*vi)->state = c.state;
    // Starting from -1, which is no expected result, shows that the call really stored a value.
    int32_t run = -1, window = -1;
    EXPECT_EQ(GetVIStateByName(name.data(), &run, &window), kNoErr);
    EXPECT_EQ(run, c.run);
    EXPECT_EQ(window, kVIWindowNone);
    run = -1;
    EXPECT_EQ(GetVIRunState(name.data(), &run), kNoErr);
    EXPECT_EQ(run, c.run);
  }
  (*vi)->state = 0x3201;
  int32_t run = -1;
  const auto missing = P("Missing.vi");
  // For an unknown name the output is left as it was, so run keeps its -1. The window pointer may
  // be null when the caller does not want that answer.
  EXPECT_EQ(GetVIStateByName(missing.data(), &run, nullptr), kErrFileNotFound);
  EXPECT_EQ(run, -1);
  EXPECT_EQ(CloseVIPanelByName(missing.data()), kErrFileNotFound);
  // No panel was opened for this VI; asking to close it still succeeds.
  EXPECT_EQ(CloseVIPanelByName(name.data()), kNoErr);
  // Running by name goes through the run command: a VI without code is not executable.
  EXPECT_EQ(RunVIByName(missing.data()), kErrFileNotFound);
  (*vi)->flags |= kVIFlagNoCode;
  EXPECT_EQ(RunVIByName(name.data()), kErrVINotExecutable);
  (*vi)->flags &= ~kVIFlagNoCode;
  // The refused run must not have moved the VI out of its initial state: the low digit is still 1.
  EXPECT_EQ((*vi)->state & 0xF, 1u);
  (*vi)->flags |= kVIFlagReentrant;
  EXPECT_NE(EnsurePanelOpen(vi), 0);  // reentrant VIs are left alone
}

// The root VI is reached through RootVI() alone, since neither the list nor a search by name shows
// it. CloseAllVIs(0) and the list check in TearDown therefore say nothing about it, and
// DisposeInstr has to take it down.
TEST_F(VIRecordCoreTest, TheRootVIIsNotListed) {
  InitInstr();
  ASSERT_NE(RootVI(), nullptr);
  EXPECT_NE((*RootVI())->flags & kVIFlagRootVI, 0u);
  EXPECT_EQ((*RootVI())->kind, kVIKindRoot);
  EXPECT_EQ(gVIList, nullptr);
  EXPECT_EQ(FindVIByName(kRootVIName), nullptr);
  DisposeInstr();
  EXPECT_EQ(RootVI(), nullptr);
}

TEST(VIRecordStagger, PositionsWrapAndFitTheScreen) {
  const Rect large = {0, 0, 1200, 1600};
  PanelStagger st;
  // Ten positions leave nine gaps. With a panel 480 wide and 300 high the steps are 986 / 9 = 109
  // across and 896 / 9 = 99 down, both rounded down. The tenth position then starts at 893, 1113
  // and ends at 1193, 1593, still inside the 1200 by 1600 screen.
  ComputePanelStagger(&large, &kDefaultPanelRect, &st);
  EXPECT_EQ(st.positions, 10);
  EXPECT_EQ(st.hStep, (1466 - 480) / 9);
  EXPECT_EQ(st.vStep, (1196 - 300) / 9);
  Rect first, second, eleventh;
  PanelStaggerRect(&st, 0, &first);
  PanelStaggerRect(&st, 1, &second);
  // Indexes count from 0, so 10 is the first one past the ten positions and wraps to position 0.
  PanelStaggerRect(&st, 10, &eleventh);
  EXPECT_EQ(first.top, 2);
  EXPECT_EQ(first.left, 132);
  EXPECT_EQ(first.bottom - first.top, 300);
  EXPECT_EQ(first.right - first.left, 480);
  EXPECT_EQ(second.top, 2 + st.vStep);
  EXPECT_EQ(second.left, 132 + st.hStep);
  EXPECT_EQ(std::memcmp(&eleventh, &first, sizeof(Rect)), 0);

  // No room to stagger: two positions with the initial steps; the panel clipped to the area.
  const Rect small = {0, 0, 300, 600};
  // The usable height is 300 - 4 = 296, less than the default panel's 300, so the panel itself is
  // shortened, not merely its steps.
  ComputePanelStagger(&small, &kDefaultPanelRect, &st);
  EXPECT_EQ(st.positions, 2);
  EXPECT_EQ(st.hStep, 10);
  EXPECT_EQ(st.vStep, 30);
  EXPECT_EQ(st.panel.bottom - st.panel.top, 296);

  // The top left corner decides whether a panel moves: at 1190, 1590 it stays although most of it
  // lies off screen, and at 0, 0 it is not inset either. The size limit is the screen less 4 on
  // each side, 1192 by 1592. The rectangle from -32000 to 32000 is 64000 across, more than a
  // signed 16-bit value holds, so its size must be worked out in a wider type.
  const struct Case {
    Rect in;
    int16_t top, left, height, width;
    // clang-format off
  } kCases[] = {
      {{100, 100, 400, 580}, 100, 100, 300, 480},         // inside: unchanged
      {{-50, -20, 250, 460}, 4, 4, 300, 480},             // above and left of the area
      {{1190, 1590, 1490, 2070}, 1190, 1590, 300, 480},   // inside, near the edges: unchanged
      {{1250, 1700, 1550, 2180}, 1136, 1536, 300, 480},   // beyond: 60 from the right and bottom edges
      {{-32000, -32000, 32000, 32000}, 4, 4, 1192, 1592},  // larger than the area: cut to it, inset
      {{0, 0, 30000, 200}, 0, 0, 1192, 200},              // taller only, inside: its height cut
  };
  // clang-format on
  for (const Case& c : kCases) {
    // KeepPanelOnScreen changes the rectangle in place, so it gets a copy of the constant case.
    Rect r = c.in;
    KeepPanelOnScreen(&large, &r);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.bottom - r.top, c.height);
    EXPECT_EQ(r.right - r.left, c.width);
  }
}

}  // namespace

namespace {

// A real panel window (needs a display: run with QX_XVFB=1).
TEST(VIRecordWindow, OpeningAPanelRecordsItsWindowAndClosingForgetsIt) {
  // These window tests use no fixture, so this one sets up and takes down the type heap, queue and
  // windows for itself.
  if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  ASSERT_EQ(WMakeEventQueue(), kNoErr);
  WInitInternalWindows();
  WRegisterClasses();
  const auto name = P("Panel.vi");
  VIRecordHandle vi = NewVICore(kVIKindVI, name.data(), kNoIcon);
  ASSERT_NE(vi, nullptr);
  ObjHeap heap = (*vi)->panelHeap;
  EXPECT_EQ(OpenFPWindow(vi), 1);
  uint32_t word;
  // The open window is recorded in the root of the panel heap as a 32-bit word. The address is
  // looked up again at each read below instead of being kept across calls that open or close the
  // window.
  std::memcpy(&word, ObjAddr(heap, ObjHeapHdr(heap)->root) + offsetof(ObjHeapHdrExtension, window), 4);
  auto w = reinterpret_cast<WindowRec**>(uintptr_t(word));
  ASSERT_NE(w, nullptr);
  // The window's kind is the one NewVICore stored as windowKind for a plain VI, and its data word
  // leads back to the panel heap.
  EXPECT_EQ(WGetKind(w), 60u);
  EXPECT_EQ(WGetData(w), uint32_t(uintptr_t(heap)));
  EXPECT_EQ(WGetHandler(w), VIWindowEventHandler);
  EXPECT_EQ(OpenFPWindow(vi), 1);  // the open window is brought to the front
  std::memcpy(&word, ObjAddr(heap, ObjHeapHdr(heap)->root) + offsetof(ObjHeapHdrExtension, window), 4);
  // The same word as before shows that the second call made no second window.
  EXPECT_EQ(word, uint32_t(uintptr_t(w)));
  Rect saved;
  // A Rect is four 16-bit values, hence 8 bytes. Opening must have saved a content area of real
  // height, not an empty one.
  std::memcpy(&saved, ObjAddr(heap, ObjHeapHdr(heap)->root) + offsetof(ObjHeapHdrExtension, contentRect), 8);
  EXPECT_GT(saved.bottom, saved.top);
  int32_t run = -1, window = -1;
  EXPECT_EQ(GetVIStateByName(name.data(), &run, &window), kNoErr);
  EXPECT_NE(window, kVIWindowNone);
  EXPECT_EQ(CloseVIPanelByName(name.data()), kNoErr);
  std::memcpy(&word, ObjAddr(heap, ObjHeapHdr(heap)->root) + offsetof(ObjHeapHdrExtension, window), 4);
  EXPECT_EQ(word, 0u);
  // Closing has cleared the heap's word, so the handle saved in w is the test's remaining way to
  // the window record, which it frees here.
  EXPECT_EQ(WFreeRecord(w), kNoErr);
  EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
  WDisposeEventQueue();
}

// A panel left in the VI's file at load is read when its window is opened.
TEST(VIRecordWindow, OpeningAPanelLeftInItsFileReadsItFirst) {
  // A failed ASSERT inside a helper returns from that helper only; the wrapper makes it end this
  // test too.
  ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers());
  ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
  testkit::ClearAlerts();
  {
    // The inner scope destroys the file object before EndWindowTest runs.
    panelkit::WindowedVI file(kLoadVI_panel, sizeof kLoadVI_panel, "qxopenlater");
    ASSERT_EQ(file.Load(), kFindFoundNearby);
    // Loading succeeded but left the panel unread, which is the precondition of this test. The
    // heap that appears after OpenFPWindow must then come from that call.
    ASSERT_EQ(file.heap(), nullptr);
    EXPECT_EQ(OpenFPWindow(file.vi()), 1);
    ASSERT_NE(file.heap(), nullptr);
    EXPECT_NE(FPHeapWindow(file.heap()), nullptr);
    EXPECT_EQ(file.Close(), 0);
  }
  panelkit::EndWindowTest();
  // Each leftover alert is reported as its own failure, so that one does not hide the next.
  for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
}

}  // namespace
