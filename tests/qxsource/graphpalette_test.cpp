// The cursor palette of a built graph (cursorpalette.json): the movement buttons (a cluster of four
// Booleans) and the cursor list (an array of the cursor cluster, three rows) as the palette code
// finds them at load, and steps through the list's rows; and damaged palettes (cursorpalbad.json:
// a list of another element, a list without its content part, a style button without its face,
// three movement buttons) left alone with a debug line, never a failure report.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphcr2.h"
#include "cursorplots.h"
#include "graphcrs.h"
#include "graphvi.h"
#include "menu.h"
#include "menusupp.h"
#include "panelobj.h"
#include "scale.h"
#include "scalesup.h"
#include "testkit.h"
#include "window.h"

namespace {

std::string Said(const testkit::DebugCapture& d) {
  std::string all;
  for (const std::string& line : d.Lines()) all += line + "\n";
  return all;
}

// The panel's window current for the palette's calls, as the operate method runs them.
class InWindow {
 public:
  explicit InWindow(WindowRec** w) { WSetup(w, &saved_); }
  ~InWindow() { WDone(saved_); }

 private:
  WindowRec** saved_ = nullptr;
};

constexpr int32 kMemberName = 4, kMemberX = 5, kMemberStyle = 18;

class CursorPaletteTest : public GraphVITest {
 protected:
  CursorPaletteTest() : GraphVITest(kLoadVI_cursorpalette, sizeof kLoadVI_cursorpalette, "qxcursorpalette", 1) {}
  // The palette draws its rows in the panel's window, its buttons' faces with the run-time's
  // pictures (which the panel's parts take when it loads).
  void BeforeLoad() override { pictures_.Make(); }
  void SetUp() override {
    GraphVITest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(vi_.Show(), nullptr);
  }
  void TearDown() override {
    pictures_.Forget();
    GraphVITest::TearDown();
  }
  ObjID Graph() const { return G(0); }
  ObjID Member(ObjID element, int32 m) const {
    return OListAt(heap_, PanelObj<ClusterObject>(heap_, element)->elements, m);
  }
  GraphCursor& At(int32 k) const {
    int32 n = 0;
    return GetGraphCursors(heap_, Graph(), &n)[k];
  }
  panelkit::RunTimePictures pictures_;
  int32 Count() const {
    int32 n = 0;
    (void)GetGraphCursors(heap_, Graph(), &n);
    return n;
  }
  // The palette's step for member m of the row under the list's editor, as the array reports it.
  uInt32 Step(ObjID list, ObjID element, int32 m, uInt32 result) {
    ObjPathFrame path[5]{};
    path[0].object = Graph(), path[1].object = list, path[2].object = element, path[3].object = Member(element, m);
    ObjReply r{};
    r.partId = kPartCursorList;
    InWindow in(vi_.Show());
    return DoCursorPalette(heap_, Graph(), path, kCmdTrack, &r, result);
  }
};

TEST_F(CursorPaletteTest, TheListAndButtonsAreFoundWithTheirRowsAndFaces) {
  ObjID list = 0, element = 0;
  ASSERT_EQ(GetCursorList(heap_, Graph(), &list, &element), 1);
  EXPECT_EQ(OListCount(heap_, PanelObj<ClusterObject>(heap_, element)->elements), kGraphCursorMembers);
  // Name, x, y, z, select, style and lock are shown; the rest hidden.
  for (int32 m = 0; m < kGraphCursorMembers; ++m) {
    const bool shown = m == 4 || m == 5 || m == 6 || m == 7 || m >= 17;
    EXPECT_EQ((ObjHdr(heap_, Member(element, m))->flags & kObjHidden) == 0, shown) << m;
  }
  EXPECT_NE(OFindPart(heap_, Member(element, kMemberStyle), kPartBoolean1, 0), 0);
  const ObjID buttons = OFindPart(heap_, Graph(), kPartGraphButtons, 0);
  ASSERT_NE(buttons, 0);
  EXPECT_EQ(OListCount(heap_, PanelObj<ClusterObject>(heap_, buttons)->elements), 4);
  Rect area{};
  ASSERT_EQ(GetCursorListArea(heap_, Graph(), &area), 1);
  const Rect content = ObjHdr(heap_, OFindPart(heap_, list, kContentRectID, 0))->bounds;
  EXPECT_EQ(std::memcmp(&area, &content, sizeof area), 0);
  // The editor goes to each of the three rows and back; a fourth is past the list.
  int32 previous = -1;
  EXPECT_EQ(PositionCursorListEditor(heap_, list, 1, &previous), 1);
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(PanelObj<ArrayObject>(heap_, list)->elemRow, 1);
  EXPECT_EQ(PositionCursorListEditor(heap_, list, 0, nullptr), 1);
  EXPECT_EQ(PanelObj<ArrayObject>(heap_, list)->elemRow, 0);
  EXPECT_EQ(PositionCursorListEditor(heap_, list, 4, nullptr), 0);
}

TEST_F(CursorPaletteTest, ATypedXMovesTheRowsCursorAndARenameKeepsItsPlace) {
  ObjID list = 0, element = 0;
  ASSERT_EQ(GetCursorList(heap_, Graph(), &list, &element), 1);
  testkit::DebugCapture debug;
  const struct {
    const char* what;
    int32 row, member;
    double x;
    int16 h;  // X 0..100 on pixels 100..500
  } kCases[] = {
      {"A to 50", 0, kMemberX, 50, 300},
      {"A to 0", 0, kMemberX, 0, 100},
      {"A renamed", 0, kMemberName, 0, 100},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(PositionCursorListEditor(heap_, list, k.row, nullptr), 1);
    At(k.row).x = k.x;
    const uInt32 result = kResDataChanged | (k.member == kMemberName ? uInt32(kResRelayout) : 0u);
    EXPECT_EQ(Step(list, element, k.member, result), result);
    EXPECT_EQ(At(k.row).h, k.h);
    EXPECT_EQ(Count(), 2);
  }
  // The empty third row: nothing changes, a debug line says why.
  ASSERT_EQ(PositionCursorListEditor(heap_, list, 2, nullptr), 1);
  EXPECT_EQ(Step(list, element, kMemberX, kResDataChanged), kResDataChanged);
  EXPECT_NE(Said(debug).find("no cursor under the cursor list's editor"), std::string::npos);
  EXPECT_EQ(At(0).h, 100);
}

class DamagedPaletteTest : public GraphVITest {
 protected:
  DamagedPaletteTest() : GraphVITest(kLoadVI_cursorpalbad, sizeof kLoadVI_cursorpalbad, "qxcursorpalbad", 4) {}
  void SetUp() override {
    GraphVITest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(vi_.Show(), nullptr);
  }
};

TEST_F(DamagedPaletteTest, ADamagedPaletteIsLeftAloneWithADebugLine) {
  static constexpr struct {
    const char* said;  // empty: the list itself is sound
  } kGraphs[] = {{"holds no cursor cluster"}, {"has no content area"}, {"has no style button face"}, {""}};
  for (int32 g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    InWindow in(vi_.Show());
    testkit::DebugCapture debug;
    ObjID list = 0, element = 0;
    const std::string said = kGraphs[g].said;
    EXPECT_EQ(GetCursorList(heap_, G(g), &list, &element), said.empty() ? 1 : 0);
    if (!said.empty()) { EXPECT_NE(Said(debug).find(said), std::string::npos) << Said(debug); }
    Rect area{};
    EXPECT_EQ(GetCursorListArea(heap_, G(g), &area), said.empty() ? 1 : 0);
    // The palette's steps on the list and on the buttons change nothing.
    int32 n = 0;
    GraphCursor* cs = GetGraphCursors(heap_, G(g), &n);
    ASSERT_EQ(n, 2);
    cs[0].selected = kCursorTrue;
    const int16 h = cs[0].h;
    const ObjID buttons = OFindPart(heap_, G(g), kPartGraphButtons, 0);
    ASSERT_NE(buttons, 0);
    ObjPathFrame path[5]{};
    path[0].object = G(g), path[1].object = buttons;
    path[2].object = OListAt(heap_, PanelObj<ClusterObject>(heap_, buttons)->elements, 1);  // right
    ObjReply r{};
    r.partId = kPartGraphButtons;
    const bool four = OListCount(heap_, PanelObj<ClusterObject>(heap_, buttons)->elements) == 4;
    EXPECT_EQ(DoCursorPalette(heap_, G(g), path, kCmdTrack, &r, kResDataChanged), kResDataChanged);
    if (!four) {
      EXPECT_EQ(GetGraphCursors(heap_, G(g), &n)[0].h, h);
      EXPECT_NE(Said(debug).find("movement buttons are not four"), std::string::npos);
    }
    r.partId = kPartCursorList;
    path[1].object = OFindPart(heap_, G(g), kPartCursorList, 0);
    EXPECT_EQ(DoCursorPalette(heap_, G(g), path, kCmdTrack, &r, kResDataChanged), kResDataChanged);
    DrawCursorStyleButtons(heap_, G(g));
    RedisplayCursorFields(heap_, G(g), 0x1);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
}

}  // namespace

namespace {

// The graph and its palette in the VI's window: plot 1 rising (2 + 0.3 i) under "B", locked to
// plot 1 at index 3: B's row shows its point's x (3), A's its own (25); each style button's face
// shows its cursor's crosshair in its colour; the free A stands on the plot where its values put
// it (stored without its point, which the first drawing makes); the movement buttons show arrows.
TEST_F(CursorPaletteTest, TheWindowShowsBothCursorsRowsOverThePlot) {
  WindowRec** window = vi_.Show();
  ASSERT_NE(window, nullptr);
  if (vi_.host() == nullptr) GTEST_SKIP() << "no host window";
  Handle plots = CursorPalettePlots();
  DisposeValue(0);
  std::memcpy(Value(0), &plots, 4);
  SetForegroundWindow(static_cast<HWND>(vi_.host()));
  panelkit::Settle(vi_.host(), 300, 100);
  UpdateLockedCursors(heap_, Graph(), Value(0), 0, 0);
  WInvalRect(window, &ObjHdr(heap_, Graph())->bounds);
  ObjID list = 0, element = 0;
  ASSERT_EQ(GetCursorList(heap_, Graph(), &list, &element), 1);
  Rect whole = ObjHdr(heap_, list)->bounds;
  WInvalRect(window, &whole);
  panelkit::Settle(vi_.host(), 300, 100);
  const auto shot = panelkit::ShootClient(vi_.host(), "graph-cursor-palette");
  ASSERT_NE(shot, nullptr);
  // B's x is its point's: index 3 of plot 1.
  EXPECT_EQ(At(1).index, 3u);
  EXPECT_DOUBLE_EQ(At(1).x, 3.0);
  EXPECT_DOUBLE_EQ(At(0).x, 25.0);
  // Each row's style face shows its own cursor's colour and not the other's.
  HWND host = static_cast<HWND>(vi_.host());
  ValidateRect(host, nullptr);
  const Rect probe{0, 0, 1, 1};
  WInvalRect(window, &probe);
  RECT o{};
  GetUpdateRect(host, &o, FALSE);
  ValidateRect(host, nullptr);
  const auto rgb = [](RGBColor c) { return RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF); };
  const Rect f = ObjHdr(heap_, OFindPart(heap_, Member(element, kMemberStyle), kPartBoolean1, 0))->bounds;
  const int32 rowHeight = ObjHdr(heap_, element)->bounds.bottom - ObjHdr(heap_, element)->bounds.top;
  for (int32 k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    int32 own = 0, other = 0;
    for (int32 v = f.top + 1; v < f.bottom - 1; ++v)
      for (int32 h = f.left + 1; h < f.right - 1; ++h) {
        const COLORREF p = shot->Pixel(h + o.left, v + k * rowHeight + o.top);
        own += p == rgb(At(k).colour), other += p == rgb(At(1 - k).colour);
      }
    EXPECT_GT(own, 0);
    EXPECT_EQ(other, 0);
  }
  // A's full vertical line (red) at x 25: h 200, down the plot area (60..260).
  EXPECT_EQ(At(0).h, 200);
  int32 red = 0;
  for (int32 v = 62; v < 258; ++v) red += shot->Pixel(200 + o.left, v + o.top) == rgb(At(0).colour);
  EXPECT_GT(red, 150);
  // Each movement button's face shows its arrow in black.
  const ObjID buttons = OFindPart(heap_, Graph(), kPartGraphButtons, 0);
  for (int32 k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Rect b = ObjHdr(heap_, OListAt(heap_, PanelObj<ClusterObject>(heap_, buttons)->elements, k))->bounds;
    int32 ink = 0;
    for (int32 v = b.top; v < b.bottom; ++v)
      for (int32 h = b.left; h < b.right; ++h) ink += shot->Pixel(h + o.left, v + o.top) == RGB(0, 0, 0);
    EXPECT_GT(ink, 10);
  }
}

}  // namespace

namespace {

// The palette's menus through the menu seam: what each menu held when it popped up ("-" a
// disabled item, "*" a checked one; "off" a menu disabled as a whole) and the item it answers.
int32 gAnswer = 0;
std::vector<std::string> gPopped;
std::string Marks(MenuHandle m) {
  std::string out = m != nullptr && (*m)->enabled == 0 ? "off:" : "";
  for (int32 k = 1; m != nullptr && k <= MCountItems(m); ++k) {
    MenuItemInfo info{};
    MGetItemInfo(m, k, &info);
    out += std::string(k > 1 ? " " : "") + (info.enabled ? "" : "-") + (info.checked ? "*" : "") + std::to_string(k);
  }
  return out;
}
int32 Answer(MenuHandle menu, const Rect*, int32) {
  gPopped.push_back(std::to_string(MGetMenuID(menu)) + "=" + Marks(menu));
  return gAnswer;
}

// The palette on the graph with data: plot 0 flat at 5, plot 1 rising (2 + 0.3 i), 20 points
// each; X 0..100 on pixels 100..500, Y 0..10 on 260..60. A is free at (25, 5), point (200, 160);
// B locked to plot 1 at index 3.
class CursorPaletteMenuTest : public CursorPaletteTest {
 protected:
  void SetUp() override {
    CursorPaletteTest::SetUp();
    if (HasFatalFailure()) return;
    file_ = std::make_unique<panelkit::RunTimeFile>();
    InitPopupMenus();
    old_ = MSetPopUpSeam(Answer);
    gAnswer = 0;
    gPopped.clear();
    Handle plots = CursorPalettePlots();
    DisposeValue(0);
    std::memcpy(Value(0), &plots, 4);
    ASSERT_EQ(GetCursorList(heap_, Graph(), &list_, &element_), 1);
    InWindow in(vi_.Show());
    UpdateLockedCursors(heap_, Graph(), Value(0), 0, 0);
    DrawCursorLabels(heap_, Graph());
  }
  void TearDown() override {
    (void)MSetPopUpSeam(old_);
    SetEditMode(false);
    ClearMenuItemTable();
    DisposePopupMenus();
    file_.reset();
    CursorPaletteTest::TearDown();
  }
  void SetEditMode(bool on) {
    VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap_)->vi);
    if (on) (*vi)->state |= 0x80000;
    else (*vi)->state &= ~uInt32(0x80000);
  }
  // A press on member m of cursor k's row, as the list reports it after the member operated.
  uInt32 Press(int32 k, int32 m) {
    EXPECT_EQ(PositionCursorListEditor(heap_, list_, k, nullptr), 1);
    ObjPathFrame path[5]{};
    path[0].object = Graph(), path[1].object = list_, path[2].object = element_, path[3].object = Member(element_, m);
    ObjReply r{};
    r.partId = kPartCursorList;
    r.where = Point{360, 300};
    InWindow in(vi_.Show());
    return DoCursorPalette(heap_, Graph(), path, kCmdTrack, &r, kResDataChanged);
  }
  // A tracking step of movement button b (0 left, 1 right, 2 up, 3 down), held or not.
  void Step(int32 b, bool held, bool shift) {
    const ObjID buttons = OFindPart(heap_, Graph(), kPartGraphButtons, 0);
    ObjPathFrame path[4]{};
    path[0].object = Graph(), path[1].object = buttons;
    path[2].object = OListAt(heap_, PanelObj<ClusterObject>(heap_, buttons)->elements, b);
    PlotInfo* info = Info(0);
    std::memset(info->cursorSwitches, 0, sizeof info->cursorSwitches);
    info->cursorSwitches[b] = held ? kCursorTrue : 0;
    ObjReply r{};
    r.partId = kPartGraphButtons;
    r.key.event.data[2] = shift ? 0x2 : 0;
    InWindow in(vi_.Show());
    EXPECT_EQ(DoCursorPalette(heap_, Graph(), path, kCmdTrack, &r, kResDataChanged), kResDataChanged);
    info = Info(0);
    std::memset(info->cursorSwitches, 0, sizeof info->cursorSwitches);
  }
  std::string Name(int32 k) const {
    Handle h = At(k).name;
    int32 n = 0;
    if (h == nullptr || *h == nullptr) return "";
    std::memcpy(&n, *h, 4);
    return std::string(*h + 4, *h + 4 + n);
  }

  std::unique_ptr<panelkit::RunTimeFile> file_;
  MPopUpSeam old_ = nullptr;
  ObjID list_ = 0, element_ = 0;
};

constexpr int32 kMemberLock = 19;

TEST_F(CursorPaletteMenuTest, TheMovementButtonsStepTheSelectedCursorsByOneOrByTwoWithShift) {
  const struct {
    const char* what;
    int32 button;
    bool held, shift;
    int16 aH, aV;          // free A (from 200, 160)
    uInt32 bPlot, bIndex;  // B locked (from plot 1, index 3)
  } kCases[] = {
      {"right", 1, true, false, 201, 160, 1, 4},
      {"right with Shift", 1, true, true, 202, 160, 1, 5},
      {"left with Shift", 0, true, true, 198, 160, 1, 1},
      {"down: the previous plot", 3, true, false, 200, 161, 0, 3},
      {"up from the last plot: B stays", 2, true, false, 200, 159, 1, 3},
      {"a button not held", 1, false, true, 200, 160, 1, 3},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    At(0).h = 200, At(0).v = 160, At(0).x = 25, At(0).y = 5;
    At(1).plot = 1, At(1).index = 3;
    UpdateLockedCursors(heap_, Graph(), Value(0), 1, 0);
    At(0).selected = At(1).selected = kCursorTrue;
    Step(k.button, k.held, k.shift);
    EXPECT_EQ(At(0).h, k.aH);
    EXPECT_EQ(At(0).v, k.aV);
    EXPECT_DOUBLE_EQ(At(0).x, 25 + (k.aH - 200) / 4.0);
    EXPECT_EQ(At(1).plot, k.bPlot);
    EXPECT_EQ(At(1).index, k.bIndex);
    EXPECT_DOUBLE_EQ(At(1).x, double(k.bIndex));
    EXPECT_DOUBLE_EQ(At(1).y, k.bPlot == 0 ? 5 : 2 + 0.3 * k.bIndex);
  }
  // An unselected cursor stays.
  At(0).selected = 0;
  Step(1, true, true);
  EXPECT_EQ(At(0).h, 200);
}

TEST_F(CursorPaletteMenuTest, TheLockMenuShowsTheCursorsLockAndPlotAndAppliesTheChoice) {
  constexpr uInt32 kLock = 0x20, kToPlot = 0x800, kNoDrag = 0x1000;
  const struct {
    const char* what;
    int32 cursor;
    uInt32 setFlags;
    bool edit;
    int32 answer;
    const char* popped;  // the menu as it popped up (its items, then "__Plot 0", "__Plot 1")
    uInt32 flags;        // lock bits and no-drag after
    uInt32 plot, index;
    double x, y;
  } kCases[] = {
      // A free cursor locked to plot: the nearest point of any plot (plot 0's last, at 19, 5),
      // not of the plot it names (1), then kept on that plot.
      {"Lock to plot on free A", 0, 0, false, 3, "*1 2 3 -4 5 *6", kLock | kToPlot, 0, 19, 19, 5},
      {"Snap to point on free A", 0, 0, false, 2, "*1 2 3 -4 5 *6", kLock, 0, 19, 19, 5},
      // A plot item on a locked cursor: the same data index on that plot.
      {"plot 0 on B", 1, 0, false, 5, "1 2 *3 -4 5 *6", kLock | kToPlot, 0, 3, 3, 5},
      {"Free on B", 1, 0, false, 1, "1 2 *3 -4 5 *6", 0, 1, 3, 3, 2.9},
      {"nothing chosen", 1, 0, false, 0, "1 2 *3 -4 5 *6", kLock | kToPlot, 1, 3, 3, 2.9},
      // Outside edit mode a cursor that may not be dragged shows its menu dimmed.
      {"no drag outside edit mode", 1, kNoDrag, false, 0, "off:1 2 *3 -4 5 *6", kLock | kToPlot | kNoDrag, 1, 3, 3,
       2.9},
      // In edit mode "Allow Drag" comes first, checked while the cursor may be dragged.
      {"Allow Drag off", 1, 0, true, 1, "*1 -2 3 4 *5 -6 7 *8", kLock | kToPlot | kNoDrag, 1, 3, 3, 2.9},
      {"Allow Drag on", 1, kNoDrag, true, 1, "1 -2 3 4 *5 -6 7 *8", kLock | kToPlot, 1, 3, 3, 2.9},
      {"Free in edit mode", 1, 0, true, 3, "*1 -2 3 4 *5 -6 7 *8", 0, 1, 3, 3, 2.9},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    At(0).flags = 10, At(0).x = 25, At(0).y = 5, At(0).plot = 1, At(0).index = 0;
    At(1).flags = 0x825, At(1).plot = 1, At(1).index = 3;
    At(k.cursor).flags |= k.setFlags;
    UpdateLockedCursors(heap_, Graph(), Value(0), 1, 0);
    DrawCursorLabels(heap_, Graph());
    SetEditMode(k.edit);
    gAnswer = k.answer;
    gPopped.clear();
    (void)Press(k.cursor, kMemberLock);
    ASSERT_EQ(gPopped.size(), 1u);
    EXPECT_EQ(gPopped[0].substr(gPopped[0].find('=') + 1), k.popped);
    const GraphCursor& c = At(k.cursor);
    EXPECT_EQ(c.flags & (kLock | kToPlot | kNoDrag), k.flags);
    EXPECT_EQ(c.lockIndicator != 0, (k.flags & kLock) != 0);
    EXPECT_EQ(c.plot, k.plot);
    EXPECT_EQ(c.index, k.index);
    EXPECT_DOUBLE_EQ(c.x, k.x);
    EXPECT_DOUBLE_EQ(c.y, k.y);
    // The cursor's point follows its values.
    EXPECT_EQ(c.h, int16(100 + 4 * k.x));
    EXPECT_EQ(c.v, int16(std::lround(260 - 20 * k.y)));
  }
}

// On an intensity graph the lock button toggles between free and snap to point, without a menu.
TEST_F(CursorPaletteMenuTest, OnAnIntensityGraphTheLockButtonTogglesWithoutAMenu) {
  const int16 kind = Obj(0).kind;
  Obj(0).kind = kGraphKindIntensity;
  At(0).flags = 10 | kCursorLockToPlot;
  (void)Press(0, kMemberLock);
  EXPECT_EQ(At(0).flags & (kCursorLocked | kCursorLockToPlot), uInt32(kCursorLocked));
  EXPECT_EQ(At(0).lockIndicator, kCursorTrue);
  (void)Press(0, kMemberLock);
  EXPECT_EQ(At(0).flags & (kCursorLocked | kCursorLockToPlot), 0u);
  EXPECT_EQ(At(0).lockIndicator, 0);
  EXPECT_TRUE(gPopped.empty());
  Obj(0).kind = kind;
}

TEST_F(CursorPaletteMenuTest, TheStyleMenuChangesTheCursorsLooksAndPlace) {
  const struct {
    const char* what;
    uInt32 setFlags;
    int32 answer;        // item of menu 80, or id << 16 | item of a submenu
    const char* popped;  // menu 80's items as it popped up
    uInt32 flags;        // bits 0 to 4 after
    uInt32 point;
  } kCases[] = {
      {"point style 4", 0, 47 << 16 | 5, "1 2 3 4 5 6", 10, 4},
      // Item 6: horizontal part 1, vertical part 2 (full).
      {"crosshair item 6", 0, 79 << 16 | 6, "1 2 3 4 5 6", 6, 8},
      {"Show Name", 0, 4, "1 2 3 4 5 6", 10 | 0x10, 8},
      {"Show Name again", 0x10, 4, "1 2 3 *4 5 6", 10, 8},
      // A cursor that may not be dragged: "Bring to Center" is dimmed, "Go to Cursor" is not.
      {"no drag", 0x1000, 0, "1 2 3 4 -5 6", 10, 8},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    At(0).flags = 10 | k.setFlags, At(0).pointStyle = 8;
    gAnswer = k.answer;
    gPopped.clear();
    (void)Press(0, kMemberStyle);
    ASSERT_FALSE(gPopped.empty());
    EXPECT_EQ(gPopped[0], std::string("80=") + k.popped);
    EXPECT_EQ(At(0).flags & 0x1F, k.flags);
    EXPECT_EQ(At(0).pointStyle, k.point);
    EXPECT_EQ(At(0).styleButton, 0);
    // The submenus' checks are taken off again.
    EXPECT_EQ(Marks(GetMenuByID(47)).find('*'), std::string::npos);
    EXPECT_EQ(Marks(GetMenuByID(79)).find('*'), std::string::npos);
  }
}

TEST_F(CursorPaletteMenuTest, BringToCenterTakesTheScalesMidValueAsTheyShowIt) {
  // X 0..10 shown with multiplier 2 and offset 1: the centre shows (0 + 10) x 2 x 0.5 + 1 = 11.
  const ObjID xs = OFindPart(heap_, Graph(), kPartXScale, 0);
  InWindow in(vi_.Show());
  ASSERT_EQ(SetScaleRange(heap_, xs, 0, 10, 0, 0), 1);
  ScaleMapOf(heap_, xs)->multiplier = 2, ScaleMapOf(heap_, xs)->offset = 1;
  gAnswer = 5;
  (void)Press(0, kMemberStyle);
  EXPECT_DOUBLE_EQ(At(0).x, 11);
  EXPECT_DOUBLE_EQ(At(0).y, 5);
  EXPECT_EQ(At(0).h, 300);
  EXPECT_EQ(At(0).v, 160);
  // A locked cursor then goes onto its plot's point nearest the centre.
  ASSERT_EQ(SetScaleRange(heap_, xs, 0, 20, 0, 0), 1);
  ScaleMapOf(heap_, xs)->multiplier = 1, ScaleMapOf(heap_, xs)->offset = 0;
  (void)Press(1, kMemberStyle);
  EXPECT_EQ(At(1).plot, 1u);
  EXPECT_EQ(At(1).index, 10u);
  EXPECT_DOUBLE_EQ(At(1).x, 10);
}

TEST_F(CursorPaletteMenuTest, GoToCursorJumpsToAFarCursorAndCentresIt) {
  // A 3000 pixels right of the plot area's centre (300): x 775.
  At(0).x = 775;
  UpdateCursorPoint(heap_, Graph(), &At(0));
  ASSERT_EQ(At(0).h, 3200);
  gAnswer = 6;
  (void)Press(0, kMemberStyle);
  const ScaleMap& x = *ScaleMapOf(heap_, OFindPart(heap_, Graph(), kPartXScale, 0));
  EXPECT_NEAR(x.firstValue, 725, 1);
  EXPECT_NEAR(x.lastValue, 825, 1);
  EXPECT_DOUBLE_EQ(At(0).x, 775);
  EXPECT_NEAR(At(0).h, 300, 1);
  // Y jumped with X (to start at 5), then came back to centre the cursor.
  const ScaleMap& y = *ScaleMapOf(heap_, OFindPart(heap_, Graph(), kPartYScale, 0));
  EXPECT_NEAR(y.firstValue, 0, 0.1);
  EXPECT_NEAR(y.lastValue, 10, 0.1);
  EXPECT_NEAR(At(0).v, 160, 1);
}

TEST_F(CursorPaletteMenuTest, ANewCursorIsNamedAfterItsRow) {
  // A third cursor, new and unnamed, in row 2; then a fourth with the list scrolled by one, so
  // that the fourth stands in row 2.
  for (int32 first : {0, 1}) {
    SCOPED_TRACE(first);
    Handle h = Info(0)->cursors;
    const int32 n = 3 + first;
    ASSERT_EQ(DZSetHandleSize(h, 4 + kGraphCursorSize * n), kNoErr);
    std::memcpy(*h, &n, 4);
    GraphCursor fresh{};
    fresh.flags = kCursorNew | 2, fresh.x = 50, fresh.y = 5, fresh.colour = 0x00FF00;
    std::memcpy(*h + 4 + kGraphCursorSize * (n - 1), &fresh, sizeof fresh);
    Handle idx = nullptr;
    std::memcpy(&idx, *GetFPDataSpace(heap_) + PanelObj<ArrayObject>(heap_, list_)->itemOffset, 4);
    ASSERT_NE(idx, nullptr);
    std::memcpy(*idx + 4, &first, 4);
    {
      InWindow in(vi_.Show());
      DrawCursorStyleButtons(heap_, Graph());
    }
    EXPECT_EQ(Name(n - 1), "Cursor 2");
    EXPECT_EQ(At(n - 1).flags & kCursorNew, 0u);
    EXPECT_EQ(At(n - 1).h, 300);
    EXPECT_EQ(At(n - 1).labelV, At(n - 1).v - 20);
    EXPECT_EQ(Name(0), "A");
  }
}

}  // namespace
