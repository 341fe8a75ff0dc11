// Menu records and messages (read by a recording procedure), item texts and key equivalents,
// the menus' font, placement against fixed screens, and the tracker driven by scripted input
// through menus of a scripted procedure (real menu windows under the test display).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FONTMGR.h"
#include "device.h"
#include "listmenu.h"
#include "memory.h"
#include "menu.h"
#include "panelkit.h"
#include "testkit.h"
#include "window.h"

namespace {

using testkit::PName;
using testkit::TextOfP;

// Takes the horizontal value first, while Point stores the vertical one first, so the two change
// places here: Pt(30, 40) has v = 40 and h = 30.
Point Pt(int32 h, int32 v) { return Point{int16(v), int16(h)}; }
Rect R(int32 left, int32 top, int32 right, int32 bottom) { return WMakeRect(left, top, right, bottom); }
// Copies the four bytes as they lie in memory. With v first on this little-endian platform, Pt(40,
// 30) becomes 0x0028001E: h in the high half and v in the low one. UnpackPt reverses it.
uInt32 PackPt(Point p) {
  uInt32 w;
  std::memcpy(&w, &p, 4);
  return w;
}
Point UnpackPt(uInt32 w) {
  Point p;
  std::memcpy(&p, &w, 4);
  return p;
}
// Each value is followed by a comma, and the last comma is then overwritten by the brace, giving
// for example {50,120,150,204}.
std::string RectText(const Rect& r) {
  std::string s = "{";
  for (int32 v : {r.left, r.top, r.right, r.bottom}) s += std::to_string(v) + ",";
  s.back() = '}';
  return s;
}
// Looks for the text anywhere in any report, so the words around it do not matter.
bool AlertSaid(const std::string& text) {
  for (const std::string& a : testkit::Alerts())
    if (a.find(text) != std::string::npos) return true;
  return false;
}

// ---- Texts ----

TEST(MenuTextTest, ItemTextsLoseTheirMarkers) {
  // The mnemonic is the 1-based place of the marked character in the shown text, 0 for none: in
  // "Save As..." the A is the 6th. Only the first marker counts, so "A_B_C" keeps its second
  // underscore. '@' puts the character in brackets and the place moves with it: in "a(b)c" the b
  // is 3rd. A doubled underscore at the start is dropped and leaves the later one plain.
  static const struct Case {
    const char* text;
    const char* shown;
    int32 mnemonic;
  } kCases[] = {
      {"__x_y", "x_y", 0},
      {"_File", "File", 1},
      {"Save _As...", "Save As...", 6},
      {"E_xit", "Exit", 2},
      {"a@bc", "a(b)c", 3},
      {"A_B_C", "AB_C", 2},
      {"Plain", "Plain", 0},
      {"A@b_c", "A(b)_c", 3},
      // Markers with nothing after them are dropped; nothing past the text is read.
      {"abc_", "abc", 0},
      {"abc@", "abc", 0},
      {"_", "", 0},
      {"@", "", 0},
      {"__", "", 0},
      {"", "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // One length byte and up to 255 characters.
    uInt8 shown[256];
    EXPECT_EQ(MParseItemText(PName(c.text), shown), c.mnemonic);
    EXPECT_EQ(TextOfP(shown), c.shown);
  }
}

TEST(MenuTextTest, AGrownTextIsCutAt255Characters) {
  // "@x" shows three characters for two: the shown text never passes its 255 characters.
  static const struct Case {
    // '@' followed by 254 letters would show 256 characters and is cut to 255. After 252 letters
    // "(b)" ends exactly at 255 with the b in place 254; after 253 it would need 256, so the whole
    // group is dropped, and the mnemonic with it.
    std::string text;
    size_t length;
    int32 mnemonic;
  } kCases[] = {
      {std::string("@").append(254, 'a'), 255, 2},
      {std::string(253, 'a') + "@b", 253, 0},  // "(b)" no longer fits: cut before it
      {std::string(252, 'a') + "@b", 255, 254},
      {std::string(253, 'a') + "_b", 254, 254},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text.size());
    uInt8 text[256];
    // The length byte is written by hand; the longest text here has 255 characters, the most it
    // can hold.
    text[0] = uInt8(c.text.size());
    std::memcpy(text + 1, c.text.data(), c.text.size());
    // Four bytes more than a full text needs. They keep the fill value unless the parser writes
    // past index 255.
    uInt8 shown[260];
    std::memset(shown, 0xEE, sizeof shown);
    EXPECT_EQ(MParseItemText(text, shown), c.mnemonic);
    EXPECT_EQ(shown[0], c.length);
    for (size_t k = 256; k < sizeof shown; ++k) EXPECT_EQ(shown[k], 0xEE) << k;
  }
}

TEST(MenuTextTest, KeyEquivalentsAreParsed) {
  // The text is split at the first colon, so "X::" has ':' as its key, and the item part keeps its
  // markers. A letter becomes upper case and gets wmMk unless Ctrl is named: "Shift+C" gives
  // wmShift | wmMk, "Ctrl+s" only wmCtrl. Named keys such as vkF5 get no modifier added. Names
  // must match exactly, so "ctrl" and "Mkk" count for nothing.
  static const struct Case {
    const char* text;
    const char* item;
    int32 character, vkey, modifiers;
  } kCases[] = {
      {"_Save:S", "_Save", 'S', vkAscii, wmMk},
      {"Import Clipboard:Shift+C", "Import Clipboard", 'C', vkAscii, wmShift | wmMk},
      {"Find:vkF5", "Find", 0, 19, 0},
      {"X:Ctrl+vkUp", "X", 0, vkUp, wmCtrl},
      {"x:q", "x", 'Q', vkAscii, wmMk},
      {"Zoom:Opt+Cmd+Caps+vkF12", "Zoom", 0, vkF12, wmOpt | wmCmd | wmCaps},
      {"Both:Ctrl+s", "Both", 'S', vkAscii, wmCtrl},
      {"No keys", "No keys", 0, 0, 0},
      // Bad texts: empty tokens, a doubled colon, a trailing '+', unknown names.
      {"X:", "X", 0, 0, 0},
      {"X::", "X", ':', vkAscii, wmMk},
      {"X:Ctrl+", "X", 0, 0, wmCtrl},
      {"X:+", "X", 0, 0, 0},
      {"X:++S", "X", 'S', vkAscii, wmMk},
      {"X:vkF13+ctrl+Mkk", "X", 0, 0, 0},
      {"X:vk", "X", 0, 0, 0},
      {":", "", 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    uInt8 item[256];
    // Starting from -1 shows that each output is written even when the text has no key.
    int32 ch = -1, vk = -1, mods = -1;
    MParseKeyEquiv(PName(c.text), item, &ch, &vk, &mods);
    EXPECT_EQ(TextOfP(item), c.item);
    EXPECT_EQ(ch, c.character);
    EXPECT_EQ(vk, c.vkey);
    EXPECT_EQ(mods, c.modifiers);
  }
}

TEST(MenuTextTest, KeyEquivalentsAreShown) {
  // wmMk and wmCtrl both read "Ctrl+", while wmOpt and wmCmd leave no text. A letter is shown in
  // upper case. Modifiers are written even without a key, which gives the bare "Ctrl+".
  static const struct Case {
    int32 character, vkey, modifiers;
    const char* text;
  } kCases[] = {
      {'S', vkAscii, wmMk, "Ctrl+S"},
      {'C', vkAscii, wmShift | wmMk, "Ctrl+Shift+C"},
      {0, 19, 0, "F5"},
      {0, vkUp, wmShift, "Shift+Up"},
      {'q', vkAscii, 0, "Q"},
      {0, vkDelete, wmCtrl, "Ctrl+Del"},
      {0, vkF12, wmCaps, "Caps+F12"},
      {0, vkF1, wmOpt | wmCmd, "F1"},
      {0, 13, 0, "PgDown"},
      {0, 0, wmMk, "Ctrl+"},
      {0, vkAscii, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    uInt8 text[256];
    // With the fill in place, the empty result of the last case must come from a length byte that
    // was really written.
    std::memset(text, 0xEE, sizeof text);
    MKeyEquivText(c.character, c.vkey, c.modifiers, text);
    EXPECT_EQ(TextOfP(text), c.text);
  }
}

// ---- Records and messages ----

std::vector<WEvent> gSent;
// What RecordingProc answers for a mnemonic search and for an item's data; set by the test before
// the calls.
int32 gMnemonicAnswer, gDataAnswer;

// The record is copied before the answers are put in, so gSent shows only the words the caller
// sent.
int32 RecordingProc(WEvent* rec, MenuHandle) {
  gSent.push_back(*rec);
  if (rec->code == weMenuMnemonic) SetMenuWord(rec, 3, uInt32(gMnemonicAnswer));
  if (rec->code == weMenuGetItemInfo) SetMenuWord(rec, 4, uInt32(gDataAnswer));
  return 0;
}

class MenuRecordTest : public testing::Test {
 protected:
  // RecordingProc keeps no items, so the count of 3 is set by hand; the calls check item numbers
  // against it. The size rectangle starts non-empty so that a call which empties it can be
  // noticed.
  void SetUp() override {
    gSent.clear();
    testkit::ClearAlerts();
    ASSERT_EQ(MNewMenu(&menu_, PName("Edit"), 7, RecordingProc, 0), kNoErr);
    (*menu_)->count = 3;
    RectSet(&(*menu_)->sizeRect, 0, 0, 50, 40);
  }
  void TearDown() override { MDisposeMenu(menu_); }
  MenuHandle menu_ = nullptr;
};

TEST_F(MenuRecordTest, NewRecordsHoldTheirTitleFontAndItemsBase) {
  FontNumber sys = StandardFontNumbers[kStdSystemFont];
  // Lengths 0 to 6 cross the rounding steps of the record size.
  for (int32 length = 0; length <= 6; ++length) {
    SCOPED_TRACE(length);
    const int32 before = TFontEntry(sys)->refCount;
    MenuHandle m = nullptr;
    ASSERT_EQ(MNewMenuRecord(&m, 40 + length, PName(std::string(size_t(length), 'T'))), kNoErr);
    // Title characters follow 92 bytes and the sum is rounded up to a multiple of 4: length 0
    // gives 92, lengths 1 to 4 give 96, and 5 and 6 give 100.
    const int32 base = (92 + length + 3) & ~3;
    EXPECT_EQ(AZGetHandleSize(reinterpret_cast<Handle>(m)), base);
    // The items start where the new record ends, at the rounded size.
    EXPECT_EQ(MItemsBase(m) - reinterpret_cast<uInt8*>(*m), base);
    EXPECT_EQ(MGetMenuID(m), 40 + length);
    EXPECT_EQ((*m)->enabled, 1);
    // A bare record has no procedure; MNewMenu is what stores one, as the check after the loop
    // shows.
    EXPECT_EQ((*m)->defProc, nullptr);
    EXPECT_EQ((*m)->font, sys);
    // Each record holds one reference to its font and gives it back when it is disposed.
    EXPECT_EQ(TFontEntry(sys)->refCount, before + 1);
    EXPECT_EQ((*m)->lineHeight, MStdLineHeight());
    EXPECT_EQ(TextOfP((*m)->title), std::string(size_t(length), 'T'));
    MDisposeMenu(m);
    EXPECT_EQ(TFontEntry(sys)->refCount, before);
  }
  EXPECT_EQ((*menu_)->defProc, RecordingProc);
}

TEST_F(MenuRecordTest, ACopyHasItsOwnIdAndFontReference) {
  FontNumber font = (*menu_)->font;
  const int32 before = TFontEntry(font)->refCount;
  // The variable goes in with the source and comes back with the copy, so menu_ itself is
  // untouched.
  MenuHandle copy = menu_;
  ASSERT_EQ(MCopyMenu(&copy, 99), kNoErr);
  ASSERT_NE(copy, menu_);
  EXPECT_EQ(MGetMenuID(copy), 99);
  EXPECT_EQ(MGetMenuID(menu_), 7);
  EXPECT_EQ(TextOfP((*copy)->title), "Edit");
  // The copy shares the font number, so it needs a reference of its own. Without it, disposing the
  // copy would release the font while the original still uses it.
  EXPECT_EQ(TFontEntry(font)->refCount, before + 1);
  MDisposeMenu(copy);
  EXPECT_EQ(TFontEntry(font)->refCount, before);
  // No record: refused, the handle cleared.
  MenuHandle none = nullptr;
  EXPECT_EQ(MCopyMenu(&none, 1), kErrBadArg);
  EXPECT_EQ(none, nullptr);
  // Disposing no menu must simply return.
  MDisposeMenu(nullptr);
}

TEST_F(MenuRecordTest, MemoryShortLeavesNoRecord) {
  // A non-null start value shows that the failing call clears the variable.
  MenuHandle m = reinterpret_cast<MenuHandle>(intptr_t(1));
  MemFailNthAllocation(1);
  EXPECT_EQ(MNewMenu(&m, PName("X"), 1, RecordingProc, 0), kErrMemFull);
  MemFailNthAllocation(0);
  EXPECT_EQ(m, nullptr);
}

TEST_F(MenuRecordTest, UserWordsSkipNullPointers) {
  int32 a = 1, b = 2, c = 3, d = 4;
  MSetMenuWords(menu_, &a, &b, &c, &d);
  int32 nine = 9;
  // Null pointers mean "leave this word alone": only the second word changes, from 2 to 9.
  MSetMenuWords(menu_, nullptr, &nine, nullptr, nullptr);
  int32 out[4] = {-1, -1, -1, -1};
  MGetMenuWords(menu_, &out[0], nullptr, &out[2], &out[3]);
  EXPECT_EQ(out[0], 1);
  // The matching rule for reading: the null pointer skips the second word, so this slot keeps its
  // -1.
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ((*menu_)->userWords[1], 9);
}

// Globals, because the lambdas of the table below capture nothing and still need the buffers.
uInt8 gText[256];
uInt8 gData[16];
MenuItemInfo gInfo;

TEST_F(MenuRecordTest, MessageCallsSendOnlyTheirInputWords) {
  // Addresses travel in 32-bit message words, so the expected words are made from the buffer
  // addresses in the same way.
  const uInt32 text = uInt32(uintptr_t(gText)), data = uInt32(uintptr_t(gData)), info = uInt32(uintptr_t(&gInfo));
  struct Word {
    int32 k;
    uInt32 value;
  };
  // Item -1 means the last one and is sent as 3; item 0 sends nothing. Of the modifiers 0x3F only
  // 0x22 reaches word 5. The mnemonic search turns 'q' into 'Q' before sending. "delete 3" answers
  // 1 because the call empties the menu's size rectangle.
  const struct Case {
    const char* name;
    std::function<int32(MenuHandle)> call;
    int32 code;  // 0: nothing is sent
    std::vector<Word> words;
    int32 answer;
    // clang-format off
  } kCases[] = {
      {"delete all", [](MenuHandle m) { MDeleteAllItems(m); return 0; }, weMenuDeleteAll, {}, 0},
      {"size", [](MenuHandle m) { return MCalcSize(m); }, weMenuCalcSize, {}, 0},
      {"disable 2", [](MenuHandle m) { MDisableItem(m, 2); return 0; }, weMenuDisableItem, {{3, 2}}, 0},
      {"enable last", [](MenuHandle m) { MEnableItem(m, -1); return 0; }, weMenuEnableItem, {{3, 3}}, 0},
      {"enable 0", [](MenuHandle m) { MEnableItem(m, 0); return 0; }, 0, {}, 0},
      {"disable 0", [](MenuHandle m) { MDisableItem(m, 0); return 0; }, 0, {}, 0},
      {"check 2", [](MenuHandle m) { MCheckItem(m, 2, 1); return 0; }, weMenuCheckItem, {{3, 2}, {5, 1}}, 0},
      {"check 0", [](MenuHandle m) { MCheckItem(m, 0, 1); return 0; }, 0, {}, 0},
      {"key", [](MenuHandle m) { MSetItemKey(m, 1, 'S', vkAscii, 0x3F); return 0; }, weMenuSetItemKey,
       {{3, 1}, {5, 0x22}, {6, 'S'}, {7, vkAscii}}, 0},
      // 'X:Ctrl+vkUp' keeps Ctrl, which no menu key stores.
      {"Ctrl key", [](MenuHandle m) { MSetItemKey(m, 2, 0, vkUp, wmCtrl); return 0; }, weMenuSetItemKey,
       {{3, 2}, {7, vkUp}}, 0},
      {"key 0", [](MenuHandle m) { MSetItemKey(m, 0, 'S', vkAscii, 0); return 0; }, 0, {}, 0},
      {"value", [](MenuHandle m) { MSetItemValue(m, 2, 77); return 0; }, weMenuSetItemValue, {{3, 2}, {4, 77}}, 0},
      {"value 0", [](MenuHandle m) { MSetItemValue(m, 0, 77); return 0; }, 0, {}, 0},
      {"delete 3", [](MenuHandle m) { MDeleteItem(m, 3); return int32(RectIsEmpty(&(*m)->sizeRect)); },
       weMenuDeleteItem, {{3, 3}}, 1},
      {"delete 0", [](MenuHandle m) { MDeleteItem(m, 0); return 0; }, 0, {}, 0},
      {"mnemonic", [](MenuHandle m) { return MFindKeyItem(m, 'q'); }, weMenuMnemonic, {{6, 'Q'}}, 2},
      {"text", [](MenuHandle m) { MGetItemText(m, 2, gText); return 0; }, weMenuGetItemInfo, {{2, 2}, {3, text}},
       0},
      {"text 0", [](MenuHandle m) { MGetItemText(m, 0, gText); return int32(gText[0]); }, 0, {}, 0},
      {"data", [](MenuHandle m) { return MGetItemData(m, 2, gData, 10); }, weMenuGetItemInfo,
       {{2, 2}, {4, 10}, {5, data}}, 6},
      {"info", [](MenuHandle m) { MGetItemInfo(m, 2, &gInfo); return 0; }, weMenuGetItemInfo, {{2, 2}, {7, info}}, 0},
      {"disable menu", [](MenuHandle m) { return MDisableMenu(m); }, weMenuDisable, {}, 1},
  };
  // clang-format on
  gMnemonicAnswer = 2;
  gDataAnswer = 6;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gSent.clear();
    // A length left at 5 would show that "text 0" did not set its result to the empty text.
    gText[0] = 5;
    // Restored for each case, since deleting an item empties it.
    RectSet(&(*menu_)->sizeRect, 0, 0, 50, 40);
    EXPECT_EQ(c.call(menu_), c.answer);
    // Calls that must send nothing have had their answer checked already.
    if (c.code == 0) {
      EXPECT_TRUE(gSent.empty());
      continue;
    }
    ASSERT_EQ(gSent.size(), 1u);
    const WEvent& e = gSent[0];
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.window, nullptr);
    // Words a case does not list are expected to be 0, so a stray value in any of words 2 to 9 is
    // found.
    uInt32 expected[10] = {};
    for (const Word& w : c.words) expected[w.k] = w.value;
    for (int32 k = 2; k <= 9; ++k) EXPECT_EQ(MenuWord(&e, k), expected[k]) << "word " << k;
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(MenuRecordTest, CallsFromCompiledCodeWithBadArgumentsAreRefused) {
  testkit::DebugCapture debug;
  // Readable zeroed memory that is no handle, so the refusal must come from a check of the handle
  // and not from a crash.
  int32 local[40] = {};
  MenuHandle bogus = reinterpret_cast<MenuHandle>(local);
  // The fill must be gone at the end: a refused MGetItemInfo clears the record it was given, so a
  // caller does not read old data.
  std::memset(&gInfo, 0xEE, sizeof gInfo);
  // These refusals write a debug line and raise no alert. Each expected line names the call and,
  // for a bad item number, the valid range.
  const struct Case {
    const char* name;
    std::function<void()> call;
    const char* line;
  } kCases[] = {
      {"delete, no menu", [] { MDeleteItem(nullptr, 1); }, "MDeleteItem: no menu"},
      {"delete, not a handle", [bogus] { MDeleteItem(bogus, 1); }, "MDeleteItem: no menu"},
      {"delete past the count", [this] { MDeleteItem(menu_, 4); }, "MDeleteItem: 4 out of range [1..3]"},
      {"delete below 0", [this] { MDeleteItem(menu_, -1); }, "MDeleteItem: -1 out of range [1..3]"},
      {"info, no record", [this] { MGetItemInfo(menu_, 1, nullptr); }, "MGetItemInfo: no info record"},
      {"info, no menu", [] { MGetItemInfo(nullptr, 1, &gInfo); }, "MGetItemInfo: no menu"},
      {"info, past the count", [this] { MGetItemInfo(menu_, 9, &gInfo); }, "MGetItemInfo: 9 out of range [1..3]"},
      {"check image not in the table", [] { MSetCheckImage(0xFFF0); }, "MSetCheckImage: no image"},
  };
  Rect before;
  // The current image and its rectangle are kept to show later that the refused MSetCheckImage
  // changed neither.
  ImageNumber image = MGetCheckImage(&before);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gSent.clear();
    // Only lines added after this point are searched, so a line from an earlier case cannot
    // satisfy this one.
    const size_t lines = debug.Lines().size();
    c.call();
    EXPECT_TRUE(gSent.empty());
    bool said = false;
    for (size_t k = lines; k < debug.Lines().size(); ++k) said = said || debug.Lines()[k].rfind(c.line, 0) == 0;
    EXPECT_TRUE(said) << c.line;
  }
  // No failure report, the info record cleared, the check image kept.
  EXPECT_TRUE(testkit::Alerts().empty());
  MenuItemInfo zero{};
  EXPECT_EQ(std::memcmp(&gInfo, &zero, sizeof zero), 0);
  Rect after;
  EXPECT_EQ(MGetCheckImage(&after), image);
  EXPECT_TRUE(RectEqual(&before, &after));
}

TEST_F(MenuRecordTest, ItemsOutOfRangeAreOurOwnFailures) {
  // Unlike the refusals above, a bad item number here raises an alert. -1 would mean the last
  // item, so -2 is the first negative number out of range.
  MEnableItem(menu_, 5);
  MDisableItem(menu_, -2);
  EXPECT_TRUE(gSent.empty());
  EXPECT_TRUE(AlertSaid("MEnableItem: 5 out of range [1..3]"));
  EXPECT_TRUE(AlertSaid("MDisableItem: -2 out of range [1..3]"));
  testkit::ClearAlerts();
  // A null menu answers id 0, and it too is reported.
  EXPECT_EQ(MGetMenuID(nullptr), 0);
  EXPECT_FALSE(testkit::Alerts().empty());
}

TEST(MenuFontTest, TallFontsAreTakenAt48) {
  static const struct Case {
    int32 size;
    bool replaced;
  } kCases[] = {{60, true}, {49, true}, {20, false}};
  // One record goes through all sizes, so each step also has to release the font set by the step
  // before.
  MenuHandle m = nullptr;
  ASSERT_EQ(MNewMenuRecord(&m, 1, PName("F")), kNoErr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    FontNumber font = TNewFont(PName("Arial"), c.size, 0, 0);
    ASSERT_NE(TFontEntry(font), nullptr);
    const int32 height = MFontHeight(font);
    // Makes sure that the host's font really falls on the side of the limit that the case is
    // about.
    ASSERT_EQ(height > kMenuMaxLineHeight, c.replaced) << height;
    const FontNumber old = (*m)->font;
    // Both counts are read before the change, as the checks below compare against them.
    const int32 oldCount = TFontEntry(old)->refCount, count = TFontEntry(font)->refCount;
    const int32 line = MSetMenuFont(m, font);
    EXPECT_EQ(line, (*m)->lineHeight);
    EXPECT_EQ(line, MFontHeight((*m)->font));
    if (c.replaced) {
      // A font that is too tall is replaced by one of size kMenuMaxLineHeight. The menu then holds
      // the replacement, so the count of the font passed in does not change.
      EXPECT_NE((*m)->font, font);
      EXPECT_EQ(TFontEntry((*m)->font)->size, kMenuMaxLineHeight);
      // The size is exact, but the measured height of the replacement may exceed it by up to two
      // pixels.
      EXPECT_LE(line, kMenuMaxLineHeight + 2);
      EXPECT_EQ(TFontEntry(font)->refCount, count);
    } else {
      EXPECT_EQ((*m)->font, font);
      EXPECT_EQ(line, height);
      EXPECT_EQ(TFontEntry(font)->refCount, count + 1);
    }
    // The old font loses the menu's reference only if the menu has really left it. Sizes 60 and 49
    // can both end at the same replacement, and then its count does not drop.
    if (old != font && old != (*m)->font) {
      ASSERT_NE(TFontEntryAny(old), nullptr);
      EXPECT_EQ(TFontEntryAny(old)->refCount, oldCount - 1);
    }
    // Gives back the test's own reference; the menu keeps its own if it took this font.
    TDisposeFont(font);
  }
  MDisposeMenu(m);
  // The bar is 6 pixels higher than a line of the system font.
  EXPECT_EQ(MMenuBarHeight(), MStdLineHeight() + 2 * 2 + 2);
  EXPECT_EQ(MStdLineHeight(), MFontHeight(StandardFontNumbers[kStdSystemFont]));
}

// ---- Placement against fixed screens ----

constexpr int32 kLine = 14, kRow = 16, kWidth = 100;
// Menus below are count * 16 + 4 pixels high: 3 items make 52, 5 make 84, and 40 make 644, more
// than this screen has.
const Rect kScreen = R(0, 0, 640, 480);

// The vertical offset that SizingProc answers for a submenu; TearDown sets it back to 0.
int32 gOffset;
int32 SizingProc(WEvent* rec, MenuHandle m) {
  if (rec->code == weMenuCalcSize) RectSet(&(*m)->sizeRect, 0, 0, kWidth, (*m)->count * kRow + 4);
  // The offset goes into the high half of word 7: 3 becomes 0x00030000 and -10 becomes 0xFFF60000.
  // The step through uInt16 keeps the sign from spreading.
  if (rec->code == weMenuSubmenuOffset) SetMenuWord(rec, 7, uInt32(uInt16(int16(gOffset))) << 16);
  return 0;
}

class PlacementTest : public testing::Test {
 protected:
  // Count and line height are set before MCalcSize, because SizingProc works out the rectangle
  // from the count.
  MenuHandle Menu(int32 count) {
    MenuHandle m = nullptr;
    EXPECT_EQ(MNewMenu(&m, PName("P"), 1, SizingProc, 0), kNoErr);
    (*m)->count = count;
    (*m)->lineHeight = kLine;
    (void)MCalcSize(m);
    made_.push_back(m);
    return m;
  }
  void TearDown() override {
    // Menus are gathered in made_, so a test can make several per case and leave the disposal to
    // this loop.
    for (MenuHandle m : made_) MDisposeMenu(m);
    *WGetPrefs() = saved_;
    gOffset = 0;
  }
  std::vector<MenuHandle> made_;
  // Initialised when the fixture object is built, which is before a test body can change a
  // preference.
  WPrefs saved_ = *WGetPrefs();
};

TEST_F(PlacementTest, MenuWindowsGoBesideTheirAnchors) {
  // A pull-down starts at the anchor's bottom: 120 + 84 = 204. From 420 it would end at 504, so it
  // goes above and ends at the anchor's top, 400. A submenu overlaps its anchor by 5: its left is
  // 300 - 5 = 295. From 600 it would reach 695, so it turns left and starts at 500 + 5 - 100 =
  // 405. A leftward chain goes on to the left until that would pass the edge.
  static const struct Case {
    const char* name;
    bool pullDown, parentLeftward;
    int32 count, offset;
    Rect anchor, placed;
    bool leftward;
    // Only the last case replaces it: 30 pixels cannot hold three rows, so one row of 16 + 4
    // pixels is left, at 10 to 30.
    Rect screen = kScreen;
  } kCases[] = {
      {"pull-down below", true, false, 5, 0, R(50, 100, 120, 120), R(50, 120, 150, 204), false},
      {"pull-down above: the bottom is short", true, false, 5, 0, R(50, 400, 120, 420), R(50, 316, 150, 400), false},
      {"submenu right", false, false, 3, 0, R(200, 100, 300, 116), R(295, 100, 395, 152), false},
      {"submenu right, offset", false, false, 3, 3, R(200, 100, 300, 116), R(295, 103, 395, 155), false},
      {"submenu left at the right edge", false, false, 3, 0, R(500, 100, 600, 116), R(405, 100, 505, 152), true},
      {"left again along a leftward chain", false, true, 3, 0, R(150, 100, 250, 116), R(55, 100, 155, 152), true},
      {"a leftward chain turns at the left edge", false, true, 3, 0, R(60, 100, 160, 116), R(155, 100, 255, 152),
       false},
      {"submenu near the bottom", false, false, 5, 0, R(200, 440, 300, 456), R(295, 392, 395, 476), false},
      // Clamps: 4 pixels inside the right, left and top edges; the bottom edge itself.
      {"clamp right", true, false, 3, 0, R(600, 100, 630, 120), R(536, 120, 636, 172), false},
      {"clamp left", true, false, 3, 0, R(-10, 100, 50, 120), R(4, 120, 104, 172), false},
      {"clamp top", false, false, 3, -10, R(200, 2, 300, 18), R(295, 4, 395, 56), false},
      {"one row, clamped to the bottom", true, false, 3, 0, R(50, 5, 120, 15), R(50, 10, 150, 30), false,
       R(0, 0, 640, 30)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // New menus for each case, since placing can change a menu's size rectangle and its direction.
    MenuHandle parent = Menu(4), menu = Menu(c.count);
    (*parent)->leftward = c.parentLeftward ? 1 : 0;
    gOffset = c.offset;
    Rect placed{};
    MMenuWindowRect(parent, &c.anchor, menu, c.pullDown ? 1 : 0, &c.screen, &placed);
    EXPECT_TRUE(RectEqual(&placed, &c.placed)) << RectText(placed);
    // The size rectangle stays in the menu's own coordinates, from (0, 0); only the placed
    // rectangle is on the screen.
    EXPECT_EQ((*menu)->sizeRect.top, 0);
    EXPECT_EQ((*menu)->sizeRect.left, 0);
    // The direction is compared for submenus only.
    if (!c.pullDown) { EXPECT_EQ((*menu)->leftward, c.leftward ? 1 : 0); }
  }
}

TEST_F(PlacementTest, ListMenusScrollWhereTheyDoNotFit) {
  // Heights are rows * 16 + 4, so 22 rows take 356. A pop-up puts its initial item over the
  // anchor: item 7 at 200 gives 200 - 6 * 16 = 104. At 440 the top would be 344 and the bottom
  // 508, so the menu moves up two rows to 312 and the first visible row falls to -1; rows below 1
  // are blank. Item 3 at 20 would start at -12, so one row scrolls off and the top becomes 4.
  static const struct Case {
    const char* name;
    int32 count, flags, initial;
    Rect anchor;
    int32 top, height, first, rows;
  } kCases[] = {
      {"fits below", 5, kPlacePullDown, 0, R(50, 100, 120, 120), 100, 84, 1, 5},
      {"40 items below the anchor", 40, kPlacePullDown, 0, R(50, 100, 120, 120), 100, 356, 1, 22},
      {"submenu moves up first", 40, kPlaceSubmenu, 0, R(50, 300, 150, 316), 0, 452, 1, 28},
      {"pop-up: item 7 over the anchor", 10, kPlacePullDown, 7, R(50, 200, 50, 200), 104, 164, 1, 10},
      {"pop-up near the bottom: blank rows above", 10, kPlacePullDown, 7, R(50, 440, 50, 440), 312, 164, -1, 10},
      {"pop-up near the top: scrolled down", 10, kPlacePullDown, 3, R(50, 20, 50, 20), 4, 164, 2, 10},
      {"pop-up with no row above", 10, kPlacePullDown, 5, R(50, 10, 50, 10), 10, 164, 4, 10},
      {"pop-up with no row below", 10, kPlacePullDown, 3, R(50, 470, 50, 470), 306, 164, -5, 10},
      {"pop-up taller than the screen, one row more", 40, kPlacePullDown, 20, R(50, 240, 50, 240), 0, 468, 5, 29},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MenuHandle m = Menu(c.count);
    Rect out{};
    LMPlaceMenu(m, &c.anchor, c.flags, &kScreen, &out, c.initial);
    EXPECT_EQ(out.top, c.top);
    EXPECT_EQ(RectHeight(&out), c.height);
    // The size rectangle shrinks together with the window, so both must give the height of the
    // visible rows.
    EXPECT_EQ(RectHeight(&(*m)->sizeRect), c.height);
    EXPECT_EQ((*m)->firstVisibleRow, c.first);
    EXPECT_EQ((*m)->visibleRows, c.rows);
    // Vertical fitting leaves the left edge at the anchor.
    EXPECT_EQ(out.left, c.anchor.left);
  }
}

TEST_F(PlacementTest, RectanglesKeepInsideTheScreen) {
  // Usable positions run from 4 to 636 across and down to 476. 600..700 moves back to 536..636;
  // with hot menus it goes to the other side and ends at 598, two pixels before its old left edge.
  // A width of 690 fits nowhere and starts at 0. A bottom of 477 is one pixel too low, so the
  // rectangle moves up by one.
  static const struct Case {
    const char* name;
    bool hot, vertical;
    Rect in, out;
  } kCases[] = {
      {"fits", false, false, R(100, 0, 200, 10), R(100, 0, 200, 10)},
      {"past the left edge", false, false, R(2, 0, 102, 10), R(4, 0, 104, 10)},
      {"past the right edge", false, false, R(600, 0, 700, 10), R(536, 0, 636, 10)},
      {"ending exactly 4 inside", false, false, R(536, 0, 636, 10), R(536, 0, 636, 10)},
      {"past the right edge, hot: the other side", true, false, R(600, 0, 700, 10), R(498, 0, 598, 10)},
      {"wider than the screen: its left edge", false, false, R(10, 0, 700, 10), R(0, 0, 690, 10)},
      {"vertical: past the bottom", false, true, R(0, 400, 10, 477), R(0, 399, 10, 476)},
      {"vertical: on the line", false, true, R(0, 400, 10, 476), R(0, 400, 10, 476)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set in every case, so none depends on the preference left by the one before.
    WGetPrefs()->hotMenus = c.hot ? 1 : 0;
    Rect r = c.in;
    if (c.vertical) MFitVertically(&r, &kScreen);
    else MFitHorizontally(&r, &kScreen);
    EXPECT_TRUE(RectEqual(&r, &c.out)) << RectText(r);
  }
}

// ---- Tracking with scripted input ----

// Menus of a scripted procedure: rows of kRow pixels from 2 pixels down, items from a table.
struct ScriptItem {
  bool enabled = true;
  // Not owned by the item; the menu is disposed by whoever made it.
  MenuHandle submenu = nullptr;
  bool opensOnHit = false;  // the submenu opens as soon as the pointer reaches the item
};
struct ScriptMenu {
  std::vector<ScriptItem> items;
  int32 shown = 0;  // the row drawn highlighted
};
// Links a menu handle to its script. ScriptProc answers 0 for a menu without an entry, so messages
// that come before the entry is made do no harm.
std::map<MenuHandle, ScriptMenu> gScripted;
// What the procedures heard: (menu id, code, item or key, the menu had a submenu open).
struct Heard {
  int32 menuId, code, what;
  bool submenuOpen;
};
std::vector<Heard> gHeard;
std::function<void(MenuHandle, int32)> gOnHit;  // after a hit was answered and drawn

// RGBColor has red in bits 16 to 23, while COLORREF has it in the lowest byte, so the channels are
// taken out and put together again: 0x112233 becomes 0x00332211.
COLORREF Host(RGBColor c) { return RGB((c >> 16) & 255, (c >> 8) & 255, c & 255); }

// Rows count from 1 and lie below a 2-pixel border: row 1 covers 2 to 18, row 2 covers 18 to 34.
Rect RowRect(int32 row) { return R(0, 2 + (row - 1) * kRow, kWidth, 2 + row * kRow); }

// Paints the whole menu: white ground, black frame and, if a row is shown, that row in the
// selection colour, inset so the frame stays visible. The callers pass only menus that are in
// gScripted; for others the lookup would add an empty entry.
void DrawRows(MenuHandle m, HDC dc) {
  const ScriptMenu& sm = gScripted[m];
  const MSysColors* sys = MGetSysColors();
  RECT all = {0, 0, kWidth, int(sm.items.size()) * kRow + 4};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &all, white);
  DeleteObject(white);
  HBRUSH frame = CreateSolidBrush(RGB(0, 0, 0));
  FrameRect(dc, &all, frame);
  DeleteObject(frame);
  if (sm.shown > 0) {
    Rect r = RowRect(sm.shown);
    RECT h = {r.left + 2, r.top, r.right - 2, r.bottom};
    HBRUSH b = CreateSolidBrush(Host(sys->selection));
    FillRect(dc, &h, b);
    DeleteObject(b);
  }
}

// Draws straight into the host window, so a changed highlight appears at once and not at the next
// paint message. Without a window there is nothing to draw.
void Redraw(MenuHandle m) {
  WindowRef w = (*m)->window;
  if (!w || !(*w)->host) return;
  HWND host = static_cast<HWND>((*w)->host);
  HDC dc = GetDC(host);
  DrawRows(m, dc);
  ReleaseDC(host, dc);
}

// The anchor must be in screen coordinates, so both corners of the row are converted through the
// menu's window. The final 0 asks for placement as a submenu; a menu bar passes 1.
void OpenFromRow(MenuHandle m, int32 row, MenuHandle sub) {
  Rect r = RowRect(row);
  Point a = Pt(r.left, r.top), b = Pt(r.right, r.bottom);
  WLocalToGlobal((*m)->window, &a);
  WLocalToGlobal((*m)->window, &b);
  Rect anchor = R(a.h, a.v, b.h, b.v);
  MOpenMenuWindow(m, &anchor, sub, 0);
}

// Answers the tracker in the words of the same record. For a hit, word 4 takes the item, word 5
// tells of a submenu and word 6 that the item is enabled. For a key, word 3 brings the current
// item and takes the answer, and word 2 receives the menu id when an item is chosen.
int32 ScriptProc(WEvent* e, MenuHandle m) {
  auto found = gScripted.find(m);
  if (found == gScripted.end()) return 0;
  ScriptMenu& sm = found->second;
  const int32 count = int32(sm.items.size());
  const int32 id = (*m)->menuId;
  switch (e->code) {
    case weMenuCalcSize: RectSet(&(*m)->sizeRect, 0, 0, kWidth, count * kRow + 4); break;
    case weWindDraw:
      if ((*e->window)->paintDC) DrawRows(m, static_cast<HDC>((*e->window)->paintDC));
      break;
    case weMenuHit: {
      Point p = UnpackPt(MenuWord(e, 2));
      int32 row = 0;
      // v = 10 gives row 1 and v = 18 gives row 2. Division rounds toward 0, so the two border
      // pixels at the top count as row 1. The bottom border would give count + 1, which the next
      // line turns into 0.
      if (RectHasPoint(p, &(*m)->sizeRect)) row = (p.v - 2) / kRow + 1;
      if (row < 1 || row > count) row = 0;
      // Noted before a submenu may be opened, so submenuOpen tells the state in which the hit
      // arrived.
      gHeard.push_back({id, weMenuHit, row, (*m)->openSubmenu != nullptr});
      int32 answer = row;
      if (row) {
        const ScriptItem& item = sm.items[size_t(row - 1)];
        SetMenuWord(e, 6, item.enabled ? 1 : 0);
        if (item.submenu) SetMenuWord(e, 5, 1);
        // A submenu that is already open is left alone; otherwise each further hit on the row
        // would open it again.
        if (item.submenu && item.opensOnHit && (*m)->openSubmenu != item.submenu) {
          OpenFromRow(m, row, item.submenu);
          answer = kMenuOpenedSubmenu;
        }
      }
      // Redrawn only on a change, as a pointer moving inside one row sends many hits.
      if (row != sm.shown) {
        sm.shown = row;
        Redraw(m);
      }
      SetMenuWord(e, 4, uInt32(answer));
      // Called last, so the hook sees the answer stored and the highlight drawn.
      if (gOnHit) gOnHit(m, row);
      break;
    }
    case weMenuKey: {
      const int32 vk = int16(MenuWord(e, 7)), ch = int32(MenuWord(e, 6));
      int32 c = int32(MenuWord(e, 3)), answer = c;
      gHeard.push_back({id, weMenuKey, vk, (*m)->openSubmenu != nullptr});
      // Null when no item is current, which keeps a value of 0 from being used as an index.
      const ScriptItem* item = c >= 1 && c <= count ? &sm.items[size_t(c - 1)] : nullptr;
      if (vk == vkAscii && ch == 27) {
        answer = kMenuCloseCancel;
      } else if (vk == vkDown) {
        // With four items 4 goes on to 1, and 0, meaning none yet, goes to 1 as well. Up wraps the
        // other way, from 1 or 0 to the last.
        answer = c % count + 1;
      } else if (vk == vkUp) {
        answer = c > 1 ? c - 1 : count;
      } else if ((vk == vkEnter || vk == vkRight) && item && item->submenu) {
        // This branch must come before those for plain Enter and Right; otherwise Enter would
        // choose the item and Right would close the menus instead of opening the submenu.
        SetMenuWord(e, 5, 1);
        OpenFromRow(m, c, item->submenu);
        answer = kMenuOpenedSubmenu;
      } else if (vk == vkEnter && item && item->enabled) {
        // The id marks the item as chosen. On a disabled item this branch is passed over, so the
        // answer is the same item with no id.
        SetMenuWord(e, 2, uInt32(id));
      } else if (vk == vkRight) {
        answer = kMenuCloseAll;
      } else if (vk == vkLeft) {
        answer = kMenuCloseBack;
      }
      // Only a positive answer can be a row, so other answers leave the highlight where it is.
      if (answer > 0 && answer != sm.shown) {
        sm.shown = answer;
        Redraw(m);
      }
      SetMenuWord(e, 3, uInt32(answer));
      break;
    }
    case weKey: gHeard.push_back({id, weKey, int16(e->data[4]), (*m)->openSubmenu != nullptr}); break;
    default: break;
  }
  return 0;
}

// Answers 0 to every event, that is, handles none itself.
int32 QuietHandler(WEvent*, uInt32) { return 0; }

// Real menu and document windows under the test display; the tracker reads scripted input.
class MenuTrackTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside Begin ends only Begin; this wrapper makes it end the set-up too.
    ASSERT_NO_FATAL_FAILURE(host_.Begin());
    frame_ = host_.hwnd();
    savedPrefs_ = *WGetPrefs();
    gHeard.clear();
    // Emptied before the menus are made, because Menu adds their entries.
    gScripted.clear();
    gOnHit = nullptr;
    testkit::ClearAlerts();
    // A: 1 plain, 2 with submenu B, 3 disabled, 4 plain. B: three plain items.
    a_ = Menu(100, 4);
    b_ = Menu(200, 3);
    gScripted[a_].items[1].submenu = b_;
    gScripted[a_].items[2].enabled = false;
  }
  // The order matters: the script and the capture go first, then the windows, then the events and
  // host messages still waiting for them, and only then the menus their procedures refer to. The
  // test display is closed last.
  void TearDown() override {
    WSetMouseScript(nullptr, 0);
    WReleaseMouse();
    *WGetPrefs() = savedPrefs_;
    for (MenuHandle m : {a_, b_}) MCloseMenuWindows(m);
    for (WindowRec** w : docs_) WDispose(w);
    (void)WEventLoop(0, 0);
    (void)WEventLoop(0, 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    for (MenuHandle m : {a_, b_}) MDisposeMenu(m);
    gScripted.clear();
    gOnHit = nullptr;
    host_.End();
  }
  MenuHandle Menu(int32 id, int32 count) {
    MenuHandle m = nullptr;
    EXPECT_EQ(MNewMenu(&m, PName("S"), id, ScriptProc, 0), kNoErr);
    (*m)->lineHeight = kLine;
    (*m)->count = count;
    // Default items are enabled and have no submenu; tests change single ones afterwards.
    gScripted[m].items.resize(size_t(count));
    return m;
  }
  WindowRec** Document(Rect r, WEventHandler handler = QuietHandler) {
    WindowRec** w = WNew(wkDocument | wkClosable | wkMinimisable, PName("Doc"), handler, &r, 0, 1, 0);
    EXPECT_NE(w, nullptr);
    // Kept so that TearDown disposes the window even when a test stops early.
    if (w) docs_.push_back(w);
    return w;
  }
  static int32 MenuWindows() {
    int32 n = 0;
    // Menu windows carry both the modal and the floating bit; comparing with the whole mask leaves
    // out windows that have only one of them.
    for (WindowRec** w = WFirstWindow(0); w; w = WNextWindow(w))
      if (((*w)->kind & (wkModal | wkFloating)) == (wkModal | wkFloating)) ++n;
    return n;
  }
  // Where the pop-up of A opened at kAnchor shows row k (its window from (101, 101), kWidth
  // wide), and B (opened from A's row 2, from (197, 120)) row k.
  static Point InA(int32 k) { return Pt(150, 103 + (k - 1) * kRow + 8); }
  // B's rows start 2 pixels below 120 and the 8 reaches the middle of a row: InB(2) is (260, 146).
  // A ends at h = 201, so 260 lies over B alone.
  static Point InB(int32 k) { return Pt(260, 122 + (k - 1) * kRow + 8); }
  // An empty rectangle: the pop-up hangs from a point.
  static constexpr Rect kAnchor = {100, 100, 100, 100};

  MenuHandle a_ = nullptr, b_ = nullptr;
  std::vector<WindowRec**> docs_;
  panelkit::HostFrame host_;
  HWND frame_ = nullptr;
  WPrefs savedPrefs_{};
};

// Puts the arguments into the record's own order. ms is how far the scripted clock moves with the
// event; most events use the default of 20.
WScriptedEvent Ev(int32 code, Point p, int32 ms = 20, int16 vkey = 0, uInt32 character = 0) {
  return WScriptedEvent{code, p, 0, character, vkey, ms};
}
WScriptedEvent Key(int16 vkey, uInt32 character = 0) { return Ev(weKey, Pt(0, 0), 20, vkey, character); }

TEST_F(MenuTrackTest, TheScriptFeedsTheMouseEventsThenEndsTracking) {
  // The waits of 5 and 250 ms differ so that the clock checks below can tell the events apart.
  const WScriptedEvent script[] = {Ev(weMouseMove, Pt(30, 40), 5), Ev(weMouseUp, Pt(31, 41), 250)};
  WSetMouseScript(script, 2);
  const uInt32 start = DeviceTicks();
  WCaptureMouse();
  WEvent e;
  WGetMouseEvent(&e, 100);
  EXPECT_EQ(e.code, weMouseMove);
  EXPECT_EQ(UnpackPt(e.data[1]).h, 30);
  // The ticks follow the script exactly, 5 after the first event and 5 + 250 = 255 after the
  // second, so timing in these tests does not depend on the speed of the host.
  EXPECT_EQ(DeviceTicks() - start, 5u);
  WGetMouseEvent(&e, 100);
  EXPECT_EQ(e.code, weMouseUp);
  EXPECT_EQ(DeviceTicks() - start, 255u);
  // A used-up script answers weTrackEnd each time it is asked, so a tracker that wants more input
  // comes to an end instead of waiting.
  for (int k = 0; k < 3; ++k) {
    WGetMouseEvent(&e, 100);
    EXPECT_EQ(e.code, weTrackEnd);
  }
  // The end events are not counted as taken from the script.
  EXPECT_EQ(WMouseScriptTaken(), 2);
  WReleaseMouse();
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(MenuTrackTest, PopUpsFollowTheScript) {
  const Point kOutside = Pt(500, 150);  // over the document window, outside every menu
  struct Posted {
    int32 code;
    bool toDocument;
  };
  // A choice gives the menu's id and the item, a cancel gives 0 and 0, and a release outside gives
  // the top menu's id with item 0. posted lists what the tracker left in the queue for the
  // document; only a passed-on click activates it. In the key case the first Enter opens B from
  // A's row 2 and the second chooses B's item 1. The corridor is the way from a row to its open
  // submenu: rows crossed there are not hit.
  const struct Case {
    const char* name;
    bool hot, dropThrough, opensOnHit;
    std::vector<WScriptedEvent> script;
    int32 id, item;
    std::vector<int32> hitsOfA;  // the items A's hit tests found, in order
    std::vector<Posted> posted;
    bool documentActivated;
    // clang-format off
  } kCases[] = {
      {"release on an item chooses it", false, false, false,
       {Ev(weMouseMove, InA(1)), Ev(weMouseUp, InA(1))}, 100, 1, {1}, {}, false},
      {"a click on a submenu item cancels", false, false, false,
       {Ev(weMouseMove, InA(2)), Ev(weMouseDown, InA(2)), Ev(weMouseUp, InA(2))}, 0, 0, {2}, {}, false},
      {"hot: a click on a submenu item goes on by keys", true, false, false,
       {Ev(weMouseIdle, Pt(100, 100)), Ev(weMouseMove, InA(2)), Ev(weMouseUp, InA(2)), Key(vkEnter),
        Key(vkEnter)},
       200, 1, {2}, {}, false},
      {"the corridor holds while the pointer keeps moving", false, false, true,
       {Ev(weMouseMove, InA(2)), Ev(weMouseMove, Pt(180, 140)), Ev(weMouseMove, Pt(185, 141), 50),
        Ev(weMouseMove, Pt(190, 142), 60), Ev(weMouseMove, Pt(194, 143), 50), Ev(weMouseMove, InB(2)),
        Ev(weMouseMove, InB(2)), Ev(weMouseUp, InB(2))},
       200, 2, {2}, {}, false},
      // The pointer rests, then moves on inside the corridor: A's disabled row 3 is under it.
      {"a rest of 100 ms loses the corridor", false, false, true,
       {Ev(weMouseMove, InA(2)), Ev(weMouseMove, Pt(180, 140)), Ev(weMouseIdle, Pt(180, 140), 110),
        Ev(weMouseMove, Pt(183, 141)), Ev(weMouseUp, Pt(183, 141))},
       0, 0, {2, 3}, {}, false},
      {"leaving the corridor loses it", false, false, true,
       {Ev(weMouseMove, InA(2)), Ev(weMouseMove, Pt(180, 140)), Ev(weMouseMove, Pt(170, 140)),
        Ev(weMouseMove, InA(4)), Ev(weMouseUp, InA(4))},
       100, 4, {2, 4}, {}, false},
      {"Esc in a submenu closes only it", true, false, true,
       {Ev(weMouseIdle, Pt(100, 100)), Ev(weMouseMove, InA(2)), Ev(weMouseMove, InA(2)), Key(vkAscii, 27),
        Ev(weMouseMove, InA(1)), Ev(weMouseUp, InA(1))},
       100, 1, {2, 1}, {}, false},
      {"Esc at the top ends with nothing", true, false, false,
       {Ev(weMouseIdle, Pt(100, 100)), Ev(weMouseMove, InA(1)), Key(vkAscii, 27), Ev(weMouseUp, InA(1))}, 0, 0,
       {1}, {}, false},
      {"hot: an early release keeps the pop-up open", true, false, false,
       {Ev(weMouseIdle, Pt(100, 100)), Ev(weMouseUp, Pt(100, 100)), Ev(weMouseMove, InA(4)),
        Ev(weMouseDown, InA(4)), Ev(weMouseUp, InA(4))},
       100, 4, {4}, {}, false},
      {"release outside: item 0, the click passed on as down and drop-through up", true, true, false,
       {Ev(weMouseIdle, Pt(100, 100)), Ev(weMouseMove, InA(1)), Ev(weMouseMove, kOutside),
        Ev(weMouseDown, kOutside), Ev(weMouseUp, kOutside)},
       100, 0, {1, 0}, {{weMouseDown, true}, {weDropThroughUp, true}}, true},
      {"release outside, not hot: the release alone", false, true, false,
       {Ev(weMouseMove, InA(1)), Ev(weMouseMove, kOutside), Ev(weMouseDown, kOutside), Ev(weMouseUp, kOutside)},
       100, 0, {1, 0}, {{weMouseUp, true}}, true},
      {"release outside without drop-through passes nothing on", true, false, false,
       {Ev(weMouseIdle, Pt(100, 100)), Ev(weMouseMove, InA(1)), Ev(weMouseMove, kOutside),
        Ev(weMouseDown, kOutside), Ev(weMouseUp, kOutside)},
       100, 0, {1, 0}, {}, false},
      {"release over a disabled item cancels", false, false, false,
       {Ev(weMouseMove, InA(3)), Ev(weMouseUp, InA(3)), Ev(weMouseMove, InA(1)), Ev(weMouseUp, InA(1))}, 0, 0,
       {3}, {}, false},
      {"hot: release over a disabled item keeps it open", true, false, false,
       {Ev(weMouseIdle, Pt(100, 100)), Ev(weMouseMove, InA(3)), Ev(weMouseUp, InA(3)), Ev(weMouseMove, InA(1)),
        Ev(weMouseUp, InA(1))},
       100, 1, {3, 1}, {}, false},
      {"a right click outside cancels and is passed on", false, true, false,
       {Ev(weMouseMove, InA(1)), Ev(wePopupClick, kOutside)}, 0, 0, {1}, {{wePopupClick, true}}, true},
  };
  // clang-format on
  WindowRec** doc = Document(R(400, 60, 800, 400));
  ASSERT_NE(doc, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WGetPrefs()->hotMenus = c.hot ? 1 : 0;
    WGetPrefs()->dropThroughClicks = c.dropThrough ? 1 : 0;
    gScripted[a_].items[1].opensOnHit = c.opensOnHit;
    // Highlights from the case before would otherwise suppress a redraw.
    gScripted[a_].shown = gScripted[b_].shown = 0;
    // Made inactive first, so an active document afterwards must be the result of a passed-on
    // click.
    WSetActive(doc, 0);
    gHeard.clear();
    WSetMouseScript(c.script.data(), int32(c.script.size()));
    // -9 is no possible result here, so it would show outputs that were not set.
    int32 id = -9, item = -9;
    Rect anchor = kAnchor;
    EXPECT_EQ(MTrack(a_, &anchor, 0, &id, &item, 0, 0, 0), -1);
    WSetMouseScript(nullptr, 0);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(item, c.item);
    std::vector<int32> hits;
    // Only A's hits count, and repeats in a row become one: hits on 2, 2 and 3 give {2, 3},
    // however many events fell on a row.
    for (const Heard& h : gHeard)
      if (h.menuId == 100 && h.code == weMenuHit && (hits.empty() || hits.back() != h.what)) hits.push_back(h.what);
    EXPECT_EQ(hits, c.hitsOfA);
    EXPECT_EQ(MenuWindows(), 0);
    EXPECT_EQ((*a_)->window, nullptr);
    EXPECT_EQ((*b_)->window, nullptr);
    EXPECT_FALSE(WCaptureFlag());
    std::vector<WEvent> queued;
    WEvent e;
    // Closing menu windows leaves dispose events in the queue. They are carried out here so the
    // windows really go, and all other events are kept for comparison.
    while (WGetNextEvent(&e)) {
      if (e.code == weDisposeWindow) (void)WDispatchEvent(&e);
      else queued.push_back(e);
    }
    // Fatal, because the loop below uses the same index in both lists.
    ASSERT_EQ(queued.size(), c.posted.size());
    for (size_t k = 0; k < queued.size(); ++k) {
      EXPECT_EQ(queued[k].code, c.posted[k].code) << k;
      EXPECT_EQ(queued[k].window, doc) << k;
      // The first word holds the point in the document's coordinates and the second one the same
      // point on the screen, so converting the first must give the second.
      Point local = UnpackPt(queued[k].data[0]), global = UnpackPt(queued[k].data[1]);
      WLocalToGlobal(doc, &local);
      EXPECT_EQ(local.h, global.h);
      EXPECT_EQ(local.v, global.v);
    }
    EXPECT_EQ(WIsActive(doc) != 0, c.documentActivated);
    EXPECT_TRUE(testkit::Alerts().empty());
  }
}

TEST_F(MenuTrackTest, ABarsPullDownReturnsOverTheBar) {
  // The bar lies across the top of a document window; A hangs from its title at (10..60, 0..20).
  WindowRec** doc = Document(R(400, 60, 800, 400));
  ASSERT_NE(doc, nullptr);
  MenuHandle bar = Menu(1, 2);
  (*bar)->menuBar = 1;
  // The bar covers 400..800 by 60..80 on the screen, so both first points lie on it. They differ
  // by one pixel, so the second is a real move. A's window starts at 81, and 2 + 8 more is the
  // middle of its first row.
  const Point kOverBar = Pt(600, 70), kOverBarToo = Pt(601, 70), kInA1 = Pt(450, 81 + 2 + 8);
  // Mode 1 tracks the pull-down with the pointer, and coming back over the bar ends it with id -1
  // and the return point set. In mode 2, without hot menus, moves are passed over and keys decide;
  // a closing key comes back as the result itself. The hot case in mode 2 returns at its second
  // move, hence 601 and not 600.
  const struct Case {
    const char* name;
    int32 mode;
    bool hot;
    std::vector<WScriptedEvent> script;
    int32 result, id, item;
    int32 returnH;  // the return point's h (-32767: not set)
    // clang-format off
  } kCases[] = {
      {"mode 1: back over the bar", 1, false, {Ev(weMouseMove, kInA1), Ev(weMouseMove, kOverBar)}, -1, -1, 0, 600},
      {"mode 1: a choice in the pull-down", 1, false, {Ev(weMouseMove, kInA1), Ev(weMouseUp, kInA1)}, -1, 100, 1,
       -32767},
      {"mode 2, hot: back over the bar", 2, true, {Ev(weMouseMove, kOverBar), Ev(weMouseMove, kOverBarToo)}, -1, -1,
       0, 601},
      {"mode 2: moves wait for keys", 2, false, {Ev(weMouseMove, kOverBar), Ev(weMouseMove, kOverBarToo)}, -1, 0, 0,
       -32767},
      {"mode 2: Right goes on to the next title", 2, false, {Key(vkRight)}, kMenuCloseAll, 0, 0, -32767},
      {"mode 2: Esc closes the bar's menu", 2, false, {Key(vkAscii, 27)}, kMenuCloseCancel, 0, 0, -32767},
      {"mode 2: Enter chooses", 2, false, {Key(vkEnter)}, -1, 100, 1, -32767},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WGetPrefs()->hotMenus = c.hot ? 1 : 0;
    (*bar)->window = doc;
    RectSet(&(*bar)->sizeRect, 0, 0, 400, 20);
    Rect title = R(410, 60, 460, 80);
    // The title is given in screen coordinates, and the 1 asks for placement as a pull-down, below
    // the title.
    MOpenMenuWindow(bar, &title, a_, 1);
    ASSERT_EQ((*bar)->openSubmenu, a_);
    Rect placed;
    WGetGlobalRect((*a_)->window, &placed);
    // The window lies one pixel right of and below the title's lower left corner at (410, 80).
    EXPECT_EQ(placed.top, 81);
    EXPECT_EQ(placed.left, 411);
    // A value no event can leave behind; it remains if the tracker sets no return point.
    MSetReturnPoint(Pt(-32767, 0));
    WSetMouseScript(c.script.data(), int32(c.script.size()));
    int32 id = -9, item = -9;
    // No anchor is passed, as the pull-down is already open when tracking starts.
    EXPECT_EQ(MTrack(bar, nullptr, 0, &id, &item, c.mode, 0, 0), c.result);
    WSetMouseScript(nullptr, 0);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(item, c.item);
    Point back;
    MGetReturnPoint(&back);
    EXPECT_EQ(back.h, c.returnH);
    EXPECT_EQ(MenuWindows(), 0);
    EXPECT_EQ((*bar)->openSubmenu, nullptr);
    // The bar's own window is the document's: it stays.
    EXPECT_TRUE(WIsShown(doc));
  }
  (*bar)->window = nullptr;
  // The bar is not among the menus TearDown disposes. Its window was taken out first, because the
  // document is disposed there through docs_.
  MDisposeMenu(bar);
  // The entry goes with the handle, which a later menu might receive again.
  gScripted.erase(bar);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// ---- A pop-up over a real window, driven by host input ----

using panelkit::MoveMouse;
void PressButton(DWORD flag) { panelkit::MouseButton(flag); }
// Waits (bounded) until the condition holds.
bool WaitFor(const std::function<bool()>& cond, int ms = 15000) {
  // One test every 20 ms, so 3000 ms allow 150 tests; the one after the loop catches a condition
  // that came true during the last sleep.
  for (int t = 0; t < ms; t += 20) {
    if (cond()) return true;
    Sleep(20);
  }
  return cond();
}
// Whether the host shows the window with nothing left to paint (asked from the input thread, so
// nothing is pumped).
bool ShownAndPainted(HWND w) { return w != nullptr && IsWindowVisible(w) && !GetUpdateRect(w, nullptr, FALSE); }
// What the screen shows at a point of the window's client area.
COLORREF ScreenPixel(HWND w, int x, int y) {
  POINT p{x, y};
  ClientToScreen(w, &p);
  // The DC of the whole screen is read, not the window's, so the colour is what is really visible
  // there.
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, p.x, p.y);
  ReleaseDC(nullptr, screen);
  return c;
}
// The centre of row k of a menu window, in screen coordinates.
POINT RowCentre(HWND host, int32 row) {
  // Row 2 gives the local point (50, 26): 2 for the border, 16 for the row above and 8 for half a
  // row.
  POINT p = {kWidth / 2, 2 + (row - 1) * kRow + kRow / 2};
  ClientToScreen(host, &p);
  return p;
}
// Null while the menu has no window, which ShownAndPainted takes as not yet shown.
HWND HostOfMenu(MenuHandle m) {
  WindowRef w = (*m)->window;
  return w ? static_cast<HWND>((*w)->host) : nullptr;
}

// A press in the document window pops A up at the press, as a control's transaction does.
MenuHandle gPopUpMenu;
// The -9 values show whether the pop-up call set its outputs; asked tells that the press reached
// the handler.
struct PopUpAnswer {
  int32 result = -9, id = -9, item = -9;
  bool asked = false;
} gPopUp;
int32 PopUpOnPress(WEvent* e, uInt32) {
  // With no menu set the handler ignores presses, so it can be switched off after the test.
  if (e->code != weMouseDown || !gPopUpMenu) return 0;
  // Set before the call, which returns only when tracking is over.
  gPopUp.asked = true;
  // The first word of the event holds the press in the window's own coordinates, as MPopUpAt is
  // given it here.
  gPopUp.result = MPopUpAt(gPopUpMenu, UnpackPt(e->data[0]), &gPopUp.id, &gPopUp.item, 0, 0, 0);
  return 1;
}

TEST_F(MenuTrackTest, APopUpOverADocumentWindowFollowsHostInput) {
  WGetPrefs()->hotMenus = 0;
  // B opens as soon as the pointer reaches A's row 2, so the input needs no click for it.
  gScripted[a_].items[1].opensOnHit = true;
  WindowRef doc = Document(R(60, 60, 560, 360), PopUpOnPress);
  ASSERT_NE(doc, nullptr);
  HWND docHost = static_cast<HWND>((*doc)->host);
  ASSERT_NE(docHost, nullptr);
  // Tracking ends when the window loses activation, so it is brought to the front before any input
  // is sent.
  SetForegroundWindow(docHost);
  WSelect(doc);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

  // What the tracker's windows look like while B's row 2 is highlighted.
  struct Seen {
    std::atomic<bool> taken{false};  // read by the input thread
    uInt32 kindA = 0;
    bool shownA = false, shownB = false, docActive = false, docForeground = false;
    Rect globalA{}, globalB{};
    COLORREF rowB2 = 0, rowB1 = 0, rowA2 = 0, rowA1 = 0;
    bool saved = false;
  } seen;
  // The picture is copied from the screen's (0, 0), so positions in it equal screen positions.
  // Both menus must lie inside 420 by 260.
  constexpr int W = 420, H = 260;
  // Taken at a hit on B's row 2 after the first, once the host has shown what the first one drew
  // (the input thread sets b2Shown).
  std::atomic<int32> hitsOnB2{0};
  std::atomic<bool> b2Shown{false};
  gOnHit = [&](MenuHandle m, int32 row) {
    // The test order matters: hits are counted only on B's row 2 and only until the picture is
    // taken. The first hit is just counted; a later one counts when the input thread has seen the
    // first one's drawing on the screen.
    if (m != b_ || row != 2 || seen.taken || ++hitsOnB2 < 2 || !b2Shown) return;
    // Only this flag is read by the input thread. The other fields are written and later checked
    // on the tracking thread.
    seen.taken = true;
    WindowRef wa = (*a_)->window, wb = (*b_)->window;
    seen.kindA = WGetKind(wa);
    seen.shownA = WIsShown(wa) != 0;
    seen.shownB = WIsShown(wb) != 0;
    seen.docActive = WIsActive(doc) != 0;
    seen.docForeground = GetForegroundWindow() == docHost;
    WGetGlobalRect(wa, &seen.globalA);
    WGetGlobalRect(wb, &seen.globalB);
    panelkit::OffscreenDIB shot(W, H);
    HDC screen = GetDC(nullptr);
    BitBlt(shot.DC(), 0, 0, W, H, screen, 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screen);
    seen.saved = shot.Save("menu-popup-submenu");
    // Takes the middle of a row: row 2 is 2 + 16 + 8 = 26 pixels below the menu's top.
    auto at = [&](const Rect& g, int32 r, int dx) { return shot.Pixel(g.left + dx, g.top + 2 + (r - 1) * kRow + 8); };
    seen.rowB2 = at(seen.globalB, 2, 60);
    seen.rowB1 = at(seen.globalB, 1, 60);
    // B covers A from 96 pixels after A's left edge, so 30 pixels in is still A itself.
    seen.rowA2 = at(seen.globalA, 2, 30);
    seen.rowA1 = at(seen.globalA, 1, 30);
  };

  // The host input, from a thread of its own while this one tracks.
  std::thread input([&] {
    // The capture flag shows that tracking has begun; input sent earlier would not reach the menu.
    if (!WaitFor([] { return WCaptureFlag() != 0; })) return;
    HWND a = nullptr;
    // The window is made while tracking runs, so it is looked up again at each test and kept in a
    // once it is painted.
    if (!WaitFor([&] { return ShownAndPainted(a = HostOfMenu(a_)); })) return;
    POINT p = RowCentre(a, 2);
    // Reaching A's row 2 is what opens B.
    MoveMouse(p.x, p.y);
    HWND b = nullptr;
    if (WaitFor([&] { return ShownAndPainted(b = HostOfMenu(b_)); })) {
      p = RowCentre(b, 2);
      MoveMouse(p.x, p.y);
      // The first hit on B's row 2 on the screen, then the second one (where the screen is taken)
      // made.
      const COLORREF selection = Host(MGetSysColors()->selection);
      (void)WaitFor([&] { return hitsOnB2 >= 1 && ScreenPixel(b, 60, 2 + kRow + 8) == selection; }, 3000);
      // Raised before the next move, because the hit that this move causes looks at it.
      b2Shown = true;
      // One pixel further is still row 2, but it is a move and so makes a second hit.
      MoveMouse(p.x + 1, p.y);
      (void)WaitFor([&] { return seen.taken.load(); }, 3000);
      // The press comes after the picture, since the release ends tracking and closes the menus.
      PressButton(MOUSEEVENTF_LEFTDOWN);
      PressButton(MOUSEEVENTF_LEFTUP);
    }
    // Should tracking still run, the window losing activation ends it.
    if (!WaitFor([] { return WCaptureFlag() == 0; }, 10000)) PostMessageA(docHost, WM_ACTIVATE, WA_INACTIVE, 0);
  });

  gPopUpMenu = a_;
  gPopUp = PopUpAnswer{};
  WEvent press{};
  press.code = weMouseDown;
  press.window = doc;
  // Only the local point is filled in, the one word PopUpOnPress reads.
  press.data[0] = PackPt(Pt(40, 30));
  ASSERT_EQ(WPostEvent(&press, 0, kWPostTopLevel), kNoErr);
  // The pass that delivers the press does not return until the pop-up is finished, so the loop
  // then stops at asked. The limit of 20 keeps a lost press from looping forever.
  for (int pass = 0; pass < 20 && !gPopUp.asked; ++pass) (void)WEventLoop(0, 0);
  // The input thread uses locals of this test by reference, so it must have ended before they go.
  input.join();
  gPopUpMenu = nullptr;

  EXPECT_TRUE(gPopUp.asked);
  // MPopUpAt answers 1 for a choice, where MTrack answered -1 in the tests above.
  EXPECT_EQ(gPopUp.result, 1);
  EXPECT_EQ(gPopUp.id, 200);
  EXPECT_EQ(gPopUp.item, 2);
  EXPECT_EQ(MenuWindows(), 0);
  ASSERT_TRUE(seen.taken) << "B's row 2 was never reached";
  EXPECT_TRUE(seen.saved);
  EXPECT_EQ(seen.kindA, uInt32(wkModal | wkFloating));
  EXPECT_TRUE(seen.shownA);
  EXPECT_TRUE(seen.shownB);
  EXPECT_TRUE(seen.docActive);
  EXPECT_TRUE(seen.docForeground);
  // A hangs from the local point (40, 30) of the document, one pixel right and down; B from A's
  // row 2: its left 5 pixels inside the row's right end, its top the row's top (both one pixel on).
  Point origin = Pt(40, 30);
  // Converted in place, which turns the press into the screen point the menu should hang from.
  WLocalToGlobal(doc, &origin);
  EXPECT_EQ(seen.globalA.left, origin.h + 1);
  EXPECT_EQ(seen.globalA.top, origin.v + 1);
  // The row ends 100 pixels right of A's left edge and starts 18 below its top, so B must lie at
  // A.left + 96 and A.top + 19.
  const int32 rowRight = seen.globalA.left + kWidth, rowTop = seen.globalA.top + 2 + kRow;
  EXPECT_EQ(seen.globalB.left, rowRight - 5 + 1);
  EXPECT_EQ(seen.globalB.top, rowTop + 1);
  const COLORREF selection = Host(MGetSysColors()->selection), white = RGB(255, 255, 255);
  EXPECT_EQ(seen.rowB2, selection);
  EXPECT_EQ(seen.rowB1, white);
  // A's row 2 stays highlighted while the pointer is in the submenu opened from it.
  EXPECT_EQ(seen.rowA2, selection);
  EXPECT_EQ(seen.rowA1, white);
  // Each report becomes a failure of its own, with its text.
  for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
}

}  // namespace
