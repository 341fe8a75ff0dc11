// Table cell styles and selection states: how a cell's style is resolved from the style list
// (all cells, then rows, then columns, then single cells, the later winning), what a merge
// reports, where the font list's entries and the selection's cells are.
#include <gtest/gtest.h>

#include <cstring>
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
 protected:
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
