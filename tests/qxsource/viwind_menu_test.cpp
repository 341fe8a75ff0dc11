// The menu commands of a VI window: commands chosen by the item's value, which of them the
// window takes, and the VI files that items of VI menus open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "fpselect.h"
#include "instr.h"
#include "listmenu.h"
#include "objlist.h"
#include "textmgr.h"
#include "menu.h"
#include "menusupp.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxmain.h"
#include "testkit.h"
#include "viwind.h"
#include "window.h"
#include <windows.h>

namespace {

std::vector<std::string> gLoads;
MgErr SpyLoad(Path p, VIRecordHandle* out, int32) {
  uInt8 name[256] = {0};
  if (p && FPathLastName(p, name) != kNoErr) name[0] = 0;
  gLoads.emplace_back(reinterpret_cast<char*>(name + 1), name[0]);
  if (out) *out = nullptr;
  if (p) FDisposePath(p);
  return kNoErr;
}
MgErr NoLibrary(Path, int32) { return kErrFileNotFound; }
int32 NoStatus() { return 0; }
void EndStatus(int32) {}

// A menu of the table with items of the values; the item of value 9 holds a path.
class WindowMenu {
 public:
  WindowMenu(int32 id, std::vector<int32> values, int32 marks) : id_(id) {
    static const uInt8 kTitle[] = {1, 'M'};
    EXPECT_EQ(LMNewListMenu(&menu_, kTitle, id), kNoErr);
    MSetMenuWords(menu_, nullptr, nullptr, &marks, nullptr);
    const char text[] = "C:\\apps\\item.vi";
    EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text), int32(std::strlen(text)), &path_), kNoErr);
    static const uInt8 kItem[] = {4, 'I', 't', 'e', 'm'};
    for (int32 v : values)
      EXPECT_EQ(LMInsertItem(menu_, kItem, 0, v == 9 ? &path_ : nullptr, v == 9 ? 4 : 0, -1, v), kNoErr);
    saved_ = GetMenuByID(id);
    SetMenuByID(id, menu_);
  }
  ~WindowMenu() {
    SetMenuByID(id_, saved_);
    MDisposeMenu(menu_);
    FDisposePath(path_);
  }

 private:
  int32 id_;
  MenuHandle menu_ = nullptr, saved_ = nullptr;
  Path path_ = nullptr;
};

TEST(VIWindowMenus, CommandsByValueAndTheVIMenus) {
  static const RootWindowServices kSpy = {SpyLoad, NoLibrary, NoStatus, EndStatus};
  SetRootWindowServices(&kSpy);
  panelkit::PanelBuilder panel;
  static const struct {
    const char* what;
    int32 menu, marks;
    std::vector<int32> values;
    int32 item, answer;
    bool loads;
  } kCases[] = {
      {"Paste without key focus is still taken", kEditMenu, 0, {3, 4, 5}, 3, 1, false},
      {"Preferences go to the general handler", kEditMenu, 0, {22}, 1, 0, false},
      {"Export Clipboard does nothing, taken", kDialogEditMenu, 0, {10}, 1, 1, false},
      {"Full Size on a window that is not resizable", kWindowsMenu, 0, {12}, 1, 1, false},
      {"Show Clipboard goes to the general handler", kWindowsMenu, 0, {7}, 1, 0, false},
      {"Quit goes to the general handler", kFileMenu, 0, {22}, 1, 0, false},
      {"a Project item opens its VI", kProjectMenu, 0, {9}, 1, 1, true},
      {"menu 17 with the VI-menu mark", 17, kMenuMarkVIMenu, {9}, 1, 1, true},
      {"menu 17 without it", 17, 0, {9}, 1, 0, false},
      {"a folder sub-menu with the mark", 140, kMenuMarkVIMenu, {9}, 1, 1, true},
      {"an item without a path", 140, kMenuMarkVIMenu, {8}, 1, 0, false},
      {"a Data logging item is taken", kDataLogMenu, 0, {1, 2, 3, 4, 5}, 4, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WindowMenu m(c.menu, c.values, c.marks);
    gLoads.clear();
    gCallerName[0] = 3;
    EXPECT_EQ(VIWindowMenuSelect(c.menu, c.item, panel.heap(), nullptr), c.answer);
    EXPECT_EQ(gLoads, c.loads ? std::vector<std::string>{"item.vi"} : std::vector<std::string>{});
    EXPECT_EQ(gCallerName[0], 0);  // emptied first; the panel has no VI to name
  }
  // No panel: nothing is taken.
  WindowMenu m(kEditMenu, {3}, 0);
  EXPECT_EQ(VIWindowMenuSelect(kEditMenu, 1, nullptr, nullptr), 0);
  SetRootWindowServices(nullptr);
}

// Operate > "Suspend when Called" toggles the VI's option (and marks it modified); "Run" does
// nothing for a VI whose window options offer no run.
TEST(VIWindowMenus, SuspendWhenCalledTogglesAndRunKeepsToTheWindowOptions) {
  panelkit::VIPanel panel;
  ASSERT_NE(panel.vi(), nullptr);
  WindowMenu operate(kOperateMenu, {1, 7}, 0);
  const uInt32 flags = (*panel.vi())->flags;
  EXPECT_EQ(VIWindowMenuSelect(kOperateMenu, 2, panel.heap(), nullptr), 1);
  EXPECT_EQ((*panel.vi())->flags ^ flags, kVIFlagSuspendWhenCalled);
  EXPECT_EQ(VIWindowMenuSelect(kOperateMenu, 2, panel.heap(), nullptr), 1);
  EXPECT_EQ((*panel.vi())->flags, flags);
  // Run with the window option "run not offered": taken, and the VI stays as it was.
  const uInt16 mode = (*panel.vi())->panelMode;
  (*panel.vi())->panelMode = uInt16(mode | 0x1);
  const uInt32 state = (*panel.vi())->state;
  EXPECT_EQ(VIWindowMenuSelect(kOperateMenu, 1, panel.heap(), nullptr), 1);
  EXPECT_EQ((*panel.vi())->state, state);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  (*panel.vi())->panelMode = mode;
}

// Edit > Import Clipboard: the system clipboard's text becomes a label of the clipboard panel
// (the root VI's) at (50, 50), its only selected object; without text nothing is placed.
TEST(VIWindowMenus, ImportClipboardPlacesTheTextInTheClipboardPanel) {
  panelkit::RunTimeFile templates;
  InitInstr();
  ASSERT_NE(RootVI(), nullptr);
  ObjHeap clip = reinterpret_cast<ObjHeap>((*RootVI())->panelHeap);
  ASSERT_NE(clip, nullptr);
  panelkit::VIPanel panel;
  WindowMenu edit(kEditMenu, {9}, 0);
  auto items = [&] { return OListCount(clip, PanelObj<ClusterObject>(clip, HeapRoot(clip)->top)->items); };
  auto put = [](const char* text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    if (*text != 0) {
      HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
      std::memcpy(GlobalLock(g), text, std::strlen(text) + 1);
      GlobalUnlock(g);
      SetClipboardData(CF_TEXT, g);
    }
    CloseClipboard();
    WSetClipboardKind(*text != 0 ? 1 : 0, 1);
  };
  const int32 before = items();
  put("");
  EXPECT_EQ(VIWindowMenuSelect(kEditMenu, 1, panel.heap(), nullptr), 1);
  EXPECT_EQ(items(), before);
  EXPECT_EQ(gClipboardKind, 0);

  put("abc");
  EXPECT_EQ(VIWindowMenuSelect(kEditMenu, 1, panel.heap(), nullptr), 1);
  EXPECT_EQ(items(), before + 1);
  EXPECT_EQ(gClipboardKind, 4);
  const ObjID selection = HeapRoot(clip)->selection;
  EXPECT_EQ(OListCount(clip, selection), 1);
  const ObjID label = OListCount(clip, selection) == 1 ? OListAt(clip, selection, 0) : 0;
  EXPECT_NE(label, 0u);
  if (label != 0) {
    EXPECT_TRUE(IsKindOfClass(clip, label, kClassLabel));
    EXPECT_EQ(ObjHdr(clip, label)->bounds.top, 50);
    EXPECT_GE(ObjHdr(clip, label)->bounds.left, 50);  // the template's inset
    EXPECT_LE(ObjHdr(clip, label)->bounds.left, 52);
    // The label shows the clipboard's text, not its template's.
    Handle shown = TGetText(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(clip, label)->text));
    ASSERT_NE(shown, nullptr);
    int32 n = 0;
    std::memcpy(&n, *shown, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(*shown) + 4, size_t(n)), "abc");
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EndKeyFocus();
  EXPECT_EQ(gClipboardKind, 0);
  EXPECT_EQ(OListCount(clip, HeapRoot(clip)->selection), 0);
  DisposeInstr();
  put("");
  WSetClipboardKind(0, 0);
}

// Enabled (e) or disabled (d), and checked (+), of each item of the menu in order.
std::string States(int32 id) {
  std::string out;
  MenuHandle m = GetMenuByID(id);
  for (int32 k = 1; m && k <= MCountItems(m); ++k) {
    MenuItemInfo info;
    MGetItemInfo(m, k, &info);
    out += info.enabled ? 'e' : 'd';
    if (info.checked) out += '+';
  }
  return out;
}

TEST(VIWindowMenus, UpdateFollowsTheFrontWindowsVI) {
  WindowMenu file(kFileMenu, {2, 3, 11, 14, 22}, 0), edit(kEditMenu, {3, 4, 5, 6, 10, 22}, 0);
  WindowMenu operate(kOperateMenu, {1, 4, 5, 10}, 0), windows(kWindowsMenu, {2, 7, 12, 13}, 0);
  // No window in front.
  UpdateWindowMenus(nullptr);
  EXPECT_EQ(States(kFileMenu), "eddde");
  EXPECT_EQ(States(kEditMenu), "ddddde");
  EXPECT_EQ(States(kWindowsMenu), "ded");  // the items after Full Size are rebuilt: no panel
  // An idle VI's panel (not resizable, no key focus): Run and the completion options enabled,
  // Print at Completion checked from the state; Cut, Copy, Paste and Clear off; Export on.
  panelkit::VIPanel panel;
  ASSERT_NE(panel.vi(), nullptr);
  (*panel.vi())->state = ((*panel.vi())->state & ~kVIStateExecMask) | 1 | kVIStatePrintAtEnd;
  const uInt16 mode = uInt16((*panel.vi())->panelMode & ~0x1u);  // window options that offer run
  (*panel.vi())->panelMode = mode;
  UpdateWindowMenus(panel.heap());
  EXPECT_EQ(States(kOperateMenu), "ee+ee");
  EXPECT_EQ(States(kEditMenu), "dddde+e");
  EXPECT_EQ(States(kWindowsMenu), "eed");
  EXPECT_EQ(States(kFileMenu), "eeeee");
  // A VI whose window options offer no run: Run off.
  (*panel.vi())->panelMode = uInt16(mode | 0x1);
  UpdateWindowMenus(panel.heap());
  EXPECT_EQ(States(kOperateMenu), "de+ee");
  (*panel.vi())->panelMode = mode;
  // Running at top level: Run and Close off.
  (*panel.vi())->state = ((*panel.vi())->state & ~kVIStateExecMask) | kVIStateTopLevel;
  UpdateWindowMenus(panel.heap());
  EXPECT_EQ(States(kOperateMenu).substr(0, 1), "d");
  EXPECT_EQ(States(kFileMenu).substr(1, 1), "d");
}

// Leaves bytes that are no name on the stack below the caller.
__attribute__((noinline)) void DirtyStack() {
  volatile uInt8 junk[4096];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = uInt8(0x41 + i % 26);
}

// Panel windows of VIs loaded from files.
class VIWindowListTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(window_.Begin());
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
  }
  void TearDown() override {
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    WSetStartupComplete(startup_);
    window_.End();
  }
  panelkit::PicturedWindowTest window_;
  Bool32 startup_ = 0;
};

// The Windows menu lists an open front panel after Full Size by its VI's file name, whatever the
// stack held before.
TEST_F(VIWindowListTest, TheWindowsMenuListsAnOpenPanelByItsFileName) {
  WindowMenu windows(kWindowsMenu, {2, 7, 12}, 0);
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxwinmenu");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  for (int round = 0; round < 2; ++round) {
    DirtyStack();
    UpdateWindowMenus(win.heap());
    MenuHandle m = GetMenuByID(kWindowsMenu);
    ASSERT_EQ(MCountItems(m), 5);  // Full Size, the separator, the panel
    uInt8 t[256];
    MGetItemText(m, 5, t);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t) + 1, t[0]), "__Print Panel.vi");
  }
  EXPECT_EQ(win.Close(), 0);
}

// The Data logging menu: Log, Retrieve, Purge, Change and Clear binding by the VI's kind, its
// state and its log-file binding.
TEST(VIWindowMenus, TheDataLoggingMenuFollowsTheVIsLogState) {
  WindowMenu log(kDataLogMenu, {1, 2, 3, 4, 5}, 0);
  EXPECT_EQ((UpdateWindowMenus(nullptr), States(kDataLogMenu)), "ddddd");
  panelkit::VIPanel panel;
  ASSERT_NE(panel.vi(), nullptr);
  VIRecord** vi = panel.vi();
  ASSERT_NE((*vi)->datalogBinding, nullptr);
  // The binding's own path is put back at the end, for the VI's disposal to free.
  Path own = nullptr;
  std::memcpy(&own, *(*vi)->datalogBinding, 4);
  Path bound = nullptr;
  const char text[] = "C:\\logs\\demo.log";
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text), int32(std::strlen(text)), &bound), kNoErr);
  const uInt32 idle = 1;
  static const struct {
    int16 kind;
    uInt32 extra;
    bool bound;
    const char* states;
    // clang-format off
  } cases[] = {
      {kVIKindVI, 0, false, "edded"},          // no log file: no retrieval, nothing to clear
      {kVIKindVI, 0, true, "eedee"},
      {kVIKindVI, kVIStateRetrieval, true, "de+ded"},  // retrieving: Retrieve checked
      {kVIKindVI, kVIStateTopLevel, true, "ddddd"},    // running
      {kVIKindVI, 0x2000, true, "ddddd"},
      {kVIKindControl, 0, true, "ddddd"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.states);
    (*vi)->kind = c.kind;
    (*vi)->state = idle | c.extra;
    Path p = c.bound ? bound : nullptr;
    std::memcpy(*(*vi)->datalogBinding, &p, 4);
    UpdateWindowMenus(panel.heap());
    EXPECT_EQ(States(kDataLogMenu), c.states);
  }
  std::memcpy(*(*vi)->datalogBinding, &own, 4);
  (*vi)->kind = kVIKindVI;
  (*vi)->state = idle;
  FDisposePath(bound);
}

}  // namespace
