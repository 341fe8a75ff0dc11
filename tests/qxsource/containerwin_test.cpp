// A cluster {i32, dbl}, a column of four i32 cells with its index display and a 2 x 3 grid with
// gaps, made by the VI builder (tests/qxsource/fixtures/load/containers.json), loaded and shown
// in a panel window on the virtual display: the cells at the pitch of their element, their digits,
// the cells past the data stippled, the index display's first index; keys and clicks walk and
// scroll the cells. The window is saved as cluster-array.bmp.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "datatype.h"
#include "drawmgr.h"
#include "drawport.h"
#include "eventq.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "keytrans.h"
#include "load.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldisp.h"
#include "qxinit.h"
#include "testkit.h"
#include "typemgr.h"
#include "window.h"

namespace {

// The window layer's event loop, one pass at a time, as in the application, until the host's
// queue holds nothing and three passes in a row find no message; false when ms pass first.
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

class ContainerWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys)); }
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

ObjID ControlAt(ObjHeap heap, int32 i) {
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  return PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, i))->control;
}
// The control's value in the data space.
uInt8* ValueOf(ObjHeap heap, ObjID ctl) {
  const auto* c = PanelObj<FPDataControllerObject>(heap, ObjHdr(heap, ctl)->owner);
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(c->dco.typeId));
  return reinterpret_cast<uInt8*>(*GetFPDataSpace(heap)) + AlignDataOffset(td, int32(c->itemOffset) + 4);
}
// Gives the array the value {sizes, elements} and shows it.
void SetArray(ObjHeap heap, ObjID array, const std::vector<int32>& words) {
  Handle h;
  std::memcpy(&h, ValueOf(heap, array), 4);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(DZSetHandleSize(h, int32(4 * words.size())), kNoErr);
  std::memcpy(*h, words.data(), 4 * words.size());
  (void)DisplayObjValue(heap, array, nullptr, ValueOf(heap, array));
}
void Key(WORD vk, bool shift = false, bool ctrl = false) {
  panelkit::PressKey(vk, shift, ctrl);
  EXPECT_TRUE(Drain()) << "the key's messages were not handled";
}
void Click(POINT at) {
  SetCursorPos(at.x, at.y);
  EXPECT_TRUE(Drain());
  panelkit::PressLeftButton();
  EXPECT_TRUE(Drain()) << "the click's messages were not handled";
}
uInt32 Rgb(COLORREF c) { return uInt32(GetRValue(c)) << 16 | uInt32(GetGValue(c)) << 8 | GetBValue(c); }
bool Grey(COLORREF c) {
  const uInt32 v = Rgb(c);
  for (int32 s : {0, 8, 16})
    if (((v >> s) & 0xFF) < 0xB2 || ((v >> s) & 0xFF) > 0xB3) return false;
  return true;
}

TEST_F(ContainerWindowTest, CellsDrawAtTheElementsPitchAndWalkWithKeys) {
  panelkit::WindowedVI v(kLoadVI_containers, sizeof kLoadVI_containers, "qxcontainers");
  ASSERT_NO_FATAL_FAILURE(v.Open());
  ObjHeap heap = v.heap();
  const ObjID cluster = ControlAt(heap, 0), squares = ControlAt(heap, 1), grid = ControlAt(heap, 2);
  ASSERT_EQ(ObjClassOf(heap, cluster), kClassCluster);
  ASSERT_EQ(ObjClassOf(heap, squares), kClassArray);
  ASSERT_EQ(ObjClassOf(heap, grid), kClassArray);
  EXPECT_EQ(OListCount(heap, PanelObj<ClusterObject>(heap, cluster)->elements), 2);
  // The private area is made at load; the element is a Numeric standing in cell (0, 0).
  const ArrayObject* a = PanelObj<ArrayObject>(heap, squares);
  EXPECT_NE(a->itemOffset, 0u);
  ASSERT_EQ(ObjClassOf(heap, a->element), kClassNumeric);
  EXPECT_EQ(a->visibleRows, 3);
  const ObjID index = OFindPart(heap, squares, kPartIndexDisplay, 0);
  ASSERT_NE(index, 0u);

  ASSERT_NO_FATAL_FAILURE(SetArray(heap, squares, {3, 1, 4, 9}));
  ASSERT_NO_FATAL_FAILURE(SetArray(heap, grid, {2, 2, 1, 2, 3, 4}));
  HWND host = v.host();
  panelkit::Settle(host, 100, 100);
  const panelkit::Shot shot = panelkit::GrabClient(host, "cluster-array");
  ASSERT_GT(shot.w, 0);
  const ObjID elem = PanelObj<ArrayObject>(heap, squares)->element;
  const Rect e = ObjHdr(heap, elem)->bounds;
  const int32 h = e.bottom - e.top;
  // Cells 0..2 show digits; cell 3 lies past the data: stippled, without ink.
  for (int32 row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    Rect cell{int16(e.top + row * h), e.left, int16(e.top + (row + 1) * h), e.right};
    int32 ink = 0, grey = 0;
    (void)shot.DarkBox(cell, &ink);
    for (int32 y = cell.top; y < cell.bottom; ++y)
      for (int32 x = cell.left; x < cell.right; ++x) grey += Grey(shot.At(x, y));
    if (row < 3) {
      EXPECT_GT(ink, 0);
      EXPECT_LT(grey, 8);  // at most a glyph's grey edge
    } else {
      // The default element (0) under the stipple.
      EXPECT_GE(grey, (e.right - e.left) * h / 4);
    }
  }
  // The index display shows the first index, 0.
  int32 indexInk = 0;
  (void)shot.DarkBox(ObjHdr(heap, index)->bounds, &indexInk);
  EXPECT_GT(indexInk, 0);
  EXPECT_TRUE(RectEqual(&ObjHdr(heap, elem)->bounds, &e));

  // Keys and clicks, as a person gives them.
  SetForegroundWindow(host);
  EXPECT_TRUE(Drain());
  const Rect port = (*v.window())->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  auto screen = [&](int32 y, int32 x) { return POINT{origin.x + x - port.left, origin.y + y - port.top}; };
  auto gridValue = [&](int32 i) {
    Handle g;
    std::memcpy(&g, ValueOf(heap, grid), 4);
    int32 n[2], x = 0;
    std::memcpy(n, *g, 8);
    if (i < n[0] * n[1]) std::memcpy(&x, *g + 8 + 4 * i, 4);
    return x;
  };
  // Typing into the grid's cell (1, 1) commits to that element: 4 becomes 47.
  const ObjID gridElem = PanelObj<ArrayObject>(heap, grid)->element;
  const Rect g0 = ObjHdr(heap, gridElem)->bounds;
  const int32 gw = g0.right - g0.left + 2, gh = g0.bottom - g0.top + 2;
  Click(screen(g0.top + gh + gh / 2, g0.left + gw + gw / 2));
  EXPECT_EQ(PanelObj<ArrayObject>(heap, grid)->elemRow, 1);
  EXPECT_EQ(PanelObj<ArrayObject>(heap, grid)->elemCol, 1);
  EXPECT_NE(HeapRoot(heap)->keyFocus, 0u) << "the click gave the cell no key focus";
  Key(VK_END);
  Key('7');
  // Tab commits the text and walks on to the next cell, (1, 2).
  Key(VK_TAB);
  EXPECT_EQ(gridValue(3), 47);
  EXPECT_EQ(gridValue(0), 1);

  EXPECT_EQ(PanelObj<ArrayObject>(heap, grid)->elemRow, 1);
  EXPECT_EQ(PanelObj<ArrayObject>(heap, grid)->elemCol, 2);
  // Shift+Tab comes back to (1, 1).
  Key(VK_TAB, true);
  EXPECT_EQ(PanelObj<ArrayObject>(heap, grid)->elemCol, 1);
  (void)ForceEndKeyFocus(heap);

  // The index display's first index scrolls the cells: 1 shows 4, 9 and two cells past the data.
  const Rect ib = ObjHdr(heap, index)->bounds;
  Click(screen((ib.top + ib.bottom) / 2, (ib.left + ib.right) / 2));
  Key(VK_END);
  Key(VK_BACK);
  Key('1');
  Key(VK_RETURN);
  (void)ForceEndKeyFocus(heap);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_TRUE(Drain());
  const panelkit::Shot scrolled = panelkit::GrabClient(host, "cluster-array-scrolled");
  int32 stippled = 0;
  for (int32 row = 0; row < 4; ++row) {
    Rect cell{int16(e.top + row * h), e.left, int16(e.top + (row + 1) * h), e.right};
    int32 grey = 0;
    for (int32 y = cell.top; y < cell.bottom; ++y)
      for (int32 x = cell.left; x < cell.right; ++x) grey += Grey(scrolled.At(x, y));
    stippled += grey >= (e.right - e.left) * h / 4;
  }
  EXPECT_EQ(stippled, 2);
  // The grid's texts stayed with their cells: nothing is drawn between the two arrays.
  const Rect gridContent = ObjHdr(heap, OFindPart(heap, grid, kContentRectID, 0))->bounds;
  int32 stray = 0;
  (void)scrolled.DarkBox(Rect{gridContent.top, int16(e.right + 8), gridContent.bottom, int16(gridContent.left - 8)},
                         &stray);
  EXPECT_EQ(stray, 0);
  int32 typed = 0;
  (void)scrolled.DarkBox(Rect{int16(g0.top + gh), int16(g0.left + gw), int16(g0.bottom + gh), int16(g0.right + gw)},
                         &typed);
  EXPECT_GT(typed, 0);

  // Tab gives the cluster key focus (the panel's Tab order), Ctrl+Down its first element.
  for (int32 i = 0; i < 4 && HeapRoot(heap)->keyFocus != cluster; ++i) Key(VK_TAB);
  ASSERT_EQ(HeapRoot(heap)->keyFocus, cluster);
  Key(VK_DOWN, false, true);
  const ObjID focus = HeapRoot(heap)->keyFocus;
  const ObjID first = OListAt(heap, PanelObj<ClusterObject>(heap, cluster)->elements, 0);
  bool inFirst = false;
  for (ObjID o = focus; o != 0 && !inFirst; o = ObjHdr(heap, o)->owner) inFirst = o == first;
  EXPECT_TRUE(inFirst) << "key focus " << focus;
  (void)ForceEndKeyFocus(heap);
  EXPECT_EQ(v.Close(50), 0);
}

}  // namespace

namespace {

// Stored grids of 32767 x 32767 and -5 x -5 cells, an element of empty bounds, a current cell
// outside the grid, an index display whose ordinal lies past the dimensions and a cluster without
// its item list: the panel loads, draws, and takes clicks and keys without a failure report.
TEST_F(ContainerWindowTest, DamagedContainersDrawAndTakeClicksAndKeys) {
  panelkit::WindowedVI v(kLoadVI_containersbad, sizeof kLoadVI_containersbad, "qxcontainersbad");
  ASSERT_NO_FATAL_FAILURE(v.Open());
  ObjHeap heap = v.heap();
  HWND host = v.host();
  panelkit::Settle(host, 100, 100);
  (void)panelkit::GrabClient(host, "cluster-array-damaged");
  SetForegroundWindow(host);
  EXPECT_TRUE(Drain());
  const Rect port = (*v.window())->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  auto screen = [&](int32 y, int32 x) { return POINT{origin.x + x - port.left, origin.y + y - port.top}; };
  for (int32 i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const ObjID ctl = ControlAt(heap, i);
    const ObjID content = OFindPart(heap, ctl, kContentRectID, 0);
    ASSERT_NE(content, 0u);
    const Rect b = ObjHdr(heap, content)->bounds;
    Click(screen(b.top + 3, b.left + 3));
    Key(VK_TAB);
    Key(VK_TAB, true);
    Key(VK_DOWN, false, true);
    Key(VK_UP, false, true);
    (void)ForceEndKeyFocus(heap);
  }
  // The stored words steer nothing outside the content: the element stands inside its grid.
  const ArrayObject* outside = PanelObj<ArrayObject>(heap, ControlAt(heap, 3));
  EXPECT_GE(outside->elemRow, 0);
  EXPECT_LE(outside->elemRow, 1);
  EXPECT_EQ(outside->elemCol, 0);
  EXPECT_EQ(v.Close(50), 0);
}

}  // namespace
