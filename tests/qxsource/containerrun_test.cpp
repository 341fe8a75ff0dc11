// "Array Squares.vi" (tests/qxsource/fixtures/load/arraysq.json, diagram codeblocks/arraysq.c)
// runs with its panel in a window on the virtual display: its diagram appends squares to an i32
// array of four cells with its index display, growing the array's handle, and shows in an
// indicator the pair cluster's i32 plus the array's sum. Real keys and clicks (SendInput): typing
// into a cell commits to that element (the running diagram sees it), Tab walks the cells and the
// index display, the first index typed into the index display scrolls the cells, Ctrl+Down enters the cluster.
// The digits in the cells are those the host draws in the element's font.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "codeblocks/arraysq_controls.h"
#include "device.h"
#include "drawport.h"
#include "exec.h"
#include "gencode.h"
#include "fixtures/load_fixtures.inc"
#include "instr.h"
#include "kernel.h"
#include "keytrans.h"
#include "runkit.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "setstate.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "window.h"

namespace {

class ContainerRunTest : public RunningPanelTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
};

template <typename T> T DataAt(VIRecordHandle vi, uInt32 offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<UPtr>(*(*vi)->mainDS) + offset, sizeof v);
  return v;
}
// The array value's words: its length, then the elements.
std::vector<int32> ArrayWords(VIRecordHandle vi) {
  const Handle h = DataAt<Handle>(vi, QX_SQUARES_VALUE);
  if (h == nullptr || *h == nullptr) return {};
  int32 n;
  std::memcpy(&n, *h, 4);
  std::vector<int32> w(size_t(n) + 1);
  std::memcpy(w.data(), *h, 4 * w.size());
  return w;
}

TEST_F(ContainerRunTest, TheRunningDiagramGrowsTheArrayAndSeesWhatIsTypedIntoItsCells) {
  panelkit::WindowedVI win(kLoadVI_arraysq, sizeof kLoadVI_arraysq, "qxarraysq");
  ASSERT_NO_FATAL_FAILURE(win.Open());
  VIRecordHandle vi = win.vi();
  ObjHeap heap = win.heap();
  HWND host = win.host();
  const ObjID cluster = ObjID(QX_PAIR_OBJ), squares = ObjID(QX_SQUARES_OBJ);
  ASSERT_EQ(ObjClassOf(heap, cluster), kClassCluster);
  ASSERT_EQ(ObjClassOf(heap, squares), kClassArray);
  const ObjID elem = PanelObj<ArrayObject>(heap, squares)->element;
  const ObjID elemText = OFindPart(heap, elem, kPartTextDisplay, 0);
  const ObjID index = OFindPart(heap, squares, kPartIndexDisplay, 0);
  ASSERT_NE(elemText, 0u);
  ASSERT_NE(index, 0u);
  SetForegroundWindow(host);
  SetFocus(host);

  auto live = std::make_unique<LiveKernel>();
  ASSERT_EQ(DoRunCommand(vi, 0), kNoErr);
  // The diagram appends 1, 4, 9, 16, 25, 36, each shown; the sum is 7 + 91.
  const std::vector<int32> grown{6, 1, 4, 9, 16, 25, 36};
  ASSERT_TRUE(LiveKernel::Until([&] { return ArrayWords(vi) == grown && DataAt<int32>(vi, QX_SUM_VALUE) == 98; }))
      << ArrayWords(vi).size() << " sum " << DataAt<int32>(vi, QX_SUM_VALUE);
  EXPECT_EQ(DataAt<int32>(vi, QX_DATA_STEPS) > 0, true);

  const Rect port = (*win.window())->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  const Rect e = ObjHdr(heap, elem)->bounds, t = ObjHdr(heap, elemText)->bounds;
  const int32 h = e.bottom - e.top;
  // The digits of a cell: the element's text display moved to the cell, in client coordinates
  // (its frame's two pixels left out).
  auto cellText = [&](int32 row) {
    return RECT{t.left - port.left + 2, t.top + row * h - port.top + 2, t.right - port.left - 2,
                t.bottom + row * h - port.top - 2};
  };
  const TextRecord font = PanelObj<LabelObject>(heap, elemText)->text;
  ASSERT_NE(font, nullptr);
  auto showsCells = [&](const char* shot, std::vector<std::string> digits) {
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(LiveKernel::Quiet());
    const auto grab = panelkit::ShootClient(host, shot);
    ASSERT_NE(grab, nullptr);
    for (size_t row = 0; row < digits.size(); ++row) {
      SCOPED_TRACE(digits[row]);
      const auto want = HostText(digits[row], font);
      ASSERT_NE(want, nullptr);
      EXPECT_TRUE(ShowsHostText(*grab, cellText(int32(row)), *want));
    }
  };
  ASSERT_NO_FATAL_FAILURE(showsCells("cluster-array-running", {"1", "4", "9", "16"}));

  auto key = [&](WORD vk, bool shift = false, bool ctrl = false) {
    panelkit::PressKey(vk, shift, ctrl);
    EXPECT_TRUE(LiveKernel::Quiet()) << "the key's messages were not handled";
  };
  auto screen = [&](int32 y, int32 x) { return POINT{origin.x + x - port.left, origin.y + y - port.top}; };
  // A click into cell 1 (4), End, 2 and Tab: the element holds 42, the diagram's sum follows.
  const POINT cell1 = screen(e.top + h + h / 2, (e.left + e.right) / 2);
  SetCursorPos(cell1.x, cell1.y);
  EXPECT_TRUE(LiveKernel::Quiet());
  panelkit::PressLeftButton();
  EXPECT_TRUE(LiveKernel::Quiet());
  EXPECT_EQ(PanelObj<ArrayObject>(heap, squares)->elemRow, 1);
  ASSERT_NE(HeapRoot(heap)->keyFocus, 0u) << "the click gave the cell no key focus";
  key(VK_END);
  key('2');
  key(VK_TAB);
  EXPECT_TRUE(LiveKernel::Until([&] { return DataAt<int32>(vi, QX_SUM_VALUE) == 136; }))
      << DataAt<int32>(vi, QX_SUM_VALUE);
  EXPECT_EQ(ArrayWords(vi), (std::vector<int32>{6, 1, 42, 9, 16, 25, 36}));
  // Tab walks on: cells 2 and 3, then the index display.
  EXPECT_EQ(PanelObj<ArrayObject>(heap, squares)->elemRow, 2);
  key(VK_TAB);
  EXPECT_EQ(PanelObj<ArrayObject>(heap, squares)->elemRow, 3);
  key(VK_TAB);
  bool inIndex = false;
  for (ObjID o = HeapRoot(heap)->keyFocus; o != 0 && !inIndex; o = ObjHdr(heap, o)->owner) inIndex = o == index;
  EXPECT_TRUE(inIndex) << "key focus " << HeapRoot(heap)->keyFocus;
  // A first index of 1 typed into the index display: the cells show from index 1 on.
  key(VK_END);
  key(VK_BACK);
  key('1');
  key(VK_RETURN);
  (void)ForceEndKeyFocus(heap);
  ASSERT_NO_FATAL_FAILURE(showsCells("cluster-array-running-scrolled", {"42", "9", "16", "25"}));

  // Tab (the panel's order) to the cluster, Ctrl+Down into its i32: End, 0, Enter make 70 of 7.
  for (int32 i = 0; i < 6 && HeapRoot(heap)->keyFocus != cluster; ++i) key(VK_TAB);
  ASSERT_EQ(HeapRoot(heap)->keyFocus, cluster);
  key(VK_DOWN, false, true);
  const ObjID first = OListAt(heap, PanelObj<ClusterObject>(heap, cluster)->elements, 0);
  bool inFirst = false;
  for (ObjID o = HeapRoot(heap)->keyFocus; o != 0 && !inFirst; o = ObjHdr(heap, o)->owner) inFirst = o == first;
  EXPECT_TRUE(inFirst) << "key focus " << HeapRoot(heap)->keyFocus;
  key(VK_END);
  key('0');
  key(VK_RETURN);
  EXPECT_TRUE(LiveKernel::Until([&] { return DataAt<int32>(vi, QX_SUM_VALUE) == 199; }))
      << DataAt<int32>(vi, QX_SUM_VALUE);
  EXPECT_EQ(DataAt<int32>(vi, QX_PAIR_VALUE), 70);
  (void)ForceEndKeyFocus(heap);

  // The diagram ends when asked; the VI is idle again.
  const uInt32 quit = 1;
  std::memcpy(reinterpret_cast<UPtr>(*(*vi)->mainDS) + QX_DATA_QUIT, &quit, 4);
  EXPECT_TRUE(LiveKernel::Until([&] { return ((*vi)->state & kVIStateExecMask) == kExecReady; }));
  live.reset();
  EXPECT_EQ(win.Close(50), 0);
}

}  // namespace
