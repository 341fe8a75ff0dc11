// The tick walk of scales: the order of ends, majors and minors on linear, logarithmic and
// marker scales, the walk's limits on bad maps, label overlap, the tick and label bounds, the
// arc bounds of rotary scales, and a scale drawn by its own method.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "FONTMGR.h"
#include "drawmgr.h"
#include "image.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldraw.h"
#include "resource.h"
#include "scale.h"
#include "scalesup.h"
#include "testkit.h"
#include "textmgr.h"

static bool operator==(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
static void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.top << "," << r.left << "," << r.bottom << "," << r.right << "}";
}

namespace {

constexpr uInt32 kMapAt = 64;
constexpr double kPi = 3.14159265358979323846;
constexpr int32 kSpyTick = 154;
constexpr uInt32 kAllLabelsAndTicks = kScaleEndLabels | kScaleEndTicks | kScaleInteriorLabels | kScaleInteriorTicks;

struct Pos {
  int32 index;
  int16 pixel;
  uInt16 flags;
  bool operator==(const Pos& o) const { return index == o.index && pixel == o.pixel && flags == o.flags; }
};
std::ostream& operator<<(std::ostream& os, const Pos& p) {
  return os << "{" << p.index << "," << p.pixel << "," << p.flags << "}";
}

std::vector<Pos>* gWalked = nullptr;
uInt32 gStopAt = 0;  // answer 7 at this many positions (0: never)
uInt32 Record(ObjHeap, ObjID, ScaleTickRec* rec) {
  gWalked->push_back(Pos{rec->index, rec->pixel, rec->flags});
  return gStopAt != 0 && gWalked->size() == gStopAt ? 7 : 0;
}

class ScaleTicksTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    gWalked = &walked_;
    gStopAt = 0;
    ds_ = DZNewHandleClear(256);
    ASSERT_NE(ds_, nullptr);
    PanelObj<FrontPanelObject>(p_.heap(), p_.top())->dataSpace = ds_;
    scale_ = p_.NewObject(kClassScale, Rect{0, 0, 0, 0});
    PanelObj<ScaleObject>(p_.heap(), scale_)->word24 = p_.NewList({});
    PanelObj<ScaleObject>(p_.heap(), scale_)->mapOffset = kMapAt;
    PanelObj<ScaleObject>(p_.heap(), scale_)->words36[6] = -1;  // no label edited
    major_ = Part(kSpyTick, kPartMajorTick, Rect{0, 20, 1, 26});
    minor_ = Part(kSpyTick, kPartMinorTick, Rect{0, 22, 1, 25});
  }
  void TearDown() override {
    for (ObjID l : labels_) {
      TDispose(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(p_.heap(), l)->text));
      PanelObj<LabelObject>(p_.heap(), l)->text = nullptr;
    }
    if (markers_ != nullptr) DZDisposeHandle(markers_);
    PanelObj<FrontPanelObject>(p_.heap(), p_.top())->dataSpace = nullptr;
    DZDisposeHandle(ds_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  ObjID Part(int32 cls, int16 id, Rect r) {
    ObjID part = p_.NewObject(cls, r);
    ObjHdr(p_.heap(), part)->owner = scale_;
    ObjHdr(p_.heap(), part)->partId = id;
    ObjID parts = PanelObj<ScaleObject>(p_.heap(), scale_)->word24;
    EXPECT_EQ(OListInsert(p_.heap(), &parts, part, kOListAppend), kNoErr);
    PanelObj<ScaleObject>(p_.heap(), scale_)->word24 = parts;
    return part;
  }
  // A label part with a text record; autoSize makes its rectangle follow its text.
  ObjID AddLabel(bool autoSize, int32 cls = kClassLabel) {
    const Rect r{0, 0, 12, 18};
    ObjID l = Part(cls, kPartTickScale, r);
    if (autoSize) ObjHdr(p_.heap(), l)->flags |= 0x20000;
    Rect in = r;
    RectInset(&in, 1, 1);
    PanelObj<LabelObject>(p_.heap(), l)->text =
        reinterpret_cast<Handle>(TNew(&in, 0, reinterpret_cast<const uInt8*>("0"), 1, 0, 0x000000, 0x1000000));
    labels_.push_back(l);
    return l;
  }
  ScaleMap* Map() { return reinterpret_cast<ScaleMap*>(*ds_ + kMapAt); }
  // A straight map of a over the pixels pa .. b over pb.
  void Straight(double a, double b, int16 pa, int16 pb, double inc, double start, double minor, int16 kind = 0) {
    ScaleMap* m = Map();
    *m = ScaleMap{};
    m->firstValue = a;
    m->lastValue = b;
    m->firstPixel = pa;
    m->lastPixel = pb;
    m->increment = inc;
    m->start = start;
    m->fineStep = minor;
    m->multiplier = 1;
    m->kind = kind;
  }
  void Flags(uInt32 f) { ObjHdr(p_.heap(), scale_)->flags = f; }
  std::vector<Pos> Walk(uInt32 mode = 0) {
    walked_.clear();
    (void)ComputeScaleTicks(p_.heap(), scale_, Record, 0, 0, mode, 0, nullptr);
    return walked_;
  }
  Rect RectOf(ObjID o) { return ObjHdr(p_.heap(), o)->bounds; }

  panelkit::SpyClass spy_{kSpyTick, kClassCosmetic};
  panelkit::PanelBuilder p_;
  Handle ds_ = nullptr, markers_ = nullptr;
  ObjID scale_ = 0, major_ = 0, minor_ = 0;
  std::vector<ObjID> labels_;
  std::vector<Pos> walked_;
};

constexpr uInt16 kMajor = kTickLabel | kTickMark, kMinor = kTickMinor;

TEST_F(ScaleTicksTest, PositionsInWalkOrder) {
  // Linear scales over 100 pixels a unit; logarithmic ones over 100 pixels a decade from 1, or
  // over 0 .. 300 from 2 to 1000.
  const auto lin = [](double v) { return int16(std::lround(v * 100)); };
  const auto ln = [](double v) { return int16(std::lround(100 * std::log10(v))); };
  const auto ln2 = [](double v) {
    return int16(std::lround((std::log10(v) - std::log10(2.0)) * 300 / (3 - std::log10(2.0))));
  };
  struct Case {
    const char* name;
    double a, b, inc, start, minor;
    int16 kind;
    uInt32 flags;
    std::vector<Pos> want;
  };
  std::vector<Pos> logMinors{{0, ln(1000), kMajor}, {1, ln(1), kMajor}};
  for (int k = 1; k <= 9; ++k) logMinors.push_back({1, ln(k), kMinor});
  logMinors.push_back({2, ln(10), kMajor});
  for (int k = 1; k <= 9; ++k) logMinors.push_back({2, ln(10 * k), kMinor});
  logMinors.push_back({3, ln(100), kMajor});
  for (int k = 1; k <= 9; ++k) logMinors.push_back({3, ln(100 * k), kMinor});
  std::vector<Pos> logLate{{0, ln2(1000), kMajor}, {1, ln2(2), kMajor}, {2, ln2(10), kMajor}};
  for (int k = 1; k <= 9; ++k) logLate.push_back({2, ln2(10 * k), kMinor});
  logLate.push_back({3, ln2(100), kMajor});
  for (int k = 1; k <= 9; ++k) logLate.push_back({3, ln2(100 * k), kMinor});
  // clang-format off
  const Case cases[] = {
      {"ends first, then the interior upwards; the upper end once", 0, 10, 2, 2, 1, 0, kAllLabelsAndTicks,
       {{0, lin(10), kMajor}, {1, lin(0), kMajor}, {2, lin(2), kMajor}, {3, lin(4), kMajor}, {4, lin(6), kMajor},
        {5, lin(8), kMajor}}},
      {"without end labels and ticks the walk starts at the start value", 0, 10, 2, 2, 1, 0,
       kScaleInteriorLabels | kScaleInteriorTicks,
       {{2, lin(2), kMajor}, {3, lin(4), kMajor}, {4, lin(6), kMajor}, {5, lin(8), kMajor}}},
      {"only end ticks: the two ends", 0, 10, 2, 2, 1, 0, kScaleEndTicks,
       {{0, lin(10), kTickMark}, {1, lin(0), kTickMark}}},
      {"start at the lower end: the first interior tick one increment up", 0, 10, 5, 0, 1, 0, kAllLabelsAndTicks,
       {{0, lin(10), kMajor}, {1, lin(0), kMajor}, {2, lin(5), kMajor}}},
      {"minor ticks below the first interior major", 0.3, 2, 1, 1, 0.25, 0, kAllLabelsAndTicks | kScaleMinorTicks,
       {{0, lin(2), kMajor}, {1, lin(0.3), kMajor}, {1, lin(0.5), kMinor}, {1, lin(0.75), kMinor}, {2, lin(1), kMajor},
        {2, lin(1.25), kMinor}, {2, lin(1.5), kMinor}, {2, lin(1.75), kMinor}}},
      {"logarithmic minors grow by the increment each decade", 1, 1000, 10, 1, 1, 1,
       kAllLabelsAndTicks | kScaleMinorTicks, logMinors},
      {"logarithmic minors start at the start value", 2, 1000, 10, 10, 1, 1, kAllLabelsAndTicks | kScaleMinorTicks,
       logLate},
      {"a zero increment ends the walk after the first interior value", 0, 10, 0, 2, 1, 0, kAllLabelsAndTicks,
       {{0, lin(10), kMajor}, {1, lin(0), kMajor}, {2, lin(2), kMajor}}},
      {"an increment that is not a number ends it too", 0, 10, NAN, 2, 1, 0, kAllLabelsAndTicks,
       {{0, lin(10), kMajor}, {1, lin(0), kMajor}, {2, lin(2), kMajor}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == 0) {
      Straight(c.a, c.b, lin(c.a), lin(c.b), c.inc, c.start, c.minor);
    } else {
      Straight(c.a, c.b, c.a == 1 ? ln(c.a) : 0, ln(c.b), c.inc, c.start, c.minor, c.kind);
    }
    Flags(c.flags);
    EXPECT_EQ(Walk(), c.want);
  }
}

TEST_F(ScaleTicksTest, MarkersLimitsAndEarlyEnds) {
  // A marker scale takes its markers as interior majors, from the first above the lower end.
  Straight(0, 10, 0, 100, 2, 2, 1);
  Flags(kAllLabelsAndTicks | kScaleMarkerSpacing);
  const ScaleMarker ms[] = {{0, 0}, {3, 0}, {7, 0}};
  markers_ = DZNewHandle(4 + int32(sizeof ms));
  const int32 n = 3;
  std::memcpy(*markers_, &n, 4);
  std::memcpy(*markers_ + 4, ms, sizeof ms);
  Map()->markers = markers_;
  EXPECT_EQ(Walk(), (std::vector<Pos>{{0, 100, kMajor}, {1, 0, kMajor}, {3, 30, kMajor}, {4, 70, kMajor}}));
  // A count past its handle reads only the markers the handle holds.
  const int32 many = 1000000;
  std::memcpy(*markers_, &many, 4);
  EXPECT_EQ(Walk().size(), 4u);
  Map()->markers = nullptr;

  // More than 1000 majors: index 1000 is placed at the upper end and the walk ends there.
  Straight(0, 5000, 0, 5000, 1, 1, 1);
  Flags(kAllLabelsAndTicks);
  std::vector<Pos> w = Walk();
  ASSERT_EQ(w.size(), 1001u);
  EXPECT_EQ(w[999], (Pos{999, 998, kMajor}));
  EXPECT_EQ(w[1000], (Pos{1000, 5000, kMajor}));

  // A tiny minor increment is cut off rather than walked for ever.
  Straight(0, 10, 0, 100, 5, 5, 1e-9);
  Flags(kAllLabelsAndTicks | kScaleMinorTicks);
  EXPECT_LE(Walk().size(), 100010u);

  // A zero minor increment is repaired to 0.5 in the map.
  Straight(0, 1, 0, 100, 1, 0, 0);
  Flags(kScaleEndTicks | kScaleMinorTicks);
  EXPECT_EQ(Walk(), (std::vector<Pos>{{0, 100, kTickMark}, {1, 0, kTickMark}, {1, 50, kMinor}}));
  EXPECT_EQ(Map()->fineStep, 0.5);

  // The callback's first nonzero answer ends the walk and is its answer.
  Straight(0, 10, 0, 100, 2, 2, 1);
  Flags(kAllLabelsAndTicks);
  gStopAt = 3;
  walked_.clear();
  EXPECT_EQ(ComputeScaleTicks(p_.heap(), scale_, Record, 0, 0, 0, 0, nullptr), 7u);
  EXPECT_EQ(walked_.size(), 3u);
  // Ends that are not finite walk nothing.
  gStopAt = 0;
  Map()->lastValue = INFINITY;
  EXPECT_TRUE(Walk().empty());
}

TEST_F(ScaleTicksTest, TicksAndLabelsArePlacedAndBounded) {
  // A vertical scale 0 .. 10 over the pixels 100 .. 0: each tick is centred on its pixel.
  Straight(0, 10, 100, 0, 1, 1, 0.5);
  Flags(kAllLabelsAndTicks | kScaleMinorTicks);
  const ObjID label = AddLabel(true);
  struct Placed {
    Rect major, minor, label;
    uInt16 flags;
  };
  static std::vector<Placed>* placed;
  std::vector<Placed> got;
  placed = &got;
  (void)ComputeScaleTicks(
      p_.heap(), scale_,
      [](ObjHeap h, ObjID, ScaleTickRec* r) -> uInt32 {
        placed->push_back({ObjHdr(h, r->majorPart)->bounds, ObjHdr(h, r->minorPart)->bounds,
                           ObjHdr(h, r->labelPart)->bounds, r->flags});
        return 0;
      },
      0, 0, 0, 0, nullptr);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].major, (Rect{0, 20, 1, 26}));      // the upper end, value 10 at pixel 0
  EXPECT_EQ(got[1].major, (Rect{100, 20, 101, 26}));  // the lower end
  bool sawMinor = false;
  for (const Placed& p : got)
    if (p.flags & kTickMinor) {
      sawMinor = true;
      EXPECT_EQ((p.minor.top + p.minor.bottom) / 2 % 5, 0) << "minor ticks every half unit";
    }
  EXPECT_TRUE(sawMinor);
  // Labels are centred on their pixel; numeric labels never overlap a shown one, the ends always show.
  EXPECT_EQ((got[0].label.top + got[0].label.bottom) >> 1, 0);
  EXPECT_NE(got[0].flags & kTickLabel, 0);
  EXPECT_NE(got[1].flags & kTickLabel, 0);
  std::vector<Rect> shown;
  int hidden = 0;
  for (const Placed& p : got) {
    if (p.flags & kTickMinor) continue;
    if (!(p.flags & kTickLabel)) {
      ++hidden;
      continue;
    }
    Rect t = p.label;
    RectInset(&t, 1, 1);
    for (const Rect& s : shown) EXPECT_FALSE(RectSect(&t, &s, nullptr));
    shown.push_back(t);
  }
  EXPECT_GT(hidden, 0) << "labels ten pixels apart must overlap";
  EXPECT_GT(shown.size(), 2u);

  // The bounds: ticks only, then with the shown labels.
  Rect ticks, all;
  CalcScaleLabelBounds(p_.heap(), scale_, &ticks, 1);
  EXPECT_EQ(ticks, (Rect{0, 20, 101, 26}));
  CalcScaleLabelBounds(p_.heap(), scale_, &all, 0);
  Rect want = ticks;
  for (const Placed& p : got)
    if (p.flags & kTickLabel) RectUnion(&p.label, &want);
  EXPECT_EQ(all, want);
  // No tick or label kind: the empty rectangle.
  Flags(0);
  CalcScaleLabelBounds(p_.heap(), scale_, &all, 0);
  EXPECT_TRUE(RectIsEmpty(&all));
  // The layout counts the majors (ends and interior) and stores the bounds.
  Flags(kAllLabelsAndTicks | kScaleMinorTicks);
  const Rect* b = RecalcScaleLayout(p_.heap(), scale_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(PanelObj<ScaleObject>(p_.heap(), scale_)->words36[5], 11);
  Rect stored;
  std::memcpy(&stored, PanelObj<ScaleObject>(p_.heap(), scale_)->words36, sizeof stored);
  EXPECT_EQ(stored, want);
  EXPECT_EQ(*b, want);
  (void)label;
}

TEST_F(ScaleTicksTest, RotaryArcBoundsAndTickPlaces) {
  ScaleMap m{};
  m.centreV = 50;
  m.centreH = 60;
  m.radius = 20;
  struct Case {
    double start, span;
    Rect want;
  };
  // clang-format off
  const Case cases[] = {
      {kPi / 2, kPi / 2, Rect{30, 60, 50, 80}},      // top to right: the top-right quarter
      {kPi / 2, 2 * kPi, Rect{30, 40, 70, 80}},      // a whole turn: the circle
      {kPi / 2, 3 * kPi / 2, Rect{30, 40, 70, 80}},  // top, clockwise to the left: every extreme passed but none missing
      {1.4, 0.3, Rect{0, 0, 0, 0}},                  // both ends in one quadrant: the ends' rectangle
      {5 * kPi / 4, kPi / 2, Rect{0, 0, 0, 0}},      // lower left, clockwise through the left to upper left
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    m.startAngle = c.start;
    m.angleSpan = c.span;
    Rect r;
    RotaryArcBounds(&m, &r);
    const auto pt = [&](double a) {
      return Point{int16(50 - std::trunc(20 * std::sin(a) + 0.5)), int16(60 + std::trunc(20 * std::cos(a) + 0.5))};
    };
    Rect want = c.want;
    if (c.start == 1.4) RectFromPoints(pt(c.start), pt(c.start - c.span), &want);
    if (c.start == 5 * kPi / 4) {
      RectFromPoints(pt(c.start), pt(c.start - c.span), &want);
      want.left = 40;
    }
    EXPECT_EQ(r, want);
  }

  // A rotary walk places a line tick from the arc outwards by 5 pixels, picture by quadrant.
  Straight(0, 10, 0, 0, 5, 5, 1);
  ScaleMap* rm = Map();
  rm->centreV = 50;
  rm->centreH = 60;
  rm->radius = 20;
  rm->startAngle = kPi;
  rm->angleSpan = kPi;  // 0 at the left, 5 at the top, 10 at the right
  Flags(kScaleRotary | kAllLabelsAndTicks);
  PanelObj<CosmeticObject>(p_.heap(), major_)->picture = uInt32(-232) << 16;
  std::vector<Rect> at;
  static std::vector<Rect>* out;
  out = &at;
  (void)ComputeScaleTicks(
      p_.heap(), scale_,
      [](ObjHeap h, ObjID, ScaleTickRec* r) -> uInt32 {
        out->push_back(ObjHdr(h, r->majorPart)->bounds);
        return 0;
      },
      0, 0, 0, 0, nullptr);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[0], (Rect{50, 80, 51, 86}));  // value 10 at the right
  EXPECT_EQ(at[1], (Rect{50, 35, 51, 41}));  // value 0 at the left
  EXPECT_EQ(at[2], (Rect{25, 60, 31, 61}));  // value 5 at the top
  Rect bounds;
  CalcScaleLabelBounds(p_.heap(), scale_, &bounds, 1);
  // The arc (its upper half) joined with the ticks that stand out of it.
  EXPECT_EQ(bounds, (Rect{25, 35, 51, 86}));
}

TEST_F(ScaleTicksTest, FrameCoveredByTheTickBounds) {
  // A slide whose scale lies before its frame in the parts list: covered only while the scale's
  // tick bounds hold the whole frame.
  ObjID slide = p_.AddControl(kClassSlide, Rect{0, 0, 120, 60});
  ObjID parts = PanelObj<DataDisplayObject>(p_.heap(), slide)->parts;
  ASSERT_EQ(OListInsert(p_.heap(), &parts, scale_, kOListAppend), kNoErr);
  PanelObj<DataDisplayObject>(p_.heap(), slide)->parts = parts;
  ObjHdr(p_.heap(), scale_)->owner = slide;
  ObjHdr(p_.heap(), scale_)->partId = kPartScale;
  const ObjID frame = p_.AddPart(slide, kClassCosmetic, kPartFrame, 0, Rect{10, 21, 90, 25});
  Straight(0, 10, 100, 0, 1, 1, 1);
  Flags(kAllLabelsAndTicks);
  ObjID got = 0;
  Rect fr;
  EXPECT_EQ(GetObjFrameRect(p_.heap(), slide, &got, &fr), 1);
  EXPECT_EQ(got, frame);
  EXPECT_EQ(fr, (Rect{10, 21, 90, 25}));
  ObjHdr(p_.heap(), frame)->bounds = Rect{10, 21, 90, 40};  // wider than the ticks
  EXPECT_EQ(GetObjFrameRect(p_.heap(), slide, &got, &fr), 0);
  ObjHdr(p_.heap(), frame)->bounds = Rect{10, 21, 90, 25};
  Flags(kScaleEndLabels);  // no ticks at all
  EXPECT_EQ(GetObjFrameRect(p_.heap(), slide, &got, &fr), 0);
}

TEST_F(ScaleTicksTest, ScaleDrawsItsLabelsAndTicks) {
  constexpr int32 kW = 60, kH = 120;
  const int32 objects = DHostObjectCount();
  (void)DMgrInit();
  ImageNumber port = 0;
  Rect all{0, 0, kH, kW};
  ASSERT_EQ(INewOffscreen(window_, &all, 24, &port), kNoErr);
  ISetPort(port, window_);
  (void)DSelectNormPen(0xFFFFFF, 0xFFFFFF);
  (void)DPaintRect(&all);
  // Tick spies paint their rectangles: majors red, minors blue.
  spy_.Answer(oDraw, [](const panelkit::SpyCall& c) {
    const PanelObjHeader* h = ObjHdr(c.heap, c.object);
    const uInt32 color = h->partId == kPartMajorTick ? 0xFF0000 : 0x0000FF;
    Rect b = h->bounds;
    (void)DSelectNormPen(color, color);
    (void)DPaintRect(&b);
    return 0;
  });
  Straight(0, 10, 105, 5, 5, 5, 1);
  Flags(kAllLabelsAndTicks | kScaleMinorTicks);
  (void)AddLabel(true);
  ObjHdr(p_.heap(), scale_)->bounds = all;
  ASSERT_EQ(ODraw(p_.heap(), scale_, nullptr, 0, 4), 0);
  const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("scale-ticks"));
  // Exactly the three major rows (values 10, 0, 5) and the eight minor rows carry tick colours.
  for (int32 y = 0; y < kH; ++y) {
    const bool majorRow = y == 5 || y == 105 || y == 55;
    const bool minorRow = !majorRow && y > 5 && y < 105 && (y - 5) % 10 == 0;
    SCOPED_TRACE(y);
    EXPECT_EQ(px[size_t(y * kW + 23)], majorRow ? 0xFF0000u : minorRow ? 0x0000FFu : 0xFFFFFFu);
  }
  // The labels' text lies left of the ticks (the label part's rectangle, moved along the axis).
  bool ink = false;
  for (int32 y = 0; y < 14 && !ink; ++y)
    for (int32 x = 0; x < 18; ++x) ink |= px[size_t(y * kW + x)] == 0;
  EXPECT_TRUE(ink);
  // A hidden scale draws nothing.
  (void)DPaintRect(&all);
  (void)DSelectNormPen(0xFFFFFF, 0xFFFFFF);
  (void)DPaintRect(&all);
  ObjHdr(p_.heap(), scale_)->flags |= kObjHidden;
  ASSERT_EQ(ODraw(p_.heap(), scale_, nullptr, 0, 4), 0);
  for (uInt32 c : drawtest::ReadPort(kW, kH)) ASSERT_EQ(c, 0xFFFFFFu);
  ISetPort(0, nullptr);
  (void)IDispose(port);
  DMgrFinish();
  EXPECT_EQ(DHostObjectCount(), objects);
}

}  // namespace
