// A VI whose compiled diagram gives its own listbox its rows through the attribute entry of the
// routine table (fixtures/listboxvi): item names, symbols with a separator, a disabled row, read
// back by the diagram; then the rows are clicked in the panel's window and the listbox's value
// follows the selectable rows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "device.h"
#include "exec.h"
#include "fixtures/listboxvi_fixtures.inc"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "listbox.h"
#include "listboxvi/lbitems_controls.h"
#include "objlist.h"
#include "panelkit.h"
#include "panelobj.h"
#include "runkit.h"
#include "setstate.h"
#include "testkit.h"
#include "thread.h"
#include "window.h"

namespace {

class ListboxVITest : public DiagramVITest {
 protected:
  // A press and release at the panel point, as the window gets them.
  void Click(int32 h, int32 v) {
    HWND host = win_->host();
    const Rect port = (*win_->window())->portRect;
    POINT origin{0, 0};
    ClientToScreen(host, &origin);
    const int32 x = h - port.left, y = v - port.top;
    const WScriptedEvent up{weMouseUp, Point{int16(origin.y + y), int16(origin.x + x)}, 0, 0, 0, 20};
    WSetMouseScript(&up, 1);
    (void)SendMessageA(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    (void)SendMessageA(host, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    WSetMouseScript(nullptr, 0);
    panelkit::Pump(100, 5);
  }
  // The row the listbox has selected (-1 none).
  int32 Selected() const {
    int32 first = -1;
    (void)LBCountSelected(win_->heap(), QX_PICKS_OBJ, &first);
    return first;
  }
};

TEST_F(ListboxVITest, CompiledCodeSetsTheRowsAndClicksSelectOnlySelectableOnes) {
  for (bool execThread : {false, true}) {
    SCOPED_TRACE(execThread ? "execution thread" : "user-interface thread");
    ASSERT_NO_FATAL_FAILURE(OpenAndRun(kListboxItemsVI, sizeof kListboxItemsVI, "qxlbitems", execThread));
    // What the diagram read back: five names ("RowC" third), row 4 alone disabled.
    EXPECT_EQ(At<uInt32>(QX_DATA_COUNT), 5u);
    EXPECT_EQ(At<uInt32>(QX_DATA_THIRD), uInt32('C'));
    EXPECT_EQ(At<uInt32>(QX_DATA_DISABLED), 1u);
    EXPECT_EQ(At<uInt32>(QX_DATA_FIRSTOFF), 4u);
    ObjHeap heap = win_->heap();
    int32 n = 0;
    const ListboxItem* items = LBItems(LBGetData(heap, QX_PICKS_OBJ), &n);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(items[1].symbol, 2);
    EXPECT_EQ(items[3].flags & (kLBItemSeparator | kLBItemUnselectable), kLBItemSeparator | kLBItemUnselectable);
    EXPECT_NE(items[4].flags & kLBItemDisabled, 0u);

    // Clicks on each row in the window: the separator and the disabled row keep the selection.
    Rect rows{};
    ASSERT_TRUE(LBGetRects(heap, QX_PICKS_OBJ, &rows, nullptr) || rows.bottom > rows.top);
    const int32 h = PanelObj<Listbox>(heap, QX_PICKS_OBJ)->rowHeight;
    ASSERT_GT(h, 0);
    const struct {
      int32 row, selected;
    } kClicks[] = {{2, 2}, {3, 2}, {4, 2}, {0, 0}, {1, 1}};
    for (const auto& c : kClicks) {
      SCOPED_TRACE(c.row);
      Click(rows.left + 30, rows.top + c.row * h + h / 2);
      EXPECT_EQ(Selected(), c.selected);
      int32 value = -1;
      (void)LBGetValue(heap, QX_PICKS_OBJ, &value, LBGetData(heap, QX_PICKS_OBJ));
      EXPECT_EQ(value, c.selected);
    }
    Close(execThread ? nullptr : "listbox-items-vi");
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace
