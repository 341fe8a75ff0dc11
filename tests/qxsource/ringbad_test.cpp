// Damaged rings, paths and slides made by the VI builder (tools/vibuild.py): a picture count that
// runs past its block, texts and pictures in different numbers, column words -1 and 32767, a
// path without its text and a two-needle slide whose cluster holds a string. The panel loads;
// each control is then clicked on every part, pressed with its keys and dragged in a real window
// under the virtual display, its menus answered by a scripted pop-up, without a failure report.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "drawmgr.h"
#include "eventq.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "initlink.h"
#include "load.h"
#include "keytrans.h"
#include "livewait.h"
#include "menu.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldraw.h"
#include "testkit.h"
#include "viwind.h"
#include "window.h"

namespace {

int32 gPopUps = 0;
// Every menu answers its last item.
int32 LastItem(MenuHandle menu, const Rect*, int32) {
  ++gPopUps;
  return MCountItems(menu);
}

// The event loop's passes until done answers true or ms have passed (done's last answer).
template <typename Done> bool LoopUntil(Done done, DWORD ms) {
  for (const DWORD start = GetTickCount(); !done();) {
    if (GetTickCount() - start >= ms) return done();
    while (WEventLoop(0, 0) != 0) {}
    (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}
// The key pressed and released, then the loop run until the thread has taken both (the key's
// toggle bit has turned and it shows released) and the events they made are handled.
void Key(WORD vk, bool ctrl = false) {
  const SHORT before = GetKeyState(vk);
  panelkit::PressKey(vk, false, ctrl);
  (void)LoopUntil(
      [&] {
        const SHORT now = GetKeyState(vk);
        return ((now ^ before) & 1) != 0 && (now & 0x8000) == 0;
      },
      2000);
  panelkit::LoopUntilIdle(500);
}
// A press at the point of the window, a drag of six pixels down and the release, sent from a
// second thread so that a control tracking the mouse inside the event loop sees the release; each
// input handled by the event loop (or the track it started) before the next. True when the gesture
// ended within its bound.
bool PressDragRelease(HWND host, POINT at) {
  std::atomic<bool> done{false};
  std::thread input([&] {
    SetCursorPos(at.x, at.y);
    for (const DWORD start = GetTickCount(); !panelkit::PointerAt(at) && GetTickCount() - start < 1000;) Sleep(10);
    (void)panelkit::InputHandled(host);
    panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
    (void)panelkit::InputHandled(host);
    for (int d = 1; d <= 6; ++d) {
      SetCursorPos(at.x, at.y + d);
      (void)panelkit::InputHandled(host);
    }
    panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
    done = true;
  });
  const DWORD end = GetTickCount() + 10000;
  while (!done && GetTickCount() < end) {
    while (WEventLoop(0, 0) != 0) {}
    Sleep(10);
  }
  input.join();
  panelkit::LoopUntilIdle(500);
  return done;
}

class DamagedRingsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    pictures_.Make();
    old_ = MSetPopUpSeam(LastItem);
    gPopUps = 0;
  }
  void TearDown() override {
    (void)MSetPopUpSeam(old_);
    pictures_.Forget();
    panelkit::EndWindowTest();
  }
  panelkit::RunTimePictures pictures_;
  panelkit::RunTimeFile runTime_;
  MPopUpSeam old_ = nullptr;
};

// Operates every control of a loaded panel in its window: a press, a short drag and the release
// on the control and on each of its parts; Up, Down, space and Ctrl+Down with key focus.
void OperateEveryControl(panelkit::WindowedVI& win) {
  ObjHeap heap = win.heap();
  HWND host = win.host();
  SetForegroundWindow(host);
  SetFocus(host);
  (void)panelkit::WaitPainted(host, 2000);
  panelkit::LoopUntilIdle(500);
  const Rect port = (*win.window())->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  auto screen = [&](const Rect& r) {
    return POINT{origin.x + (r.left + r.right) / 2 - port.left, origin.y + (r.top + r.bottom) / 2 - port.top};
  };
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  for (int32 k = 0; k < OListCount(heap, elements); ++k) {
    SCOPED_TRACE(k);
    const ObjID control = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, k))->control;
    const ObjID parts = PanelObj<DataDisplayObject>(heap, control)->parts;
    std::vector<Rect> rects{ObjHdr(heap, control)->bounds};
    for (int32 i = 0; parts != 0 && i < OListCount(heap, parts); ++i)
      rects.push_back(ObjHdr(heap, OListAt(heap, parts, i))->bounds);
    for (const Rect& r : rects) {
      EXPECT_TRUE(PressDragRelease(host, screen(r)));
    }
    // The keys reach the control that Tab gives the key focus to: the (k + 1)-th from none.
    (void)ForceEndKeyFocus(heap);
    for (int32 t = 0; t <= k; ++t) Key(VK_TAB);
    for (WORD vk : {WORD(VK_UP), WORD(VK_DOWN), WORD(VK_SPACE)}) Key(vk);
    Key(VK_DOWN, true);
    (void)ForceEndKeyFocus(heap);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

// A damaged panel: it loads or is refused with its load error; one that loads is operated in its
// window. Neither ends in a failure report.
struct DamagedCase {
  const char* name;
  const unsigned char* bytes;
  size_t size;
  MgErr load;   // the panel's load error, 0 when it loads
  int32 menus;  // the least number of item menus the operation opens
};
const DamagedCase kDamagedCases[] = {
    {"PictureCountPastItsBlock", kLoadVI_ringbad_overcount, sizeof kLoadVI_ringbad_overcount, 47, 0},
    {"ThreeTextsAndTwoPictures", kLoadVI_ringbad_uneven, sizeof kLoadVI_ringbad_uneven, 0, 1},
    {"ColumnWordsMinusOneAnd32767", kLoadVI_ringbad_columns, sizeof kLoadVI_ringbad_columns, 0, 2},
    {"PathWithoutItsText", kLoadVI_ringbad_textless, sizeof kLoadVI_ringbad_textless, 0, 0},
    {"TwoNeedleSlideWhoseClusterHoldsAString", kLoadVI_ringbad_stringy, sizeof kLoadVI_ringbad_stringy, 0, 0},
};
class DamagedRingsCase : public DamagedRingsTest, public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedRingsCase, LoadsOrIsRefusedAndNeverEndsInAFailureReport) {
  const DamagedCase& c = GetParam();
  gPopUps = 0;
  panelkit::WindowedVI win(c.bytes, c.size, "qxringbad");
  ASSERT_EQ(win.Load(), kFindFoundNearby);
  const MgErr e = win.LoadPanel();
  EXPECT_EQ(e, c.load) << gQXLoadErrorCode;
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  testkit::ClearAlerts();
  if (e != kNoErr) return;
  ASSERT_NE(win.Show(), nullptr);
  OperateEveryControl(win);
  EXPECT_GE(gPopUps, c.menus);
  (void)win.Close(50);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  testkit::ClearAlerts();
}
INSTANTIATE_TEST_SUITE_P(Panels, DamagedRingsCase, testing::ValuesIn(kDamagedCases),
                         [](const testing::TestParamInfo<DamagedCase>& i) { return std::string(i.param.name); });

}  // namespace
