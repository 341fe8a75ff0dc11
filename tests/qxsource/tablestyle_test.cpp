// Table cell styles and selection states: how a cell's style is resolved from the style list
// (all cells, then rows, then columns, then single cells, the later winning), what a merge
// reports, where the font list's entries and the selection's cells are.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "instr.h"
#include "memory.h"
#include "objmsg.h"
#include "panelobj.h"
#include "table.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

constexpr int32 kState = 200;  // the state record's offset in the test's data space
constexpr RGBColor kGreen = 0x00FF00, kClear = 0x1000000;

CellStyle Style(int32 row, int32 col, uInt32 flags, uInt32 text = 0, uInt32 back = 0, int32 width = 0, int32 height = 0,
                uInt32 font = 0) {
  CellStyle s{};
  s.row = row;
  s.col = col;
  s.font = font;
  s.textColor = text;
  s.backColor = back;
  s.width = width;
  s.height = height;
  s.flags = flags;
  return s;
}

// A table on a VI's panel whose state record lies in a data space of the test's own, with the
// style list given.
class TableStyleTest : public testing::Test {
 public:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  }
  void SetUp() override {
    testkit::ClearAlerts();
    vi_ = NewVICore(kVIKindDialog, nullptr, kNoIcon);
    ASSERT_NE(vi_, nullptr);
    heap_ = (*vi_)->panelHeap;
    top_ = HeapRoot(heap_)->top;
    ds_ = DZNewHandleClear(kState + 64);
    ASSERT_NE(ds_, nullptr);
    saved_ = PanelObj<FrontPanelObject>(heap_, top_)->dataSpace;
    PanelObj<FrontPanelObject>(heap_, top_)->dataSpace = ds_;
    table_ = ObjNew(heap_, int32(sizeof(TableObject)), kClassTable);
    ASSERT_NE(table_, 0u);
    PanelObj<TableObject>(heap_, table_)->itemOffset = kState;
  }
  void TearDown() override {
    if (styles_ != nullptr) DZDisposeHandle(styles_);
    if (fonts_ != nullptr) AZDisposeHandle(fonts_);
    PanelObj<TableObject>(heap_, table_)->words48[5] = 0;
    PanelObj<FrontPanelObject>(heap_, top_)->dataSpace = saved_;
    DZDisposeHandle(ds_);
    (void)CloseVI(vi_, 0, 0, 0);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts().front();
  }
  // The style list: a count, then the records; claimed overrides the count.
  void SetStyles(const std::vector<CellStyle>& records, int32 claimed = -1) {
    styles_ = DZNewHandle(int32(4 + records.size() * sizeof(CellStyle)));
    ASSERT_NE(styles_, nullptr);
    const int32 n = claimed >= 0 ? claimed : int32(records.size());
    std::memcpy(*styles_, &n, 4);
    if (!records.empty()) std::memcpy(*styles_ + 4, records.data(), records.size() * sizeof(CellStyle));
    std::memcpy(*ds_ + kState + kTSStyles, &styles_, sizeof styles_);
  }
  void SetFonts(const std::vector<uInt32>& list) {
    fonts_ = AZNewHandle(int32(4 + 4 * list.size()));
    ASSERT_NE(fonts_, nullptr);
    const uInt32 n = uInt32(list.size());
    std::memcpy(*fonts_, &n, 4);
    std::memcpy(*fonts_ + 4, list.data(), 4 * list.size());
    PanelObj<TableObject>(heap_, table_)->words48[5] = uInt32(uintptr_t(fonts_));
  }
  CellStyle Resolved(int32 row, int32 col) {
    CellStyle s = Style(row, col, 0);
    TableResolveStyle(heap_, table_, &s);
    return s;
  }

  VIRecordHandle vi_ = nullptr;
  ObjHeap heap_ = nullptr;
  ObjID top_ = 0, table_ = 0;
  Handle ds_ = nullptr, saved_ = nullptr, styles_ = nullptr, fonts_ = nullptr;
};

// The defaults, a row's text colour, a column's text colour and width, a cell's background and
// another cell's text colour: a column beats a row, a cell beats both, headers take their
// column's or row's records like any cell.
TEST_F(TableStyleTest, ACellTakesTheMostParticularRecordOfEachField) {
  SetStyles({Style(-2, -2, 0x7F, 1, kClear, 60, 18), Style(2, -2, kCellTextColor, 2),
             Style(-2, 3, kCellTextColor | kCellWidth, 3, 0, 80), Style(2, 3, kCellBackColor, 0, kGreen),
             Style(1, 1, kCellTextColor, 5)});
  const struct {
    int32 row, col;
    uInt32 text, back;
    int32 width;
  } kCases[] = {
      {0, 0, 1, kClear, 60}, {2, 0, 2, kClear, 60},  {0, 3, 3, kClear, 80},  {2, 3, 3, kGreen, 80},
      {1, 1, 5, kClear, 60}, {-1, 3, 3, kClear, 80}, {2, -1, 2, kClear, 60}, {-1, -1, 1, kClear, 60},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "cell (" << c.row << ", " << c.col << ")");
    const CellStyle s = Resolved(c.row, c.col);
    EXPECT_EQ(s.textColor, c.text);
    EXPECT_EQ(s.backColor, c.back);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, 18);
    EXPECT_EQ(s.flags, 0x7Fu);
    EXPECT_EQ(s.row, c.row);
    EXPECT_EQ(s.col, c.col);
  }
}

// Only the flagged fields are taken; their change is reported (colours 0x100, the others
// 0x10000) and the flags join the target's.
TEST_F(TableStyleTest, AMergeTakesTheFlaggedFieldsAndReportsWhatChanged) {
  const CellStyle base = Style(-2, -2, 0x7F, 1, 2, 60, 18, 0);
  const CellStyle src = Style(4, 5, 0, 9, 2, 70, 18, 3);
  const struct {
    uInt32 flags, changed;
  } kCases[] = {
      {0, 0},
      {kCellBackColor | kCellHeight, 0},
      {kCellTextColor, 0x100},
      {kCellWidth, 0x10000},
      {kCellFont | kCellTextColor, 0x10100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    CellStyle dst = Style(-2, -2, 0, 1, 2, 60, 18, 0);
    EXPECT_EQ(MergeCellStyle(&src, &dst, c.flags), c.changed);
    EXPECT_EQ(dst.flags, c.flags);
    EXPECT_EQ(dst.textColor, (c.flags & kCellTextColor) ? src.textColor : base.textColor);
    EXPECT_EQ(dst.width, (c.flags & kCellWidth) ? src.width : base.width);
    EXPECT_EQ(dst.font, (c.flags & kCellFont) ? src.font : base.font);
    EXPECT_EQ(dst.row, -2) << "the key stays";
  }
}

// The font index names an entry of the font list; an index it does not hold gives the
// application font.
TEST_F(TableStyleTest, TheFontIndexNamesTheFontListsEntry) {
  SetStyles({Style(-2, -2, 0x7F, 0, kClear, 60, 18, 0), Style(-2, 1, kCellFont, 0, 0, 0, 0, 1),
             Style(-2, 2, kCellFont, 0, 0, 0, 0, 5)});
  SetFonts({11, 12});
  const struct {
    int32 col;
    FontNumber font;
  } kCases[] = {{0, 11}, {1, 12}, {2, StandardFontNumbers[kStdAppFont]}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.col);
    CellStyle s = Style(0, c.col, 0);
    TableGetCellInfo(heap_, table_, &s);
    EXPECT_EQ(FontNumber(s.font), c.font);
  }
}

// A style list that claims more records than its handle holds is read as none: nothing is
// resolved, a debug line says so, nothing reports a failure.
TEST_F(TableStyleTest, AStyleListLongerThanItsHandleIsNone) {
  SetStyles({Style(-2, -2, 0x7F, 1, kClear, 60, 18)}, 40);
  testkit::DebugCapture debug;
  EXPECT_EQ(Resolved(0, 0).flags, 0u);
  ASSERT_EQ(debug.Lines().size(), 1u);
  EXPECT_NE(debug.Lines()[0].find("style list of 40 records"), std::string::npos);
}

// A cell against a selection whose ends come in either order: the insertion point, a column
// range of one row, a row range of one column, a block.
TEST(TableSelStateTest, TheSelectionsShapeGivesTheCellsState) {
  const struct {
    int32 sel[4];
    int32 row, col, state;
  } kCases[] = {
      {{2, 3, 2, 3}, 2, 3, 1}, {{2, 3, 2, 3}, 2, 4, 0},  // an empty range: the insertion point
      {{1, 0, 1, 3}, 1, 2, 2}, {{1, 3, 1, 0}, 1, 0, 2}, {{1, 0, 1, 3}, 1, 3, 0}, {{1, 0, 1, 3}, 2, 1, 0},
      {{0, 2, 4, 2}, 3, 2, 3}, {{4, 2, 0, 2}, 0, 2, 3}, {{0, 2, 4, 2}, 4, 2, 0}, {{1, 1, 3, 3}, 2, 2, 4},
      {{3, 3, 1, 1}, 1, 1, 4}, {{1, 1, 3, 3}, 3, 2, 0}, {{1, 1, 3, 3}, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "(" << c.row << ", " << c.col << ") in {" << c.sel[0] << ", " << c.sel[1] << ", "
                                    << c.sel[2] << ", " << c.sel[3] << "}");
    EXPECT_EQ(TableCellSelState(c.row, c.col, c.sel), c.state);
  }
}

}  // namespace

namespace {

// A table blinks on its own while some style record blinks its cells (flag 0x40 with the blink
// value 121); other values, an unflagged blink and no list at all leave no cell blinking.
TEST_F(TableStyleTest, ACellBlinksWhileAStyleRecordBlinksIt) {
  EXPECT_EQ(TableNoCellBlinks(heap_, table_), 1);  // no style list
  CellStyle blinking = Style(1, 2, kCellBlink);
  blinking.blink = kCellBlinking;
  CellStyle unflagged = Style(0, 0, kCellTextColor);
  unflagged.blink = kCellBlinking;
  CellStyle other = Style(0, 1, kCellBlink);
  other.blink = 1;
  const struct {
    const char* what;
    std::vector<CellStyle> styles;
    int32 none;
  } kCases[] = {
      {"one blinking cell after others", {Style(-2, -2, 0x3F, 1, kClear, 60, 18), unflagged, blinking}, 0},
      {"a blink value without its flag", {unflagged}, 1},
      {"a flagged blink of another value", {other}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetStyles(c.styles);
    EXPECT_EQ(TableNoCellBlinks(heap_, table_), c.none);
    DZDisposeHandle(styles_);
    styles_ = nullptr;
    std::memset(*ds_ + kState + kTSStyles, 0, sizeof styles_);
  }
}

}  // namespace

namespace {

constexpr RGBColor kRed = 0xFF0000, kBlue = 0x0000FF;
const CellStyle kDefaults = Style(-2, -2, 0x7F, 1, kClear, 60, 18, 0);

// Changes of the style list as operation sequences: the records left (key and flags) and what the
// cells resolve to.
class TableStoreTest : public TableStyleTest {
 public:
  std::vector<CellStyle> Records() {
    int32 n = 0;
    std::memcpy(&n, *styles_, 4);
    std::vector<CellStyle> out(static_cast<size_t>(n));
    std::memcpy(out.data(), *styles_ + 4, out.size() * sizeof(CellStyle));
    return out;
  }
  // The records' keys and flags as "(row,col):flags ..." in list order.
  std::string Keys() {
    std::string s;
    for (const CellStyle& r : Records())
      s.append("(").append(std::to_string(r.row)).append(",").append(std::to_string(r.col)).append("):").append(std::to_string(r.flags)).append(" ");
    return s;
  }
  uInt32 SetText(int32 row, int32 col, RGBColor color) {
    const CellStyle s = Style(row, col, 0, color);
    return SetTableCellStyle(heap_, table_, &s, kCellTextColor, 0);
  }
};

TEST_F(TableStoreTest, AChangeIsStoredInTheFewestRecordsThatShowIt) {
  const struct {
    const char* what;
    std::vector<CellStyle> before;
    std::function<uInt32(TableStoreTest*)> change;
    std::string keys;
    struct {
      int32 row, col;
      RGBColor text;
    } cell;
    uInt32 bits;
  } kCases[] = {
      {"a row's colour over a column's own makes the crossing cell's record",
       {kDefaults, Style(-2, 3, kCellTextColor, kBlue)},
       [](TableStoreTest* t) { return t->SetText(2, -2, kRed); },
       "(-2,-2):127 (2,-2):4 (-2,3):4 (2,3):4 ",
       {2, 3, kRed},
       0x100},
      {"a column's colour over a row's own makes none (the column wins)",
       {kDefaults, Style(2, -2, kCellTextColor, kRed)},
       [](TableStoreTest* t) { return t->SetText(-2, 3, kBlue); },
       "(-2,-2):127 (2,-2):4 (-2,3):4 ",
       {2, 3, kBlue},
       0x10100},
      {"a column's colour clears its cells' own",
       {kDefaults, Style(1, 3, kCellTextColor | kCellWidth, kRed, 0, 90), Style(1, 4, kCellTextColor, kRed)},
       [](TableStoreTest* t) { return t->SetText(-2, 3, kBlue); },
       "(-2,-2):127 (-2,3):4 (1,3):16 (1,4):4 ",
       {1, 3, kBlue},
       0x100},
      {"the colour of all cells clears every other record's",
       {kDefaults, Style(2, -2, kCellTextColor | kCellWidth, kRed, 0, 70), Style(-2, 3, kCellTextColor, kBlue),
        Style(1, 1, kCellTextColor, kBlue)},
       [](TableStoreTest* t) { return t->SetText(-2, -2, kGreen); },
       "(-2,-2):127 (2,-2):16 ",
       {1, 1, kGreen},
       0x10100},
      {"a background a cell inherits leaves no record",
       {kDefaults, Style(-2, 3, kCellBackColor, 0, kGreen)},
       [](TableStoreTest* t) {
         const CellStyle s = Style(2, 3, 0, 0, kGreen);
         return SetTableCellStyle(t->heap_, t->table_, &s, kCellBackColor, 0);
       },
       "(-2,-2):127 (-2,3):8 ",
       {2, 3, 1},
       0x10000},
      {"records are kept in the order of precedence",
       {kDefaults},
       [](TableStoreTest* t) {
         return t->SetText(4, 4, kRed) | t->SetText(-2, 5, kRed) | t->SetText(3, -2, kBlue) | t->SetText(-2, 1, kBlue) |
                t->SetText(1, -2, kGreen);
       },
       "(-2,-2):127 (1,-2):4 (3,-2):4 (-2,1):4 (-2,5):4 (4,4):4 (3,5):4 (1,1):4 (1,5):4 ",
       {3, 5, kBlue},
       0x10100},
      {"a row's width is stored alone, with no crossing",
       {kDefaults, Style(-2, 3, kCellHeight, 0, 0, 0, 30)},
       [](TableStoreTest* t) {
         const CellStyle s = Style(2, -2, 0, 0, 0, 0, 40);
         return SetTableCellStyle(t->heap_, t->table_, &s, kCellHeight, 0);
       },
       "(-2,-2):127 (2,-2):32 (-2,3):32 ",
       {2, 3, 1},
       0x10000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetStyles(c.before);
    EXPECT_EQ(c.change(this) & ~0x100u, c.bits & ~0x100u);
    EXPECT_EQ(Keys(), c.keys);
    EXPECT_EQ(Resolved(c.cell.row, c.cell.col).textColor, c.cell.text);
    DZDisposeHandle(styles_);
    styles_ = nullptr;
  }
}

// The text-style change of the selection: with the key focus and the edit cell inside a block,
// each cell of the block; the edit cell outside it, that cell alone; without the key focus, all
// cells.
TEST_F(TableStoreTest, ATextStyleChangeGoesToTheSelectionOrTheEditCell) {
  const struct {
    const char* what;
    int32 sel[4], edit[2];
    bool focus;
    std::string keys;
  } kCases[] = {
      {"a block holding the edit cell", {1, 1, 3, 2}, {2, 1}, true, "(-2,-2):127 (1,1):4 (2,1):4 "},
      {"the edit cell outside the block", {1, 1, 3, 2}, {4, 4}, true, "(-2,-2):127 (4,4):4 "},
      {"no key focus", {1, 1, 3, 2}, {2, 1}, false, "(-2,-2):127 "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetStyles({kDefaults});
    std::memcpy(*ds_ + kState + kTSSelection, c.sel, sizeof c.sel);
    TableObject* t = PanelObj<TableObject>(heap_, table_);
    t->words48[2] = uInt32(c.edit[0]);
    t->words48[3] = uInt32(c.edit[1]);
    HeapRoot(heap_)->keyFocus = c.focus ? table_ : 0;
    const TableTextStyle request{kTextStyleColor, 0, 0, kRed, 0};
    EXPECT_EQ(TableSetSelectionStyle(heap_, table_, &request) & 0x20000u, 0x20000u);
    EXPECT_EQ(Keys(), c.keys);
    EXPECT_EQ(Resolved(c.edit[0], c.edit[1]).textColor, kRed);
    EXPECT_EQ(Resolved(0, 0).textColor, c.focus ? 1u : kRed);
    HeapRoot(heap_)->keyFocus = 0;
    DZDisposeHandle(styles_);
    styles_ = nullptr;
  }
}

// Fonts: a cell's font change takes only the masked property of the requested font and joins the
// font list; after a font change of all cells, an entry no record uses any more leaves the list
// and the indexes above it drop by one.
TEST_F(TableStoreTest, FontChangesKeepTheFontListMinimal) {
  const uInt8 sans[] =
      "\x0b"
      "DejaVu Sans";
  const uInt8 mono[] =
      "\x10"
      "DejaVu Sans Mono";
  const FontNumber a12 = TNewFont(sans, 12, 0, 0), a14 = TNewFont(sans, 14, 0, 0), m12 = TNewFont(mono, 12, 0, 0);
  const FontNumber big = TNewFont(mono, 20, 0, 0);
  ASSERT_GE(a12, 0);
  SetFonts({uInt32(a12), uInt32(a14), uInt32(m12)});
  for (FontNumber f : {a12, a14, m12}) (void)TChangeFont(f, nullptr, 0, 0, 0, 0);  // the list's references
  SetStyles({kDefaults, Style(-2, 1, kCellFont, 0, 0, 0, 0, 1), Style(-2, 2, kCellFont, 0, 0, 0, 0, 2)});

  // Column 2's cell (0, 2) takes the size 20 of the requested font, keeping its own face.
  const CellStyle cell = Style(0, 2, 0, 0, 0, 0, 0, uInt32(big));
  EXPECT_EQ(SetTableCellStyle(heap_, table_, &cell, kCellFont, kFontMaskSize) & 0x10000u, 0x10000u);
  CellStyle got = Style(0, 2, 0);
  TableGetCellInfo(heap_, table_, &got);
  int32 size = 0;
  uInt8 name[256] = {0};
  ASSERT_EQ(TGetFontInfo(FontNumber(got.font), name, &size, nullptr, nullptr), kNoErr);
  EXPECT_EQ(size, 20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "DejaVu Sans Mono");
  uInt32 n = 0;
  std::memcpy(&n, *fonts_, 4);
  EXPECT_EQ(n, 4u) << "the new font joined the list";

  // All cells to size 14: column 1's font is then the defaults' and cell (0, 2)'s its column's;
  // both lose their flags, their entries (1 and 3) go and column 2's index 2 becomes 1.
  const TableTextStyle request{kTextStyleFont, a14, 0, 0, kFontMaskSize};
  (void)TableSetSelectionStyle(heap_, table_, &request);
  EXPECT_EQ(Keys(), "(-2,-2):127 (-2,2):1 ");
  std::memcpy(&n, *fonts_, 4);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(Records()[1].font, 1u);
  for (const auto& [col, face, want] : {std::tuple{1, "DejaVu Sans", 14}, {2, "DejaVu Sans Mono", 14}}) {
    CellStyle s = Style(1, col, 0);
    TableGetCellInfo(heap_, table_, &s);
    ASSERT_EQ(TGetFontInfo(FontNumber(s.font), name, &size, nullptr, nullptr), kNoErr);
    EXPECT_EQ(size, want);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), face);
  }
  for (uInt32 i = 0; i < n; ++i) {
    FontNumber f;
    std::memcpy(&f, *fonts_ + 4 + 4 * i, 4);
    TDisposeFont(f);
  }
  for (FontNumber f : {a12, a14, m12, big}) TDisposeFont(f);
}

}  // namespace

namespace {

// The Blinking attribute of a table blinks its active cell through a cell record, and turning it
// off leaves no record behind.
TEST_F(TableStoreTest, TheBlinkingAttributeBlinksTheActiveCell) {
  SetStyles({kDefaults});
  const int32 active[2] = {3, 1};
  std::memcpy(*ds_ + kState + kTSActiveRow, &active[0], 4);
  std::memcpy(*ds_ + kState + kTSActiveCol, &active[1], 4);
  const uInt16 on = 0x8000, off = 0;
  BlinkSetAttr(heap_, table_, &on);
  EXPECT_EQ(Keys(), "(-2,-2):127 (3,1):64 ");
  EXPECT_EQ(Resolved(3, 1).blink, kCellBlinking);
  EXPECT_EQ(TableNoCellBlinks(heap_, table_), 0);
  BlinkSetAttr(heap_, table_, &off);
  EXPECT_EQ(Keys(), "(-2,-2):127 ");
  EXPECT_EQ(TableNoCellBlinks(heap_, table_), 1);
}

}  // namespace
