// Text editing: keys, insertion and deletion with their style runs, transfers between records,
// and the blinking caret on the time-out clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FONTMGR.h"
#include "device.h"
#include "drawtest.h"
#include "eventq.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"

namespace {

FontNumber Font(const std::string& face, int32 size) {
  const std::vector<uInt8> p = testkit::PStrOf(face);
  return TNewFont(p.data(), size, 0, 0);
}
TextRecordData* D(TextRecord r) { return reinterpret_cast<TextRecordData*>(*r); }
TextRun* R(TextRecord r) { return reinterpret_cast<TextRun*>(*r + kTextHeaderSize); }
// The text, after checking that its handle holds exactly the characters it counts.
std::string Text(TextRecord r) {
  Handle t = TGetText(r);
  const uInt32 n = *reinterpret_cast<uInt32*>(*t);
  EXPECT_EQ(AZGetHandleSize(t), int32(4 + n)) << "the text's handle does not hold its count";
  return std::string(reinterpret_cast<char*>(*t + 4), std::min<uInt32>(n, uInt32(AZGetHandleSize(t) - 4)));
}
// The runs as (start, colour); empty for a text in one style.
std::vector<std::pair<uInt32, uInt32>> RunsOf(TextRecord r) {
  std::vector<std::pair<uInt32, uInt32>> v;
  for (uInt32 i = 0; i < D(r)->runCount; ++i) v.push_back({uInt32(R(r)[i].start), uInt32(R(r)[i].color)});
  return v;
}
int32 Refs(FontNumber f) { return TFontEntry(f) ? TFontEntry(f)->refCount : -1; }

// The layout after edits equals the one a fresh copy makes.
void ExpectFreshLayout(TextRecord r) {
  TUpdateTextLayout(r);
  TextRecord copy = TDuplicate(r, 0);
  TUpdateTextLayout(copy);
  auto lines = [](TextRecord x) {
    auto* h = reinterpret_cast<TLineTableHdr*>(*D(x)->layout);
    auto* l = reinterpret_cast<TextLine*>(*D(x)->layout + sizeof(TLineTableHdr));
    std::vector<std::vector<int32>> v;
    for (uInt32 i = 0; i < h->count; ++i) v.push_back({int32(l[i].start), l[i].height, l[i].width, l[i].trimmed});
    return v;
  };
  EXPECT_EQ(lines(r), lines(copy));
  EXPECT_EQ(D(r)->bounds.bottom, D(copy)->bounds.bottom);
  TDispose(copy);
}

constexpr uInt32 kRed = 0xFF0000;
constexpr uInt32 kEditable = 4 | 0x400;

class TextEditTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    testkit::ClearAlerts();
    mono_ = Font("DejaVu Sans Mono", 13);
  }
  void TearDown() override { TDisposeFont(mono_); }
  TextRecord New(const std::string& s, uInt32 mode = kEditable, int16 width = 60) {
    Rect frame{10, 20, 300, int16(20 + width)};
    TextRecord r =
        TNew(&frame, mode, reinterpret_cast<const uInt8*>(s.data()), uInt32(s.size()), mono_, 0, kTransparent);
    TUpdateTextLayout(r);
    return r;
  }
  // "abcdef" with "cd" red, the caret at 4 continuing the red run.
  TextRecord Styled() {
    TextRecord r = New("abcdef");
    TSetSelection(r, 2, 4);
    TSetForeColor(r, kRed);
    TSetSelection(r, 4, 4);
    TUpdateCurrentStyle(r);
    return r;
  }
  FontNumber mono_ = -1;
};

// Each step: a selection to set first (-1 keeps it), then a key or an insertion.
struct Step {
  int32 selStart, selEnd;
  int32 key;  // a VKeyCode, or 0 for TInsert of chars
  uInt32 character;
  uInt32 modifiers;
  const char* chars;
  const char* text;
  std::vector<std::pair<uInt32, uInt32>> runs;
  int32 expStart, expEnd;
};

TEST_F(TextEditTest, EditsKeepTextRunsAndSelection) {
  const std::vector<Step> steps = {
      // Typing at the end of the red run continues it.
      {-1, -1, vkAscii, 'X', 0, "", "abcdXef", {{0, 0}, {2, kRed}, {5, 0}}, 5, 5},
      {-1, -1, vkAscii, 8, 0, "", "abcdef", {{0, 0}, {2, kRed}, {4, 0}}, 4, 4},
      // A plain character inside the black head stays black.
      {1, 1, vkAscii, 'Q', 0, "", "aQbcdef", {{0, 0}, {3, kRed}, {5, 0}}, 2, 2},
      // Forward delete at the caret; the red run moves down.
      {-1, -1, vkDelete, 0, 0, "", "aQcdef", {{0, 0}, {2, kRed}, {4, 0}}, 2, 2},
      // Clear with an empty selection does nothing.
      {-1, -1, vkClear, 0, 0, "", "aQcdef", {{0, 0}, {2, kRed}, {4, 0}}, 2, 2},
      // Backspace at 0 deletes nothing.
      {0, 0, vkAscii, 8, 0, "", "aQcdef", {{0, 0}, {2, kRed}, {4, 0}}, 0, 0},
      // Forward delete at the end deletes nothing.
      {6, 6, vkDelete, 0, 0, "", "aQcdef", {{0, 0}, {2, kRed}, {4, 0}}, 6, 6},
      // Replacing a selection that spans the red run removes the run.
      {1, 5, vkAscii, 'Z', 0, "", "aZf", {}, 2, 2},
      // Clear with a selection deletes it.
      {0, 1, vkClear, 0, 0, "", "Zf", {}, 0, 0},
      {-1, -1, 0, 0, 0, "ab\rcd", "ab\rcdZf", {}, 5, 5},
      {-1, -1, vkHome, 0, 0, "", "ab\rcdZf", {}, 0, 0},
      {-1, -1, vkEnd, 0, 0, "", "ab\rcdZf", {}, 7, 7},
      {-1, -1, vkRight, 0, 0, "", "ab\rcdZf", {}, 7, 7},
      {2, 5, vkLeft, 0, 0, "", "ab\rcdZf", {}, 2, 2},
      {2, 5, vkRight, 0, 0, "", "ab\rcdZf", {}, 5, 5},
      {0, 0, vkLeft, 0, 0, "", "ab\rcdZf", {}, 0, 0},
      // Shift+Right twice from 3, then Shift+Left three times.
      {3, 3, vkRight, 0, wmShift, "", "ab\rcdZf", {}, 3, 4},
      {-1, -1, vkRight, 0, wmShift, "", "ab\rcdZf", {}, 3, 5},
      {-1, -1, vkLeft, 0, wmShift, "", "ab\rcdZf", {}, 3, 4},
      {-1, -1, vkLeft, 0, wmShift, "", "ab\rcdZf", {}, 3, 3},
      {-1, -1, vkLeft, 0, wmShift, "", "ab\rcdZf", {}, 2, 3},
      {-1, -1, vkLeft, 0, wmShift, "", "ab\rcdZf", {}, 1, 3},
      // Keys that do nothing to a text.
      {-1, -1, vkF1, 0, 0, "", "ab\rcdZf", {}, 1, 3},
      // Home and End take no Shift meaning: a selection collapses to the start or the end.
      {2, 4, vkHome, 0, wmShift, "", "ab\rcdZf", {}, 0, 0},
      {2, 4, vkEnd, 0, wmShift, "", "ab\rcdZf", {}, 7, 7},
      // A double-byte character inserts its two bytes only.
      {0, 0, vk2ByteChar, 0x4241, 0, "", "ABab\rcdZf", {}, 2, 2},
      {0, 0, vk4ByteChar, 0x4443, 0, "", "CDABab\rcdZf", {}, 2, 2},
      // One character typed over the whole text (a field whose text is selected on focus).
      {0, 11, vkAscii, '0', 0, "", "0", {}, 1, 1},
      {-1, -1, vkAscii, '7', 0, "", "07", {}, 2, 2},
  };
  TextRecord r = Styled();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    if (s.selStart >= 0) {
      TSetSelection(r, s.selStart, s.selEnd);
      TUpdateCurrentStyle(r);
    }
    if (s.key) TKey(r, s.key, s.character, s.modifiers, 0);
    else TInsert(r, reinterpret_cast<const uInt8*>(s.chars), uInt32(strlen(s.chars)));
    EXPECT_EQ(Text(r), s.text);
    EXPECT_EQ(RunsOf(r), s.runs);
    EXPECT_EQ(D(r)->selStart, s.expStart);
    EXPECT_EQ(D(r)->selEnd, s.expEnd);
    ExpectFreshLayout(r);
  }
  TDispose(r);
}

TEST_F(TextEditTest, StyledAndUnstyledInsertion) {
  using Runs = std::vector<std::pair<uInt32, uInt32>>;
  TextRecord r = New("abcdef");
  TSetSelection(r, 4, 6);
  TSetForeColor(r, kRed);
  ASSERT_EQ(RunsOf(r), (Runs{{0, 0}, {4, kRed}}));
  // Styled: a current style differing from the run the caret lands in makes a run of its own.
  TSetSelection(r, 2, 2);
  D(r)->foreColor = kRed;
  EXPECT_EQ(TInsertChars(r, reinterpret_cast<const uInt8*>("xy"), 2, 1), 2);
  EXPECT_EQ(Text(r), "abxycdef");
  EXPECT_EQ(RunsOf(r), (Runs{{0, 0}, {2, kRed}, {4, 0}, {6, kRed}}));
  EXPECT_EQ(D(r)->selStart, 4);
  EXPECT_EQ(D(r)->selEnd, 4);
  // Unstyled: the characters join the run they land in, whatever the current style.
  TSetSelection(r, 1, 1);
  D(r)->foreColor = kRed;
  EXPECT_EQ(TInsertChars(r, reinterpret_cast<const uInt8*>("QQ"), 2, 0), 2);
  EXPECT_EQ(Text(r), "aQQbxycdef");
  EXPECT_EQ(RunsOf(r), (Runs{{0, 0}, {4, kRed}, {6, 0}, {8, kRed}}));
  // At a run's start the characters stay in it only when it has the current style.
  TSetSelection(r, 4, 4);
  D(r)->foreColor = 0;
  EXPECT_EQ(TInsertChars(r, reinterpret_cast<const uInt8*>("k"), 1, 0), 1);
  EXPECT_EQ(RunsOf(r), (Runs{{0, 0}, {5, kRed}, {7, 0}, {9, kRed}}));
  TSetSelection(r, 5, 5);
  D(r)->foreColor = kRed;
  EXPECT_EQ(TInsertChars(r, reinterpret_cast<const uInt8*>("m"), 1, 0), 1);
  EXPECT_EQ(Text(r), "aQQbkmxycdef");
  EXPECT_EQ(RunsOf(r), (Runs{{0, 0}, {5, kRed}, {8, 0}, {10, kRed}}));
  ExpectFreshLayout(r);
  TDispose(r);
}

TEST_F(TextEditTest, HexKeysAndHexPaste) {
  TextRecord r = New("", 1 | kTModeHex | 0x400);
  struct KeyCase {
    uInt32 ch;
    std::string bytes;
    bool pending;
  } keys[] = {{'A', "\x0A", true},
              {'b', "\xAB", false},
              {'C', std::string("\xAB\x0C", 2), true},
              {'g', std::string("\xAB\x0C", 2), false}};
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(char(k.ch));
    TKey(r, vkAscii, k.ch, 0, 0);
    EXPECT_EQ(Text(r), k.bytes);
    EXPECT_EQ((D(r)->flags & kTextHexHalf) != 0, k.pending);
  }
  // Pasted hex: pairs, blanks skipped, an odd last digit a byte of its own.
  struct PasteCase {
    const char* chars;
    int32 ok;
    std::string bytes;
    bool pending;
  } pastes[] = {{"0a 1", 1, std::string("\x0A\x01", 2), true},
                {"FF\r\n10", 1, std::string("\xFF\x10", 2), false},
                {"0x12", 0, "", false},
                {"", 1, "", false}};
  for (const PasteCase& p : pastes) {
    SCOPED_TRACE(p.chars);
    ASSERT_EQ(TSetText(r, reinterpret_cast<const uInt8*>(""), 0), kNoErr);
    TSetSelection(r, 0, 0);
    EXPECT_EQ(TPasteHex(r, reinterpret_cast<const uInt8*>(p.chars), uInt32(strlen(p.chars))), p.ok);
    EXPECT_EQ(Text(r), p.bytes);
    if (p.ok) { EXPECT_EQ((D(r)->flags & kTextHexHalf) != 0, p.pending); }
  }
  TDispose(r);
}

TEST_F(TextEditTest, CutCopyPasteBetweenRecords) {
  int32 before = Refs(mono_);
  FontNumber sans = Font("DejaVu Sans", 13);
  int32 sansBefore = Refs(sans);
  {
    TextRecord src = Styled();  // ab[cd]ef, cd red
    TSetSelection(src, 3, 6);
    TSetFont(src, sans, kFontMaskFace, 0);  // d e f in the sans face
    TextRecord clip = New("old clip text");
    TSetSelection(src, 1, 5);  // b c d e
    TCopySelection(src, clip);
    EXPECT_EQ(Text(clip), "bcde");
    EXPECT_EQ(RunsOf(clip), (std::vector<std::pair<uInt32, uInt32>>{{0, 0}, {1, kRed}, {2, kRed}, {3, 0}}));
    EXPECT_EQ(D(clip)->selStart, 4);
    EXPECT_EQ(TCompareFonts(R(clip)[2].font, sans, kFontMaskFace), 0);
    // Pasting into a plain record copies the runs in at the insertion point.
    TextRecord dst = New("XYZ");
    TSetSelection(dst, 1, 2);
    TPaste(dst, clip, 0);
    EXPECT_EQ(Text(dst), "XbcdeZ");
    EXPECT_EQ(RunsOf(dst), (std::vector<std::pair<uInt32, uInt32>>{{0, 0}, {2, kRed}, {3, kRed}, {4, 0}, {5, 0}}));
    EXPECT_EQ(D(dst)->selStart, 5);
    EXPECT_EQ(TCompareFonts(R(dst)[4].font, mono_, kFontMaskFace), 0);
    ExpectFreshLayout(dst);
    // Cutting takes the characters out and leaves the rest in their styles.
    TSetSelection(dst, 0, 3);
    TCut(dst, clip, 0);
    EXPECT_EQ(Text(clip), "Xbc");
    EXPECT_EQ(Text(dst), "deZ");
    EXPECT_EQ(RunsOf(dst), (std::vector<std::pair<uInt32, uInt32>>{{0, kRed}, {1, 0}, {2, 0}}));
    ExpectFreshLayout(dst);
    // A cut without a clip only deletes; a paste without one only deletes the selection.
    TSetSelection(dst, 0, 1);
    TCut(dst, nullptr, 0);
    EXPECT_EQ(Text(dst), "eZ");
    TSetSelection(dst, 1, 2);
    TPaste(dst, nullptr, 0);
    EXPECT_EQ(Text(dst), "e");
    TDispose(dst);
    TDispose(clip);
    TDispose(src);
  }
  // A password text copies its display form.
  {
    TextRecord pw = New("secret", kEditable | kTModePassword);
    TextRecord clip = New("");
    TSetSelection(pw, 0, 6);
    TCopySelection(pw, clip);
    EXPECT_EQ(Text(clip).size(), 6u);
    EXPECT_EQ(Text(clip).find_first_of("secrt"), std::string::npos);
    TDispose(clip);
    TDispose(pw);
  }
  EXPECT_EQ(Refs(mono_), before);
  EXPECT_EQ(Refs(sans), sansBefore);
  TDisposeFont(sans);
}

TEST_F(TextEditTest, VerticalMovesKeepTheirColumn) {
  TextRecord r = New("abc\rdefgh\rij", kEditable, 200);
  ASSERT_EQ(TGetLineCount(r), 3);
  struct Case {
    int32 selStart, selEnd;  // -1: keep
    int32 key;
    uInt32 modifiers;
    int32 expStart, expEnd;
    // clang-format off
  } cases[] = {
      {2, 2, vkDown, 0, 6, 6},
      {-1, -1, vkDown, 0, 12, 12},  // the short last line: its end
      {-1, -1, vkUp, 0, 6, 6},      // the remembered column, not the end of "ij"
      {-1, -1, vkUp, 0, 2, 2},
      {-1, -1, vkUp, 0, 0, 0},      // above the first line: the start
      {-1, -1, vkDown, 0, 4, 4},
      {1, 5, vkDown, 0, 11, 11},    // a selection collapses to its end first
      {5, 9, vkUp, 0, 1, 1},        // to its start going up
      {2, 2, vkDown, wmShift, 2, 6},
      {-1, -1, vkDown, wmShift, 2, 12},
      {11, 11, vkDown, 0, 12, 12},  // below the last line: the end
  };
  // clang-format on
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    if (c.selStart >= 0) {
      TSetSelection(r, c.selStart, c.selEnd);
      reinterpret_cast<TLineTableHdr*>(*D(r)->layout)->column = kNoColumn;
    }
    TKey(r, c.key, 0, c.modifiers, 0);
    EXPECT_EQ(D(r)->selStart, c.expStart);
    EXPECT_EQ(D(r)->selEnd, c.expEnd);
  }
  TDispose(r);
}

TEST_F(TextEditTest, WordBounds) {
  struct Case {
    const char* text;
    uInt32 mode;
    int32 offset;
    int32 start, end;
    // clang-format off
  } cases[] = {
      {"a -12.5e+3 b", kEditable, 5, 2, 10},   // inside a number: the whole number
      {"a -12.5e+3 b", kEditable, 2, 2, 10},   // on its sign
      {"x_1+y", kEditable, 1, 0, 3},           // an identifier, not the number after '+'
      {"x_1+y", kEditable, 4, 4, 5},           // "+y" is no number: the letter alone
      {"12abc d", kEditable, 1, 0, 5},         // a number followed by a letter is a word
      {"1e5x", kEditable, 0, 0, 4},
      {"ab  cd", kEditable, 2, 2, 3},          // a blank: one character
      {"ab cd", kEditable, 9, 3, 5},           // beyond the end: the last character's word
      {"abc", kEditable, -3, 0, 3},
      {"one\rtwo words", kEditable | kTModePassword, 6, 4, 13},
      {"\x01\x02\x03", 1 | kTModeHex | 0x400, 2, 2, 3},  // hex: the digits of the byte
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string text = c.text;
    SCOPED_TRACE(testing::Message() << c.text << " at " << c.offset);
    TextRecord r = New(text, c.mode);
    int32 s = -1, e = -1;
    TWordBounds(r, c.offset, &s, &e, nullptr);
    EXPECT_EQ(s, c.start);
    EXPECT_EQ(e, c.end);
    TDispose(r);
  }
  // With an anchor asked for, the offset first moves back a character; the anchor says which
  // end is nearer.
  TextRecord r = New("alpha beta");
  int32 s, e;
  uInt16 anchor = 9;
  TWordBounds(r, 10, &s, &e, &anchor);
  EXPECT_EQ(s, 6);
  EXPECT_EQ(e, 10);
  EXPECT_EQ(anchor, 1);
  TWordBounds(r, 2, &s, &e, &anchor);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 5);
  EXPECT_EQ(anchor, 0);
  TDispose(r);
}

uInt32 gClock;
uInt32 FakeTicks() { return gClock; }

class CaretTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
    (void)DMgrInit();
  }
  static void TearDownTestSuite() { DMgrFinish(); }
  void SetUp() override {
    drawtest::ImageTableTest::SetUp();
    mono_ = Font("DejaVu Sans Mono", 13);
    Rect r{0, 0, 40, 120};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &off_), kNoErr);
    ISetPort(off_, window_);
    IClearImage(off_);
    gClock = 50000;
    DeviceSetTickProc(FakeTicks);
  }
  void TearDown() override {
    DeviceSetTickProc(nullptr);
    ISetPort(0, nullptr);
    EXPECT_EQ(IDispose(off_), kNoErr);
    TDisposeFont(mono_);
    drawtest::ImageTableTest::TearDown();
  }
  void Advance(uInt32 ms) {
    gClock += ms;
    for (int i = 0; i < 4; ++i) (void)ServiceOccurrences();
  }
  static bool Shown(TextRecord r) { return (D(r)->flags & kTextShown) != 0; }
  ImageNumber off_ = 0;
  FontNumber mono_ = -1;
};

TEST_F(CaretTest, BlinksAfterTheLastKeyAndNotForASelection) {
  Rect frame{5, 5, 30, 110};
  TextRecord r = TNew(&frame, kEditable, reinterpret_cast<const uInt8*>("abc"), 3, mono_, 0, 0xFFFFFF);
  TSetSelection(r, 3, 3);
  TActivate(r, 1);
  EXPECT_TRUE(Shown(r));
  TKey(r, vkAscii, 'd', 0, 1);
  EXPECT_EQ(Text(r), "abcd");
  // Shown until the timer's first firing 1000 ms after the key, then every 500 ms.
  struct Tick {
    uInt32 ms;
    bool shown;
  } ticks[] = {{999, true}, {1, false}, {499, false}, {1, true}, {500, false}, {500, true}};
  for (const Tick& t : ticks) {
    Advance(t.ms);
    EXPECT_EQ(Shown(r), t.shown) << "at " << gClock;
  }
  // A key restarts the wait.
  TKey(r, vkLeft, 0, 0, 1);
  EXPECT_TRUE(Shown(r));
  Advance(900);
  EXPECT_TRUE(Shown(r));
  // A selection stays shown and does not blink.
  TKey(r, vkLeft, 0, wmShift, 1);
  EXPECT_EQ(D(r)->selStart, 2);
  EXPECT_EQ(D(r)->selEnd, 3);
  bool shown = Shown(r);
  for (int i = 0; i < 5; ++i) {
    Advance(500);
    EXPECT_EQ(Shown(r), shown);
  }
  // Deactivation ends the blinking and hides the caret.
  TSetSelection(r, 1, 1);
  TShowCaret(r);
  TDeactivate(r, 1);
  EXPECT_FALSE(Shown(r));
  EXPECT_FALSE(D(r)->flags & kTextActive);
  Advance(2000);
  EXPECT_FALSE(Shown(r));
  TDispose(r);
}

TEST_F(CaretTest, DropMarkDrawsAndLeavesTheTextAsItWas) {
  Rect frame{5, 5, 30, 110};
  TextRecord r = TNew(&frame, kEditable, reinterpret_cast<const uInt8*>("abcdef"), 6, mono_, 0, 0xFFFFFF);
  TSetSelection(r, 1, 3);
  TUpdateTextLayout(r);
  (void)TDraw(r);
  std::vector<uInt32> plain = drawtest::ReadPort(120, 40);
  auto at = [&](int32 offset) { return TOffsetToPoint(r, offset, 0); };
  EXPECT_EQ(TBeginDropCaret(r, at(4), nullptr), 0);
  EXPECT_EQ(TGetDropCaretOffset(), 4);
  std::vector<uInt32> marked = drawtest::ReadPort(120, 40);
  int32 h4 = int16(at(4) >> 16);
  int32 changed = 0;
  for (int32 y = 0; y < 40; ++y)
    for (int32 x = 0; x < 120; ++x)
      if (marked[size_t(y * 120 + x)] != plain[size_t(y * 120 + x)]) {
        ++changed;
        EXPECT_EQ(x, h4 - 1) << "y " << y;  // a one-pixel column left of the offset
      }
  EXPECT_GT(changed, 0);
  TTrackDropCaret(r, at(5));
  EXPECT_EQ(TGetDropCaretOffset(), 5);
  EXPECT_NE(drawtest::ReadPort(120, 40), marked);
  EXPECT_EQ(TEndDropCaret(), 0);
  EXPECT_EQ(drawtest::ReadPort(120, 40), plain);
  EXPECT_EQ(D(r)->selStart, 1);
  EXPECT_EQ(D(r)->selEnd, 3);
  TDispose(r);
}

}  // namespace
