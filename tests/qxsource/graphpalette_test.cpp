// The cursor palette of a built graph (cursorpalette.json): the movement buttons (a cluster of four
// Booleans) and the cursor list (an array of the cursor cluster, three rows) as the palette code
// finds them at load, and steps through the list's rows; and damaged palettes (cursorpalbad.json:
// a list of another element, a list without its content part, a style button without its face,
// three movement buttons) left alone with a debug line, never a failure report.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphcr2.h"
#include "graphcrs.h"
#include "graphvi.h"
#include "panelobj.h"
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
  // The palette draws its rows in the panel's window.
  void SetUp() override {
    GraphVITest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(vi_.Show(), nullptr);
  }
  ObjID Graph() const { return G(0); }
  ObjID Member(ObjID element, int32 m) const {
    return OListAt(heap_, PanelObj<ClusterObject>(heap_, element)->elements, m);
  }
  GraphCursor& At(int32 k) const {
    int32 n = 0;
    return GetGraphCursors(heap_, Graph(), &n)[k];
  }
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
// shows its cursor's crosshair in its colour.
TEST_F(CursorPaletteTest, TheWindowShowsBothCursorsRowsOverThePlot) {
  WindowRec** window = vi_.Show();
  ASSERT_NE(window, nullptr);
  if (vi_.host() == nullptr) GTEST_SKIP() << "no host window";
  std::vector<double> flat(20, 5.0), rising(20);
  for (int32 i = 0; i < 20; ++i) rising[size_t(i)] = 2 + 0.3 * i;
  SetPlots(0, {flat, rising});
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
}

}  // namespace
