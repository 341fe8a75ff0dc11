// Typing into table cells and headers: the edit cell loaded and committed back into the value (the
// array growing to reach it), the navigation keys through the doit's command 15, the text click of
// the operate step, and the table level's attributes through the attribute access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "attrsupp.h"
#include "fpselect.h"
#include "keytrans.h"
#include "size.h"
#include "support.h"
#include "tablekit.h"
#include "textmgr.h"
#include "transact.h"

namespace {

constexpr int16 kEditPartId = 11;

Handle NewString(const std::string& s) {
  Handle h = DZNewHandle(int32(4 + s.size()));
  const int32 n = int32(s.size());
  std::memcpy(*h, &n, 4);
  if (n > 0) std::memcpy(*h + 4, s.data(), s.size());
  return h;
}
std::string StringOf(Handle h) {
  if (h == nullptr) return "<none>";
  int32 n = 0;
  std::memcpy(&n, *h, 4);
  return std::string(reinterpret_cast<const char*>(*h) + 4, size_t(n));
}

// The table fixture with an edit part (a label whose text record the editing types into), the
// panel's key focus cleared after each test.
class TableEditTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    pathTop_ = gObjPathTop;
    edit_ = New(kClassLabel, Rect{0, 0, 10, 10});
    ObjHdr(heap_, edit_)->owner = table_;
    ObjHdr(heap_, edit_)->partId = kEditPartId;
    const Rect fr{1, 1, 9, 9};
    PanelObj<LabelObject>(heap_, edit_)->text = TNew(&fr, 0x400, nullptr, 0, 0, 0, 0xFFFFFF);
    // After the cell area, as the builder places it: clicks reach the cells.
    ObjID parts = PanelObj<DataDisplayObject>(heap_, table_)->parts;
    ASSERT_EQ(OListInsert(heap_, &parts, edit_, 1), kNoErr);
    PanelObj<DataDisplayObject>(heap_, table_)->parts = parts;
    PanelObj<TableObject>(heap_, table_)->cell.editPart = edit_;
  }
  // The current path leads from the Front Panel to the table (and on to a part of it), as while a
  // key or click is handled: the key focus taken now keeps it.
  void FocusPath(ObjID part = 0) {
    ASSERT_EQ(GetPanelObjRef(heap_, table_, nullptr, nullptr), 1);
    ObjPathFrame* f = gObjPathTop;
    while (f->kind != 0 && f->object != table_) ++f;
    ASSERT_EQ(f->object, table_);
    if (part == 0) return;
    f[0].state = kPathToPart;
    f[0].index = uInt32(OListFind(heap_, PanelObj<DataDisplayObject>(heap_, table_)->parts, part));
    f[1] = ObjPathFrame{part, kKindDDO, kPathEnd, 0};
    f[2] = ObjPathFrame{0, 0, 0, 0};
  }
  void TearDown() override {
    // The path the focus paths were written into is left empty, its top where it was.
    if (gObjPathTop != nullptr) gObjPathTop[0] = ObjPathFrame{0, 0, 0, 0};
    gObjPathTop = pathTop_;
    if (gObjPathTop != nullptr) gObjPathTop[0] = ObjPathFrame{0, 0, 0, 0};
    ObjHeapHdrExtension* root = HeapRoot(heap_);
    root->keyFocus = 0;
    root->focusText = nullptr;
    if (root->keyFocusPath != nullptr) AZDisposeHandle(root->keyFocusPath);
    root->keyFocusPath = nullptr;
    TextRecord text = Text();
    TDeactivate(text, 0);
    TDispose(text);
    PanelObj<LabelObject>(heap_, edit_)->text = nullptr;
    DisposeStrings();
    for (int32 field : {kTSRowHeaders, kTSColHeaders}) DisposeStringList(field);
    for (int32 field : {kTSSize, kTSDefaultHeader}) {
      Handle def = nullptr;
      std::memcpy(&def, *ds_ + kState + field, sizeof def);
      if (def != nullptr) DZDisposeHandle(def);
      std::memset(*ds_ + kState + field, 0, sizeof def);
    }
    TableTest::TearDown();
  }

  TextRecord Text() { return reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap_, edit_)->text); }
  std::string EditString() {
    Handle t = TGetText(Text());
    return t != nullptr ? StringOf(t) : "<none>";
  }
  Handle Cells() {
    Handle h = nullptr;
    std::memcpy(&h, Value(), sizeof h);
    return h;
  }
  int32 Rows() { return Cells() != nullptr ? *reinterpret_cast<int32*>(*Cells()) : -1; }
  int32 Cols() { return Cells() != nullptr ? *reinterpret_cast<int32*>(*Cells() + 4) : -1; }
  std::string Cell(int32 r, int32 c) {
    Handle s = nullptr;
    std::memcpy(&s, *Cells() + 8 + 4 * (r * Cols() + c), sizeof s);
    return StringOf(s);
  }
  // A value of the given rows of strings.
  void SetCells(const std::vector<std::vector<std::string>>& rows) {
    DisposeStrings();
    SetValue(int32(rows.size()), rows.empty() ? 0 : int32(rows[0].size()));
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) {
        Handle s = NewString(rows[r][c]);
        std::memcpy(*Cells() + 8 + 4 * (r * rows[r].size() + c), &s, sizeof s);
      }
  }
  void DisposeStrings() {
    Handle cells = Cells();
    if (cells == nullptr) return;
    const int32 n = Rows() * Cols();
    for (int32 i = 0; i < n; ++i) {
      Handle s = nullptr;
      std::memcpy(&s, *cells + 8 + 4 * i, sizeof s);
      if (s != nullptr) DZDisposeHandle(s);
      std::memset(*cells + 8 + 4 * i, 0, sizeof s);
    }
  }
  void SetStringList(int32 field, const std::vector<std::string>& items) {
    DisposeStringList(field);
    Handle h = DZNewHandleClear(int32(4 + 4 * items.size()));
    const int32 n = int32(items.size());
    std::memcpy(*h, &n, 4);
    for (size_t i = 0; i < items.size(); ++i) {
      Handle s = NewString(items[i]);
      std::memcpy(*h + 4 + 4 * i, &s, sizeof s);
    }
    std::memcpy(*ds_ + kState + field, &h, sizeof h);
  }
  std::vector<std::string> StringList(int32 field) {
    Handle h = nullptr;
    std::memcpy(&h, *ds_ + kState + field, sizeof h);
    std::vector<std::string> out;
    if (h == nullptr) return out;
    int32 n = 0;
    std::memcpy(&n, *h, 4);
    for (int32 i = 0; i < n; ++i) {
      Handle s = nullptr;
      std::memcpy(&s, *h + 4 + 4 * i, sizeof s);
      out.push_back(StringOf(s));
    }
    return out;
  }
  void DisposeStringList(int32 field) {
    Handle h = nullptr;
    std::memcpy(&h, *ds_ + kState + field, sizeof h);
    if (h == nullptr) return;
    int32 n = 0;
    std::memcpy(&n, *h, 4);
    for (int32 i = 0; i < n; ++i) {
      Handle s = nullptr;
      std::memcpy(&s, *h + 4 + 4 * i, sizeof s);
      if (s != nullptr) DZDisposeHandle(s);
    }
    DZDisposeHandle(h);
    std::memset(*ds_ + kState + field, 0, sizeof h);
  }
  // The default cell text (after the state record) and the default header text.
  void SetDefaults(const std::string& cell, const std::string& header) {
    Handle c = NewString(cell);
    std::memcpy(*ds_ + kState + kTSSize, &c, sizeof c);
    Handle h = NewString(header);
    std::memcpy(*ds_ + kState + kTSDefaultHeader, &h, sizeof h);
  }
  std::vector<int32> EditCell() {
    const TableObject* t = PanelObj<TableObject>(heap_, table_);
    return {t->cell.editRow, t->cell.editCol};
  }
  void Begin(int32 row, int32 col) {
    FocusPath();
    PanelObj<TableObject>(heap_, table_)->cell.editRow = row;
    PanelObj<TableObject>(heap_, table_)->cell.editCol = col;
    ASSERT_EQ(TableBeginEdit(heap_, table_, nullptr, nullptr), kNoErr);
  }
  bool Editing() {
    const ObjHeapHdrExtension* root = HeapRoot(heap_);
    return root->keyFocus == table_ && root->focusText == reinterpret_cast<Handle>(Text());
  }
  // A key sent to the table along its own path (command 15).
  uInt32 Key(int16 vkey, uInt32 mods = 0, uInt8 ch = 0, ObjReply* out = nullptr) {
    ObjReply r{};
    r.key.event.code = weKey;
    r.key.event.data[2] = mods;
    r.key.event.data[3] = ch;
    r.key.event.data[4] = uInt16(vkey);
    ObjPathFrame f[3] = {{table_, kKindDDO, kPathEnd, 0}, {}, {}};
    const uInt32 result = uInt32(ODoit(heap_, table_, f, kCmdText, &r));
    if (out != nullptr) *out = r;
    return result;
  }
  void Type(const std::string& s) {
    for (char ch : s) Key(vkAscii, 0, uInt8(ch));
  }
  ObjID edit_ = 0;
  ObjPathFrame* pathTop_ = nullptr;
};

// ---- Commits ----

// A committed data cell is written, the array growing to reach it with default strings; an
// unmodified text only redraws; a value without its array handle gets one.
TEST_F(TableEditTest, ACommitWritesTheCellGrowingTheArrayToReachIt) {
  const struct {
    const char* what;
    bool noArray;
    int32 row, col;
    bool typed;
    uInt32 result;
    int32 rows, cols;
  } kCases[] = {
      {"beyond both ends", false, 5, 3, true, 0x10008, 6, 4}, {"inside", false, 1, 0, true, 0x10008, 2, 2},
      {"one more column", false, 0, 2, true, 0x10008, 2, 3},  {"unchanged", false, 5, 3, false, 0, 2, 2},
      {"no array handle", true, 1, 2, true, 0x10008, 2, 3},
  };
  SetDefaults("-", "h");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetCells({{"a", "b"}, {"c", "d"}});
    if (c.noArray) {
      DisposeStrings();
      DZDisposeHandle(Cells());
      std::memset(Value(), 0, sizeof(Handle));
    }
    Draw();
    Begin(c.row, c.col);
    EXPECT_EQ(EditString(), c.noArray                ? "-"
                            : c.row < 2 && c.col < 2 ? std::string(1, char('a' + 2 * c.row + c.col))
                                                     : "-")
        << "the text the cell is edited with";
    if (c.typed) Type("xy");
    Fill(kWhite24);
    EXPECT_EQ(TableCommitEdit(heap_, table_, 0), c.result);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Cols(), c.cols);
    EXPECT_EQ(ObjHdr(heap_, table_)->flags & kTableGrew, 0u);
    EXPECT_EQ(ObjHdr(heap_, edit_)->flags & kObjTextChanged, 0u) << "the modified flag is cleared";
    if (!c.typed) {
      EXPECT_EQ(Cell(0, 0), "a");
      EXPECT_EQ(Cell(1, 1), "d");
      continue;
    }
    EXPECT_EQ(Cell(c.row, c.col), "xy");
    if (!c.noArray) {
      EXPECT_EQ(Cell(0, 0), "a");
    }
    for (int32 r = 0; r < c.rows; ++r)
      for (int32 k = 0; k < c.cols; ++k)
        if ((r >= 2 || k >= 2 || c.noArray) && !(r == c.row && k == c.col)) {
          EXPECT_EQ(Cell(r, k), "-") << r << "," << k;
        }
    if (c.rows * c.cols > 4) {
      // Grown: the whole table was redisplayed (its grid drawn into the cleared port).
      const std::vector<uInt32> px = Pixels();
      EXPECT_EQ(At(px, AreaRect().left + 20, AreaRect().top + 5), kGrid);
    }
  }
}

// Memory that runs out while the cell is reached or its string sized: nothing is written, 0x10,
// and the edit stays modified, so that a later commit still writes it.
TEST_F(TableEditTest, ACommitThatCannotGetItsMemoryWritesNothing) {
  const struct {
    const char* what;
    int32 row, col;
  } kCases[] = {
      {"the array cannot grow", 5, 3},
      {"the cell's string cannot grow", 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetCells({{"a", "b"}, {"c", "d"}});
    Draw();
    Begin(c.row, c.col);
    Type("a text longer than the cell's");
    MemFailNthAllocation(1);
    const uInt32 r = TableCommitEdit(heap_, table_, 0);
    MemFailNthAllocation(0);
    testkit::ClearAlerts();
    EXPECT_EQ(r, uInt32(kResNoMemory));
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Cols(), 2);
    EXPECT_EQ(Cell(1, 1), "d");
    EXPECT_TRUE(Editing());
    EXPECT_NE(ObjHdr(heap_, edit_)->flags & kObjTextChanged, 0u) << "still modified";
    EXPECT_EQ(TableCommitEdit(heap_, table_, 0), 0x10008u) << "with memory again";
    EXPECT_EQ(Cell(c.row, c.col), "a text longer than the cell's");
  }
}

// A header is written into its list, grown with the default header text: 0x10000 only; the value
// is untouched.
TEST_F(TableEditTest, ACommittedHeaderGrowsItsListAndReportsNoValueChange) {
  SetDefaults("-", "h");
  Flags(kTableColumnHeaders | kTableRowHeaders);
  SetCells({{"a", "b"}, {"c", "d"}});
  SetStringList(kTSColHeaders, {"first"});
  Draw();
  Begin(-1, 2);
  EXPECT_EQ(EditString(), "-") << "a header beyond its list is edited from the default cell text";
  Type("third");
  EXPECT_EQ(TableCommitEdit(heap_, table_, 0), 0x10000u);
  EXPECT_EQ(StringList(kTSColHeaders), (std::vector<std::string>{"first", "h", "third"}));
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(Cols(), 2);
  Begin(1, -1);
  Type("r1");
  EXPECT_EQ(TableCommitEdit(heap_, table_, 0), 0x10000u);
  EXPECT_EQ(StringList(kTSRowHeaders), (std::vector<std::string>{"h", "r1"}));
}

// Typing goes into the edit text; Return commits a changed text (bit 8 for the diagram) and ends
// the edit; Return on an unchanged text reports no change.
TEST_F(TableEditTest, TypedTextIsCommittedByReturn) {
  SetCells({{"a", "b"}, {"c", "d"}});
  Draw();
  Begin(1, 1);
  Type("hello");
  EXPECT_EQ(EditString(), "hello") << "all of the old text was selected and replaced";
  EXPECT_EQ(Cell(1, 1), "d") << "nothing written before the commit";
  const uInt32 r = Key(vkEnter);
  EXPECT_EQ(r & (kResDataChanged | kResTextChanged), uInt32(kResDataChanged));
  EXPECT_EQ(Cell(1, 1), "hello");
  Begin(0, 0);
  EXPECT_EQ(Key(vkEnter) & kResDataChanged, 0u);
  EXPECT_EQ(Cell(0, 0), "a");
}

// ---- Navigation ----

// Line feeds move down; inside a 3 x 2 selection they wrap to the next column and back to the
// start.
TEST_F(TableEditTest, LineFeedsWrapInsideTheSelection) {
  Draw();
  SetSel({0, 0, 3, 2});
  Begin(0, 0);
  const std::vector<std::vector<int32>> kVisits = {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 0}};
  for (const auto& want : kVisits) {
    const uInt32 r = Key(vkAscii, 0, 10);
    EXPECT_EQ(EditCell(), want);
    EXPECT_EQ(r & kResTabNext, 0u);
    EXPECT_TRUE(Editing());
  }
  SetSel({0, 0, 0, 0});
  Key(vkAscii, 0, 10);
  EXPECT_EQ(EditCell(), (std::vector<int32>{1, 0})) << "outside a block: straight down";
}

// Shift-arrows move the edit cell; Up from row 0 and Left from column 0 enter a header only while
// it is shown and the cell is not in the other header.
TEST_F(TableEditTest, ShiftArrowsMoveTheEditCellIntoShownHeaders) {
  const struct {
    const char* what;
    uInt32 headers;
    int32 row, col;
    int16 key;
    int32 toRow, toCol;
  } kCases[] = {
      {"up", 0, 3, 2, vkUp, 2, 2},
      {"up from row 0, no headers", 0, 0, 2, vkUp, 0, 2},
      {"up from row 0 into the column headers", kTableColumnHeaders, 0, 2, vkUp, -1, 2},
      {"up from row 0 in the row-header column", kTableColumnHeaders | kTableRowHeaders, 0, -1, vkUp, 0, -1},
      {"down from the header row: the origin row", kTableColumnHeaders, -1, 2, vkDown, 0, 2},
      {"down", 0, 3, 2, vkDown, 4, 2},
      {"left from column 0 into the row headers", kTableRowHeaders, 2, 0, vkLeft, 2, -1},
      {"left from column 0, no headers", 0, 2, 0, vkLeft, 2, 0},
      {"right from the header column: the origin column", kTableRowHeaders, 2, -1, vkRight, 2, 0},
      {"right", 0, 2, 3, vkRight, 2, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Flags(c.headers, kTableColumnHeaders | kTableRowHeaders);
    Draw();
    Begin(c.row, c.col);
    Key(c.key, wmShift);
    EXPECT_EQ(EditCell(), (std::vector<int32>{c.toRow, c.toCol}));
    EXPECT_TRUE(Editing());
  }
  // Without Shift an arrow moves the caret in the text, not the cell.
  Flags(0, kTableColumnHeaders | kTableRowHeaders);
  Begin(3, 3);
  Key(vkDown);
  EXPECT_EQ(EditCell(), (std::vector<int32>{3, 3}));
}

// Tab and Shift-Tab move within the fully shown block, wrapping at its ends; Ctrl+Down without a
// focus text starts at the origin; codes 42 and 43 restart the edit where it is.
TEST_F(TableEditTest, TabsMoveWithinTheShownBlockAndWrap) {
  SetWord(kTSOriginRow, 2);
  SetWord(kTSOriginCol, 1);
  Draw();
  const int32 lastRow = 2 + Word(kTSVisibleRows) - 1, lastCol = 1 + Word(kTSVisibleCols) - 1;
  // The bottom row and right column are cut by the area's edges: the last fully shown are before.
  Rect box;
  PanelObj<TableObject>(heap_, table_)->cell.editRow = lastRow;
  PanelObj<TableObject>(heap_, table_)->cell.editCol = lastCol;
  const int32 cut = TableEditCellRect(heap_, table_, &box);
  const int32 fullRow = (cut & 2) ? lastRow - 1 : lastRow, fullCol = (cut & 4) ? lastCol - 1 : lastCol;
  const struct {
    const char* what;
    int32 row, col;
    int16 key;
    int32 toRow, toCol;
  } kCases[] = {
      {"tab", 3, 2, kKeyNextControl, 3, 3},
      {"tab at the row's end", 3, fullCol, kKeyNextControl, 4, 1},
      {"tab on the last fully shown cell", fullRow, fullCol, kKeyNextControl, 2, 1},
      {"shift-tab", 3, 2, kKeyPreviousControl, 3, 1},
      {"shift-tab at the row's start", 3, 1, kKeyPreviousControl, 2, fullCol},
      {"shift-tab on the origin cell", 2, 1, kKeyPreviousControl, fullRow, fullCol},
      {"bound key: no move", 4, 4, kKeyBound, 4, 4},
      {"focus attribute: no move", 4, 4, kKeyTakeFocus, 4, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Begin(c.row, c.col);
    const uInt32 r = Key(c.key);
    EXPECT_EQ(EditCell(), (std::vector<int32>{c.toRow, c.toCol}));
    EXPECT_EQ(r & kResTabNext, 0u) << "the key stays in the table";
    EXPECT_NE(r & kResGoOn, 0u);
    EXPECT_TRUE(Editing());
    EXPECT_NE(ObjHdr(heap_, table_)->flags & kObjKeyFocusShown, 0u);
    EXPECT_EQ(Word(kTSOriginRow), 2) << "every move stays in the shown block";
  }
  // Ctrl+Down on the table holding the focus without a text: editing starts at the origin cell.
  ForceEndKeyFocus(heap_);
  ASSERT_EQ(SetKeyFocus(heap_, table_, 0, nullptr), kNoErr);
  PanelObj<TableObject>(heap_, table_)->cell.editRow = 7;
  Key(kKeyCtrlDown);
  EXPECT_EQ(EditCell(), (std::vector<int32>{2, 1}));
  EXPECT_TRUE(Editing());
}

// With no data row or column shown, Tab and Ctrl+Down are taken and nothing moves: the edit and
// the value stay as they are.
TEST_F(TableEditTest, WithNoDataRowShownNavigationKeysMoveNothing) {
  SetCells({{"a", "b"}, {"c", "d"}});
  Draw();
  Begin(1, 1);
  Type("kept");
  SetWord(kTSVisibleRows, 0);
  for (const int16 key : {kKeyNextControl, kKeyPreviousControl}) {
    const uInt32 r = Key(key);
    EXPECT_EQ(r & kResTabNext, 0u);
    EXPECT_NE(r & kResGoOn, 0u);
    EXPECT_EQ(EditCell(), (std::vector<int32>{1, 1}));
    EXPECT_TRUE(Editing());
    EXPECT_EQ(Cell(1, 1), "d");
    EXPECT_EQ(EditString(), "kept");
  }
}

// An index display that records the keys sent to it and answers them as taken.
struct IndexSpy {
  static constexpr int32 kClassIndex = 156;
  panelkit::SpyClass spy{kClassIndex, kClassNumeric};
  std::vector<int32> keys;
  std::vector<uInt32> ends;
};

// With the index displays shown: Shift-Tab on the origin cell goes to the column display, Tab on
// the last fully shown cell and Ctrl+Down to the row display; from the displays Tab and Shift-Tab
// go to the other display or into the grid at the origin or the last cell.
TEST_F(TableEditTest, TabsCrossBetweenTheGridAndTheIndexDisplays) {
  IndexSpy s;
  std::vector<int32>* keys = &s.keys;
  std::vector<uInt32>* ends = &s.ends;
  s.spy.Answer(oDoit, [&](const panelkit::SpyCall& c) {
    const ObjReply* r = reinterpret_cast<const ObjReply*>(uintptr_t(c.args[2]));
    keys->push_back(int16(r->key.event.data[4]));
    ends->push_back(r->key.selEnd);
    return int32(kResGoOn);
  });
  ObjID index[2];
  for (int16 ord = 0; ord < 2; ++ord) {
    index[ord] = New(IndexSpy::kClassIndex, Rect{262, int16(20 + 50 * ord), 276, int16(60 + 50 * ord)});
    ObjHdr(heap_, index[ord])->owner = table_;
    ObjHdr(heap_, index[ord])->partId = kTablePartIndex;
    ObjHdr(heap_, index[ord])->ordinal = ord;
    ObjID parts = PanelObj<DataDisplayObject>(heap_, table_)->parts;
    ASSERT_EQ(OListInsert(heap_, &parts, index[ord], 0), kNoErr);
    PanelObj<DataDisplayObject>(heap_, table_)->parts = parts;
  }
  Draw();
  Rect box;
  const int32 lastRow = Word(kTSVisibleRows) - 1, lastCol = Word(kTSVisibleCols) - 1;
  PanelObj<TableObject>(heap_, table_)->cell.editRow = lastRow;
  PanelObj<TableObject>(heap_, table_)->cell.editCol = lastCol;
  const int32 cut = TableEditCellRect(heap_, table_, &box);
  const int32 fullRow = (cut & 2) ? lastRow - 1 : lastRow, fullCol = (cut & 4) ? lastCol - 1 : lastCol;

  // From the grid.
  const struct {
    const char* what;
    int32 row, col;
    int16 key;
    ObjID to;
  } kFromGrid[] = {
      {"shift-tab on the origin cell", 0, 0, kKeyPreviousControl, index[0]},
      {"tab on the last fully shown cell", fullRow, fullCol, kKeyNextControl, index[1]},
      {"tab elsewhere stays", 1, 1, kKeyNextControl, 0},
  };
  for (const auto& c : kFromGrid) {
    SCOPED_TRACE(c.what);
    s.keys.clear();
    Begin(c.row, c.col);
    const uInt32 r = Key(c.key);
    EXPECT_EQ(r & kResTabNext, 0u);
    if (c.to == 0) {
      EXPECT_TRUE(s.keys.empty());
      EXPECT_TRUE(Editing());
      continue;
    }
    ASSERT_EQ(s.keys.size(), 1u);
    EXPECT_EQ(s.keys[0], kKeyNextControl) << "the display is sent a Tab";
    EXPECT_EQ(s.ends[0], 0x7FFFFFFFu) << "with all of its text";
    EXPECT_EQ(EditCell(), (std::vector<int32>{c.row, c.col})) << "the edit cell stays";
  }

  // From a display (it holds the focus and answers the key as not taken).
  s.spy.Answer(oDoit, [&](const panelkit::SpyCall& c) {
    const ObjReply* r = reinterpret_cast<const ObjReply*>(uintptr_t(c.args[2]));
    keys->push_back(int16(r->key.event.data[4]));
    return int32(kResTabNext);
  });
  const struct {
    const char* what;
    int16 from, key;
    int32 toRow, toCol;  // -9: the other display
  } kFromIndex[] = {
      {"column display, Tab: the origin cell", 0, kKeyNextControl, 0, 0},
      {"column display, Shift-Tab: the row display", 0, kKeyPreviousControl, -9, -9},
      {"row display, Tab: the column display", 1, kKeyNextControl, -9, -9},
      {"row display, Shift-Tab: the last cell", 1, kKeyPreviousControl, fullRow, fullCol},
  };
  for (const auto& c : kFromIndex) {
    SCOPED_TRACE(c.what);
    ForceEndKeyFocus(heap_);
    FocusPath(index[c.from]);
    ASSERT_EQ(SetKeyFocus(heap_, index[c.from], 0, nullptr), kNoErr);
    s.keys.clear();
    PanelObj<TableObject>(heap_, table_)->cell.editRow = 5;
    PanelObj<TableObject>(heap_, table_)->cell.editCol = 5;
    ObjReply r{};
    r.key.event.code = weKey;
    r.key.event.data[4] = uInt16(c.key);
    // The key comes along the focus path, through the table to the display.
    ObjPathFrame* f = gObjPathTop;
    while (f->object != table_) ++f;
    const uInt32 result = TableODoitMethod(heap_, table_, f, kCmdText, &r);
    EXPECT_EQ(result & kResTabNext, 0u);
    if (c.toRow == -9) {
      // The display's own answer, then the Tab sent on to the other display.
      ASSERT_EQ(s.keys.size(), 2u);
      EXPECT_EQ(s.keys[1], kKeyNextControl);
      EXPECT_EQ(f[1].object, index[1 - c.from]);
      continue;
    }
    EXPECT_EQ(EditCell(), (std::vector<int32>{c.toRow, c.toCol}));
    EXPECT_TRUE(Editing());
    EXPECT_EQ(f[0].state, uInt32(kPathEnd)) << "the path now ends at the table";
  }
  for (const ObjID i : index) {
    (void)OListRemoveAt(heap_, PanelObj<DataDisplayObject>(heap_, table_)->parts,
                        OListFind(heap_, PanelObj<DataDisplayObject>(heap_, table_)->parts, i));
    ObjDispose(heap_, i);
  }
}

// ---- Text clicks ----

// A click on a cell moves the edit there (committing the old one) with the edit part over the
// cell's text box; a click in the edit cell only places the caret.
TEST_F(TableEditTest, AClickEditsTheCellUnderThePointer) {
  SetCells({{"a", "b"}, {"c", "d"}});
  Flags(kTableColumnHeaders);
  Draw();
  Begin(0, 0);
  Type("new");
  ObjReply r{};
  const Point p{int16(AreaRect().top + 13 + 3 + 13 + 5), int16(AreaRect().left + 21 + 5)};  // cell (1, 1)
  ASSERT_EQ(Event(kObjEventClick, p, &r), kCmdTrack);
  EXPECT_EQ(TableTrackView(&r)->mode & kTableTrackText, uInt32(kTableTrackText));
  const uInt32 result = Step(&r, weMouseDown, p);
  EXPECT_EQ(result & kResDataChanged, uInt32(kResDataChanged)) << "the old edit committed";
  EXPECT_EQ(Cell(0, 0), "new");
  EXPECT_EQ(EditCell(), (std::vector<int32>{1, 1}));
  EXPECT_TRUE(Editing());
  EXPECT_EQ(EditString(), "d");
  Rect cell;
  int32 row = 0, col = 0;
  (void)TableHitTest(heap_, table_, p, &cell, &row, &col, 1);
  const Rect b = ObjHdr(heap_, edit_)->bounds;
  EXPECT_EQ(b.top, cell.top - 1);
  EXPECT_EQ(b.left, cell.left - 1);
  EXPECT_EQ(b.bottom, cell.bottom + 1);
  EXPECT_EQ(b.right, cell.right + 1);
  (void)Step(&r, weMouseUp, p);
  // A header click edits the header.
  const Point h{int16(AreaRect().top + 5), int16(AreaRect().left + 5)};
  ASSERT_EQ(Event(kObjEventClick, h, &r), kCmdTrack);
  (void)Step(&r, weMouseDown, h);
  (void)Step(&r, weMouseUp, h);
  EXPECT_EQ(EditCell(), (std::vector<int32>{-1, 0}));
  // A click inside the edit cell keeps it.
  ASSERT_EQ(Event(kObjEventClick, h, &r), kCmdTrack);
  Type("x");
  (void)Step(&r, weMouseDown, h);
  (void)Step(&r, weMouseUp, h);
  EXPECT_EQ(EditString(), "x") << "the text is not reloaded";
}

// A text style while the table edits a cell: the edit cell takes it, and so does the edit text
// whole.
TEST_F(TableEditTest, ATextStyleReachesTheEditCellAndItsEditText) {
  SetCells({{"a", "b"}, {"c", "d"}});
  Draw();
  Begin(1, 1);
  ObjReply r{};
  r.words[0] = kTextStyleColor;
  r.words[2] = 0xFF0000;
  (void)OSelect(heap_, table_, 32, &r);
  CellStyle s{};
  s.row = s.col = 1;
  TableGetCellInfo(heap_, table_, &s);
  EXPECT_EQ(s.textColor, 0xFF0000u);
  s = CellStyle{};
  s.row = s.col = 0;
  TableGetCellInfo(heap_, table_, &s);
  EXPECT_EQ(s.textColor, 0u) << "only the edit cell";
  uInt32 fore = 0, back = 0;
  TGetStyle(Text(), &fore, &back);
  EXPECT_EQ(fore, 0xFF0000u);
  uInt32 from = 9, to = 9;
  (void)TGetSelection(Text(), &from, &to);
  EXPECT_EQ(from, 0u) << "the edit text's selection is kept";
  EXPECT_EQ(to, 1u);
}

// ---- Boundary lines ----

// The boundary line of a row (edit column -2) or column (edit row -2) lies on the grid line the
// drawing puts after it: one pixel of the grid colour, three (line, gap, line) for a header's
// separator; a line not shown or an edit cell that is no boundary has none.
TEST_F(TableEditTest, TheBoundaryLineLiesOnTheDrawnGridLine) {
  SetStyles({Line(-2, -2, 0x7F, 20, 12), Line(1, -2, kCellHeight, 0, 18), Line(-2, 1, kCellWidth, 37, 0)});
  for (const uInt32 headers : {0u, kTableColumnHeaders | kTableRowHeaders}) {
    SCOPED_TRACE(headers);
    Flags(headers, kTableColumnHeaders | kTableRowHeaders);
    Fill(kWhite24);
    Draw();
    const std::vector<uInt32> px = Pixels();
    const Rect area = AreaRect();
    const bool head = headers != 0;
    for (const bool rowLine : {true, false}) {
      for (int32 i = head ? -1 : 0; i <= 2; ++i) {
        SCOPED_TRACE(testing::Message() << (rowLine ? "row " : "column ") << i);
        PanelObj<TableObject>(heap_, table_)->cell.editRow = rowLine ? i : kCellEvery;
        PanelObj<TableObject>(heap_, table_)->cell.editCol = rowLine ? kCellEvery : i;
        Rect line{};
        ASSERT_EQ(TableEditorLine(heap_, table_, &line), 0);
        const int32 thick = i == kCellHeader ? 3 : 1;
        if (rowLine) {
          EXPECT_EQ(line.left, area.left);
          EXPECT_EQ(line.right, area.right);
          ASSERT_EQ(line.bottom - line.top, thick);
          EXPECT_EQ(At(px, area.right - 2, line.top), kGrid);
          EXPECT_EQ(At(px, area.right - 2, line.bottom - 1), kGrid);
          EXPECT_NE(At(px, area.right - 2, line.top - 1), kGrid) << "the row's last pixel";
          if (thick == 3) { EXPECT_NE(At(px, area.right - 2, line.top + 1), kGrid) << "the separator's gap"; }
        } else {
          EXPECT_EQ(line.top, area.top);
          EXPECT_EQ(line.bottom, area.bottom);
          ASSERT_EQ(line.right - line.left, thick);
          EXPECT_EQ(At(px, line.left, area.bottom - 2), kGrid);
          EXPECT_EQ(At(px, line.right - 1, area.bottom - 2), kGrid);
          EXPECT_NE(At(px, line.left - 1, area.bottom - 2), kGrid) << "the column's last pixel";
        }
      }
    }
  }
  Rect line{};
  auto lineOf = [&](int32 row, int32 col) {
    PanelObj<TableObject>(heap_, table_)->cell.editRow = row;
    PanelObj<TableObject>(heap_, table_)->cell.editCol = col;
    return TableEditorLine(heap_, table_, &line);
  };
  Flags(0, kTableColumnHeaders | kTableRowHeaders);
  EXPECT_EQ(lineOf(-1, -2), 1) << "the header row is not shown";
  EXPECT_EQ(lineOf(1, 1), 1) << "a cell is no boundary";
  EXPECT_EQ(lineOf(-2, -2), 1);
  SetWord(kTSOriginRow, 3);
  EXPECT_EQ(lineOf(2, -2), 1) << "above the origin";
  EXPECT_EQ(lineOf(0x7FFFFFFF, -2), 1) << "far below the rows shown";
}

// A drag of a boundary (sub 12 of the unselected table while its cell editor is selected): the
// editor takes the transfer, then the row's height or the column's width follows the offset, for
// the one line, every selected line (flag 0x2) or all lines; a drag by 0 or to under 3 pixels
// does nothing.
TEST_F(TableEditTest, DraggingABoundaryResizesItsLines) {
  struct Case {
    const char* name;
    int32 row, col;
    int16 dv, dh;
    uInt32 transfer;
    std::vector<int32> sel;
    uInt32 result;
    std::vector<int32> heights;  // rows 0..5 after the drag
    std::vector<int32> widths;   // columns 0..3
    bool editorOnLine;
  };
  const std::vector<Case> cases = {
      {"row down", 2, -2, 5, 9, 0, {0, 0, 0, 0}, 0x10000, {12, 12, 17, 12, 12, 12}, {20, 20, 20, 20}, false},
      {"row up to 3", 2, -2, -9, 0, 0, {0, 0, 0, 0}, 0x10000, {12, 12, 3, 12, 12, 12}, {20, 20, 20, 20}, false},
      {"row under 3", 2, -2, -10, 0, 0, {0, 0, 0, 0}, 0, {12, 12, 12, 12, 12, 12}, {20, 20, 20, 20}, false},
      {"row by 0", 2, -2, 0, 7, 0, {0, 0, 0, 0}, 0, {12, 12, 12, 12, 12, 12}, {20, 20, 20, 20}, false},
      {"column", -2, 1, 4, 7, 0, {0, 0, 0, 0}, 0x10000, {12, 12, 12, 12, 12, 12}, {20, 27, 20, 20}, false},
      {"column by 0", -2, 1, 4, 0, 0, {0, 0, 0, 0}, 0, {12, 12, 12, 12, 12, 12}, {20, 20, 20, 20}, false},
      {"selected rows", 2, -2, 6, 0, 0x2, {4, 0, 1, 3}, 0x10000, {12, 18, 18, 18, 12, 12}, {20, 20, 20, 20}, true},
      {"not in the selection",
       5,
       -2,
       6,
       0,
       0x2,
       {1, 0, 4, 3},
       0x10000,
       {18, 18, 18, 18, 18, 18},
       {20, 20, 20, 20},
       true},
      {"selected columns", -2, 2, 0, 3, 0x2, {0, 1, 2, 3}, 0x10000, {12, 12, 12, 12, 12, 12}, {20, 23, 23, 20}, true},
      // A stored selection of 2^31 rows: only the value's 20 rows (checked below) get records.
      {"huge selection",
       2,
       -2,
       6,
       0,
       0x2,
       {0, 0, 0x7FFFFFFF, 3},
       0x10000,
       {18, 18, 18, 18, 18, 18},
       {20, 20, 20, 20},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetStyles({Line(-2, -2, 0x7F, 20, 12)});
    SetSel(c.sel);
    Fill(kWhite24);
    Draw();
    PanelObj<TableObject>(heap_, table_)->cell.editRow = c.row;
    PanelObj<TableObject>(heap_, table_)->cell.editCol = c.col;
    ObjHdr(heap_, edit_)->bounds = Rect{40, 30, 50, 70};
    ObjBlockOf(heap_, edit_)->link = 0;
    ClearSelection(heap_);
    ASSERT_EQ(AddToSelection(heap_, edit_), 0u);
    ObjReply r{};
    r.words[2] = c.transfer;
    r.words[3] = PackPoint(c.dv, c.dh);
    EXPECT_EQ(uInt32(OSelect(heap_, table_, 12, &r)) & ~0x8u, c.result);
    for (int32 i = 0; i < 6; ++i) {
      CellStyle s{};
      s.row = i;
      s.col = kCellHeader;
      TableGetCellInfo(heap_, table_, &s);
      EXPECT_EQ(s.height, c.heights[size_t(i)]) << "row " << i;
    }
    for (int32 j = 0; j < 4; ++j) {
      CellStyle s{};
      s.row = kCellHeader;
      s.col = j;
      TableGetCellInfo(heap_, table_, &s);
      EXPECT_EQ(s.width, c.widths[size_t(j)]) << "column " << j;
    }
    int32 records = 0;
    std::memcpy(&records, *styles_, 4);
    EXPECT_LE(records, 21);
    const Rect b = ObjHdr(heap_, edit_)->bounds;
    Rect line{};
    if (c.editorOnLine) {
      ASSERT_EQ(TableEditorLine(heap_, table_, &line), 0);
      EXPECT_TRUE(RectEqual(&b, &line)) << b.top << "," << b.left << " " << line.top << "," << line.left;
    } else if (c.result != 0) {
      EXPECT_EQ(b.top, 40 + c.dv) << "the editor moved by the offset";
      EXPECT_EQ(b.left, 30 + c.dh);
    } else {
      EXPECT_EQ(b.top, 40) << "nothing moved";
    }
  }
  ClearSelection(heap_);
  SetStyles({Line(-2, -2, 0x7F, 20, 12)});
  // An editor that is not selected marks no drag.
  ObjReply r{};
  r.words[3] = PackPoint(5, 5);
  PanelObj<TableObject>(heap_, table_)->cell.editRow = 2;
  PanelObj<TableObject>(heap_, table_)->cell.editCol = kCellEvery;
  ObjBlockOf(heap_, edit_)->link = 0;
  (void)OSelect(heap_, table_, 12, &r);
  CellStyle s{};
  s.row = 2;
  s.col = kCellHeader;
  TableGetCellInfo(heap_, table_, &s);
  EXPECT_EQ(s.height, 12);
}

// ---- Attributes ----

// Descriptors of the callers' values.
enum Desc { kU32, kBool, kI32Pair, kU32Pair, kStrings, kDbl };
std::vector<std::vector<uInt8>> AttrDescs() {
  return {
      {4, 0, kTDU32, 0},
      {4, 0, kTDBoolean, 0},
      {14, 0, kTDCluster, 0, 2, 0, 4, 0, kTDI32, 0, 4, 0, kTDI32, 0},
      {14, 0, kTDCluster, 0, 2, 0, 4, 0, kTDU32, 0, 4, 0, kTDU32, 0},
      {18, 0, kTDArray, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, kTDString, 0, 0xFF, 0xFF, 0xFF, 0xFF},
      {4, 0, kTDDbl, 0},
  };
}

class TableAttrTest : public TableEditTest {
 protected:
  void SetUp() override {
    TableEditTest::SetUp();
    std::vector<uInt8> all;
    for (const auto& d : AttrDescs()) {
      at_.push_back(int32(all.size()));
      all.insert(all.end(), d.begin(), d.end());
    }
    types_ = AZNewHandleClear(int32(all.size()));
    std::memcpy(*types_, all.data(), all.size());
    base_ = AttrCountFromType(BuiltinType(AttrLevelType(kAttrLevelDDO)));
    ObjHdr(heap_, area_)->anchorPartId = kTablePartFrame;
    ObjHdr(heap_, area_)->anchorMode = int16(kAnchorAllEdges);
  }
  void TearDown() override {
    AZDisposeHandle(types_);
    TableEditTest::TearDown();
  }
  void Access(Desc d, int32 get, int32 index, void* data) {
    CtlAttrAccess(heap_, table_, types_, at_[d], get, 0, base_ + index, reinterpret_cast<Ptr>(data));
  }
  void WriteU32(int32 index, uInt32 v) { Access(kU32, 0, index, &v); }
  uInt32 ReadU32(int32 index) {
    uInt32 v = 0xDEAD;
    Access(kU32, 1, index, &v);
    return v;
  }
  void WritePair(int32 index, int32 a, int32 b) {
    int32 v[2] = {a, b};
    Access(kI32Pair, 0, index, v);
  }
  std::vector<int32> ReadPair(int32 index) {
    int32 v[2] = {-99, -99};
    Access(kI32Pair, 1, index, v);
    return {v[0], v[1]};
  }
  CellStyle Resolved(int32 row, int32 col) {
    CellStyle s{};
    s.row = row;
    s.col = col;
    TableGetCellInfo(heap_, table_, &s);
    return s;
  }

  Handle types_ = nullptr;
  std::vector<int32> at_;
  int32 base_ = 0;
};

TEST_F(TableAttrTest, TheTableLevelServesThirtyIndexes) {
  EXPECT_EQ(AttrCountFromType(BuiltinType(AttrLevelType(kAttrLevelTable))), 30);
}

// Counts shown: 0 shows one column, 20000 stops under 16001 pixels; a read counts a shown header.
TEST_F(TableAttrTest, TheShownCountsResizeTheFrame) {
  const struct {
    const char* what;
    int32 index;
    uInt32 value;
    uInt32 headers;
    int32 extent;  // the cell area's new width or height
  } kCases[] = {
      {"0 columns: one", 0, 0, 0, 21},
      {"3 columns", 0, 3, 0, 63},
      {"3 columns with the header column", 0, 3, kTableRowHeaders, 2 + 3 * 21},
      {"20000 columns: under 16001 pixels", 0, 20000, 0, (16000 / 21) * 21},
      {"0x80000000 columns: as many as fit", 0, 0x80000000u, 0, (16000 / 21) * 21},
      {"4 rows", 1, 4, 0, 52},
      {"4 rows with the header row", 1, 4, kTableColumnHeaders, 2 + 4 * 13},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Flags(c.headers, kTableColumnHeaders | kTableRowHeaders);
    ObjHdr(heap_, frame_)->bounds = Rect{10, 10, 290, 390};
    ObjHdr(heap_, area_)->bounds = Rect{20, 20, 260, 360};
    WriteU32(c.index, c.value);
    const Rect a = AreaRect();
    EXPECT_EQ(c.index == 0 ? a.right - a.left : a.bottom - a.top, c.extent);
    const Rect f = ObjHdr(heap_, frame_)->bounds;
    EXPECT_EQ(c.index == 0 ? f.right - a.right : f.bottom - a.bottom, 30) << "the frame moved with it";
  }
  // Reads: the visible counts, plus one for a shown header.
  Flags(kTableColumnHeaders, kTableRowHeaders);
  SetWord(kTSVisibleRows, 10);
  SetWord(kTSVisibleCols, 4);
  EXPECT_EQ(ReadU32(1), 11u);
  EXPECT_EQ(ReadU32(0), 4u);
}

// The read/write table of the other indexes, with their clamps.
TEST_F(TableAttrTest, WritesAreClampedAndReadBack) {
  Flags(kTableShowSelection);
  // Selection colour: above 0xFFFFFF ignored.
  WriteU32(7, 0x123456);
  WriteU32(7, 0x1000000);
  EXPECT_EQ(ReadU32(7), 0x123456u);
  // Origin: negatives as 0.
  WritePair(11, 4, -3);
  EXPECT_EQ(ReadPair(11), (std::vector<int32>{4, 0}));
  // Selection start keeps the size; the size keeps the start; a negative size is an empty range.
  SetSel({5, 0, 8, 2});
  WritePair(14, 2, 1);
  EXPECT_EQ(Sel(), (std::vector<int32>{2, 1, 5, 3}));
  EXPECT_EQ(ReadPair(17), (std::vector<int32>{3, 2}));
  WritePair(17, -4, 1);
  EXPECT_EQ(Sel(), (std::vector<int32>{2, 1, 2, 2}));
  WritePair(17, 0x7FFFFFFF, 1);
  EXPECT_EQ(Sel(), (std::vector<int32>{2, 1, 0x7FFFFFFF, 2})) << "the end saturates";
  WritePair(14, 0x7FFFFFF0, -1);
  EXPECT_EQ(Sel(), (std::vector<int32>{0x7FFFFFF0, 0, 0x7FFFFFFF, 1})) << "the end saturates";
  // Active cell: at least -2.
  WritePair(22, -7, 3);
  EXPECT_EQ(ReadPair(22), (std::vector<int32>{-2, 3}));
  // Booleans.
  for (const int32 index : {5, 6}) {
    uInt16 on = 0x8000, got = 0;
    Access(kBool, 0, index, &on);
    Access(kBool, 1, index, &got);
    EXPECT_EQ(got, 0x8000) << index;
  }
  EXPECT_EQ(ObjHdr(heap_, table_)->flags & (kTableRowHeaders | kTableColumnHeaders),
            uInt32(kTableRowHeaders | kTableColumnHeaders));
  uInt16 off = 0, got = 0x8000;
  Access(kBool, 0, 3, &off);
  Access(kBool, 1, 3, &got);
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(ObjHdr(heap_, vbar_)->flags & kObjHidden);
  // A descriptor that does not fit writes nothing.
  const double d = 3;
  Access(kDbl, 0, 11, const_cast<double*>(&d));
  EXPECT_EQ(ReadPair(11), (std::vector<int32>{4, 0}));
  uInt32 s = 5;
  Access(kU32, 0, 22, &s);
  EXPECT_EQ(ReadPair(22), (std::vector<int32>{-2, 3}));
  // The members of the pairs are not the table's own: nothing changes.
  for (const int32 index : {9, 10, 12, 13, 15, 16, 18, 19, 23, 24}) {
    uInt32 v = 1;
    Access(kU32, 0, index, &v);
  }
  EXPECT_EQ(ReadPair(11), (std::vector<int32>{4, 0}));
  EXPECT_EQ(Sel(), (std::vector<int32>{0x7FFFFFF0, 0, 0x7FFFFFFF, 1}));
}

// The edit position: clamped to a shown header; with the focus the edit restarts on the new cell.
TEST_F(TableAttrTest, TheEditPositionMovesTheEdit) {
  const struct {
    const char* what;
    uInt32 headers;
    int32 row, col, toRow, toCol;
  } kCases[] = {
      {"a column header", kTableColumnHeaders, -1, 3, -1, 3},
      {"column headers hidden: row 0", 0, -1, 3, 0, 3},
      {"a row header", kTableRowHeaders, 2, -1, 2, -1},
      {"never the corner", kTableColumnHeaders | kTableRowHeaders, -1, -1, -1, 0},
      {"far below", 0, -50, -50, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Flags(c.headers, kTableColumnHeaders | kTableRowHeaders);
    WritePair(8, c.row, c.col);
    EXPECT_EQ(ReadPair(8), (std::vector<int32>{c.toRow, c.toCol}));
  }
  // While editing: the old cell committed, the new one edited.
  SetCells({{"a", "b"}, {"c", "d"}});
  Flags(0, kTableColumnHeaders | kTableRowHeaders);
  Draw();
  Begin(0, 0);
  Type("moved");
  WritePair(8, 1, 1);
  EXPECT_EQ(Cell(0, 0), "moved");
  EXPECT_TRUE(Editing());
  EXPECT_EQ(EditCell(), (std::vector<int32>{1, 1}));
  EXPECT_EQ(EditString(), "d");
  // The origin attribute commits the edit first.
  Type("scrolled");
  WritePair(11, 1, 0);
  EXPECT_EQ(Cell(1, 1), "scrolled");
}

// Headers: copies both ways; a value that is not an array of strings is refused.
TEST_F(TableAttrTest, HeadersAreCopiedBothWays) {
  for (const int32 index : {20, 21}) {
    SCOPED_TRACE(index);
    Handle given = DZNewHandleClear(12);
    const int32 n = 2;
    std::memcpy(*given, &n, 4);
    Handle a = NewString("one"), b = NewString("two");
    std::memcpy(*given + 4, &a, 4);
    std::memcpy(*given + 8, &b, 4);
    Access(kStrings, 0, index, &given);
    EXPECT_EQ(StringList(index == 20 ? kTSRowHeaders : kTSColHeaders), (std::vector<std::string>{"one", "two"}));
    // The table keeps a copy of its own.
    std::memcpy(*a + 4, "ONE", 3);
    EXPECT_EQ(StringList(index == 20 ? kTSRowHeaders : kTSColHeaders)[0], "one");
    Handle back = nullptr;
    Access(kStrings, 1, index, &back);
    ASSERT_NE(back, nullptr);
    int32 count = 0;
    std::memcpy(&count, *back, 4);
    EXPECT_EQ(count, 2);
    Handle first = nullptr;
    std::memcpy(&first, *back + 4, 4);
    EXPECT_EQ(StringOf(first), "one");
    uInt32 wrong = 7;
    Access(kU32, 0, index, &wrong);
    EXPECT_EQ(StringList(index == 20 ? kTSRowHeaders : kTSColHeaders).size(), 2u);
    for (Handle h : {a, b}) DZDisposeHandle(h);
    DZDisposeHandle(given);
    for (int32 k = 0; k < 2; ++k) {
      Handle s = nullptr;
      std::memcpy(&s, *back + 4 + 4 * k, 4);
      DZDisposeHandle(s);
    }
    DZDisposeHandle(back);
  }
}

// The active cell's colours and sizes.
TEST_F(TableAttrTest, TheActiveCellsColoursAndSizes) {
  WritePair(22, 1, 2);
  WriteU32(25, 0x00FF00);
  EXPECT_EQ(Resolved(1, 2).textColor, 0x00FF00u);
  EXPECT_EQ(ReadU32(25), 0x00FF00u);
  WriteU32(25, 0x1000000);
  EXPECT_EQ(ReadU32(25), 0x00FF00u) << "0x1000000 is no text colour";
  WriteU32(26, 0x1000000);
  EXPECT_EQ(ReadU32(26), 0x1000000u) << "a transparent background";
  WriteU32(26, 0x1000001);
  EXPECT_EQ(ReadU32(26), 0x1000000u);
  WriteU32(26, 0x0000FF);
  EXPECT_EQ(Resolved(1, 2).backColor, 0x0000FFu);
  EXPECT_EQ(Resolved(1, 1).backColor, kClear) << "only the active cell";
  // Sizes: the whole column's width and the whole row's height, clamped to 2..16000.
  WriteU32(28, 33);
  EXPECT_EQ(Resolved(5, 2).width, 33);
  EXPECT_EQ(Resolved(5, 1).width, 20);
  WriteU32(29, 1);
  EXPECT_EQ(Resolved(1, 7).height, 2);
  uInt32 size[2] = {20000, 17};
  Access(kU32Pair, 0, 27, size);
  EXPECT_EQ(Resolved(0, 2).width, 16000);
  EXPECT_EQ(Resolved(1, 0).height, 17);
  uInt32 back[2] = {};
  Access(kU32Pair, 1, 27, back);
  EXPECT_EQ(back[0], 16000u);
  EXPECT_EQ(back[1], 17u);
  // Active column -2: every column's width.
  WritePair(22, -2, -2);
  WriteU32(28, 44);
  EXPECT_EQ(Resolved(3, 6).width, 44);
  EXPECT_EQ(ReadU32(28), 44u);
}

}  // namespace
