// Menu bars: titles laid out and drawn, tracked by the mouse and by keys through scripted
// input (real menu windows under the test display), and key equivalents turned into selections.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "FONTMGR.h"
#include "device.h"
#include "drawport.h"
#include "listmenu.h"
#include "menu.h"
#include "panelkit.h"
#include "testkit.h"
#include "window.h"

namespace {

using testkit::PName;

// Horizontal comes first here but second in Point, whose initialiser starts with the vertical
// coordinate; swapped arguments would still compile and aim the scripted events at the wrong
// place.
Point Pt(int32 h, int32 v) { return Point{int16(v), int16(h)}; }

int32 QuietHandler(WEvent*, uInt32) { return 0; }

WScriptedEvent Ev(int32 code, Point p, int32 ms = 20, int16 vkey = 0, uInt32 character = 0) {
  return WScriptedEvent{code, p, 0, character, vkey, ms};
}
WScriptedEvent Key(int16 vkey, uInt32 character = 0) { return Ev(weKey, Pt(0, 0), 20, vkey, character); }

// A document window whose port holds a bar of titles, each pulling down a list menu.
class MenuBarTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(host_.Begin());
    frame_ = host_.hwnd();
    // The preferences are copied whole before hotMenus is changed, and TearDown writes the copy
    // back, so the change does not reach later tests.
    savedPrefs_ = *WGetPrefs();
    WGetPrefs()->hotMenus = 0;
    testkit::ClearAlerts();
    Rect r = WMakeRect(60, 60, 560, 360);
    doc_ = WNew(wkDocument | wkClosable | wkMinimisable, PName("Doc"), QuietHandler, &r, 0, 1, 0);
    ASSERT_NE(doc_, nullptr);
    WSetup(doc_, &saved_);
    barRect_ = WMakeRect(0, 0, 500, MMenuBarHeight() + 4);
  }
  // The script goes first because it points into a vector owned by the test. Menu windows are
  // closed while their menus still exist, and the menus are disposed after the queue has been
  // drained.
  void TearDown() override {
    WSetMouseScript(nullptr, 0);
    WReleaseMouse();
    if (bar_) MCloseMenuWindows(bar_);
    WDone(saved_);
    *WGetPrefs() = savedPrefs_;
    WDispose(doc_);
    (void)WEventLoop(0, 0);
    (void)WEventLoop(0, 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // bar_ was made by List too, so it is in menus_ with its pull-downs and is not disposed
    // separately.
    for (MenuHandle m : menus_) MDisposeMenu(m);
    host_.End();
  }
  // Builds a list menu whose k-th row has the value 100 * id + k - 1, separators included: in menu
  // 10, New is 1000, Save 1001, the separator 1002 and Exit 1003. The values the tests expect rest
  // on this numbering. TearDown disposes the menu.
  MenuHandle List(int32 id, const std::vector<std::string>& items) {
    MenuHandle m = nullptr;
    EXPECT_EQ(LMNewListMenu(&m, PName("L"), id), kNoErr);
    (void)MSetMenuFont(m, TCourierFont());
    int32 value = 100 * id;
    for (const std::string& t : items) {
      uInt8 shown[256];
      int32 ch = 0, vk = 0, mods = 0;
      MParseKeyEquiv(PName(t.c_str()), shown, &ch, &vk, &mods);
      if (std::string(reinterpret_cast<char*>(shown + 1), shown[0]) == "-")
        EXPECT_EQ(LMInsertSeparator(m, -1, value++), kNoErr);
      else EXPECT_EQ(LMInsertItem(m, shown, 0, nullptr, 0, -1, value++), kNoErr);
      // Rows are appended with index -1, so the count is the index of the row just added.
      MSetItemKey(m, MCountItems(m), ch, vk, mods);
    }
    (void)MCalcSize(m);
    menus_.push_back(m);
    return m;
  }
  // The bar: "_File" (menu 10), "_Edit" (11), "_Operate" (12), "_Windows" (13).
  void Bar(int32 titles = 4) {
    bar_ = List(1, {});
    static const char* kTitles[] = {"_File", "_Edit", "_Operate", "_Windows"};
    for (int32 k = 1; k <= titles; ++k) {
      const std::string title = k <= 4 ? std::string(kTitles[k - 1]) : std::string("T").append(std::to_string(k));
      ASSERT_EQ(LMInsertItem(bar_, PName(title.c_str()), 0, nullptr, 0, -1, k), kNoErr);
      // Title k pulls down menu 9 + k. Each pull-down has the same four rows, so a key such as
      // Ctrl+S matches in several menus and the search order matters.
      MenuHandle pull = List(9 + k, {"_New:N", "_Save:S", "-", "E_xit:Q"});
      LMSetSubmenu(bar_, k, pull);
    }
  }
  MenuHandle Pull(int32 title) const { return LMGetItem(bar_, title)->submenu; }
  Point GlobalOf(int32 h, int32 v) const {
    Point p = Pt(h, v);
    WLocalToGlobal(doc_, &p);
    return p;
  }
  // The middle of title t of the bar, global.
  Point Title(int32 t) const {
    // These are edges, one more than there are titles: title t covers pos[t - 1] to pos[t].
    int16 pos[kMaxBarTitles + 1];
    Rect r = barRect_;
    (void)LMComputeTitlePositions(bar_, &r, pos, kMaxBarTitles);
    return GlobalOf((pos[t - 1] + pos[t]) / 2, barRect_.top + 10);
  }
  // The middle of row k of title t's pull-down, global (it hangs from the bar's bottom).
  Point Row(int32 t, int32 k) const {
    int16 pos[kMaxBarTitles + 1];
    Rect r = barRect_;
    (void)LMComputeTitlePositions(bar_, &r, pos, kMaxBarTitles);
    const int32 R = LMRowHeight(Pull(t));
    // The constants add up to 2 below the bar's bottom. With a row height of 16, the middle of row
    // 2 would be 2 + 16 + 8 = 26 below it.
    return GlobalOf(pos[t - 1] + 20, barRect_.bottom - 1 + 1 + 2 + (k - 1) * R + R / 2);
  }

  WindowRec** doc_ = nullptr;
  WindowRec** saved_ = nullptr;
  MenuHandle bar_ = nullptr;
  // Kept in doc_'s local coordinates; scripted mouse events need global ones, which GlobalOf
  // supplies.
  Rect barRect_{};
  std::vector<MenuHandle> menus_;
  panelkit::HostFrame host_;
  HWND frame_ = nullptr;
  WPrefs savedPrefs_{};
};

TEST_F(MenuBarTest, FiftyOfSixtyTitlesAreTracked) {
  Bar(60);
  int16 pos[kMaxBarTitles + 1];
  Rect r = barRect_;
  EXPECT_EQ(LMComputeTitlePositions(bar_, &r, pos, kMaxBarTitles), 50);
  EXPECT_EQ(pos[0], barRect_.left);
  for (int32 i = 1; i <= 50; ++i) EXPECT_EQ(pos[i] - pos[i - 1], LMTitleWidth(bar_, i)) << i;
  // A point past title 50 finds no title; inside title 50's cell it finds 50.
  const Rect wide = WMakeRect(0, 0, pos[50] + 100, barRect_.bottom);
  // The rectangle reaches 100 past the last edge, so this miss comes from the titles and not from
  // leaving the bar.
  EXPECT_EQ(LMTitleAtPoint(&wide, pos, 50, Pt(pos[50] + 1, 5)), 0);
  // The right edge still belongs to the last title; one unit further does not.
  EXPECT_EQ(LMTitleAtPoint(&wide, pos, 50, Pt(pos[50], 5)), 50);
  EXPECT_EQ(LMTitleAtPoint(&wide, pos, 50, Pt(pos[0] + 1, 5)), 1);
  EXPECT_EQ(LMTitleAtPoint(&wide, pos, 50, Pt(pos[0] + 1, barRect_.bottom + 1)), 0);
}

// Each case sends the menu key to LMMenuBarKey, which takes the scripted keys while it tracks.
// Tracking starts on title 1: Right twice reaches title 3, menu 12. Left goes round to title 4,
// menu 13, where the first Down opens the menu on row 1 and the second moves to row 2.
TEST_F(MenuBarTest, TheMenuKeyTracksTheBarByKeys) {
  Bar();
  static const struct Case {
    const char* name;
    std::vector<WScriptedEvent> script;
    int32 menuId, item;
    // clang-format off
  } kCases[] = {
      // A menu opened by keys shows its first item highlighted.
      {"Right Right Enter, Enter: title 3's first item", {Key(vkRight), Key(vkRight), Key(vkEnter), Key(vkEnter)}, 12, 1},
      {"Right Right Enter, Esc: nothing", {Key(vkRight), Key(vkRight), Key(vkEnter), Key(vkAscii, 27)}, 0, 0},
      {"Esc on the bar: nothing", {Key(vkAscii, 27)}, 0, 0},
      {"a mnemonic opens its title, another chooses", {Key(vkAscii, 'e'), Key(vkAscii, 's')}, 11, 2},
      {"Left wraps to the last title", {Key(vkLeft), Key(vkDown), Key(vkDown), Key(vkEnter)}, 13, 2},
      {"the open menu's Right goes to the next title",
       {Key(vkEnter), Key(vkRight), Key(vkDown), Key(vkEnter)}, 11, 2},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WSetMouseScript(c.script.data(), int32(c.script.size()));
    WEvent e{};
    e.code = weKey;
    e.window = doc_;
    e.data[4] = vkPopupMenuBar;
    // The key counts as handled even when tracking is cancelled; the event then becomes a
    // selection whose menu, item and value are 0.
    EXPECT_EQ(LMMenuBarKey(&e, bar_, &barRect_), 1);
    WSetMouseScript(nullptr, 0);
    EXPECT_EQ(e.code, weMenuSelect);
    EXPECT_EQ(int32(MenuWord(&e, 2)), c.menuId);
    EXPECT_EQ(int32(MenuWord(&e, 3)), c.item);
    EXPECT_EQ(int32(MenuWord(&e, 4)), c.item ? 100 * c.menuId + c.item - 1 : 0);
    EXPECT_EQ((*bar_)->openSubmenu, nullptr);
    EXPECT_EQ(MGetTitleDisabled(), 0);
  }
}

TEST_F(MenuBarTest, TheMouseTracksTheBar) {
  Bar();
  LMGetItem(bar_, 2)->enabled = 0;
  struct Case {
    const char* name;
    int32 start;
    std::vector<WScriptedEvent> script;
    int32 menuId, item;
  };
  // clang-format off
  const Case cases[] = {
      {"press File, release on Save", 1, {Ev(weMouseMove, Row(1, 2)), Ev(weMouseUp, Row(1, 2))}, 10, 2},
      {"a disabled title chooses nothing", 2, {Ev(weMouseMove, Row(2, 1)), Ev(weMouseMove, Row(2, 2)), Ev(weMouseUp, Row(2, 2))}, 0, 0},
      {"sliding over Operate opens its menu",
       1, {Ev(weMouseMove, Row(1, 1)), Ev(weMouseMove, Title(3)), Ev(weMouseMove, Row(3, 4)), Ev(weMouseUp, Row(3, 4))}, 12, 4},
      {"released outside", 1, {Ev(weMouseMove, GlobalOf(400, 250)), Ev(weMouseUp, GlobalOf(400, 250))}, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WSetMouseScript(c.script.data(), int32(c.script.size()));
    // Title gives a global point, but the starting click is passed in the window's local
    // coordinates, unlike the scripted events.
    Point local = Title(c.start);
    WGlobalToLocal(doc_, &local);
    // Starting from -1 shows that the call itself writes the zeros when nothing is chosen.
    int32 id = -1, item = -1, value = -1;
    const int32 r = LMTrackMenuBarClick(bar_, &barRect_, local, &id, &item, &value);
    WSetMouseScript(nullptr, 0);
    EXPECT_EQ(r, c.menuId ? 1 : 0);
    EXPECT_EQ(id, c.menuId);
    EXPECT_EQ(item, c.item);
    EXPECT_EQ(value, c.item ? 100 * c.menuId + c.item - 1 : 0);
    EXPECT_EQ(MGetTitleDisabled(), 0);
  }
}

TEST_F(MenuBarTest, KeyEquivalentsBecomeSelections) {
  Bar();
  // Refills the whole event before each call, since a call that takes the key turns the event into
  // a selection.
  auto key = [&](uInt32 ch, uInt32 mods, int16 vk, WEvent* e) {
    *e = WEvent{};
    e->code = weKey;
    e->window = doc_;
    e->data[2] = mods;
    e->data[3] = ch;
    // Going through uInt16 keeps a negative key code from being sign-extended into the upper half
    // of the word.
    e->data[4] = uInt32(uInt16(vk));
    return LMMenuBarKey(e, bar_, &barRect_);
  };
  WEvent e{};
  // Four pull-downs have this key; the first of them, menu 10, is the one selected.
  EXPECT_EQ(key('s', wmMk, vkAscii, &e), 1);
  EXPECT_EQ(e.code, weMenuSelect);
  EXPECT_EQ(e.window, doc_);
  EXPECT_EQ(int32(MenuWord(&e, 2)), 10);
  EXPECT_EQ(int32(MenuWord(&e, 3)), 2);
  EXPECT_EQ(int32(MenuWord(&e, 4)), 1001);
  // A plain character and an arrow are no key equivalents.
  EXPECT_EQ(key('s', 0, vkAscii, &e), 0);
  EXPECT_EQ(e.code, weKey);
  EXPECT_EQ(key(0, wmMk, vkDown, &e), 0);
  // A disabled Save swallows the key: a selection of nothing.
  MDisableItem(Pull(1), 2);
  // The upper-case letter matches too. Menus 11 to 13 still have an enabled Save, so the zeros
  // also show that the search does not go on to them.
  EXPECT_EQ(key('S', wmMk, vkAscii, &e), 1);
  EXPECT_EQ(e.code, weMenuSelect);
  EXPECT_EQ(int32(MenuWord(&e, 2)), 0);
  EXPECT_EQ(int32(MenuWord(&e, 3)), 0);
  // Ctrl+Q reaches Exit; values and submenus are found below the bar.
  EXPECT_EQ(key('q', wmMk, vkAscii, &e), 1);
  EXPECT_EQ(int32(MenuWord(&e, 2)), 10);
  EXPECT_EQ(int32(MenuWord(&e, 3)), 4);
  EXPECT_EQ(LMFindSubmenuByID(bar_, 12), Pull(3));
  EXPECT_EQ(LMFindSubmenuByID(bar_, 99), nullptr);
  // Row 4 of menu 13 has the value 100 * 13 + 3 = 1303; menu ID 0 yields 0.
  EXPECT_EQ(LMGetSelectionValue(bar_, 13, 4), 1303);
  EXPECT_EQ(LMGetSelectionValue(bar_, 0, 4), 0);
  LMNoOp(bar_);
}

}  // namespace
