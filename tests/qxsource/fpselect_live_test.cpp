// The key-focus frame in a real window under the virtual display with host keys: Tab onto a
// Boolean of Button.vi draws a 1-pixel black frame around its shown bounds and nothing else; saved as
// key-focus-frame.bmp.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "eventq.h"
#include "fixtures/load_fixtures.inc"
#include "menusupp.h"
#include "objlist.h"
#include "fpinval.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "testkit.h"
#include "window.h"

namespace {

class KeyFocusLive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    pictures_.Make();
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    SetCursorPos(0, 0);
    vi_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_button, sizeof kLoadVI_button, "qxkeyfocus");
    ASSERT_NO_FATAL_FAILURE(vi_->Open([](ObjHeap heap) { panelkit::ValuesFromDefaults(heap); }));
    heap_ = vi_->heap();
    host_ = vi_->host();
    SetForegroundWindow(host_);
    SetFocus(host_);
    panelkit::Settle(host_, 500, 500);
  }
  void TearDown() override {
    vi_.reset();
    panelkit::Pump(50);
    WSetStartupComplete(startup_);
    pictures_.Forget();
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  ObjID Control(int32 i) const {
    const ObjID elements = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    return PanelObj<FPDataControllerObject>(heap_, OListAt(heap_, elements, i))->control;
  }

  panelkit::RunTimePictures pictures_;
  panelkit::RunTimeFile runTime_;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  ObjHeap heap_ = nullptr;
  HWND host_ = nullptr;
  Bool32 startup_ = 0;
};

// Tab gives the Stop button the key focus: what changes on screen is a 1-pixel black rectangle
// on the edges of its shown bounds, and nothing else.
TEST_F(KeyFocusLive, TabOntoABooleanDrawsItsFrame) {
  const panelkit::Shot before = panelkit::GrabClient(host_, "key-focus-before");
  ASSERT_GT(before.w, 0);
  const ObjID stop = Control(0);
  panelkit::PressKey(VK_TAB);
  ASSERT_TRUE(panelkit::PumpUntil(
      [&] {
        (void)WEventLoop(0, 0);
        return HeapRoot(heap_)->keyFocus == stop && (ObjHdr(heap_, stop)->flags & kObjKeyFocusShown);
      },
      5000))
      << "key focus " << HeapRoot(heap_)->keyFocus;
  panelkit::Settle(host_, 300, 300);
  const panelkit::Shot after = panelkit::GrabClient(host_, "key-focus-frame");
  ASSERT_EQ(after.w, before.w);
  ASSERT_EQ(after.h, before.h);
  // The frame goes around the whole object as it shows (its shown bounds); where a black edge of
  // the object already lies under it nothing changes.
  const Rect port = (*vi_->window())->portRect;
  Rect whole{};
  (void)OGetBounds(heap_, stop, &whole, kBoundsShown);
  int32 top = after.h, changed = 0;
  for (int32 y = 0; y < after.h; ++y)
    for (int32 x = 0; x < after.w; ++x)
      if (after.At(x, y) != before.At(x, y)) top = std::min(top, y), ++changed;
  ASSERT_GT(changed, 0) << "nothing changed";
  const int32 out = whole.top - port.top - top;  // the frame's distance outside the object
  ASSERT_GE(out, -1);
  ASSERT_LE(out, 1);
  const int32 t = whole.top - port.top - out, l = whole.left - port.left - out;
  const int32 b = whole.bottom - port.top - 1 + out, r = whole.right - port.left - 1 + out;
  for (int32 y = 0; y < after.h; ++y)
    for (int32 x = 0; x < after.w; ++x) {
      const bool border = (y == t || y == b) && x >= l && x <= r ? true : (x == l || x == r) && y >= t && y <= b;
      if (border) {
        EXPECT_EQ(after.At(x, y), RGB(0, 0, 0)) << x << "," << y;
      } else {
        EXPECT_EQ(after.At(x, y), before.At(x, y)) << x << "," << y;
      }
    }
}

}  // namespace
