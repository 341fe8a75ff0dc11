// A Boolean on a VI's panel window under the virtual display: a real press, moves and release
// (SendInput) and its bound key reach the button along the object path and change the value in
// the panel's data space and its artwork; before, pressed and after are saved as screenshots.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "FONTMGR.h"
#include "allocate.h"
#include "data.h"
#include "datatype.h"
#include "device.h"
#include "drawmgr.h"
#include "eventq.h"
#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "load.h"
#include "memory.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldraw.h"
#include "picc.h"
#include "resource.h"
#include "testkit.h"
#include "transact.h"
#include "viwind.h"
#include "typemgr.h"
#include "window.h"

namespace {

void Pump(int ms) {
  const DWORD end = GetTickCount() + DWORD(ms);
  MSG m;
  do {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    Sleep(10);
  } while (GetTickCount() < end);
}

// The value of the panel's n-th control as the data layer addresses it.
bool ControlValue(ObjHeap heap, int32 n) {
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const auto* c = PanelObj<FPDataControllerObject>(heap, ObjID(DSGet32(ObjAddr(heap, elements) + 4 + 4 * n)));
  Handle ds = nullptr;
  const int32 bit = OGetData(heap, c->control, ObjID(0), 0, &ds);
  if (ds == nullptr) return false;
  uInt16 w;
  std::memcpy(&w, *ds + BitAddressWord(bit), 2);
  return (w & BitAddressMask(bit)) != 0;
}

class BooleanWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) {
      ASSERT_EQ(TypeMgrInit(), kNoErr);
    }
    ASSERT_EQ(RInit(), kNoErr);
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WInitInternalWindows();
    ASSERT_EQ(DeviceInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ASSERT_EQ(InitLinker(), kNoErr);
    testkit::ClearAlerts();
    IMgrInit(350);
    (void)DMgrInit();
    WNDCLASSA probe;
    if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
    // The button artwork of the fixture: built-in pictures 272 and 273.
    for (int32 i = 0; i < 2; ++i) {
      saved_[i] = gBuiltinPictImages[kButtonCode - 9 + i];
      ASSERT_EQ(INewProcPict(PictCodeTable[kButtonCode - 9 + i].proc, PictCodeTable[kButtonCode - 9 + i].param,
                             &gBuiltinPictImages[kButtonCode - 9 + i]),
                kNoErr);
    }
  }
  void TearDown() override {
    for (int32 i = 0; i < 2; ++i) {
      (void)IDispose(gBuiltinPictImages[kButtonCode - 9 + i]);
      gBuiltinPictImages[kButtonCode - 9 + i] = saved_[i];
    }
    DMgrFinish();
    IMgrFinish();
  }
  static constexpr int32 kButtonCode = 272;
  ImageNumber saved_[2] = {0, 0};
};

TEST_F(BooleanWindowTest, APressAndTheBoundKeyChangeTheValueAndItsArtwork) {
  char buf[MAX_PATH + 1];
  GetTempPathA(sizeof buf, buf);
  const std::string name = std::string(buf) + "qxbutton" + std::to_string(GetCurrentProcessId()) + ".vi";
  {
    HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, kLoadVI_button, DWORD(sizeof kLoadVI_button), &put, nullptr));
    CloseHandle(f);
  }
  Path path = nullptr;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(name.data()), int32(name.size()), &path), kNoErr);
  RsrcRefnum rf = 0;
  ASSERT_EQ(ROpenFile(path, kRsrcReadOnly, &rf, nullptr, nullptr), kNoErr);
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(LoadInstrument(path, 0, nullptr, rf, &vi, 0), kFindFoundNearby);
  ASSERT_EQ(EnsureFPLoaded(vi), kNoErr) << gQXLoadErrorCode;
  ObjHeap heap = (*vi)->panelHeap;
  WindowRec** w = OpenFPWindowAt(vi, heap, 1);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  HeapRoot(heap)->contentRect = (*w)->portRect;
  SetForegroundWindow(host);
  Pump(300);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(100);
  RECT client;
  GetClientRect(host, &client);
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  const int cw = client.right, ch = client.bottom;
  auto grab = [&](const char* shot) {
    auto dib = std::make_unique<panelkit::OffscreenDIB>(cw, ch);
    HDC screen = GetDC(nullptr);
    BitBlt(dib->DC(), 0, 0, cw, ch, screen, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(dib->Save(shot));
    return dib;
  };
  auto differ = [&](const panelkit::OffscreenDIB& a, const panelkit::OffscreenDIB& b, Rect box) {
    int32 n = 0;
    for (int y = box.top; y < box.bottom && y < ch; ++y)
      for (int x = box.left; x < box.right && x < cw; ++x) n += a.Pixel(x, y) != b.Pixel(x, y);
    return n;
  };
  const Rect button{40, 20, 64, 80}, lamp{40, 120, 64, 180};
  EXPECT_FALSE(ControlValue(heap, 0));
  const auto before = grab("boolean-before");
  // Press in the middle of the button: a release-acting button only looks pressed.
  const POINT at{origin.x + 50, origin.y + 52};
  SetCursorPos(at.x, at.y);
  Pump(50);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  ASSERT_EQ(SendInput(1, &in, sizeof in), 1u);
  // The press is tracked inside the window's handler: the screenshot and the release come
  // from another thread while the tracking loop waits for mouse events.
  std::unique_ptr<panelkit::OffscreenDIB> pressed;
  bool valueWhilePressed = true;
  std::thread releaser([&] {
    Sleep(500);
    valueWhilePressed = ControlValue(heap, 0);
    pressed = grab("boolean-pressed");
    INPUT up{};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    (void)SendInput(1, &up, sizeof up);
  });
  Pump(1200);
  releaser.join();
  EXPECT_FALSE(valueWhilePressed);
  ASSERT_NE(pressed, nullptr);
  EXPECT_TRUE(ControlValue(heap, 0));
  EXPECT_FALSE(WCaptureFlag());
  EXPECT_EQ(gCurrTrack.object, 0u);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(100);
  const auto after = grab("boolean-after");
  EXPECT_GT(differ(*before, *pressed, button), 0);
  EXPECT_GT(differ(*before, *after, button), 0);
  EXPECT_EQ(differ(*before, *after, lamp), 0);
  // The indicator takes no press.
  SetCursorPos(origin.x + 150, origin.y + 52);
  Pump(50);
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  (void)SendInput(1, &in, sizeof in);
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  (void)SendInput(1, &in, sizeof in);
  Pump(300);
  EXPECT_FALSE(ControlValue(heap, 1));
  // F2 is bound to the button: the window's key handler, as the event loop hands it the key,
  // flips it back.
  WEvent key{};
  key.code = weKey;
  key.window = w;
  key.data[4] = uInt32(uInt16(vkF1 + 1));
  EXPECT_EQ(VIWindowKey(&key, heap), 1);
  EXPECT_FALSE(ControlValue(heap, 0));
  (void)CloseVI(vi, 0, 0, 0);
  Pump(50);
  DeleteFileA(name.c_str());
}

}  // namespace
