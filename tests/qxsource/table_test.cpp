// Tables under the mouse: where a point lies in the grid, how a selection is stored and its
// marks repainted, the clicks and hover cursors of the event method, the operate steps of the
// doit (selection, auto-scroll, scroll bars on a test clock) and the edit cell's box, all drawn
// into a 24-bit offscreen port.
#include "table.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "datatype.h"
#include "drawport.h"
#include "instr.h"
#include "drawmgr.h"
#include "fpinit.h"
#include "image.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldraw.h"
#include "qxinit.h"
#include "resource.h"
#include "scroll.h"
#include "testkit.h"
#include "typemgr.h"

#include "tablekit.h"

namespace {

// ---- Hit testing ----

// Without headers, columns 20 wide from the area's left a = 20: the line after the origin column
// lies at a + 20. Mode 0 gives it and its two neighbours to the line; modes 1 and 2 give a + 19
// and a + 20 to the origin column and a + 21 to the next. With a header column 30 wide the
// separator is a + 30 .. a + 32 and a + 33 the first data column.
TEST_F(TableTest, APointFallsInTheCellOrLineItsModeGivesIt) {
  const int16 a = 20, v = 25;
  const struct {
    const char* what;
    bool rowHeaders;
    int32 h, mode, code, col;
  } kCases[] = {
      {"mode 0: before the line", false, a + 18, 0, kTableHitCell, 0},
      {"mode 0: a + w - 1", false, a + 19, 0, kTableHitColumnLine, 0},
      {"mode 0: a + w", false, a + 20, 0, kTableHitColumnLine, 0},
      {"mode 0: a + w + 1", false, a + 21, 0, kTableHitColumnLine, 0},
      {"mode 0: after the line", false, a + 22, 0, kTableHitCell, 1},
      {"mode 1: a + w - 1", false, a + 19, 1, kTableHitCell, 0},
      {"mode 1: a + w", false, a + 20, 1, kTableHitCell, 0},
      {"mode 1: a + w + 1", false, a + 21, 1, kTableHitCell, 1},
      {"mode 2: a + w", false, a + 20, 2, kTableHitCell, 0},
      {"mode 2: a + w + 1", false, a + 21, 2, kTableHitCell, 1},
      {"mode 2: the area's left edge", false, a, 2, kTableHitCell, 0},
      {"mode 0, header: the header", true, a + 29, 0, kTableHitCell, -1},
      {"mode 0, header: the separator's first line", true, a + 30, 0, kTableHitHeaderColumnLine, -1},
      {"mode 0, header: its gap", true, a + 31, 0, kTableHitHeaderColumnLine, -1},
      {"mode 0, header: its second line", true, a + 32, 0, kTableHitHeaderColumnLine, -1},
      {"mode 0, header: the first data column", true, a + 33, 0, kTableHitCell, 0},
      {"mode 2, header: the separator is the header's", true, a + 32, 2, kTableHitCell, -1},
      {"mode 2, header: the first data column", true, a + 33, 2, kTableHitCell, 0},
      {"mode 1, header, no selection shown: the header's", true, a + 31, 1, kTableHitCell, -1},
  };
  SetStyles({Line(-2, -2, 0x7F, 20, 12), Line(-2, -1, kCellWidth, 30, 0)});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Flags(c.rowHeaders ? uInt32(kTableRowHeaders) : 0u, kTableRowHeaders);
    Rect r;
    int32 row = 9, col = 9;
    EXPECT_EQ(TableHitTest(heap_, table_, Point{v, int16(c.h)}, &r, &row, &col, c.mode), c.code);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(row, 0);
    if (c.code == kTableHitColumnLine) {
      EXPECT_EQ(r.top, AreaRect().top) << "a column line spans the area's height";
      EXPECT_EQ(r.bottom, AreaRect().bottom);
    }
  }
  // Mode 1 with the selection shown classifies the header separators; the corner's rectangle
  // runs from the area's corner, the headers' sizes + 3.
  Flags(kTableRowHeaders | kTableColumnHeaders | kTableShowSelection);
  Rect r;
  int32 row = 0, col = 0;
  EXPECT_EQ(TableHitTest(heap_, table_, Point{v + 20, a + 31}, &r, &row, &col, 1), kTableHitHeaderColumnLine);
  EXPECT_EQ(r.top, AreaRect().top + 12 + 3) << "below the header row";
  EXPECT_EQ(TableHitTest(heap_, table_, Point{int16(AreaRect().top + 13), a + 50}, &r, &row, &col, 1),
            kTableHitHeaderRowLine);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(r.left, a + 30 + 3);
  EXPECT_EQ(TableHitTest(heap_, table_, Point{int16(AreaRect().top + 2), a + 2}, &r, &row, &col, 1), kTableHitCell);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(col, -1);
  EXPECT_EQ(r.top, AreaRect().top);
  EXPECT_EQ(r.left, AreaRect().left);
  EXPECT_EQ(r.bottom, AreaRect().top + 15);
  EXPECT_EQ(r.right, AreaRect().left + 33);
}

// On a table with both headers, widths 20, 37, 1, 60 and heights 12, 18, 3, the four consumers
// of the layout agree to the pixel: every pixel the grid pass framed for a data cell (the
// selection holding every cell shown) is framed by the direct repaint of the same selection,
// the mode-2 hit test names that cell, and the cell's edit box is its frame box less a pixel on
// every side.
TEST_F(TableTest, DrawingHitTestingTheRepaintAndTheEditBoxAgreeToThePixel) {
  SetStyles({Line(-2, -2, 0x7F, 25, 14), Line(0, -2, kCellHeight, 0, 12), Line(1, -2, kCellHeight, 0, 18),
             Line(2, -2, kCellHeight, 0, 3), Line(-2, 0, kCellWidth, 20, 0), Line(-2, 1, kCellWidth, 37, 0),
             Line(-2, 2, kCellWidth, 1, 0), Line(-2, 3, kCellWidth, 60, 0)});
  Flags(kTableRowHeaders | kTableColumnHeaders | kTableShowSelection);
  SetValue(40, 30);
  Draw();
  const int32 rows = Word(kTSVisibleRows), cols = Word(kTSVisibleCols);
  ASSERT_GT(rows, 4);
  ASSERT_GT(cols, 4);
  SetSel({0, 0, 0, 0});
  Fill(kWhite24);
  Draw();  // the insertion point at (0, 0)
  const int32 all[4] = {0, 0, rows + 50, cols + 50};
  SetSel({0, 0, rows + 50, cols + 50});
  Fill(kWhite24);
  Draw();
  const std::vector<uInt32> drawn = Pixels();
  SetSel({0, 0, 0, 0});
  Fill(kWhite24);
  EXPECT_EQ(TableSetSelection(heap_, table_, all, 0, 0), 0x10000);
  const std::vector<uInt32> repainted = Pixels();
  const Rect area = AreaRect();
  int32 framed = 0;
  for (int32 v = area.top; v < area.bottom; ++v) {
    for (int32 h = area.left; h < area.right; ++h) {
      const bool a = At(drawn, h, v) == kRed, b = At(repainted, h, v) == kRed;
      ASSERT_EQ(a, b) << "at (" << h << ", " << v << ")";
      if (!a) continue;
      ++framed;
      Rect cell;
      int32 row = 0, col = 0;
      ASSERT_EQ(TableHitTest(heap_, table_, Point{int16(v), int16(h)}, &cell, &row, &col, 2), kTableHitCell);
      ASSERT_GE(row, 0) << "at (" << h << ", " << v << ")";
      ASSERT_GE(col, 0);
      PanelObj<TableObject>(heap_, table_)->words48[2] = uInt32(row);
      PanelObj<TableObject>(heap_, table_)->words48[3] = uInt32(col);
      Rect box;
      const int32 cut = TableEditCellRect(heap_, table_, &box);
      ASSERT_NE(cut, 1);
      // On the frame box's outline: one pixel outside the text box (whose far edges may be cut).
      const bool onTopOrBottom =
          (v == box.top - 1 || (!(cut & 2) && v == box.bottom)) && h >= box.left - 1 && h <= box.right;
      const bool onLeftOrRight =
          (h == box.left - 1 || (!(cut & 4) && h == box.right)) && v >= box.top - 1 && v <= box.bottom;
      ASSERT_TRUE(onTopOrBottom || onLeftOrRight) << "(" << h << ", " << v << ") of cell " << row << ", " << col;
    }
  }
  EXPECT_GT(framed, 200);
  // The 1-pixel column's frame: rows of the hit test pass through it.
  Rect cell;
  int32 row = 0, col = 0;
  const int16 narrow = int16(area.left + 25 + 4 + 20 + 1 + 37 + 1);  // the header, columns 0 and 1
  (void)TableHitTest(heap_, table_, Point{int16(area.top + 40), narrow}, &cell, &row, &col, 2);
  EXPECT_EQ(col, 2);
}

// A row whose grid line above lies 1 or 2 pixels above the area's bottom is not counted; 3
// pixels above it is.
TEST_F(TableTest, ARowStartingTooCloseToTheBottomIsNotCounted) {
  // Without headers, rows 12 high: the line below row k lies at top + 13 (k + 1) - 1.
  const int16 top = AreaRect().top;
  for (const auto& [bottom, rows] :
       {std::pair{top + 13 * 3 - 1 + 1, 3}, std::pair{top + 13 * 3 - 1 + 2, 3}, std::pair{top + 13 * 3 - 1 + 3, 4}}) {
    SCOPED_TRACE(bottom);
    ObjHdr(heap_, area_)->bounds.bottom = int16(bottom);
    Draw();
    EXPECT_EQ(Word(kTSVisibleRows), rows);
  }
}

// ---- The selection ----

// Stored selections: an equal one answers 0 and draws nothing; a negative start becomes 0; with
// the selection not shown nothing is drawn; a smaller block erases the marks it no longer holds.
TEST_F(TableTest, ASelectionIsStoredAndOnlyTheChangedMarksRepainted) {
  Flags(kTableShowSelection);
  Draw();
  SetSel({1, 1, 3, 3});
  const std::vector<uInt32> before = Pixels();
  const int32 same[4] = {1, 1, 3, 3};
  EXPECT_EQ(TableSetSelection(heap_, table_, same, 0, 0), 0);
  EXPECT_EQ(Pixels(), before);

  const int32 negative[4] = {-5, -5, 2, 2};
  EXPECT_EQ(TableSetSelection(heap_, table_, negative, 0, 0), 0x10000);
  EXPECT_EQ(Sel(), (std::vector<int32>{0, 0, 2, 2}));

  Flags(0, kTableShowSelection);
  const std::vector<uInt32> quiet = Pixels();
  const int32 block[4] = {2, 2, 5, 4};
  EXPECT_EQ(TableSetSelection(heap_, table_, block, 0, 0), 0x10000);
  EXPECT_EQ(Sel(), (std::vector<int32>{2, 2, 5, 4}));
  EXPECT_EQ(Pixels(), quiet) << "stored, not drawn";

  // Shown: block (2, 2)-(5, 4), then (2, 2)-(3, 3): cell (4, 3)'s frame goes back to the area's
  // background, cell (2, 2)'s stays red.
  Flags(kTableShowSelection);
  Fill(kWhite24);
  Draw();
  const int32 one[4] = {2, 2, 3, 3};
  EXPECT_EQ(TableSetSelection(heap_, table_, one, 0, 0), 0x10000);
  const std::vector<uInt32> px = Pixels();
  const Rect a = AreaRect();
  // Cell (r, c) has its frame box at left a + 21 c, top a + 13 r.
  EXPECT_EQ(At(px, a.left + 21 * 2 + 5, a.top + 13 * 2), kRed);
  EXPECT_EQ(At(px, a.left + 21 * 3 + 5, a.top + 13 * 4), kWhite24);
  EXPECT_EQ(At(px, a.left + 21 * 3 + 5, a.top + 13 * 4 + 12), kGrid) << "the grid line is left alone";
}

// ---- Clicks and hover ----

// The event method as a table of (point, kind) to (command, cursor, anchor, mode, selection):
// both headers 30 wide and 12 high, cells 20 x 12, the selection shown and scrolling.
TEST_F(TableTest, ClicksAndHoverAnswerTheirCommandCursorAndAnchor) {
  SetStyles({Line(-2, -2, 0x7F, 20, 12), Line(-2, -1, kCellWidth, 30, 0)});
  Flags(kTableRowHeaders | kTableColumnHeaders | kTableShowSelection | kTableSelectionScrolls);
  Draw();
  const Rect a = AreaRect();
  // The first data column's text box starts at a + 34, the first data row's at top + 16.
  const int16 col0 = int16(a.left + 36), row0 = int16(a.top + 18), rowsep = int16(a.top + 13);
  const int16 colsep = int16(a.left + 31);
  // clang-format off
  const struct {
    const char* what;
    uInt32 kind;
    Point p;
    uInt32 mods;
    int32 command, cursor, anchorRow, anchorCol;
    uInt32 mode;
    std::vector<int32> sel;  // empty: unchanged
  } kCases[] = {
      {"hover over a cell", kObjEventIdle, {row0, col0}, 0, kCmdIdle, kTableCursorCell, 0, 0, 0, {}},
      {"hover over the corner", kObjEventIdle, {int16(a.top + 3), int16(a.left + 3)}, 0, kCmdIdle, kTableCursorAll,
       0, 0, 0, {}},
      {"hover over the row-header separator", kObjEventIdle, {row0, colsep}, 0, kCmdIdle, kTableCursorRow, 0, 0, 0,
       {}},
      {"hover over the column-header separator", kObjEventIdle, {rowsep, col0}, 0, kCmdIdle, kTableCursorColumn, 0,
       0, 0, {}},
      {"hover above the cell area over column 1", kObjEventIdle, {int16(a.top - 3), int16(col0 + 21)}, 0, kCmdIdle,
       kTableCursorColumn, 0, 0, 0, {}},
      {"hover left of row 2", kObjEventIdle, {int16(row0 + 26), int16(a.left - 3)}, 0, kCmdIdle, kTableCursorRow, 0,
       0, 0, {}},
      {"click in cell (1, 2)", kObjEventClick, {int16(row0 + 13), int16(col0 + 42)}, 0, kCmdTrack, -7, 1, 2,
       kTableTrackText | kTableTrackSelect | kTableTrackScroll, {}},
      {"click in a header cell", kObjEventClick, {row0, int16(a.left + 5)}, 0, kCmdTrack, -7, -1, -1, kTableTrackText,
       {}},
      {"click on the row-header separator at row 2", kObjEventClick, {int16(row0 + 26), colsep}, 0, kCmdTrack, -7, 2,
       -1, kTableTrackSelect | kTableTrackScroll, {2, 0, 2, 8}},
      {"click on the column-header separator at column 3", kObjEventClick, {rowsep, int16(col0 + 63)}, 0, kCmdTrack,
       -7, -1, 3, kTableTrackSelect | kTableTrackScroll, {0, 3, 20, 3}},
      {"click in the corner selects everything", kObjEventClick, {int16(a.top + 3), int16(a.left + 3)}, 0, kCmdHit,
       -7, 0, 0, 0, {0, 0, 20, 8}},
      {"click above column 1", kObjEventClick, {int16(a.top - 3), int16(col0 + 21)}, 0, kCmdTrack, -7, -1, 1,
       kTableTrackSelect | kTableTrackScroll, {0, 1, 20, 1}},
      {"click left of row 2", kObjEventClick, {int16(row0 + 26), int16(a.left - 3)}, 0, kCmdTrack, -7, 2, -1,
       kTableTrackSelect | kTableTrackScroll, {2, 0, 2, 8}},
      {"click above and left of the area", kObjEventClick, {int16(a.top - 3), int16(a.left - 3)}, 0, kCmdHit, -7, 0, 0,
       0, {0, 0, 20, 8}},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetSel({5, 5, 6, 6});
    ObjReply r;
    EXPECT_EQ(Event(c.kind, c.p, &r, c.mods), c.command);
    if (c.kind == kObjEventIdle) { EXPECT_EQ(r.idle.cursor, c.cursor); }
    if (c.command == kCmdTrack) {
      const ObjReplyTableTrack* t = TableTrackView(&r);
      EXPECT_EQ(r.key.tracked, table_);
      EXPECT_EQ(t->anchorRow, c.anchorRow);
      EXPECT_EQ(t->anchorCol, c.anchorCol);
      EXPECT_EQ(t->mode, c.mode);
    }
    EXPECT_EQ(Sel(), c.sel.empty() ? (std::vector<int32>{5, 5, 6, 6}) : c.sel);
  }
  // Without the selection shown the corner gives the plain cursor and a click there selects nothing.
  Flags(0, kTableShowSelection);
  ObjReply r;
  EXPECT_EQ(Event(kObjEventIdle, Point{int16(a.top + 3), int16(a.left + 3)}, &r), kCmdIdle);
  EXPECT_EQ(r.idle.cursor, 0);
  SetSel({5, 5, 6, 6});
  EXPECT_EQ(Event(kObjEventClick, Point{int16(a.top + 3), int16(a.left + 3)}, &r), kCmdHit);
  EXPECT_EQ(Sel(), (std::vector<int32>{5, 5, 6, 6}));
  // A greyed table takes every click and changes nothing.
  Flags(uInt32(kObjGreyed) | uInt32(kTableShowSelection));
  EXPECT_EQ(Event(kObjEventClick, Point{int16(a.top + 3), int16(a.left + 3)}, &r), kCmdHit);
  EXPECT_EQ(Sel(), (std::vector<int32>{5, 5, 6, 6}));
}

// A value whose array handle is missing: the corner click selects the empty range.
TEST_F(TableTest, ACornerClickWithoutAnArraySelectsTheEmptyRange) {
  Handle v = nullptr;
  std::memcpy(&v, Value(), sizeof v);
  DZDisposeHandle(v);
  v = nullptr;
  std::memcpy(Value(), &v, sizeof v);
  Flags(kTableRowHeaders | kTableColumnHeaders | kTableShowSelection);
  SetSel({2, 2, 3, 3});
  ObjReply r;
  const Rect a = AreaRect();
  EXPECT_EQ(Event(kObjEventClick, Point{int16(a.top + 3), int16(a.left + 3)}, &r), kCmdHit);
  EXPECT_EQ(Sel(), (std::vector<int32>{0, 0, 0, 0}));
}

// ---- Operate steps ----

// Selection scripts (cells 20 x 12 from the area's corner, no headers): each step's code and
// point, and the selection and anchor after the script.
TEST_F(TableTest, OperateStepsSelectFromTheAnchor) {
  Flags(kTableShowSelection);
  Draw();
  const Rect a = AreaRect();
  auto at = [&](int32 row, int32 col) { return Point{int16(a.top + 13 * row + 5), int16(a.left + 21 * col + 5)}; };
  auto start = [&](ObjReply* r, int32 row, int32 col, uInt32 mode) {
    *r = ObjReply{};
    TableTrackView(r)->anchorRow = row;
    TableTrackView(r)->anchorCol = col;
    TableTrackView(r)->mode = mode;
  };
  const uInt32 select = kTableTrackText | kTableTrackSelect;
  {
    SCOPED_TRACE("a plain click leaves an empty selection at the cell, drawn as a corner tick");
    ObjReply r;
    start(&r, 2, 1, select);
    SetSel({0, 0, 4, 4});
    EXPECT_EQ(Step(&r, weMouseDown, at(2, 1)), kResGoOn);
    EXPECT_TRUE(MatchesPanelPick(heap_, table_));
    EXPECT_EQ(Step(&r, weMouseUp, at(2, 1)), 0u);
    EXPECT_EQ(Sel(), (std::vector<int32>{2, 1, 2, 1}));
    const std::vector<uInt32> px = Pixels();
    const int16 l = int16(a.left + 21), t = int16(a.top + 26);
    EXPECT_EQ(At(px, l, t), kRed);
    EXPECT_EQ(At(px, l + 2, t), kRed);
    EXPECT_EQ(At(px, l, t + 2), kRed);
    EXPECT_EQ(At(px, l + 3, t), kWhite24);
    EXPECT_EQ(At(px, l + 5, t + 5), kWhite24);
  }
  {
    SCOPED_TRACE("Shift-click above the selection keeps its end; a drag then extends from the old end");
    ObjReply r;
    SetSel({4, 1, 7, 3});
    start(&r, 1, 2, select);
    EXPECT_EQ(Step(&r, weMouseDown, at(1, 2), wmShift), kResGoOn);
    EXPECT_EQ(Sel(), (std::vector<int32>{1, 1, 7, 3})) << "columns 1..3 extended from the start";
    EXPECT_EQ(TableTrackView(&r)->anchorRow, 6);
    EXPECT_EQ(TableTrackView(&r)->anchorCol, 1);
    EXPECT_EQ(Step(&r, weMouseMove, at(9, 0)), kResGoOn);
    EXPECT_EQ(Sel(), (std::vector<int32>{6, 0, 10, 2}));
    EXPECT_EQ(Step(&r, weMouseIdle, at(2, 2)), kResGoOn);
    EXPECT_EQ(Sel(), (std::vector<int32>{6, 0, 10, 2})) << "idle steps change no selection";
    EXPECT_EQ(Step(&r, weMouseMove, at(2, 2), 0x100), 0u) << "modifiers 0x100 end the transaction";
    EXPECT_FALSE(MatchesPanelPick(heap_, table_));
  }
  {
    SCOPED_TRACE("a header-separator click keeps the insertion line, then selects whole rows");
    ObjReply r;
    SetSel({3, 0, 3, 8});
    start(&r, 3, -1, kTableTrackSelect);
    EXPECT_EQ(Step(&r, weMouseDown, at(3, 0)), kResGoOn);
    EXPECT_EQ(Sel(), (std::vector<int32>{3, 0, 3, 8}));
    EXPECT_EQ(Step(&r, weMouseMove, at(5, 4)), kResGoOn);
    EXPECT_EQ(Sel(), (std::vector<int32>{3, 0, 6, 8}));
    EXPECT_EQ(Step(&r, weMouseUp, at(5, 4)), 0u);
  }
  {
    SCOPED_TRACE("outside the area with scrolling: one row per step, idle steps included");
    ObjReply r;
    SetWord(kTSOriginRow, 0);
    start(&r, 2, 0, kTableTrackSelect | kTableTrackScroll);
    const Point below{int16(a.bottom + 4), int16(a.left + 5)};
    EXPECT_EQ(Step(&r, weMouseDown, at(2, 0)), kResGoOn);
    EXPECT_EQ(Step(&r, weMouseMove, below), kResGoOn);
    EXPECT_EQ(Word(kTSOriginRow), 1);
    EXPECT_EQ(Step(&r, weMouseIdle, below), kResGoOn);
    EXPECT_EQ(Step(&r, weMouseIdle, below), kResGoOn);
    EXPECT_EQ(Word(kTSOriginRow), 3);
    const int32 last = 3 + Word(kTSVisibleRows) - 1;
    EXPECT_EQ(Step(&r, weMouseMove, below), kResGoOn);
    EXPECT_EQ(Sel(), (std::vector<int32>{2, 0, last + 2, 1})) << "to the row shown last at the bottom";
    const Point above{int16(a.top - 4), int16(a.left + 5)};
    for (int32 k = 0; k < 6; ++k) (void)Step(&r, weMouseIdle, above);
    EXPECT_EQ(Word(kTSOriginRow), 0) << "never below 0";
    EXPECT_EQ(Step(&r, weMouseUp, above), 0u);
  }
}

// The vertical bar on the test clock: page forward then back from origin 10 with 5 rows shown
// gives 14, then 8; a held arrow acts once per "trackTimeout"; the forward arrow at the last rows
// keeps raising the origin and the maximum; the release draws the bar whole.
TEST_F(TableTest, TheScrollBarsMoveTheOriginOnTheRepeatClock) {
  const uInt32 savedTimeout = gQXPrefs[kPrefTrackTimeout];
  gQXPrefs[kPrefTrackTimeout] = 100;
  ObjHdr(heap_, area_)->bounds.bottom = int16(AreaRect().top + 13 * 5 + 1);  // 5 rows shown
  Draw();
  ASSERT_EQ(Word(kTSVisibleRows), 5);
  SetWord(kTSOriginRow, 10);
  const Rect bar = ObjHdr(heap_, vbar_)->bounds;
  Rect up, down, track, thumb;
  (void)ScrollThumbRects(&bar, 10, 5, 21, &up, &down, &track, &thumb, 1);
  auto press = [&](Point p) {
    ObjReply r;
    EXPECT_EQ(Event(kObjEventClick, p, &r), kCmdTrack);
    EXPECT_EQ(TableTrackView(&r)->page, 5);
    return r;
  };
  {
    SCOPED_TRACE("paging");
    ObjReply r = press(Point{int16(thumb.bottom + 2), int16(bar.left + 8)});
    EXPECT_EQ(TableTrackView(&r)->maximum, 21);
    EXPECT_EQ(PartStep(&r, vbar_, weMouseDown, Point{int16(thumb.bottom + 2), int16(bar.left + 8)}) & kResGoOn,
              kResGoOn);
    EXPECT_EQ(Word(kTSOriginRow), 14);
    EXPECT_EQ(PartStep(&r, vbar_, weMouseUp, Point{int16(thumb.bottom + 2), int16(bar.left + 8)}) &
                  (kResGoOn | kResElementSize),
              kResElementSize);
    (void)ScrollThumbRects(&bar, 14, 5, 21, &up, &down, &track, &thumb, 1);
    r = press(Point{int16(thumb.top - 2), int16(bar.left + 8)});
    (void)PartStep(&r, vbar_, weMouseDown, Point{int16(thumb.top - 2), int16(bar.left + 8)});
    EXPECT_EQ(Word(kTSOriginRow), 8);
    (void)PartStep(&r, vbar_, weMouseUp, Point{int16(thumb.top - 2), int16(bar.left + 8)});
  }
  {
    SCOPED_TRACE("a held arrow at the last rows");
    SetWord(kTSOriginRow, 16);
    const Point arrow{int16(down.top + 3), int16(down.left + 3)};
    ObjReply r = press(arrow);
    EXPECT_EQ(TableTrackView(&r)->maximum, 21);
    (void)PartStep(&r, vbar_, weMouseDown, arrow);
    EXPECT_EQ(Word(kTSOriginRow), 17);
    gNow += 60;
    (void)PartStep(&r, vbar_, weMouseIdle, arrow);
    EXPECT_EQ(Word(kTSOriginRow), 17) << "within the repeat interval";
    gNow += 60;
    (void)PartStep(&r, vbar_, weMouseIdle, arrow);
    EXPECT_EQ(Word(kTSOriginRow), 18);
    for (int32 k = 0; k < 5; ++k) {
      gNow += 101;
      (void)PartStep(&r, vbar_, weMouseIdle, arrow);
    }
    EXPECT_EQ(Word(kTSOriginRow), 23) << "past the rows";
    EXPECT_EQ(TableTrackView(&r)->maximum, 28);
    (void)PartStep(&r, vbar_, weMouseUp, arrow);
  }
  gQXPrefs[kPrefTrackTimeout] = savedTimeout;
}

// An index display that reports a number entered (bit 8): the whole table is redisplayed, the
// displays given the origin, and the bit becomes 0x10000.
TEST_F(TableTest, AnIndexDisplaysNewNumberRedisplaysTheTable) {
  constexpr int32 kSpyIndex = 155;
  panelkit::SpyClass spy(kSpyIndex, kClassNumeric);
  spy.Answer(oDoit, [](const panelkit::SpyCall&) { return int32(kResDataChanged); });
  const ObjID index = New(kSpyIndex, Rect{262, 20, 276, 60});
  ObjHdr(heap_, index)->owner = table_;
  ObjHdr(heap_, index)->partId = kTablePartIndex;
  ObjHdr(heap_, index)->ordinal = 1;
  ObjID parts = PanelObj<DataDisplayObject>(heap_, table_)->parts;
  ASSERT_EQ(OListInsert(heap_, &parts, index, 0), kNoErr);
  PanelObj<DataDisplayObject>(heap_, table_)->parts = parts;
  SetWord(kTSOriginRow, 7);
  ObjReply r{};
  r.key.event.code = weKey;
  ObjPathFrame f[3] = {{table_, kKindDDO, kPathToPart, 0}, {index, kKindDDO, kPathEnd, 0}, {}};
  int32 shown = 0, origin = 0;
  spy.Answer(oDisplayVal, [&](const panelkit::SpyCall& c) {
    ++shown;
    std::memcpy(&origin, reinterpret_cast<const void*>(uintptr_t(c.args[1])), 4);
    return 0;
  });
  const uInt32 result = TableODoitMethod(heap_, table_, f, kCmdText, &r);
  EXPECT_EQ(result & (kResDataChanged | kResElementSize), kResElementSize);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(origin, 7);
  (void)OListRemoveAt(heap_, PanelObj<DataDisplayObject>(heap_, table_)->parts, 0);
  ObjDispose(heap_, index);
}

// The cell area recoloured: an all-cells background that followed the area's follows the new
// colour, part 44 takes it as both colours; an all-cells background of its own stays.
TEST_F(TableTest, ARecolouredCellAreaCarriesTheCellBackgroundAlong) {
  const ObjID follow = Part(44, Rect{0, 0, 4, 4}, 0x111111, 0x222222);
  const struct {
    const char* what;
    uInt32 allCells, want;
  } kCases[] = {
      {"the all-cells background was the area's", kWhite24, 0x00FF00},
      {"the all-cells background is its own", 0xABCDEF, 0xABCDEF},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    PanelObj<CosmeticObject>(heap_, area_)->background = kWhite24;
    CellStyle all{};
    all.row = all.col = kCellEvery;
    all.backColor = c.allCells;
    (void)SetTableCellStyle(heap_, table_, &all, kCellBackColor, 0);
    ObjReply r{};
    r.color.flags = 0x200;  // the background
    r.color.background = 0x00FF00;
    const uInt32 at = uInt32(OListFind(heap_, PanelObj<DataDisplayObject>(heap_, table_)->parts, area_));
    ObjPathFrame f[3] = {{table_, kKindDDO, kPathToPart, at}, {area_, kTagCOSM, kPathEnd, 0}, {}};
    const uInt32 result = TableODoitMethod(heap_, table_, f, kCmdColor, &r);
    EXPECT_NE(result & kResInvalidated, 0u);
    EXPECT_EQ(PanelObj<CosmeticObject>(heap_, area_)->background, 0x00FF00u);
    CellStyle s{};
    s.row = 3, s.col = 2;
    TableGetCellInfo(heap_, table_, &s);
    EXPECT_EQ(s.backColor, c.want);
    EXPECT_EQ(PanelObj<CosmeticObject>(heap_, follow)->foreground, 0x00FF00u);
    EXPECT_EQ(PanelObj<CosmeticObject>(heap_, follow)->background, 0x00FF00u);
  }
}

// ---- The edit cell ----

// TableScrollToEditCell: an edit cell shown whole leaves the origin; one below becomes the last
// row shown; one taller than the whole area becomes the origin; force makes it the origin.
TEST_F(TableTest, TheEditCellIsScrolledIntoView) {
  ObjHdr(heap_, area_)->bounds.bottom = int16(AreaRect().top + 13 * 5 + 1);  // 5 rows of 12
  Draw();
  auto edit = [&](int32 row, int32 col) {
    PanelObj<TableObject>(heap_, table_)->words48[2] = uInt32(row);
    PanelObj<TableObject>(heap_, table_)->words48[3] = uInt32(col);
  };
  const struct {
    const char* what;
    int32 row, force, result, origin;
  } kCases[] = {
      {"shown whole", 2, 0, 0, 0},
      {"below: the last row shown", 9, 0, 1, 5},
      {"forced", 9, 1, 1, 9},
      {"above", 3, 0, 1, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetWord(kTSOriginRow, c.what[0] == 'a' ? 6 : 0);
    SetWord(kTSOriginCol, 0);
    Draw();
    edit(c.row, 0);
    EXPECT_EQ(TableScrollToEditCell(heap_, table_, c.force), c.result);
    EXPECT_EQ(Word(kTSOriginRow), c.origin);
  }
  SetStyles({Line(-2, -2, 0x7F, 20, 12), Line(7, -2, kCellHeight, 0, 16000)});
  SetWord(kTSOriginRow, 0);
  Draw();
  edit(7, 0);
  EXPECT_EQ(TableScrollToEditCell(heap_, table_, 0), 1);
  EXPECT_EQ(Word(kTSOriginRow), 7) << "taller than the area";
  Rect box;
  Draw();
  EXPECT_EQ(TableEditCellRect(heap_, table_, &box), 2) << "cut at the bottom";
  EXPECT_EQ(box.bottom, AreaRect().bottom);
}

// Showing and hiding the horizontal bar moves the cell area's bottom and the vertical bar's.
TEST_F(TableTest, AScrollBarShownOrHiddenMovesTheCellArea) {
  TableShowScrollBar(heap_, table_, kTablePartHScroll, 0);
  EXPECT_TRUE(ObjHdr(heap_, hbar_)->flags & kObjHidden);
  EXPECT_EQ(AreaRect().bottom, 276);
  EXPECT_EQ(ObjHdr(heap_, vbar_)->bounds.bottom, 276);
  TableShowScrollBar(heap_, table_, kTablePartHScroll, 1);
  EXPECT_FALSE(ObjHdr(heap_, hbar_)->flags & kObjHidden);
  EXPECT_EQ(AreaRect().bottom, 260);
  EXPECT_EQ(ObjHdr(heap_, vbar_)->bounds.bottom, 260);
  TableShowScrollBar(heap_, table_, kTablePartVScroll, 0);
  EXPECT_EQ(AreaRect().right, 376);
  EXPECT_EQ(ObjHdr(heap_, hbar_)->bounds.right, 376);
}

// ---- Cell styles as drawn ----

// A table with a row colour, a column width, a crossing cell and a blinking cell, every cell
// holding a text: in the blink phase each cell's background (its text box's far corner) is its
// resolved background, the blinking one the "blinkBG" preference, its text "blinkFG". Saved as
// table-styles.bmp.
TEST_F(TableTest, CellsDrawTheirResolvedBackgroundsAndBlinkInThePreferenceColours) {
  constexpr uInt32 kRowBack = 0xFFE0A0, kCross = 0x80FF80, kBlinkFG = 0xFFFFFF, kBlinkBG = 0x800080;
  const uInt32 savedFG = gQXPrefs[kPrefBlinkFG], savedBG = gQXPrefs[kPrefBlinkBG];
  gQXPrefs[kPrefBlinkFG] = kBlinkFG;
  gQXPrefs[kPrefBlinkBG] = kBlinkBG;
  CellStyle row = Line(1, -2, kCellBackColor, 0, 0), cross = Line(1, 2, kCellBackColor, 0, 0);
  row.backColor = kRowBack;
  cross.backColor = kCross;
  CellStyle blink = Line(3, 1, kCellBlink, 0, 0);
  blink.blink = kCellBlinking;
  SetStyles({Line(-2, -2, 0x7F, 20, 14), row, Line(-2, 2, kCellWidth, 50, 0), cross, blink});
  // Every cell of 6 x 5 holds "W".
  const int32 rows = 6, cols = 5;
  SetValue(rows, cols);
  Handle cells = nullptr;
  std::memcpy(&cells, Value(), sizeof cells);
  std::vector<Handle> texts;
  for (int32 k = 0; k < rows * cols; ++k) {
    Handle t = DZNewHandle(5);
    std::memcpy(*t, "\1\0\0\0W", 5);
    std::memcpy(*cells + 8 + 4 * k, &t, sizeof t);
    texts.push_back(t);
  }
  (void)TableDrawCells(heap_, table_, nullptr, Value(), kTableDrawAll, kDrawBlinkOn);
  const std::vector<uInt32> px = Pixels();
  const Rect a = AreaRect();
  int32 x = a.left + 1;
  for (int32 c = 0; c < cols; ++c) {
    const int32 w = c == 2 ? 50 : 20;
    for (int32 r = 0; r < rows; ++r) {
      SCOPED_TRACE(testing::Message() << "cell (" << r << ", " << c << ")");
      const int32 y = a.top + 1 + 15 * r;
      const uInt32 want = r == 3 && c == 1 ? kBlinkBG : r == 1 && c == 2 ? kCross : r == 1 ? kRowBack : kWhite24;
      EXPECT_EQ(At(px, x + w - 3, y + 14 - 3), want) << std::hex << At(px, x + w - 3, y + 14 - 3);
      if (r == 3 && c == 1) {
        int32 ink = 0;
        for (int32 v = y; v < y + 12; ++v)
          for (int32 h = x; h < x + w - 2; ++h) ink += At(px, h, v) == kBlinkFG;
        EXPECT_GT(ink, 3) << "the text in blinkFG";
      }
    }
    x += w + 1;
  }
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("table-styles"));
  for (Handle t : texts) DZDisposeHandle(t);
  std::memset(*cells + 8, 0, size_t(4 * rows * cols));
  gQXPrefs[kPrefBlinkFG] = savedFG;
  gQXPrefs[kPrefBlinkBG] = savedBG;
}

// ---- Damaged stored tables ----

// Style lists and words a damaged VI can hold: each table draws, answers hover and clicks and
// takes a drag, with no failure report.
TEST_F(TableTest, DamagedStylesAndWordsDrawAndAnswerTheMouse) {
  const uInt32 fonts[3] = {2, uInt32(StandardFontNumbers[kStdAppFont]), uInt32(StandardFontNumbers[kStdAppFont])};
  Handle list = AZNewHandle(sizeof fonts);
  std::memcpy(*list, fonts, sizeof fonts);
  PanelObj<TableObject>(heap_, table_)->words48[5] = uInt32(uintptr_t(list));
  const CellStyle all = Line(-2, -2, 0x7F, 20, 12);
  CellStyle font99 = Line(1, 1, kCellFont, 0, 0);
  font99.font = 99;
  const struct {
    const char* what;
    std::vector<CellStyle> styles;
    uInt32 editText;
  } kCases[] = {
      {"entry 0 a row record", {Line(2, -2, kCellBackColor, 0, 0), all}, 0},
      {"only a row record", {Line(2, -2, kCellHeight, 0, 30)}, 0},
      {"font index 99 of 2", {all, font99}, 0},
      {"width -5", {Line(-2, -2, 0x7F, -5, 12), Line(-2, 1, kCellWidth, -5, 0)}, 0},
      {"an edit-text word naming no text part", {all}, 0x7FFF0},
      {"a record with flags 0", {all, Line(3, 3, 0, 900, 900)}, 0},
  };
  Flags(kTableRowHeaders | kTableColumnHeaders | kTableShowSelection | kTableSelectionScrolls);
  const Rect a = AreaRect();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetStyles(c.styles);
    PanelObj<TableObject>(heap_, table_)->words48[4] = c.editText;
    HeapRoot(heap_)->keyFocus = c.editText != 0 ? table_ : 0;
    Draw();
    (void)TableDrawParts(heap_, table_, Value(), kDrawNormal);
    ObjReply r;
    EXPECT_EQ(Event(kObjEventIdle, Point{int16(a.top + 40), int16(a.left + 60)}, &r), kCmdIdle);
    EXPECT_EQ(Event(kObjEventClick, Point{int16(a.top + 40), int16(a.left + 60)}, &r), kCmdTrack);
    (void)Step(&r, weMouseDown, Point{int16(a.top + 40), int16(a.left + 60)});
    (void)Step(&r, weMouseMove, Point{int16(a.bottom + 5), int16(a.right + 5)});
    (void)Step(&r, weMouseUp, Point{int16(a.bottom + 5), int16(a.right + 5)});
    Rect box;
    (void)TableEditCellRect(heap_, table_, &box);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  HeapRoot(heap_)->keyFocus = 0;
  PanelObj<TableObject>(heap_, table_)->words48[4] = 0;
  PanelObj<TableObject>(heap_, table_)->words48[5] = 0;
  AZDisposeHandle(list);
}

// ---- Stored numbers at the ends of 32 bits ----

// Origins, selections and visible counts near 2^31 and extreme sizes draw, hit-test, select and
// scroll without overflow, every walk bounded by the area's pixels.
TEST_F(TableTest, ExtremeStoredNumbersDrawHitTestSelectAndScroll) {
  const struct {
    const char* what;
    int32 origin, visible;
    std::vector<int32> sel;
    std::vector<CellStyle> styles;
  } kCases[] = {
      {"origin 0x7FFFFFFF", 0x7FFFFFFF, 0, {0, 0, 1, 1}, {Line(-2, -2, 0x7F, 20, 12)}},
      {"selection (-5, -5, 0x7FFFFFFF, 3)", 0, 0, {-5, -5, 0x7FFFFFFF, 3}, {Line(-2, -2, 0x7F, 20, 12)}},
      {"visible rows 0x7FFFFFFF", 0, 0x7FFFFFFF, {0, 0, 1, 1}, {Line(-2, -2, 0x7F, 20, 12)}},
      {"a row 16000 high", 0, 0, {0, 0, 2, 2}, {Line(-2, -2, 0x7F, 20, 12), Line(1, -2, kCellHeight, 0, 16000)}},
      {"a column 1 wide", 0, 0, {0, 0, 2, 2}, {Line(-2, -2, 0x7F, 1, 12)}},
      {"sizes of 0x7FFFFFFF", 0, 0, {0, 0, 2, 2}, {Line(-2, -2, 0x7F, 0x7FFFFFFF, 0x7FFFFFFF)}},
  };
  Flags(kTableShowSelection | kTableSelectionScrolls | kTableRowHeaders | kTableColumnHeaders);
  const Rect a = AreaRect();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetStyles(c.styles);
    SetWord(kTSOriginRow, c.origin);
    SetWord(kTSOriginCol, c.origin);
    SetWord(kTSVisibleRows, c.visible);
    SetWord(kTSVisibleCols, c.visible);
    SetSel(c.sel);
    (void)TableDrawCells(heap_, table_, nullptr, Value(), kTableDrawBacks, kDrawNormal);  // the stored counts
    Draw();
    (void)TableDrawParts(heap_, table_, Value(), kDrawNormal);
    for (int16 v = a.top - 2; v < a.bottom + 2; v = int16(v + 7))
      for (int16 h = a.left - 2; h < a.right + 2; h = int16(h + 7))
        for (int32 mode = 0; mode < 3; ++mode) {
          Rect r;
          int32 row = 0, col = 0;
          (void)TableHitTest(heap_, table_, Point{v, h}, &r, &row, &col, mode);
        }
    SetWord(kTSVisibleRows, c.visible);
    const int32 all[4] = {0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
    (void)TableSetSelection(heap_, table_, all, 0, 0);
    ObjReply r{};
    TableTrackView(&r)->anchorRow = 0x7FFFFFFF;
    TableTrackView(&r)->anchorCol = 0x7FFFFFFF;
    TableTrackView(&r)->mode = kTableTrackSelect | kTableTrackScroll;
    (void)Step(&r, weMouseDown, Point{int16(a.bottom + 3), int16(a.right + 3)}, wmShift);
    (void)Step(&r, weMouseMove, Point{int16(a.bottom + 3), int16(a.right + 3)});
    EXPECT_GE(Word(kTSOriginRow), 0);
    (void)Step(&r, weMouseUp, Point{int16(a.bottom + 3), int16(a.right + 3)});
    ObjReply bar;
    if (Event(kObjEventClick, Point{int16(ObjHdr(heap_, vbar_)->bounds.bottom - 3), 368}, &bar) == kCmdTrack) {
      EXPECT_GE(TableTrackView(&bar)->maximum, TableTrackView(&bar)->page);
      (void)PartStep(&bar, vbar_, weMouseDown, Point{int16(ObjHdr(heap_, vbar_)->bounds.bottom - 3), 368});
      (void)PartStep(&bar, vbar_, weMouseUp, Point{int16(ObjHdr(heap_, vbar_)->bounds.bottom - 3), 368});
    }
    EXPECT_GE(Word(kTSOriginRow), 0);
  }
}

}  // namespace

namespace {

// The Table class holds its own methods where it has them, ErrorMethod in slots 44 and 56, and
// the DataDisplayObject's in every other slot.
TEST(TableClass, SlotsHoldTheTablesMethodsAndTheDataDisplaysElsewhere) {
  const ObjClassRecord* t = gObjClassTable[kClassTable];
  const ObjClassRecord* ddo = gObjClassTable[kClassDataDisplayObject];
  const std::vector<int32> own = {oStandardize, oInit, oEvent,   oDoit,       oAttr,  oLoad,  oUnload,    oDraw,
                                  oMarkUpdate,  oCopy, oGetData, oDisplayVal, oPopup, oBlink, oAllocData, oSelect};
  for (int32 s = 0; s < kObjMsgSlots; ++s) {
    SCOPED_TRACE(s);
    if (s == 44 || s == 56) {
      EXPECT_EQ(t->methods.slot[s], &ErrorMethod);
      EXPECT_EQ(ddo->methods.slot[s], &NoOpMethod);
    } else if (std::find(own.begin(), own.end(), s) != own.end()) {
      EXPECT_NE(t->methods.slot[s], ddo->methods.slot[s]);
    } else {
      EXPECT_EQ(t->methods.slot[s], ddo->methods.slot[s]);
    }
  }
}

}  // namespace
