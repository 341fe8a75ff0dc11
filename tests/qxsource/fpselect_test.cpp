// The selection hilite and the outlines: pixels read back from a 24-bit offscreen port, the
// invalidated frames and the hilite timer read back from a real window.
#include "fpselect.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "drawmgr.h"
#include "eventq.h"
#include "fpinit.h"
#include "fpinval.h"
#include "instr.h"
#include "mgsource/drawtest.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "osupport.h"
#include "qxinit.h"
#include "testkit.h"
#include "window.h"

namespace {

using panelkit::PanelBuilder;

constexpr int32 kW = 160, kH = 100;
constexpr uInt32 kHilite = 0xCCCCCC;
constexpr uInt8 kRows[8] = {0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C, 0xF8};

// The hilite pen of phase k at a pixel: the rows rotated down by k rows.
uInt32 PenPixel(int32 k, int32 x, int32 y) {
  return (kRows[((y - k) % 8 + 8) % 8] & (0x80 >> (x % 8))) ? kHilite : kWhite;
}

class OutlineTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    (void)DMgrInit();
    InitStandardPens();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    Clear();
    HeapRoot(p_.heap())->contentRect = Rect{0, 0, kH, kW};
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DisposeStandardPens();
    DMgrFinish();
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  static void Clear() {
    RECT all{0, 0, kW, kH};
    FillRect(static_cast<HDC>(gPort.dc), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  static std::vector<uInt32> Pixels() { return drawtest::ReadPort(kW, kH); }
  static uInt32 At(const std::vector<uInt32>& px, int32 x, int32 y) { return px[size_t(y * kW + x)]; }
  // The points of the one-pixel frame of r.
  static std::vector<POINT> FramePoints(const Rect& r) {
    std::vector<POINT> pts;
    for (int32 x = r.left; x < r.right; ++x) pts.push_back({x, r.top}), pts.push_back({x, r.bottom - 1});
    for (int32 y = r.top + 1; y < r.bottom - 1; ++y) pts.push_back({r.left, y}), pts.push_back({r.right - 1, y});
    return pts;
  }
  void Save(const char* name) {
    panelkit::OffscreenDIB shot(kW, kH);
    BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
    EXPECT_TRUE(shot.Save(name));
  }
  PanelBuilder p_;
  ImageNumber port_ = 0;
};

// Each tick moves the dashes down one row; eight ticks bring them back.
TEST_F(OutlineTest, HiliteDrawsWithThePenOfThePhaseAndCyclesInEightTicks) {
  ObjHeap heap = p_.heap();
  const ObjID deco = p_.AddDecoration(kClassCosmetic, Rect{20, 20, 40, 60});
  ASSERT_EQ(AddToSelection(heap, deco), 0u);
  HeapRoot(heap)->hiliteShown = 1;
  const Rect outline{19, 19, 41, 61};  // the rectangle grown by one pixel
  std::vector<uInt32> first;
  for (int32 tick = 0; tick <= 8; ++tick) {
    SCOPED_TRACE(tick);
    Clear();
    HeapRoot(heap)->hilitePhase = uInt16(tick);
    DrawSelectionHilite(heap);
    const auto px = Pixels();
    int32 wrong = 0;
    for (const POINT& p : FramePoints(outline)) wrong += At(px, p.x, p.y) != PenPixel(tick, p.x, p.y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(At(px, 30, 30), kWhite);  // only the frame
    EXPECT_EQ(At(px, 18, 18), kWhite);
    if (tick == 0) {
      first = px;
      Save("selection-hilite");
    }
    if (tick == 8) { EXPECT_TRUE(px == first); }
  }
  // A hilite that is not shown draws nothing; neither does the clipped-away part.
  Clear();
  HeapRoot(heap)->hiliteShown = 0;
  DrawSelectionHilite(heap);
  EXPECT_EQ(At(Pixels(), 19, 19), kWhite);
  HeapRoot(heap)->hiliteShown = 1;
  HeapRoot(heap)->contentRect = Rect{0, 0, kH, 40};
  DrawSelectionHilite(heap);
  const auto clipped = Pixels();
  EXPECT_EQ(At(clipped, 19, 19), PenPixel(0, 19, 19));
  EXPECT_EQ(At(clipped, 60, 30), kWhite);  // the right edge lies outside the content
}

// Outlines by class: a hidden part draws none, the key-focus frame only the whole object, and
// a numeric in its default colours no key-focus frame at all.
TEST_F(OutlineTest, PartsHiddenPartsAndTheKeyFocusFrame) {
  ObjHeap heap = p_.heap();
  const ObjID ctl = p_.AddControl(kClassDataDisplayObject, Rect{20, 20, 60, 100});
  // A part of its own (outlined alone), the main part, and two parts shown with it.
  (void)p_.AddPart(ctl, kClassCosmetic, kPartRange, 0, Rect{45, 110, 55, 140});
  (void)p_.AddPart(ctl, kClassCosmetic, kPartFrame, 0, Rect{20, 20, 40, 100});
  const ObjID shown = p_.AddPart(ctl, kClassCosmetic, kPartTextDisplay, 0, Rect{45, 30, 55, 70}, kPartFrame);
  const ObjID hidden = p_.AddPart(ctl, kClassCosmetic, kPartLabel, 0, Rect{58, 20, 62, 40}, kPartFrame);
  ObjHdr(heap, shown)->flags |= kObjPartShown;
  ObjHdr(heap, hidden)->flags |= kObjPartShown | kObjHidden;
  (void)DSelectNormPen(kBlack, kBlack);
  struct Case {
    uInt32 flags;
    bool partFrame;  // the free part's own outline (its rectangle grown by 1)
  } cases[] = {{0, true}, {0x10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Clear();
    (void)ODragOutline(heap, ctl, heap, 0, c.flags);
    const auto px = Pixels();
    // The union of the shown parts grown by 1: {19, 19, 56, 101}; the hidden part is not in it.
    EXPECT_EQ(At(px, 19, 19), kBlack);
    EXPECT_EQ(At(px, 100, 55), kBlack);
    EXPECT_EQ(At(px, 30, 57), kWhite);  // the hidden part's outline
    EXPECT_EQ(At(px, 120, 44), c.partFrame ? kBlack : kWhite);
    EXPECT_EQ(At(px, 50, 44), kWhite);  // a part shown with its anchor has none of its own
  }
  // Moved by the offset word {v, h}.
  Clear();
  const uInt32 offset = uInt32(uInt16(5)) | (uInt32(uInt16(7)) << 16);
  (void)ODragOutline(heap, ctl, heap, offset, 0x10);
  EXPECT_EQ(At(Pixels(), 26, 24), kBlack);
  EXPECT_EQ(At(Pixels(), 19, 19), kWhite);

  // A numeric whose display is painted with default-colour picture 301 frames nothing.
  const ObjID num = p_.AddControl(kClassNumeric, Rect{70, 20, 90, 80});
  const ObjID display = p_.AddPart(num, kClassCosmetic, kPartTextDisplay, 0, Rect{70, 20, 90, 80});
  for (const bool defaultColour : {false, true}) {
    SCOPED_TRACE(defaultColour);
    PanelObj<CosmeticObject>(heap, display)->picture =
        defaultColour ? (uInt32(-301) << 16) | uInt32(LookupPictCode(301)) : 0;
    Clear();
    (void)ODragOutline(heap, num, heap, 0, 0x10);
    EXPECT_EQ(At(Pixels(), 19, 75), defaultColour ? kWhite : kBlack);
  }
}

// A graph frames its plot area together with its neighbours once, then itself.
TEST_F(OutlineTest, GraphFramesThePlotAreaWithItsNeighbours) {
  ObjHeap heap = p_.heap();
  const ObjID graph = p_.AddControl(kClassGraphChart, Rect{10, 10, 90, 150});
  (void)p_.AddPart(graph, kClassCosmetic, 68, 0, Rect{20, 30, 80, 40});
  (void)p_.AddPart(graph, kClassCosmetic, 69, 0, Rect{20, 40, 80, 140});  // the main part
  (void)DSelectNormPen(kBlack, kBlack);
  (void)ODragOutline(heap, graph, heap, 0, 0);
  const auto px = Pixels();
  EXPECT_EQ(At(px, 100, 20), kBlack);  // the union of 69 and 68, not grown
  EXPECT_EQ(At(px, 30, 50), kBlack);
  EXPECT_EQ(At(px, 39, 19), kBlack);   // part 68's own outline
  EXPECT_EQ(At(px, 140, 50), kBlack);  // the graph's frame: its main part grown by 1
  EXPECT_EQ(At(px, 141, 50), kWhite);
}

int32 NoEvents(WEvent*, uInt32) { return 0; }

class HiliteWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
    IMgrInit(350);
    (void)DMgrInit();
    InitStandardPens();
    Rect r{100, 100, 300, 400};
    static const uInt8 kTitle[] = "\x05Panel";
    w_ = WNew(wkDocument, kTitle, NoEvents, &r, 0, 1, 0);
    ASSERT_NE(w_, nullptr);
    WShow(w_);
    HeapRoot(p_.heap())->contentRect = Rect{0, 0, 200, 300};
  }
  void TearDown() override {
    (void)WKillTimer(w_, 1);
    WDispose(w_);
    (void)WEventLoop(0, 0);
    WDisposeEventQueue();
    DisposeStandardPens();
    DMgrFinish();
    ISetPort(0, nullptr);
    IMgrFinish();
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  HWND Host() { return static_cast<HWND>((*w_)->host); }
  HRGN Update() {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(Host(), r, FALSE);
    return r;
  }
  PanelBuilder p_;
  WindowRec** w_ = nullptr;
};

TEST_F(HiliteWindowTest, AddSelectionHiliteShowsOnlyASelectionInAWindowOfItsOwn) {
  if (!Host()) GTEST_SKIP() << "no host window";
  ObjHeap heap = p_.heap();
  const ObjID deco = p_.AddDecoration(kClassCosmetic, Rect{10, 10, 30, 50});
  Handle vi = AZNewHandleClear(sizeof(VIRecord));
  ASSERT_NE(vi, nullptr);
  struct Case {
    const char* name;
    bool window, selected, shown, clipboard, expectShown, expectTimer;
  } cases[] = {
      {"shows", true, true, false, false, true, true},
      {"no window", false, true, false, false, false, false},
      {"empty selection", true, false, false, false, false, false},
      {"already shown", true, true, true, false, true, false},
      {"clipboard panel", true, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSelection(heap);
    (void)WKillTimer(w_, 1);
    HeapRoot(heap)->window = c.window ? w_ : nullptr;
    if (c.selected) { ASSERT_EQ(AddToSelection(heap, deco), 0u); }
    HeapRoot(heap)->hiliteShown = c.shown ? 1 : 0;
    reinterpret_cast<VIRecord*>(*vi)->flags = c.clipboard ? kVIFlagRootVI : 0;
    HeapRoot(heap)->vi = vi;
    AddSelectionHilite(heap);
    EXPECT_EQ(HeapRoot(heap)->hiliteShown != 0, c.expectShown);
    EXPECT_EQ(WKillTimer(w_, 1) != 0, c.expectTimer);
  }
  // Clearing with a window turns the hilite off, stops the timer and empties the list.
  HeapRoot(heap)->window = w_;
  HeapRoot(heap)->hiliteShown = 0;
  reinterpret_cast<VIRecord*>(*vi)->flags = 0;
  AddSelectionHilite(heap);
  ClearSelection(heap);
  EXPECT_EQ(HeapRoot(heap)->hiliteShown, 0);
  EXPECT_EQ(WKillTimer(w_, 1), 0);
  EXPECT_FALSE(IsSelected(heap, deco));
  EXPECT_NE(HeapRoot(heap)->selection, 0u);  // the list object stays
  HeapRoot(heap)->vi = nullptr;
  HeapRoot(heap)->window = nullptr;
  AZDisposeHandle(vi);
}

TEST_F(HiliteWindowTest, UnhiliteInvalidatesExactlyTheOnePixelOutlines) {
  if (!Host()) GTEST_SKIP() << "no host window";
  ObjHeap heap = p_.heap();
  const ObjID deco = p_.AddDecoration(kClassCosmetic, Rect{20, 30, 40, 70});
  HeapRoot(heap)->window = w_;
  ASSERT_EQ(AddToSelection(heap, deco), 0u);
  EXPECT_EQ(UnhiliteSelection(heap), 0);  // not shown: nothing to take away
  AddSelectionHilite(heap);
  ValidateRect(Host(), nullptr);
  EXPECT_EQ(UnhiliteSelection(heap), 1);
  EXPECT_EQ(HeapRoot(heap)->hiliteShown, 0);
  HRGN r = Update();
  RECT box{};
  GetRgnBox(r, &box);
  EXPECT_EQ(box.left, 29);
  EXPECT_EQ(box.top, 19);
  EXPECT_EQ(box.right, 71);
  EXPECT_EQ(box.bottom, 41);
  for (auto [x, y] : {std::pair{29, 19}, {70, 40}, {29, 30}, {50, 40}})
    EXPECT_TRUE(PtInRegion(r, x, y)) << x << "," << y;
  for (auto [x, y] : {std::pair{30, 20}, {50, 30}, {69, 39}}) EXPECT_FALSE(PtInRegion(r, x, y)) << x << "," << y;
  DeleteObject(r);
  HeapRoot(heap)->window = nullptr;
}

}  // namespace
