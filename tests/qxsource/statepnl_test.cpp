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
    ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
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
    // clang-format off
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
  // clang-format on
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
    // clang-format off
  } cases[] = {
      {kSlotRun, 1, 0, 18},             // "Running" is flat: its column shared with slot 2 stays
      {kSlotRunContinuous, 6, 0, 19},
      {kSlotAbort, 34, 0, 19},
  };
  // clang-format on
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
    // clang-format off
  } cases[] = {
      {in, in, 10, false, 1, 0},     // released inside
      {out, out, 10, false, 0, 0},   // dragged out and released there
      {out, in, 10, false, 1, 0},    // out and back in
      {in, in, 600, true, 1, 1},     // held: a long press
      {in, in, 100, true, 1, 0},     // released before half a second
  };
  // clang-format on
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

// ---- Data-log retrieval ----

int gShows = 0, gEnds = 0;
void SpyShow(VIRecord**) { ++gShows; }
void SpyEnd(VIRecord**) { ++gEnds; }

// A VI in retrieval mode over a log of ten records, with its field and marks, and the data log's
// hooks replaced by counters.
class RetrievalTest : public StatePanelTest {
 protected:
  void SetUp() override {
    StatePanelTest::SetUp();
    if (HasFatalFailure()) return;
    // Leaving retrieval draws the active window at once, the panel's values with it.
    dataSpace_ = DZNewHandleClear(256);
    ASSERT_NE(dataSpace_, nullptr);
    PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->dataSpace = dataSpace_;
    SetCount(10);
    (*vi_)->state = kVIStateIdle | kVIStateRetrieval;
    InitEnterTextField(w_, vi_);
    NewLogRecordMarks(vi_);
    ASSERT_NE(Rec(), nullptr);
    ASSERT_NE(Rec()->field, nullptr);
    ASSERT_EQ(AZGetHandleSize(Rec()->marks), 10);
    saved_ = gRetrievalHooks;
    gRetrievalHooks = RetrievalHooks{SpyShow, SpyEnd};
    gShows = gEnds = 0;
  }
  void TearDown() override {
    gRetrievalHooks = saved_;
    if (vi_ != nullptr) {
      DisposeRetrievalField(vi_);
      DisposeLogRecordMarks(vi_);
    }
    if (dataSpace_ != nullptr) {
      PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->dataSpace = nullptr;
      DZDisposeHandle(dataSpace_);
    }
    StatePanelTest::TearDown();
  }
  void SetCount(int32 n) { std::memcpy(*(*vi_)->datalogBinding + kDatalogCountOffset, &n, 4); }
  RetrievalRecord* Rec() { return RetrievalOf(vi_); }
  std::string Field() {
    Handle t = TGetText(Rec()->field);
    uInt32 n = 0;
    std::memcpy(&n, *t, 4);
    return std::string(reinterpret_cast<const char*>(*t) + 4, n);
  }
  void SetField(const std::string& text) {
    ASSERT_EQ(TSetText(Rec()->field, reinterpret_cast<const uInt8*>(text.data()), uInt32(text.size())), kNoErr);
  }
  void Mark(int32 index, uInt8 on) { (*Rec()->marks)[index] = on; }
  // A press at the local point of the window with the scripted events after it.
  int32 Click(Point at, const std::vector<WScriptedEvent>& script) {
    WSetMouseScript(script.data(), int32(script.size()));
    WEvent e{};
    e.code = weMouseDown;
    e.window = w_;
    std::memcpy(&e.data[0], &at, 4);
    const int32 hit = StatePanelClick(&panel_, &e, heap_);
    WSetMouseScript(nullptr, 0);
    return hit;
  }
  WScriptedEvent Up(Point local) { return {weMouseUp, Global(local.v, local.h), 0, 0, 0, 10}; }

  RetrievalHooks saved_{};
  Handle dataSpace_ = nullptr;
};

// The index is clamped to the log, stepped within it, and read back from the field's text.
TEST_F(RetrievalTest, TheRecordIndexIsClampedSteppedAndRead) {
  const struct {
    int32 set;
    const char* shown;
  } sets[] = {{100, "9"}, {-5, "0"}, {3, "3"}, {9, "9"}, {0, "0"}};
  for (const auto& c : sets) {
    SetRetrievalRecordIndex(vi_, c.set);
    EXPECT_EQ(Field(), c.shown) << c.set;
    uInt32 a = 1, b = 0;
    (void)TGetSelection(Rec()->field, &a, &b);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, std::strlen(c.shown)) << "all of it selected";
  }
  const struct {
    int32 index, up, answer;
  } steps[] = {{9, 1, 9}, {8, 1, 9}, {5, 1, 6}, {5, 0, 4}, {1, 0, 0}, {0, 0, 0}};
  for (const auto& c : steps) {
    EXPECT_EQ(RetrievalStepRecord(vi_, c.index, c.up), c.answer) << c.index << " " << c.up;
    EXPECT_EQ(Field(), std::to_string(c.answer));
  }
  const struct {
    const char* text;
    Bool32 valid;
    int32 index;
    const char* after;
  } reads[] = {{"4", 1, 4, "4"}, {"", 1, 0, "0"}, {"10", 0, 10, "10"}, {"abc", 0, -1, "abc"}, {"-2", 0, -2, "-2"}};
  for (const auto& c : reads) {
    SetField(c.text);
    int32 index = 99;
    EXPECT_EQ(GetLogRecordIndex(vi_, &index), c.valid) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
    EXPECT_EQ(Field(), c.after);
  }
}

// A commit reads the typed number and steps from it; text that does not convert changes nothing.
TEST_F(RetrievalTest, ACommitStepsFromTheTypedNumber) {
  const struct {
    const char* text;
    int32 up, answer;
    const char* after;
    // clang-format off
  } cases[] = {
      {"", 1, 0, ""},       {"abc", 1, 0, "abc"}, {"7", 1, 8, "8"},   {"7", 0, 6, "6"},
      {"-3", 1, 0, "0"},    {"-3", 0, 0, "0"},    {"25", 1, 9, "9"},  {"25", 0, 9, "9"},
      {"9", 1, 9, "9"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SetField(c.text);
    Rec()->stampSecs = 3000000000u;
    Rec()->stampMs = 5;
    EXPECT_EQ(RetrievalCommitIndex(heap_, c.up), c.answer) << c.text << " " << c.up;
    EXPECT_EQ(Field(), c.after) << c.text;
    EXPECT_EQ(Rec()->stampSecs, 0u) << "the shown record's time is forgotten";
    EXPECT_EQ(Rec()->stampMs, 0u);
  }
  // The arrow keys commit too, and show the new record's mark in slot 2.
  Mark(4, 1);
  SetField("3");
  RetrievalKeyStep(heap_, 1);
  EXPECT_EQ(Field(), "4");
  EXPECT_EQ(GetDeleteRestoreState(heap_), kStateRestoreRecord);
  EXPECT_EQ(GetSlotState(heap_, kSlotRunContinuous), kStateRestoreRecord);
  SetField("x");
  EXPECT_EQ(GetDeleteRestoreState(heap_), kStateDeleteRecord) << "no current record";
}

// The arrow box: the half pressed steps once at once, then every 320 ms held inside; the rows
// between the halves do nothing.
TEST_F(RetrievalTest, TheArrowHalvesStepAtOnceAndWhileHeld) {
  const Rect& box = kStateSlotRects[kSlotAbort];
  const int16 h = int16(panel_.left + (box.left + box.right) / 2);
  const int16 upRow = int16(panel_.top + 4), downRow = int16(panel_.top + 14), gap = int16(panel_.top + 9);
  auto at = [&](int16 v, int16 hh, int32 ms, int32 code = weMouseIdle) {
    return WScriptedEvent{code, Global(v, hh), 0, 0, 0, ms};
  };
  const int16 away = int16(h + 80);
  const struct {
    int16 row;
    const char* start;
    std::vector<WScriptedEvent> script;
    const char* end;
    // clang-format off
  } cases[] = {
      {upRow, "3", {at(upRow, h, 160), at(upRow, h, 100), at(upRow, h, 10, weMouseUp)}, "4"},
      {upRow, "3", {at(upRow, h, 160), at(upRow, h, 160), at(upRow, h, 10, weMouseUp)}, "5"},
      {upRow, "3", {at(upRow, h, 160), at(upRow, h, 160), at(upRow, h, 160), at(upRow, h, 160),
                    at(upRow, h, 10, weMouseUp)}, "6"},
      {downRow, "3", {at(downRow, h, 160), at(downRow, h, 160), at(downRow, h, 10, weMouseUp)}, "1"},
      {upRow, "3", {at(upRow, away, 200, weMouseMove), at(upRow, away, 200), at(upRow, away, 10, weMouseUp)}, "4"},
      {upRow, "9", {at(upRow, h, 400), at(upRow, h, 10, weMouseUp)}, "9"},  // the last record stays
      {gap, "3", {at(gap, h, 400), at(gap, h, 10, weMouseUp)}, "3"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row - panel_.top << " from " << c.start << " to " << c.end);
    SetField(c.start);
    gShows = 0;
    EXPECT_EQ(Click(Point{c.row, h}, c.script), 1);
    EXPECT_EQ(Field(), c.end);
    EXPECT_EQ(gShows, 1) << "the record is shown after the press";
  }
  // Released on a marked record, slot 2 offers to restore it.
  Mark(5, 1);
  SetField("4");
  (void)Click(Point{upRow, h}, {at(upRow, h, 10, weMouseUp)});
  EXPECT_EQ(GetDeleteRestoreState(heap_), kStateRestoreRecord);
}

// The record buttons: delete and restore toggle the current record's mark, the display button
// resets the field and shows the record, commit and exit leaves retrieval mode.
TEST_F(RetrievalTest, TheRecordButtonsActWhenReleasedInside) {
  const Point del = SlotCentre(kSlotRunContinuous), show = SlotCentre(kSlotRecordField), exit = SlotCentre(kSlotRun);
  const Point outside{int16(del.v + 200), del.h};
  SetRetrievalRecordIndex(vi_, 2);
  EXPECT_EQ(Click(del, {Up(outside)}), 1);
  EXPECT_EQ(AnyLogRecordMarked(vi_), 0) << "released outside";
  EXPECT_EQ(Click(del, {Up(del)}), 1);
  EXPECT_EQ((*Rec()->marks)[2], 1);
  EXPECT_EQ(GetDeleteRestoreState(heap_), kStateRestoreRecord);
  EXPECT_EQ(gShows, 1);
  EXPECT_EQ(Click(del, {Up(del)}), 1);
  EXPECT_EQ(AnyLogRecordMarked(vi_), 0);
  // The display button shows only for a shown record whose number was typed over.
  SetField("  ");
  EXPECT_EQ(GetSlotState(heap_, kSlotRecordField), kStateEnterHidden);
  gShows = 0;
  (void)Click(show, {Up(show)});
  EXPECT_EQ(gShows, 0) << "an erased slot is not pressed";
  Rec()->stampSecs = 3000000000u;
  Rec()->edited = 1;
  EXPECT_EQ(GetSlotState(heap_, kSlotRecordField), kStateShowRecord);
  (void)Click(show, {Up(show)});
  EXPECT_EQ(gShows, 1);
  EXPECT_EQ(Field(), "0") << "a blank field reads 0";
  EXPECT_EQ(Rec()->edited, 0);
  // Commit and exit goes to the data log; without it the field and the marks are freed.
  (void)Click(exit, {Up(exit)});
  EXPECT_EQ(gEnds, 1);
  gRetrievalHooks = saved_;
  (void)Click(exit, {Up(exit)});
  EXPECT_EQ((*vi_)->state & kVIStateRetrieval, 0u);
  EXPECT_EQ(Rec()->field, nullptr);
  EXPECT_EQ(Rec()->marks, nullptr);
}

// A press on the field's text goes to the text (its caret placed), though no slot image lies
// under it.
TEST_F(RetrievalTest, APressOnTheFieldGoesToItsText) {
  SetField("12345");
  TSetSelection(Rec()->field, 0, kWholeText);
  const Rect f = reinterpret_cast<const TextRecordData*>(*Rec()->field)->frame;
  const Point in{int16((f.top + f.bottom) / 2), int16(f.left + 2)};
  EXPECT_EQ(Click(in, {Up(in)}), 1);
  uInt32 a = 9, b = 9;
  (void)TGetSelection(Rec()->field, &a, &b);
  EXPECT_EQ(a, b) << "the selection became a caret";
  EXPECT_EQ(gShows, 0);
}

// The retrieval band in the window: the field framed in black, its label, the record's date
// and time on their grey, the arrow box; a press tracked to its end leaves the box as it was.
TEST_F(RetrievalTest, TheBandShowsTheFieldLabelStampAndArrows) {
  HWND host = static_cast<HWND>((*w_)->host);
  if (!host) GTEST_SKIP() << "no host window";
  ValidateRect(host, nullptr);
  SetRetrievalRecordIndex(vi_, 7);
  Rec()->stampSecs = 3000000000u;
  Rec()->stampMs = 1;
  const Rect port = (*w_)->portRect;
  auto draw = [&] {
    WindowRec** saved = nullptr;
    WSetup(w_, &saved);
    DrawStatePanel(&panel_, heap_);
    WDone(saved);
    GdiFlush();
  };
  auto shoot = [&](panelkit::OffscreenDIB& shot) { panelkit::CopyWindowPixels(host, shot); };
  auto px = [&](const panelkit::OffscreenDIB& shot, int32 h, int32 v) {
    const COLORREF c = shot.Pixel(h - port.left, v - port.top);
    return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c);
  };
  draw();
  panelkit::OffscreenDIB shot(320, 40);
  shoot(shot);
  (void)shot.Save("retrieval-band");
  const Rect f = reinterpret_cast<const TextRecordData*>(*Rec()->field)->frame;
  // The frame: the field's rectangle grown by one, every pixel black.
  for (int32 h = f.left - 1; h <= f.right; ++h) {
    EXPECT_EQ(px(shot, h, f.top - 1), kBlack) << h;
    EXPECT_EQ(px(shot, h, f.bottom), kBlack) << h;
  }
  for (int32 v = f.top - 1; v <= f.bottom; ++v) {
    EXPECT_EQ(px(shot, f.left - 1, v), kBlack) << v;
    EXPECT_EQ(px(shot, f.right, v), kBlack) << v;
  }
  auto count = [&](const Rect& r, RGBColor c) {
    int32 n = 0;
    for (int32 v = r.top; v < r.bottom; ++v)
      for (int32 h = r.left; h < r.right; ++h) n += px(shot, h, v) == c;
    return n;
  };
  EXPECT_GT(count(f, kBlack), 10) << "the number 7";
  Rect stamp;
  GetRetrievalFieldRect(vi_, &panel_, &stamp);
  EXPECT_EQ(stamp.top, f.top);
  EXPECT_EQ(stamp.right, panel_.right);
  const Rect label{f.top, int16(f.right + 5), f.bottom, int16(stamp.left - 6)};
  EXPECT_GT(count(label, kBlack), 10) << "the label [0..9]";
  Rect stampInk = stamp;
  stampInk.right = int16(std::min<int32>(stamp.right, port.right));
  EXPECT_GT(count(stampInk, kRetrievalStampBack), 20) << "the date and time on their grey";
  EXPECT_GT(count(stampInk, kBlack), 20);
  // Slot 3 carries the arrow cell, slot 4 (pause) is not drawn over the field's left.
  const Rect arrows = [&] {
    Rect r = kStateSlotRects[kSlotAbort];
    RectOffset(&r, panel_.left, panel_.top);
    return r;
  }();
  const RGBColor panel = gQXPrefs[kPrefExecPaletteBG];
  const int32 ink = (RectWidth(&arrows) * RectHeight(&arrows)) - count(arrows, panel);
  EXPECT_GT(ink, 30) << "the arrow cell";
  // A press released at once swaps the half's colours and back.
  std::vector<COLORREF> before;
  for (int32 v = arrows.top; v < arrows.bottom; ++v)
    for (int32 h = arrows.left; h < arrows.right; ++h) before.push_back(px(shot, h, v));
  const Point press{int16(arrows.top + 4), int16(arrows.left + 10)};
  const WScriptedEvent release[] = {Up(press)};
  WSetMouseScript(release, 1);
  StatePanelTrackField(&panel_, press, heap_);
  WSetMouseScript(nullptr, 0);
  GdiFlush();
  panelkit::OffscreenDIB after(320, 40);
  shoot(after);
  size_t i = 0;
  for (int32 v = arrows.top; v < arrows.bottom; ++v)
    for (int32 h = arrows.left; h < arrows.right; ++h, ++i) ASSERT_EQ(px(after, h, v), before[i]) << h << "," << v;
  EXPECT_EQ(Field(), "8") << "stepped once at the press";
}

}  // namespace
