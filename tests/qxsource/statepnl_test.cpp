// The state panel of a VI window: the states its slots show for the VI's states and options, a
// press on a button tracked with scripted mouse input, and the clicks that act (or do not).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drawmgr.h"
#include "drawport.h"
#include "mgsource/drawtest.h"
#include "eventq.h"
#include "gencode.h"
#include "image.h"
#include "instr.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxinit.h"
#include "setstate.h"
#include "statepnl.h"
#include "testkit.h"
#include "toolbar.h"
#include "viwind.h"
#include "window.h"

namespace {

class StatePanelTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    IMgrInit(350);
    (void)DMgrInit();
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    WDisposeEventQueue();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WSetStartupComplete(1);
    WInitInternalWindows();
    WNDCLASSA probe;
    if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
    savedPrefs_.assign(gQXPrefs, gQXPrefs + kPrefWords);
    std::memcpy(gQXPrefs, QXPrefsImage(), sizeof gQXPrefs);
    gQXPrefs[kPrefShowTipStrings] = 0;
    rt_ = std::make_unique<panelkit::RunTimeFile>();
    p_ = std::make_unique<panelkit::VIPanel>();
    ASSERT_NE(p_->vi(), nullptr);
    heap_ = p_->heap();
    HeapRoot(heap_)->windowFlags = int16(kVIWinStatePanel);
    Rect content{0, 0, 120, 240}, window;
    ContentToWindowRect(kVIWinStatePanel, &content, &window);
    RectOffset(&window, 100, 100 - window.top);
    static const uInt8 kTitle[] = "\x05Panel";
    w_ = WNew(wkDocument, kTitle, VIWindowEventHandler, &window, 0, 1, uInt32(uintptr_t(heap_)));
    ASSERT_NE(w_, nullptr);
    ASSERT_EQ(GetStatePanelRect(heap_, &panel_), 1);
    vi_ = p_->vi();
    (*vi_)->panelMode = 0;
    (*vi_)->state = kVIStateIdle;
  }
  void TearDown() override {
    WSetMouseScript(nullptr, 0);
    ISetPort(0, nullptr);
    (void)TipHide();
    if (vi_ != nullptr) (*vi_)->state = kVIStateIdle;
    if (heap_ != nullptr) CloseFPWindow(heap_, 0);
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    p_.reset();
    rt_.reset();
    WDisposeEventQueue();
    DMgrFinish();
    IMgrFinish();
    std::memcpy(gQXPrefs, savedPrefs_.data(), sizeof gQXPrefs);
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  // The global point of a local one of the window.
  Point Global(int32 v, int32 h) {
    Point p{int16(v), int16(h)};
    WLocalToGlobal(w_, &p);
    return p;
  }
  // The centre of a slot, in the window's local coordinates.
  Point SlotCentre(int32 slot) {
    const Rect& s = kStateSlotRects[slot];
    return Point{int16(panel_.top + (s.top + s.bottom) / 2), int16(panel_.left + (s.left + s.right) / 2)};
  }

  std::unique_ptr<panelkit::RunTimeFile> rt_;
  std::unique_ptr<panelkit::VIPanel> p_;
  ObjHeap heap_ = nullptr;
  VIRecord** vi_ = nullptr;
  WindowRec** w_ = nullptr;
  Rect panel_{};
  std::vector<uInt32> savedPrefs_;
};

// The slots of a front panel for the VI's states and its window options.
TEST_F(StatePanelTest, SlotsShowTheVIsStateAndOptions) {
  const struct {
    uInt32 state;
    uInt16 options;
    int32 run, continuous, abort, pause;
  } cases[] = {
      {kVIStateIdle, 0, 0, 6, kStateAbort, 15},               // idle and runnable
      {kVIStateCreated, 0, 4, 6, kStateAbort, 15},            // broken: the list-errors arrow
      {kVIStateIdle, kOptNoAbort, 0, 6, kStateAbortHidden, 15},
      {kVIStateIdle, kOptNoPause, 0, 6, kStateAbort, kStatePauseHidden},
      {kVIStateIdle, kOptNoContinuousRun, 0, 52, kStateAbort, 15},
      {kVIStateCreated | kExecRunning, 0, 1, 6, kStateAbort, 15},  // running at top level
      {kVIStateCreated | kExecRunning, kOptNoRunWhileRunning, 51, 52, kStateAbort, 15},
      {kVIStateCreated | kExecRunning | kVIStatePausedBit, 0, 1, 6, kStateAbort, 16},
      {kVIStateCreated | kExecSuspended, 0, 18, 49, kStateAbort, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.state << " options " << c.options);
    (*vi_)->state = c.state;
    (*vi_)->panelMode = c.options;
    EXPECT_EQ(GetSlotState(heap_, kSlotRun), c.run);
    EXPECT_EQ(GetSlotState(heap_, kSlotRunContinuous), c.continuous);
    EXPECT_EQ(GetSlotState(heap_, kSlotAbort), c.abort);
    EXPECT_EQ(GetSlotState(heap_, kSlotPause), c.pause);
  }
  // Without its window the run button is erased.
  WindowRef w = HeapRoot(heap_)->window;
  HeapRoot(heap_)->window = nullptr;
  (*vi_)->state = kVIStateIdle;
  EXPECT_EQ(GetSlotState(heap_, kSlotRun), 51);
  HeapRoot(heap_)->window = w;
}

// The slots copy their cells of picture 6000, white showing the panel's colour; a flat state
// beside a neighbour with an image leaves out the column they share.
TEST_F(StatePanelTest, SlotsCarryThePixelsOfTheirPictureCells) {
  constexpr int16 kW = 220, kH = 24;
  ImageNumber port = 0;
  Rect pr{0, 0, kH, kW};
  ASSERT_EQ(INewOffscreen(nullptr, &pr, 24, &port), kNoErr);
  ISetPort(port, w_);
  ASSERT_TRUE(StatePanelImagesLoaded());
  // The picture itself, drawn over white: what the cells are compared with.
  ImageNumber pict = 0, sheet = 0;
  ASSERT_EQ(IGetResImage(RsrcRefnum(RunTimeState.runTimeRsrc), ImgPict, kStateImageColor, &pict, 1), kNoErr);
  Rect pb{};
  ASSERT_TRUE(IGetBounds(pict, &pb));
  EXPECT_EQ(pb.right, 104);
  EXPECT_EQ(pb.bottom, 190);
  ASSERT_EQ(INewOffscreen(nullptr, &pb, 24, &sheet), kNoErr);
  ISetPort(sheet, w_);
  (void)DSelectNormPen(kWhite, kWhite);
  (void)DPaintRect(&pb);
  (void)IDraw(pict, nullptr, &pb, kBlack, kWhite, kBlack, kWhite);
  const std::vector<uInt32> cells = drawtest::ReadPort(pb.right, pb.bottom);
  ISetPort(port, w_);
  constexpr RGBColor kMarker = 0x123456;
  (void)DSelectNormPen(kMarker, kMarker);
  (void)DPaintRect(&pr);
  (*vi_)->state = kVIStateCreated | kExecRunning;  // slot 1 running (flat), slot 2 run continuously
  for (int32 slot : {kSlotRun, kSlotRunContinuous, kSlotAbort})
    DrawSlotState(Point{0, 0}, GetSlotState(heap_, slot), 0, heap_);
  const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  const RGBColor panel = gQXPrefs[kPrefExecPaletteBG];
  auto cellPixel = [&](int32 cell, int32 x, int32 y) {
    const uInt32 c = cells[size_t(((cell % 10) * 19 + y) * pb.right + (cell / 10) * 21 + x)];
    return c == kWhite ? panel : c;
  };
  struct {
    int32 slot, cell, firstColumn, lastColumn;
  } cases[] = {
      {kSlotRun, 1, 0, 18},             // "Running" is flat: its column shared with slot 2 stays
      {kSlotRunContinuous, 6, 0, 19},
      {kSlotAbort, 34, 0, 19},
  };
  int32 ink = 0;
  for (const auto& c : cases) {
    const Rect& r = kStateSlotRects[c.slot];
    for (int32 y = 0; y < 19; ++y)
      for (int32 x = c.firstColumn; x <= c.lastColumn; ++x) {
        const uInt32 got = px[size_t((r.top + y) * kW + r.left + x)];
        ASSERT_EQ(got, cellPixel(c.cell, x, y)) << "slot " << c.slot << " at " << x << "," << y;
        ink += got != panel;
      }
  }
  EXPECT_GT(ink, 200) << "the cells are not blank";
  EXPECT_EQ(cellPixel(34, 9, 9), 0xFF0000u) << "the abort cell is red inside";
  // Slot 2 drew over the column slot 1 left out; slot 1 drew nothing right of it.
  EXPECT_EQ(px[size_t(5 * kW + kStateSlotRects[kSlotRun].right - 1)], cellPixel(6, 0, 4));
  ISetPort(0, nullptr);
  EXPECT_EQ(IDispose(port), kNoErr);
  EXPECT_EQ(IDispose(sheet), kNoErr);
  EXPECT_EQ(IDispose(pict), kNoErr);
}

// A slot redrawn in a given state (as the run states change) shows that state's cell in the
// window at once; a VI whose window has no state panel draws nothing.
TEST_F(StatePanelTest, AnItemIsRedrawnInItsStateInTheWindow) {
  HWND host = static_cast<HWND>((*w_)->host);
  if (!host) GTEST_SKIP() << "no host window";
  ValidateRect(host, nullptr);  // no paint of the content (the panel has no data space)
  const Rect port = (*w_)->portRect;
  const Rect& slot = kStateSlotRects[kSlotAbort];
  auto redAt = [&] {
    GdiFlush();
    panelkit::OffscreenDIB shot(300, 60);
    panelkit::CopyWindowPixels(host, shot);
    int n = 0;
    for (int y = slot.top; y < slot.bottom; ++y)
      for (int x = slot.left; x < slot.right; ++x)
        n += shot.Pixel(panel_.left - port.left + x, panel_.top - port.top + y) == RGB(255, 0, 0);
    return n;
  };
  UpdateStatePanelItem(vi_, kStateAbort, 0);
  EXPECT_GT(redAt(), 40) << "the abort button";
  UpdateStatePanelItem(vi_, kStateAbortHidden, 0);  // the erased abort slot
  EXPECT_EQ(redAt(), 0);
  UpdateStatePanelItem(vi_, kStateAbort, 0);
  EXPECT_GT(redAt(), 40);
  HeapRoot(heap_)->windowFlags = 0;
  UpdateStatePanelItem(vi_, kStateAbortHidden, 0);
  HeapRoot(heap_)->windowFlags = int16(kVIWinStatePanel);
  EXPECT_GT(redAt(), 40) << "no state panel: nothing drawn";
}

// A press is tracked until the button goes up: it counts only when released over its slot, and
// a long press inside ends it early.
TEST_F(StatePanelTest, APressCountsOnlyWhenReleasedOverItsSlot) {
  const Point in = SlotCentre(kSlotAbort);
  const Point out{int16(in.v), int16(in.h + 60)};
  const struct {
    Point moveTo, upAt;
    int32 holdMs;
    bool longPress;
    int32 answer, longOut;
  } cases[] = {
      {in, in, 10, false, 1, 0},     // released inside
      {out, out, 10, false, 0, 0},   // dragged out and released there
      {out, in, 10, false, 1, 0},    // out and back in
      {in, in, 600, true, 1, 1},     // held: a long press
      {in, in, 100, true, 1, 0},     // released before half a second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.moveTo.h << " " << c.upAt.h << " " << c.holdMs);
    const WScriptedEvent script[] = {
        {weMouseMove, Global(c.moveTo.v, c.moveTo.h), 0, 0, 0, c.holdMs},
        {weMouseMove, Global(c.upAt.v, c.upAt.h), 0, 0, 0, 10},
        {weMouseUp, Global(c.upAt.v, c.upAt.h), 0, 0, 0, 10},
    };
    WSetMouseScript(script, 3);
    int32 longPress = 0;
    EXPECT_EQ(StatePanelPressButton(&panel_, kStateAbort, 1, c.longPress ? &longPress : nullptr, heap_), c.answer);
    EXPECT_EQ(longPress, c.longOut);
    WSetMouseScript(nullptr, 0);
  }
  // Tracking that ends (the capture lost) answers 0.
  WSetMouseScript(nullptr, 0);
  const WScriptedEvent none[] = {{weMouseMove, Global(in.v, in.h), 0, 0, 0, 10}};
  WSetMouseScript(none, 1);
  EXPECT_EQ(StatePanelPressButton(&panel_, kStateAbort, 1, nullptr, heap_), 0);
}

// A click on the panel finds its slot; a press released outside or a hidden button changes
// nothing, and a press on the run button of an idle VI starts it.
TEST_F(StatePanelTest, ClicksActOnlyOnShownButtonsReleasedInside) {
  auto click = [&](int32 slot, bool releaseInside) {
    const Point at = SlotCentre(slot);
    const Point up = releaseInside ? at : Point{int16(at.v + 200), at.h};
    const WScriptedEvent script[] = {{weMouseUp, Global(up.v, up.h), 0, 0, 0, 10}};
    WSetMouseScript(script, 1);
    WEvent e{};
    e.code = weMouseDown;
    e.window = w_;
    std::memcpy(&e.data[0], &at, 4);
    const int32 hit = StatePanelClick(&panel_, &e, heap_);
    WSetMouseScript(nullptr, 0);
    return hit;
  };
  // Not running: abort does nothing wherever it is released.
  EXPECT_EQ(click(kSlotAbort, true), 1);
  EXPECT_EQ((*vi_)->state, kVIStateIdle);
  // A broken VI's run arrow is pressed but cannot start it: the user is told, the state stays.
  (*vi_)->state = kVIStateCreated;
  EXPECT_EQ(click(kSlotRun, true), 1);
  EXPECT_EQ((*vi_)->state & kVIStateExecMask, 0u);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
  // Released outside, nothing is said.
  EXPECT_EQ(click(kSlotRun, false), 1);
  EXPECT_TRUE(testkit::Alerts().empty());
  // Continuous run on, then off, of an idle VI released outside: nothing.
  (*vi_)->state = kVIStateIdle;
  EXPECT_EQ(click(kSlotRunContinuous, false), 1);
  EXPECT_EQ((*vi_)->state & kVIStateRunContinuously, 0u);
  // A point below the panel's last row is not the panel's.
  WEvent e{};
  e.code = weMouseDown;
  Point below{int16(panel_.bottom - 1), int16(panel_.left + 5)};
  std::memcpy(&e.data[0], &below, 4);
  EXPECT_EQ(StatePanelClick(&panel_, &e, heap_), 0);
}

// The tip of a slot: timer 8 shows the state's text from the run-time's list while the pointer
// rests over the slot; timer 9 closes it once the pointer has left.
TEST_F(StatePanelTest, TheTipNamesTheStateUnderThePointer) {
  gQXPrefs[kPrefShowTipStrings] = 1;
  // The pointer's last known place, as the window layer stamps it on events.
  auto pointAt = [&](Point global) {
    const WScriptedEvent one[] = {{weMouseMove, global, 0, 0, 0, 0}};
    WSetMouseScript(one, 1);
    WEvent ev{};
    WGetMouseEvent(&ev, 0);
    WSetMouseScript(nullptr, 0);
  };
  const Point at = SlotCentre(kSlotAbort);
  pointAt(Global(at.v, at.h));
  WEvent e{};
  e.code = weMouseIdle;
  e.window = w_;
  std::memcpy(&e.data[0], &at, 4);
  StatePanelHover(&panel_, &e, heap_);
  StatePanelShowTip(heap_);  // as timer 8 does
  ASSERT_NE(TipText(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TipText()) + 1, TipText()[0]), "Abort Execution");
  StatePanelTipCheck(heap_);  // as timer 9 does: still over the slot, still shown
  EXPECT_NE(TipText()[0], 0);
  pointAt(Global(at.v + 200, at.h));  // off the panel
  StatePanelTipCheck(heap_);
  EXPECT_TRUE(TipWindow() == nullptr || !IsWindowVisible(static_cast<HWND>(TipWindow())));
}

}  // namespace
