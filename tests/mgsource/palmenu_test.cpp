// Palette menus: the grid's size and cells, keyboard moves and the hit test, the icon owner's
// phases and the purge of loaded icons, and the cells drawn into a 24-bit offscreen port.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "color.h"
#include "device.h"
#include "drawmgr.h"
#include "drawtest.h"
#include "palmenu.h"
#include "panelkit.h"
#include "resource.h"
#include "scroll.h"
#include "testkit.h"
#include "window.h"

namespace {

using testkit::PName;
using testkit::TextOfP;

uInt32 gNow = 1000;
uInt32 FakeTicks() { return gNow; }

uInt32 PackPt(int32 h, int32 v) {
  Point p{int16(v), int16(h)};
  uInt32 w;
  std::memcpy(&w, &p, 4);
  return w;
}

// The counting owner: loads a 32 x 32 offscreen image of the icon colour for every phase-1 call.
struct OwnerLog {
  std::vector<int32> phases;
  std::vector<int32> loads;  // item numbers
  WindowRec** window = nullptr;
  RGBColor color = 0x2040C0;
} gOwnerLog;

int32 CountingOwner(void*, int32, int32 number, int32 phase) {
  gOwnerLog.phases.push_back(phase);
  if (phase != kPMPhaseLoad) return 0;
  gOwnerLog.loads.push_back(number);
  Rect r{0, 0, 32, 32};
  ImageNumber img = 0;
  if (INewOffscreen(gOwnerLog.window, &r, 24, &img) != kNoErr) return 0;
  const ImageNumber port = gPort.image;
  WindowRec** w = gPort.window;
  ISetPort(img, gOwnerLog.window);
  (void)DSelectNormPen(gOwnerLog.color, kBlack);
  (void)DPaintRect(&r);
  ISetPort(port, w);
  return img;
}

std::vector<WEvent> gRootEvents;
int32 RootSpy(WEvent* e, uInt32) {
  if (e->code == wePaletteMenuSelect) gRootEvents.push_back(*e);
  return 0;
}

class PaletteMenuTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    drawtest::ImageTableTest::SetUp();
    (void)DMgrInit();
    (void)TMgrInit();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &off_), kNoErr);
    ISetPort(off_, window_);
    IClearImage(off_);
    DeviceSetTickProc(FakeTicks);
    MSetTitleDisabled(0);
    gOwnerLog = OwnerLog{};
    gOwnerLog.window = window_;
    PMSetOwner(CountingOwner);
    gRootEvents.clear();
    savedRoot_ = WGetHandler(WRootWindow());
    WSetHandler(WRootWindow(), RootSpy);
  }
  void TearDown() override {
    WSetHandler(WRootWindow(), savedRoot_);
    PMSetOwner(nullptr);
    for (MenuHandle m : menus_) {
      for (int32 n = 1; n <= MCountItems(m); ++n) {
        const int32 icon = PMGetItem(m, n)->icon;
        if (icon != 0 && icon != kPMIconNotLoaded) { EXPECT_EQ(IDispose(ImageNumber(icon)), kNoErr); }
      }
      MDisposeMenu(m);
    }
    DeviceSetTickProc(nullptr);
    ISetPort(0, nullptr);
    EXPECT_EQ(IDispose(off_), kNoErr);
    TMgrFinish();
    TFontMgrInit();
    DMgrFinish();
    drawtest::ImageTableTest::TearDown();
  }
  // A palette of n items in that many columns: items named in labels get those labels; every
  // item listed in noIcon has no icon, the others load theirs through the owner.
  MenuHandle Palette(int32 n, int32 columns, const std::vector<std::string>& labels = {},
                     const std::vector<int32>& noIcon = {}, int32 id = 47) {
    MenuHandle m = nullptr;
    EXPECT_EQ(PMNewPaletteMenu(&m, PName("P"), id, columns), kNoErr);
    for (int32 k = 1; k <= n; ++k) {
      const std::string label = size_t(k) <= labels.size() ? labels[size_t(k - 1)] : "";
      bool none = false;
      for (int32 x : noIcon) none = none || x == k;
      EXPECT_EQ(PMAppendItem(m, PName(label.c_str()), none ? 0 : kPMIconNotLoaded, nullptr, nullptr, 0, &k, 4, k),
                kNoErr);
    }
    menus_.push_back(m);
    return m;
  }
  static int32 Key(MenuHandle m, int32 current, int32 vkey, int32 ch = 0, int32* chosen = nullptr) {
    WEvent e{};
    e.code = weMenuKey;
    SetMenuWord(&e, 3, uInt32(current));
    SetMenuWord(&e, 6, uInt32(ch));
    SetMenuWord(&e, 7, uInt16(vkey));
    (void)PaletteMenuDefProc(&e, m);
    if (chosen) *chosen = int32(MenuWord(&e, 2));
    return int32(MenuWord(&e, 3));
  }
  static int32 Hit(MenuHandle m, Point p, uInt32 advance, int32* w5 = nullptr, int32* w6 = nullptr) {
    gNow += advance;
    WEvent e{};
    e.code = weMenuHit;
    SetMenuWord(&e, 2, PackPt(p.h, p.v));
    SetMenuWord(&e, 4, uInt32((*m)->highlighted));
    SetMenuWord(&e, 6, 1);
    (void)PaletteMenuDefProc(&e, m);
    const int32 a = int32(MenuWord(&e, 4));
    if (a >= 0) (*m)->highlighted = a;
    if (w5) *w5 = int32(MenuWord(&e, 5));
    if (w6) *w6 = int32(MenuWord(&e, 6));
    return a;
  }
  static Point Centre(MenuHandle m, int32 n) {
    Rect c;
    PMItemCellRect(m, n, &c);
    return Point{int16(c.top + 16), int16(c.left + 16)};
  }
  std::vector<uInt32> Pixels() const { return drawtest::ReadPort(kW, kH); }
  void Draw(MenuHandle m) {
    WEvent e{};
    e.code = weWindDraw;
    (void)PaletteMenuDefProc(&e, m);
  }

  static constexpr int16 kW = 220, kH = 200;
  ImageNumber off_ = 0;
  std::vector<MenuHandle> menus_;
  WEventHandler savedRoot_ = nullptr;
};

// ---- Records and geometry ----

TEST_F(PaletteMenuTest, TenItemsInFourColumnsAreThreeRowsHigh) {
  const int32 L = MPaletteLabelHeight();
  struct {
    bool labels;
    int32 items, columns, height;
    // clang-format off
  } cases[] = {
      {true, 10, 4, 3 * 35 + L + 13},
      {false, 10, 4, 3 * 35 + 13},
      {false, 4, 4, 35 + 13},
      {false, 0, 4, 35 + 13},   // an empty palette is one row high
      {true, 1, 2, L + 48},     // at least L + 25
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<std::string> labels;
    if (c.labels) labels.assign(size_t(c.items), "x");
    MenuHandle m = Palette(c.items, c.columns, labels);
    PMCalcSize(m);
    EXPECT_EQ(RectHeight(&(*m)->sizeRect), c.height) << c.items << " items, labels " << c.labels;
    EXPECT_GE(RectWidth(&(*m)->sizeRect), c.columns * 35 + 12);
    EXPECT_EQ(reinterpret_cast<PaletteMenuHeader*>(MItemsBase(m))->hasLabels, c.labels && c.items > 0 ? 1 : 0);
  }
  // Cells share their border lines: item 6 of four columns is row 1, column 1.
  MenuHandle m = menus_.front();
  Rect content, strip, cell;
  PMLayout(m, &content, &strip);
  EXPECT_EQ(strip.top, 4);
  EXPECT_EQ(RectHeight(&strip), L);
  EXPECT_EQ(content.top, 4 + L + 2);
  EXPECT_EQ(content.left, 4);
  PMItemCellRect(m, 6, &cell);
  EXPECT_EQ(cell.top, content.top + 35);
  EXPECT_EQ(cell.left, content.left + 35);
  EXPECT_EQ(RectWidth(&cell), 36);
  EXPECT_EQ(RectHeight(&cell), 36);
  // A change of the items empties the size: the next layout sizes again.
  EXPECT_EQ(PMAppendItem(m, PName("y"), 0, nullptr, nullptr, 0, nullptr, 0, 11), kNoErr);
  EXPECT_TRUE(RectIsEmpty(&(*m)->sizeRect));
}

TEST_F(PaletteMenuTest, ItemRecordsKeepLabelDataAndInfo) {
  MenuHandle m = Palette(3, 3, {"one", "", "three"});
  const RGBColor colors[4] = {0x112233, 0x445566, kBlack, kWhite};
  const Rect fit{0, 0, 10, 20};
  const char data[] = "abcdef";
  ASSERT_EQ(PMAppendItem(m, PName("four"), 0, colors, &fit, kPMItemFolder, data, 6, 44), kNoErr);
  PaletteMenuItem* it = PMGetItem(m, 4);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(TextOfP(it->label), "four");
  EXPECT_EQ(it->colors[1], 0x445566u);
  EXPECT_EQ(it->iconRect.right, 20);
  EXPECT_EQ(PMGetItem(m, 1)->colors[0], kPMMenuColor) << "null colours are the menu's";
  EXPECT_EQ(PMGetItem(m, 1)->colors[3], kWhite);
  char out[16] = {};
  EXPECT_EQ(MGetItemData(m, 4, out, 16), 8) << "the data area is rounded up to 4";
  EXPECT_EQ(std::string(out, 6), "abcdef");
  MenuItemInfo info;
  MGetItemInfo(m, 4, &info);
  EXPECT_EQ(info.value, 44);
  EXPECT_EQ(info.checked, kPMItemFolder);
  MDisableItem(m, 4);
  MGetItemInfo(m, 4, &info);
  EXPECT_EQ(info.enabled, 0);
  // Without buffers the message answers the icon and the item's cell.
  WEvent e{};
  e.code = weMenuGetItemInfo;
  SetMenuWord(&e, 2, 2);
  (void)PaletteMenuDefProc(&e, m);
  Rect cell;
  PMItemCellRect(m, 2, &cell);
  uInt32 tl;
  const Point p{cell.top, cell.left};
  std::memcpy(&tl, &p, 4);
  EXPECT_EQ(MenuWord(&e, 3), tl);
  EXPECT_EQ(int32(MenuWord(&e, 6)), kPMIconNotLoaded);
  // Deleting item 2 moves the later records down; deleting all keeps the header.
  MDeleteItem(m, 2);
  EXPECT_EQ(MCountItems(m), 3);
  EXPECT_EQ(TextOfP(PMGetItem(m, 2)->label), "three");
  EXPECT_EQ(PMNextItem(PMGetItem(m, 2)), PMGetItem(m, 3));
  MDeleteAllItems(m);
  EXPECT_EQ(MCountItems(m), 0);
  EXPECT_EQ(reinterpret_cast<PaletteMenuHeader*>(MItemsBase(m))->columns, 3);
  EXPECT_EQ(AZGetHandleSize(reinterpret_cast<Handle>(m)), int32(MItemsBase(m) - reinterpret_cast<uInt8*>(*m)) + 4);
}

TEST_F(PaletteMenuTest, ColumnsForTheScreenCountRowsOfCells) {
  Rect screen;
  WGetScreenRect(0, &screen);
  const int32 rows = (RectHeight(&screen) - MPaletteLabelHeight() - 13) / 35;
  EXPECT_EQ(PMColumnsForScreen(Point{10, 10}, 1), rows);
  EXPECT_EQ(PMColumnsForScreen(Point{10, 10}, 4), rows * 4);
}

// ---- Keys and the hit test ----

TEST_F(PaletteMenuTest, KeysMoveInTheGridAndWrap) {
  // Item 7 has neither icon nor label: never highlighted, skipped by keys.
  MenuHandle m = Palette(10, 4, {}, {7});
  PaletteMenuItem* blank = PMGetItem(m, 7);
  ASSERT_EQ(blank->icon, 0);
  struct {
    int32 from, vkey, to;
    // clang-format off
  } cases[] = {
      {4, vkRight, 1},  // the same row
      {9, vkDown, 1},   // row 0 of that column
      {1, vkUp, 9},     // up from the top wraps to the last row
      {1, vkLeft, 4},
      {6, vkRight, 8},  // over the blank item 7
      {3, vkDown, 3},   // 7 is blank, row 2 of column 2 missing: back round to 3
      {0, vkRight, 1},  // no current item: down from above the first row
      {2, vkHome, 2},   // other keys keep the item
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Key(m, c.from, c.vkey), c.to) << c.from << " key " << c.vkey;
  EXPECT_EQ(Key(m, 3, vkAscii, 27), kMenuCloseCancel);
  int32 chosen = 0;
  EXPECT_EQ(Key(m, 3, vkEnter, 0, &chosen), 3);
  EXPECT_EQ(chosen, 47);
  MDisableItem(m, 3);
  chosen = 0;
  (void)Key(m, 3, vkEnter, 0, &chosen);
  EXPECT_EQ(chosen, 0) << "a disabled item is not chosen";
}

TEST_F(PaletteMenuTest, HoverTellsTheRootEachTimeTheItemChanges) {
  MenuHandle m = Palette(6, 3, {"a", "b", "", "d", "e", "f"}, {3});
  MDisableItem(m, 5);
  int32 w6 = 0;
  EXPECT_EQ(Hit(m, Centre(m, 1), 0, nullptr, &w6), 1);
  EXPECT_EQ(w6, 1);
  EXPECT_EQ(Hit(m, Centre(m, 1), 10), 1);
  EXPECT_EQ(Hit(m, Centre(m, 2), 10), 2);
  EXPECT_EQ(Hit(m, Centre(m, 3), 10), 0) << "neither icon nor label";
  EXPECT_EQ(Hit(m, Centre(m, 5), 10, nullptr, &w6), 5);
  EXPECT_EQ(w6, 0) << "disabled";
  EXPECT_EQ(Hit(m, Point{2, 2}, 10), 0) << "the label strip is no cell";
  ASSERT_EQ(gRootEvents.size(), 2u) << "items 1 and 2; not again for 1, never for a disabled one";
  EXPECT_EQ(gRootEvents[0].data[0], 47u);
  EXPECT_EQ(gRootEvents[0].data[1], 1u);
  EXPECT_EQ(gRootEvents[1].data[1], 2u);
  // Moves show the label of each new item and tell the root for the enabled ones.
  gRootEvents.clear();
  for (int32 n : {4, 4, 5, 6}) {
    WEvent e{};
    e.code = weMouseMove;
    const Point p = Centre(m, n);
    SetMenuWord(&e, 2, PackPt(p.h, p.v));
    (void)PaletteMenuDefProc(&e, m);
  }
  ASSERT_EQ(gRootEvents.size(), 2u);
  EXPECT_EQ(gRootEvents[0].data[1], 4u);
  EXPECT_EQ(gRootEvents[1].data[1], 6u);
}

TEST_F(PaletteMenuTest, ASubPaletteOpensAfterTheItemHeldThePointer400Ms) {
  MenuHandle sub = Palette(2, 2, {}, {}, 48);
  MenuHandle m = Palette(3, 3);
  PMGetItem(m, 2)->submenu = sub;
  int32 w5 = 0;
  EXPECT_EQ(Hit(m, Centre(m, 2), 0, &w5), 2);
  EXPECT_EQ(w5, 1);
  EXPECT_EQ(Hit(m, Centre(m, 2), 400), 2) << "not more than 400 ms yet";
  EXPECT_EQ((*m)->openSubmenu, nullptr);
  EXPECT_EQ(Hit(m, Centre(m, 2), 1), kMenuOpenedSubmenu);
  EXPECT_EQ((*m)->openSubmenu, sub);
  MCloseMenuWindows(m);
  // A disabled title keeps sub-palettes shut.
  MSetTitleDisabled(1);
  w5 = 0;
  (*m)->highlighted = 0;
  EXPECT_EQ(Hit(m, Centre(m, 2), 1000, &w5), 2);
  EXPECT_EQ(w5, 0);
  MSetTitleDisabled(0);
  // The sub-palette opens 20 pixels below the anchor's top.
  WEvent e{};
  e.code = weMenuSubmenuOffset;
  (void)PaletteMenuDefProc(&e, m);
  EXPECT_EQ(int16(MenuWord(&e, 7) >> 16), 20);
}

// ---- Icons ----

TEST_F(PaletteMenuTest, PurgedIconsAreLoadedAgainOnTheNextDraw) {
  MenuHandle m = Palette(5, 3, {}, {4});
  Draw(m);
  EXPECT_EQ(gOwnerLog.loads, (std::vector<int32>{1, 2, 3, 5}));
  ASSERT_GE(gOwnerLog.phases.size(), 2u);
  EXPECT_EQ(gOwnerLog.phases.front(), kPMPhaseBegin);
  EXPECT_EQ(gOwnerLog.phases.back(), kPMPhaseEnd);
  Draw(m);
  EXPECT_EQ(gOwnerLog.loads.size(), 4u) << "loaded icons are kept";
  EXPECT_EQ(PMPurgeIcons(m), 4 * kPMIconBytes);
  for (int32 n : {1, 2, 3, 5}) EXPECT_EQ(PMGetItem(m, n)->icon, kPMIconNotLoaded);
  EXPECT_EQ(PMGetItem(m, 4)->icon, 0);
  EXPECT_EQ(PMPurgeIcons(m), 0) << "nothing left to release";
  EXPECT_EQ(PMPurgeIcons(nullptr), 0);
  Draw(m);
  EXPECT_EQ(gOwnerLog.loads.size(), 8u);
}

int32 gPurgeWhileDrawing = -1;
MenuHandle gPurged;
int32 PurgingOwner(void* menu, int32 id, int32 number, int32 phase) {
  if (phase == kPMPhaseLoad && number == 2) gPurgeWhileDrawing = PMPurgeIcons(gPurged);
  return CountingOwner(menu, id, number, phase);
}

TEST_F(PaletteMenuTest, ThePaletteBeingDrawnIsNeverPurged) {
  MenuHandle m = Palette(3, 3);
  gPurged = m;
  PMSetOwner(PurgingOwner);
  Draw(m);
  EXPECT_EQ(gPurgeWhileDrawing, 0);
  EXPECT_EQ(PMDrawingPalette(), nullptr);
  EXPECT_EQ(PMPurgeIcons(m), 3 * kPMIconBytes);
}

// ---- Drawing ----

TEST_F(PaletteMenuTest, CellsDrawnWithIconsFoldersSelectionAndPress) {
  MenuHandle sub = Palette(1, 1, {}, {}, 48);
  MenuHandle m = Palette(8, 4, {"Icon", "Folder", "Selected", "Label", "Dis", "f", "g", "h"}, {4});
  PMGetItem(m, 2)->submenu = sub;
  PMGetItem(m, 3)->flags = kPMItemSelected;
  MDisableItem(m, 5);
  Draw(m);
  const MSysColors* sys = MGetSysColors();
  RGBColor light, dark;
  DGet3DColors(kPMFolderGrey, &light, &dark);
  std::vector<uInt32> px = Pixels();
  auto at = [&](int32 x, int32 y) { return px[size_t(y * kW + x)]; };
  auto count = [&](Rect r, uInt32 c) {
    int32 n = 0;
    for (int32 y = r.top; y < r.bottom; ++y)
      for (int32 x = r.left; x < r.right; ++x) n += at(x, y) == c;
    return n;
  };
  Rect cell[9];
  for (int32 n = 1; n <= 8; ++n) PMItemCellRect(m, n, &cell[n]);
  // Item 1: the icon fills the 32 x 32 inner rectangle exactly.
  Rect inner = cell[1];
  RectInset(&inner, 2, 2);
  EXPECT_EQ(count(inner, gOwnerLog.color), 32 * 32);
  EXPECT_EQ(count(cell[1], gOwnerLog.color), 32 * 32);
  // Item 2 (a sub-palette): framed in the menu text, raised inside, grey with the triangle.
  const Rect& f = cell[2];
  EXPECT_EQ(at(f.left, f.top), sys->menuText);
  EXPECT_EQ(at(f.right - 1, f.bottom - 1), sys->menuText);
  EXPECT_EQ(at(f.left + 1, f.top + 5), light);
  EXPECT_EQ(at(f.right - 2, f.top + 20), dark);
  EXPECT_EQ(at(f.right - 6, f.top + 6), sys->menuText) << "the triangle";
  // Item 3: the selection frame one pixel outside the inner rectangle.
  EXPECT_EQ(at(cell[3].left + 1, cell[3].top + 10), sys->selection);
  // Item 4 has no icon: its label is written in its cell.
  Rect in4 = cell[4];
  RectInset(&in4, 2, 2);
  EXPECT_GT(count(in4, sys->menuText), 5);
  // Item 5 is disabled: its icon is greyed out with the menu background.
  Rect in5 = cell[5];
  RectInset(&in5, 2, 2);
  EXPECT_LT(count(in5, gOwnerLog.color), 32 * 32);
  EXPECT_GT(count(in5, sys->menuBack), 0);
  // The frame round the size rectangle.
  EXPECT_NE(at(0, 0), sys->menuBack);
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("palette-cells"));

  // Pressing item 6 draws the inverse edge and the selection frame round its inner rectangle;
  // moving on to item 7 draws 6 normal again, its border lines erased beside plain cells.
  EXPECT_EQ(Hit(m, Centre(m, 6), 0), 6);
  px = Pixels();
  EXPECT_EQ(at(cell[6].left + 1, cell[6].top + 10), dark);
  EXPECT_EQ(at(cell[6].right - 2, cell[6].top + 10), light);
  EXPECT_EQ(at(cell[6].left + 2, cell[6].top + 10), sys->selection);
  Rect strip;
  PMLayout(m, nullptr, &strip);
  EXPECT_GT(count(strip, sys->selectionText), 3) << "the label on the selection colour";
  EXPECT_EQ(at(strip.left + 1, strip.top + 1), sys->selection);
  EXPECT_EQ(Hit(m, Centre(m, 7), 10), 7);
  px = Pixels();
  EXPECT_EQ(at(cell[6].left + 1, cell[6].top + 10), sys->menuBack);
  EXPECT_EQ(at(cell[6].left + 10, cell[6].bottom - 1), sys->menuBack) << "no neighbour below";
  EXPECT_EQ(at(cell[6].left, cell[6].top + 10), sys->menuBack) << "plain neighbour 5 on the left";
  // The border shared with the framed sub-palette cell 2 above stays.
  EXPECT_EQ(at(cell[6].left + 10, cell[6].top), sys->menuText);
}

}  // namespace
