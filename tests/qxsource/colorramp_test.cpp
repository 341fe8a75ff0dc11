// Colour ramps: value to colour through the markers (tables of values, stepped and
// interpolated, markers read only inside their handle) and the ramp strip read back pixel by
// pixel from a 24-bit offscreen port, computed row by row and from an owner's colour table.
#include "colorramp.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "color.h"
#include "drawmgr.h"
#include "image.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "scale.h"
#include "testkit.h"

namespace {

constexpr uInt32 kMapAt = 64, kTableAt = 256;
constexpr int32 kW = 40, kH = 260;
constexpr int32 kSizeCount = std::numeric_limits<int32>::min();
constexpr uInt32 kUnder = 0x1FF0000, kOver = 0x0000FF, kGround = 0x808080;

struct M {
  double value;
  uInt32 colour;
};

class ColorRampTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    ASSERT_EQ(DZSetHandleSizeClear(GetFPDataSpace(p_.heap()), int32(kTableAt + 4 + 4 * 256)), kNoErr);
    graph_ = p_.AddControl(kClassGraphChart, Rect{0, 0, kH, kW});
    PanelObj<GraphObject>(p_.heap(), graph_)->intensityOffset = kTableAt;
    scale_ = p_.AddPart(graph_, kClassScale, kPartScale, 0, Rect{0, 0, kH, kW});
    PanelObj<ScaleObject>(p_.heap(), scale_)->mapOffset = kMapAt;
    Map()->lowColor = kUnder;
    Map()->highColor = kOver;
  }
  void TearDown() override {
    if (port_ != 0) {
      ISetPort(0, nullptr);
      (void)IDispose(port_);
      DMgrFinish();
      EXPECT_EQ(DHostObjectCount(), objects_);
    }
    if (markers_ != nullptr) DZDisposeHandle(markers_);
    if (table_ != nullptr) DZDisposeHandle(table_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  ScaleMap* Map() { return reinterpret_cast<ScaleMap*>(*GetFPDataSpace(p_.heap()) + kMapAt); }
  // The marker handle holds room entries and says count (the count by default).
  void Markers(const std::vector<M>& m, int32 count = kSizeCount) {
    if (markers_ != nullptr) DZDisposeHandle(markers_);
    markers_ = DZNewHandleClear(int32(4 + 12 * m.size()));
    const int32 n = count != kSizeCount ? count : int32(m.size());
    std::memcpy(*markers_, &n, 4);
    for (size_t i = 0; i < m.size(); ++i) {
      std::memcpy(*markers_ + 4 + 12 * i, &m[i].value, 8);
      std::memcpy(*markers_ + 12 + 12 * i, &m[i].colour, 4);
    }
    Map()->markers = markers_;
  }
  void Ends(double first, double last, int16 firstPx, int16 lastPx) {
    ScaleMap* m = Map();
    m->firstValue = first;
    m->lastValue = last;
    m->firstPixel = firstPx;
    m->lastPixel = lastPx;
  }
  // The owner's colour table: a handle of 256 entries at the intensity record, claiming count.
  void Table(int32 count, uInt32 (*entry)(int32)) {
    if (table_ == nullptr) table_ = DZNewHandleClear(4 + 4 * 256);
    std::memcpy(*GetFPDataSpace(p_.heap()) + kTableAt, &table_, sizeof table_);
    uInt8* t = reinterpret_cast<uInt8*>(*table_);
    std::memcpy(t, &count, 4);
    for (int32 k = 0; k < count && k < 256; ++k) {
      const uInt32 c = entry(k);
      std::memcpy(t + 4 + 4 * k, &c, 4);
    }
  }
  void OpenPort() {
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    RECT all{0, 0, kW, kH};
    HBRUSH b = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    FillRect(static_cast<HDC>(gPort.dc), &all, b);
    DeleteObject(b);
  }
  ObjID RampPart(Rect r, RGBColor fg) {
    ObjID part = p_.AddPart(graph_, kClassCosmetic, 23, 0, r);
    PanelObj<CosmeticObject>(p_.heap(), part)->foreground = fg;
    return part;
  }
  void Flags(uInt32 f) { ObjHdr(p_.heap(), scale_)->flags |= f; }
  uInt32 Colour(double v) { return ColorRampValueToColor(p_.heap(), scale_, v); }
  // Checks the frame in fg and each inner row against rowColour; the rest untouched.
  void ExpectStrip(Rect r, RGBColor fg, const std::function<uInt32(int32)>& rowColour, const char* shot) {
    const auto px = drawtest::ReadPort(kW, kH);
    panelkit::OffscreenDIB dib(kW, kH);
    BitBlt(dib.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
    EXPECT_TRUE(dib.Save(shot));
    int32 wrong = 0;
    for (int32 y = 0; y < kH; ++y)
      for (int32 x = 0; x < kW; ++x) {
        const bool in = y >= r.top && y < r.bottom && x >= r.left && x < r.right;
        const bool edge = in && (y == r.top || y == r.bottom - 1 || x == r.left || x == r.right - 1);
        const uInt32 want = !in ? kGround : edge ? fg : rowColour(y);
        const uInt32 got = px[size_t(y * kW + x)];
        if (got != want && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
  panelkit::PanelBuilder p_;
  ObjID graph_ = 0, scale_ = 0;
  Handle markers_ = nullptr;
  Handle table_ = nullptr;
  ImageNumber port_ = 0;
  int32 objects_ = 0;
};

TEST(RampInterpolation, ChannelsTruncateTheirOwnWay) {
  static constexpr struct Case {
    uInt32 c0, c1;
    double v0, v1, x;
    uInt32 want;
    // clang-format off
  } kCases[] = {
      {0x0A000A, 0x000000, 0, 1, 0.25, 0x080007},  // red 10 + trunc(-2.5); blue trunc(10 - 2.5)
      {0x000A00, 0x000000, 0, 4, 1, 0x000800},     // green like red
      {0x000000, 0xFFFFFF, 0, 2, 1, 0x7F7F7F},
      {0x102030, 0x405060, 3, 3, 7, 0x102030},     // equal ends: the start colour
      {0x102030, 0x405060, 0, 1, 1, 0x405060},
      {0x102030, 0x405060, 1, 0, 1, 0x102030},     // falling values, x at v0
      {0x1102030, 0x1405060, 0, 1, 0, 0x102030},   // the colours' top bytes are not channels
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(InterpolateRampColor(c.c0, c.c1, c.v0, c.v1, c.x), c.want);
  }
}

TEST_F(ColorRampTest, ValuesToColours) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Two markers at 4, then a transparent last marker.
  Markers({{0, 0x0A000A}, {4, 0x000000}, {4, 0x00FF00}, {8, kTransparent}});
  static constexpr struct Case {
    double x;
    uInt32 smooth, stepped;
    // clang-format off
  } kCases[] = {
      {-1, 0xFF0000, 0xFF0000},         // under the first marker: the under colour's low bits
      {0, 0x0A000A, 0x0A000A},
      {1, 0x080007, 0x0A000A},
      {4, 0x00FF00, 0x00FF00},          // the second of the two equal markers
      {6, 0x008000, 0x00FF00},          // 255 + trunc(-127.5)
      {8, kTransparent, kTransparent},  // exactly the last: its colour word as stored
      {8.5, kOver, kOver},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Colour(c.x), c.smooth);
  }
  EXPECT_EQ(Colour(nan), kOver);
  Flags(kRampStepped);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Colour(c.x), c.stepped);
  }
}

TEST_F(ColorRampTest, MarkerListsReadOnlyInsideTheirHandle) {
  Markers({{5, 0x123456}});
  EXPECT_EQ(Colour(4), 0xFF0000u);
  EXPECT_EQ(Colour(5), 0x123456u);
  EXPECT_EQ(Colour(6), kOver);
  Markers({{5, 0x123456}}, 1000);  // the count runs past the handle: one marker read
  EXPECT_EQ(Colour(5), 0x123456u);
  EXPECT_EQ(Colour(6), kOver);
  Markers({}, 0);  // no markers: every value is under them
  EXPECT_EQ(Colour(5), 0xFF0000u);
  Markers({{5, 0x123456}}, -3);
  EXPECT_EQ(Colour(5), 0xFF0000u);
  Map()->markers = nullptr;
  EXPECT_EQ(Colour(5), 0xFF0000u);
  PanelObj<ScaleObject>(p_.heap(), scale_)->mapOffset = 0xFFFFFF00;  // no map inside the data space
  EXPECT_EQ(Colour(5), 0u);
  testkit::ClearAlerts();
}

// Rows 11..28 inside the frame; row y shows the value 28 - y.
TEST_F(ColorRampTest, StripRowsShowTheirOwnColours) {
  const Rect r{10, 10, 30, 20};
  Ends(0, 17, 28, 11);
  Markers({{0, 0xFF0000}, {5, 0x00FF00}, {10, 0x0000FF}});
  Map()->highColor = 0xFFFF00;
  OpenPort();
  const ObjID part = RampPart(r, 0x000080);
  Flags(kRampStepped);
  EXPECT_EQ(DrawColorRamp(p_.heap(), scale_, part), 1);
  ExpectStrip(
      r, 0x000080,
      [](int32 y) -> uInt32 {
        const int32 v = 28 - y;
        return v < 5 ? 0xFF0000 : v < 10 ? 0x00FF00 : v == 10 ? 0x0000FF : 0xFFFF00;
      },
      "color-ramp-stepped");
  ObjHdr(p_.heap(), scale_)->flags &= ~kRampStepped;
  EXPECT_EQ(DrawColorRamp(p_.heap(), scale_, part), 1);
  ExpectStrip(
      r, 0x000080,
      [](int32 y) -> uInt32 {
        const int32 v = 28 - y;
        if (v < 5) return InterpolateRampColor(0xFF0000, 0x00FF00, 0, 5, v);
        if (v < 10) return InterpolateRampColor(0x00FF00, 0x0000FF, 5, 10, v);
        return v == 10 ? 0x0000FF : 0xFFFF00;
      },
      "color-ramp-smooth");
  EXPECT_EQ((InterpolateRampColor(0xFF0000, 0x00FF00, 0, 5, 2)), 0x9966 * 0x100u);
}

TEST_F(ColorRampTest, HiddenOrMissingPartDrawsNothing) {
  Ends(0, 17, 28, 11);
  Markers({{0, 0xFF0000}});
  OpenPort();
  const Rect r{10, 10, 30, 20};
  const ObjID part = RampPart(r, kBlack);
  ObjHdr(p_.heap(), part)->flags |= kObjHidden;
  EXPECT_EQ(DrawColorRamp(p_.heap(), scale_, part), 0);
  EXPECT_EQ(DrawColorRamp(p_.heap(), scale_, 0), 0);
  EXPECT_EQ(DrawColorTableRamp(p_.heap(), scale_, 0), 0);
  const auto px = drawtest::ReadPort(kW, kH);
  for (uInt32 c : px) ASSERT_EQ(c, kGround);
}

uInt32 TableEntry(int32 k) { return uInt32(k) << 16 | uInt32(255 - k); }

// 254 one-row bands over inner rows 1..255; the first band takes the row of the lowest value too.
TEST_F(ColorRampTest, TableBandsInBothPixelOrders) {
  const Rect r{0, 4, 257, 14};
  static constexpr struct Case {
    int16 firstPx, lastPx;
    int32 firstBandRow, rowStep;  // the row of band 2 is firstBandRow + rowStep, and so on
    int32 spareRow;               // the row the first band covers as well
  } kCases[] = {
      {255, 1, 253, -1, 255},  // values grow upward
      {1, 255, 3, 1, 1},       // values grow downward
  };
  Table(255, TableEntry);
  Markers({{0, 0}});
  OpenPort();
  const ObjID part = RampPart(r, kBlack);
  Flags(kRampFromTable);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.firstPx);
    Ends(0, 254, c.firstPx, c.lastPx);
    EXPECT_EQ(DrawColorRamp(p_.heap(), scale_, part), 1);
    ExpectStrip(
        r, kBlack,
        [&](int32 y) -> uInt32 {
          if (y == c.spareRow) return TableEntry(1);
          return TableEntry(2 + (y - c.firstBandRow) / c.rowStep);
        },
        c.rowStep < 0 ? "color-ramp-table" : "color-ramp-table-down");
  }
}

// A table shorter than the bands, and transparent entries, paint white.
TEST_F(ColorRampTest, ShortTableAndTransparentEntriesPaintWhite) {
  const Rect r{0, 4, 257, 14};
  Table(3, [](int32 k) -> uInt32 { return k == 2 ? kTransparent : 0x00FF00; });
  Ends(0, 254, 255, 1);
  OpenPort();
  const ObjID part = RampPart(r, kBlack);
  Flags(kRampFromTable);
  EXPECT_EQ(DrawColorTableRamp(p_.heap(), scale_, part), 1);
  ExpectStrip(
      r, kBlack, [](int32 y) -> uInt32 { return y >= 254 ? 0x00FF00 : kWhite; }, "color-ramp-short-table");
}

TEST_F(ColorRampTest, SteppedTableBandsAtTheMarkers) {
  const Rect r{0, 4, 257, 14};
  Table(255, TableEntry);
  Ends(0, 254, 255, 1);  // row y shows 255 - y
  Markers({{0, 0}, {100, 0}, {200, 0}});
  Map()->lowColor = 0x00FFFF;
  OpenPort();
  const ObjID part = RampPart(r, kBlack);
  Flags(kRampFromTable | kRampStepped);
  EXPECT_EQ(DrawColorRamp(p_.heap(), scale_, part), 1);
  ExpectStrip(
      r, kBlack,
      [](int32 y) -> uInt32 {
        const int32 v = 255 - y;
        return v <= 0 ? 0x00FFFF : v <= 100 ? TableEntry(1) : v <= 200 ? TableEntry(2) : kOver;
      },
      "color-ramp-table-stepped");
}

}  // namespace
