// Controls made by the VI builder (a numeric with its display, a slide, a knob and a colour
// ramp with their scales) loaded and shown in a panel window on the virtual display, with the
// run-time's own pictures: the window's pixels show each control's frame, the scales' ticks at
// the positions their maps give, the ramp's strip and the knob's needle on the side of its value.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "allocate.h"
#include "colorramp.h"
#include "datatype.h"
#include "device.h"
#include "drawmgr.h"
#include "drawport.h"
#include "eventq.h"
#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "linmap.h"
#include "load.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldisp.h"
#include "qxinit.h"
#include "resource.h"
#include "scale.h"
#include "scalesup.h"
#include "testkit.h"
#include "typemgr.h"
#include "window.h"

namespace {

using panelkit::Pump;
using panelkit::ValuesFromDefaults;

class ControlWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_EQ(InitLinker(), kNoErr);
    testkit::ClearAlerts();
    IMgrInit(350);
    objects_ = DHostObjectCount();
    hadPortRegion_ = gPort.clipRgn != nullptr;
    (void)DMgrInit();
    WNDCLASSA probe;
    if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
    // The run-time's pictures, as its start-up makes them (numbers left by an earlier image
    // table are forgotten first).
    ForgetFPImages();
    InitFPImages();
  }
  void TearDown() override {
    ForgetFPImages();
    DMgrFinish();
    // The port's clip region, made by the first clipped drawing, lives as long as the window
    // manager; the pictures go with the image table; nothing else the panel drew with is left.
    const int32 portRegion = !hadPortRegion_ && gPort.clipRgn != nullptr ? 1 : 0;
    IMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_ + portRegion);
  }
  panelkit::RunTimeFile file_;
  int32 objects_ = 0;
  bool hadPortRegion_ = false;
};

// The panel of tests/qxsource/fixtures/load/looks.json: a numeric holding 42, a slide at 6.5
// (0 .. 10 over the pixels 200 .. 100), a knob at 75 (0 .. 100 round (150, 180), radius 40) and a
// ramp at 0.25 (blue to yellow over the pixels 200 .. 100), on a 0xCCCCCC panel.
TEST_F(ControlWindowTest, BuiltControlsShowFramesTicksStripAndNeedle) {
  char dir[MAX_PATH + 1];
  GetTempPathA(sizeof dir, dir);
  const std::string name = std::string(dir) + "qxlooks" + std::to_string(GetCurrentProcessId()) + ".vi";
  {
    HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, kLoadVI_looks, DWORD(sizeof kLoadVI_looks), &put, nullptr));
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
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  ASSERT_EQ(DSGet32(ObjAddr(heap, elements)), 4);
  const auto control = [&](int32 i) {
    return PanelObj<FPDataControllerObject>(heap, ObjID(DSGet32(ObjAddr(heap, elements) + 4 + 4 * i)))->control;
  };
  const ObjID numeric = control(0), slide = control(1), knob = control(2), ramp = control(3);
  ASSERT_EQ(ObjClassOf(heap, slide), kClassSlide);
  ASSERT_EQ(ObjClassOf(heap, knob), kClassKnob);
  ASSERT_EQ(ObjClassOf(heap, ramp), kClassColorRamp);

  WindowRec** w = OpenFPWindowAt(vi, heap, 1);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  HeapRoot(heap)->contentRect = (*w)->portRect;
  Pump(200);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(100);
  RECT client;
  GetClientRect(host, &client);
  ASSERT_GE(client.right, 360);
  ASSERT_GE(client.bottom, 220);
  panelkit::OffscreenDIB shot(client.right, client.bottom);
  panelkit::CopyWindowPixels(host, shot);
  EXPECT_TRUE(shot.Save("built-controls-window"));
  const auto px = [&](int32 x, int32 y) {
    const COLORREF c = shot.Pixel(x, y);
    return uInt32(GetRValue(c)) << 16 | uInt32(GetGValue(c)) << 8 | GetBValue(c);
  };
  constexpr uInt32 kBack = 0xCCCCCC, kWhite = 0xFFFFFF, kBlack = 0, kNeedle = 0xD00000;

  // Frames: the numeric's display and the slide's, knob's and ramp's frame parts show their
  // sunken field, its edge on every pixel of the part's outermost ring, the panel just outside.
  const Rect frames[] = {ObjHdr(heap, OFindPart(heap, numeric, kPartTextDisplay, 0))->bounds,
                         ObjHdr(heap, OFindPart(heap, slide, kPartFrame, 0))->bounds,
                         ObjHdr(heap, OFindPart(heap, knob, kPartFrame, 0))->bounds,
                         ObjHdr(heap, OFindPart(heap, ramp, kPartFrame, 0))->bounds};
  for (const Rect& f : frames) {
    SCOPED_TRACE(std::to_string(f.top) + "," + std::to_string(f.left));
    ASSERT_LT(f.left, f.right);
    for (int32 x = f.left; x < f.right; ++x) {
      ASSERT_NE(px(x, f.top), kBack) << x;
      ASSERT_NE(px(x, f.bottom - 1), kBack) << x;
    }
    for (int32 y = f.top; y < f.bottom; ++y) {
      ASSERT_NE(px(f.left, y), kBack) << y;
      ASSERT_NE(px(f.right - 1, y), kBack) << y;
    }
  }
  EXPECT_EQ(px(frames[0].right, (frames[0].top + frames[0].bottom) / 2), kBack);
  EXPECT_EQ(px(frames[3].right, (frames[3].top + frames[3].bottom) / 2), kBack);
  EXPECT_EQ(px(frames[0].right - 5, frames[0].bottom - 5), kWhite);  // the field, right of "42"

  // The slide's ticks: a black row at each major value's pixel (0, 2, .. 10), the panel above and
  // below it; the needle centred on 6.5's pixel.
  const ObjID sscale = OFindPart(heap, slide, kPartScale, 0);
  const uInt32 smap = PanelObj<ScaleObject>(heap, sscale)->mapOffset;
  const Rect stick = ObjHdr(heap, OFindPart(heap, sscale, kPartMajorTick, 0))->bounds;
  ASSERT_LT(stick.left, stick.right);
  const int32 tx = (stick.left + stick.right) / 2;
  for (double v = 0; v <= 10; v += 2) {
    int16 y = 0;
    MapValueToPixelClamped(heap, smap, kTDDbl, &v, &y);
    SCOPED_TRACE(v);
    EXPECT_EQ(px(tx, y), kBlack);
    EXPECT_EQ(px(tx, y - 2), kBack);
    EXPECT_EQ(px(tx, y + 2), kBack);
  }
  {
    const double v = 6.5;
    int16 at = 0;
    MapValueToPixelClamped(heap, smap, kTDDbl, &v, &at);
    const int32 x = (frames[1].left + frames[1].right) / 2;
    int32 top = -1, bottom = -1;
    for (int32 y = frames[1].top; y < frames[1].bottom; ++y)
      if (px(x, y) == kNeedle) {
        if (top < 0) top = y;
        bottom = y;
      }
    ASSERT_GE(top, 0);
    EXPECT_LE(std::abs((top + bottom + 1) / 2 - at), 1) << top << ".." << bottom;
  }

  // The knob: its ticks run out from the arc at 0, 25, .. 100; its needle, drawn as a line from
  // the centre, lies wholly up and to the right of it for 75 and reaches the tip the value gives.
  const ObjID kscale = OFindPart(heap, knob, kPartScale, 0);
  const uInt32 kmap = PanelObj<ScaleObject>(heap, kscale)->mapOffset;
  const auto dark = [&](Point p, int32 reach) {
    for (int32 y = p.v - reach; y <= p.v + reach; ++y)
      for (int32 x = p.h - reach; x <= p.h + reach; ++x)
        if (px(x, y) == kBlack) return true;
    return false;
  };
  for (double v = 0; v <= 100; v += 25) {
    Point out{};
    ValueToArcPoint(heap, kmap, kTDDbl, 44, &v, &out);
    EXPECT_TRUE(dark(out, 1)) << v;
    Point beyond{};
    ValueToArcPoint(heap, kmap, kTDDbl, 49, &v, &beyond);
    EXPECT_FALSE(dark(beyond, 0)) << v;
  }
  // The ramp's strip: framed in black, its rows the colours of the values they map to, the low
  // marker's blue at the bottom and the high marker's yellow at the top; ticks at its left.
  const ObjID rscale = OFindPart(heap, ramp, kPartScale, 0);
  const uInt32 rmap = PanelObj<ScaleObject>(heap, rscale)->mapOffset;
  const Rect sr = ObjHdr(heap, OFindPart(heap, rscale, 69, 0))->bounds;
  const int32 mid = (sr.left + sr.right) / 2;
  EXPECT_EQ(px(mid, sr.top), kBlack);
  EXPECT_EQ(px(mid, sr.bottom - 1), kBlack);
  EXPECT_EQ(px(mid, sr.top + 1), 0xFFFF00u);
  EXPECT_EQ(px(mid, sr.bottom - 2), 0x0000FFu);
  for (int16 y = int16(sr.top + 1); y < sr.bottom - 1; ++y) {
    double v = 0;
    MapPixelsToValues(heap, rmap, kTDDbl, &y, 1, 1, &v, 8);
    ASSERT_EQ(px(mid, y), ColorRampValueToColor(heap, rscale, v)) << y;
  }
  const Rect rtick = ObjHdr(heap, OFindPart(heap, rscale, kPartMajorTick, 0))->bounds;
  for (double v = 0; v <= 1; v += 0.5) {
    int16 y = 0;
    MapValueToPixelClamped(heap, rmap, kTDDbl, &v, &y);
    EXPECT_EQ(px((rtick.left + rtick.right) / 2, y), kBlack) << v;
  }

  // The knob's needle on the side its value gives: a line from the centre to the tip on the
  // needle's radius, every red pixel inside the rectangle they span (the old needle erased).
  // 75 as drawn (up and right), then shown at 25 (up and left), 90 (down and right) and 5 (down
  // and left), each quadrant taking the picture along its own diagonal.
  const int32 cv = 150, ch = 180;
  const int32 reach = int32(PanelObj<KnobObject>(heap, knob)->needleRadius);
  ASSERT_GT(reach, 0);
  const auto* kdco = PanelObj<FPDataControllerObject>(heap, ObjID(DSGet32(ObjAddr(heap, elements) + 4 + 8)));
  ASSERT_EQ(kdco->control, knob);
  const int32 kat = AlignDataOffset(GetTypeDescByID(heap, TypeID(kdco->dco.typeId)), int32(kdco->itemOffset) + 4);
  Handle ds = GetFPDataSpace(heap);
  static const struct {
    double value;
    int32 right, down;  // the tip's side of the centre
  } kNeedles[] = {{75, 1, 0}, {25, 0, 0}, {90, 1, 1}, {5, 0, 1}};
  for (const auto& n : kNeedles) {
    SCOPED_TRACE(n.value);
    double old = 0;
    std::memcpy(&old, *ds + kat, 8);
    if (old != n.value) {
      std::memcpy(*ds + kat, &n.value, 8);
      (void)DisplayObjValue(heap, knob, &old, *ds + kat);
      Pump(100);
      panelkit::CopyWindowPixels(host, shot);
    }
    Point tip{};
    ValueToArcPoint(heap, kmap, kTDDbl, reach, &n.value, &tip);
    EXPECT_EQ(tip.h > ch, n.right != 0);
    EXPECT_EQ(tip.v > cv, n.down != 0);
    const int32 left = std::min<int32>(tip.h, ch), right = std::max<int32>(tip.h, ch);
    const int32 top = std::min<int32>(tip.v, cv), bottom = std::max<int32>(tip.v, cv);
    int32 needle = 0;
    for (int32 y = 90; y < 210; ++y)
      for (int32 x = 120; x < 240; ++x)
        if (px(x, y) == kNeedle) {
          ++needle;
          EXPECT_TRUE(x >= left && x <= right && y >= top && y <= bottom) << x << "," << y;
        }
    EXPECT_GE(needle, reach * 2 / 3);
    EXPECT_LE(needle, reach * 3);  // a line, not the needle's rectangle filled
    EXPECT_EQ(px(tip.h, tip.v), kNeedle);
    EXPECT_EQ(px(ch, cv), kNeedle);
  }
  EXPECT_TRUE(shot.Save("built-controls-window-knob-5"));

  CloseFPWindow(heap, 0);
  EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
  DeleteFileA(name.c_str());
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

}  // namespace
