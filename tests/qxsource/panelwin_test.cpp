// A VI made by the VI builder, with labelled controls and overlapping decorations, is loaded and
// shown in its panel window (a real window on the virtual display); the window draws the panel
// and its screenshot is checked and saved.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "colorramp.h"
#include "allocate.h"
#include "device.h"
#include "drawport.h"
#include "drawmgr.h"
#include "eventq.h"
#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "datatype.h"
#include "load.h"
#include "memory.h"
#include "panelsup.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldisp.h"
#include "osupport.h"
#include "picc.h"
#include "resource.h"
#include "testkit.h"
#include "typemgr.h"
#include "window.h"

namespace {

std::string TempFile() {
  char buf[MAX_PATH + 1];
  GetTempPathA(sizeof buf, buf);
  return std::string(buf) + "qxdrawn" + std::to_string(GetCurrentProcessId()) + ".vi";
}

void PumpHost(int ms) {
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

// Each control's value takes its stored default, as a reset to the defaults would: the bytes of a
// plain value, the contents of a string's handle.
void ValuesFromDefaults(ObjHeap heap) {
  Handle ds = GetFPDataSpace(heap);
  ASSERT_NE(ds, nullptr);
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const int32 n = DSGet32(ObjAddr(heap, elements));
  for (int32 i = 0; i < n; ++i) {
    const auto* c = PanelObj<FPDataControllerObject>(heap, ObjID(DSGet32(ObjAddr(heap, elements) + 4 + 4 * i)));
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
    ASSERT_NE(td, nullptr);
    const int32 at = AlignDataOffset(td, int32(c->itemOffset) + 4), size = TypeDataSize(td);
    ASSERT_LE(at + 2 * size, DZGetHandleSize(ds));
    if (td->code == 0x30) {
      Handle value, fallback;
      std::memcpy(&value, *ds + at, 4);
      std::memcpy(&fallback, *ds + at + size, 4);
      const int32 bytes = DZGetHandleSize(fallback);
      ASSERT_EQ(DZSetHandleSize(value, bytes), kNoErr);
      std::memcpy(*value, *fallback, size_t(bytes));
    } else {
      std::memmove(*ds + at, *ds + at + size, size_t(size));
    }
  }
}

class PanelWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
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
    objects_ = DHostObjectCount();
    hadPortRegion_ = gPort.clipRgn != nullptr;
    (void)DMgrInit();
    WNDCLASSA probe;
    if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
    // The built-in rectangles the fixture's decorations name (codes 9 to 20).
    std::memcpy(saved_, gBuiltinPictImages, sizeof saved_);
    for (int32 i = 0; i < 12; ++i)
      ASSERT_EQ(INewProcPict(PictCodeTable[i].proc, PictCodeTable[i].param, &gBuiltinPictImages[i]), kNoErr);
  }
  void TearDown() override {
    for (int32 i = 0; i < 12; ++i) (void)IDispose(gBuiltinPictImages[i]);
    std::memcpy(gBuiltinPictImages, saved_, sizeof saved_);
    DMgrFinish();
    // The port's clip region, made by the first clipped drawing, lives as long as the window
    // manager.
    const int32 portRegion = !hadPortRegion_ && gPort.clipRgn != nullptr ? 1 : 0;
    EXPECT_EQ(DHostObjectCount(), objects_ + portRegion);
    IMgrFinish();
  }
  ImageNumber saved_[12];
  int32 objects_ = 0;
  bool hadPortRegion_ = false;
};

TEST_F(PanelWindowTest, ALoadedPanelDrawsInItsWindow) {
  const std::string name = TempFile();
  {
    HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, kLoadVI_drawn, DWORD(sizeof kLoadVI_drawn), &put, nullptr));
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
  ASSERT_NE(heap, nullptr);
  ValuesFromDefaults(heap);
  WindowRec** w = OpenFPWindowAt(vi, heap, 1);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  ASSERT_NE(host, nullptr);
  // The content rectangle the panel paints is the window's own, in its port's coordinates.
  HeapRoot(heap)->contentRect = (*w)->portRect;
  PumpHost(200);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  PumpHost(100);
  RECT client;
  GetClientRect(host, &client);
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  const int32 cw = client.right, ch = client.bottom;
  ASSERT_GE(cw, 380);
  ASSERT_GE(ch, 200);
  panelkit::OffscreenDIB shot(cw, ch);
  HDC screen = GetDC(nullptr);
  BitBlt(shot.DC(), 0, 0, cw, ch, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(shot.Save("panel-window"));

  const COLORREF back = RGB(0xCC, 0xCC, 0xCC);
  // The panel's background at the corners of the content.
  for (auto [x, y] : {std::pair{1, 1}, std::pair{cw - 2, 1}, std::pair{1, ch - 2}, std::pair{cw - 2, ch - 2}})
    EXPECT_EQ(shot.Pixel(x, y), back) << x << "," << y;
  // The decoration added last lies over the earlier one.
  EXPECT_EQ(shot.Pixel(275, 100), RGB(0, 0, 255));
  EXPECT_EQ(shot.Pixel(220, 60), RGB(255, 0, 0));
  EXPECT_EQ(shot.Pixel(330, 140), RGB(0, 0, 255));
  // Dark text in each label (16 pixels above its control) and in the two displays.
  auto dark = [&](Rect r) {
    int32 n = 0;
    for (int32 y = r.top; y < r.bottom; ++y)
      for (int32 x = r.left; x < r.right; ++x) {
        const COLORREF p = shot.Pixel(x, y);
        n += GetRValue(p) < 0x60 && GetGValue(p) < 0x60 && GetBValue(p) < 0x60;
      }
    return n;
  };
  const Rect controls[] = {{40, 20, 60, 120}, {100, 20, 120, 160}, {160, 20, 180, 60}};
  for (const Rect& c : controls) {
    SCOPED_TRACE(c.top);
    EXPECT_GT(dark(Rect{int16(c.top - 16), c.left, c.top, c.right}), 5);
  }
  EXPECT_GT(dark(controls[0]), 5);  // the number
  // The number is the value 2.5 under two decimals ("2.50"), wider than a lone digit.
  int32 first = cw, last = -1;
  for (int32 y = controls[0].top; y < controls[0].bottom; ++y)
    for (int32 x = controls[0].left; x < controls[0].right; ++x)
      if (GetRValue(shot.Pixel(x, y)) < 0x60) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  EXPECT_GT(last - first, 14);
  EXPECT_GT(dark(controls[1]), 5);  // "hello"
  // Each control draws inside its own bounds and its label's: the rows between them show the
  // panel's background.
  for (int32 x = 20; x < 160; ++x) {
    EXPECT_EQ(shot.Pixel(x, 70), back) << x;
    EXPECT_EQ(shot.Pixel(x, 130), back) << x;
  }
  CloseFPWindow(heap, 0);
  EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
  DeleteFileA(name.c_str());
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// A built panel of a slide, knob, ring, colour box and colour ramp drawn in its window: the
// swatch shows its colour exactly, the slide's needle sits at its value's pixel, the ramp's
// swatch shows the ramp's colour for the value.
TEST_F(PanelWindowTest, BuiltSingleValueControlsDrawInTheirWindow) {
  const std::string name = TempFile();
  {
    HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, kLoadVI_family, DWORD(sizeof kLoadVI_family), &put, nullptr));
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
  ASSERT_NE(heap, nullptr);
  ValuesFromDefaults(heap);
  WindowRec** w = OpenFPWindowAt(vi, heap, 1);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  HeapRoot(heap)->contentRect = (*w)->portRect;
  PumpHost(200);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  PumpHost(100);
  RECT client;
  GetClientRect(host, &client);
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  const int32 cw = client.right, ch = client.bottom;
  ASSERT_GE(cw, 340);
  ASSERT_GE(ch, 210);
  panelkit::OffscreenDIB shot(cw, ch);
  HDC screen = GetDC(nullptr);
  BitBlt(shot.DC(), 0, 0, cw, ch, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(shot.Save("single-value-window"));
  const COLORREF back = RGB(0xCC, 0xCC, 0xCC);
  EXPECT_EQ(shot.Pixel(cw - 2, ch - 2), back);
  // The colour box's swatch {174, 114, 198, 138} inside its one-pixel edge.
  for (int32 y = 176; y < 196; ++y)
    for (int32 x = 116; x < 136; ++x) ASSERT_EQ(shot.Pixel(x, y), RGB(0x34, 0x56, 0x78)) << x << "," << y;
  // The slide's needle (red) across the middle column at 6.5 of 0 .. 10 over pixels 140 .. 40.
  int32 top = -1, bottom = -1;
  for (int32 y = 30; y < 150; ++y)
    if (shot.Pixel(55, y) == RGB(0xD0, 0, 0)) {
      if (top < 0) top = y;
      bottom = y;
    }
  ASSERT_GE(top, 0);
  EXPECT_LE(std::abs((top + bottom) / 2 - 75), 4) << top << ".." << bottom;
  // The ramp (the fifth control) shows 0.5 in its swatch {34, 302, 58, 326}.
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const ObjID ramp = PanelObj<FPDataControllerObject>(heap, ObjID(DSGet32(ObjAddr(heap, elements) + 4 + 16)))->control;
  ASSERT_EQ(ObjClassOf(heap, ramp), kClassColorRamp);
  const uInt32 c = ColorRampValueToColor(heap, OFindPart(heap, ramp, kPartScale, 0), 0.5);
  EXPECT_EQ(shot.Pixel(314, 46), RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF));
  EXPECT_NE(c, 0u);
  CloseFPWindow(heap, 0);
  EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
  DeleteFileA(name.c_str());
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// A value written while the panel is shown appears in its indicator, and only there.
TEST_F(PanelWindowTest, AWrittenValueShowsInItsIndicatorOnly) {
  const std::string name = TempFile();
  {
    HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, kLoadVI_drawn, DWORD(sizeof kLoadVI_drawn), &put, nullptr));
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
  ValuesFromDefaults(heap);
  WindowRec** w = OpenFPWindowAt(vi, heap, 1);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  HeapRoot(heap)->contentRect = (*w)->portRect;
  PumpHost(200);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  PumpHost(100);
  RECT client;
  GetClientRect(host, &client);
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  const int32 cw = client.right, ch = client.bottom;
  auto grab = [&](const char* shotName) {
    auto shot = std::make_unique<panelkit::OffscreenDIB>(cw, ch);
    HDC screen = GetDC(nullptr);
    BitBlt(shot->DC(), 0, 0, cw, ch, screen, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(shot->Save(shotName));
    return shot;
  };
  const auto before = grab("display-before");
  // The first control is the numeric at {40, 20, 60, 120}: write a new value and show it.
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const auto* c = PanelObj<FPDataControllerObject>(heap, ObjID(DSGet32(ObjAddr(heap, elements) + 4)));
  const ObjID numeric = c->control;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
  ASSERT_NE(td, nullptr);
  ASSERT_EQ(td->code & 0xEF, 0x0A);
  Handle ds = GetFPDataSpace(heap);
  const int32 at = AlignDataOffset(td, int32(c->itemOffset) + 4);
  double v = 987654.25;
  std::memcpy(*ds + at, &v, 8);
  EXPECT_EQ(DisplayObjValue(heap, numeric, nullptr, *ds + at), 0);
  PumpHost(100);
  const auto after = grab("display-after");
  const Rect box = ObjHdr(heap, numeric)->bounds;
  int32 changedInside = 0, changedOutside = 0;
  for (int32 y = 0; y < ch; ++y)
    for (int32 x = 0; x < cw; ++x) {
      if (before->Pixel(x, y) == after->Pixel(x, y)) continue;
      const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      (inside ? changedInside : changedOutside) += 1;
    }
  EXPECT_GT(changedInside, 20);
  EXPECT_EQ(changedOutside, 0);
  // The display leaves what a full redraw shows: no trace of the previous digits.
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  PumpHost(100);
  const auto redrawn = grab("display-redrawn");
  int32 differ = 0;
  for (int32 y = 0; y < ch; ++y)
    for (int32 x = 0; x < cw; ++x) differ += redrawn->Pixel(x, y) != after->Pixel(x, y);
  EXPECT_EQ(differ, 0);
  // The same value again draws nothing.
  EXPECT_EQ(DisplayObjValue(heap, numeric, *ds + at, *ds + at), 0);
  CloseFPWindow(heap, 0);
  EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
  DeleteFileA(name.c_str());
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

}  // namespace

namespace {

// Stored panels whose parts are corrupt: each loads or is refused with its load error, and a
// panel that loads is shown in its window without failing.
TEST_F(PanelWindowTest, CorruptStoredPartsLoadOrAreRefused) {
  struct Case {
    const char* what;
    const unsigned char* bytes;
    size_t size;
    MgErr panelLoad;                 // 0: the panel loads and is shown
    int32 found = kFindFoundNearby;  // else the VI itself is refused with a load error
  };
  // A plain label looks for a text record where the texts' list lies; a cosmetic needs none.
  const Case cases[] = {
      {"a Boolean's text part stored as a plain label", kLoadVI_booltext_label, sizeof kLoadVI_booltext_label, 15},
      {"a Boolean's text part stored as a cosmetic", kLoadVI_booltext_cosmetic, sizeof kLoadVI_booltext_cosmetic, 0},
      {"a Boolean's text part of no class", kLoadVI_booltext_none, sizeof kLoadVI_booltext_none, 47},
      {"a slide, knob, ring, colour box and colour ramp as built", kLoadVI_family, sizeof kLoadVI_family, 0},
      {"a colour ramp whose marker count runs past its list", kLoadVI_family_markers_past,
       sizeof kLoadVI_family_markers_past, 0, kFindNotFound},
      {"a colour ramp with no markers", kLoadVI_family_no_markers, sizeof kLoadVI_family_no_markers, 0},
      {"a slide whose scale map is cut short", kLoadVI_family_short_map, sizeof kLoadVI_family_short_map, 0},
      {"a slide without a scale", kLoadVI_family_no_scale, sizeof kLoadVI_family_no_scale, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = TempFile();
    HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, c.bytes, DWORD(c.size), &put, nullptr));
    CloseHandle(f);
    Path path = nullptr;
    ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(name.data()), int32(name.size()), &path), kNoErr);
    RsrcRefnum rf = 0;
    ASSERT_EQ(ROpenFile(path, kRsrcReadOnly, &rf, nullptr, nullptr), kNoErr);
    VIRecordHandle vi = nullptr;
    gQXLoadErrorCode = 0;
    ASSERT_EQ(LoadInstrument(path, 0, nullptr, rf, &vi, 0), c.found);
    if (c.found != kFindFoundNearby) {
      EXPECT_EQ(vi, nullptr);
      EXPECT_NE(gQXLoadErrorCode, 0u);
      EXPECT_FALSE(testkit::Alerts().empty());
      testkit::ClearAlerts();
      DeleteFileA(name.c_str());
      continue;
    }
    gQXLoadErrorCode = 0;
    const MgErr loaded = EnsureFPLoaded(vi);
    EXPECT_EQ(loaded, c.panelLoad);
    if (loaded != kNoErr) {
      EXPECT_NE(gQXLoadErrorCode, 0);
      EXPECT_EQ((*vi)->panelHeap, nullptr);
    } else {
      ObjHeap heap = (*vi)->panelHeap;
      ASSERT_NE(heap, nullptr);
      ValuesFromDefaults(heap);
      WindowRec** w = OpenFPWindowAt(vi, heap, 1);
      ASSERT_NE(w, nullptr);
      HeapRoot(heap)->contentRect = (*w)->portRect;
      HWND host = static_cast<HWND>((*w)->host);
      PumpHost(100);
      RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      PumpHost(50);
      CloseFPWindow(heap, 0);
    }
    EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
    DeleteFileA(name.c_str());
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

}  // namespace
