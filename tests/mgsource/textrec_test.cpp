// Text records: styles and runs, line layout (full and incremental), drawing into a 24-bit
// offscreen, positions and scrolling. Only the pinned faces are measured.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "drawtest.h"
#include "memory.h"
#include "panelkit.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"

namespace {

FontNumber Font(const std::string& face, int32 size, int32 style = 0) {
  const std::vector<uInt8> p = testkit::PStrOf(face);
  return TNewFont(p.data(), size, style, 0);
}
int32 WidthOf(const std::string& s, FontNumber f) {
  FontMetricsRec m{};
  TFontMetrics(reinterpret_cast<const uInt8*>(s.data()), int32(s.size()), f, &m);
  return m.width;
}
TextRecordData* D(TextRecord r) { return reinterpret_cast<TextRecordData*>(*r); }
TextRun* R(TextRecord r) { return reinterpret_cast<TextRun*>(*r + kTextHeaderSize); }
std::string Text(TextRecord r) {
  Handle t = TGetText(r);
  return std::string(reinterpret_cast<char*>(*t + 4), *reinterpret_cast<uInt32*>(*t));
}
TLineTableHdr* H(TextRecord r) { return reinterpret_cast<TLineTableHdr*>(*D(r)->layout); }
std::vector<TextLine> LinesOf(TextRecord r) {
  TextLine* l = reinterpret_cast<TextLine*>(*D(r)->layout + sizeof(TLineTableHdr));
  return std::vector<TextLine>(l, l + H(r)->count);
}
std::vector<uInt32> Starts(TextRecord r) {
  std::vector<uInt32> v;
  for (const TextLine& l : LinesOf(r)) v.push_back(l.start);
  return v;
}

class TextRecTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    testkit::ClearAlerts();
    mono_ = Font("DejaVu Sans Mono", 13);
    sans_ = Font("DejaVu Sans", 13);
    adv_ = WidthOf("M", mono_);
  }
  void TearDown() override {
    TDisposeFont(mono_);
    TDisposeFont(sans_);
  }
  TextRecord New(const std::string& s, uInt32 mode, int16 width, FontNumber f, int16 height = 200) {
    Rect frame{10, 20, int16(10 + height), int16(20 + width)};
    return TNew(&frame, mode, reinterpret_cast<const uInt8*>(s.data()), uInt32(s.size()), f, 0, kTransparent);
  }
  FontNumber mono_ = -1, sans_ = -1;
  int32 adv_ = 0;
};

// ---- Records, selection and runs ----

TEST_F(TextRecTest, NewRecordsAndTheirFrame) {
  TextRecord r = New("abc", 4, 100, -1);
  EXPECT_EQ(gTextLastErr, kTextErrBadFont);
  EXPECT_EQ(D(r)->font, StandardFontNumbers[kStdAppFont]);
  EXPECT_EQ(D(r)->bounds.left, D(r)->frame.left + 1);
  EXPECT_EQ(D(r)->bounds.right, D(r)->frame.right);
  TDispose(r);
  // Kinds 0 and 3 keep no scroll bars; a narrow frame is widened.
  r = New("abc", 4 | kTModeVScroll, 1, mono_);
  EXPECT_EQ(D(r)->mode & kTModeVScroll, kTModeVScroll);
  EXPECT_EQ(D(r)->frame.right - D(r)->frame.left, 2);  // scroll-bar width + 2, bar taken off
  TSetMode(r, 0 | kTModeVScroll, 0);
  EXPECT_EQ(TGetMode(r) & kTModeBars, 0u);
  TDispose(r);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(TextRecTest, SelectionClampsAndBlankTexts) {
  TextRecord r = New("0123456789", 4, 100, mono_);
  struct Case {
    int32 s, e, ws, we;
  } cases[] = {{5, 2, 5, 5}, {-3, 40, 0, 10}, {3, 7, 3, 7}, {10, 10, 10, 10}};
  for (const Case& c : cases) {
    TSetSelection(r, c.s, c.e);
    uInt32 s = 99, e = 99;
    EXPECT_EQ(TGetSelection(r, &s, &e), c.ws != c.we);
    EXPECT_EQ(int32(s), c.ws) << c.s << "," << c.e;
    EXPECT_EQ(int32(e), c.we) << c.s << "," << c.e;
  }
  struct Blank {
    const char* text;
    int32 blank;
  } blanks[] = {{"", 1}, {" ", 1}, {"\t", 1}, {"\r", 1}, {"\n", 1}, {" \f\b", 1}, {" a", 0}};
  for (const Blank& b : blanks) {
    ASSERT_EQ(TSetText(r, reinterpret_cast<const uInt8*>(b.text), uInt32(strlen(b.text))), kNoErr);
    EXPECT_EQ(TIsBlank(r), b.blank) << b.text;
  }
  TDispose(r);
}

TEST_F(TextRecTest, ColourRunsSplitAndMergeBack) {
  TextRecord r = New("abcdef", 4, 100, mono_);
  TSetSelection(r, 2, 4);
  TSetForeColor(r, 0xFF0000);
  ASSERT_EQ(D(r)->runCount, 3u);
  uInt32 starts[] = {0, 2, 4}, colors[] = {0, 0xFF0000, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(R(r)[i].start, starts[i]);
    EXPECT_EQ(R(r)[i].color, colors[i]);
  }
  // The same characters keep the runs; other characters drop them.
  ASSERT_EQ(TSetText(r, reinterpret_cast<const uInt8*>("abcdef"), 6), kNoErr);
  EXPECT_EQ(D(r)->runCount, 3u);
  TSetSelection(r, 0, 6);
  TSetForeColor(r, 0);
  EXPECT_EQ(D(r)->runCount, 0u);
  EXPECT_EQ(D(r)->foreColor, 0u);
  EXPECT_EQ(DZGetHandleSize(r), kTextHeaderSize);
  TSetSelection(r, 1, 3);
  TSetForeColor(r, 0x00FF00);
  ASSERT_EQ(D(r)->runCount, 3u);
  ASSERT_EQ(TSetText(r, reinterpret_cast<const uInt8*>("xy"), 2), kNoErr);
  EXPECT_EQ(D(r)->runCount, 0u);
  EXPECT_EQ(D(r)->selStart, 1);
  EXPECT_EQ(D(r)->selEnd, 2);
  // Fonts: each run holds a reference; disposal returns them.
  int32 before = TFontEntryAny(sans_)->refCount;
  TSetSelection(r, 0, 1);
  TSetFont(r, sans_, kFontMaskFace, 0);
  EXPECT_EQ(D(r)->runCount, 2u);
  EXPECT_GT(TFontEntryAny(sans_)->refCount, before);
  TDispose(r);
  EXPECT_EQ(TFontEntryAny(sans_)->refCount, before);
}

TEST_F(TextRecTest, DuplicateAndScaledCopies) {
  TextRecord r = New("abc def", 4, 80, sans_);
  TSetSelection(r, 0, 3);
  TSetForeColor(r, 0xFF);
  TextRecord shared = TDuplicate(r, 1), own = TDuplicate(r, 0);
  EXPECT_EQ(D(shared)->text, D(r)->text);
  EXPECT_TRUE(D(shared)->flags & kTextBorrowed);
  EXPECT_NE(D(own)->text, D(r)->text);
  EXPECT_EQ(Text(own), "abc def");
  Rect from{0, 0, 100, 100}, to{0, 0, 200, 200};
  TextRecord big = TScaleText(r, &from, &to);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(D(big)->flags & kTextScaledCopy);
  EXPECT_EQ(D(big)->frame.right, 2 * D(r)->frame.right);
  FontEntry* e = TFontEntryAny(R(big)[0].font);
  ASSERT_NE(e, nullptr);
  EXPECT_GT(e->size, TFontEntryAny(sans_)->size);
  TDispose(big);
  TDispose(shared);
  TDispose(own);
  TDispose(r);
}

// ---- Line layout ----

TEST_F(TextRecTest, LayoutEdgeCases) {
  const int32 a = adv_;
  struct Case {
    const char* name;
    std::string text;
    uInt32 mode;
    int32 width;  // of the frame
    std::vector<uInt32> starts;
  } cases[] = {
      {"CR LF lines", "ab\r\ncd", 2, 200, {0, 4}},
      {"final empty line", "ab\r\n", 2, 200, {0, 4}},
      {"LF CR pair", "ab\n\rcd\n", 2, 200, {0, 4, 7}},
      {"empty text", "", 4, 200, {0}},
      {"words", "hello world", 4, 1 + 10 * a, {0, 6}},
      {"characters", "hello world", 1, 1 + 10 * a, {0, 10}},
      {"slash", "path/to/file", 4, 1 + 9 * a, {0, 8}},
      {"long word, words", "abcdefghij", 4, 1 + 4 * a, {0, 4, 8}},
      {"long word, characters", "abcdefghij", 1, 1 + 4 * a, {0, 4, 8}},
      {"password paragraph", "ab cd", 4 | kTModePassword, 1 + 3 * a, {0, 3}},
      {"hex", "\x01\x02\x03\x04\x05", 4 | kTModeHex, 1 + 10 * a, {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextRecord r = New(c.text, c.mode, int16(c.width), mono_);
    TUpdateTextLayout(r);
    EXPECT_EQ(Starts(r), c.starts);
    EXPECT_EQ(TGetLineCount(r), int32(c.starts.size()));
    TDispose(r);
  }
  // Proportional words: the line breaks after the space in words mode; in characters mode as
  // many characters as fit.
  int32 w = WidthOf("hello world", sans_);
  TextRecord r = New("hello world", 4, int16(w - 2), sans_);
  TUpdateTextLayout(r);
  EXPECT_EQ(Starts(r), (std::vector<uInt32>{0, 6}));
  TDispose(r);
  r = New("hello world", 1, int16(w - 2), sans_);
  TUpdateTextLayout(r);
  ASSERT_EQ(TGetLineCount(r), 2);
  EXPECT_EQ(Starts(r)[1], 10u);
  TDispose(r);
}

TEST_F(TextRecTest, DisplayForms) {
  struct Case {
    uInt32 mode;
    std::string in, out;
  } cases[] = {
      {kTModeHex, "\x01\xAB\x02\x03\xFF", "01AB 0203 FF"},
      {kTModeHex, "\x10\x20", "1020 "},
      {kTModePassword, "abc", "***"},
      {kTModePassword, "a\rb", "*\r*"},
  };
  for (const Case& c : cases) {
    int32 n = int32(c.in.size());
    uInt8* s = TDisplayString(c.mode, reinterpret_cast<const uInt8*>(c.in.data()), &n, mono_);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s), size_t(n)), c.out);
    EXPECT_EQ(DZDisposePtr(s), kNoErr);
  }
  int32 n = 4;
  EXPECT_EQ(TDisplayString(4, reinterpret_cast<const uInt8*>("abcd"), &n, mono_), nullptr);
  uInt8* m = TMeasureCopy(reinterpret_cast<const uInt8*>("a\tb\0c"), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m), 5), "a b c");
  EXPECT_EQ(DZDisposePtr(m), kNoErr);
}

// Replaces count characters at at by ins in place, the way the editing calls do: the text handle
// changed, the later runs moved with their characters (inserted text continues the style
// before it), the runs compacted and the change reported.
bool Replace(TextRecord r, int32 at, int32 count, const std::string& ins) {
  Handle t = TGetText(r);
  int32 n = int32(*reinterpret_cast<uInt32*>(*t)), k = int32(ins.size());
  if (k > count && AZSetHandleSize(t, 4 + n - count + k) != kNoErr) return false;
  memmove(*t + 4 + at + k, *t + 4 + at + count, size_t(n - at - count));
  memcpy(*t + 4 + at, ins.data(), size_t(k));
  *reinterpret_cast<uInt32*>(*t) = uInt32(n - count + k);
  if (k < count && AZSetHandleSize(t, 4 + n - count + k) != kNoErr) return false;
  for (uInt32 i = 1; i < D(r)->runCount; ++i) {
    int32 s = int32(R(r)[i].start);
    if (s >= at + count) s += k - count;
    else if (s > at) s = at + k;
    R(r)[i].start = uInt32(s);
  }
  TCompactRuns(r);
  TMarkChanged(r, at, count, k);
  return true;
}

// Incremental layout against a fresh full layout of a copy, over seeded random edits.
TEST_F(TextRecTest, IncrementalLayoutEqualsFullLayout) {
  const char* pieces[] = {"word", "a",  "longerword", " ",   "  ",  "\t",
                          "\r",   "\n", "\r\n",       "x,y", "p/q", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
  uInt32 modes[] = {1, 4, 2, 4 | kTModePassword, 1 | kTModeHex};
  for (uInt32 seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    for (uInt32 mode : modes) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " mode " << mode);
      std::string text;
      for (int i = 0; i < 60; ++i) text += pieces[rng() % 12];
      TextRecord r = New(text, mode, int16(60 + rng() % 100), (seed & 1) ? sans_ : mono_, 30000);
      TUpdateTextLayout(r);
      for (int step = 0; step < 25; ++step) {
        int32 n = int32(Text(r).size());
        int32 kind = int32(rng() % 4);
        int32 at = n ? int32(rng() % uInt32(n + 1)) : 0;
        SCOPED_TRACE(testing::Message() << "step " << step << " edit " << kind << " at " << at);
        if (kind == 0 || n == 0) {
          ASSERT_TRUE(Replace(r, at, 0, pieces[rng() % 12]));
        } else if (kind == 1) {
          int32 len = int32(rng() % 8);
          ASSERT_TRUE(Replace(r, at, len > n - at ? n - at : len, ""));
        } else if (kind == 2) {  // restyle
          int32 len = int32(rng() % 10);
          if (len > n - at) len = n - at;
          TSetSelection(r, at, at + len);
          if (rng() % 2) TSetFont(r, (rng() % 2) ? sans_ : mono_, kFontMaskFace, 0);
          else TSetForeColor(r, rng() % 2 ? 0xFF0000 : 0);
          TSetSelection(r, 0, 0);
        } else {  // several edits before one layout
          TMarkChanged(r, at, 0, 0);
          ASSERT_TRUE(Replace(r, at, 0, "zz"));
          ASSERT_TRUE(Replace(r, 0, 1, ""));
        }
        TSetSelection(r, 0, 0);
        TUpdateTextLayout(r);
        TextRecord copy = TDuplicate(r, 0);
        TUpdateTextLayout(copy);
        std::vector<TextLine> a = LinesOf(r), b = LinesOf(copy);
        ASSERT_EQ(a.size(), b.size()) << "step " << step;
        for (size_t i = 0; i < a.size(); ++i) {
          ASSERT_EQ(a[i].start, b[i].start) << "step " << step << " line " << i;
          ASSERT_EQ(a[i].height, b[i].height) << "step " << step << " line " << i;
          ASSERT_EQ(a[i].width, b[i].width) << "step " << step << " line " << i;
          ASSERT_EQ(a[i].trimmed, b[i].trimmed) << "step " << step << " line " << i;
        }
        ASSERT_EQ(D(r)->bounds.bottom, D(copy)->bounds.bottom) << "step " << step;
        ASSERT_EQ(D(r)->bounds.right, D(copy)->bounds.right) << "step " << step;
        TDispose(copy);
      }
      TDispose(r);
    }
  }
}

// Restyles that change how lines measure without changing their characters' runs in the marked
// range: the layout afterwards equals a fresh copy's.
TEST_F(TextRecTest, RestylesLayOutLikeAFreshCopy) {
  std::string hex;
  for (int i = 0; i < 41; ++i) hex += char(i);
  struct Case {
    const char* name;
    std::string text;
    uInt32 mode;
    int32 width;
    int32 s, e;  // the selection restyled
    bool font;   // TSetFont to the proportional face, else TSetForeColor red
  } cases[] = {
      {"caret in a single-style text: the whole text's font", "hello world again", 4, 1 + 8 * adv_, 3, 3, true},
      {"colour from an odd byte of a hex line", "\x01\x02\x03\x04\x05\x06", 1 | kTModeHex, 200, 3, 5, false},
      {"colour runs keep a fixed-width hex text's bytes per line", hex, 1 | kTModeHex, 139, 21, 30, false},
      {"a second face ends the fixed-width arithmetic", hex, 1 | kTModeHex, 139, 21, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextRecord r = New(c.text, c.mode, int16(c.width), mono_);
    TUpdateTextLayout(r);
    TSetSelection(r, c.s, c.e);
    if (c.font) TSetFont(r, sans_, kFontMaskFace, 0);
    else TSetForeColor(r, 0xFF0000);
    TSetSelection(r, 0, 0);
    TUpdateTextLayout(r);
    TextRecord copy = TDuplicate(r, 0);
    TUpdateTextLayout(copy);
    std::vector<TextLine> a = LinesOf(r), b = LinesOf(copy);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].start, b[i].start) << i;
      EXPECT_EQ(a[i].width, b[i].width) << i;
      EXPECT_EQ(a[i].height, b[i].height) << i;
    }
    TDispose(copy);
    TDispose(r);
  }
  // Hex digits group by byte pairs of the text whatever the runs: the same width either way.
  TextRecord r = New("\x01\x02\x03\x04\x05\x06", kTModeHex, 200, mono_);
  int32 before = TTextRangeWidth(r, 0, 6);
  TSetSelection(r, 3, 5);
  TSetForeColor(r, 0xFF0000);
  EXPECT_EQ(TTextRangeWidth(r, 0, 6), before);
  EXPECT_EQ(before, WidthOf("0102 0304 0506 ", mono_));
  TDispose(r);
}

TEST_F(TextRecTest, OneCharacterInAWrappedTextRemeasuresFewLines) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "lorem ipsum dolor ";
  TextRecord r = New(text, 4, 200, sans_, 30000);
  TUpdateTextLayout(r);
  int32 lines = TGetLineCount(r);
  ASSERT_GT(lines, 50);
  int32 at = int32(text.size() / 2);
  Handle t = TGetText(r);
  int32 n = int32(text.size());
  ASSERT_EQ(AZSetHandleSize(t, 4 + n + 1), kNoErr);
  memmove(*t + 4 + at + 1, *t + 4 + at, size_t(n - at));
  (*t)[4 + at] = 'x';
  *reinterpret_cast<uInt32*>(*t) = uInt32(n + 1);
  TMarkChanged(r, at, 0, 1);
  std::vector<uInt32> before = Starts(r);
  TUpdateTextLayout(r);
  int32 first = 0, made = 0;
  TLastLayoutRange(&first, &made);
  int32 holder = 0;
  for (size_t i = 0; i < before.size(); ++i)
    if (int32(before[i]) <= at) holder = int32(i);
  EXPECT_EQ(first, holder - 1);
  EXPECT_LE(made, 4);
  EXPECT_EQ(TGetLineCount(r), lines);
  TDispose(r);
}

// A whole new text set over the old one lays out only the lines between what the two share at
// their start and end, and ends with the lines a fresh layout of the new text gives: a text
// appended to on every display costs its new lines, not all of it.
TEST_F(TextRecTest, ANewTextRemeasuresOnlyTheLinesItChanges) {
  std::string rows;
  for (int i = 0; i < 300; ++i) rows += "row " + std::to_string(i) + " of the table\n";
  std::string words;
  for (int i = 0; i < 200; ++i) words += "lorem ipsum dolor ";
  struct Case {
    const char* name;
    uInt32 mode;
    std::string before, after;
    int32 most;  // lines the new layout may measure
  } cases[] = {
      {"a row appended to a text of hard lines", 1, rows, rows + "row 300 of the table\n", 3},
      {"a row appended after a text without a final break", 1, rows + "row 300", rows + "row 300 and more\n", 3},
      {"a word changed in the middle of wrapped lines", 4, words, words.substr(0, 1800) + "XX" + words.substr(1802), 4},
      {"the last row taken off", 1, rows, rows.substr(0, rows.size() - 21), 3},
      {"a word inserted at the start", 4, words, "new " + words, 1 << 20},
      {"a shorter text in place of a long one", 1, rows, "one\ntwo", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextRecord r = New(c.before, c.mode, 200, sans_, 30000);
    TUpdateTextLayout(r);
    ASSERT_EQ(TSetText(r, reinterpret_cast<const uInt8*>(c.after.data()), uInt32(c.after.size())), kNoErr);
    TUpdateTextLayout(r);
    int32 first = 0, made = 0;
    TLastLayoutRange(&first, &made);
    EXPECT_LE(made, c.most);
    TextRecord fresh = New(c.after, c.mode, 200, sans_, 30000);
    TUpdateTextLayout(fresh);
    const std::vector<TextLine> a = LinesOf(r), b = LinesOf(fresh);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].start, b[i].start) << i;
      EXPECT_EQ(a[i].width, b[i].width) << i;
      EXPECT_EQ(a[i].height, b[i].height) << i;
    }
    EXPECT_EQ(D(r)->bounds.bottom - D(r)->bounds.top, D(fresh)->bounds.bottom - D(fresh)->bounds.top);
    TDispose(fresh);
    TDispose(r);
  }
  // A styled text is laid out whole: its runs go, and with them the fonts its lines had.
  TextRecord r = New(rows, 1, 200, mono_, 30000);
  TSetSelection(r, 0, 5);
  TSetFont(r, sans_, kFontMaskFace, 0);
  TUpdateTextLayout(r);
  const std::string more = rows + "row 300\n";
  ASSERT_EQ(TSetText(r, reinterpret_cast<const uInt8*>(more.data()), uInt32(more.size())), kNoErr);
  TUpdateTextLayout(r);
  int32 first = -1, made = 0;
  TLastLayoutRange(&first, &made);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(made, TGetLineCount(r));
  TDispose(r);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// ---- Positions and scrolling ----

TEST_F(TextRecTest, PointsAndOffsets) {
  // Two soft lines "hello " and "world", then a hard line "ab".
  TextRecord r = New("hello world\nab", 4, int16(1 + 8 * adv_), mono_);
  TUpdateTextLayout(r);
  ASSERT_EQ(Starts(r), (std::vector<uInt32>{0, 6, 12}));
  const LongRect b = D(r)->bounds;
  int32 lh = LinesOf(r)[0].height;
  auto pt = [](int32 h, int32 v) { return uInt32(uInt16(h)) << 16 | uInt16(v); };
  struct Case {
    int32 h, v, offset;
  } cases[] = {
      {b.left - 30, b.top + 1, 0},                   // left of the line: its start
      {b.left + 2 * adv_ + 1, b.top + 1, 2},         // nearer boundary
      {b.left + 2 * adv_ + adv_ - 1, b.top + 1, 3},  // nearer boundary on the other side
      {b.right + 40, b.top + lh + 1, 11},            // right of "world": its end before the break
      {b.left, b.top - 5, 0},                        // above the text
      {b.left, b.bottom + 5, 14},                    // below it
  };
  for (const Case& c : cases) EXPECT_EQ(TPointToOffset(r, pt(c.h, c.v), 0), c.offset) << c.h << "," << c.v;
  // Offset 6 begins a soft line: with flag 0x400 clear it is shown at the end of the first line.
  D(r)->flags &= ~kTextCaretNextLine;
  uInt32 p = TOffsetToPoint(r, 6, 1);
  EXPECT_EQ(int16(p >> 16), b.left + LinesOf(r)[0].width);
  EXPECT_EQ(int16(p & 0xFFFF), b.top + LinesOf(r)[0].ascent);
  D(r)->flags |= kTextCaretNextLine;
  p = TOffsetToPoint(r, 6, 1);
  EXPECT_EQ(int16(p >> 16), b.left);
  EXPECT_EQ(int16(p & 0xFFFF), b.top + lh + LinesOf(r)[1].ascent);
  // After a hard break the offset stays on its own line.
  D(r)->flags &= ~kTextCaretNextLine;
  p = TOffsetToPoint(r, 12, 1);
  EXPECT_EQ(int16(p >> 16), b.left);
  TDispose(r);
}

TEST_F(TextRecTest, ScrollCommandsAndUnits) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line\r";
  TextRecord r = New(text, 4, 100, mono_, 50);
  TUpdateTextLayout(r);
  int32 lh = LinesOf(r)[0].height;
  LongRect& b = D(r)->bounds;
  const Rect f = D(r)->frame;
  int32 total = b.bottom - b.top;
  // Cut the top line by 5 pixels: line up scrolls by 5.
  LongRectOffset(&b, 0, -(3 * lh + 5));
  TScrollCmd(r, 2, 0);
  EXPECT_EQ(b.top, f.top - 3 * lh);
  // Line down from an uncut top: one line.
  TScrollCmd(r, 3, 0);
  EXPECT_EQ(b.top, f.top - 4 * lh);
  // An absolute position past the range: the end of the text.
  TScrollCmd(r, int32(0x80000000u | 100000), 0);
  EXPECT_EQ(b.bottom, f.bottom);
  TScrollCmd(r, int32(0x80000000u), 0);
  EXPECT_EQ(b.top, f.top);
  (void)total;
  // TScrollToLine: how 3 on a visible line does nothing; how 1 puts the line at the top.
  EXPECT_EQ(TScrollToLine(r, 1, 3, 0), 0);
  EXPECT_EQ(TScrollToLine(r, 5, 1, 0), -5 * lh);
  EXPECT_EQ(b.top, f.top - 5 * lh);
  TDispose(r);
  // A text shorter than its frame does not scroll vertically.
  r = New("one\rtwo", 4, 100, mono_, 200);
  TUpdateTextLayout(r);
  int32 top = D(r)->bounds.top;
  for (int32 cmd : {2, 3, 6, 7}) TScrollCmd(r, cmd, 0);
  EXPECT_EQ(D(r)->bounds.top, top);
  EXPECT_EQ(TScrollToLine(r, 1, 1, 0), 0);
  TDispose(r);
}

TEST_F(TextRecTest, PointsInTextAndItsBars) {
  TextRecord r = New("abc", 4 | kTModeVScroll, 100, mono_, 50);
  const Rect f = D(r)->frame;
  auto pt = [](int32 h, int32 v) { return uInt32(uInt16(h)) << 16 | uInt16(v); };
  EXPECT_EQ(TPtInText(r, pt(f.right + 2, f.top + 5)), 1);  // even for a display-only text
  EXPECT_EQ(TPtInText(r, pt(f.left + 2, f.top + 5)), 4);
  EXPECT_EQ(TPtInText(r, pt(f.left - 2, f.top + 5)), 0);
  TSetMode(r, 4 | kTModeVScroll | 0x400, 0);
  EXPECT_EQ(TPtInText(r, pt(f.left + 2, f.top + 5)), 3);
  TDispose(r);
}

// ---- Drawing into a 24-bit offscreen ----

class TextDrawTest : public drawtest::ImageTableTest {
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
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &off_), kNoErr);
    ISetPort(off_, window_);
    IClearImage(off_);
    testkit::ClearAlerts();
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    EXPECT_EQ(IDispose(off_), kNoErr);
    TDisposeFont(mono_);
    drawtest::ImageTableTest::TearDown();
  }
  // The leftmost and rightmost columns holding ink (a pixel that is not white), -1 when none.
  static std::pair<int32, int32> Ink(const std::vector<uInt32>& px) {
    int32 lo = -1, hi = -1;
    for (int32 y = 0; y < kH; ++y)
      for (int32 x = 0; x < kW; ++x)
        if (px[size_t(y * kW + x)] != 0xFFFFFF) {
          if (lo < 0 || x < lo) lo = x;
          if (x > hi) hi = x;
        }
    return {lo, hi};
  }
  std::pair<int32, int32> BoxInk(const std::string& s, uInt32 mode, Rect box) {
    IClearImage(off_);
    (void)TBox(&box, mode, reinterpret_cast<uInt8*>(const_cast<char*>(s.data())), uInt32(s.size()), mono_, 0,
               kTransparent, 0, 0xFFFFFF);
    return Ink(drawtest::ReadPort(kW, kH));
  }
  static constexpr int16 kW = 120, kH = 40;
  ImageNumber off_ = 0;
  FontNumber mono_ = -1;
};

TEST_F(TextDrawTest, BoxAlignment) {
  Rect box{5, 10, 25, 50};  // 40 wide
  int32 w = WidthOf("ab", mono_);
  auto left = BoxInk("ab", 0, box), centred = BoxInk("ab", 0x20, box), right = BoxInk("ab", 0x10, box);
  ASSERT_GE(left.first, 0);
  // The same string moves by the alignment offsets exactly: (40 - w) / 2 and 40 - w.
  EXPECT_EQ(centred.first - left.first, (40 - w) / 2);
  EXPECT_EQ(right.first - left.first, 40 - w);
  // Trailing blanks are not counted for right and centred alignment.
  EXPECT_EQ(BoxInk("ab  \t", 0x10, box), right);
  EXPECT_EQ(BoxInk("ab ", 0x20, box), centred);
  // Kind 8 ends one pixel further left when right aligned; left aligned the kinds agree.
  auto right8 = BoxInk("ab", 0x18, box);
  EXPECT_EQ(right8.first, right.first - 1);
  EXPECT_EQ(BoxInk("ab", 8, box), left);
  // Ink stays inside the box.
  EXPECT_GE(left.first, box.left);
  EXPECT_LT(right.second, box.right);
  // No characters and a transparent back: nothing.
  EXPECT_EQ(BoxInk("", 0x10, box), std::make_pair(-1, -1));
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(TextDrawTest, FastAndFullPathsDrawTheSamePixels) {
  Rect frame{5, 10, 25, 110};
  std::string s = "Quarvex text";
  TextRecord r = TNew(&frame, 4, reinterpret_cast<const uInt8*>(s.data()), uInt32(s.size()), mono_, 0, kTransparent);
  IClearImage(off_);
  (void)TDraw(r);  // one line, one style: drawn through the box
  std::vector<uInt32> fast = drawtest::ReadPort(kW, kH);
  EXPECT_NE(Ink(fast).first, -1);
  IClearImage(off_);
  TUpdateTextLayout(r);
  TDrawLines(r);
  std::vector<uInt32> full = drawtest::ReadPort(kW, kH);
  EXPECT_EQ(fast, full);
  auto ink = Ink(full);
  EXPECT_GE(ink.first, frame.left);
  EXPECT_LT(ink.second, frame.right);
  TDispose(r);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// A sheet of records: wrapped texts in the three alignments, a two-colour two-face text on an
// opaque back, a password, a hex and a disabled text. Ink stays inside each frame and each
// run's colour inside its characters' span.
TEST_F(TextDrawTest, SheetOfRecords) {
  constexpr int16 W = 360, Hgt = 150;
  Rect all{0, 0, Hgt, W};
  ImageNumber sheet = 0;
  ASSERT_EQ(INewOffscreen(window_, &all, 24, &sheet), kNoErr);
  ISetPort(sheet, window_);
  IClearImage(sheet);
  FontNumber sans = Font("DejaVu Sans", 13);
  const std::string words = "The quick brown fox jumps over the dog";
  struct Item {
    Rect frame;
    uInt32 mode;
    std::string text;
    uInt32 back;
  } items[] = {
      {{5, 5, 75, 105}, 4, words, kTransparent},
      {{5, 125, 75, 225}, 4 | kTModeCenter, words, kTransparent},
      {{5, 245, 75, 345}, 4 | kTModeRight, words, kTransparent},
      {{85, 5, 105, 215}, 4, "red mono blue sans", 0xFFFFCC},
      {{85, 245, 105, 345}, 4 | kTModePassword, "secret", kTransparent},
      {{115, 5, 135, 215}, 1 | kTModeHex, std::string("\x01\xAB\x02\x03\xFF", 5), kTransparent},
      {{115, 245, 135, 345}, kTModeDisabled, "disabled", kTransparent},
  };
  std::vector<TextRecord> recs;
  for (const Item& it : items) {
    TextRecord r = TNew(&it.frame, it.mode, reinterpret_cast<const uInt8*>(it.text.data()), uInt32(it.text.size()),
                        mono_, 0, it.back);
    ASSERT_NE(r, nullptr);
    recs.push_back(r);
  }
  TextRecord two = recs[3];
  TSetSelection(two, 0, 8);
  TSetForeColor(two, 0xFF0000);
  TSetSelection(two, 9, 18);
  TSetForeColor(two, 0x0000FF);
  TSetFont(two, sans, kFontMaskFace, 0);
  TSetSelection(two, 0, 0);
  for (TextRecord r : recs) (void)TDraw(r);
  std::vector<uInt32> px = drawtest::ReadPort(W, Hgt);
  panelkit::OffscreenDIB shot(W, Hgt);
  BitBlt(shot.DC(), 0, 0, W, Hgt, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("text-records"));
  auto at = [&](int32 x, int32 y) { return px[size_t(y * W + x)]; };
  // Ink only inside the frames, and some inside each.
  std::vector<int32> ink(std::size(items), 0);
  for (int32 y = 0; y < Hgt; ++y)
    for (int32 x = 0; x < W; ++x) {
      if (at(x, y) == 0xFFFFFF) continue;
      int32 in = -1;
      for (size_t i = 0; i < std::size(items); ++i) {
        const Rect& f = items[i].frame;
        if (x >= f.left && x < f.right && y >= f.top && y < f.bottom) in = int32(i);
      }
      ASSERT_GE(in, 0) << x << "," << y;
      ++ink[size_t(in)];
    }
  for (size_t i = 0; i < std::size(items); ++i) EXPECT_GT(ink[i], 20) << i;
  // The opaque back fills its frame to the edges.
  const Rect& f2 = items[3].frame;
  EXPECT_EQ(at(f2.left, f2.top), 0xFFFFCCu);
  EXPECT_EQ(at(f2.right - 1, f2.bottom - 1), 0xFFFFCCu);
  // Red only over "red mono", blue only from "blue sans" on; black nowhere in that record.
  const int32 redEnd = f2.left + WidthOf("red mono", mono_), blueStart = f2.left + WidthOf("red mono ", mono_);
  int32 reds = 0, blues = 0;
  for (int32 y = f2.top; y < f2.bottom; ++y)
    for (int32 x = f2.left; x < f2.right; ++x) {
      uInt32 c = at(x, y);
      int32 r = int32(c >> 16), g = int32((c >> 8) & 0xFF), b = int32(c & 0xFF);
      if (r > 160 && g < 110 && b < 110) {
        ++reds;
        EXPECT_LT(x, redEnd) << x << "," << y;
      }
      if (b > 160 && r < 110 && g < 110) {
        ++blues;
        EXPECT_GE(x, blueStart) << x << "," << y;
      }
      EXPECT_FALSE(r < 60 && g < 60 && b < 60) << x << "," << y;
    }
  EXPECT_GT(reds, 10);
  EXPECT_GT(blues, 10);
  // The disabled text is drawn grey: no dark ink.
  const Rect& fd = items[6].frame;
  for (int32 y = fd.top; y < fd.bottom; ++y)
    for (int32 x = fd.left; x < fd.right; ++x) ASSERT_GE(at(x, y) & 0xFF, 0xA0u) << x << "," << y;
  for (TextRecord r : recs) TDispose(r);
  TDisposeFont(sans);
  ISetPort(off_, window_);
  EXPECT_EQ(IDispose(sheet), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty()) << drawtest::FirstAlert();
}

}  // namespace
