// The arrows of numeric controls: steps inside the data range with reduction and wrap, the
// 64-bit and float representations, Shift acceleration by the radix on an injected clock, the
// place value of the digit at the text cursor, and a press on a real control on a panel (its
// data range read from the data space, a ring's item count, a reversed slide scale).
#include "incdec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatype.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "rangebox.h"
#include "scale.h"
#include "support.h"
#include "support2.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

// The time the code under test sees. It moves only where Hold adds to it, so the repeat timing is
// exact and no test waits.
uInt32 gNow = 1000;
uInt32 FakeClock() { return gNow; }

using Bytes = std::vector<uint8_t>;

// A slot of the type from a double (integers exactly, up to 2^53).
void PutSlot(int32 type, uInt8* slot, double d) {
  // Clears the whole slot, so a narrow type leaves no bytes of an earlier, wider value behind. An
  // unknown type code leaves it zero.
  std::memset(slot, 0, kIncDecSlot);
  // Each case converts through a variable of the exact type and copies its bytes, as the slot is a
  // plain byte array. The double must lie within the type's range: converting one outside it to an
  // integer is undefined in C++.
  switch (type) {
    case kTDI8: {
      int8 v = int8(d);
      std::memcpy(slot, &v, 1);
      break;
    }
    case kTDI16: {
      int16 v = int16(d);
      std::memcpy(slot, &v, 2);
      break;
    }
    case kTDI32: {
      int32 v = int32(d);
      std::memcpy(slot, &v, 4);
      break;
    }
    case kTDI64: {
      int64 v = int64(d);
      std::memcpy(slot, &v, 8);
      break;
    }
    case kTDU8: {
      uInt8 v = uInt8(d);
      std::memcpy(slot, &v, 1);
      break;
    }
    case kTDU16: {
      uInt16 v = uInt16(d);
      std::memcpy(slot, &v, 2);
      break;
    }
    case kTDU32: {
      uInt32 v = uInt32(d);
      std::memcpy(slot, &v, 4);
      break;
    }
    case kTDU64: {
      uInt64 v = uInt64(d);
      std::memcpy(slot, &v, 8);
      break;
    }
    case kTDSgl: {
      float v = float(d);
      std::memcpy(slot, &v, 4);
      break;
    }
    case kTDDbl: std::memcpy(slot, &d, 8); break;
    default: break;
  }
}
// The inverse of PutSlot: reads just the type's own width and widens it to a double. An unknown
// type gives NAN, which equals nothing, so a comparison with it fails instead of passing by
// chance.
double GetSlot(int32 type, const uInt8* slot) {
  switch (type) {
    case kTDI8: {
      int8 v;
      std::memcpy(&v, slot, 1);
      return v;
    }
    case kTDI16: {
      int16 v;
      std::memcpy(&v, slot, 2);
      return v;
    }
    case kTDI32: {
      int32 v;
      std::memcpy(&v, slot, 4);
      return v;
    }
    case kTDI64: {
      int64 v;
      std::memcpy(&v, slot, 8);
      // Exact up to 2^53 only, which is why the test of the full 64-bit result compares integers
      // and not this value.
      return double(v);
    }
    case kTDU8: return slot[0];
    case kTDU16: {
      uInt16 v;
      std::memcpy(&v, slot, 2);
      return v;
    }
    case kTDU32: {
      uInt32 v;
      std::memcpy(&v, slot, 4);
      return v;
    }
    case kTDU64: {
      uInt64 v;
      std::memcpy(&v, slot, 8);
      return double(v);
    }
    case kTDSgl: {
      float v;
      std::memcpy(&v, slot, 4);
      return v;
    }
    case kTDDbl: {
      double v;
      std::memcpy(&v, slot, 8);
      return v;
    }
    default: return NAN;
  }
}

// A panel whose data space is replaced by a 512-byte one that the tests fill by offset: the
// value's item at 100, a range at 200, a scale map at 256. Control builds a control behind its
// data controller and Part hangs a part on it. IncDecClick and IncDecApply then find value, limits
// and parts as they would on a real panel. The clock is the fake one from SetUp to TearDown.
class IncDecTest : public testing::Test {
 protected:
  void SetUp() override {
    // TearDown demands that no alert came, so those of earlier tests must go first.
    testkit::ClearAlerts();
    gNow = 1000;
    IncDecSetClockSeam(&FakeClock);
    // The panel's data space for the test: values, ranges and scale maps.
    Handle ds = DZNewHandleClear(512);
    ASSERT_NE(ds, nullptr);
    saved_ = PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace;
    PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace = ds;
  }
  void TearDown() override {
    IncDecSetClockSeam(nullptr);
    // The test's data space is freed and the original put back, so the panel is later destroyed
    // with the one it came with.
    DZDisposeHandle(PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace);
    PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace = saved_;
    for (Handle h : handles_) AZDisposeHandle(h);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  ObjHeap heap() const { return vp_.heap(); }
  // Follows the handle anew at each call and checks no bounds: the offset and what is read there
  // must stay within the 512 bytes.
  uInt8* Data(int32 at) { return reinterpret_cast<uInt8*>(*GetFPDataSpace(heap()) + at); }
  // The control's value: after the 4-byte head of its data-space item.
  uInt8* Value() { return Data(kValueAt + 4); }

  // A control of the class and type behind a front-panel data controller whose value lies at
  // kValueAt of the data space.
  ObjID Control(int32 classId, uint8_t code) {
    ObjHeap h = heap();
    // The type code is the one byte that varies; the controller and the control both get the
    // resulting type ID.
    const Bytes type{4, 0, code, 0};
    const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(type.data()));
    EXPECT_NE(id, 0);
    ObjID dco = ObjNew(h, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    ObjID parts = ObjNew(h, 4, kClassList);
    ObjID ctl = ObjNew(h, int32(gObjClassTable[classId]->instanceSize), classId);
    // The object pointers are taken after the last ObjNew, so no allocation falls between taking
    // one and using it.
    auto* c = PanelObj<FPDataControllerObject>(h, dco);
    c->control = ctl;
    c->itemOffset = kValueAt;
    c->dco.typeId = uInt32(id);
    // Ownership runs from the control to its controller to the panel's top object. The
    // controller's itemOffset locates the value; a numeric control has an itemOffset of its own,
    // for its range.
    c->dco.owner = vp_.top();
    auto* d = PanelObj<DataDisplayObject>(h, ctl);
    d->hdr.owner = dco;
    d->hdr.bounds = Rect{10, 10, 30, 80};
    d->parts = parts;
    d->typeId = uInt32(id);
    return ctl;
  }
  ObjID Part(ObjID owner, int32 classId, int16 partId) {
    ObjHeap h = heap();
    ObjID p = ObjNew(h, int32(gObjClassTable[classId]->instanceSize), classId);
    PanelObjHeader* hdr = ObjHdr(h, p);
    hdr->owner = owner;
    hdr->partId = partId;
    hdr->bounds = Rect{12, 12, 28, 60};
    // OListInsert gets the address of a local copy of the list's ID and may change it, so the copy
    // is written back to the owner.
    ObjID parts = PanelObj<DataDisplayObject>(h, owner)->parts;
    EXPECT_EQ(OListInsert(h, &parts, p, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(h, owner)->parts = parts;
    return p;
  }
  // A counted text {u32 count, characters} owned by the test.
  Handle Text(const std::string& s) {
    // The characters follow the count with no terminator. TearDown frees the handle, so a test
    // must not.
    Handle h = AZNewHandle(int32(4 + s.size()));
    const uInt32 n = uInt32(s.size());
    std::memcpy(*h, &n, 4);
    std::memcpy(*h + 4, s.data(), s.size());
    handles_.push_back(h);
    return h;
  }

  // The item's 4-byte head puts the value itself at 104. The range at 200 leaves room for the
  // widest slot type before it.
  static constexpr int32 kValueAt = 100, kRangeAt = 200;
  panelkit::VIPanel vp_;
  Handle saved_ = nullptr;
  std::vector<Handle> handles_;
};

TEST_F(IncDecTest, StepsInsideTheRangeReduceWrapAndStop) {
  constexpr uInt16 kNoMin = kRangeNoMinimum, kNoMax = kRangeNoMaximum;
  // Where a full increment would pass the limit or the type's end, the step drops to a tenth. From
  // 95 with maximum 100, adding 10 would give 105, so the value goes 96, 97 and on to 100, and
  // stays. For u8, 250 + 10 does not fit in a byte, so 251 follows. Rings wrap to the other end
  // instead.
  static constexpr struct Case {
    const char* what;
    int32 type;
    int16 mode;
    uInt16 flags;
    double value, minimum, maximum, increment;
    int16 arrow;
    double after[6];  // the value after each of the first presses; NAN ends the list
    // clang-format off
  } kCases[] = {
      {"i32 reduces near the maximum, then stops", kTDI32, kIncDecPlain, 0, 95, 0, 100, 10, kIncDecUp,
       {96, 97, 98, 99, 100, 100}},
      {"u8 sum wraps past 255", kTDU8, kIncDecPlain, kNoMax, 250, 0, 0, 10, kIncDecUp, {251, 252, NAN}},
      {"i64 crosses zero", kTDI64, kIncDecPlain, kNoMin | kNoMax, -1, 0, 0, 1, kIncDecUp, {0, 1, NAN}},
      {"u64 leaves 32 bits", kTDU64, kIncDecPlain, kNoMin | kNoMax, 4294967295.0, 0, 0, 1, kIncDecUp,
       {4294967296.0, NAN}},
      {"double reduces to 0.01", kTDDbl, kIncDecPlain, 0, 0.95, 0, 1.0, 0.1, kIncDecUp, {0.96, 0.97, NAN}},
      {"i16 at its top stays", kTDI16, kIncDecPlain, kNoMax, 32767, 0, 0, 1, kIncDecUp, {32767, NAN}},
      {"u8 at 0 going down stays", kTDU8, kIncDecPlain, kNoMin, 0, 0, 200, 1, kIncDecDown, {0, NAN}},
      {"ring wraps up", kTDI32, kIncDecRing, 0, 3, 0, 3, 1, kIncDecUp, {0, 1, NAN}},
      {"ring wraps down", kTDU16, kIncDecRing, 0, 0, 0, 3, 1, kIncDecDown, {3, 2, NAN}},
  };
  // clang-format on
  const ObjID n = Control(kClassNumeric, kTDI32);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ObjReply reply{};
    IncDecState& st = reply.incdec.state;
    st.typeCode = int16(c.type);
    st.mode = c.mode;
    st.rangeFlags = c.flags;
    st.radix = 10;
    // No text cursor: the step comes from the increment and not from a digit of the displayed
    // text.
    st.selStart = st.selEnd = -1;
    PutSlot(c.type, st.value, c.value);
    PutSlot(c.type, st.minimum, c.minimum);
    // Filled in even where the flags say there is no limit. The u8 row has a maximum of 0 and must
    // still rise from 250.
    PutSlot(c.type, st.maximum, c.maximum);
    PutSlot(c.type, st.increment, c.increment);
    // A short initializer leaves the rest of the array at 0, which would be taken for expected
    // values; the NAN marks the end.
    for (int i = 0; i < 6 && !std::isnan(c.after[i]); ++i) {
      SCOPED_TRACE(i);
      st.arrow = c.arrow;  // every press is a new one
      const double before = GetSlot(c.type, st.value);
      const int32 r = IncDecStep(heap(), n, &reply);
      // 8 reports a new value and 0 an unchanged one: the sixth press of the first row finds 100,
      // leaves it and must return 0.
      EXPECT_EQ(r, before != c.after[i] ? 8 : 0);
      // 0.95 plus 0.01 has no exact binary form, so doubles get a tolerance while the other types
      // must match exactly.
      if (c.type == kTDDbl) EXPECT_NEAR(GetSlot(c.type, st.value), c.after[i], 1e-12);
      else EXPECT_EQ(GetSlot(c.type, st.value), c.after[i]);
    }
  }
  // All eight bytes of the 64-bit results are written.
  ObjReply reply{};
  IncDecState& st = reply.incdec.state;
  st.typeCode = kTDU64;
  st.rangeFlags = kNoMin | kNoMax;
  st.selEnd = -1;
  st.arrow = kIncDecUp;
  PutSlot(kTDU64, st.increment, 1);
  // The low 32 bits are all set, so adding 1 carries into the upper half. Writing back just four
  // bytes would leave 0 here.
  const uInt64 start = 0xFFFFFFFFull;
  std::memcpy(st.value, &start, 8);
  ASSERT_EQ(IncDecStep(heap(), n, &reply), 8);
  uInt64 got;
  std::memcpy(&got, st.value, 8);
  EXPECT_EQ(got, 0x100000000ull);
}

TEST_F(IncDecTest, ComplexIsNotStepped) {
  testkit::DebugCapture dbg;
  ObjReply reply{};
  reply.incdec.state.typeCode = 13;
  reply.incdec.state.arrow = kIncDecUp;
  // 0 is also the answer for a step that changes nothing, so the debug line below is what proves
  // the refusal.
  EXPECT_EQ(IncDecStep(heap(), Control(kClassNumeric, kTDI32), &reply), 0);
  ASSERT_FALSE(dbg.Lines().empty());
  EXPECT_NE(dbg.Lines().back().find("can't incdec complex's"), std::string::npos);
}

// A held arrow on the fake clock: the values it shows, call by call.
std::vector<double> Hold(ObjHeap heap, ObjID n, ObjReply& reply, int calls, uInt32 every, bool shift) {
  std::vector<double> shown;
  for (int i = 0; i < calls; ++i) {
    // The Shift state travels in the event and is set again for each call, as the user can press
    // or release the key during the hold.
    reply.incdec.event.data[2] = shift ? uInt32(wmShift) : 0u;
    // A call for which no repeat is due adds nothing, so the list can be shorter than the number
    // of calls.
    if (IncDecStep(heap, n, &reply) == 8)
      shown.push_back(GetSlot(reply.incdec.state.typeCode, reply.incdec.state.value));
    // After the first call the press counts as held. Left as a new press, the arrow would step at
    // every call, whatever the clock said.
    if (reply.incdec.state.arrow == kIncDecUp) reply.incdec.state.arrow = kIncDecUpHeld;
    // The clock moves after the call, so call i runs at i * every from the press.
    gNow += every;
  }
  return shown;
}

TEST_F(IncDecTest, RepeatTimingAndShiftAcceleration) {
  const ObjID n = Control(kClassNumeric, kTDI32);
  // Replaces the whole reply, so no step count or time of the previous hold carries over. gNow
  // runs on, as the timing counts from the press.
  auto start = [](ObjReply& reply, int16 radix) {
    reply = ObjReply{};
    IncDecState& st = reply.incdec.state;
    st.typeCode = kTDI32;
    st.rangeFlags = kRangeNoMinimum | kRangeNoMaximum;
    st.radix = radix;
    st.selEnd = -1;
    st.arrow = kIncDecUp;
    PutSlot(kTDI32, st.increment, 1);
  };
  ObjReply reply;
  {
    SCOPED_TRACE("without Shift: at once, then two periods after the press, then every period");
    start(reply, 10);
    // Thirteen calls 80 ms apart, of which nine find no repeat due and show nothing.
    const std::vector<double> shown = Hold(heap(), n, reply, 13, 80, false);  // 0 .. 960 ms
    EXPECT_EQ(shown, (std::vector<double>{1, 1, 2, 3}));                      // at 0, 320 (shown again), 640, 960
  }
  {
    SCOPED_TRACE("Shift: the step becomes 10 after more than five steps at a multiple of 10");
    start(reply, 10);
    std::vector<double> shown = Hold(heap(), n, reply, 14, kIncDecFastPeriod, true);
    // From 0, the value 10 is the first multiple of 10 after more than five steps, so the unit
    // steps last until there. Waiting for it keeps the fast values round: 20, 30, 40 and not 17,
    // 27, 37.
    EXPECT_EQ(shown, (std::vector<double>{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40}));
    // Releasing Shift: back to 1 (at the slow period).
    shown = Hold(heap(), n, reply, 3, kIncDecSlowPeriod, false);
    // The same reply goes on without a new start, so counting resumes from 40 with the arrow still
    // held.
    EXPECT_EQ(shown, (std::vector<double>{41, 42}));
  }
  {
    SCOPED_TRACE("hexadecimal display: the radix 16");
    start(reply, 16);
    const std::vector<double> shown = Hold(heap(), n, reply, 20, kIncDecFastPeriod, true);
    // Guards the two indexes below. As 1 is shown twice, entry k holds k up to 16, and the next
    // one is 16 + 16 = 32.
    ASSERT_GE(shown.size(), 18u);
    EXPECT_EQ(shown[16], 16);
    EXPECT_EQ(shown[17], 32);
  }
}

TEST_F(IncDecTest, DigitAtTheCursorGivesThePlaceValue) {
  // The cursor counts the characters to its left, and the digit just before it decides. In
  // "1:20:30" at 3 that is the 2 of 20 minutes: 10 * 60 = 600 seconds. Right after the decimal
  // point there is no such digit, and the first decimal place counts.
  static constexpr struct Case {
    int16 format;
    const char* text;
    int16 cursor;
    double step;
    // clang-format off
  } kCases[] = {
      {0, "12.345", 4, 0.1},    // after the 3
      {0, "12.345", 1, 10},     // after the first digit
      {0, "12.345", 3, 0.1},    // after the decimal point
      {0, "12.345", 6, 0.001},  // at the end
      {0, "-5", 2, 1},          // the sign is no digit
      {200, "1:20:30", 3, 600}, // elapsed time: tens of minutes
      {200, "1:20:30", 1, 3600},
      {200, "1:20:30", 7, 1},
  };
  // clang-format on
  const ObjID n = Control(kClassNumeric, kTDDbl);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.cursor));
    PanelObj<NumericObject>(heap(), n)->displayWord = c.format;
    IncDecState st{};
    st.typeCode = kTDDbl;
    // Start and end are equal: a cursor with nothing selected.
    st.selStart = st.selEnd = c.cursor;
    st.displayText = Text(c.text);
    DigitStep(heap(), n, &st);
    // The place value is written to the step slot in the value's own type, here a double, and
    // powers such as 0.1 are not exact in binary.
    EXPECT_NEAR(GetSlot(kTDDbl, st.step), c.step, 1e-12);
  }
}

TEST_F(IncDecTest, PressOnAControlUsesItsDataRangeAndShowsTheValue) {
  const ObjID n = Control(kClassNumeric, kTDI32);
  // {minimum 0, maximum 100, increment 10} in the data space.
  const int32 range[3] = {0, 100, 10};
  std::memcpy(Data(kRangeAt), range, sizeof range);
  // On the numeric control the offset locates the range record, while the value is found through
  // the controller.
  PanelObj<NumericObject>(heap(), n)->itemOffset = kRangeAt;
  const int32 v = 95;
  std::memcpy(Value(), &v, 4);

  ObjReply reply{};
  reply.incdec.state.arrow = kIncDecUp;
  // The click fills the state from the control and returns the value's address in the data space.
  // IncDecApply takes that address to step the value and store it, so the two calls come in this
  // order.
  void* at = IncDecClick(heap(), n, &reply, 1);
  ASSERT_EQ(at, Value());
  EXPECT_EQ(reply.incdec.state.typeCode, kTDI32);
  EXPECT_EQ(reply.incdec.state.radix, 10);
  EXPECT_EQ(reply.incdec.state.selEnd, -1);  // no digital display
  EXPECT_EQ(GetSlot(kTDI32, reply.incdec.state.maximum), 100);
  // Just the bit for a changed value is tested, as the result may carry others. 95 + 10 would pass
  // 100, so the step is reduced to 1 and 96 is stored.
  EXPECT_EQ(IncDecApply(heap(), n, &reply, at, kTDI32) & 8, 8);
  int32 now;
  std::memcpy(&now, Value(), 4);
  EXPECT_EQ(now, 96);

  // A range offset beyond the data space is ignored, not read.
  PanelObj<NumericObject>(heap(), n)->itemOffset = 0x7FFFFFF0;
  ObjReply outside{};
  outside.incdec.state.arrow = kIncDecUp;
  // 7 is a marker that lies in neither the range record nor the value: finding it afterwards shows
  // that nothing was read over it.
  PutSlot(kTDI32, outside.incdec.state.maximum, 7);
  ASSERT_NE(IncDecClick(heap(), n, &outside, 1), nullptr);
  EXPECT_EQ(GetSlot(kTDI32, outside.incdec.state.maximum), 7);

  // Hexadecimal display word.
  PanelObj<NumericObject>(heap(), n)->displayWord = kFmtHex;
  ObjReply hex{};
  ASSERT_NE(IncDecClick(heap(), n, &hex, 1), nullptr);
  EXPECT_EQ(hex.incdec.state.radix, 16);
}

TEST_F(IncDecTest, RingTakesItsItemCount) {
  const ObjID ring = Control(kClassRing, kTDU16);
  const ObjID texts = Part(ring, kClassMultiLabel, kPartItemTexts);
  Handle list = AZNewHandleClear(4);
  ASSERT_NE(list, nullptr);
  // Pascal strings, a length byte and then the text. The literals are split because a to d are
  // hexadecimal digits: "\x01a" in one piece would be the single character 0x1A.
  for (const char* s : {"\x01"
                        "a",
                        "\x01"
                        "b",
                        "\x01"
                        "c",
                        "\x01"
                        "d"})
    ASSERT_EQ(StrListInsert(list, reinterpret_cast<ConstPStr>(s), 1000), kNoErr);
  PanelObj<MultiLabelObject>(heap(), texts)->itemTexts = list;
  handles_.push_back(list);
  // With no limits or increment of its own, the ring takes its range from its texts: four items
  // give 0 to 3.
  PanelObj<DataDisplayObject>(heap(), ring)->rangeWord = kRangeNoMinimum | kRangeNoMaximum | kRangeNoIncrement;
  const uInt16 v = 3;
  std::memcpy(Value(), &v, 2);

  ObjReply reply{};
  reply.incdec.state.arrow = kIncDecUp;
  reply.incdec.state.mode = kIncDecRing;
  void* at = IncDecClick(heap(), ring, &reply, 1);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(GetSlot(kTDU16, reply.incdec.state.minimum), 0);
  EXPECT_EQ(GetSlot(kTDU16, reply.incdec.state.maximum), 3);
  EXPECT_EQ(IncDecApply(heap(), ring, &reply, at, kTDU16) & 8, 8);
  uInt16 now;
  std::memcpy(&now, Value(), 2);
  // The value 3 is the last item, so one step up wraps to the first.
  EXPECT_EQ(now, 0);
  // TearDown frees the list through handles_, so the label must let go of it before that.
  PanelObj<MultiLabelObject>(heap(), texts)->itemTexts = nullptr;
}

TEST_F(IncDecTest, ReversedSlideScaleTurnsTheArrows) {
  const ObjID slide = Control(kClassSlide, kTDDbl);
  const ObjID scale = Part(slide, kClassScale, kPartScale);
  constexpr int32 kMapAt = 256;
  PanelObj<ScaleObject>(heap(), scale)->mapOffset = kMapAt;
  ScaleMap map{};
  // The values fall from 10 to 0 while the pixels rise from 0 to 100, which makes the scale
  // reversed.
  map.firstValue = 10;
  map.lastValue = 0;
  map.firstPixel = 0;
  map.lastPixel = 100;
  std::memcpy(Data(kMapAt), &map, sizeof map);
  // No limits or increment from the data range, so the scale map supplies them.
  PanelObj<DataDisplayObject>(heap(), slide)->rangeWord = kRangeNoMinimum | kRangeNoMaximum | kRangeNoIncrement;
  const double v = 5;
  std::memcpy(Value(), &v, 8);

  ObjReply reply{};
  reply.incdec.state.arrow = kIncDecUp;
  reply.incdec.state.mode = kIncDecSlide;
  void* at = IncDecClick(heap(), slide, &reply, 1);
  ASSERT_NE(at, nullptr);
  // On a reversed scale up means towards smaller values. The limits are still put in order, 0
  // below 10, although the scale begins at 10.
  EXPECT_EQ(reply.incdec.state.arrow, kIncDecDown);
  EXPECT_EQ(GetSlot(kTDDbl, reply.incdec.state.minimum), 0);
  EXPECT_EQ(GetSlot(kTDDbl, reply.incdec.state.maximum), 10);
  // No increment given: one pixel of the scale.
  EXPECT_DOUBLE_EQ(GetSlot(kTDDbl, reply.incdec.state.increment), 0.1);
  // The flag is cleared along with filling in the increment of 10 / 100 = 0.1; the step then uses
  // it as if the control had given one.
  EXPECT_EQ(reply.incdec.state.rangeFlags & kRangeNoIncrement, 0);
  EXPECT_EQ(IncDecApply(heap(), slide, &reply, at, kTDDbl) & 8, 8);
  double now;
  std::memcpy(&now, Value(), 8);
  // The turned arrow takes one increment away: 5 - 0.1 = 4.9.
  EXPECT_DOUBLE_EQ(now, 4.9);
}

}  // namespace
