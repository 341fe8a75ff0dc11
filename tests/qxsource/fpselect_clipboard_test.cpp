// The clipboard panel (the root VI's) by edit commands on a panel built from the run-time's
// templates: what each Cut, Copy and Clear leaves there and which kind it records, the panel
// emptied again, and the clipboard window's first opening.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fpinit.h"
#include "fpselect.h"
#include "instr.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxmain.h"
#include "testkit.h"
#include "window.h"

namespace {

ObjID Made(ObjHeap heap, const char* cls, ResType family, int32 style, Point at) {
  const ObjID obj = NewPanelObject(heap, at, family, testkit::PName(cls), 0, style);
  EXPECT_NE(obj, 0u) << cls;
  if (obj != 0) {
    EXPECT_EQ(OAddObject(heap, HeapRoot(heap)->top, obj, kOListAppend), 1) << cls;
  }
  return obj;
}

int32 Items(ObjHeap heap) {
  const ObjID top = HeapRoot(heap)->top;
  const ObjID items = top != 0 ? PanelObj<ClusterObject>(heap, top)->items : 0;
  return items != 0 ? OListCount(heap, items) : 0;
}

void Select(ObjHeap heap, const std::vector<ObjID>& objs) {
  ClearSelection(heap);
  ObjID list = HeapRoot(heap)->selection;
  if (list == 0) list = ObjNew(heap, int32(gObjClassTable[kClassList]->instanceSize), kClassList);
  for (ObjID o : objs) ASSERT_EQ(OListInsert(heap, &list, o, kOListAppend), kNoErr);
  HeapRoot(heap)->selection = list;
}

class ClipboardTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    savedKind_ = gClipboardKind;
    gClipboardKind = 0;
    InitInstr();
    ASSERT_NE(RootVI(), nullptr);
    clip_ = reinterpret_cast<ObjHeap>((*RootVI())->panelHeap);
    ASSERT_NE(clip_, nullptr);
  }
  void TearDown() override {
    if (panel_ != nullptr) ClearSelection(panel_->heap());
    delete panel_;
    EndKeyFocus();
    DisposeInstr();
    gClipboardKind = savedKind_;
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  ObjHeap Panel() {
    if (panel_ == nullptr) panel_ = new panelkit::VIPanel;
    return panel_->heap();
  }
  panelkit::RunTimeFile templates_;
  ObjHeap clip_ = nullptr;
  panelkit::VIPanel* panel_ = nullptr;
  int16 savedKind_ = 0;
};

// Cut and Copy of selected objects put copies of exactly them into the clipboard panel, whose
// kind says whether any of them is a control; the source keeps every object; an empty selection,
// or Clear without key focus, leaves the clipboard as it was.
TEST_F(ClipboardTest, CopiesOfTheSelectionAndTheKindTheyMake) {
  ObjHeap h = Panel();
  const ObjID label = Made(h, "Label", kKindCosmetic, 133, Point{20, 20});
  const ObjID deco = Made(h, "Cosmetic", kKindCosmetic, 1, Point{60, 20});
  const ObjID num = Made(h, "Numeric", kKindDDO, 3000, Point{100, 20});
  const int32 before = Items(h);
  const struct {
    const char* name;
    std::vector<ObjID> selected;
    int32 command;
    int16 kind;  // the kind afterwards
    int32 copies;
  } kCases[] = {
      {"copy of a label", {label}, 4, 5, 1},
      {"copy with nothing selected keeps the last copy", {}, 4, 5, 1},
      {"clear without key focus keeps it too", {label}, 6, 5, 1},
      {"copy of decorations only", {label, deco}, 4, 5, 2},
      {"copy of a control among them", {label, num}, 4, 1, 2},
      {"cut of a control only copies it", {num}, 3, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Select(h, c.selected);
    const uInt32 result = PanelEditCommand(h, c.command);
    EXPECT_EQ(result & kResNoMemory, 0u);
    EXPECT_EQ(gClipboardKind, c.kind);
    EXPECT_EQ(Items(clip_), c.copies);
    EXPECT_EQ(Items(h), before);  // nothing leaves the source panel
    // The last copy is the clipboard's selection; the copies are moved to its origin.
    if (c.selected.empty() || c.command == 6) continue;
    EXPECT_EQ(OListCount(clip_, HeapRoot(clip_)->selection), 1);
    Rect all{};
    (void)OGetBounds(clip_, HeapRoot(clip_)->top, &all, 0);
    EXPECT_EQ(all.top, 0);
    EXPECT_EQ(all.left, 0);
  }
  // The copied control is a copy with a controller of its own, not the source's.
  const ObjID items = PanelObj<ClusterObject>(clip_, HeapRoot(clip_)->top)->items;
  ASSERT_EQ(OListCount(clip_, items), 1);
  const ObjID copied = OListAt(clip_, items, 0);
  EXPECT_TRUE(IsKindOfClass(clip_, copied, kClassFPDataController));
  EXPECT_TRUE(IsKindOfClass(clip_, PanelObj<FPDataControllerObject>(clip_, copied)->control, kClassNumeric));
  // "Copy Data" (the pop-up selects the control alone): data of a front panel's control, which
  // the same control may take back.
  Select(h, {num});
  EXPECT_EQ(PanelEditCommand(h, 125) & kResNoMemory, 0u);
  EXPECT_EQ(gClipboardKind, 6);
  EXPECT_EQ(Items(clip_), 1);
  EXPECT_EQ(Items(h), before);
  EXPECT_NE(CanPasteData(h, num), 0);
}

// Emptying the clipboard disposes every copy and leaves a new, empty Front Panel with an empty
// selection list; a second copy after it works as the first did.
TEST_F(ClipboardTest, EndKeyFocusEmptiesThePanelAndCopyingWorksAgain) {
  ObjHeap h = Panel();
  const ObjID label = Made(h, "Label", kKindCosmetic, 133, Point{20, 20});
  const ObjID num = Made(h, "Numeric", kKindDDO, 3000, Point{100, 20});
  Select(h, {label, num});
  ASSERT_EQ(PanelEditCommand(h, 4) & kResNoMemory, 0u);
  ASSERT_EQ(Items(clip_), 2);
  const ObjID oldTop = HeapRoot(clip_)->top;
  EndKeyFocus();
  EXPECT_EQ(gClipboardKind, 0);
  EXPECT_EQ(Items(clip_), 0);
  ASSERT_NE(HeapRoot(clip_)->top, 0u);
  EXPECT_TRUE(IsKindOfClass(clip_, HeapRoot(clip_)->top, kClassFrontPanel));
  ASSERT_NE(HeapRoot(clip_)->selection, 0u);
  EXPECT_EQ(OListCount(clip_, HeapRoot(clip_)->selection), 0);
  EXPECT_NE((*RootVI())->mainDS, nullptr);
  (void)oldTop;
  // Copied again: the source's objects are copied anew (no link left from the first copy).
  ASSERT_EQ(PanelEditCommand(h, 4) & kResNoMemory, 0u);
  EXPECT_EQ(gClipboardKind, 1);
  EXPECT_EQ(Items(clip_), 2);
  // Without a root VI: a beep and nothing.
  EndKeyFocus();
  DisposeInstr();
  EXPECT_EQ(PanelEditCommand(h, 4), 0u);
  EXPECT_EQ(gClipboardKind, 0);
  InitInstr();
}

// Show Clipboard opens the clipboard panel's window with a 200 x 150 content area at (50, 350)
// the first time, and the next time shows that same window again.
// The clipboard window is a real window: the window managers, the drawing manager and the
// window classes are up as for every window test, whatever ran before.
class ClipboardWindowTest : public ClipboardTest {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts)); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    ClipboardTest::SetUp();
  }
  void TearDown() override {
    ClipboardTest::TearDown();
    panelkit::EndWindowTest();
  }
};

TEST_F(ClipboardWindowTest, ShowClipboardOpensAtItsFirstPlaceThenComesToTheFront) {
  ObjHeap h = Panel();
  ShowRootPanelWindow();
  WindowRec** w = FPHeapWindow(clip_);
  ASSERT_NE(w, nullptr);
  const Rect content = HeapRoot(clip_)->contentRect;
  EXPECT_EQ(content.bottom - content.top, 150);
  EXPECT_EQ(content.right - content.left, 200);
  if (HWND host = static_cast<HWND>((*w)->host)) {
    RECT client;
    ASSERT_TRUE(GetClientRect(host, &client));
    POINT origin{0, 0};
    ASSERT_TRUE(ClientToScreen(host, &origin));
    EXPECT_GE(client.bottom - client.top, 150);
    EXPECT_GE(client.right - client.left, 200);
    EXPECT_EQ(origin.x, 350);
    EXPECT_LE(origin.y, 50);
  }
  (void)h;
  ShowRootPanelWindow();
  EXPECT_EQ(FPHeapWindow(clip_), w);
  CloseFPWindow(clip_, 0);
}

}  // namespace
