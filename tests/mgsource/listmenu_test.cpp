// List menus: item records and their messages, measuring with the fixed-width font, keyboard
// navigation and the hit test on a fake clock, and the rows drawn into a 24-bit offscreen port.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "device.h"
#include "drawmgr.h"
#include "drawtest.h"
#include "listmenu.h"
#include "menu.h"
#include "panelkit.h"
#include "resource.h"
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

int32 Width(const char* text) {
  FontMetricsRec m{};
  TFontMetrics(reinterpret_cast<const uInt8*>(text), int32(std::strlen(text)), TCourierFont(), &m);
  return m.width;
}

// A list menu in the fixed-width font, drawn into a 24-bit offscreen port.
class ListMenuTest : public drawtest::ImageTableTest {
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
    savedPrefs_ = *WGetPrefs();
    testkit::ClearAlerts();
    MSetTitleDisabled(0);
  }
  void TearDown() override {
    for (MenuHandle m : menus_) MDisposeMenu(m);
    *WGetPrefs() = savedPrefs_;
    DeviceSetTickProc(nullptr);
    ISetPort(0, nullptr);
    EXPECT_EQ(IDispose(off_), kNoErr);
    TMgrFinish();
    // Later suites find the font manager running, as the process start leaves it.
    TFontMgrInit();
    DMgrFinish();
    drawtest::ImageTableTest::TearDown();
  }
  MenuHandle Menu(const std::vector<std::string>& items, int32 id = 7) {
    MenuHandle m = nullptr;
    EXPECT_EQ(LMNewListMenu(&m, PName("T"), id), kNoErr);
    (void)MSetMenuFont(m, TCourierFont());
    int32 value = 0;
    for (const std::string& text : items) {
      uInt8 shown[256];
      int32 ch = 0, vk = 0, mods = 0;
      MParseKeyEquiv(PName(text.c_str()), shown, &ch, &vk, &mods);
      if (TextOfP(shown) == "-") EXPECT_EQ(LMInsertSeparator(m, -1, value++), kNoErr);
      else EXPECT_EQ(LMInsertItem(m, shown, 0, nullptr, 0, -1, value++), kNoErr);
      MSetItemKey(m, MCountItems(m), ch, vk, mods);
    }
    (void)MCalcSize(m);
    menus_.push_back(m);
    return m;
  }
  static std::vector<std::string> Numbered(int32 n) {
    std::vector<std::string> v;
    for (int32 k = 1; k <= n; ++k) v.push_back("Item " + std::to_string(k));
    return v;
  }
  static std::string Text(MenuHandle m, int32 item) {
    uInt8 t[256];
    MGetItemText(m, item, t);
    return TextOfP(t);
  }
  static int32 Key(MenuHandle m, int32 current, int32 vkey, int32 ch = 0, int32* chosen = nullptr) {
    WEvent e{};
    e.code = weMenuKey;
    SetMenuWord(&e, 3, uInt32(current));
    SetMenuWord(&e, 6, uInt32(ch));
    SetMenuWord(&e, 7, uInt16(vkey));
    (void)ListMenuDefProc(&e, m);
    if (chosen) *chosen = int32(MenuWord(&e, 2));
    return int32(MenuWord(&e, 3));
  }
  // A hit at the local point after the clock moved on: the answer, and words 5 and 6.
  static int32 Hit(MenuHandle m, int32 h, int32 v, uInt32 advance, int32* w5 = nullptr, int32* w6 = nullptr) {
    gNow += advance;
    WEvent e{};
    e.code = weMenuHit;
    SetMenuWord(&e, 2, PackPt(h, v));
    SetMenuWord(&e, 4, uInt32((*m)->highlighted));
    SetMenuWord(&e, 5, 0);
    SetMenuWord(&e, 6, 1);
    (void)ListMenuDefProc(&e, m);
    const int32 a = int32(MenuWord(&e, 4));
    if (a >= 0 || a == kMenuDownArrow || a == kMenuUpArrow) (*m)->highlighted = a;
    if (w5) *w5 = int32(MenuWord(&e, 5));
    if (w6) *w6 = int32(MenuWord(&e, 6));
    return a;
  }
  int32 Row() const { return LMRowHeight(menus_.back()); }
  std::vector<uInt32> Pixels() const { return drawtest::ReadPort(kW, kH); }

  static constexpr int16 kW = 240, kH = 200;
  ImageNumber off_ = 0;
  std::vector<MenuHandle> menus_;
  WPrefs savedPrefs_{};
};

// ---- Records ----

TEST_F(ListMenuTest, ItemsKeepTheirFieldsThroughInsertReplaceAndDelete) {
  MenuHandle m = Menu({"_File", "Save _As...", "-"});
  ListMenuItem* it = LMGetItem(m, 2);
  // The mnemonic's offset and underline come from the text widths before and through it.
  EXPECT_EQ(it->mnemonic, 'A');
  EXPECT_EQ(it->mnemonicOffset, Width("Save "));
  EXPECT_EQ(it->mnemonicWidth, Width("Save A") - Width("Save ") - 1);
  EXPECT_EQ(LMGetItem(m, 1)->mnemonicOffset, 0);
  EXPECT_EQ(LMGetItem(m, 3)->enabled, 0) << "a separator is disabled";
  EXPECT_EQ(LMFindItemByValue(m, 2), 3);
  EXPECT_EQ(LMFindItemByValue(m, 99), 0);

  // Data rides with the item, and a replaced item keeps value, checked byte, data, key and
  // submenu, and is enabled again.
  const char data[] = "payload!!";
  ASSERT_EQ(LMInsertItem(m, PName("Data"), 1, data, 10, 1, 42), kNoErr);
  MenuHandle sub = Menu({"x"});
  LMSetSubmenu(m, 2, sub);
  MSetItemKey(m, 2, 'D', vkAscii, wmMk);
  MDisableItem(m, 2);
  ASSERT_EQ(LMReplaceItem(m, 2, PName("_Longer text")), kNoErr);
  EXPECT_EQ(MCountItems(m), 4);
  EXPECT_EQ(Text(m, 2), "Longer text");
  MenuItemInfo info{};
  MGetItemInfo(m, 2, &info);
  EXPECT_EQ(info.enabled, 1);
  EXPECT_EQ(info.checked, 1);
  EXPECT_EQ(info.value, 42);
  EXPECT_EQ(info.submenu, sub);
  EXPECT_EQ(info.keyChar, 'D');
  EXPECT_EQ(info.vkey, vkAscii);
  char back[16] = {};
  EXPECT_EQ(MGetItemData(m, 2, back, sizeof back), 12) << "the data area is rounded up to 4 bytes";
  EXPECT_STREQ(back, data);
  EXPECT_EQ(LMGetItem(m, 2)->mnemonic, 'L');

  MDeleteItem(m, 1);
  EXPECT_EQ(MCountItems(m), 3);
  EXPECT_EQ(Text(m, 1), "Longer text");
  EXPECT_EQ(Text(m, 2), "Save As...");
  LMDeleteAllItems(m);
  EXPECT_EQ(MCountItems(m), 0);
  EXPECT_EQ(AZGetHandleSize(reinterpret_cast<Handle>(m)), int32(MItemsBase(m) - reinterpret_cast<uInt8*>(*m)));
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ListMenuTest, BadInsertionsAreRefusedAndLeaveTheMenu) {
  MenuHandle m = Menu({"a", "b"});
  const int32 size = AZGetHandleSize(reinterpret_cast<Handle>(m));
  char big[257] = {};
  static const struct Case {
    bool nullMenu;
    int32 length, after;
  } kCases[] = {{true, 0, -1}, {false, 257, -1}, {false, 0, 3}, {false, 0, -2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length * 100 + c.after);
    testkit::ClearAlerts();
    EXPECT_EQ(LMInsertItem(c.nullMenu ? nullptr : m, PName("x"), 0, big, c.length, c.after, 0), 1);
    EXPECT_EQ(testkit::Alerts().size(), 1u);
  }
  EXPECT_EQ(MCountItems(m), 2);
  EXPECT_EQ(AZGetHandleSize(reinterpret_cast<Handle>(m)), size);
  // 256 bytes of data are allowed; item 0 of a replace does nothing, and so does a replace of an
  // item outside the menu (it reports no failure of ours).
  testkit::ClearAlerts();
  EXPECT_EQ(LMInsertItem(m, PName("x"), 0, big, 256, 0, 0), kNoErr);
  EXPECT_EQ(LMReplaceItem(m, 0, PName("y")), kNoErr);
  EXPECT_EQ(LMReplaceItem(m, 9, PName("y")), 1);
  EXPECT_EQ(LMReplaceItem(nullptr, 1, PName("y")), 1);
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(Text(m, 1), "x");
}

TEST_F(ListMenuTest, SortedInsertionFindsItsPlaceInTheRun) {
  static const struct Case {
    const char* text;
    int32 start, run, ascending, position;
  } kCases[] = {
      {"Cherry", 1, 3, 1, 3},     // after Apple and Banana, in front of Date
      {"Banana", 1, 3, 1, 2},     // in front of the equal text
      {"Zed", 1, 3, 1, 4},        // the run ends
      {"Zed", 1, 2, 1, 3},        // a shorter run
      {"__Coco", 1, 3, 1, 3},     // compared without the two underscores
      {"Aardvark", -1, 3, 1, 5},  // start -1: after the last item
      {"Cherry", 1, 3, 0, 1},     // descending: Apple is smaller
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    MenuHandle m = Menu({"Top", "Apple", "Banana", "Date", "Zoo"});
    int32 position = -9;
    ASSERT_EQ(LMInsertItemSorted(m, PName(c.text), 0, nullptr, 0, c.start, 5, c.run, c.ascending, &position), kNoErr);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(LMFindItemByValue(m, 5), c.position + 1);
  }
}

// ---- Size ----

TEST_F(ListMenuTest, SizeFollowsTheWidestTextAndKeyColumn) {
  MenuHandle m = Menu({"_Quit:Q"});
  const int32 key = std::max(Width("Ctrl+W"), Width("WW")) + 10;
  Rect check;
  (void)MGetCheckImage(&check);
  EXPECT_EQ(LMGetItem(m, 1)->keyWidth, key);
  EXPECT_EQ(RectWidth(&(*m)->sizeRect), Width("Quit") + key + RectWidth(&check) + 16);
  EXPECT_EQ(RectHeight(&(*m)->sizeRect), Row() + 4);
  // A submenu item reserves the arrow; the minimum width holds.
  MenuHandle sub = Menu({"s"});
  MenuHandle n = Menu({"Longer item", "x"});
  LMSetSubmenu(n, 2, sub);
  EXPECT_TRUE(RectIsEmpty(&(*n)->sizeRect));
  (void)MCalcSize(n);
  EXPECT_EQ(LMGetItem(n, 2)->keyWidth, Width(">") + 10);
  EXPECT_EQ(RectWidth(&(*n)->sizeRect), Width("Longer item") + RectWidth(&check) + 16);
  MSetMenuMinWidth(n, 400);
  (void)MCalcSize(n);
  EXPECT_EQ(RectWidth(&(*n)->sizeRect), 400);
}

// ---- Keys ----

TEST_F(ListMenuTest, KeyboardNavigation) {
  MenuHandle sub = Menu({"s"});
  MenuHandle m = Menu({"_One", "_Two", "T_hree", "-", "_Five"});
  MDisableItem(m, 3);
  LMSetSubmenu(m, 5, sub);
  (void)MCalcSize(m);
  (*m)->visibleRows = 5;
  (*m)->firstVisibleRow = 1;
  static const struct Case {
    int32 current, vkey, ch, answer, chosen;
    // clang-format off
  } kCases[] = {
      {1, vkDown, 0, 2, 0},   {2, vkDown, 0, 5, 0},  // over the disabled item and the separator
      {5, vkDown, 0, 1, 0},   {1, vkUp, 0, 5, 0},    // wrapping
      {0, vkDown, 0, 1, 0},   {2, vkAscii, 'o', 1, 7},  // a mnemonic chooses
      {2, vkAscii, 'h', 2, 0},                        // a disabled item's mnemonic finds nothing
      {0, vkAscii, 'q', 1, 0},  {3, vkAscii, 27, kMenuCloseCancel, 0},
      {1, vkEnter, 0, 1, 7},  {3, vkEnter, 0, 3, 0},  {1, vkRight, 0, kMenuCloseAll, 0},
      {1, vkLeft, 0, kMenuCloseBack, 0}, {2, vkF1, 0, 2, 0},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.vkey) + "/" + std::to_string(c.ch));
    int32 chosen = -1;
    EXPECT_EQ(Key(m, c.current, c.vkey, c.ch, &chosen), c.answer);
    EXPECT_EQ(chosen, c.chosen);
  }
  // With "hotMenus" Enter on a disabled item cancels.
  WGetPrefs()->hotMenus = 1;
  EXPECT_EQ(Key(m, 3, vkEnter), kMenuCloseCancel);
}

TEST_F(ListMenuTest, EveryItemDisabledStillMovesByOne) {
  MenuHandle m = Menu({"a", "b", "c"});
  for (int32 k = 1; k <= 3; ++k) MDisableItem(m, k);
  (*m)->visibleRows = 3;
  (*m)->firstVisibleRow = 1;
  EXPECT_EQ(Key(m, 1, vkDown), 2);
  EXPECT_EQ(Key(m, 3, vkDown), 1);
  EXPECT_EQ(Key(m, 1, vkUp), 3);
  // Nothing was drawn highlighted.
  const uInt32 sel = MGetSysColors()->selection;
  std::vector<uInt32> px = Pixels();
  EXPECT_EQ(std::count(px.begin(), px.end(), sel), 0);
}

TEST_F(ListMenuTest, KeyEquivalentsOnDisabledMenusAndItems) {
  MenuHandle sub = Menu({"_Open:O"}, 9);
  MenuHandle m = Menu({"_Save:S", "_Quit:Q", "More"});
  LMSetSubmenu(m, 3, sub);
  auto equiv = [](MenuHandle menu, int32 ch, int32* id, int32* item) {
    WEvent e{};
    e.code = weMenuKeyEquiv;
    SetMenuWord(&e, 2, 0xEE);
    SetMenuWord(&e, 3, 0xEE);
    SetMenuWord(&e, 5, wmMk);
    SetMenuWord(&e, 6, uInt32(ch));
    SetMenuWord(&e, 7, vkAscii);
    int32 r = ListMenuDefProc(&e, menu);
    *id = int32(MenuWord(&e, 2));
    *item = int32(MenuWord(&e, 3));
    return r;
  };
  int32 id = 0, item = 0;
  EXPECT_EQ(equiv(m, 'S', &id, &item), 1);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(equiv(m, 'O', &id, &item), 1) << "found in the submenu";
  EXPECT_EQ(id, 9);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(equiv(m, 'X', &id, &item), 0);
  MDisableItem(m, 1);
  EXPECT_EQ(equiv(m, 'S', &id, &item), 1) << "a disabled item swallows its key";
  EXPECT_EQ(id, 0);
  EXPECT_EQ(item, 0);
  (void)MDisableMenu(m);
  EXPECT_EQ(equiv(m, 'Q', &id, &item), 0) << "a disabled menu answers nothing";
  EXPECT_EQ(id, 0xEE);
}

// ---- Hit test and scrolling ----

TEST_F(ListMenuTest, RestingOnTheDownArrowScrollsUntilTheLastItemShows) {
  MenuHandle m = Menu(Numbered(40));
  const Rect screen = WMakeRect(0, 0, 640, 480);
  const Rect anchor = WMakeRect(10, 20, 60, 20 + 10);
  Rect out;
  LMPlaceMenu(m, &anchor, kPlacePullDown, &screen, &out, 0);
  const int32 R = Row(), rows = (*m)->visibleRows;
  EXPECT_EQ(rows, (480 - 30 - 4) / R);
  EXPECT_EQ(out.top, anchor.top);
  EXPECT_TRUE(LMDownArrowShown(m));
  EXPECT_FALSE(LMUpArrowShown(m));
  const int32 arrowV = 2 + (rows - 1) * R + 2;
  int32 w6 = -1;
  EXPECT_EQ(Hit(m, 30, arrowV, 0, nullptr, &w6), kMenuDownArrow);
  EXPECT_EQ(w6, 0);
  EXPECT_EQ(Hit(m, 30, arrowV, 50, nullptr, nullptr), kMenuDownArrow);
  EXPECT_EQ((*m)->firstVisibleRow, 1) << "no step before 50 ms passed";
  int32 steps = 0;
  while (LMDownArrowShown(m) && steps < 100) {
    (void)Hit(m, 30, arrowV, 51);
    ++steps;
  }
  EXPECT_EQ((*m)->firstVisibleRow + rows - 1, 40);
  EXPECT_EQ(steps, 40 - rows) << "one row a step";
  EXPECT_TRUE(LMUpArrowShown(m));
  // The last row now holds item 40, an ordinary item.
  EXPECT_EQ(Hit(m, 30, arrowV, 0), 40);
  EXPECT_EQ(Hit(m, 30, 3, 0), kMenuUpArrow);
}

TEST_F(ListMenuTest, ARingPopUpNearTheBottomShowsBlankRowsAboveItemOne) {
  MenuHandle m = Menu(Numbered(10));
  const int32 R = Row();
  const Rect screen = WMakeRect(0, 0, 640, 480);
  // Item 7 over an anchor whose top lies 3 rows from the screen's bottom.
  const Rect anchor = WMakeRect(100, 480 - 3 * R, 160, 480 - 2 * R);
  Rect out;
  LMPlaceMenu(m, &anchor, kPlacePullDown, &screen, &out, 7);
  const int32 first = (*m)->firstVisibleRow;
  EXPECT_LE(first, 0) << "blank rows above item 1";
  EXPECT_LE(out.bottom, 480);
  EXPECT_EQ(out.top, anchor.top - (7 - 1) * R + (first - 1) * R);
  // Row k shows item first + k; a blank row answers 0.
  EXPECT_EQ(Hit(m, 30, 2 + 1, 0), 0);
  EXPECT_EQ(Hit(m, 30, 2 + (1 - first) * R + 1, 0), 1);
  EXPECT_FALSE(LMUpArrowShown(m));
}

TEST_F(ListMenuTest, ASubmenuOpensAfterTheItemHeldThePointer400Ms) {
  MenuHandle sub = Menu({"s"});
  MenuHandle m = Menu({"a", "More", "-"});
  LMSetSubmenu(m, 2, sub);
  (void)MCalcSize(m);
  (*m)->visibleRows = 3;
  (*m)->firstVisibleRow = 1;
  const int32 R = Row();
  int32 w5 = 0, w6 = 0;
  EXPECT_EQ(Hit(m, 20, 2 + R + 3, 0, &w5, &w6), 2);
  EXPECT_EQ(w5, 1);
  EXPECT_EQ(w6, 1);
  EXPECT_EQ(Hit(m, 21, 2 + R + 3, 400), 2);
  EXPECT_EQ((*m)->openSubmenu, nullptr);
  // The separator is reported as not choosable.
  EXPECT_EQ(Hit(m, 21, 2 + 2 * R + 3, 10, &w5, &w6), 3);
  EXPECT_EQ(w6, 0);
  EXPECT_EQ(Hit(m, 21, 400, 10), 0) << "outside the menu";
  MSetTitleDisabled(1);
  EXPECT_EQ(Hit(m, 21, 2 + 3, 10), 0) << "the record goes back as sent";
  MSetTitleDisabled(0);
}

// ---- Drawing ----

TEST_F(ListMenuTest, RowsDrawnNormalHighlightedGreyedAndEtched) {
  MenuHandle m = Menu({"_Open:O", "-", "Disabled", "Selected"});
  MDisableItem(m, 3);
  (*m)->visibleRows = 4;
  (*m)->firstVisibleRow = 1;
  (*m)->highlighted = 4;
  WEvent e{};
  e.code = weWindDraw;
  (void)ListMenuDefProc(&e, m);
  const MSysColors* sys = MGetSysColors();
  std::vector<uInt32> px = Pixels();
  auto at = [&](int32 x, int32 y) { return px[size_t(y * kW + x)]; };
  auto count = [&](Rect r, uInt32 c) {
    int32 n = 0;
    for (int32 y = r.top; y < r.bottom; ++y)
      for (int32 x = r.left; x < r.right; ++x) n += at(x, y) == c;
    return n;
  };
  Rect row[4];
  for (int32 k = 0; k < 4; ++k) LMRowRect(m, k, &row[k]);
  // The separator: a shadow line at half the row and a highlight line under it.
  const int32 v = row[1].top + RectHeight(&row[1]) / 2;
  EXPECT_EQ(at(row[1].left + 5, v), sys->buttonShadow);
  EXPECT_EQ(at(row[1].left + 5, v + 1), sys->buttonHilite);
  // The greyed item has shadow-coloured text and no menu-text pixels.
  EXPECT_GT(count(row[2], sys->buttonShadow), 5);
  EXPECT_EQ(count(row[2], sys->menuText), 0);
  // The highlighted row: selection colour behind selection-coloured text.
  EXPECT_EQ(at(row[3].right - 3, row[3].top + 1), sys->selection);
  EXPECT_GT(count(row[3], sys->selectionText), 5);
  // The normal row: menu text, the mnemonic underlined under 'O', the key text right of it.
  const ListMenuItem* it = LMGetItem(m, 1);
  int16 ascent = 0;
  (void)TGetFontAttrs(TCourierFont(), &ascent, nullptr, nullptr);
  Rect check;
  (void)MGetCheckImage(&check);
  const int32 ux = row[0].left + RectWidth(&check) + it->mnemonicOffset;
  const int32 uy = row[0].top + (RectHeight(&row[0]) - (*m)->lineHeight) / 2 + ascent + 1;
  for (int32 x = ux; x <= ux + it->mnemonicWidth; ++x) EXPECT_EQ(at(x, uy), sys->menuText) << x;
  Rect keyArea = row[0];
  keyArea.left = int16(row[0].left + RectWidth(&check) + Width("Open") + 5);
  EXPECT_GT(count(keyArea, sys->menuText), 5);
  EXPECT_EQ(at(0, 0) == sys->menuBack, false) << "the frame";
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("listmenu-rows"));
}

// ---- Menu bars ----

TEST_F(ListMenuTest, ABarDrawsEveryTitlePastTheFiftyTracked) {
  MenuHandle bar = Menu({});
  for (int32 k = 1; k <= 60; ++k) {
    std::string t = k == 2 ? "_T" : "T";
    t += std::to_string(k);
    ASSERT_EQ(LMInsertItem(bar, PName(t.c_str()), 0, nullptr, 0, -1, k), kNoErr);
  }
  MDisableItem(bar, 3);
  int32 width = 0;
  for (int32 k = 1; k <= 60; ++k) width += LMTitleWidth(bar, k);
  const int32 W = width + 20, H = 30;
  ISetPort(0, nullptr);
  EXPECT_EQ(IDispose(off_), kNoErr);
  Rect r{0, 0, int16(H), int16(W)};
  ASSERT_EQ(INewOffscreen(window_, &r, 24, &off_), kNoErr);
  ISetPort(off_, window_);
  IClearImage(off_);
  const int32 barHeight = MMenuBarHeight() + 4;
  Rect barRect = WMakeRect(0, 0, W, barHeight);
  LMDrawMenuBar(bar, &barRect);
  // The bar stands where it was drawn, less its lower edge row, for the tracker's hit test.
  EXPECT_EQ((*bar)->sizeRect.top, 0);
  EXPECT_EQ((*bar)->sizeRect.right, W);
  EXPECT_EQ((*bar)->sizeRect.bottom, barHeight - 1);
  std::vector<uInt32> px = drawtest::ReadPort(W, H);
  const MSysColors* sys = MGetSysColors();
  auto count = [&](int32 left, int32 right, uInt32 c) {
    int32 n = 0;
    for (int32 y = 0; y < barHeight; ++y)
      for (int32 x = left; x < right; ++x) n += px[size_t(y * W + x)] == c;
    return n;
  };
  EXPECT_GT(count(width - LMTitleWidth(bar, 60), width, sys->menuBarText), 3) << "title 60 is drawn";
  // The disabled title is in the shadow colour; the lower edge: highlight on the last row, shadow
  // one above; below the bar nothing.
  int16 pos[kMaxBarTitles + 1];
  EXPECT_EQ(LMComputeTitlePositions(bar, &barRect, pos, kMaxBarTitles), 50);
  EXPECT_GT(count(pos[2], pos[3], sys->buttonShadow), 3);
  EXPECT_EQ(count(pos[2], pos[3], sys->menuBarText), 0);
  EXPECT_EQ(px[size_t((barHeight - 1) * W + W - 5)], sys->buttonHilite);
  EXPECT_EQ(px[size_t((barHeight - 2) * W + W - 5)], sys->buttonShadow) << "past the titles";
  EXPECT_EQ(px[size_t((barHeight + 1) * W + 5)], kWhite);
  // Title 2 highlighted: its cell in the selection colours, its mnemonic underlined.
  LMDrawTitle(bar, &barRect, pos, 2, 1);
  px = drawtest::ReadPort(W, H);
  EXPECT_EQ(px[size_t((barHeight - 4) * W + pos[1] + 1)], sys->selection);
  EXPECT_GT(count(pos[1], pos[2], sys->selectionText), 3);
  const ListMenuItem* t2 = LMGetItem(bar, 2);
  int16 ascent = 0;
  (void)TGetFontAttrs(TCourierFont(), &ascent, nullptr, nullptr);
  const int32 ux = pos[1] + std::max(Width("W") / 2, 3) + t2->mnemonicOffset, uy = 4 - 2 + ascent + 1;
  EXPECT_EQ(px[size_t(uy * W + ux)], sys->selectionText);
  panelkit::OffscreenDIB shot(W, H);
  BitBlt(shot.DC(), 0, 0, W, H, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("menubar-titles"));
}

}  // namespace
