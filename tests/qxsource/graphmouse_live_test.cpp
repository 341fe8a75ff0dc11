// A running VI's waveform graph ("Wave Graph.vi") operated with host input (SendInput) in its real
// window under the virtual display: panned 40 pixels, panned diagonally with Shift, zoomed by a
// rectangle and by a held click, hovered with each tool, and pressed on its legend, whose plot menu
// opens in its menu window and hands a point style chosen in its palette to the operate method. The
// band mid-drag and the graph after the zoom are saved as zoom-band.bmp and zoomed-graph.bmp and
// their pixels checked.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "codeblocks/wavegraph_controls.h"
#include "fixtures/load_fixtures.inc"
#include "drawmgr.h"
#include "linmap.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "palmenu.h"
#include "panldraw.h"
#include "plotsup2.h"
#include "qxinit.h"
#include "plotsupp.h"
#include "runkit.h"
#include "scale.h"
#include "stdgraph.h"
#include "testkit.h"
#include "transact.h"
#include "window.h"

namespace {

using panelkit::MoveMouse;

// Runs the event loop on the calling thread until done() holds, and gives up once more than ms
// milliseconds have passed. The condition is asked before the clock, so one that already holds
// returns true without a single turn of the loop.
template <typename Done> bool Until(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    // The unsigned difference stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
    // count of 0x10 give 32.
    if (GetTickCount() - start > ms) return false;
    (void)WEventLoop(0, 0);
  }
  return true;
}
// The condition never holds, so the loop runs for the whole time. Unlike a Sleep, this keeps the
// window handling its messages and paints meanwhile.
void For(DWORD ms) {
  (void)Until([] { return false; }, ms);
}
// A COLORREF keeps red in its lowest byte, the RGBColor built here keeps it in bits 16 to 23:
// 0x00332211 becomes 0x112233.
RGBColor Rgb(COLORREF c) { return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c); }
// The key is pressed for the whole desktop, not for one window, so every press needs its release;
// TearDown sends one more in case a test ended in between.
void ShiftKey(bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = VK_SHIFT;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

struct Range {
  double first, last;
};

// Each test opens and runs its own copy of the VI. The main thread runs the event loop while a
// second thread injects the input, because a track loop in the main thread could not produce the
// moves it waits for.
class GraphMouseLive : public RunningPanelTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    RunningPanelTest::SetUp();
    InitStandardPens();
    InitPopupMenus();
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    SetCursorPos(0, 0);
    win_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_wavegraph, sizeof kLoadVI_wavegraph, "qxgraphmouse");
    ASSERT_NO_FATAL_FAILURE(win_->Open());
    heap_ = win_->heap();
    host_ = win_->host();
    graph_ = ObjID(QX_GRAPH_OBJ);
    // The tests read this object as a GraphObject, so another class under the same ID has to stop
    // the set-up here.
    ASSERT_EQ(ObjClassOf(heap_, graph_), kClassGraphChart);
    {
      // The kernel exists for this block only: the run starts, plot 1 receives points, the run
      // falls quiet, and the kernel is gone before the first mouse input.
      auto live = std::make_unique<LiveKernel>();
      ASSERT_EQ(DoRunCommand(win_->vi(), 0), kNoErr);
      ASSERT_TRUE(LiveKernel::Until([&] { return Record(1)->count > 0; }));
      ASSERT_TRUE(LiveKernel::Quiet());
    }
    // The user's own ranges from here on: autoscale off.
    ObjHdr(heap_, graph_)->flags &= ~uInt32(kGraphAutoscaleX | kGraphAutoscaleY);
    // Injected keys go to the window that has the focus; without these two calls Shift could end
    // in another window.
    SetForegroundWindow(host_);
    SetFocus(host_);
    panelkit::Settle(host_, 500, 500);
  }
  // Undoes SetUp in reverse: the window closes while the menus and pens still exist, and the loop
  // runs briefly to take the messages left by the closing.
  void TearDown() override {
    ShiftKey(false);
    ReleaseCursorTable();
    win_.reset();
    For(50);
    WSetStartupComplete(startup_);
    DisposePopupMenus();
    DisposeStandardPens();
    RunningPanelTest::TearDown();
  }
  // Plot n's record. The plots handle's block begins with a 4-byte count, which the + 4 skips. n
  // is not checked, and the pointer leads into a handle's block, so callers fetch it anew instead
  // of keeping it.
  PlotRecord* Record(int32 n) const {
    auto* info =
        reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap_) + PanelObj<GraphObject>(heap_, graph_)->plotInfoOffset);
    return reinterpret_cast<PlotRecord*>(*info->plots + 4) + n;
  }
  ObjID Scale(int32 part) const { return OFindPart(heap_, graph_, part, 0); }
  const ScaleMap& Map(int32 part) const { return *ScaleMapOf(heap_, Scale(part)); }
  // A copy, where Map gives a reference to the live map: only the copy still holds the old range
  // after a drag.
  Range Shown(int32 part) const { return {Map(part).firstValue, Map(part).lastValue}; }
  // The value at a pixel under the map in force now. The pan test also asks for pixels beyond the
  // scale's ends, so the mapping has to continue past them.
  double ValueAt(int32 part, int32 pixel) const {
    const int16 px = int16(pixel);
    double v = 0;
    MapPixelsToValues(heap_, PanelObj<ScaleObject>(heap_, Scale(part))->mapOffset, kTDDbl, &px, 1, 1, &v, 8);
    return v;
  }
  // Has to be called before the drag whose result it predicts, since the drag changes the map it
  // reads.
  Range At(int32 part, int32 a, int32 b) const { return {ValueAt(part, a), ValueAt(part, b)}; }
  Rect Area() const { return ObjHdr(heap_, OFindPart(heap_, graph_, kContentRectID, 0))->bounds; }
  // Takes v before h, as Point does, and returns x before y. The port's corner lies at the client
  // origin: with a portRect starting at top 10, left 20, the point v 110, h 220 is client x 200, y
  // 100.
  POINT Screen(int32 v, int32 h) const {
    const Rect port = (*win_->window())->portRect;
    POINT p{h - port.left, v - port.top};
    ClientToScreen(host_, &p);
    return p;
  }
  // A press at from, moves to `to` in steps (with Shift held when asked), a rest of holdMs, then
  // (unless midway runs first and asks otherwise) the release, while the event loop runs.
  void Drag(Point from, Point to, bool shift, int holdMs, const std::function<void()>& midway = nullptr) {
    // Set by the input thread and polled by the event loop in the main thread, hence atomic.
    std::atomic<bool> finished{false};
    const POINT a = Screen(from.v, from.h), b = Screen(to.v, to.h);
    std::thread input([&] {
      MoveMouse(a.x, a.y);
      Sleep(150);
      // Shift goes down before the button and up after it, so the press, the moves and the release
      // all happen with the key held.
      if (shift) ShiftKey(true);
      Sleep(50);
      panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
      Sleep(200);
      const int steps = 20;
      for (int k = 1; k <= steps; ++k) {
        // Multiplying before dividing makes the last step land exactly on the target: over 30
        // pixels, step 1 moves 1 pixel and step 20 moves 30. With equal end points all steps stay
        // in place.
        MoveMouse(a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps);
        Sleep(15);
      }
      Sleep(DWORD(holdMs));
      // Runs on the input thread with the button still down, while the main thread goes on
      // tracking.
      if (midway) midway();
      panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
      Sleep(50);
      if (shift) ShiftKey(false);
      finished = true;
    });
    (void)Until([&] { return finished.load() && gCurrTrack.object == 0; }, 20000);
    // The thread's lambda refers to locals of this call, so it has to end before Drag returns.
    input.join();
    For(200);
  }
  void Shot(panelkit::OffscreenDIB& dib) const { panelkit::CopyWindowPixels(host_, dib); }
  RGBColor Pixel(const panelkit::OffscreenDIB& dib, int32 v, int32 h) const {
    const Rect port = (*win_->window())->portRect;
    return Rgb(dib.Pixel(h - port.left, v - port.top));
  }
  // The tolerance is relative for large values and absolute near zero: 1e-6 for a wanted 0, 1e-4
  // for a wanted 99.
  static void ExpectRange(const Range& got, const Range& want, const char* what) {
    EXPECT_NEAR(got.first, want.first, 1e-6 * (1 + std::fabs(want.first))) << what;
    EXPECT_NEAR(got.last, want.last, 1e-6 * (1 + std::fabs(want.last))) << what;
  }

  panelkit::RunTimeFile runTime_;
  std::unique_ptr<panelkit::WindowedVI> win_;
  ObjHeap heap_ = nullptr;
  HWND host_ = nullptr;
  ObjID graph_ = 0;
  int32 startup_ = 0;
};

TEST_F(GraphMouseLive, PanDragsMoveTheScales) {
  PanelObj<GraphObject>(heap_, graph_)->toolMode = 1;
  const Rect r = Area();
  const Point mid{int16((r.top + r.bottom) / 2), int16((r.left + r.right) / 2)};
  {
    const Range y0 = Shown(kPartYScale);
    // The plot follows the mouse, so after 40 pixels to the right the left edge shows the value
    // that stood 40 pixels further left.
    const Range want = At(kPartXScale, Map(kPartXScale).firstPixel - 40, Map(kPartXScale).lastPixel - 40);
    Drag(mid, Point{mid.v, int16(mid.h + 40)}, false, 100);
    ExpectRange(Shown(kPartXScale), want, "40 pixels right: X shows the values 40 pixels lower");
    ExpectRange(Shown(kPartYScale), y0, "40 pixels right: Y stays");
  }
  {
    const Range y0 = Shown(kPartYScale);
    const Range want = At(kPartXScale, Map(kPartXScale).firstPixel + 30, Map(kPartXScale).lastPixel + 30);
    // Both axes are asked to move equally far at each step, by 1 pixel at the first, so the case
    // also settles that a tie locks the drag to X.
    Drag(mid, Point{int16(mid.v + 30), int16(mid.h - 30)}, true, 100);
    ExpectRange(Shown(kPartXScale), want, "diagonal with Shift: X follows");
    ExpectRange(Shown(kPartYScale), y0, "diagonal with Shift: Y stays");
  }
}

TEST_F(GraphMouseLive, AZoomRectangleShowsItsBandAndTakesItsEdges) {
  PanelObj<GraphObject>(heap_, graph_)->toolMode = 2;
  const Rect r = Area();
  const Point a{int16(r.top + 40), int16(r.left + 80)}, b{int16(r.top + 150), int16(r.left + 300)};
  const Range wantX = At(kPartXScale, a.h, b.h);
  // The vertical scale's first pixel is its bottom, so the lower corner gives the first value.
  const Range wantY = At(kPartYScale, b.v, a.v);
  RECT client{};
  GetClientRect(host_, &client);
  panelkit::OffscreenDIB before(client.right, client.bottom), band(client.right, client.bottom),
      after(client.right, client.bottom);
  Shot(before);
  Point s0{}, s1{};
  // The band is read before the release, because the transaction's record of it does not outlast
  // the drag. With no band both points stay (0, 0), and the corner checks fail, as a.v and b.v
  // differ by 110 and cannot both be 0.
  Drag(a, b, false, 300, [&] {
    Shot(band);
    if (gMouseTransaction.band != nullptr) {
      s0 = gMouseTransaction.band[0];
      s1 = gMouseTransaction.band[1];
    }
  });
  EXPECT_EQ(s0.v, a.v);
  EXPECT_EQ(s0.h, a.h);
  EXPECT_EQ(s1.v, b.v);
  EXPECT_EQ(s1.h, b.h);
  EXPECT_TRUE(band.Save("zoom-band"));
  Shot(after);
  EXPECT_TRUE(after.Save("zoomed-graph"));
  ExpectRange(Shown(kPartXScale), wantX, "X takes the values at the band's left and right");
  ExpectRange(Shown(kPartYScale), wantY, "Y takes the values at its bottom and top");

  // Mid-drag: every changed pixel lies on the band's frame, and the dotted frame covers at least
  // a third of it.
  Rect f;
  RectFromPoints(a, b, &f);
  int32 onFrame = 0, frame = 0, off = 0;
  // Starts inside out, so the first stray pixel sets all four sides. It serves the failure message
  // only.
  Rect offBox{32767, 32767, -32768, -32768};
  for (int32 v = r.top; v < r.bottom; ++v) {
    for (int32 h = r.left; h < r.right; ++h) {
      // The frame is one pixel wide and the rectangle half-open, so its last row is f.bottom - 1
      // and its last column f.right - 1.
      const bool edge = ((v == f.top || v == f.bottom - 1) && h >= f.left && h < f.right) ||
                        ((h == f.left || h == f.right - 1) && v >= f.top && v < f.bottom);
      const bool changed = Pixel(before, v, h) != Pixel(band, v, h);
      frame += edge;
      onFrame += edge && changed;
      off += !edge && changed;
      if (!edge && changed) {
        offBox.top = int16(std::min<int32>(offBox.top, v)), offBox.left = int16(std::min<int32>(offBox.left, h));
        offBox.bottom = int16(std::max<int32>(offBox.bottom, v)),
        offBox.right = int16(std::max<int32>(offBox.right, h));
      }
    }
  }
  EXPECT_EQ(off, 0) << offBox.top << " " << offBox.left << " " << offBox.bottom << " " << offBox.right << " frame "
                    << f.top << " " << f.left << " " << f.bottom << " " << f.right;
  // The pen is dotted and leaves gaps, hence a third only. For a band of 220 by 110 pixels the
  // frame has 2 * 220 + 2 * 108 = 656 pixels, of which at least 219 must have changed.
  EXPECT_GE(onFrame * 3, frame);
  // After the release no band is left: the window drawn anew in full shows the same pixels.
  InvalidateRect(host_, nullptr, TRUE);
  // InvalidateRect only marks the window; the painting happens while the loop runs.
  For(300);
  panelkit::OffscreenDIB redrawn(client.right, client.bottom);
  Shot(redrawn);
  int32 left = 0;
  for (int32 v = r.top; v < r.bottom; ++v)
    for (int32 h = r.left; h < r.right; ++h) left += Pixel(after, v, h) != Pixel(redrawn, v, h);
  EXPECT_EQ(left, 0);
  // The scales' end labels show the new range: the X scale's first value is the band's left.
  EXPECT_NEAR(Map(kPartXScale).firstValue, wantX.first, 1e-6 * (1 + std::fabs(wantX.first)));
}

TEST_F(GraphMouseLive, AHeldZoomInClickZoomsAtThePointAgainAndAgain) {
  PanelObj<GraphObject>(heap_, graph_)->toolMode = 6;
  const Rect r = Area();
  const Point p{int16(r.top + 60), int16(r.left + 120)};
  const double span0 = std::fabs(Map(kPartXScale).lastValue - Map(kPartXScale).firstValue);
  const double under = ValueAt(kPartXScale, p.h);
  Drag(p, p, false, 6 * TrackTimeoutMs());
  const double span = std::fabs(Map(kPartXScale).lastValue - Map(kPartXScale).firstValue);
  // One step keeps 0.8 of the span (a tenth off each side, truncated to pixels): held for six
  // intervals it zooms more than twice.
  EXPECT_LT(span, span0 * 0.8 * 0.8 * 1.05);
  EXPECT_NEAR(ValueAt(kPartXScale, p.h), under, span0 / 50);
}

TEST_F(GraphMouseLive, HoveringShowsTheToolsCursor) {
  const Rect r = Area();
  const POINT over = Screen((r.top + r.bottom) / 2, (r.left + r.right) / 2);
  const POINT away = Screen(r.top - 5, r.left - 30);
  for (const auto& [mode, cursor] : std::vector<std::pair<int16, int32>>{{1, 42}, {3, 54}, {6, 56}, {2, 53}}) {
    PanelObj<GraphObject>(heap_, graph_)->toolMode = mode;
    // Writing toolMode does not move the mouse, so the pointer leaves the plot area and comes back
    // to make each tool answer a fresh hover.
    MoveMouse(away.x, away.y);
    For(150);
    MoveMouse(over.x, over.y);
    EXPECT_TRUE(Until(
        [&] {
          const ImageNumber want = CursorSlotImage(cursor);
          // A slot without an image gives 0, which would match a window whose cursor is 0 too; the
          // test for 0 keeps that from passing.
          return want != 0 && (*win_->window())->cursorId == int32(want);
        },
        3000))
        << "tool " << mode << " cursor " << (*win_->window())->cursorId;
  }
}

// The operate method as the transaction reaches it, watched: the sub-command and argument word of
// every command 22.
struct SeenChoice {
  int32 sub = 0;
  uInt32 argument = 0, index = 0;
  int32 count = 0;
};
SeenChoice gSeen;
// Notes the command and then passes it to the real method unchanged, so the graph behaves as it
// does unwatched. frame[1] carries the sub-command in kind, the choice in state and the plot's row
// in index.
uInt32 WatchedDoit(ObjHeap heap, ObjID graph, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (command == kCmdOwnChange && frame != nullptr) {
    gSeen.sub = int32(frame[1].kind);
    gSeen.argument = frame[1].state;
    gSeen.index = frame[1].index;
    ++gSeen.count;
  }
  return GraphODoitMethod(heap, graph, frame, command, record);
}

TEST_F(GraphMouseLive, TheLegendsPlotMenuOpensAndHandsOnItsChoice) {
  gSeen = SeenChoice{};
  const Rect legend = ObjHdr(heap_, OFindPart(heap_, graph_, kPartLegend, 0))->bounds;
  // The legend may overlap the plot area, where the press would go to the tool, so the point lies
  // to the right of both left edges.
  const POINT on = Screen(legend.top + 3, std::max<int32>(legend.left, Area().right) + 8);
  MenuHandle plot = GetMenuByID(71), points = GetMenuByID(47);
  ASSERT_NE(plot, nullptr);
  ASSERT_NE(points, nullptr);
  // A copy of the class record with one slot exchanged. It lives on this stack frame, so the saved
  // record has to be back in place before the test returns.
  ObjClassRecord watched = *gObjClassTable[kClassGraphChart];
  watched.methods.slot[oDoit] = kObjMethod<WatchedDoit>;
  const ObjClassRecord* saved = ObjSetClassRecordSeam(kClassGraphChart, &watched);
  std::atomic<bool> finished{false}, opened{false}, paletteOpened{false};
  auto visible = [](MenuHandle m, HWND* host) {
    WindowRef w = (*m)->window;
    return w != nullptr && (*host = static_cast<HWND>((*w)->host)) != nullptr && IsWindowVisible(*host);
  };
  // Polls with Sleep for up to 300 * 10 ms, because the event loop belongs to the main thread,
  // which is busy tracking the menu.
  auto wait = [](const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) Sleep(10);
    return done();
  };
  std::thread input([&] {
    MoveMouse(on.x, on.y);
    Sleep(150);
    // The button stays down: the choice is made where it is released.
    panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
    HWND menuHost = nullptr, paletteHost = nullptr;
    if (wait([&] { return visible(plot, &menuHost); })) {
      opened = true;
      Sleep(300);
      POINT o{0, 0};
      ClientToScreen(menuHost, &o);
      Rect row;
      // Rows are counted from the first visible one, so in a menu scrolled by one row this asks
      // for row 1.
      LMRowRect(plot, 2 - (*plot)->firstVisibleRow, &row);  // "Point Style"
      MoveMouse(o.x + (row.left + row.right) / 2, o.y + (row.top + row.bottom) / 2);
      if (wait([&] { return visible(points, &paletteHost); })) {
        paletteOpened = true;
        Sleep(300);
        POINT q{0, 0};
        ClientToScreen(paletteHost, &q);
        Rect cell;
        PMItemCellRect(points, 5, &cell);
        MoveMouse(q.x + (cell.left + cell.right) / 2, q.y + (cell.top + cell.bottom) / 2);
        Sleep(300);
      }
    }
    // Sent whether or not the menus opened: with the button left down the main thread would go on
    // tracking.
    panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
    if (!paletteOpened) {
      keybd_event(VK_ESCAPE, 0, 0, 0);
      keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
    }
    finished = true;
  });
  (void)Until([&] { return finished.load() && gSeen.count > 0; }, 20000);
  input.join();
  For(200);
  (void)ObjSetClassRecordSeam(kClassGraphChart, saved);
  EXPECT_TRUE(opened.load());
  EXPECT_TRUE(paletteOpened.load());
  EXPECT_EQ(gSeen.count, 1);
  EXPECT_EQ(gSeen.sub, kGraphSubLegendChoice);
  // The item is in the high word and the menu's ID in the low one: 5 * 65536 + 47 = 327727.
  EXPECT_EQ(gSeen.argument, 5u * 65536 + 47);
  EXPECT_EQ(gSeen.index, 0u);
}

}  // namespace
