// The colour pop-up: its size at each depth, the recent colours, the keys, the previews and the
// last call of an opening, and the grid drawn on a 24-bit offscreen port (swatch pixels, the
// transparent marks, the current cell's frame), saved as a screenshot.
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

#include <vector>

#include "FONTMGR.h"
#include "cmenu.h"
#include "dialog.h"
#include "color.h"
#include "drawmgr.h"
#include "eventq.h"
#include "image.h"
#include "menu.h"
#include "objmsg.h"
#include "panelobj.h"
#include "mgsource/drawtest.h"
#include "panelkit.h"
#include "resource.h"
#include "testkit.h"
#include "window.h"

namespace {

constexpr int32 kW = 360, kH = 120;

struct Call {
  RGBColor first, second;
  uInt32 flags;
};
std::vector<Call> gCalls;
int32 Record(RGBColor first, RGBColor second, uInt32 flags, uInt32) {
  gCalls.push_back({first, second, flags});
  return 7;
}

class CMenuTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    (void)DMgrInit();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    MenuHandle m = nullptr;
    ASSERT_EQ(CMenuNewColorMenu(kColorMenuID, 0, kBlack, kWhite, kBlack, kWhite, kCMenuBoth, &m), kNoErr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ((*m)->count, kCMenuButton);
    gCalls.clear();
  }
  void TearDown() override {
    CMenuDisposeColorMenu();
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DMgrFinish();
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  // Opens at the depth with the flags and sizes the menu.
  void Open(int32 depth, uInt32 flags, RGBColor first = 0x112233, RGBColor second = 0x445566) {
    (void)CMenuSetup(first, second, flags, depth, Record, 0);
    CMenuCalcSize(gColorMenu);
  }
  static Point Centre(const Rect& r) { return Point{int16((r.top + r.bottom) / 2), int16((r.left + r.right) / 2)}; }
  // The top-left of cell n's swatch (inner rectangle at 2, 2; cells 9 high).
  static Point SwatchAt(int32 n, int32 cols, int32 w = 9) {
    return Point{int16(2 + 9 * ((n - 1) / cols) + 1), int16(2 + w * ((n - 1) % cols) + 1)};
  }
  panelkit::RunTimeFile rt_;
  ImageNumber port_ = 0;
};

// The palette and its cells at each depth; the spare cells are the recent cells.
TEST_F(CMenuTest, SizeAtEachDepth) {
  const struct Case {
    int32 depth;
    uInt32 flags;
    int32 palette, columns, rows, spare;
  } kCases[] = {
      {8, kCMenuFirst, kCMenuPalette8, 36, 7, 24},
      {4, kCMenuFirst, kCMenuPalette4, 25, 6, 9},
      {4, kCMenuFirst | kCMenuHostColors, kCMenuPaletteHost4, 4, 4, 0},
      {1, kCMenuFirst, kCMenuPalette1, 3, 1, 0},
      {2, kCMenuFirst, kCMenuPalette1, 3, 1, 0},
      {24, kCMenuFirst, kCMenuPalette8, 36, 7, 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.depth);
    Open(c.depth, c.flags);
    const int32 p = CMenuPaletteForDepth(CMenuDepth());
    EXPECT_EQ(p, c.palette);
    EXPECT_EQ(CMenuColumns(p), c.columns);
    EXPECT_EQ(CMenuRows(p), c.rows);
    EXPECT_EQ(CMenuRows(p) * CMenuColumns(p) - CMenuCount(p), c.spare);
    const Rect r = (*gColorMenu)->sizeRect;
    EXPECT_EQ(r.bottom - r.top > 9 * c.rows + 4, true);
    EXPECT_GE(r.right - r.left, 9 * c.columns + 5);
  }
  // Cell colours follow the palette; a cell beyond the palette shows no recent colour yet.
  Open(8, kCMenuFirst);
  EXPECT_EQ(CMenuCellColor(1, 8), 0x000000u);
  EXPECT_EQ(CMenuCellColor(216, 8), 0xFFFFFFu);
  EXPECT_EQ(CMenuCellColor(217, 8), kTransparent);
  EXPECT_EQ(CMenuCellAt(Point{4, 4}, 8), 1);
  EXPECT_EQ(CMenuCellAt(Point{int16(2 + 9 * 6 + 4), int16(2 + 9 * 35 + 4)}, 8), kCMenuNoCell);  // empty recent cell
  EXPECT_EQ(CMenuCellAt(Point{0, 0}, 8), 0);
}

// The 25th colour drops the oldest; a repeated one moves to the newest place.
TEST_F(CMenuTest, RecentColours) {
  for (RGBColor c = 1; c <= 25; ++c) CMenuRecentAdd(c);
  EXPECT_EQ(CMenuRecentCount(), 24);
  EXPECT_EQ(CMenuRecentAt(0), 2u);
  EXPECT_EQ(CMenuRecentAt(23), 25u);
  CMenuRecentAdd(10);
  EXPECT_EQ(CMenuRecentCount(), 24);
  EXPECT_EQ(CMenuRecentAt(23), 10u);
  EXPECT_EQ(CMenuRecentAt(8), 11u);
  // The recent colours fill the spare cells, the newest last.
  Open(8, kCMenuFirst);
  EXPECT_EQ(CMenuCellColor(229, 8), 2u);
  EXPECT_EQ(CMenuCellColor(252, 8), 10u);
  EXPECT_EQ(CMenuCellAt(Point{int16(2 + 9 * 6 + 4), int16(2 + 9 * 35 + 4)}, 8), 252);
}

// With both colours offered A chooses both, F the foreground, B the background; other letters
// toggle between the two.
TEST_F(CMenuTest, KeysToggleTheColourBeingChosen) {
  Open(8, kCMenuBoth | kCMenuFirst);
  const struct Case {
    char ch;
    uInt32 want;
  } kCases[] = {{'a', kCMenuFirst | kCMenuSecond},
                {'f', kCMenuFirst},
                {'B', kCMenuSecond},
                {'x', kCMenuFirst},
                {'x', kCMenuSecond},
                {'F', kCMenuFirst}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ch);
    WEvent e{};
    e.code = weKey;
    e.data[3] = uInt32(uInt8(c.ch));
    e.data[4] = vkAscii;
    EXPECT_GE(CMenuKeyToggle(&e), 0);
    EXPECT_EQ(CMenuFlags() & (kCMenuFirst | kCMenuSecond), c.want);
  }
  WEvent esc{};
  esc.data[3] = 27;
  esc.data[4] = vkAscii;
  EXPECT_EQ(CMenuKeyToggle(&esc), -1);
  Open(8, kCMenuFirst);  // one colour offered: keys do not toggle
  WEvent a{};
  a.data[3] = 'A';
  a.data[4] = vkAscii;
  EXPECT_EQ(CMenuKeyToggle(&a), -1);
}

// Arrow keys over the 8-bit grid (36 columns, 228 palette cells, no recent colours).
TEST_F(CMenuTest, ArrowKeys) {
  Open(8, kCMenuFirst);
  int32 chosen = 0;
  const struct Case {
    const char* what;
    int32 from, vk, want;
  } kCases[] = {
      {"no current cell", 0, vkDown, 1},
      {"up from the first row", 3, vkUp, 1},
      {"down a row", 3, vkDown, 39},
      {"left wraps in the row", 37, vkLeft, 72},
      {"right wraps in the row", 36, vkRight, 1},
      {"beyond the last valid cell: the button", 220, vkDown, kCMenuButton},
      {"from the button to the last valid cell", kCMenuButton, vkUp, 228},
      {"another key", 5, vkF1, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CMenuKeyMove(c.from, c.vk, 0, &chosen), c.want);
    EXPECT_EQ(chosen, 0);
  }
  EXPECT_EQ(CMenuKeyMove(5, vkEnter, 0, &chosen), 5);
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(CMenuKeyMove(5, vkAscii, 27, &chosen), kMenuCloseCancel);
  // With 0x8000 the transparent cell 217 is passed over and cannot be pointed at.
  Open(8, kCMenuFirst | kCMenuNoTransparent);
  EXPECT_EQ(CMenuKeyMove(216, vkRight, 0, &chosen), 181);          // the row's last cell wraps
  EXPECT_EQ(CMenuKeyMove(181, vkDown, 0, &chosen), kCMenuButton);  // over 217, beyond the palette
  EXPECT_EQ(CMenuKeyMove(218, vkLeft, 0, &chosen), kCMenuButton);  // over 217 to the row's end
  EXPECT_EQ(CMenuKeyMove(219, vkLeft, 0, &chosen), 218);
  const Point t = Centre(Rect{int16(2 + 9 * 6), int16(2 + 9 * 0), int16(2 + 9 * 7), int16(2 + 9 * 1)});
  EXPECT_EQ(CMenuCellAt(t, 8), kCMenuNoCell);
  Open(8, kCMenuFirst);
  EXPECT_EQ(CMenuCellAt(t, 8), 217);
}

// Previews call back with the cell's colour, the first with 0x40000; pointing at the header
// brings the initial colours back; released outside, the last call carries the initial colours
// Run from the custom-colour dialog's modal loop: its title read, the dialog cancelled.
std::string gDialogTitle;
void CALLBACK CancelColourDialog(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (DialogHandle d = DlgCurrentModal()) {
    uInt8 t[256] = {0};
    DlgGetItemValue(d, 7, kDlgValPStr, t);
    gDialogTitle.assign(reinterpret_cast<char*>(t) + 1, t[0]);
    DlgEndModal(d, 0);
  }
}

// and 0x10000; "More..." cancelled leaves the colours: the last call has no colour bits.
TEST_F(CMenuTest, PreviewsAndTheLastCall) {
  Open(8, kCMenuFirst | kCMenuSecond | kCMenuBoth, 0x112233, 0x445566);
  int32 cur = CMenuSetCurrent(8, 0, 8);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].first, CMenuCellColor(8, 8));
  EXPECT_EQ(gCalls[0].second, CMenuCellColor(8, 8));
  EXPECT_NE(gCalls[0].flags & kCMenuFirstPreview, 0u);
  cur = CMenuSetCurrent(kCMenuNoCell, cur, 8);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[1].first, 0x112233u);
  EXPECT_EQ(gCalls[1].second, 0x445566u);
  EXPECT_EQ(gCalls[1].flags & kCMenuFirstPreview, 0u);
  EXPECT_EQ(CMenuEvent(kColorMenuID, 0), 7);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[2].first, 0x112233u);
  EXPECT_EQ(gCalls[2].flags, kCMenuLastCall | kCMenuChosen);
  EXPECT_EQ(CMenuRecentCount(), 0);
  // A choice joins the recent colours and carries the flags.
  Open(8, kCMenuFirst, 0x112233, 0x445566);
  gCalls.clear();
  (void)CMenuSetCurrent(3, 0, 8);
  (void)CMenuEvent(kColorMenuID, 3);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[1].flags, kCMenuFirst | kCMenuChosen | kCMenuLastCall);
  EXPECT_EQ(gCalls[1].first, CMenuCellColor(3, 8));
  EXPECT_EQ(CMenuRecentAt(0), CMenuCellColor(3, 8));
  // "More..." with both colours: the dialog is titled for both and cancelled from a host timer
  // inside its modal run. Its window is a host window, as after start-up.
  Open(8, kCMenuFirst | kCMenuSecond | kCMenuBoth);
  gCalls.clear();
  gDialogTitle.clear();
  WNDCLASSA probe;
  if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
  const Bool32 startup = WStartupComplete();
  WSetStartupComplete(1);
  SetTimer(nullptr, 0, 100, CancelColourDialog);
  (void)CMenuEvent(kColorMenuID, kCMenuButton);
  WSetStartupComplete(startup);
  EXPECT_EQ(gDialogTitle, "Foreground and Background:");
  // The suite's own port stays current around the call: the dialog runs with none and the port
  // comes back after it.
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  ImageNumber image = 0;
  void* window = nullptr;
  DGetPort(&image, &window);
  EXPECT_EQ(image, port_);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].flags & (kCMenuFirst | kCMenuSecond), 0u);
  EXPECT_NE(gCalls[0].flags & kCMenuLastCall, 0u);
  EXPECT_NE(gCalls[0].flags & kCMenuFirstPreview, 0u);
}

// The 8-bit grid drawn into a 24-bit port: every opaque palette cell's swatch in its colour, a T
// on the transparent cell (an X with 0x8000), the current cell framed in the text colour.
TEST_F(CMenuTest, DrawsTheGrid) {
  for (uInt32 flags : {uInt32(kCMenuFirst | kCMenuBoth), uInt32(kCMenuFirst | kCMenuNoTransparent)}) {
    SCOPED_TRACE(flags);
    Open(8, flags);
    CMenuDraw(8);
    (void)CMenuSetCurrent(40, 0, 8);
    const Rect size = (*gColorMenu)->sizeRect;
    ASSERT_LE(size.right, kW);
    ASSERT_LE(size.bottom, kH);
    const int32 cols = 36, w = (size.right - size.left - 4) > 9 * cols ? (size.right - size.left - 4) / cols : 9;
    const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
    auto at = [&](Point p) { return px[size_t(p.v * kW + p.h)]; };
    for (int32 n = 1; n <= 228; ++n) {
      const RGBColor c = CMenuCellColor(n, 8);
      if (c == kTransparent) continue;
      const Point p = SwatchAt(n, cols, w);
      EXPECT_EQ(at(Point{int16(p.v + 3), int16(p.h + 3)}), c) << n;
    }
    // Cell 217 (9 pixels wide when the menu is not widened): a T's bar along the top of the swatch
    // inset by one and its stem, or an X whose strokes cross in the middle.
    ASSERT_EQ(w, 9);
    const Point t = SwatchAt(217, cols, w);
    const bool tMark = (flags & kCMenuNoTransparent) == 0;
    EXPECT_EQ(at(Point{int16(t.v + 1), int16(t.h + 1)}), kBlack);
    EXPECT_EQ(at(Point{int16(t.v + 4), int16(t.h + 4)}), kBlack);
    EXPECT_EQ(at(Point{int16(t.v + 1), int16(t.h + 5)}), tMark ? kBlack : kWhite);
    EXPECT_EQ(at(Point{int16(t.v + 5), int16(t.h + 1)}), kWhite);
    // The current cell's frame: the pixel left of its swatch.
    const Point f = SwatchAt(40, cols, w);
    EXPECT_EQ(at(Point{int16(f.v + 3), int16(f.h - 1)}), kBlack);
    if (tMark) {
      panelkit::OffscreenDIB shot(kW, kH);
      BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
      EXPECT_TRUE(shot.Save("color-popup-8"));
    }
  }
}

}  // namespace

namespace {

// The Numeric's methods as the Color Box runs them first: scripted answers.
int32 gBaseCommand = 0, gBaseDoits = 0;
int32 BaseEvent(ObjHeap, ObjID, ...) { return gBaseCommand; }
int32 BaseDoit(ObjHeap, ObjID, ...) {
  ++gBaseDoits;
  return int32(kResColors);
}

// The Color Box's event after the Numeric's: a track or colour command on its colour part asks for
// the pop-up with the box's value as the current colour; an indicator is not operated.
TEST(ColorBoxMethods, EventAsksForThePopUp) {
  testkit::ClearAlerts();
  ObjClassRecord numeric = *gObjClassTable[kClassNumeric];
  numeric.methods.slot[oEvent] = BaseEvent;
  numeric.methods.slot[oDoit] = BaseDoit;
  const ObjClassRecord* saved = ObjSetClassRecordSeam(kClassNumeric, &numeric);
  constexpr int32 kSpyPart = 155;
  panelkit::SpyClass cosm(kSpyPart, kClassCosmetic);
  panelkit::PanelBuilder p;
  const ObjID box = p.AddControl(kClassColorBox, Rect{0, 0, 40, 40});
  const ObjID part = p.AddPart(box, kSpyPart, kPartColor, 0, Rect{10, 12, 30, 32});
  PanelObj<CosmeticObject>(p.heap(), part)->foreground = 0x010203;
  PanelObj<CosmeticObject>(p.heap(), part)->background = 0x040506;
  const struct Case {
    const char* what;
    int32 base, partId;
    uInt32 objFlags, value;
    int32 wantCommand;
    uInt32 wantFlags;
  } kCases[] = {
      {"a click, black", kCmdTrack, kPartColor, 0, 0, kCmdColor, 0x8300 | 0x1080},
      {"a click, a colour", kCmdTrack, kPartColor, 0, 0xFF0000, kCmdColor, 0x8300 | 0x7080},
      {"a click, transparent allowed", kCmdTrack, kPartColor, 0x100000, 0xFF, kCmdColor, 0x0300 | 0x7080},
      {"a colour command", kCmdColor, kPartColor, 0, 0xFF, kCmdColor, 0x8B00},
      {"an indicator", kCmdTrack, kPartColor, kObjIndicator, 0, 0, 0},
      {"another part", kCmdTrack, kPartFrame, 0, 0, kCmdTrack, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gBaseCommand = c.base;
    ObjHdr(p.heap(), box)->flags = c.objFlags;
    PanelObj<ColorBoxObject>(p.heap(), box)->color = c.value;
    ObjReply reply{};
    reply.partId = c.partId;
    ObjEvent ev{};
    ObjPathFrame frame[2]{};
    EXPECT_EQ(OEvent(p.heap(), box, &ev, frame, &reply), c.wantCommand);
    EXPECT_EQ(reply.color.flags, c.wantFlags);
    if (c.wantCommand == kCmdColor) { EXPECT_EQ(reply.color.current, c.value); }
    if (c.base == kCmdTrack && c.wantCommand == kCmdColor) {
      EXPECT_EQ(reply.color.foreground, 0x010203u);
      EXPECT_EQ(reply.color.background, 0x040506u);
      EXPECT_EQ(reply.color.askPopup, 1);
      EXPECT_EQ(reply.where.v, 30);
      EXPECT_EQ(reply.where.h, 11);
    }
  }
  // The last call choosing transparent for a box that may not show it beeps and changes nothing.
  ObjHdr(p.heap(), box)->flags = 0;
  ObjReply reply{};
  reply.partId = kPartColor;
  reply.color.flags = kCMenuFirst | kCMenuLastCall;
  reply.color.foreground = kTransparent;
  ObjPathFrame frame[2]{};
  gBaseDoits = 0;
  EXPECT_EQ(ODoit(p.heap(), box, frame, kCmdColor, &reply), 0u);
  EXPECT_EQ(gBaseDoits, 0);
  // A part other than the colour part is the Numeric's alone.
  reply.partId = kPartFrame;
  EXPECT_EQ(uInt32(ODoit(p.heap(), box, frame, kCmdColor, &reply)), uInt32(kResColors));
  EXPECT_EQ(gBaseDoits, 1);
  (void)ObjSetClassRecordSeam(kClassNumeric, saved);
  EXPECT_TRUE(testkit::Alerts().empty());
}

}  // namespace
