// Showing control values: the display methods of the controls and containers seen through spy
// parts (what each part is given, what is invalidated, the result flags), the colour box read
// back from a 24-bit port, DisplayObjValue's early return and the range-status comparison.
#include "panldisp.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "blink.h"
#include "ctrlop.h"
#include "datatype.h"
#include "fpinit.h"
#include "osupport.h"
#include "drawmgr.h"
#include "filemgr.h"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldraw.h"
#include "rangebox.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

using panelkit::SpyCall;
using panelkit::SpyCalls;
using panelkit::SpyClass;

// Two tests below register further spy classes under kSpyPart + 1 and kSpyPart + 2, so those ids
// have to stay free as well.
constexpr int32 kSpyText = 152, kSpyPart = 153;
// The size of the port in pixels. Pixel checks index the read-back buffer as y * kW + x, so pixel
// (15, 20) is element 20 * 120 + 15 = 2415.
constexpr int32 kW = 120, kH = 80;

using Bytes = std::vector<uint8_t>;
// Four bytes with the type code in the third. Control() casts the bytes to a TypeDescriptor, so it
// keeps the vector in a local for as long as AddTypeDesc reads it.
Bytes Desc(uint8_t code) { return Bytes{4, 0, code, 0}; }

// Each test builds a control with Control(), hangs parts on it with Part(), then calls a display
// method and looks at what arrived. The text spy fills texts_ and defer_, the part spy fills
// shown_, and the spy log holds the calls to both. GoogleTest makes a new fixture for each test,
// so the vectors start empty.
class PanelDisplayTest : public drawtest::ImageTableTest {
 protected:
  // The object count is taken before the drawing manager and the port exist, because TearDown
  // compares it after both are gone. The spy log and the alerts outlive a fixture and are cleared
  // here.
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    panelkit::SpyLog().clear();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    // A Rect is given as top, left, bottom, right, so the height comes before the width.
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    // Makes the 24-bit image the current port. The fills and the copies below reach it through
    // gPort.dc.
    ISetPort(port_, window_);
    ASSERT_NE(heap(), nullptr);
    // The text spy records the long string it is given.
    text_.Answer(oDisplayVal, [this](const SpyCall& c) {
      // The second argument is the address of a 4-byte length followed by the characters. No
      // terminator is relied on: the string is built from the length, starting at byte 4.
      const auto* s = reinterpret_cast<const int32*>(uintptr_t(c.args[1]));
      texts_.emplace_back(reinterpret_cast<const char*>(s + 1), size_t(*s));
      // Notes whether display was deferred at the moment of the call. Under deferral the spy
      // answers as a part that only invalidated itself, which lets a test follow that bit up into
      // the control's result.
      defer_.push_back(gDeferDisplay);
      return gDeferDisplay ? kDisplayInvalidated : 0;
    });
    part_.Answer(oDisplayVal, [this](const SpyCall& c) {
      // Reads two bytes whatever the control's own type is, so a part fed from a wider value must
      // be given a converted 16-bit one to record the right number.
      int16 v;
      std::memcpy(&v, reinterpret_cast<const void*>(uintptr_t(c.args[1])), 2);
      shown_.push_back(v);
      return 0;
    });
  }
  void TearDown() override {
    // The port is deselected before it is disposed, and both it and the drawing manager are gone
    // before the objects are counted. A test that leaves an image behind fails on that count.
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    // A display method that raises the deferral count has to lower it again before it returns.
    EXPECT_EQ(gDeferDisplay, 0);
    // The streamed text is evaluated only when the expectation fails, so the first alert is not
    // indexed in an empty list.
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  ObjHeap heap() const { return vp_.heap(); }
  // A control of the class on the panel, of the type, behind a data controller at offset 4.
  ObjID Control(int32 classId, uint8_t code, Rect bounds = Rect{10, 10, 40, 100}) {
    ObjHeap h = heap();
    const Bytes type = Desc(code);
    const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(type.data()));
    EXPECT_NE(id, 0);
    ObjID dco = ObjNew(h, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    // All three objects are allocated before a pointer to any of them is taken, so no pointer is
    // held across an allocation.
    ObjID parts = ObjNew(h, 4, kClassList);
    // The size comes from the class table, so a class needs its entry there before an object of it
    // can be made. This holds for the spy classes in Part() too.
    ObjID ctl = ObjNew(h, int32(gObjClassTable[classId]->instanceSize), classId);
    auto* c = PanelObj<FPDataControllerObject>(h, dco);
    // The links run both ways: the controller names its control, and the control's owner is the
    // controller. Both carry the same type id.
    c->control = ctl;
    // The data-space tests below write and read their word at this same offset, as *ds + 4.
    c->itemOffset = 4;
    c->dco.typeId = uInt32(id);
    auto* d = PanelObj<DataDisplayObject>(h, ctl);
    d->hdr.owner = dco;
    d->hdr.bounds = bounds;
    d->parts = parts;
    d->typeId = uInt32(id);
    return ctl;
  }
  ObjID Part(ObjID owner, int32 classId, int16 partId, Rect bounds = Rect{12, 12, 30, 90}) {
    ObjHeap h = heap();
    ObjID p = ObjNew(h, int32(gObjClassTable[classId]->instanceSize), classId);
    PanelObjHeader* hdr = ObjHdr(h, p);
    hdr->owner = owner;
    hdr->partId = partId;
    hdr->bounds = bounds;
    // OListInsert takes the address of the list id and may change it. It therefore works on a
    // local copy, which is stored back through a freshly taken pointer.
    ObjID parts = PanelObj<DataDisplayObject>(h, owner)->parts;
    EXPECT_EQ(OListInsert(h, &parts, p, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(h, owner)->parts = parts;
    return p;
  }
  // Counts the logged calls of one slot for a single object, because several objects can share a
  // spy class. The count runs from the last time the log was cleared.
  static int32 Calls(ObjID obj, int32 slot) {
    int32 n = 0;
    for (const SpyCall& c : SpyCalls(slot)) n += c.object == obj;
    return n;
  }
  // Declared before the spies, so the panel is constructed first and destroyed last.
  panelkit::VIPanel vp_;
  SpyClass text_{kSpyText, kClassLabel};
  SpyClass part_{kSpyPart, kClassMultiCosmetic};
  std::vector<std::string> texts_;
  std::vector<int32> defer_;
  std::vector<int16> shown_;
  ImageNumber port_ = 0;
  int32 objects_ = 0;
};

// A null old value shows the new one without a comparison. The second number tells the format
// apart: 16 comes out as "10" in hexadecimal, where decimal would give "16".
TEST_F(PanelDisplayTest, NumericFormatsItsValueAndSkipsAnUnchangedOne) {
  ObjHeap h = heap();
  const ObjID num = Control(kClassNumeric, kTDU8);
  PanelObj<NumericObject>(h, num)->displayWord = 66;  // hexadecimal
  (void)Part(num, kSpyText, kPartTextDisplay);
  // Two variables with equal contents: the skipped display below must come from comparing values,
  // not addresses.
  uint8_t v = 255, same = 255;
  EXPECT_EQ(ODisplayVal(h, num, nullptr, &v), 0);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], "FF");
  EXPECT_EQ(ODisplayVal(h, num, &same, &v), 0);
  EXPECT_EQ(texts_.size(), 1u);  // unchanged: nothing shown
  uint8_t next = 16;
  (void)ODisplayVal(h, num, &v, &next);
  ASSERT_EQ(texts_.size(), 2u);
  EXPECT_EQ(texts_[1], "10");
}

// The value comparison skips only the text. A range-checked control still calls its range part,
// since the range status can change while the value stays the same.
TEST_F(PanelDisplayTest, UnchangedNumericStillUpdatesItsRangePart) {
  ObjHeap h = heap();
  const ObjID num = Control(kClassNumeric, kTDI16);
  (void)Part(num, kSpyText, kPartTextDisplay);
  const ObjID range = Part(num, kSpyPart, kRangePartId);
  PanelObj<DataDisplayObject>(h, num)->rangeWord = kRangeChecked;
  int16 v = 3;
  (void)ODisplayVal(h, num, &v, &v);
  EXPECT_EQ(Calls(range, oDisplayVal), 1);
  EXPECT_TRUE(texts_.empty());
  // Suppressed for this display: no range update either.
  PanelObj<DataDisplayObject>(h, num)->rangeWord = kRangeChecked | kRangeSuppressed;
  (void)ODisplayVal(h, num, &v, &v);
  // The log is not cleared in between, so a count that is still 1 means the second display added
  // no call.
  EXPECT_EQ(Calls(range, oDisplayVal), 1);
}

TEST_F(PanelDisplayTest, GreyedNumericDefersItsText) {
  ObjHeap h = heap();
  const ObjID num = Control(kClassNumeric, kTDI32);
  (void)Part(num, kSpyText, kPartTextDisplay);
  ObjHdr(h, num)->flags |= kObjGreyed | kObjDisabled;
  int32 v = 7;
  // The text spy answers with this bit because it was called under deferral, and the numeric
  // passes it on.
  EXPECT_EQ(ODisplayVal(h, num, nullptr, &v), kDisplayInvalidated);
  ASSERT_EQ(defer_.size(), 1u);
  EXPECT_EQ(defer_[0], 1);
}

TEST_F(PanelDisplayTest, HiddenControlsShowNothing) {
  ObjHeap h = heap();
  // Each row pairs a control class with a type it accepts and the part it would show that value
  // through.
  static constexpr struct {
    int32 classId;
    uint8_t code;
    int16 partId;
    // clang-format off
  } kCases[] = {
      {kClassNumeric, kTDI32, kPartTextDisplay}, {kClassRing, kTDU16, kPartTextDisplay},
      {kClassBoolean, kTDBoolean, kPartBoolean1}, {kClassColorBox, kTDU32, kPartColor},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.classId);
    // The log is shared by the rows, so it is emptied before each control is built.
    panelkit::SpyLog().clear();
    const ObjID obj = Control(c.classId, c.code);
    const ObjID part = Part(obj, kSpyPart, c.partId);
    ObjHdr(h, obj)->flags |= kObjHidden;
    // One variable serves all rows: the widest type in the table is four bytes, and the narrower
    // ones read its first bytes.
    uint32_t v = 1;
    EXPECT_EQ(ODisplayVal(h, obj, nullptr, &v), 0);
    EXPECT_EQ(Calls(part, oDisplayVal), 0);
    EXPECT_EQ(Calls(part, oDraw), 0);
  }
}

TEST_F(PanelDisplayTest, RingWhoseTextSizesItselfIsLaidOutAgain) {
  ObjHeap h = heap();
  const ObjID ring = Control(kClassRing, kTDU16);
  const ObjID digits = Part(ring, kSpyText, kPartTextDisplay);
  // This flag on the text part, not on the ring, leads to the new layout: the part gets
  // oSetBounds, and the result reports changed bounds besides the invalidation.
  ObjHdr(h, digits)->flags |= 0x20000;
  uint16_t v = 2;
  EXPECT_EQ(ODisplayVal(h, ring, nullptr, &v), kDisplayInvalidated | kDisplayBoundsChanged);
  EXPECT_EQ(texts_, std::vector<std::string>{"2"});
  EXPECT_EQ(Calls(digits, oSetBounds), 1);
  // A greyed ring only invalidates itself.
  ObjHdr(h, ring)->flags |= kObjGreyed;
  uint16_t w = 3;
  EXPECT_EQ(ODisplayVal(h, ring, &v, &w), kDisplayInvalidated);
  // The text spy was not called again, so 3 never reached the part.
  EXPECT_EQ(texts_.size(), 1u);
}

TEST_F(PanelDisplayTest, RingItemTextGetsTheIndex) {
  ObjHeap h = heap();
  const ObjID ring = Control(kClassRing, kTDDbl);
  (void)Part(ring, kSpyPart, kPartItemTexts);
  // The part spy reads two bytes, and the first two bytes of the double 4.0 are zero in
  // little-endian order. Recording a 4 therefore shows that the ring converted the value to a
  // 16-bit index.
  double v = 4.0;
  EXPECT_EQ(ODisplayVal(h, ring, nullptr, &v), 0);
  EXPECT_EQ(shown_, std::vector<int16>{4});
}

TEST_F(PanelDisplayTest, BooleanDrawsOnlyAChangedState) {
  ObjHeap h = heap();
  const ObjID b = Control(kClassBoolean, kTDBoolean);
  (void)Part(b, kSpyPart, kPartBoolean1);
  // True is 0x8000 in the two-byte Boolean, while the part is given the state number 1 for it. The
  // two false values are separate variables, so the skip depends on their contents.
  uint16_t on = 0x8000, off = 0, alsoOff = 0;
  EXPECT_EQ(ODisplayVal(h, b, &alsoOff, &off), 0);
  EXPECT_TRUE(shown_.empty());
  (void)ODisplayVal(h, b, &off, &on);
  EXPECT_EQ(shown_, std::vector<int16>{1});
  // A pressed latching Boolean shows false as state 3.
  ObjHdr(h, b)->flags |= 0x40000;
  // Marks this Boolean as the object being tracked. Together with the flag set above, it turns the
  // state shown for false from 0 into 3.
  gCurrTrack = CurrTrack{h, b, 1};
  (void)ODisplayVal(h, b, nullptr, &off);
  // The tracking record is global and names this test's heap, so it is reset before the panel goes
  // away.
  gCurrTrack = CurrTrack{nullptr, 0, 0};
  EXPECT_EQ(shown_, (std::vector<int16>{1, 3}));
}

TEST_F(PanelDisplayTest, StringShowsItsBytesUnlessUnchanged) {
  ObjHeap h = heap();
  const ObjID s = Control(kClassString, kTDString);
  (void)Part(s, kSpyText, kPartText);
  // Builds a string value: a handle to a 4-byte length and then the characters, without a
  // terminator. The caller owns the handle.
  auto make = [](const char* t) {
    const int32 n = int32(std::strlen(t));
    Handle hd = DZNewHandle(4 + n);
    std::memcpy(*hd, &n, 4);
    std::memcpy(*hd + 4, t, size_t(n));
    return hd;
  };
  // The first two handles differ but hold the same text, so the comparison has to follow the
  // handles to their bytes.
  Handle a = make("row 1"), b = make("row 1"), c = make("row 2");
  (void)ODisplayVal(h, s, nullptr, &a);
  (void)ODisplayVal(h, s, &a, &b);
  (void)ODisplayVal(h, s, &b, &c);
  Handle none = nullptr;
  (void)ODisplayVal(h, s, &c, &none);
  // Four displays leave three entries: the second "row 1" was skipped, and the null handle was
  // shown as an empty string.
  EXPECT_EQ(texts_, (std::vector<std::string>{"row 1", "row 2", ""}));
  // Displaying a string does not take its handle, so the test disposes all three.
  for (Handle x : {a, b, c}) DZDisposeHandle(x);
}

TEST_F(PanelDisplayTest, PathBecomingNotAPathMarksItsText) {
  ObjHeap h = heap();
  const ObjID p = Control(kClassPath, kTDPath);
  const ObjID text = Part(p, kSpyText, kPartText);
  const ObjID mark = Part(p, kSpyPart, kPartPath);
  // Both values are real path objects owned by the test. What differs is whether they count as a
  // path.
  Path valid = FEmptyPath(nullptr), bad = FNotAPath(nullptr);
  ASSERT_TRUE(valid && bad);
  // Only this bit is compared, as the result may carry others.
  EXPECT_EQ(ODisplayVal(h, p, &valid, &bad) & kDisplayInvalidated, kDisplayInvalidated);
  // The flag on the text part follows the new value: set when the path stops being one, cleared
  // when it is valid again.
  EXPECT_NE(ObjHdr(h, text)->flags & 0x400, 0u);
  EXPECT_EQ(Calls(mark, oInval), 1);
  (void)ODisplayVal(h, p, &bad, &valid);
  EXPECT_EQ(ObjHdr(h, text)->flags & 0x400, 0u);
  // The mark is invalidated on each crossing, once in either direction.
  EXPECT_EQ(Calls(mark, oInval), 2);
  FDisposePath(valid);
  FDisposePath(bad);
}

TEST_F(PanelDisplayTest, ClusterWithoutContentPartShowsNoElement) {
  ObjHeap h = heap();
  const ObjID cl = Control(kClassCluster, kTDI32);
  const ObjID element = Control(kClassNumeric, kTDI32);
  (void)Part(element, kSpyText, kPartTextDisplay);
  ObjID list = ObjNew(h, 4, kClassList);
  ASSERT_EQ(OListInsert(h, &list, element, kOListAppend), kNoErr);
  // The element is linked in and has a text part that could show a value. The cluster itself was
  // given no parts, and that alone stops the display.
  PanelObj<ClusterObject>(h, cl)->elements = list;
  int32 v = 1;
  EXPECT_EQ(ODisplayVal(h, cl, nullptr, &v), 0);
  EXPECT_TRUE(texts_.empty());
  // Stronger than the check on the texts: no spied object was called in any slot.
  EXPECT_TRUE(panelkit::SpyLog().empty());
}

TEST_F(PanelDisplayTest, TypeDefinitionWithoutInnerControlShowsNothing) {
  ObjHeap h = heap();
  const ObjID td = Control(kClassTypeDefinition, kTDI32);
  int32 v = 1;
  EXPECT_EQ(ODisplayVal(h, td, nullptr, &v), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(PanelDisplayTest, ColorBoxSwatchAndTransparentMark) {
  ObjHeap h = heap();
  const ObjID box = Control(kClassColorBox, kTDU32, Rect{0, 0, 40, 60});
  const ObjID swatch = Part(box, kClassCosmetic, kPartColor, Rect{10, 10, 30, 50});
  PanelObj<CosmeticObject>(h, swatch)->picture = 0;
  // Paints the port in a grey that is neither the swatch's white nor the mark's black, so pixels
  // nobody drew can be told from drawn ones.
  auto fill = [] {
    RECT all{0, 0, kW, kH};
    HBRUSH br = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    FillRect(static_cast<HDC>(gPort.dc), &all, br);
    DeleteObject(br);
  };
  // One more than the largest 24-bit colour, 0xFFFFFF. Keeping only the low 24 bits leaves 0.
  uint32_t transparent = 0x1000000;
  // Without the transparent flag the colour is masked to black.
  fill();
  EXPECT_EQ(ODisplayVal(h, box, nullptr, &transparent), 0);
  EXPECT_EQ(PanelObj<CosmeticObject>(h, swatch)->background, 0u);
  // With it: a white swatch and the black "T".
  ObjHdr(h, box)->flags |= 0x100000;
  fill();
  // Old and new value have the same low 24 bits, both 0, yet the box must be drawn. The comparison
  // has to see the bit above the colour.
  uint32_t black = 0;
  EXPECT_EQ(ODisplayVal(h, box, &black, &transparent), 0);
  auto px = drawtest::ReadPort(kW, kH);
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("colorbox-transparent"));
  auto at = [&](int x, int y) { return px[size_t(y * kW + x)]; };
  // The swatch covers x 10 to 49 and y 10 to 29. Column 30 is its middle, so it meets the bar near
  // the top and the stem further down.
  EXPECT_EQ(at(30, 11), 0x000000u);  // the bar of the T
  EXPECT_EQ(at(30, 20), 0x000000u);  // its stem
  EXPECT_EQ(at(15, 25), 0xFFFFFFu);  // the white swatch
  EXPECT_EQ(at(5, 5), 0x808080u);    // nothing outside it
  // The same colour again: nothing drawn.
  fill();
  EXPECT_EQ(ODisplayVal(h, box, &transparent, &transparent), 0);
  // The port was painted grey again, and this pixel lies inside the swatch. It would be white if
  // the box had been drawn.
  EXPECT_EQ(drawtest::ReadPort(kW, kH)[size_t(20 * kW + 15)], 0x808080u);
}

TEST_F(PanelDisplayTest, ControllerPassesTheDataSpaceRangeStatus) {
  ObjHeap h = heap();
  const ObjID num = Control(kClassNumeric, kTDI32);
  const ObjID dco = ObjHdr(h, num)->owner;
  uInt16 seen = 0;
  // Takes the numeric's place so that its range word can be read during the call. The suppressed
  // bit is gone once the controller returns, so reading it afterwards would miss it.
  SpyClass spy(kSpyPart + 1, kClassNumeric);
  spy.Answer(oDisplayVal, [&](const SpyCall& c) {
    seen = PanelObj<DataDisplayObject>(c.heap, c.object)->rangeWord;
    return 0;
  });
  ObjSetClass(h, num, spy.id());
  Handle ds = DZNewHandleClear(64);
  ASSERT_NE(ds, nullptr);
  // The panel's own data space is put back at the end, before the test's handle is disposed, so
  // the panel never keeps a disposed handle.
  const Handle saved = PanelObj<FrontPanelObject>(h, vp_.top())->dataSpace;
  PanelObj<FrontPanelObject>(h, vp_.top())->dataSpace = ds;
  // In the second row both words have bit 0x4, so nothing changed and the control sees the
  // suppressed bit. In the third the bit is gone from the data space: 0x104 becomes 0x100 and the
  // range part may update.
  static constexpr struct {
    uInt16 before;  // the controller's status word
    uInt32 word;    // the data-space word at the control's offset
    uInt16 after;
    bool suppressed;
    // clang-format off
  } kCases[] = {
      {0x100, 0x4, 0x104, false},        // became out of range: the range part is updated
      {0x104, 0x4, 0x104, true},         // stayed: suppressed for this display
      {0x104, 0x0, 0x100, false},        // back in range
      {0x100 | 0x200, 0x4, 0x300, false},  // another mode: the status is not taken
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.before);
    PanelObj<FPDataControllerObject>(h, dco)->dco.status = int16(c.before);
    std::memcpy(*ds + 4, &c.word, 4);
    int32 v = 0;
    (void)ODisplayVal(h, dco, nullptr, &v);
    EXPECT_EQ(uInt16(PanelObj<FPDataControllerObject>(h, dco)->dco.status), c.after);
    EXPECT_EQ((seen & kRangeSuppressed) != 0, c.suppressed);
    EXPECT_EQ(PanelObj<DataDisplayObject>(h, num)->rangeWord & kRangeSuppressed, 0);
  }
  // The control returns to its real class while the spy, a local, still exists.
  ObjSetClass(h, num, kClassNumeric);
  PanelObj<FrontPanelObject>(h, vp_.top())->dataSpace = saved;
  DZDisposeHandle(ds);
}

TEST_F(PanelDisplayTest, DisplayObjValueWithoutWindowReturnsAtOnce) {
  ObjHeap h = heap();
  const ObjID num = Control(kClassNumeric, kTDI32);
  (void)Part(num, kSpyText, kPartTextDisplay);
  // The precondition of the first half: without a window the call returns 0 before any part is
  // asked.
  ASSERT_EQ(HeapRoot(h)->window, nullptr);
  int32 v = 5;
  EXPECT_EQ(DisplayObjValue(h, num, nullptr, &v), 0);
  EXPECT_TRUE(panelkit::SpyLog().empty());
  // A VI that always displays: shown through the hidden root window.
  (*vp_.vi())->state |= 0x8000;
  EXPECT_EQ(DisplayObjValue(h, num, nullptr, &v), 0);
  (*vp_.vi())->state &= ~0x8000u;
  // A single entry: the text comes from the second call, the first added none.
  EXPECT_EQ(texts_, std::vector<std::string>{"5"});
}

TEST_F(PanelDisplayTest, DDOCheckReplyLaysOutAroundThePart) {
  ObjHeap h = heap();
  SpyClass spy(kSpyPart + 2, kClassNumeric);
  // Of the bits used here, 0x80 leads to a layout, while 0 and 0x8 return at once. The
  // invalidations come in pairs, or not at all. The range word matters only as a mode: 0x100 asks
  // for the redraw, 0x300 does not.
  static constexpr struct {
    int32 bits;
    int32 partId;
    bool anchored;  // a part follows the part id
    uInt16 range;   // the control's range word
    bool scale;     // DDOCheckReplyScale
    int32 invals;   // oInval calls around the re-layout
    int32 layouts;  // oSetBounds calls
    bool logged;
    // clang-format off
  } kCases[] = {
      {0, 10, true, 0, false, 0, 0, false},           // nothing to do
      {0x8, 10, true, 0, false, 0, 0, false},         // no size change
      {0x80, 10, false, 0, false, 0, 1, false},       // re-layout only
      {0x80, 10, true, 0, false, 2, 1, false},        // a part follows it: redrawn around
      {0x80, 10, false, 0x100, false, 2, 1, false},   // range-checked: redrawn
      {0x80, 10, false, 0x300, false, 0, 1, false},   // another mode: not
      {0x80, 81, false, 0, false, 0, 1, true},        // a bad id is logged and still laid out
      {0x80, 8000, true, 0, false, 2, 1, true},
      {0x80, 45, false, 0, true, 2, 1, false},        // a scale always redraws around 45, 40, 27
      {0x80, 12, false, 0x100, true, 0, 1, false},    // ... and ignores the range mode
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bits << " part " << c.partId);
    panelkit::SpyLog().clear();
    const ObjID obj = Control(kClassNumeric, kTDI32);
    const ObjID p = Part(obj, kSpyText, 22);
    // Makes the part follow the id under test, so that moving that id affects another part.
    if (c.anchored) ObjHdr(h, p)->anchorPartId = int16(c.partId);
    PanelObj<DataDisplayObject>(h, obj)->rangeWord = c.range;
    // The control is built as a plain numeric and becomes a spy just before the call, so its
    // oInval and oSetBounds calls land in the log.
    ObjSetClass(h, obj, spy.id());
    testkit::DebugCapture log;
    const int32 got =
        c.scale ? DDOCheckReplyScale(h, obj, 0, c.partId, c.bits) : DDOCheckReply(h, obj, 0, c.partId, c.bits);
    // The reply bits come back unchanged whether or not a layout was done.
    EXPECT_EQ(got, c.bits);
    EXPECT_EQ(Calls(obj, oInval), c.invals);
    EXPECT_EQ(Calls(obj, oSetBounds), c.layouts);
    // The log was cleared for this row, so entry 0 belongs to it. The part id is handed on even
    // when it was reported as bad.
    if (c.layouts) { EXPECT_EQ(int32(SpyCalls(oSetBounds)[0].args[1]), c.partId); }
    EXPECT_EQ(log.Lines().size(), c.logged ? 1u : 0u);
    if (c.logged && !log.Lines().empty()) {
      EXPECT_NE(log.Lines()[0].find("bad partID in DDOCheckReply"), std::string::npos);
    }
    ObjSetClass(h, obj, kClassNumeric);
  }
}

TEST_F(PanelDisplayTest, DCOCheckReplyMarksTheSlotAndTheStatus) {
  ObjHeap h = heap();
  const ObjID num = Control(kClassNumeric, kTDI32);
  const ObjID dco = ObjHdr(h, num)->owner;
  Handle ds = DZNewHandleClear(64);
  const Handle saved = PanelObj<FrontPanelObject>(h, vp_.top())->dataSpace;
  PanelObj<FrontPanelObject>(h, vp_.top())->dataSpace = ds;
  // With 0x8 the slot is marked with 2 in each case. Bit 0x1000 decides the status: without it
  // 0x104 drops to 0x100, with it 0x100 becomes 0x104. A status of 0x300 keeps its value, though
  // its slot is still marked.
  static constexpr struct {
    int32 bits;
    uInt16 before, after;
    uInt32 slot;  // the slot's flags word afterwards
    // clang-format off
  } kCases[] = {
      {0, 0x104, 0x104, 0},
      {0x2, 0x104, 0x104, 0},          // not a data change
      {0x8, 0x104, 0x100, 2},          // in range now
      {0x1008, 0x100, 0x104, 2},       // out of range
      {0x1008, 0x300, 0x300, 2},       // another mode: status untouched
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bits);
    // Clears the mark left by the row before, which would otherwise hide a missing one.
    std::memset(*ds, 0, 64);
    PanelObj<FPDataControllerObject>(h, dco)->dco.status = int16(c.before);
    EXPECT_EQ(DCOCheckReply(h, dco, num, c.bits), c.bits);
    EXPECT_EQ(uInt16(PanelObj<FPDataControllerObject>(h, dco)->dco.status), c.after);
    uInt32 w;
    // Offset 4 is the itemOffset that Control() gave the controller.
    std::memcpy(&w, *ds + 4, 4);
    EXPECT_EQ(w, c.slot);
  }
  PanelObj<FrontPanelObject>(h, vp_.top())->dataSpace = saved;
  DZDisposeHandle(ds);
}

TEST_F(PanelDisplayTest, FPCheckReplyNotesRangeAndBounds) {
  ObjHeap h = heap();
  const ObjID fp = vp_.top();
  const ObjID ind = Control(kClassNumeric, kTDI32);
  ObjHdr(h, ind)->flags |= kObjIndicator;
  PanelObj<DataDisplayObject>(h, ind)->rangeWord = 0x100;
  // The panel starts with all three bits clear, so a bit found set later was set by the reply.
  ObjHdr(h, fp)->flags &= ~(kObjCtlOutOfRange | kObjIndOutOfRange | 0x80000u);
  EXPECT_EQ(FPCheckReply(h, fp, ind, 0x1008), 0x1008);
  // The object is an indicator, so the panel notes it under the indicator bit and leaves the
  // control bit alone.
  EXPECT_NE(ObjHdr(h, fp)->flags & kObjIndOutOfRange, 0u);
  EXPECT_EQ(ObjHdr(h, fp)->flags & kObjCtlOutOfRange, 0u);
  EXPECT_EQ(PanelObj<DataDisplayObject>(h, fp)->rangeWord & kRangeStatusMask, kRangeOutOfRange);
  EXPECT_EQ(ObjHdr(h, fp)->flags & 0x80000, 0u);
  // Changed bounds are noted without an object: 0 is accepted as its id here.
  EXPECT_EQ(FPCheckReply(h, fp, 0, 0x400), 0x400);
  EXPECT_NE(ObjHdr(h, fp)->flags & 0x80000, 0u);
  EXPECT_EQ(FPCheckReply(h, fp, ind, 0), 0);
}

TEST_F(PanelDisplayTest, DefaultColourTests) {
  ObjHeap h = heap();
  const ObjID obj = Control(kClassBoolean, kTDBoolean);
  EXPECT_FALSE(IsDefaultColor300(h, obj));  // no part
  const ObjID p9 = Part(obj, kClassCosmetic, 9);
  const ObjID p10 = Part(obj, kClassCosmetic, 10);
  // The high half of the word holds the negated picture number, the low half the code looked up
  // for it. For 300 the high half is 0xFED4, for 301 it is 0xFED3.
  PanelObj<CosmeticObject>(h, p9)->picture = (uInt32(-300) << 16) | LookupPictCode(300);
  PanelObj<CosmeticObject>(h, p10)->picture = (uInt32(-300) << 16) | LookupPictCode(300);
  EXPECT_TRUE(IsDefaultColor300(h, obj));
  EXPECT_FALSE(IsDefaultColor301(h, obj));  // part 10 holds picture 300, not 301
  // Only part 10 changes. Part 9 still holds picture 300, which the 301 test accepts.
  PanelObj<CosmeticObject>(h, p10)->picture = (uInt32(-301) << 16) | LookupPictCode(301);
  EXPECT_TRUE(IsDefaultColor301(h, obj));
  EXPECT_FALSE(IsDefaultColor302(h, obj));
  // A colour list without entries counts as only default colours.
  const ObjID list = Part(obj, kClassMultiCosmetic, 21);
  PanelObj<MultiCosmeticObject>(h, list)->count = 0;
  EXPECT_TRUE(HasOnlyDefaultColors(h, obj));
}

// ---- The picture control ----

class PictureControlTest : public PanelDisplayTest {
 protected:
  // The base has to run first, since it sets up the port and the spies. Then come a picture
  // control with one content part and, in good_, a valid picture stream that the tests use whole
  // or damaged.
  void SetUp() override {
    PanelDisplayTest::SetUp();
    pict_ = Control(kClassPicture, kTDHandle, Rect{0, 0, 60, 100});
    content_ = Part(pict_, kClassCosmetic, kContentRectID, Rect{10, 10, 50, 90});
    PanelObj<CosmeticObject>(heap(), content_)->picture = 0;
    ObjHdr(heap(), content_)->flags |= 0x2;
    // A recorded drawing: a red rectangle in the picture's own coordinates.
    ImageNumber rec = 0;
    (void)panelkit::RecordDrawing(
        window_, Rect{0, 0, 40, 80},
        [] {
          // Covers x 5 to 44 and y 5 to 24. With the content part's corner at (10, 10), it lands
          // on x 15 to 54 and y 15 to 34 of the port.
          Rect r{5, 5, 25, 45};
          (void)DSelectNormPen(0xFF0000, 0xFF0000);
          (void)DPaintRect(&r);
        },
        &rec);
    ASSERT_NE(rec, 0);
    ImageEntry e{};
    ASSERT_TRUE(IGetEntry(rec, &e));
    Handle src = reinterpret_cast<Handle>(uintptr_t(e.data1));
    // The recording starts with a length that does not count its own four bytes, hence the 4 + len
    // below. The bytes are copied out because the recording is disposed right after.
    uInt32 len;
    std::memcpy(&len, *src, 4);
    good_.assign(*src, *src + 4 + len);
    (void)IDispose(rec);
  }
  void TearDown() override {
    (void)OUnload(heap(), pict_);
    // The control is unloaded before its values are disposed, and the base comes last: it counts
    // the objects, and a cache still held would show up there.
    for (Handle h : values_) DZDisposeHandle(h);
    PanelDisplayTest::TearDown();
  }
  // Makes a picture value from the bytes. The fixture keeps the handle and disposes it in
  // TearDown, so tests must not.
  Handle Value(const std::vector<char>& bytes) {
    Handle h = DZNewHandle(int32(bytes.size()));
    // An empty vector may have a null data pointer, so the copy is skipped for it.
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    values_.push_back(h);
    return h;
  }
  static void Fill() {
    RECT all{0, 0, kW, kH};
    HBRUSH br = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    FillRect(static_cast<HDC>(gPort.dc), &all, br);
    DeleteObject(br);
  }
  // The image number of the control's cache, where 0 means there is none.
  ImageNumber Cache() const { return ImageNumber(PanelObj<PictureObject>(heap(), pict_)->word40); }
  ObjID pict_ = 0, content_ = 0;
  std::vector<char> good_;
  std::vector<Handle> values_;
};

TEST_F(PictureControlTest, DisplayRendersThroughTheCache) {
  ObjHeap h = heap();
  Handle v = Value(good_);
  Fill();
  EXPECT_EQ(ODisplayVal(h, pict_, nullptr, &v), 0);
  auto px = drawtest::ReadPort(kW, kH);
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("picture-control"));
  auto at = [&](int x, int y) { return px[size_t(y * kW + x)]; };
  EXPECT_EQ(at(20, 20), 0xFF0000u);  // (5,5) of the picture at the content's corner
  // The last red pixel: 10 + 44 across and 10 + 24 down.
  EXPECT_EQ(at(54, 34), 0xFF0000u);
  EXPECT_EQ(at(56, 36), 0x808080u);  // past the rectangle: the content part does not erase
  EXPECT_EQ(at(5, 5), 0x808080u);
  const ImageNumber cache = Cache();
  EXPECT_NE(cache, 0);
  // The draw copies the cache it has.
  Fill();
  (void)ODraw(h, pict_, &v, 0, kDrawNormal);
  // The same image number as before, so the draw did not build a new cache.
  EXPECT_EQ(Cache(), cache);
  EXPECT_EQ(drawtest::ReadPort(kW, kH)[size_t(20 * kW + 20)], 0xFF0000u);
  // Unloading frees it.
  (void)OUnload(h, pict_);
  EXPECT_EQ(Cache(), 0);
}

TEST_F(PictureControlTest, FlagsChooseCacheAndErase) {
  ObjHeap h = heap();
  // Two separate results: a picture can reach the port with no cache left behind, as the second
  // and fourth rows show.
  static constexpr struct {
    uInt32 content;  // the content part's flags
    uInt32 control;  // the control's
    bool cached;     // a cache exists after a draw
    bool painted;    // the picture reached the port
    // clang-format off
  } kCases[] = {
      {0x2, 0, true, true},
      {0x2, 0x20000, false, true},        // never cached: drawn straight
      {0x2, 0x10000 | 0x20000, true, true},   // on screen (a port of the display): through the cache
      {0, 0, false, true},
      {0x2 | 0x4, 0, true, true},         // overlapped content: drawn by the draw anyway
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.content << " " << c.control);
    (void)OUnload(h, pict_);
    // Both flag words are replaced, not added to, so nothing carries over from SetUp or from the
    // row before.
    ObjHdr(h, content_)->flags = c.content;
    ObjHdr(h, pict_)->flags = c.control;
    Handle v = Value(good_);
    Fill();
    (void)ODraw(h, pict_, &v, 0, kDrawNormal);
    EXPECT_EQ(Cache() != 0, c.cached);
    EXPECT_EQ(drawtest::ReadPort(kW, kH)[size_t(20 * kW + 20)] == 0xFF0000u, c.painted);
  }
}

TEST_F(PictureControlTest, DisplayInvalidatesWhenGreyedOrOverlapped) {
  ObjHeap h = heap();
  Handle v = Value(good_);
  ObjHdr(h, pict_)->flags |= kObjGreyed;
  EXPECT_EQ(ODisplayVal(h, pict_, nullptr, &v), kDisplayInvalidated);
  // A greyed control leaves the work to the later draw and does not even build the cache.
  EXPECT_EQ(Cache(), 0);
  ObjHdr(h, pict_)->flags &= ~kObjGreyed;
  ObjHdr(h, content_)->flags |= 0x4;  // overlapped: the cache alone is refreshed
  Fill();
  EXPECT_EQ(ODisplayVal(h, pict_, nullptr, &v), kDisplayInvalidated);
  EXPECT_NE(Cache(), 0);
  // The cache was refreshed but the port keeps its grey.
  EXPECT_EQ(drawtest::ReadPort(kW, kH)[size_t(20 * kW + 20)], 0x808080u);
}

TEST_F(PictureControlTest, BadStreamsShowTheContentPartOnly) {
  ObjHeap h = heap();
  ASSERT_GT(good_.size(), 12u);
  // Keeps the first cut bytes of the good stream. A cut of 2 splits the length word, 4 leaves the
  // length alone, and 5 adds a single byte of data.
  auto with = [&](size_t cut) { return std::vector<char>(good_.begin(), good_.begin() + long(cut)); };
  std::vector<char> pastEnd = good_;
  // The stored length claims far more bytes than the handle holds.
  const uInt32 huge = 0x7FFFFFF0;
  std::memcpy(pastEnd.data(), &huge, 4);
  std::vector<char> bogus = good_;
  // Starts at 4 so that the length stays correct and only the records are garbage.
  for (size_t i = 4; i < bogus.size(); ++i) bogus[i] = char(0xA5 ^ i);
  // A recorded image draw names a live image number: stored bytes must not be trusted with it.
  std::vector<char> live;
  {
    ImageNumber rec = 0, inner = 0;
    Rect b{0, 0, 10, 10};
    ASSERT_EQ(INewOffscreen(window_, &b, 24, &inner), kNoErr);
    (void)panelkit::RecordDrawing(
        window_, Rect{0, 0, 40, 80},
        [&] {
          Rect r{0, 0, 10, 10};
          (void)IDraw(inner, &r, &r, kBlack, kWhite, kBlack, kWhite);
        },
        &rec);
    ImageEntry e{};
    ASSERT_TRUE(IGetEntry(rec, &e));
    Handle src = reinterpret_cast<Handle>(uintptr_t(e.data1));
    uInt32 len;
    std::memcpy(&len, *src, 4);
    live.assign(*src, *src + 4 + len);
    (void)IDispose(rec);
    (void)IDispose(inner);
  }
  // The order matters: the pixel check in the loop picks streams by size, up to 5 bytes for
  // entries 0 to 3, and by index, from 7 on for the last two. A stream inserted before those
  // shifts the check.
  const std::vector<std::vector<char>> kStreams = {
      {}, with(2), with(4), with(5), with(good_.size() / 2), with(good_.size() - 1), pastEnd, bogus, live,
  };
  // One good display first: the pens it selects stay current and are not counted as leaks.
  Handle first = Value(good_);
  (void)ODisplayVal(h, pict_, nullptr, &first);
  (void)OUnload(h, pict_);
  const int32 images = DHostObjectCount();
  for (size_t i = 0; i < kStreams.size(); ++i) {
    SCOPED_TRACE(i);
    (void)OUnload(h, pict_);
    Handle v = Value(kStreams[i]);
    Fill();
    testkit::DebugCapture quiet;
    // Running out of memory is the one result bit tolerated for a damaged stream.
    EXPECT_EQ(ODisplayVal(h, pict_, nullptr, &v) & ~kDisplayNoMemory, 0);
    (void)ODraw(h, pict_, &v, 0, kDrawNormal);
    // Only whole records are replayed: a cut stream may still show its first rectangle.
    if (kStreams[i].size() <= 5 || i >= 7) { EXPECT_NE(drawtest::ReadPort(kW, kH)[size_t(20 * kW + 20)], 0xFF0000u); }
    (void)OUnload(h, pict_);
    // Counted after each stream, so an image left behind is reported with the stream that caused
    // it.
    EXPECT_EQ(DHostObjectCount(), images);
  }
  Handle none = nullptr;
  EXPECT_EQ(ODisplayVal(h, pict_, nullptr, &none), 0);
  (void)OUnload(h, pict_);
  EXPECT_EQ(DHostObjectCount(), images);
}

TEST(RangeStatusTest, CompareRangeStatus) {
  // The answers are 0 for back in range, 1 for newly out of range and 2 for no change. The rows
  // fit one rule: out of range means 0x4 set without 0x8. So 4 to 8 gives 0, and 0x100 to 0x10C
  // gives 2, because 0x10C has both bits.
  static constexpr struct {
    uInt32 before, after;
    int32 answer;
  } kCases[] = {{4, 4, 2}, {0, 4, 1}, {4, 8, 0}, {8, 0, 2}, {0x104, 0x100, 0}, {0x100, 0x10C, 2}};
  for (const auto& c : kCases) EXPECT_EQ(CompareRangeStatus(c.before, c.after), c.answer) << c.before << " " << c.after;
}

}  // namespace
