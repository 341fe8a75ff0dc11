// Pens: the table, their states, the normal pen's colour cache and the host objects behind them.
#include <gtest/gtest.h>
#include <windows.h>

#include "mgsource/drawtest.h"

namespace {

class PenTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    objects_ = DHostObjectCount();
    gray_ = DMgrInit();
    Rect r{0, 0, 8, 8};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    ImageTableTest::TearDown();
  }
  int32 objects_ = 0, gray_ = 0;
  ImageNumber port_ = 0;
};

TEST_F(PenTest, StartUpMakesTheNormalGrayAndPlotPensAndTheTableGrowsByTen) {
  EXPECT_EQ(gray_, 2);
  EXPECT_EQ(DGrayPen(), 2);
  EXPECT_EQ(DPlotPen(), 3);
  EXPECT_EQ(DPlotFillPen(), 4);
  EXPECT_EQ(DPenCount(), 10);
  PenState s{};
  ASSERT_EQ(DGetPenState(gray_, kPenAll, &s), kNoErr);
  EXPECT_EQ(s.mode, kModeOr);
  EXPECT_EQ(s.pattern[0], 0xAA);
  EXPECT_EQ(s.pattern[1], 0x55);
  EXPECT_EQ(s.width, 1);
  PenState solid{kBlack, kWhite, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 0, 0, 0};
  std::vector<int32> pens;
  for (int32 want = 5; want <= 10; ++want) {
    int32 n = DNewPen(-1, kPenAll, &solid);
    EXPECT_EQ(n, want);
    if (want == 10) { EXPECT_EQ(DPenCount(), 20); }
    pens.push_back(n);
  }
  // A freed entry is taken again first.
  DDisposePen(5);
  EXPECT_EQ(DNewPen(-1, kPenAll, &solid), 5);
  for (int32 n : pens) DDisposePen(n);
}

TEST_F(PenTest, PenStatesAndTheirRefusals) {
  PenState s{};
  // The normal pen can be read but not changed.
  EXPECT_EQ(DGetPenState(kNormalPen, kPenAll, &s), kNoErr);
  EXPECT_EQ(s.fore, kBlack);
  PenState wide = s;
  wide.width = 3;
  EXPECT_EQ(DSetPenState(kNormalPen, kPenWidth, &wide), kErrPenMissing);
  static const int32 kMissing[] = {0, -5, 10, 999};
  for (int32 pen : kMissing) {
    EXPECT_EQ(DGetPenState(pen, kPenAll, &s), kErrPenMissing) << pen;
    EXPECT_EQ(DSetPenState(pen, kPenAll, &s), kErrPenMissing) << pen;
    DDisposePen(pen);
  }
  DDisposePen(kNormalPen);
  EXPECT_EQ(DGetPenState(kNormalPen, kPenAll, &s), kNoErr);
  // A transfer mode pens are not built for is refused and changes nothing.
  int32 pen = DNewPen(-1, kPenWidth, &wide);
  ASSERT_GT(pen, 2);
  PenState bad = wide;
  bad.mode = 3;
  EXPECT_EQ(DSetPenState(pen, kPenMode, &bad), kErrBadArg);
  EXPECT_EQ(DNewPen(pen, kPenMode, &bad), 0);
  ASSERT_EQ(DGetPenState(pen, kPenAll, &s), kNoErr);
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.width, 3);
  // A new pen takes what the mask leaves from its base; transparent colours are kept as black.
  PenState red = s;
  red.fore = 0xFF0000;
  red.back = kTransparent;
  int32 derived = DNewPen(pen, kPenFore | kPenBack, &red);
  ASSERT_GT(derived, 0);
  ASSERT_EQ(DGetPenState(derived, kPenAll, &s), kNoErr);
  EXPECT_EQ(s.fore, 0xFF0000u);
  EXPECT_EQ(s.back, kBlack);
  EXPECT_EQ(s.width, 3);
  // Selecting a pen that does not exist changes nothing.
  ASSERT_EQ(DSelectPen(derived, 0xFF0000, kWhite), 0);
  EXPECT_EQ(DCurrentPen(), derived);
  testkit::ClearAlerts();
  EXPECT_EQ(DSelectPen(77, 0, 0), 0);
  EXPECT_EQ(DCurrentPen(), derived);
  EXPECT_TRUE(testkit::Alerts().empty());
  DDisposePen(derived);
  EXPECT_EQ(DCurrentPen(), 0);
  DDisposePen(pen);
  uInt8 a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  EXPECT_EQ(EqualPattern(a, a), 1);
  EXPECT_EQ(EqualPattern(a, b), 0);
}

TEST_F(PenTest, TheNormalPenCachesAtMost24ColoursAndEvictsTheLeastUsed) {
  // An offscreen bitmap counts as on screen: filled slots serve again as they are.
  EXPECT_EQ(DIsOnScreen(), 1);
  for (int32 i = 0; i < 24; ++i) {
    RGBColor c = DIndexToColor(i, 8);
    ASSERT_EQ(DSelectNormPen(c, c), 0);
    if (i == 0) { ASSERT_EQ(DSelectNormPen(DIndexToColor(1, 8), 0), 0); }  // index 1 used twice
  }
  EXPECT_EQ(DNormPenCacheFilled(), 24);
  EXPECT_EQ(DCurrentPen(), kNormalPen);
  const int32 live = DHostObjectCount();
  ASSERT_EQ(DSelectNormPen(DIndexToColor(100, 8), 0), 0);
  EXPECT_EQ(DNormPenCacheFilled(), 24);
  EXPECT_EQ(DHostObjectCount(), live);
  // The same colour again costs nothing.
  ASSERT_EQ(DSelectNormPen(DIndexToColor(100, 8), 0), 0);
  EXPECT_EQ(DHostObjectCount(), live);
  // The transparent colour selects nothing.
  ASSERT_EQ(DSelectNormPen(kTransparent, 0), 0);
  EXPECT_EQ(DHostObjectCount(), live);
  PenRef ref{};
  DGetPenRef(&ref);
  EXPECT_EQ(ref.pen, kNormalPen);
  EXPECT_EQ(ref.color, kTransparent);
  // A colour outside the table on a deep port gets its own pair, replaced by the next one.
  ASSERT_EQ(DSelectNormPen(0x123456, 0), 0);
  EXPECT_EQ(DHostObjectCount(), live + 2);
  ASSERT_EQ(DSelectNormPen(0x123457, 0), 0);
  EXPECT_EQ(DHostObjectCount(), live + 2);
  DForgetPen();
  EXPECT_EQ(DCurrentPen(), 0);
}

TEST_F(PenTest, TheNormalPenDrawsItsColourIntoTheDeviceContext) {
  ASSERT_EQ(DSelectNormPen(0x336699, kBlack), 0);
  HDC dc = static_cast<HDC>(gPort.dc);
  RECT all{0, 0, 8, 8};
  FillRect(dc, &all, static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
  for (uInt32 p : drawtest::ReadPort(8, 8)) ASSERT_EQ(p, 0x336699u);
  // A pattern pen's brush paints fore on set bits and back on clear ones, aligned to the screen.
  PenState checker{0xFF0000, 0x0000FF, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, 1, 0, 0, 0};
  int32 pen = DNewPen(-1, kPenAll, &checker);
  ASSERT_EQ(DSelectPen(pen, 0, 0), 0);
  PatBlt(dc, 0, 0, 8, 8, PATCOPY);
  std::vector<uInt32> px = drawtest::ReadPort(8, 8);
  for (int32 y = 0; y < 8; ++y)
    for (int32 x = 0; x < 8; ++x)
      ASSERT_EQ(px[size_t(y * 8 + x)], (x + y) % 2 == 0 ? 0xFF0000u : 0x0000FFu) << x << "," << y;
  DDisposePen(pen);
}

}  // namespace
