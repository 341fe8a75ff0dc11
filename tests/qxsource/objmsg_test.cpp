// Object classes and message dispatch: the class records, complete method tables, the
// (class, message) dispatch table, the default methods and the start-up buffers.
#include "objmsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "azpalloc.h"
#include "dbgtools.h"
#include "memory.h"
#include "oheapmgr.h"
#include "testkit.h"
#include "transact.h"

namespace {

// Turns a length-prefixed string into a std::string: byte 0 holds the count and the text starts at
// byte 1, so no terminating zero is needed. The bytes 5, L, a, b, e, l give "Label"; a zero count
// gives an empty string.
std::string Name(const uInt8* pstr) { return std::string(reinterpret_cast<const char*>(pstr + 1), pstr[0]); }

TEST(ObjClassTest, RecordsMatchTheClassTable) {
  static constexpr struct Row {
    int32 id;
    const char* name;
    // An empty parent name goes with a parent id of -1 and marks the top of an inheritance chain.
    const char* parent;
    int32 parentId;
    uInt32 size;
    // Eight characters with no terminator in the record, which is why the comparison below passes
    // an explicit length of 8. The trailing space in tags such as "QXCTDCO " counts.
    const char* tag;
  } kRows[] = {
      {1, "LInfo", "", -1, 4, "OBDPOBDP"},
      {2, "LName", "", -1, 4, "OBDPOBDP"},
      {5, "PrVIPartList", "", -1, 48, "OBDPOBDP"},
      {6, "GenericObject", "", -1, 2, "OBDPGNRC"},
      {7, "List", "", -1, 8, "OBDPLIST"},
      {8, "DataObject", "", -1, 2, "OBDPGNRC"},
      {9, "Cosmetic", "", -1, 36, "OBDPCOSM"},
      {10, "Label", "Cosmetic", 9, 40, "OBDPCOSM"},
      {11, "MultiCosmetic", "Cosmetic", 9, 44, "OBDPCOSM"},
      {12, "BigMultiCosmetic", "Cosmetic", 9, 60, "OBDPCOSM"},
      {13, "MultiLabel", "Label", 10, 48, "OBDPCOSM"},
      {14, "BigMultiLabel", "MultiLabel", 13, 68, "OBDPCOSM"},
      {17, "DataController", "", -1, 20, "QXCTDCO "},
      {18, "FrontPanelDataController", "DataController", 17, 36, "QXCTDCO "},
      {76, "Front Panel", "Cluster", 83, 76, "QXCTFPSC"},
      {77, "DataDisplayObject", "", -1, 40, "QXCTDDO "},
      {79, "Boolean", "DataDisplayObject", 77, 40, "QXCTDDO "},
      {80, "Numeric", "DataDisplayObject", 77, 52, "QXCTDDO "},
      {81, "String", "DataDisplayObject", 77, 40, "QXCTDDO "},
      {82, "Array", "DataDisplayObject", 77, 60, "QXCTDDO "},
      {83, "Cluster", "DataDisplayObject", 77, 48, "QXCTDDO "},
      {85, "RefNum", "DataDisplayObject", 77, 44, "QXCTDDO "},
      {86, "Color Box", "Numeric", 80, 56, "QXCTDDO "},
      {87, "Ring", "Numeric", 80, 60, "QXCTDDO "},
      {88, "Slide", "Numeric", 80, 60, "QXCTDDO "},
      {89, "Knob", "Slide", 88, 64, "QXCTDDO "},
      {91, "Path", "DataDisplayObject", 77, 40, "QXCTDDO "},
      {92, "Table", "DataDisplayObject", 77, 76, "QXCTDDO "},
      {94, "Graph/Chart", "DataDisplayObject", 77, 100, "QXCTDDO "},
      {95, "Picture", "DataDisplayObject", 77, 44, "QXCTDDO "},
      {97, "UserItem", "DataDisplayObject", 77, 40, "QXCTDDO "},
      {100, "Type Definition", "DataDisplayObject", 77, 52, "QXCTDDO "},
      {101, "Color Ramp", "Numeric", 80, 68, "QXCTDDO "},
      {104, "Annex", "", -1, 36, "OBDPCOSM"},
      {105, "Listbox", "DataDisplayObject", 77, 60, "QXCTDDO "},
      {126, "ObjHeapHdrExtension", "", -1, 132, "OBDPGNRC"},
      {130, "InstrumentTypeRecord", "", -1, 12, "OBDPGNRC"},
      {131, "TypeDescriptor", "", -1, 2, "OBDPGNRC"},
      {143, "Scale", "", -1, 52, "QXCTSCLE"},
  };
  // A record added without a row here, or a row without a record, stops the build.
  static_assert(std::size(kRows) == kObjClassRecordCount);
  // Ids without a class answer &gBadProcClass rather than null, so bound counts just the ids with
  // a record of their own. The rows below show that the listed ids are bound; the equal count
  // shows that no other id is.
  int bound = 0;
  for (int32 id = 0; id < kObjClassCount; ++id) {
    const ObjClassRecord* r = ClassRecordOf(id);
    ASSERT_NE(r, nullptr) << id;
    bound += r != &gBadProcClass;
  }
  EXPECT_EQ(bound, kObjClassRecordCount);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const ObjClassRecord* r = ClassRecordOf(row.id);
    ASSERT_NE(r, &gBadProcClass);
    EXPECT_EQ(Name(r->name), row.name);
    EXPECT_EQ(Name(r->parentName), row.parent);
    EXPECT_EQ(r->parentId, row.parentId);
    EXPECT_EQ(r->instanceSize, row.size);
    EXPECT_EQ(std::string(r->tag, 8), row.tag);
    // The highest slot a message may select, not the number of slots; larger message numbers are
    // brought down to it at dispatch.
    EXPECT_EQ(r->lastSlot, 62u);
    // OR-ing the four fields gives zero only if every one of them is zero, so one check covers
    // them all.
    EXPECT_EQ(r->controllerType | r->reserved72 | r->reserved92 | r->reserved96, 0u);
    // Starts just after the text: for "Label", whose length is 5, bytes 6 to 31 must be zero.
    for (int i = 1 + r->name[0]; i < 32; ++i) EXPECT_EQ(r->name[i], 0);  // zero-filled
    // The lookup by name must lead back to the same id, which also shows that no two rows share a
    // name.
    EXPECT_EQ(FindClassByName(r->name), row.id);
  }
  // Ids 167 and up read the built-in records in record order.
  const char* const kOrder[] = {"ObjHeapHdrExtension",
                                "GenericObject",
                                "DataObject",
                                "List",
                                "Annex",
                                "Cosmetic",
                                "MultiCosmetic",
                                "BigMultiCosmetic",
                                "Label",
                                "MultiLabel",
                                "BigMultiLabel",
                                "Scale",
                                "DataDisplayObject",
                                "Boolean",
                                "Numeric",
                                "String",
                                "Path",
                                "Listbox",
                                "Table",
                                "Graph/Chart",
                                "Picture",
                                "Cluster",
                                "Array",
                                "RefNum",
                                "UserItem",
                                "Type Definition",
                                "Ring",
                                "Color Box",
                                "Slide",
                                "Color Ramp",
                                "Front Panel",
                                "Knob",
                                "DataController",
                                "FrontPanelDataController",
                                "LInfo",
                                "LName",
                                "PrVIPartList",
                                "InstrumentTypeRecord",
                                "TypeDescriptor"};
  for (int k = 0; k < kObjClassRecordCount; ++k) {
    // Compares addresses, not contents: the upper entries must point at the very records in
    // gObjClassRecords, so entry kObjClassCount + k and record k can be used interchangeably.
    EXPECT_EQ(gObjClassTable[kObjClassCount + k], &gObjClassRecords[k]);
    EXPECT_EQ(Name(gObjClassRecords[k].name), kOrder[k]);
  }
  EXPECT_EQ(Name(gBadProcClass.name), "BadProc");
  // With a last slot of 0, every message sent to an unbound class ends at slot 0, whatever its
  // number. The next test checks that this slot holds ErrorMethod, so such a message is reported
  // rather than ignored.
  EXPECT_EQ(gBadProcClass.lastSlot, 0u);
  EXPECT_EQ(gBadProcClass.instanceSize, 8u);
  EXPECT_EQ(gBadProcClass.parentId, -1);
}

// Walks the ordinary ids and the built-in records behind them. A slot that a class does not
// implement has to hold NoOpMethod or ErrorMethod, since a null entry would leave dispatch with
// nothing to call.
TEST(ObjClassTest, EveryTableIsComplete) {
  for (int32 id = 0; id < kObjClassTableLength; ++id) {
    const ObjClassRecord* r = gObjClassTable[id];
    for (int m = 0; m < kObjMsgSlots; ++m) EXPECT_NE(r->methods.slot[m], nullptr) << id << " slot " << m;
  }
  EXPECT_EQ(gBadProcClass.methods.slot[0], ErrorMethod);
}

// Every slot that the class table gives a method holds one: neither the do-nothing nor the
// error method stands in for it.
TEST(ObjClassTest, SlotsWithAMethodHoldNoStandIn) {
  using Ids = std::vector<int32>;
  const Ids cosmetics = {kClassCosmetic,         kClassLabel,      kClassMultiCosmetic,
                         kClassBigMultiCosmetic, kClassMultiLabel, kClassBigMultiLabel};
  const Ids panelOnly = {kClassFrontPanel};
  // The front panel belongs here because its parent chain runs through Cluster (83) to
  // DataDisplayObject (77). Rows where it has no method of its own take it out again.
  const Ids displays = {kClassDataDisplayObject, kClassBoolean, kClassNumeric,   kClassString,   kClassPath,
                        kClassListbox,           kClassTable,   kClassGraphChart, kClassPicture, kClassCluster,
                        kClassArray,             kClassRefNum,  kClassUserItem,  kClassTypeDefinition,
                        kClassRing,              kClassColorBox, kClassSlide,    kClassColorRamp, kClassFrontPanel,
                        kClassKnob};
  const Ids controllers = {kClassDataController, kClassFPDataController};
  // Concatenates the lists in order without removing duplicates; a class named twice would merely
  // be checked twice.
  auto join = [](std::initializer_list<Ids> parts) {
    Ids out;
    for (const Ids& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Takes the first list by value, so the erasing works on a copy and the shared lists above stay
  // whole for the rows that follow.
  auto but = [](Ids from, const Ids& less) {
    std::erase_if(from, [&](int32 id) { return std::find(less.begin(), less.end(), id) != less.end(); });
    return from;
  };
  const Ids allCD = join({cosmetics, displays});
  // For messages that the display classes answer but the front panel does not, such as oPopup,
  // which the dispatch test expects the panel to ignore.
  const Ids displaysButPanel = but(displays, panelOnly);
  const Ids fpdc = {kClassFPDataController};
  const struct {
    int32 message;
    // The rows claim only that these classes have a method. A class left out of a row is not
    // checked here, so its absence does not prove that it ignores or refuses the message.
    Ids classes;
  } kRows[] = {
      {oStandardize, join({allCD, controllers, {kClassObjHeapHdrExtension, kClassGenericObject, kClassDataObject,
                                                kClassList, kClassAnnex, kClassScale, kClassTypeDescriptor}})},
      {oPrImage, {kClassPrVIPartList}},
      {oPrDraw, {kClassPrVIPartList}},
      {oInit, join({allCD, controllers, {kClassAnnex, kClassScale, kClassPrVIPartList}})},
      {oEvent, join({allCD, {kClassScale}, fpdc})},
      {oDoit, join({allCD, {kClassScale}, fpdc})},
      {oAttr, displays},
      {oLoad, join({allCD, {kClassAnnex, kClassScale}, fpdc})},
      {oUnload, allCD},
      {oAddObject, join({displays, controllers})},
      {oDraw, join({allCD, {kClassScale}, fpdc})},
      {oSetColors, join({allCD, {kClassScale}})},
      {oMarkUpdate, join({allCD, {kClassScale}, fpdc})},
      {oInval, join({cosmetics, displaysButPanel, {kClassList, kClassScale}, fpdc})},
      {oGetBounds, join({allCD, {kClassAnnex, kClassScale}, fpdc})},
      {oSetBounds, join({cosmetics, displaysButPanel, {kClassScale}})},
      {oOffset, join({allCD, {kClassScale}, fpdc})},
      {oCopy, join({cosmetics, displaysButPanel, {kClassAnnex, kClassScale, kClassDataController}})},
      {oSelect, join({allCD, {kClassAnnex, kClassScale}, fpdc})},
      {oDragOutline, join({cosmetics, displaysButPanel, {kClassScale}})},
      {oGetData, join({displaysButPanel, {kClassScale}, fpdc})},
      {oHelp, join({displays, fpdc})},
      {oDisplayVal, join({but(cosmetics, {kClassCosmetic}), but(displays, {kClassDataDisplayObject, kClassRefNum}), fpdc})},
      {oGetType, join({displaysButPanel, controllers})},
      {oSetIndicator, join({displaysButPanel, controllers})},
      {oPopup, join({cosmetics, displaysButPanel, {kClassScale}, fpdc})},
      {oBlink, but(displays, {kClassCluster, kClassArray, kClassRefNum, kClassFrontPanel})},
      {oAllocData, {kClassNumeric, kClassRing, kClassColorBox, kClassSlide, kClassKnob, kClassColorRamp, kClassListbox,
                    kClassTable, kClassGraphChart, kClassCluster, kClassArray, kClassRefNum, kClassTypeDefinition,
                    kClassFrontPanel, kClassScale, kClassFPDataController}},
  };
  for (const auto& row : kRows) {
    for (int32 id : row.classes) {
      const ObjClassRecord* r = ClassRecordOf(id);
      ASSERT_NE(r, nullptr) << id;
      const ObjMethod m = r->methods.slot[row.message];
      EXPECT_TRUE(m != ErrorMethod && m != NoOpMethod)
          << Name(r->name) << " message " << row.message << ": " << (m == ErrorMethod ? "ErrorMethod" : "NoOpMethod");
    }
  }
}

TEST(ObjClassTest, LookUps) {
  EXPECT_EQ(ClassRecordOf(-1), nullptr);
  EXPECT_EQ(ClassRecordOf(167), nullptr);
  EXPECT_EQ(ClassRecordOf(3), &gBadProcClass);
  EXPECT_EQ(ClassRecordOf(0), &gBadProcClass);
  // Names match exactly: case matters, and neither a shorter nor a longer text will do. Zero means
  // not found, and "BadProc" gives zero too although a record carries that name.
  static const struct {
    const char* name;
    int32 id;
  } kNames[] = {{"Label", 10}, {"Front Panel", 76}, {"Graph/Chart", 94}, {"label", 0},
                {"Labe", 0},   {"Labels", 0},       {"BadProc", 0},      {"", 0},
                {"Nothing", 0}};
  for (const auto& n : kNames) {
    // Only the length byte and the text are written. The rest of the buffer stays unset, so a
    // correct lookup depends on the length and not on a terminator or zero padding.
    uInt8 p[64];
    p[0] = uInt8(strlen(n.name));
    memcpy(p + 1, n.name, p[0]);
    EXPECT_EQ(FindClassByName(p), n.id) << n.name;
  }
}

// Gives each test a heap with one small object whose class the tests overwrite as they go. The
// object stays 8 bytes long while a Numeric, for one, needs 52, so only the default methods may be
// run on it; a class's own method could reach beyond the block.
class DispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    heap_ = ObjHeapNew(200, kObjHeapFrontPanel, 0, 0);
    ASSERT_NE(heap_, nullptr);
    obj_ = ObjNew(heap_, 8, kClassGenericObject);
  }
  void TearDown() override { ObjHeapDispose(heap_); }
  ObjHeap heap_ = nullptr;
  ObjID obj_ = 0;
};

// Must differ from 0, the answer of NoOpMethod, so that the return value alone tells which of the
// two default methods ran.
constexpr int32 kHookAnswer = 74;
// Global because the hook is a plain function pointer and carries no context. It has to be reset
// before each dispatch whose calls are counted.
int32 gHookCalls;
int32 AnswerHook(ObjHeap, ObjID) {
  ++gHookCalls;
  return kHookAnswer;
}

// Sends one message per case and judges the landing by the return value, the hook count and, for
// ignored messages, the slot itself. The slot is the message number if it lies within 0 to
// lastSlot, otherwise lastSlot. For an unbound class lastSlot is 0, so message 200 to class 3 ends
// at slot 0 and in ErrorMethod.
TEST_F(DispatchTest, MessagesReachNoOpOrErrorMethodAsTheClassTableSays) {
  static constexpr struct Case {
    int32 classId;
    int32 message;
    bool ignored;  // NoOpMethod answers 0; otherwise ErrorMethod answers the hook's result
    // clang-format off
  } kCases[] = {
      {kClassGenericObject, oInit, true},
      {kClassObjHeapHdrExtension, oInit, false},
      {kClassObjHeapHdrExtension, oLoad, true},
      {kClassTypeDescriptor, oUnload, true},
      {kClassInstrumentTypeRecord, oStandardize, false},  // refused: the loader's code 26
      {kClassLInfo, oStandardize, true},
      {kClassPrVIPartList, 4, true},
      {kClassNumeric, 61, true},
      {kClassFrontPanel, 61, false},
      {kClassDataController, oAllocData, false},
      {kClassBoolean, oAllocData, true},
      {kClassCluster, oBlink, true},
      {kClassAnnex, oSetColors, true},
      {kClassDataController, oDraw, true},
      {kClassObjHeapHdrExtension, oDraw, false},
      {kClassScale, 9, true},
      {kClassScale, 46, true},
      {kClassScale, 4, false},
      {kClassAnnex, oDoit, true},
      {kClassDataController, oEvent, true},
      // The classes without a pop-up level.
      {kClassFrontPanel, oPopup, true},
      {kClassAnnex, oPopup, true},
      {kClassDataController, oPopup, true},
      {kClassObjHeapHdrExtension, oPopup, false},
      {kClassList, oSelect, false},
      {kClassObjHeapHdrExtension, oEvent, false},
      {kClassFPDataController, oCopy, true},
      {kClassCosmetic, oDisplayVal, true},
      {kClassScale, oDisplayVal, false},
      {kClassRefNum, oDisplayVal, true},
      {kClassCosmetic, 33, true},
      {kClassLabel, 33, false},
      {kClassScale, 3, true},
      {kClassPath, 10, true},
      {kClassString, 10, false},
      {kClassNumeric, oError, false},
      {kClassNumeric, 47, false},
      {kClassNumeric, 62, false},
      {kClassNumeric, 70, false},         // beyond the last slot: slot 62
      {kClassNumeric, -5, false},         // read as beyond the last slot
      {0, oInit, false},                  // a disposed object
      {0, oError, false},
      {3, oInit, false},                  // an unbound id
      {3, 200, false},
      {166, oLoad, false},
      {999, oInit, false},                // outside the table: unbound
      {kObjClassCount + 1, oInit, true},  // the second built-in record: GenericObject
      {kObjClassCount, oInit, false},     // the first: ObjHeapHdrExtension
  };
  // clang-format on
  SetErrorMethodHook(AnswerHook);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.classId << " message " << c.message);
    // Changes only the class of the object, so heap and id stay valid for the next case. Ids
    // outside the table are stored as well, which is how the 999 case reaches dispatch.
    ObjSetClass(heap_, obj_, c.classId);
    gHookCalls = 0;
    int32 expect = c.ignored ? 0 : kHookAnswer;
    EXPECT_EQ(ObjMsgDispatch(c.message, heap_, obj_, 1, 2, 3), expect);
    // The count separates one report from none or several, which the return value could not show.
    EXPECT_EQ(gHookCalls, c.ignored ? 0 : 1);
    // An ignoring slot holds the do-nothing method itself: a class's own method that happens to
    // answer 0 is no row of this table.
    if (c.ignored) {
      // Indexes the table directly because ClassRecordOf answers null for the built-in record ids.
      // This stays in bounds since only ignored cases come here, and the largest id among them is
      // kObjClassCount + 1; 999 is a refused case.
      const ObjClassRecord* rec = gObjClassTable[c.classId];
      const int32 last = int32(rec->lastSlot);
      // Repeats the clamping of dispatch: message 61 of a Numeric stays at slot 61, while a
      // negative number or one above 62 would read slot 62.
      EXPECT_EQ(rec->methods.slot[c.message < 0 || c.message > last ? last : c.message], NoOpMethod);
    }
  }
  // The hook is global and would outlive this test: later errors would be answered by it, and the
  // next installation would raise an alert for a second hook.
  ClearErrorMethodHook();
  // An installed hook takes the place of the failure report, so even the refused messages leave no
  // alert.
  EXPECT_TRUE(testkit::Alerts().empty());
}

// Checks each sender against ObjMsgDispatch instead of fixed answers. With the hook installed a
// default slot answers 0 or 74, so a wrong number shows on a class where the two slots differ:
// Scale ignores message 3 but refuses 4, so OPrDraw sending 4 would return 74 instead of 0.
TEST_F(DispatchTest, SendersCarryTheirMessageNumbers) {
  using Sender = int32 (*)(ObjHeap, ObjID, ...);
  static const struct {
    // The senders are stored without a cast, so the compiler rejects one whose signature differs
    // from this variadic form.
    Sender send;
    int32 message;
    // clang-format off
  } kSenders[] = {
      {OError, 0}, {OStandardize, 1}, {OPrImage, 2}, {OPrDraw, 3}, {OMsg4, 4}, {OInit, 5}, {OPrInit, 5},
      {OMsg6, 6}, {OEvent, 7}, {ODoit, 8}, {OMsg9, 9}, {OMsg10, 10}, {OAttr, 11}, {OLoad, 12},
      {OUnload, 13}, {OMsg14, 14}, {OMsg15, 15}, {OAddObject, 16}, {OMsg17, 17}, {ODraw, 18},
      {OSetColors, 19}, {OMsg20, 20}, {OMarkUpdate, 21}, {OInval, 22}, {OGetBounds, 23}, {OMsg24, 24},
      {OSetBounds, 25}, {OOffset, 26}, {OCopy, 27}, {OMsg28, 28}, {OSelect, 29}, {ODragOutline, 30},
      {OMsg31, 31}, {OMsg32, 32}, {OMsg33, 33}, {OMsg34, 34}, {OMsg35, 35}, {OGetData, 36}, {OHelp, 37},
      {ODisplayVal, 38}, {OGetType, 39}, {OMsg40, 40}, {OSetIndicator, 41}, {OMsg42, 42}, {OPopup, 43},
      {OMsg44, 44}, {OMsg45, 45}, {OMsg46, 46}, {OMsg47, 47}, {OBlink, 48}, {OMsg49, 49}, {OMsg50, 50},
      {OMsg51, 51}, {OMsg52, 52}, {OMsg53, 53}, {OMsg54, 54}, {OAllocData, 55}, {OMsg56, 56},
      {OMsg57, 57}, {OMsg58, 58}, {OMsg59, 59}, {OMsg60, 60}, {OMsg61, 61},
  };
  // clang-format on
  SetErrorMethodHook(AnswerHook);
  // Each class ignores a different set of messages: a sender must land where ObjMsgDispatch
  // with its number lands, for every class.
  for (int32 k = 0; k < kObjClassRecordCount; ++k) {
    // Ids from kObjClassCount up follow record order, so the object gets the class whose slots are
    // read from gObjClassRecords[k] below.
    ObjSetClass(heap_, obj_, kObjClassCount + k);
    for (const auto& s : kSenders) {
      // Slots with a class's own method need real arguments: the default slots show the landing.
      const ObjMethod m = gObjClassRecords[k].methods.slot[s.message];
      // Skipping loses little: a message that one class handles itself is still compared on the
      // classes where its slot holds a default method.
      if (m != NoOpMethod && m != ErrorMethod) continue;
      EXPECT_EQ(s.send(heap_, obj_, 7, 8), ObjMsgDispatch(s.message, heap_, obj_, 7, 8))
          << k << " message " << s.message;
    }
  }
  ClearErrorMethodHook();
}

// Without a hook ErrorMethod answers 0, just as NoOpMethod does, so the return value proves
// nothing here; the debug line and the alert show that the error path ran. The second half checks
// that setting and clearing the hook must be paired.
TEST_F(DispatchTest, ErrorMethodWritesItsLineAndWithoutAHookReportsAFailure) {
  ObjSetClass(heap_, obj_, kClassNumeric);
  {
    testkit::DebugCapture debug;
    EXPECT_EQ(OMsg47(heap_, obj_, 0, 0), 0);  // a slot the class does not implement
    // Asserted rather than expected, because the next check reads the first line and needs it to
    // exist.
    ASSERT_EQ(debug.Lines().size(), 1u);
    EXPECT_EQ(debug.Lines()[0], "ErrorMethod: \"Numeric\" in \"??\" FPHP+44\n");
  }
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  // Empties the list so that the counts below include only what the hook calls raise.
  testkit::ClearAlerts();
  // One hook at a time.
  SetErrorMethodHook(AnswerHook);
  // Installing over an existing hook raises an alert even when it is the same function.
  SetErrorMethodHook(AnswerHook);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  ClearErrorMethodHook();
  // The first clearing removes the hook silently; this one finds none and raises the second alert,
  // which makes one for the double set plus one for the double clear. No hook is left for later
  // tests.
  ClearErrorMethodHook();
  EXPECT_EQ(testkit::Alerts().size(), 2u);
}

// The search goes upward from the object's class through the parent ids. For a Knob that is 89, 88
// (Slide), 80 (Numeric), 77 (DataDisplayObject), then -1, so Cluster is not met. The relation is
// one-way: a Label is a Cosmetic but not the reverse. Unbound ids have no parent and match none of
// the classes asked for.
TEST_F(DispatchTest, KindOfFollowsTheParents) {
  static constexpr struct {
    int32 classId, ofClass;
    bool is;
    // clang-format off
  } kCases[] = {
      {kClassKnob, kClassKnob, true},     {kClassKnob, kClassSlide, true},
      {kClassKnob, kClassNumeric, true},  {kClassKnob, kClassDataDisplayObject, true},
      {kClassKnob, kClassCluster, false}, {kClassFrontPanel, kClassCluster, true},
      {kClassBigMultiLabel, kClassCosmetic, true}, {kClassCosmetic, kClassLabel, false},
      {3, kClassNumeric, false},          {999, kClassNumeric, false},
  };
  // clang-format on
  for (const auto& c : kCases) {
    ObjSetClass(heap_, obj_, c.classId);
    EXPECT_EQ(IsKindOfClass(heap_, obj_, c.ofClass), c.is ? 1 : 0) << c.classId << " of " << c.ofClass;
  }
}

TEST(PreAllocateTest, StartUpMadeTheGlobalBuffers) {
  // The memory manager's start-up (run by the test main) ran AZPreAllocate.
  const struct {
    Ptr p;
    int32 size;
  } kBuffers[] = {{gLinkRecordBuckets, kLinkRecordBucketsSize},
                  {gLinkClassTable, kLinkClassTableSize},
                  {gRunTimeMenuTable, kRunTimeMenuTableSize},
                  {gRunTimeMenuKinds, kRunTimeMenuTableSize},
                  {gCursorTable, kCursorTableSize},
                  {gObjPathStack, kObjPathStackSize}};
  for (const auto& b : kBuffers) {
    // Asserted so that a missing buffer ends the test before its pointer goes to the heap check.
    ASSERT_NE(b.p, nullptr);
    EXPECT_EQ(AZCheckPtr(b.p), kNoErr);
  }
  // The buckets must start zeroed throughout. The assertion stops at the first wrong byte, whose
  // index it prints, instead of reporting every one.
  for (int i = 0; i < kLinkRecordBucketsSize; ++i) ASSERT_EQ(gLinkRecordBuckets[i], 0) << i;
  ASSERT_NE(gPictRefMap, nullptr);
  // The map is a handle that exists but holds nothing yet: a size of 0 is the expected start,
  // whereas a null handle is a failure.
  EXPECT_EQ(AZGetHandleSize(gPictRefMap), 0);
  // Once only: a second run keeps the same buffers.
  Ptr stack = gObjPathStack;
  // A repeated call has to succeed without allocating again; a new address would leave pointers
  // taken earlier referring to the old buffer.
  EXPECT_EQ(AZPreAllocate(), kNoErr);
  EXPECT_EQ(gObjPathStack, stack);
}

}  // namespace

namespace {

// Keeps the arguments as TypedMethod received them. The text is held as a pointer only, so the
// test can check that the same address came through.
struct Seen {
  ObjHeap heap;
  ObjID id;
  int32 a;
  uInt32 b;
  const char* c;
};
// Global because TypedMethod is a template argument and has no object in which to leave its
// result.
Seen gSeen;
int32 TypedMethod(ObjHeap heap, ObjID id, int32 a, uInt32 b, const char* c) {
  gSeen = {heap, id, a, b, c};
  // The cast keeps the bits of b, so 0x80000064 becomes -2147483548. Adding -7 gives -2147483555,
  // still above the int32 minimum; with b at 0x80000000 the sum would overflow.
  return a + int32(b);
}

// Calls a function with typed parameters through the general ObjMethod form. The negative a, the b
// with its top bit set and the pointer would each expose a word that was swapped, truncated or
// converted with the wrong sign.
TEST(ObjMethodAdapterTest, TypedMethodsTakeTheMessageWordsInOrder) {
  // Being constexpr, the adapted method is a compile-time constant and can stand in a statically
  // initialised method table.
  static constexpr ObjMethod kMethod = kObjMethod<TypedMethod>;
  // A made-up address that is only stored and compared; TypedMethod does not dereference it, so no
  // heap is needed.
  ObjHeap fake = reinterpret_cast<ObjHeap>(0x1000);
  static const char kText[] = "text";
  EXPECT_EQ(kMethod(fake, 68, -7, 0x80000064u, kText), int32(0x80000064u) - 7);
  EXPECT_EQ(gSeen.heap, fake);
  EXPECT_EQ(gSeen.id, 68u);
  EXPECT_EQ(gSeen.a, -7);
  EXPECT_EQ(gSeen.b, 0x80000064u);
  EXPECT_EQ(gSeen.c, kText);
}

}  // namespace
