// Range status: the compiled check reached through a hand-made data space whose dispatch entry
// is a host function, the status words of controls, data controllers and the panel, the range
// part's indication, the panel flags and the VI's range-check flag.
#include "rangebox.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <vector>

#include "exec.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "setstate.h"
#include "testkit.h"

namespace {

using panelkit::SpyClass;

constexpr int32 kSpyRangePart = 152;
constexpr int32 kValueAt = 300, kBoolWordAt = 320;

struct CheckCall {
  uInt32 index, mode;
  void* value;
};
std::vector<CheckCall>& Calls() {
  static std::vector<CheckCall> calls;
  return calls;
}
std::map<uInt32, uInt32>& Statuses() {
  static std::map<uInt32, uInt32> s;
  return s;
}

// The compiled code's dispatch: selector 10 answers the status scripted for the check index.
uInt32 Entry(int32 selector, DataSpace* ds, ...) {
  if (selector != 10) return 0;
  va_list ap;
  va_start(ap, ds);
  const uInt32 index = va_arg(ap, uInt32), mode = va_arg(ap, uInt32);
  void* value = reinterpret_cast<void*>(uintptr_t(va_arg(ap, uInt32)));
  va_end(ap);
  Calls().push_back({index, mode, value});
  return Statuses()[index];
}

class RangeTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    Calls().clear();
    Statuses().clear();
    shown_.clear();
    vi_ = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(kVIRecordSize));
    (*vi_)->panelHeap = heap();
    HeapRoot(heap())->vi = reinterpret_cast<Handle>(vi_);
    Handle ds = GetFPDataSpace(heap());
    ASSERT_EQ(DZSetHandleSizeClear(ds, 512), kNoErr);
    DataSpace* d = reinterpret_cast<DataSpace*>(*ds);
    d->owner = vi_;
    d->dispatch = reinterpret_cast<void*>(&Entry);
    part_.Answer(oDisplayVal, [this](const panelkit::SpyCall& c) {
      shown_.push_back(*reinterpret_cast<const int16*>(uintptr_t(c.args[1])));
      return 0x40;
    });
    // A controller answers its value's place in the data space (a Boolean's bit address).
    dco_.Answer(oGetData, [this](const panelkit::SpyCall& c) {
      Handle* out = reinterpret_cast<Handle*>(uintptr_t(c.args[2]));
      if (out != nullptr) *out = GetFPDataSpace(heap());
      asked_.push_back(int32(c.args[1]));
      return int32(kValueAt);
    });
  }
  void TearDown() override {
    HeapRoot(heap())->vi = nullptr;
    AZDisposeHandle(reinterpret_cast<Handle>(vi_));
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  ObjHeap heap() const { return p_.heap(); }
  ObjID Numeric(int16 check, bool rangePart = true) {
    ObjID n = p_.AddControl(kClassNumeric, Rect{0, 0, 20, 60});
    PanelObj<DataDisplayObject>(heap(), n)->rangeCheck = check;
    if (rangePart) (void)p_.AddPart(n, kSpyRangePart, kPartRange, 0, Rect{0, 0, 5, 5});
    return n;
  }
  uInt16 Word(ObjID o) { return PanelObj<DataDisplayObject>(heap(), o)->rangeWord; }
  void SetWord(ObjID o, uInt16 w) { PanelObj<DataDisplayObject>(heap(), o)->rangeWord = w; }
  DataControllerObject* DCO(ObjID control) { return PanelObj<DataControllerObject>(heap(), p_.ControllerOf(control)); }
  uInt8* Data(int32 at) { return reinterpret_cast<uInt8*>(*GetFPDataSpace(heap()) + at); }
  ObjID Top() { return p_.top(); }
  uInt32 TopFlags() { return ObjHdr(heap(), Top())->flags; }

  SpyClass dco_{kClassFPDataController, kClassFPDataController};
  SpyClass part_{kSpyRangePart, kClassCosmetic};
  panelkit::PanelBuilder p_;
  VIRecordHandle vi_ = nullptr;
  std::vector<int16> shown_;
  std::vector<int32> asked_;
};

TEST_F(RangeTest, StatusFromTheCompiledCheck) {
  static constexpr struct Case {
    int16 index;
    uInt32 answer;
    uInt16 before, after;
    int32 out;
    // clang-format off
  } kCases[] = {
      {0, 4, 0x10C, 0x100, 0},   // no check routine: in range, nothing run
      {3, 4, 0x100, 0x104, 1},
      {3, 0xFFF8, 0x1A4, 0x1A8, 0},  // only the status bits are taken, 8 kept as it came
      {3, 0x0C, 0x2000, 0x200C, 0},
      {3, 0, 0x10C, 0x100, 0},
  };
  // clang-format on
  const ObjID n = Numeric(0);
  double v = 1.5;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    Calls().clear();
    PanelObj<DataDisplayObject>(heap(), n)->rangeCheck = c.index;
    Statuses()[uInt32(c.index)] = c.answer;
    SetWord(n, c.before);
    EXPECT_EQ(SetRangeStatus(heap(), n, &v), c.out);
    EXPECT_EQ(Word(n), c.after);
    ASSERT_EQ(Calls().size(), c.index != 0 ? 1u : 0u);
    if (c.index != 0) {
      EXPECT_EQ(Calls()[0].index, uInt32(c.index));
      EXPECT_EQ(Calls()[0].mode, 0u);
      EXPECT_EQ(Calls()[0].value, &v);
    }
  }
  // Without a value, or a panel without a data space, nothing is run and the status clears.
  Calls().clear();
  SetWord(n, 0x104);
  EXPECT_EQ(SetRangeStatus(heap(), n, nullptr), 0);
  EXPECT_EQ(Word(n), 0x100);
  Handle ds = PanelObj<FrontPanelObject>(heap(), Top())->dataSpace;
  PanelObj<FrontPanelObject>(heap(), Top())->dataSpace = nullptr;
  EXPECT_EQ(RunRangeCheck(heap(), n, &v, 0), 0u);
  PanelObj<FrontPanelObject>(heap(), Top())->dataSpace = ds;
  EXPECT_TRUE(Calls().empty());
  // A VI without code answers in range.
  (*vi_)->flags |= kVIFlagNoCode;
  EXPECT_EQ(RunRangeCheck(heap(), n, &v, 0), 0u);
}

TEST_F(RangeTest, NumericAndDisplayChecksShowTheIndication) {
  const ObjID n = Numeric(5);
  Statuses()[5] = 4;
  double v = 2;
  EXPECT_EQ(RangeCheckDisplay(heap(), n, &v), 0x1000 | 0x40);
  EXPECT_EQ(RangeCheckNumeric(heap(), n, &v, 0x2), 0x1002 | 0x40);
  // The caller already knows: no check is run, the status becomes 4.
  Calls().clear();
  Statuses()[5] = 0;
  EXPECT_EQ(RangeCheckNumeric(heap(), n, nullptr, 0x1000), 0x1000 | 0x40);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Word(n) & 0x0C, 4);
  // No value given: asked from the data controller (display data).
  EXPECT_EQ(RangeCheckNumeric(heap(), n, nullptr, 0), 0x40);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].value, Data(kValueAt));
  EXPECT_EQ(asked_.back(), 2);
  EXPECT_EQ(shown_, (std::vector<int16>{1, 1, 1, 0}));
  // Without a check routine: status 0, indication 0, no reply bit.
  const ObjID plain = Numeric(0);
  shown_.clear();
  EXPECT_EQ(RangeCheckDisplay(heap(), plain, &v), 0x40);
  EXPECT_EQ(shown_, (std::vector<int16>{0}));
  // Without a range part nothing is shown.
  const ObjID bare = Numeric(5, false);
  Statuses()[5] = 4;
  EXPECT_EQ(RangeCheckDisplay(heap(), bare, &v), 0x1000);
  // An element takes over another's status.
  SetWord(plain, 0x100);
  SetWord(n, 0x104);
  EXPECT_EQ(RangeCheckElement(heap(), plain, n), 0x40);
  EXPECT_EQ(Word(plain), 0x104);
}

TEST_F(RangeTest, CompareRangeStatus) {
  static constexpr struct Case {
    uInt32 oldWord, newWord;
    int32 want;
  } kCases[] = {{4, 4, 2}, {0, 4, 1}, {4, 8, 0}, {8, 0, 2}, {0x104, 0x10C, 0}, {0x200, 0x304, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.oldWord * 1000 + c.newWord);
    EXPECT_EQ(CompareRangeStatus(c.oldWord, c.newWord), c.want);
  }
}

// Element display inside element display inside a cluster control: the control is checked.
TEST_F(RangeTest, CheckDataRangeClimbsToTheOutermostControl) {
  const ObjID cluster = p_.AddControl(kClassCluster, Rect{0, 0, 50, 50});
  PanelObj<DataDisplayObject>(heap(), cluster)->rangeCheck = 7;
  const ObjID inner = p_.AddPart(cluster, kClassCluster, kPartValueDisplay, 0, Rect{0, 0, 40, 40});
  PanelObj<DataDisplayObject>(heap(), inner)->rangeCheck = 8;
  const ObjID elem = p_.AddPart(inner, kClassNumeric, kPartValueDisplay, 0, Rect{0, 0, 10, 10});
  PanelObj<DataDisplayObject>(heap(), elem)->rangeCheck = 9;
  Statuses() = {{7, 4}, {8, 8}, {9, 12}};
  SetWord(elem, 0x100);  // without mode 0x200 nothing is checked
  EXPECT_EQ(CheckDataRange(heap(), elem), 0);
  EXPECT_TRUE(Calls().empty());
  SetWord(elem, 0x200);
  EXPECT_EQ(CheckDataRange(heap(), elem), 1);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].index, 7u);
  EXPECT_EQ(Calls()[0].value, Data(kValueAt));
  EXPECT_EQ(asked_.back(), 0);
  EXPECT_EQ(Word(cluster) & 0x0C, 4);
  EXPECT_EQ(Word(inner) & 0x0C, 0);
  EXPECT_EQ(Word(elem), 0x200);
  // A control itself is no element display.
  SetWord(cluster, 0x200);
  EXPECT_EQ(CheckDataRange(heap(), cluster), 0);
}

TEST_F(RangeTest, PanelFlagsFromTheControllers) {
  const ObjID control = Numeric(1), indicator = Numeric(2), unchecked = Numeric(3);
  ObjHdr(heap(), p_.ControllerOf(indicator))->flags |= kObjIndicator;
  DCO(control)->status = 0x100;
  DCO(indicator)->status = 0x104;
  DCO(unchecked)->status = 0x004;  // not checked: ignored
  EXPECT_EQ(UpdateRangeFlags(heap(), Top(), 0), 1);
  EXPECT_EQ(TopFlags() & 0x60000, kFPIndicatorOutOfRange);
  EXPECT_EQ(Word(Top()) & 0x0C, 4);
  // Checked again: the control goes out of range, the indicator comes back.
  Statuses() = {{1, 4}, {2, 0}, {3, 4}};
  EXPECT_EQ(UpdateRangeFlags(heap(), Top(), 1), 1);
  EXPECT_EQ(TopFlags() & 0x60000, kFPControlOutOfRange);
  EXPECT_EQ(DCO(control)->status, 0x104);
  EXPECT_EQ(DCO(indicator)->status, 0x100);
  EXPECT_EQ(Word(control) & 0x0C, 4);
  EXPECT_EQ(Calls().size(), 2u);
  Statuses()[1] = 0;
  EXPECT_EQ(UpdateRangeFlags(heap(), Top(), 1), 0);
  EXPECT_EQ(TopFlags() & 0x60000, 0u);
  EXPECT_EQ(Word(Top()) & 0x0C, 0);
  // An item's reply: with 0x1000 the flags are only set; without, recomputed.
  EXPECT_EQ(NoteItemRangeStatus(heap(), Top(), p_.ControllerOf(indicator), 0x1001), 0x1001);
  EXPECT_EQ(TopFlags() & 0x60000, kFPIndicatorOutOfRange);
  EXPECT_EQ(NoteItemRangeStatus(heap(), Top(), p_.ControllerOf(control), 0x1000), 0x1000);
  EXPECT_EQ(TopFlags() & 0x60000, 0x60000u);
  EXPECT_EQ(NoteItemRangeStatus(heap(), Top(), p_.ControllerOf(control), 0x1), 0x1);
  EXPECT_EQ(TopFlags() & 0x60000, 0u);
  DCO(control)->status = 0x104;
  EXPECT_EQ(NoteItemRangeStatus(heap(), Top(), p_.ControllerOf(control), 0x1), 0x1001);
}

// The controller's value goes to the check; a controller without one clears the status.
TEST_F(RangeTest, RecheckTakesTheControllersValue) {
  const ObjID b = Numeric(4);
  dco_.Answer(oGetData, [this](const panelkit::SpyCall& c) {
    Handle* out = reinterpret_cast<Handle*>(uintptr_t(c.args[2]));
    if (out != nullptr) *out = GetFPDataSpace(heap());
    return int32(kBoolWordAt);
  });
  DCO(b)->status = 0x100;
  Statuses()[4] = 4;
  DCORecheckRange(heap(), p_.ControllerOf(b));
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].value, Data(kBoolWordAt));
  EXPECT_EQ(DCO(b)->status, 0x104);
  // A controller that answers no place: the check gets no value and the status clears.
  dco_.Answer(oGetData, [](const panelkit::SpyCall&) { return 0; });
  DCORecheckRange(heap(), p_.ControllerOf(b));
  EXPECT_EQ(DCO(b)->status, 0x100);
}

// Suspension brings the panel's flags up to date (when the panel checks ranges) and marks the
// data items of the checked indicators; the log-at-completion toggle resets the summary.
TEST_F(RangeTest, RunStateHooks) {
  const ObjID control = Numeric(1), marked = Numeric(2), plain = Numeric(3);
  DCO(control)->status = 0x100;
  Statuses()[1] = 4;
  ObjHdr(heap(), p_.ControllerOf(marked))->flags |= kObjIndicator | 0x10000;
  ObjHdr(heap(), p_.ControllerOf(plain))->flags |= kObjIndicator;
  PanelObj<FPDataControllerObject>(heap(), p_.ControllerOf(marked))->itemOffset = 400;
  PanelObj<FPDataControllerObject>(heap(), p_.ControllerOf(plain))->itemOffset = 408;
  std::memcpy(Data(400), "\x01\0\0\0", 4);
  EnterSuspendedState(vi_);
  EXPECT_EQ(TopFlags() & 0x60000, 0u);  // the panel does not check ranges: flags untouched
  EXPECT_EQ(Data(400)[0], 3);
  EXPECT_EQ(Data(408)[0], 0);
  SetWord(Top(), 0x100);
  EnterSuspendedState(vi_);
  EXPECT_EQ(TopFlags() & 0x60000, kFPControlOutOfRange);
  EXPECT_EQ(DCO(control)->status, 0x104);
  // A marked item outside the data space is left alone.
  PanelObj<FPDataControllerObject>(heap(), p_.ControllerOf(marked))->itemOffset = 510;
  EnterSuspendedState(vi_);
  (*vi_)->datalogBinding = AZNewHandleClear(28);
  (*vi_)->flags = kVIFlagRangeChecks;
  ToggleLogAtCompletion(vi_);
  EXPECT_EQ(Word(Top()) & 0x3E0, 0x100);  // checked, no mode 2, the control lacks every "no" bit
  EXPECT_EQ((*vi_)->flags & kVIFlagRangeChecks, kVIFlagRangeChecks);  // a checked controller without mode 2
  AZDisposeHandle((*vi_)->datalogBinding);
  (*vi_)->datalogBinding = nullptr;
}

TEST_F(RangeTest, ResetRangeStatusSummary) {
  struct Case {
    const char* name;
    std::vector<uInt16> words;
    uInt32 viState, heapFlags;
    uInt16 panelBits;  // 0x20..0x200 of the panel's word
    bool viFlag;
  };
  // clang-format off
  const Case kCases[] = {
      {"none checked", {0x00E0, 0x0000}, 0, 0, 0xE0, false},
      {"all mode 2", {0x03A0, 0x0320}, 0, 0, 0x320, false},
      {"one without mode 2", {0x03A0, 0x0140}, 0, 0, 0x100, true},
      {"VI state keeps it", {0x0000}, 0x20, 0, 0xE0, true},
      {"heap forces it", {0x0000}, 0, 0x1000000, 0xE0, true},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    panelkit::PanelBuilder p;
    ObjHeap h = p.heap();
    HeapRoot(h)->vi = reinterpret_cast<Handle>(vi_);
    for (uInt16 w : c.words) {
      const ObjID n = p.AddControl(kClassNumeric, Rect{0, 0, 10, 10});
      PanelObj<DataControllerObject>(h, p.ControllerOf(n))->status = int16(w);
    }
    PanelObj<DataDisplayObject>(h, p.top())->rangeWord = 0x0304;
    (*vi_)->state = c.viState;
    (*vi_)->flags = c.viFlag ? 0 : kVIFlagRangeChecks;
    ObjHeapHdr(h)->flags |= c.heapFlags;
    ResetRangeStatus(h, p.top(), 1);
    EXPECT_EQ(PanelObj<DataDisplayObject>(h, p.top())->rangeWord, uInt16(0x04 | c.panelBits));
    EXPECT_EQ(((*vi_)->flags & kVIFlagRangeChecks) != 0, c.viFlag);
    ObjHeapHdr(h)->flags &= ~c.heapFlags;
    HeapRoot(h)->vi = nullptr;
  }
}

}  // namespace
