// Operability of panel objects by VI state, indicator flag and part id; copying between a
// control's value and its default; the selection layer's always-no answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ctrlop.h"
#include "data.h"
#include "datatype.h"
#include "instr.h"
#include "memory.h"
#include "objmsg.h"
#include "panelobj.h"
#include "rangebox.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

constexpr int32 kDSSize = 256;

// A VI's panel heap with a data space of our own and controls whose records lie at given offsets.
class CtrlOpTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  }
  void SetUp() override {
    testkit::ClearAlerts();
    vi_ = NewVICore(kVIKindDialog, nullptr, kNoIcon);
    ASSERT_NE(vi_, nullptr);
    heap_ = (*vi_)->panelHeap;
    top_ = HeapRoot(heap_)->top;
    ds_ = DZNewHandleClear(kDSSize);
    saved_ = PanelObj<FrontPanelObject>(heap_, top_)->dataSpace;
    PanelObj<FrontPanelObject>(heap_, top_)->dataSpace = ds_;
  }
  void TearDown() override {
    PanelObj<FrontPanelObject>(heap_, top_)->dataSpace = saved_;
    DZDisposeHandle(ds_);
    (void)CloseVI(vi_, 0, 0, 0);
    testkit::ClearAlerts();
  }
  ObjID Control(int32 classId, uInt8 code, uInt32 offset) {
    const uInt8 type[4] = {4, 0, code, 0};
    TypeID id = AddTypeDesc(heap_, reinterpret_cast<const TypeDescriptor*>(type));
    ObjID dco = ObjNew(heap_, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    ObjID parts = ObjNew(heap_, 4, kClassList);
    ObjID ctl = ObjNew(heap_, int32(gObjClassTable[classId]->instanceSize), classId);
    auto* c = PanelObj<FPDataControllerObject>(heap_, dco);
    c->control = ctl;
    c->itemOffset = offset;
    c->dco.typeId = uInt32(id);
    auto* d = PanelObj<DataDisplayObject>(heap_, ctl);
    d->hdr.owner = dco;
    d->parts = parts;
    d->typeId = uInt32(id);
    return ctl;
  }
  template <typename T> void Put(int32 at, T v) { std::memcpy(*ds_ + at, &v, sizeof v); }
  template <typename T> T Get(int32 at) const {
    T v;
    std::memcpy(&v, *ds_ + at, sizeof v);
    return v;
  }
  VIRecordHandle vi_ = nullptr;
  ObjHeap heap_ = nullptr;
  ObjID top_ = 0;
  Handle ds_ = nullptr, saved_ = nullptr;
};

TEST_F(CtrlOpTest, OperableByStateFlagAndPartId) {
  ObjID obj = Control(kClassNumeric, kTDI32, 40);
  static const struct Case {
    uInt32 state;
    bool indicator;
    int16 partId;
    int32 answer;
    // clang-format off
  } kCases[] = {
      {0x1, false, 0, 1},          // a control in edit or run mode
      {0x1, true, 0, 0},           // an indicator
      {0x7, true, 0, 1},           // run state 7
      {0x9, true, 0, 0},           // run state 9 without 0x80
      {0x89, true, 0, 1},          // ... with it
      {0x80001, true, 0, 1},       // 0x80000: everything operates
      {0x801, false, 0, 0},        // 0x800: by part id alone
      {0x801, true, 15, 1},
      {0x801, false, 17, 1},
      {0x801, false, 20, 0},
      {0x801, false, 36, 1},
      {0x801, false, 8002, 1},
      {0x801, false, 8012, 0},
      {0x801, false, 8014, 1},
  };
  // clang-format on
  for (const Case& c : kCases) {
    (*vi_)->state = (*vi_)->state & ~0x80FFFu;
    (*vi_)->state |= c.state;
    PanelObjHeader* h = ObjHdr(heap_, obj);
    h->flags = c.indicator ? uInt32(kObjIndicator) : 0u;
    h->partId = c.partId;
    EXPECT_EQ(CtlIsOperable(heap_, obj), c.answer) << std::hex << c.state << " part " << std::dec << c.partId;
    EXPECT_EQ(ObjAlwaysFalse(heap_, obj), 0);
  }
  (*vi_)->state &= ~0x80FFFu;
  ObjHdr(heap_, obj)->partId = 0;
}

// Boolean at 40: its value word at 44, its default at 46; i32 at 60: value 64, default 68.
TEST_F(CtrlOpTest, DefaultValueBothWays) {
  ObjID boolean = Control(kClassBoolean, kTDBoolean, 40);
  ObjID number = Control(kClassNumeric, kTDI32, 60);
  Put<uInt16>(44, 0x8000);
  Put<uInt16>(46, 0);
  EXPECT_EQ(CtlDefaultValue(heap_, boolean, 1), 0);
  EXPECT_EQ(Get<uInt16>(46), 0x8000);  // a TRUE value made default stores 0x8000
  Put<uInt16>(44, 0);
  EXPECT_EQ(CtlDefaultValue(heap_, boolean, 0), 0);
  EXPECT_EQ(Get<uInt16>(44) & 0x8000, 0x8000);

  Put<int32>(64, 42);
  Put<int32>(68, 7);
  EXPECT_EQ(CtlDefaultValue(heap_, number, 0), 0);
  EXPECT_EQ(Get<int32>(64), 7);
  Put<int32>(64, 99);
  EXPECT_EQ(CtlDefaultValue(heap_, number, 1), 0);
  EXPECT_EQ(Get<int32>(68), 99);
  EXPECT_TRUE(testkit::Alerts().empty());

  // A control whose record lies outside the data space has no data: error 1010, nothing changes.
  ObjID lost = Control(kClassNumeric, kTDI32, 4000);
  const std::vector<uInt8> before(*ds_, *ds_ + kDSSize);
  EXPECT_EQ(CtlDefaultValue(heap_, lost, 0), 1);
  EXPECT_EQ(std::vector<uInt8>(*ds_, *ds_ + kDSSize), before);
  EXPECT_FALSE(testkit::Alerts().empty());
}

}  // namespace

// Resetting a panel's values recomputes its out-of-range marks only when the panel checks
// ranges; making the values default leaves the marks alone.
TEST_F(CtrlOpTest, ResetValuesRemarksRangesOfACheckingPanel) {
  (void)Control(kClassNumeric, kTDI32, 60);
  struct Case {
    bool checking;
    int32 makeDefault;
    bool markAfter;
  };
  const Case kCases[] = {{true, 0, false}, {false, 0, true}, {true, 1, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.checking) + " " + std::to_string(c.makeDefault));
    DataDisplayObject* panel = PanelObj<DataDisplayObject>(heap_, top_);
    panel->rangeWord =
        c.checking ? uInt16(panel->rangeWord | kRangeChecked) : uInt16(panel->rangeWord & ~kRangeChecked);
    ObjHdr(heap_, top_)->flags |= kFPControlOutOfRange;  // a stale mark: nothing is out of range
    (void)PanelResetValues(heap_, c.makeDefault);
    EXPECT_EQ((ObjHdr(heap_, top_)->flags & kFPControlOutOfRange) != 0, c.markAfter);
  }
  ObjHdr(heap_, top_)->flags &= ~kFPControlOutOfRange;
}
