// Blinking: the blink list and count of a running VI's panel, the timer ticks that flip the phase
// (timer events sent to the root handler), the pixels of a blinking numeric in both phases on a
// 24-bit offscreen port, and the stored blink lists that a loaded panel brings.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "color.h"
#include "drawmgr.h"
#include "eventq.h"
#include "fpinit.h"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "osupport.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "qxinit.h"
#include "qxmain.h"
#include "resource.h"
#include "testkit.h"
#include "window.h"

namespace {

constexpr int32 kW = 120, kH = 60;
constexpr int32 kTimer = kBlinkTimerBase + 1;
constexpr int32 kSpyPart = 154;

class BlinkTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    WDisposeEventQueue();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WInitInternalWindows();
    testkit::ClearAlerts();
    BlinkInit();
    (void)DMgrInit();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    Clear();
    ASSERT_NE(vp_.vi(), nullptr);
    heap_ = vp_.heap();
    HeapRoot(heap_)->contentRect = Rect{0, 0, kH, kW};
    static const uInt8 kNumeric[] = "\x07Numeric";
    num_ = NewPanelObject(heap_, Point{20, 30}, MakeResType("DDO "), kNumeric, 0, 3000);
    ASSERT_NE(num_, 0u);
  }
  void TearDown() override {
    (void)WKillTimer(kWRootWindow, kTimer);
    (*vp_.vi())->state &= ~0xAu;
    BlinkInit();
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DMgrFinish();
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    WDisposeEventQueue();
    ImageTableTest::TearDown();
  }
  void Clear() {
    RECT all{0, 0, kW, kH};
    HBRUSH b = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    FillRect(static_cast<HDC>(gPort.dc), &all, b);
    DeleteObject(b);
  }
  static int32 Tick() {
    WEvent ev{};
    ev.code = weTimer;
    ev.window = WRootWindow();
    ev.data[0] = uInt32(kTimer);
    return RunTimeEventHandler(&ev, 0);
  }
  static bool TimerArmed() { return WFindTimer(WRootWindow(), kTimer) >= 0; }
  uInt32 Count() const { return BlinkSlotRecord(1)->count; }
  void Run(bool on) {
    if (on) (*vp_.vi())->state |= 0x2;
    else (*vp_.vi())->state &= ~0xAu;
  }
  panelkit::RunTimeFile rt_;
  panelkit::VIPanel vp_;
  ObjHeap heap_ = nullptr;
  ObjID num_ = 0;
  ImageNumber port_ = 0;
};

// On twice counts once and arms the timer once; off for an object that does not blink changes
// nothing; the last object off asks the timer to stop.
TEST_F(BlinkTest, StartingAndStoppingKeepTheCount) {
  uInt16 on = 0x8000, off = 0;
  BlinkSetAttr(heap_, num_, &on);
  BlinkSetAttr(heap_, num_, &on);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(BlinkGetSlot(heap_, num_), 1);
  EXPECT_EQ(OListCount(heap_, HeapRoot(heap_)->blinkList), 1);
  EXPECT_TRUE(TimerArmed());
  EXPECT_EQ(VIPanelBlinks(vp_.vi()), 1);
  static const uInt8 kLabel[] = "\x07Numeric";
  const ObjID other = NewPanelObject(heap_, Point{40, 30}, MakeResType("DDO "), kLabel, 0, 3000);
  BlinkSetAttr(heap_, other, &off);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(BlinkSlotRecord(1)->stopRequested, 0u);
  BlinkSetAttr(heap_, num_, &off);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(BlinkGetSlot(heap_, num_), 0);
  EXPECT_EQ(BlinkSlotRecord(1)->stopRequested, 1u);
  EXPECT_EQ(VIPanelBlinks(vp_.vi()), 0);
}

// An element display inside an array does not blink on its own; a heap that is not a kind-2
// front panel is refused.
TEST_F(BlinkTest, ArrayElementsAndOtherHeapsAreRefused) {
  const ObjID array = ObjNew(heap_, int32(sizeof(DataDisplayObject)), kClassArray);
  ASSERT_NE(array, 0u);
  ObjHdr(heap_, array)->owner = ObjHdr(heap_, num_)->owner;
  ObjHdr(heap_, num_)->owner = array;
  uInt16 on = 0x8000;
  BlinkSetAttr(heap_, num_, &on);
  EXPECT_EQ(Count(), 0u);
  EXPECT_FALSE(TimerArmed());
  ObjHdr(heap_, num_)->owner = ObjHdr(heap_, array)->owner;

  panelkit::PanelBuilder other;  // a front panel without a VI
  const ObjID n = other.AddControl(kClassNumeric, Rect{0, 0, 20, 40});
  BlinkSet(other.heap(), n, 1);
  EXPECT_EQ(BlinkGetSlot(other.heap(), n), 0);
  EXPECT_EQ(Count(), 0u);
}

// Ticks flip the phase and re-arm only while the VI runs; a panel without a shown window is not
// drawn but its VI keeps the timer; the last object stopped in phase 35 is restored at the next
// tick, which leaves the timer stopped.
TEST_F(BlinkTest, TimerTicks) {
  BlinkSet(heap_, num_, 1);
  ASSERT_TRUE(TimerArmed());
  Run(true);
  (void)WKillTimer(kWRootWindow, kTimer);
  (void)Tick();
  EXPECT_EQ(BlinkSlotRecord(1)->phase, kBlinkPhaseBlink);
  EXPECT_TRUE(TimerArmed());
  EXPECT_EQ(BlinkState(heap_, num_, kDrawNormal), kDrawBlinkOn);
  (void)WKillTimer(kWRootWindow, kTimer);
  (void)Tick();
  EXPECT_EQ(BlinkSlotRecord(1)->phase, kBlinkPhaseNormal);
  EXPECT_EQ(BlinkState(heap_, num_, kDrawNormal), kDrawBlinkOff);
  (void)Tick();  // phase 35 again
  BlinkSet(heap_, num_, 0);
  EXPECT_EQ(BlinkSlotRecord(1)->stopRequested, 1u);
  (void)Tick();
  EXPECT_EQ(BlinkSlotRecord(1)->phase, kBlinkPhaseNormal);
  EXPECT_EQ(BlinkSlotRecord(1)->stopRequested, 0u);
  EXPECT_FALSE(TimerArmed());  // the stop holds although the VI still runs
  // Without a running VI a tick does not re-arm the timer.
  BlinkSet(heap_, num_, 1);
  Run(false);
  (void)WKillTimer(kWRootWindow, kTimer);
  (void)Tick();
  EXPECT_FALSE(TimerArmed());
  EXPECT_EQ(BlinkState(heap_, num_, kDrawNormal), kDrawNormal);
}

// The value-drawing blink method (a ring's) draws only the blinkable parts, in mode 1 for event 45 and 2 for
// event 44; with a transparent "blinkBG" the blink phase invalidates those parts instead; a hidden
// object gets nothing.
TEST_F(BlinkTest, ARingsBlinkSendsItsBlinkablePartsTheirMode) {
  panelkit::SpyClass spy(kSpyPart, kClassCosmetic);
  panelkit::PanelBuilder p;
  const ObjID n = p.AddControl(kClassRing, Rect{0, 0, 40, 80});
  const ObjID display = p.AddPart(n, kSpyPart, kPartTextDisplay, 0, Rect{10, 10, 30, 70});
  (void)p.AddPart(n, kSpyPart, int16(kContentRectID), 0, Rect{0, 0, 40, 80});
  int32 value = 0;
  const struct Case {
    const char* what;
    int32 event;
    uInt32 back;
    int32 slot;  // the message the display part gets, with its mode
    int32 mode;
  } kCases[] = {
      {"blink phase", kBlinkEventBlink, 0xFF0000, oDraw, kDrawBlinkOn},
      {"normal phase", kBlinkEventNormal, 0xFF0000, oDraw, kDrawBlinkOff},
      {"transparent blink background", kBlinkEventBlink, kTransparent, oInval, 0},
      {"transparent, normal phase", kBlinkEventNormal, kTransparent, oDraw, kDrawBlinkOff},
  };
  const uInt32 saved = gQXPrefs[kPrefBlinkBG];
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gQXPrefs[kPrefBlinkBG] = c.back;
    panelkit::SpyLog().clear();
    (void)OBlink(p.heap(), n, &value, c.event);
    ASSERT_EQ(panelkit::SpyLog().size(), 1u);
    EXPECT_EQ(panelkit::SpyLog()[0].object, display);
    EXPECT_EQ(panelkit::SpyLog()[0].slot, c.slot);
    // ODraw (heap, object, value, 0, mode): the mode is the third word after the object.
    if (c.slot == oDraw) { EXPECT_EQ(int32(panelkit::SpyLog()[0].args[2]), c.mode); }
  }
  gQXPrefs[kPrefBlinkBG] = saved;
  ObjHdr(p.heap(), n)->flags |= kObjHidden;
  panelkit::SpyLog().clear();
  (void)OBlink(p.heap(), n, &value, kBlinkEventBlink);
  EXPECT_TRUE(panelkit::SpyLog().empty());
}

// A numeric made from the run-time's template blinks by its pixels: in the blink phase its
// display takes the "blinkBG" colour behind its digits, in the normal phase its own white again;
// nothing outside the control changes.
TEST_F(BlinkTest, ANumericsBlinkShowsInItsDisplaysPixels) {
  const ObjID display = OFindPart(heap_, num_, kPartTextDisplay, 0);
  ASSERT_NE(display, 0u);
  const Rect d = ObjHdr(heap_, display)->bounds;
  const Rect whole = ObjHdr(heap_, num_)->bounds;
  double value = 0;
  const uInt32 savedBack = gQXPrefs[kPrefBlinkBG];
  gQXPrefs[kPrefBlinkBG] = 0x00C000;
  auto count = [&](uInt32 color, const Rect& r) {
    const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
    int32 n = 0;
    for (int32 y = r.top; y < r.bottom; ++y)
      for (int32 x = r.left; x < r.right; ++x) n += px[size_t(y * kW + x)] == color;
    return n;
  };
  const Rect outside{0, 0, int16(whole.top), int16(kW)};
  (void)OBlink(heap_, num_, &value, kBlinkEventBlink);
  const int32 area = RectWidth(&d) * RectHeight(&d);
  EXPECT_GT(count(0x00C000, d), area / 2) << "the blink colour behind the digits";
  EXPECT_EQ(count(0x00C000, outside), 0);
  (void)OBlink(heap_, num_, &value, kBlinkEventNormal);
  EXPECT_EQ(count(0x00C000, d), 0);
  EXPECT_GT(count(0xFFFFFF, d), area / 2);
  gQXPrefs[kPrefBlinkBG] = savedBack;
}

// A stored blink list keeps only display objects of the heap, once each; a panel disposed while
// its objects blink gives its count back.
TEST_F(BlinkTest, StoredBlinkListsAreChecked) {
  static const uInt8 kLabel[] = "\x05Label";
  const ObjID label = NewPanelObject(heap_, Point{40, 60}, MakeResType("COSM"), kLabel, 0, 128);
  const ObjID freed = ObjNew(heap_, 40, kClassNumeric);
  ObjDispose(heap_, freed);
  const ObjID beyond = ObjID(AZGetHandleSize(reinterpret_cast<Handle>(heap_)) + 64);
  const struct Case {
    const char* what;
    std::vector<ObjID> entries;
    int32 kept;
    // clang-format off
  } kCases[] = {
      {"a good entry", {num_}, 1},
      {"a freed block", {freed, num_}, 1},
      {"a label", {label}, 0},
      {"beyond the heap", {beyond, num_}, 1},
      {"a duplicate", {num_, num_}, 1},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    BlinkInit();
    ObjID list = ObjNew(heap_, 4, kClassList);
    ASSERT_NE(list, 0u);
    for (ObjID e : c.entries) ASSERT_EQ(OListInsert(heap_, &list, e, kOListAppend), kNoErr);
    HeapRoot(heap_)->blinkList = list;
    EXPECT_EQ(BlinkScanHeap(heap_), c.kept);
    EXPECT_EQ(Count(), uInt32(c.kept));
    EXPECT_EQ(OListCount(heap_, HeapRoot(heap_)->blinkList), c.kept);
    EXPECT_EQ(BlinkGetSlot(heap_, num_), c.kept != 0 ? 1 : 0);
  }
  // A word that names no list.
  BlinkInit();
  HeapRoot(heap_)->blinkList = beyond;
  EXPECT_EQ(BlinkScanHeap(heap_), 0);
  EXPECT_EQ(HeapRoot(heap_)->blinkList, 0u);
  // Unloading gives the count back and asks the timer to stop.
  BlinkSet(heap_, num_, 1);
  EXPECT_EQ(Count(), 1u);
  BlinkUnloadHeap(heap_);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(BlinkSlotRecord(1)->stopRequested, 1u);
}

}  // namespace
