// A person types into a table in a real window under Xvfb: the table of fixtures/load/tableedit.json
// (2 x 2 cells of 50 x 16 with column headers) takes clicks and keys through the host's input.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "allocate.h"
#include "datatype.h"
#include "drawmgr.h"
#include "drawport.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "keytrans.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "table.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"
#include "window.h"

namespace {

// The window layer's event loop until the host's queue stays empty; false when ms pass first.
bool Drain(DWORD ms = 3000) {
  const DWORD start = GetTickCount();
  for (int quiet = 0; quiet < 3;) {
    if (GetTickCount() - start > ms) return false;
    const bool found = WEventLoop(0, 0) != 0;
    quiet = found || GetQueueStatus(QS_ALLINPUT) != 0 ? 0 : quiet + 1;
    if (!found) Sleep(1);
  }
  return true;
}
void Key(WORD vk, bool shift = false, bool ctrl = false) {
  panelkit::PressKey(vk, shift, ctrl);
  EXPECT_TRUE(Drain()) << "the key's messages were not handled";
}
void Type(const char* s) {
  for (; *s != 0; ++s) Key(WORD(VkKeyScanA(*s) & 0xFF));
}

class TableEditWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    testkit::ClearAlerts();
    panelkit::BeginWindowTest();
    pictures_.Make();
  }
  void TearDown() override {
    pictures_.Forget();
    panelkit::EndWindowTest();
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  panelkit::RunTimeFile file_;
  panelkit::RunTimePictures pictures_;
};

std::string StringOf(Handle h) {
  if (h == nullptr) return "";
  int32 n = 0;
  std::memcpy(&n, *h, 4);
  return std::string(reinterpret_cast<const char*>(*h) + 4, size_t(n));
}

// Click a cell, type "hello", Return: the value holds it. Tab moves on and types into the next
// cell; a cell below the array grows it; Ctrl+Up leaves the edit with the table holding the focus
// and Ctrl+Down starts it again at the origin. The cell being edited is saved as a picture: the
// edit part lies one pixel around the cell's text box, its text drawn as the cell's own would be,
// and the cells around it are left as they were.
TEST_F(TableEditWindowTest, AUserTypesIntoCellsAndTheValueGrows) {
  panelkit::WindowedVI v(kLoadVI_tableedit, sizeof kLoadVI_tableedit, "qxtableedit");
  ASSERT_NO_FATAL_FAILURE(v.Open(panelkit::ValuesFromDefaults));
  ObjHeap heap = v.heap();
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const auto* dco = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0));
  const ObjID table = dco->control;
  ASSERT_EQ(ObjClassOf(heap, table), kClassTable);
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(dco->dco.typeId));
  const int32 at = AlignDataOffset(td, int32(dco->itemOffset) + 4);
  auto cells = [&] {
    Handle h = nullptr;
    std::memcpy(&h, *GetFPDataSpace(heap) + at, sizeof h);
    return h;
  };
  auto dims = [&] {
    Handle h = cells();
    return h != nullptr ? std::vector<int32>{DSGetI32(*h), DSGetI32(*h + 4)} : std::vector<int32>{};
  };
  auto cell = [&](int32 r, int32 c) {
    Handle h = cells();
    Handle s = nullptr;
    std::memcpy(&s, *h + 8 + 4 * (r * DSGetI32(*h + 4) + c), sizeof s);
    return StringOf(s);
  };
  ASSERT_EQ(dims(), (std::vector<int32>{2, 2}));
  HWND host = v.host();
  const Rect port = (*v.window())->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  const Rect area = ObjHdr(heap, OFindPart(heap, table, kTablePartCells, 0))->bounds;
  // The header row 16 high and its separator: data row r's text box starts at the area's top +
  // 20 + 17 r, column c's at its left + 1 + 51 c.
  auto box = [&](int32 r, int32 c) {
    const int16 top = int16(area.top + 20 + 17 * r), left = int16(area.left + 1 + 51 * c);
    return Rect{top, left, int16(top + 14), int16(left + 48)};
  };
  auto click = [&](int32 r, int32 c) {
    const Rect b = box(r, c);
    SetCursorPos(origin.x + b.left + 10 - port.left, origin.y + b.top + 7 - port.top);
    EXPECT_TRUE(Drain());
    panelkit::PressLeftButton();
    EXPECT_TRUE(Drain()) << "the click's messages were not handled";
  };
  const TableObject* t = PanelObj<TableObject>(heap, table);
  const ObjID editPart = ObjID(t->cell.editPart);
  ASSERT_NE(editPart, 0u);
  auto editing = [&] {
    const ObjHeapHdrExtension* root = HeapRoot(heap);
    return root->keyFocus == table && root->focusText == PanelObj<LabelObject>(heap, editPart)->text;
  };

  // The click places the caret after the cell's "a"; Return commits and, as the panel turns
  // Enter into a line feed, moves the edit down a row.
  auto editCell = [&] { return std::vector<int32>{t->cell.editRow, t->cell.editCol}; };
  click(0, 0);
  ASSERT_TRUE(editing());
  Type("hello");
  EXPECT_EQ(cell(0, 0), "a") << "nothing written before the commit";
  Key(VK_RETURN);
  EXPECT_EQ(cell(0, 0), "ahello");
  EXPECT_EQ(editCell(), (std::vector<int32>{1, 0}));
  ASSERT_TRUE(editing());

  // The next cell's text is selected whole: typing replaces it; Tab commits and moves on.
  Type("x");
  Key(VK_TAB);
  EXPECT_EQ(cell(1, 0), "x");
  EXPECT_TRUE(editing());
  EXPECT_EQ(editCell(), (std::vector<int32>{1, 1}));
  Type("y");
  Key(VK_RETURN);
  EXPECT_EQ(cell(1, 1), "y");

  // Below the array: it grows to reach the cell.
  click(3, 1);
  Type("new");
  Key(VK_RETURN);
  EXPECT_EQ(dims(), (std::vector<int32>{4, 2}));
  EXPECT_EQ(cell(3, 1), "new");
  EXPECT_EQ(cell(2, 0), "");

  // Ctrl+Up: the table keeps the focus without its text; Ctrl+Down edits the origin cell with
  // its text selected.
  click(1, 1);
  Key(VK_UP, false, true);
  EXPECT_EQ(HeapRoot(heap)->keyFocus, table);
  EXPECT_FALSE(editing());
  Key(VK_DOWN, false, true);
  ASSERT_TRUE(editing());
  EXPECT_EQ(editCell(), (std::vector<int32>{0, 0}));

  // The picture of the cell being edited.
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_TRUE(Drain());
  const panelkit::Shot shot = panelkit::GrabClient(host, "table-cell-editing");
  const Rect b = box(0, 0);
  const Rect part = ObjHdr(heap, editPart)->bounds;
  EXPECT_EQ(part.top, b.top - 1);
  EXPECT_EQ(part.left, b.left - 1);
  EXPECT_EQ(part.bottom, b.bottom + 1);
  EXPECT_EQ(part.right, b.right + 1);
  TextRecord text = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, editPart)->text);
  uInt32 s = 9, e = 9;
  (void)TGetSelection(text, &s, &e);
  EXPECT_EQ(s, 0u);
  EXPECT_GE(e, 6u) << "all of \"ahello\" selected";
  // The edit text over its cell: the selection highlight fills behind its characters; the cells
  // beside it keep their own drawing (the one below its text on white, the empty one white).
  auto count = [&](const Rect& r, COLORREF c) {
    int32 n = 0;
    for (int32 vv = r.top; vv < r.bottom; ++vv)
      for (int32 h = r.left; h < r.right; ++h) n += shot.At(h - port.left, vv - port.top) == c;
    return n;
  };
  const int32 area0 = (b.bottom - b.top) * (b.right - b.left);
  EXPECT_LT(count(b, RGB(255, 255, 255)), area0 / 2) << "the selected text is highlighted";
  const Rect below = box(1, 0), empty = box(2, 0);
  EXPECT_GT(count(below, RGB(255, 255, 255)), (below.bottom - below.top) * (below.right - below.left) / 2);
  EXPECT_EQ(count(empty, RGB(255, 255, 255)), (empty.bottom - empty.top) * (empty.right - empty.left));
  Key(VK_RETURN);
  EXPECT_EQ(cell(0, 0), "ahello");
  EXPECT_EQ(dims(), (std::vector<int32>{4, 2}));
}

// With the index displays shown: Shift-Tab on the origin cell gives the column display the focus;
// a number typed there and Tab scroll the table to that column and edit its origin cell.
TEST_F(TableEditWindowTest, TabsCrossIntoTheIndexDisplaysAndBack) {
  panelkit::WindowedVI v(kLoadVI_tableindex, sizeof kLoadVI_tableindex, "qxtableindex");
  ASSERT_NO_FATAL_FAILURE(v.Open(panelkit::ValuesFromDefaults));
  ObjHeap heap = v.heap();
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const ObjID table = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0))->control;
  const ObjID columns = OFindPart(heap, table, kTablePartIndex, 0);
  ASSERT_NE(columns, 0u);
  const TableObject* t = PanelObj<TableObject>(heap, table);
  const int32 rec = int32(t->itemOffset);
  auto word = [&](int32 field) { return DSGetI32(*GetFPDataSpace(heap) + rec + field); };
  const Rect port = (*v.window())->portRect;
  POINT origin{0, 0};
  ClientToScreen(v.host(), &origin);
  const Rect area = ObjHdr(heap, OFindPart(heap, table, kTablePartCells, 0))->bounds;
  SetCursorPos(origin.x + area.left + 10 - port.left, origin.y + area.top + 7 - port.top);
  EXPECT_TRUE(Drain());
  panelkit::PressLeftButton();
  EXPECT_TRUE(Drain());
  ASSERT_EQ(HeapRoot(heap)->keyFocus, table);
  Key(VK_TAB, true);
  EXPECT_EQ(HeapRoot(heap)->keyFocus, columns) << "the column display takes the focus";
  Type("3");
  Key(VK_TAB);
  EXPECT_EQ(word(kTSOriginCol), 3);
  EXPECT_EQ(HeapRoot(heap)->keyFocus, table);
  EXPECT_EQ((std::vector<int32>{t->cell.editRow, t->cell.editCol}), (std::vector<int32>{0, 3}));
  Key(VK_RETURN);
}

}  // namespace
