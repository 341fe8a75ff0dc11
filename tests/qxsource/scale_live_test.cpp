// Scales and needles operated in a real window under the virtual display with host input
// (SendInput), on ScaleOps.vi: a slide's needle dragged 40 pixels, the knob turned by a quarter,
// the upper label of a scale edited to "20", a marker of the marker slide dragged. The window
// after all four is saved as scales-operated.bmp and its pixels checked.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "eventq.h"
#include "exec.h"
#include "fixtures/load_fixtures.inc"
#include "linmap.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "osupport.h"
#include "scale.h"
#include "scalepoint.h"
#include "scalesup.h"
#include "datatype.h"
#include "testkit.h"
#include "textmgr.h"
#include "window.h"

namespace {

using panelkit::MoveMouse;

enum { kLevel, kDial, kMarks, kRamp, kWide };
constexpr double kPiHalf = 1.5707963267948966;

template <typename Done> bool Until(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    (void)WEventLoop(0, 0);
  }
  return true;
}
void For(DWORD ms) {
  (void)Until([] { return false; }, ms);
}
RGBColor Rgb(COLORREF c) { return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c); }

class ScaleLive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    pictures_.Make();
    InitPopupMenus();
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    SetCursorPos(0, 0);
    vi_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_scaleops, sizeof kLoadVI_scaleops, "qxscalelive");
    ASSERT_NO_FATAL_FAILURE(vi_->Open([](ObjHeap heap) { panelkit::ValuesFromDefaults(heap); }));
    heap_ = vi_->heap();
    host_ = vi_->host();
    SetForegroundWindow(host_);
    SetFocus(host_);
    panelkit::Settle(host_, 500, 500);
  }
  void TearDown() override {
    vi_.reset();
    For(50);
    WSetStartupComplete(startup_);
    DisposePopupMenus();
    pictures_.Forget();
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  ObjID Control(int32 i) const {
    const ObjID elements = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    return PanelObj<FPDataControllerObject>(heap_, OListAt(heap_, elements, i))->control;
  }
  ObjID Scale(int32 i) const { return OFindPart(heap_, Control(i), kPartScale, 0); }
  uInt32 MapOf(int32 i) const { return PanelObj<ScaleObject>(heap_, Scale(i))->mapOffset; }
  double Value(int32 i) const {
    const void* v = reinterpret_cast<const void*>(uintptr_t(uInt32(OGetData(heap_, Control(i), 0, 2, nullptr))));
    double d = 0;
    if (v != nullptr) std::memcpy(&d, v, sizeof d);
    return d;
  }
  Rect Part(int32 i, int32 id, int32 ordinal = 0) const {
    const ObjID p = OFindPart(heap_, Control(i), id, ordinal);
    return p != 0 ? ObjHdr(heap_, p)->bounds : Rect{};
  }
  POINT Screen(int32 v, int32 h) const {
    const Rect port = (*vi_->window())->portRect;
    POINT p{h - port.left, v - port.top};
    ClientToScreen(host_, &p);
    return p;
  }
  // A press at from, a move to `to` in steps, a release there, while the event loop runs until
  // done holds (bounded).
  void DragOnScreen(POINT from, POINT to, const std::function<bool()>& done) {
    std::atomic<bool> finished{false};
    std::thread input([&] {
      MoveMouse(from.x, from.y);
      Sleep(150);
      panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
      Sleep(200);
      const int steps = 20;
      for (int k = 1; k <= steps; ++k) {
        MoveMouse(from.x + (to.x - from.x) * k / steps, from.y + (to.y - from.y) * k / steps);
        Sleep(10);
      }
      Sleep(300);
      panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
      finished = true;
    });
    (void)Until([&] { return finished.load() && done(); }, 20000);
    input.join();
    For(200);
  }
  Point OnPart(int32 control, int32 id, int32 index) { return ScalePartPoint(heap_, Scale(control), id, index); }

  panelkit::RunTimePictures pictures_;
  panelkit::RunTimeFile runTime_;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  ObjHeap heap_ = nullptr;
  HWND host_ = nullptr;
  Bool32 startup_ = 0;
};

// The horizontal slide's needle, pressed at its centre and moved 40 pixels right: the value is the
// pointer's, the needle's centre column is the value's pixel and the fill ends there.
TEST_F(ScaleLive, AHorizontalNeedleFollowsThePointer) {
  const Rect needle = Part(kWide, kPartNeedle);
  const int16 nv = int16((needle.top + needle.bottom) / 2), nh = int16((needle.left + needle.right) / 2);
  int16 target = int16(nh + 40);
  double want = 0;
  MapPixelToValueClamped(heap_, MapOf(kWide), kTDDbl, &target, &want);
  ASSERT_GT(want, Value(kWide));
  DragOnScreen(Screen(nv, nh), Screen(nv, nh + 40), [&] { return std::fabs(Value(kWide) - want) < 1e-9; });
  EXPECT_DOUBLE_EQ(Value(kWide), want);
  const Rect n = Part(kWide, kPartNeedle), fill = Part(kWide, kPartSlideFill);
  int16 px = 0;
  const double v = Value(kWide);
  MapValuesToPixels(heap_, MapOf(kWide), kTDDbl, &v, 8, 1, &px, 2);
  EXPECT_NEAR((n.left + n.right) / 2, px, 1);
  EXPECT_EQ(n.top, needle.top);
  EXPECT_NEAR(fill.right, px, 1);
  const panelkit::Shot shot = panelkit::GrabClient(host_, "slide-horizontal-dragged");
  const Rect port = (*vi_->window())->portRect;
  // The needle shows its red at its centre.
  EXPECT_EQ(shot.At(px - port.left, nv - port.top), RGB(0xD0, 0, 0));
}

TEST_F(ScaleLive, NeedlesKnobLabelsAndMarkersFollowThePointer) {
  // The level slide's needle, pressed at its centre and moved 40 pixels up.
  const Rect needle = Part(kLevel, kPartNeedle);
  const int16 nv = int16((needle.top + needle.bottom) / 2), nh = int16((needle.left + needle.right) / 2);
  int16 target = int16(nv - 40);
  double want = 0;
  MapPixelToValueClamped(heap_, MapOf(kLevel), kTDDbl, &target, &want);
  // Its digital display (part 8001) shows the value as a number.
  const auto shown = [&] {
    const ObjID display = OFindPart(heap_, Control(kLevel), kPartValueDisplay, 0);
    const ObjID text = display != 0 ? OFindPart(heap_, display, kPartTextDisplay, 0) : 0;
    Handle t = text != 0 ? TGetText(PanelObj<LabelObject>(heap_, text)->text) : nullptr;
    int32 n = 0;
    if (t != nullptr) std::memcpy(&n, *t, 4);
    return t != nullptr ? std::string(*t + 4, *t + 4 + n) : std::string("(none)");
  };
  EXPECT_NEAR(std::atof(shown().c_str()), Value(kLevel), 0.01) << shown();
  DragOnScreen(Screen(nv, nh), Screen(nv - 40, nh), [&] { return std::fabs(Value(kLevel) - want) < 1e-9; });
  EXPECT_DOUBLE_EQ(Value(kLevel), want);
  EXPECT_NEAR(std::atof(shown().c_str()), want, 0.01) << shown();
  {
    // The fill reaches the needle's centre.
    const Rect n = Part(kLevel, kPartNeedle), fill = Part(kLevel, kPartSlideFill);
    EXPECT_NEAR(fill.top, (n.top + n.bottom) / 2, 1);
  }

  // The knob turned by a quarter: from its needle's tip at the left (0) to the top (50).
  const ScaleMap* dm = ScaleMapOf(heap_, Scale(kDial));
  const int16 cv = dm->centreV, ch = dm->centreH, r = int16(dm->radius - 12);
  std::atomic<bool> turned{false};
  {
    std::thread input([&] {
      const POINT start = Screen(cv, ch - r);
      MoveMouse(start.x, start.y);
      Sleep(150);
      panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
      Sleep(200);
      for (int k = 1; k <= 24; ++k) {
        const double a = kPiHalf * k / 24;
        const POINT p = Screen(int16(cv - std::lround(r * std::sin(a))), int16(ch - std::lround(r * std::cos(a))));
        MoveMouse(p.x, p.y);
        Sleep(10);
      }
      Sleep(300);
      panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
      turned = true;
    });
    (void)Until([&] { return turned.load() && std::fabs(Value(kDial) - 50) < 3; }, 20000);
    input.join();
    For(200);
  }
  EXPECT_NEAR(Value(kDial), 50, 3) << "a quarter of the half turn from 0 to 100";

  // The level scale's upper label: a click, "20" typed, Enter.
  const Point upper = OnPart(kLevel, kPartTickScale, 0);
  {
    const POINT at = Screen(upper.v, upper.h);
    MoveMouse(at.x, at.y);
    For(100);
    panelkit::PressLeftButton();
    ASSERT_TRUE(Until([&] { return HeapRoot(heap_)->keyFocus != 0; }, 5000)) << "the label takes no focus";
    // Select the whole label text and replace it.
    TextRecord text = PanelObj<LabelObject>(heap_, OFindPart(heap_, Scale(kLevel), kPartTickScale, 0))->text;
    TSetSelection(text, 0, 0x7FFF);
    panelkit::PressKey('2');
    panelkit::PressKey('0');
    panelkit::PressKey(VK_RETURN);
    EXPECT_TRUE(Until([&] { return ScaleMapOf(heap_, Scale(kLevel))->lastValue == 20; }, 5000));
  }
  const ScaleMap* lm = ScaleMapOf(heap_, Scale(kLevel));
  EXPECT_EQ(lm->firstValue, 0);
  EXPECT_EQ(lm->lastValue, 20);

  // A marker of the marker slide (7, row 70: tick index 4) dragged to 5 (row 90).
  {
    const Point mark = OnPart(kMarks, kPartMajorTick, 4);
    DragOnScreen(Screen(mark.v, mark.h), Screen(90, mark.h), [&] {
      const ScaleMarker* m = GetScaleMarkerData(heap_, Scale(kMarks), 4);
      return m != nullptr && m->value == 5;
    });
    const ScaleMarker* m = GetScaleMarkerData(heap_, Scale(kMarks), 4);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value, 5);
    EXPECT_EQ(OnPart(kMarks, kPartMajorTick, 4).v, 90) << "its tick moved along";
    EXPECT_EQ(Value(kMarks), 3) << "the slide's value stays";
  }

  // What a person sees: the slide after the drag, the knob turned, 0..20, the moved marker.
  RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  For(300);
  auto shot = panelkit::ShootClient(host_, "scales-operated");
  ASSERT_NE(shot, nullptr);
  const Rect port = (*vi_->window())->portRect;
  {
    double v = Value(kLevel);
    int16 px = 0;
    MapValuesToPixels(heap_, MapOf(kLevel), kTDDbl, &v, 8, 1, &px, 2);
    const Rect n = Part(kLevel, kPartNeedle);
    EXPECT_NEAR((n.top + n.bottom) / 2.0, px, 1.0);
    const int32 x = (n.left + n.right) / 2 - port.left;
    int32 first = -1, last = -1;
    for (int32 y = n.top - 3 - port.top; y < n.bottom + 3 - port.top; ++y)
      if (Rgb(shot->Pixel(x, y)) == 0xD00000) {
        if (first < 0) first = y;
        last = y;
      }
    ASSERT_GE(first, 0) << "no needle pixels";
    EXPECT_NEAR((first + last + 1) / 2.0 + port.top, px, 1.5);
  }
  // The relabelled upper end reads 20 (the hit test leaves the label part at the upper end) and
  // shows ink there.
  {
    int32 index = -1;
    ASSERT_EQ(ScaleHitTest(heap_, Scale(kLevel), OnPart(kLevel, kPartTickScale, 0), nullptr, &index), kPartTickScale);
    ASSERT_EQ(index, 0);
    const ObjID label = OFindPart(heap_, Scale(kLevel), kPartTickScale, 0);
    Handle t = TGetText(PanelObj<LabelObject>(heap_, label)->text);
    ASSERT_NE(t, nullptr);
    int32 n;
    std::memcpy(&n, *t, 4);
    EXPECT_EQ(std::string(*t + 4, *t + 4 + n), "20.00");  // in the labels' format
    const Rect lb = ObjHdr(heap_, label)->bounds;
    int32 dark = 0;
    for (int32 y = lb.top; y < lb.bottom; ++y)
      for (int32 x = lb.left; x < lb.right; ++x) {
        const COLORREF c = shot->Pixel(x - port.left, y - port.top);
        dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 0x60;
      }
    EXPECT_GT(dark, 4) << "the upper label is drawn";
  }
  // The moved marker's tick row is dark on the screen.
  {
    const Point mark = OnPart(kMarks, kPartMajorTick, 4);
    (void)ScaleHitTest(heap_, Scale(kMarks), mark, nullptr, nullptr);
    const COLORREF c = shot->Pixel(mark.h - port.left, mark.v - port.top);
    EXPECT_LT(GetRValue(c) + GetGValue(c) + GetBValue(c), 3 * 0x60) << "the marker's tick is drawn at 5";
  }
}

}  // namespace
