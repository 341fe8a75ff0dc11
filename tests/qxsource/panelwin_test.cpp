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
#include "objlist.h"
#include "osupport.h"
#include "picc.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"
#include "viwind.h"
#include "window.h"

namespace {

using panelkit::Pump;
using panelkit::ValuesFromDefaults;

class PanelWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  // The run-time's pictures, as its start-up makes them: the fixture's decorations name
  // rectangles 9 to 20, its numeric displays the sunken field 301.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(window_.Begin()); }
  void TearDown() override { window_.End(); }
  panelkit::PicturedWindowTest window_;
};

TEST_F(PanelWindowTest, ALoadedPanelDrawsInItsWindow) {
  panelkit::WindowedVI win(kLoadVI_drawn, sizeof kLoadVI_drawn, "qxdrawn");
  ASSERT_NO_FATAL_FAILURE(win.Open(ValuesFromDefaults));
  ObjHeap heap = win.heap();
  HWND host = win.host();
  ASSERT_NE(host, nullptr);
  panelkit::Settle(host, 200, 100);
  const auto shown = panelkit::ShootClient(host, "panel-window");
  const panelkit::OffscreenDIB& shot = *shown;
  const int32 cw = shot.width(), ch = shot.height();
  ASSERT_GE(cw, 380);
  ASSERT_GE(ch, 200);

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
  EXPECT_EQ(win.Close(), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// A built panel of a slide, knob, ring, colour box and colour ramp drawn in its window: the
// swatch shows its colour exactly, the slide's needle sits at its value's pixel, the ramp's
// swatch shows the ramp's colour for the value.
TEST_F(PanelWindowTest, BuiltSingleValueControlsDrawInTheirWindow) {
  panelkit::WindowedVI win(kLoadVI_family, sizeof kLoadVI_family, "qxdrawn");
  ASSERT_NO_FATAL_FAILURE(win.Open(ValuesFromDefaults));
  ObjHeap heap = win.heap();
  HWND host = win.host();
  panelkit::Settle(host, 200, 100);
  const auto shown = panelkit::ShootClient(host, "single-value-window");
  const panelkit::OffscreenDIB& shot = *shown;
  const int32 cw = shot.width(), ch = shot.height();
  ASSERT_GE(cw, 340);
  ASSERT_GE(ch, 210);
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
  EXPECT_EQ(win.Close(), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// A value written while the panel is shown appears in its indicator, and only there.
TEST_F(PanelWindowTest, AWrittenValueShowsInItsIndicatorOnly) {
  panelkit::WindowedVI win(kLoadVI_drawn, sizeof kLoadVI_drawn, "qxdrawn");
  ASSERT_NO_FATAL_FAILURE(win.Open(ValuesFromDefaults));
  ObjHeap heap = win.heap();
  HWND host = win.host();
  panelkit::Settle(host, 200, 100);
  auto grab = [&](const char* shotName) { return panelkit::ShootClient(host, shotName); };
  const auto before = grab("display-before");
  const int32 cw = before->width(), ch = before->height();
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
  Pump(100);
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
  Pump(100);
  const auto redrawn = grab("display-redrawn");
  int32 differ = 0;
  for (int32 y = 0; y < ch; ++y)
    for (int32 x = 0; x < cw; ++x) differ += redrawn->Pixel(x, y) != after->Pixel(x, y);
  EXPECT_EQ(differ, 0);
  // The same value again draws nothing.
  EXPECT_EQ(DisplayObjValue(heap, numeric, *ds + at, *ds + at), 0);
  CloseFPWindow(heap, 0);
  EXPECT_EQ(win.Close(), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// An indicator of several lines appended to on every round (a log of rows, as the demo's table
// is) lays out only its new row at each display: the late displays measure no more lines than the
// early ones, so the work of a round does not grow with the run; the window then shows what a
// full redraw does.
TEST_F(PanelWindowTest, AStringAppendedToOnEveryRoundLaysOutOnlyItsNewRow) {
  panelkit::WindowedVI win(kLoadVI_rowlog, sizeof kLoadVI_rowlog, "qxrowlog");
  ASSERT_NO_FATAL_FAILURE(win.Open(ValuesFromDefaults));
  ObjHeap heap = win.heap();
  HWND host = win.host();
  panelkit::Settle(host, 200, 100);
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const auto* c = PanelObj<FPDataControllerObject>(heap, ObjID(DSGet32(ObjAddr(heap, elements) + 4)));
  const ObjID log = c->control;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
  ASSERT_NE(td, nullptr);
  ASSERT_EQ(td->code, kTDString);
  const int32 at = AlignDataOffset(td, int32(c->itemOffset) + 4);
  std::vector<int32> made;
  for (int32 row = 0; row < 400; ++row) {
    const std::string line = "row " + std::to_string(row) + ": " + std::to_string(row * row) + "\n";
    Handle value;
    std::memcpy(&value, *GetFPDataSpace(heap) + at, 4);
    int32 n;
    std::memcpy(&n, *value, 4);
    ASSERT_EQ(DZSetHandleSize(value, 4 + n + int32(line.size())), kNoErr);
    std::memcpy(*value + 4 + n, line.data(), line.size());
    n += int32(line.size());
    std::memcpy(*value, &n, 4);
    EXPECT_EQ(DisplayObjValue(heap, log, nullptr, *GetFPDataSpace(heap) + at), 0);
    int32 first = 0, lines = 0;
    TLastLayoutRange(&first, &lines);
    made.push_back(lines);
  }
  const int32 early = *std::max_element(made.begin() + 1, made.begin() + 20);
  const int32 late = *std::max_element(made.end() - 20, made.end());
  EXPECT_LE(late, early) << "early " << early << ", late " << late << " lines laid out per display";
  EXPECT_LE(late, 3);
  Pump(100);
  const auto after = panelkit::ShootClient(host, "string-rows-appended");
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(100);
  const auto redrawn = panelkit::ShootClient(host, "string-rows-redrawn");
  int32 differ = 0, ink = 0;
  const Rect box = ObjHdr(heap, log)->bounds;
  for (int32 y = 0; y < after->height(); ++y)
    for (int32 x = 0; x < after->width(); ++x) {
      differ += redrawn->Pixel(x, y) != after->Pixel(x, y);
      if (x > box.left + 4 && x < box.right - 4 && y > box.top + 4 && y < box.bottom - 4)
        ink += after->Pixel(x, y) != after->Pixel(box.left + 3, box.top + 3);
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(ink, 200);  // the first rows are shown
  CloseFPWindow(heap, 0);
  EXPECT_EQ(win.Close(), 0);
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
    panelkit::WindowedVI vi(c.bytes, c.size, "qxdrawn");
    gQXLoadErrorCode = 0;
    ASSERT_EQ(vi.Load(), c.found);
    if (c.found != kFindFoundNearby) {
      EXPECT_EQ(vi.vi(), nullptr);
      EXPECT_NE(gQXLoadErrorCode, 0u);
      EXPECT_FALSE(testkit::Alerts().empty());
      testkit::ClearAlerts();
      continue;
    }
    gQXLoadErrorCode = 0;
    const MgErr loaded = vi.LoadPanel();
    EXPECT_EQ(loaded, c.panelLoad);
    if (loaded != kNoErr) {
      EXPECT_NE(gQXLoadErrorCode, 0);
      EXPECT_EQ(vi.heap(), nullptr);
    } else {
      ObjHeap heap = vi.heap();
      ASSERT_NE(heap, nullptr);
      ValuesFromDefaults(heap);
      ASSERT_NE(vi.Show(), nullptr);
      panelkit::Settle(vi.host(), 100, 50);
      CloseFPWindow(heap, 0);
    }
    EXPECT_EQ(vi.Close(), 0);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

}  // namespace

namespace {

// The controller and control of the panel's nth control, with its value's address.
struct ShownControl {
  ObjID controller = 0, control = 0;
  int32 at = 0;
};
ShownControl NthControl(ObjHeap heap, int32 n) {
  ShownControl s;
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  s.controller = OListAt(heap, elements, n);
  const auto* c = PanelObj<FPDataControllerObject>(heap, s.controller);
  s.control = c->control;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
  s.at = td != nullptr ? AlignDataOffset(td, int32(c->itemOffset) + 4) : 0;
  return s;
}

}  // namespace

// A colour written into a shown Color Box's value and displayed through its controller (as a
// diagram's write through entry 776 does) shows in its swatch at once; a greyed box is checkered
// with the panel's background colour.
TEST_F(PanelWindowTest, AWrittenColourShowsInItsColorBoxAndAGreyedBoxIsCheckeredWithThePanel) {
  panelkit::WindowedVI win(kLoadVI_family, sizeof kLoadVI_family, "qxdrawn");
  ASSERT_NO_FATAL_FAILURE(win.Open(ValuesFromDefaults));
  ObjHeap heap = win.heap();
  HWND host = win.host();
  panelkit::Settle(host, 200, 100);
  const ShownControl box = NthControl(heap, 3);
  ASSERT_EQ(ObjClassOf(heap, box.control), kClassColorBox);
  Handle ds = GetFPDataSpace(heap);
  uInt32 old = 0;
  std::memcpy(&old, *ds + box.at, 4);
  const uInt32 red = 0xC01020;
  std::memcpy(*ds + box.at, &red, 4);
  EXPECT_EQ(DisplayObjValue(heap, box.controller, &old, *ds + box.at), 0);
  Pump(50);
  {
    const panelkit::Shot shot = panelkit::GrabClient(host, "colorbox-displayed");
    // The swatch {174, 114, 198, 138} inside its one-pixel edge.
    for (int32 y = 176; y < 196; ++y)
      for (int32 x = 116; x < 136; ++x) ASSERT_EQ(shot.At(x, y), RGB(0xC0, 0x10, 0x20)) << x << "," << y;
  }
  // Compiled code names the control itself and gives no previous value.
  const uInt32 green = 0x10C020;
  std::memcpy(*ds + box.at, &green, 4);
  EXPECT_EQ(DisplayObjValue(heap, box.control, nullptr, *ds + box.at), 0);
  Pump(50);
  {
    const panelkit::Shot shot = panelkit::GrabClient(host, "colorbox-displayed-again");
    for (int32 y = 176; y < 196; ++y)
      for (int32 x = 116; x < 136; ++x) ASSERT_EQ(shot.At(x, y), RGB(0x10, 0xC0, 0x20)) << x << "," << y;
  }
  // Back to red for the greyed look.
  std::memcpy(*ds + box.at, &red, 4);
  EXPECT_EQ(DisplayObjValue(heap, box.control, nullptr, *ds + box.at), 0);
  // Greyed: the checker's light squares take the panel's background 0xCCCCCC.
  ObjHdr(heap, box.control)->flags |= kObjGreyed | kObjDisabled;
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(50);
  {
    const panelkit::Shot shot = panelkit::GrabClient(host, "colorbox-greyed");
    int32 panel = 0, swatch = 0, other = 0;
    for (int32 y = 176; y < 196; ++y)
      for (int32 x = 116; x < 136; ++x) {
        const COLORREF p = shot.At(x, y);
        if (p == RGB(0xCC, 0xCC, 0xCC)) ++panel;
        else if (p == RGB(0xC0, 0x10, 0x20)) ++swatch;
        else ++other;
      }
    EXPECT_GT(panel, 100);
    EXPECT_GT(swatch, 100);
    EXPECT_EQ(other, 0);
  }
  CloseFPWindow(heap, 0);
  EXPECT_EQ(win.Close(), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// The icon pane shows the VI's own icon, read from its file with the VI; a VI without one shows
// the run-time file's default icon.
TEST_F(PanelWindowTest, TheIconPaneShowsTheVIsIconOrTheDefaultOne) {
  const struct {
    const char* what;
    const unsigned char* vi;
    size_t size;
  } kCases[] = {
      {"its own icon: the top half black", kLoadVI_iconvi, sizeof kLoadVI_iconvi},
      {"no icon of its own", kLoadVI_iconless, sizeof kLoadVI_iconless},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    panelkit::RunTimeFile runTime;
    panelkit::WindowedVI win(c.vi, c.size, "qxicon");
    ASSERT_NO_FATAL_FAILURE(win.Open(ValuesFromDefaults));
    ObjHeap heap = win.heap();
    const ImageNumber icon = VIIconImage(win.vi());
    ASSERT_NE(icon, 0);
    EXPECT_EQ(IGetKind(icon), uInt16(ImgIconFamily));
    HWND host = win.host();
    // The content below the window's bands, as the window's creation gives it.
    Rect content;
    VIWindowContentOf(reinterpret_cast<Handle>(heap), win.window(), &content);
    HeapRoot(heap)->contentRect = content;
    panelkit::Settle(host, 200, 100);
    const panelkit::Shot shot = panelkit::GrabClient(host, c.vi == kLoadVI_iconvi ? "icon-own" : "icon-default");
    Rect pane, at;
    ASSERT_TRUE(GetIconPaneRect(reinterpret_cast<Handle>(heap), &pane, &at));
    const Rect port = (*win.window())->portRect;
    int32 dark = 0, darkTop = 0;
    for (int32 y = at.top; y < at.bottom; ++y)
      for (int32 x = at.left; x < at.right; ++x) {
        if (!shot.Dark(x - port.left, y - port.top)) continue;
        ++dark;
        darkTop += y < at.top + 16;
      }
    if (c.vi == kLoadVI_iconvi) {
      EXPECT_EQ(dark, 32 * 16);
      EXPECT_EQ(darkTop, 32 * 16);
    } else {
      EXPECT_GT(dark, 40);           // the default icon's frame and letters
      EXPECT_LT(dark, 32 * 32 / 2);  // on white
    }
    CloseFPWindow(heap, 0);
    EXPECT_EQ(win.Close(), 0);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}
