// The line width and line style palettes: their size, the items they draw as selected and the
// hilite frames of tracking, recorded into a picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "drawmgr.h"
#include "image.h"
#include "memory.h"
#include "menu.h"
#include "mgsource/drawtest.h"
#include "panelkit.h"
#include "plotsup3.h"
#include "resource.h"
#include "testkit.h"

namespace {

class LinePaletteTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    (void)DMgrInit();
    testkit::ClearAlerts();
    ASSERT_EQ(NewLineWidthPalette(kLineWidthMenu, &widths_), kNoErr);
    ASSERT_EQ(NewLineStylePalette(kLineStyleMenu, &styles_), kNoErr);
  }
  void TearDown() override {
    DisposeLinePalette(widths_);
    DisposeLinePalette(styles_);
    DMgrFinish();
    EXPECT_TRUE(testkit::Alerts().empty()) << drawtest::FirstAlert();
    ImageTableTest::TearDown();
  }
  static int32 Send(MenuHandle m, int32 code, uInt32 w2 = 0, uInt32 w3 = 0, uInt32 w4 = 0, WEvent* out = nullptr) {
    WEvent e{};
    e.code = code;
    SetMenuWord(&e, 2, w2);
    SetMenuWord(&e, 3, w3);
    SetMenuWord(&e, 4, w4);
    const int32 r = (*m)->defProc(&e, m);
    if (out) *out = e;
    return r;
  }
  static uInt32 PointWord(int16 h, int16 v) {
    const Point p{v, h};
    uInt32 w;
    std::memcpy(&w, &p, 4);
    return w;
  }
  // The rectangles painted (P) and framed (F) in the given colour while the drawing runs.
  std::vector<std::string> Rects(const std::function<void()>& draw, uInt32 color) {
    const auto calls = panelkit::RecordDrawing(window_, Rect{0, 0, 200, 200}, draw);
    std::vector<std::string> out;
    uInt32 pen = 0;
    for (const auto& c : calls) {
      if (c.name == "DSelectNormPen") pen = c.U32(0);
      if ((c.name == "DPaintRect" || c.name == "DFrameRect") && pen == color) {
        std::string s = c.name == "DPaintRect" ? "P" : "F";
        for (int32 k = 0; k < 4; ++k) s.append(" ").append(std::to_string(c.I16(2 * k)));
        out.push_back(s);
      }
    }
    return out;
  }
  MenuHandle widths_ = nullptr, styles_ = nullptr;
};

TEST_F(LinePaletteTest, SizesItemsAndTitles) {
  const struct {
    MenuHandle menu;
    int32 items, height;
    const char* title;
  } rows[] = {{widths_, 6, 124, "LineWidth"}, {styles_, 5, 104, "Linestyles"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    MenuHandle m = row.menu;
    EXPECT_EQ((*m)->count, row.items);
    EXPECT_EQ(std::string(reinterpret_cast<char*>((*m)->title + 1), (*m)->title[0]), row.title);
    EXPECT_EQ(Send(m, weMenuCalcSize), 0);
    EXPECT_EQ((*m)->sizeRect.right - (*m)->sizeRect.left, 104);
    EXPECT_EQ((*m)->sizeRect.bottom - (*m)->sizeRect.top, row.height);
    EXPECT_EQ(Send(m, weMouseIdle), 0);  // any other message: nothing
  }
  // No memory for the palette data: 2 and no menu.
  MenuHandle none = nullptr;
  MemFailNthAllocation(1);
  EXPECT_EQ(NewLineWidthPalette(kLineWidthMenu, &none), kErrMemFull);
  MemFailNthAllocation(0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(LinePaletteTest, TheCurrentItemIsDrawnSelected) {
  const uInt32 selection = MGetSysColors()->selection;
  for (MenuHandle m : {widths_, styles_}) {
    (void)Send(m, weMenuCalcSize);
    // Item 0: no band selected.
    (void)Send(m, weMenuCheckItem, 0, 0);
    EXPECT_TRUE(Rects([&] { (void)Send(m, weWindDraw); }, selection).empty());
    // Item 3: its band (rows 42..62 inside the border) inset by 2.
    (void)Send(m, weMenuCheckItem, 0, 3);
    EXPECT_EQ(Rects([&] { (void)Send(m, weWindDraw); }, selection), (std::vector<std::string>{"P 44 4 60 100"}));
    // An item the palette does not have selects none and reports nothing.
    (void)Send(m, weMenuCheckItem, 0, 9);
    EXPECT_TRUE(Rects([&] { (void)Send(m, weWindDraw); }, selection).empty());
  }
}

TEST_F(LinePaletteTest, TrackingMovesTheHiliteFrame) {
  const uInt32 selection = MGetSysColors()->selection, back = MGetSysColors()->menuBack;
  (void)Send(widths_, weMenuCalcSize);
  (void)Send(styles_, weMenuCalcSize);
  WEvent e{};
  // Into item 2 of the widths (rows 22..42): framed inset by (2, 1).
  std::vector<std::string> drawn =
      Rects([&] { (void)Send(widths_, weMenuHit, PointWord(50, 30), 0, 0, &e); }, selection);
  EXPECT_EQ(MenuWord(&e, 4), 2u);
  EXPECT_EQ(drawn, (std::vector<std::string>{"F 23 4 41 100"}));
  // The same band again: nothing drawn.
  EXPECT_TRUE(Rects([&] { (void)Send(widths_, weMenuHit, PointWord(60, 35), 0, 2, &e); }, selection).empty());
  EXPECT_TRUE(Rects([&] { (void)Send(widths_, weMenuHit, PointWord(60, 35), 0, 2, &e); }, back).empty());
  EXPECT_EQ(MenuWord(&e, 4), 2u);
  // The border: item 0, the old frame cleared in the menu's background.
  drawn = Rects([&] { (void)Send(widths_, weMenuHit, PointWord(1, 30), 0, 2, &e); }, back);
  EXPECT_EQ(MenuWord(&e, 4), 0u);
  EXPECT_EQ(drawn, (std::vector<std::string>{"F 23 4 41 100"}));
  // Styles frame inset by (1, 1).
  drawn = Rects([&] { (void)Send(styles_, weMenuHit, PointWord(50, 90), 0, 0, &e); }, selection);
  EXPECT_EQ(MenuWord(&e, 4), 5u);
  EXPECT_EQ(drawn, (std::vector<std::string>{"F 83 3 101 101"}));
}

}  // namespace
