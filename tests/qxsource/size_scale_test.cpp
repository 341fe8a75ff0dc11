// Scales and graphs following their size: a straight scale's pixel ends and end parts follow the
// edges of its new rectangle, a track refits the ends, a rotary scale scales its radius and keeps
// its centre, a knob refits its scale once; stacked plot rows share a plot area's change of
// height, take the width of the row that changed, and their scales follow them. On the panels of
// ScaleOps.vi and GraphSize.vi made by the VI builder.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datatype.h"
#include "fixtures/load_fixtures.inc"
#include "findvi.h"
#include "linmap.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldraw.h"
#include "scale.h"
#include "scalesup.h"
#include "size.h"
#include "stdgraph.h"
#include "testkit.h"

namespace {

enum { kLevel, kDial, kMarks, kRamp, kWide };

Rect R(int t, int l, int b, int r) { return Rect{int16(t), int16(l), int16(b), int16(r)}; }
bool Eq(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
std::string Str(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}
bool Debugged(const testkit::DebugCapture& capture, const std::string& text) {
  for (const std::string& l : capture.Lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// A cosmetic part of the owner (appended to its parts list), as a stored panel would hold one.
ObjID AddCosmetic(ObjHeap heap, ObjID owner, int16 partId, int16 ordinal, Rect bounds) {
  const ObjID p = ObjNew(heap, int32(gObjClassTable[kClassCosmetic]->instanceSize), kClassCosmetic);
  PanelObjHeader* h = ObjHdr(heap, p);
  h->bounds = bounds;
  h->owner = owner;
  h->partId = partId;
  h->ordinal = ordinal;
  ObjID parts = PanelObj<DataDisplayObject>(heap, owner)->parts;
  EXPECT_EQ(OListInsert(heap, &parts, p, kOListAppend), kNoErr);
  PanelObj<DataDisplayObject>(heap, owner)->parts = parts;
  return p;
}

class PanelOf : public testing::Test {
 protected:
  PanelOf(const unsigned char* bytes, size_t size, const char* stem) : bytes_(bytes), size_(size), stem_(stem) {}
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    pictures_.Make();
    testkit::ClearAlerts();
    vi_ = std::make_unique<panelkit::WindowedVI>(bytes_, size_, stem_);
    ASSERT_EQ(vi_->Load(), kFindFoundNearby);
    ASSERT_EQ(vi_->LoadPanel(), kNoErr);
    heap_ = vi_->heap();
  }
  void TearDown() override {
    gResizingPlot = -1;
    EXPECT_EQ(vi_->Close(), 0);
    vi_.reset();
    pictures_.Forget();
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  ObjID Control(int32 i) const {
    const ObjID elements = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    return PanelObj<FPDataControllerObject>(heap_, OListAt(heap_, elements, i))->control;
  }
  Rect& Bounds(ObjID o) const { return ObjHdr(heap_, o)->bounds; }

  const unsigned char* bytes_;
  size_t size_;
  const char* stem_;
  panelkit::RunTimePictures pictures_;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  ObjHeap heap_ = nullptr;
};

class ScaleSizeTest : public PanelOf {
 protected:
  ScaleSizeTest() : PanelOf(kLoadVI_scaleops, sizeof kLoadVI_scaleops, "qxscalesize") {}
  ObjID Scale(int32 i) const { return OFindPart(heap_, Control(i), kPartScale, 0); }
  ScaleMap* Map(int32 i) const { return ScaleMapOf(heap_, Scale(i)); }
};

// A straight scale given a new rectangle: the pixel ends follow the edges along it (a vertical
// scale's bottom end is its first pixel: it runs reversed), the track stretches with them, the end
// parts move with their ends, and across the scale they follow the track side (the labels lie
// left of the ticks: the right side).
TEST_F(ScaleSizeTest, StraightScaleEndsAndPartsFollowTheEdges) {
  // The track: its top and bottom change and its move across; an end part: its move (v, h).
  // clang-format off
  static const struct { int32 control; int16 dT, dL, dB, dR; int16 first, last; int16 track[3], low[2], high[2]; } kCases[] = {
      // grown 20 at the bottom: the bottom end, part 8013 and the track's bottom move by 20
      {kLevel, 0, 0, 20, 0,   160, 40,  {0, 20, 0},  {0, 0},   {20, 0}},
      // grown 10 at the top
      {kLevel, -10, 0, 0, 0,  140, 30,  {-10, 0, 0}, {-10, 0}, {0, 0}},
      // wider on the right: the track and end parts move right, the ends stay
      {kLevel, 0, 0, 0, 10,   140, 40,  {0, 0, 10},  {0, 10},  {0, 10}},
      // wider on the left, the labels' side: the track stays
      {kLevel, 0, -10, 0, 0,  140, 40,  {0, 0, 0},   {0, 0},   {0, 0}},
      // moved as a whole
      {kLevel, 5, 7, 5, 7,    145, 45,  {5, 5, 7},   {5, 7},   {5, 7}},
      // horizontal: the left end is the first; the labels lie above the ticks, so the parts
      // follow the bottom edge
      {kWide, 0, 0, 0, 30,    20, 250,  {0, 0, 0},   {0, 0},   {0, 0}},
      {kWide, 0, -10, 8, 0,   10, 220,  {8, 8, 0},   {8, 0},   {8, 0}},
  };
  // clang-format on
  int i = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(i++);
    const ObjID scale = Scale(c.control);
    const Rect s = Bounds(scale);
    const ObjID track =
        AddCosmetic(heap_, scale, kPartColorRamp, 0, R(s.top + 2, s.right - 6, s.bottom - 2, s.right - 2));
    const ObjID low = AddCosmetic(heap_, scale, kPartLowColorBox, 0, R(s.top - 10, s.right - 8, s.top - 2, s.right));
    const ObjID high =
        AddCosmetic(heap_, scale, kPartHighColorBox, 0, R(s.bottom + 2, s.right - 8, s.bottom + 10, s.right));
    const Rect t0 = Bounds(track), l0 = Bounds(low), h0 = Bounds(high);
    const int16 first0 = Map(c.control)->firstPixel, last0 = Map(c.control)->lastPixel;
    const Rect r = R(s.top + c.dT, s.left + c.dL, s.bottom + c.dB, s.right + c.dR);
    (void)OSetBounds(heap_, scale, &r, 0);
    EXPECT_EQ(Map(c.control)->firstPixel, c.first);
    EXPECT_EQ(Map(c.control)->lastPixel, c.last);
    const Rect wantTrack = R(t0.top + c.track[0], t0.left + c.track[2], t0.bottom + c.track[1], t0.right + c.track[2]);
    EXPECT_TRUE(Eq(Bounds(track), wantTrack)) << Str(Bounds(track));
    EXPECT_TRUE(Eq(Bounds(low), R(l0.top + c.low[0], l0.left + c.low[1], l0.bottom + c.low[0], l0.right + c.low[1])))
        << Str(Bounds(low));
    EXPECT_TRUE(
        Eq(Bounds(high), R(h0.top + c.high[0], h0.left + c.high[1], h0.bottom + c.high[0], h0.right + c.high[1])))
        << Str(Bounds(high));
    // The scale's rectangle is laid out again from its labels and parts: it holds the track.
    Rect u = Bounds(track);
    RectUnion(&Bounds(scale), &u);
    EXPECT_TRUE(Eq(u, Bounds(scale))) << Str(Bounds(scale));
    // Back for the next row.
    Map(c.control)->firstPixel = first0;
    Map(c.control)->lastPixel = last0;
    for (ObjID p : {track, low, high}) {
      (void)OListRemove(heap_, PanelObj<DataDisplayObject>(heap_, scale)->parts, p);
      ObjDispose(heap_, p);
    }
    (void)RecalcScaleLayout(heap_, scale);
  }
}

// A changed track puts the pixel ends 1 pixel inside it (in the map's own order) and the parts
// anchored to it follow; a rotary scale and part 0 leave the map alone.
TEST_F(ScaleSizeTest, ATrackThatChangedRefitsTheEnds) {
  const ObjID scale = Scale(kLevel);
  const Rect s = Bounds(scale);
  const ObjID track = AddCosmetic(heap_, scale, kPartColorRamp, 0, R(40, s.right - 6, 140, s.right - 2));
  const ObjID high = AddCosmetic(heap_, scale, kPartHighColorBox, 0, R(142, s.right - 8, 150, s.right));
  ObjHdr(heap_, high)->anchorPartId = kPartColorRamp;
  ObjHdr(heap_, high)->anchorMode = int16(kAnchorFollowBottom);
  gLastOldRect = Bounds(track);
  Bounds(track) = R(40, s.right - 6, 170, s.right - 2);
  (void)OSetBounds(heap_, scale, nullptr, kPartColorRamp);
  EXPECT_EQ(Map(kLevel)->firstPixel, 169);  // reversed: the first pixel is the bottom end
  EXPECT_EQ(Map(kLevel)->lastPixel, 41);
  EXPECT_TRUE(Eq(Bounds(high), R(172, s.right - 8, 180, s.right))) << Str(Bounds(high));
  EXPECT_TRUE(Eq(gLastOldRect, s));

  const ScaleMap before = *Map(kDial);
  gLastOldRect = R(0, 0, 10, 10);
  (void)OSetBounds(heap_, Scale(kDial), nullptr, kPartMajorTick);
  (void)OSetBounds(heap_, scale, nullptr, 0);
  EXPECT_EQ(Map(kDial)->radius, before.radius);
  EXPECT_EQ(Map(kDial)->centreV, before.centreV);
  EXPECT_EQ(Map(kLevel)->firstPixel, 169);
}

// A rotary scale scales its radius by the change of height; a centre that sat at the middle of
// the rectangle stays exactly there, another keeps its place relative to the top-left corner.
TEST_F(ScaleSizeTest, RotaryScaleScalesItsRadiusAndKeepsItsCentre) {
  const ObjID scale = Scale(kDial);
  // clang-format off
  static const struct { int16 cv, ch; Rect to; int16 radius, wantV, wantH; } kCases[] = {
      {90, 160, R(30, 90, 272, 372), 80, 151, 231},   // twice as high: centred again
      {90, 160, R(50, 40, 111, 141), 20, 80, 90},     // half as high, elsewhere
      {91, 159, R(0, 0, 77, 77), 25, 38, 38},         // within 1 pixel counts as centred
      {60, 120, R(30, 90, 272, 372), 80, 90, 150},    // off centre: (c - old edge) * 2 + new edge
  };
  // clang-format on
  int i = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(i++);
    Bounds(scale) = R(30, 90, 151, 231);  // 121 high, centred on (90, 160)
    ScaleMap* m = ScaleMapOf(heap_, scale);
    m->radius = 40;
    m->centreV = c.cv;
    m->centreH = c.ch;
    (void)OSetBounds(heap_, scale, &c.to, 0);
    m = ScaleMapOf(heap_, scale);
    EXPECT_EQ(m->radius, c.radius);
    EXPECT_EQ(m->centreV, c.wantV);
    EXPECT_EQ(m->centreH, c.wantH);
  }
  // A rotary scale stored with no height keeps its radius (there is no ratio to take).
  Bounds(scale) = R(90, 90, 90, 231);
  ScaleMap* m = ScaleMapOf(heap_, scale);
  m->radius = 40;
  m->centreV = 20;
  m->centreH = 160;
  const Rect to = R(100, 90, 200, 231);
  (void)OSetBounds(heap_, scale, &to, 0);
  m = ScaleMapOf(heap_, scale);
  EXPECT_EQ(m->radius, 40);
  EXPECT_EQ(m->centreV, 100 - 70);  // (20 - 90) * 1 + 100
  EXPECT_EQ(m->centreH, 160);       // centred
}

// A knob whose scale is anchored to its frame refits the scale once by the frame's change of
// height, even when the anchored layout would also resize it.
TEST_F(ScaleSizeTest, AKnobRefitsItsScaleOnce) {
  const ObjID knob = Control(kDial), scale = Scale(kDial), frame = OFindPart(heap_, knob, kPartFrame, 0);
  ASSERT_NE(frame, 0u);
  ObjHdr(heap_, scale)->anchorPartId = kPartFrame;
  ObjHdr(heap_, scale)->anchorMode = int16(kAnchorAllEdges);
  const int16 radius = Map(kDial)->radius;
  gLastOldRect = Bounds(frame);
  Rect f = Bounds(frame);
  const int32 h = RectHeight(&f);
  f.bottom = int16(f.top + 2 * h);
  Bounds(frame) = f;
  (void)OSetBounds(heap_, knob, nullptr, kPartFrame);
  EXPECT_EQ(Map(kDial)->radius, 2 * radius);
  EXPECT_EQ(ObjHdr(heap_, scale)->anchorPartId, kPartFrame);
}

// What a person sees: the level slide made 40 pixels taller through its frame, its scale and fill
// anchored to the frame's bottom edge: the bottom end and its label move down by 40 and the needle
// sits where the map puts its value.
TEST(ScaleSizeShot, ASlideMadeTallerKeepsItsNeedleOnTheScale) {
  ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers());
  ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
  testkit::ClearAlerts();
  panelkit::RunTimePictures pictures;
  pictures.Make();
  const Bool32 startup = WStartupComplete();
  WSetStartupComplete(1);
  {
    panelkit::WindowedVI vi(kLoadVI_scaleops, sizeof kLoadVI_scaleops, "qxslidesize");
    ObjID slide = 0;
    uInt32 map = 0;
    int16 first0 = 0;
    ASSERT_NO_FATAL_FAILURE(vi.Open([&](ObjHeap heap) {
      panelkit::ValuesFromDefaults(heap);
      const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
      auto control = [&](int32 i) {
        return PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, i))->control;
      };
      ObjHdr(heap, control(kWide))->flags |= kObjHidden;
      slide = control(kLevel);
      const ObjID scale = OFindPart(heap, slide, kPartScale, 0);
      map = PanelObj<ScaleObject>(heap, scale)->mapOffset;
      first0 = ScaleMapOf(heap, scale)->firstPixel;
      for (int16 id : {kPartScale, kPartSlideFill}) {
        const ObjID p = OFindPart(heap, slide, id, 0);
        ObjHdr(heap, p)->anchorPartId = kPartFrame;
        ObjHdr(heap, p)->anchorMode = int16(kAnchorEdgeBottom);
      }
      Rect r = ObjHdr(heap, slide)->bounds;
      r.bottom = int16(r.bottom + 40);
      (void)OSetBounds(heap, slide, &r, 0);
      void* value = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, slide, 0, 2, nullptr))));
      (void)OLayoutParts(heap, slide, nullptr, value, 0);
    }));
    const ObjHeap heap = vi.heap();
    panelkit::Settle(vi.host(), 500, 500);
    const ObjID scale = OFindPart(heap, slide, kPartScale, 0);
    EXPECT_EQ(ScaleMapOf(heap, scale)->firstPixel, first0 + 40);
    auto shot = panelkit::ShootClient(vi.host(), "slide-resized");
    ASSERT_NE(shot, nullptr);
    const Rect port = (*vi.window())->portRect;
    double v = 0;
    std::memcpy(&v, reinterpret_cast<const void*>(uintptr_t(uInt32(OGetData(heap, slide, 0, 2, nullptr)))), 8);
    int16 px = 0;
    MapValuesToPixels(heap, map, kTDDbl, &v, 8, 1, &px, 2);
    const Rect n = ObjHdr(heap, OFindPart(heap, slide, kPartNeedle, 0))->bounds;
    const int32 x = (n.left + n.right) / 2 - port.left;
    int32 top = -1, bottom = -1;
    for (int32 y = 0; y < shot->height(); ++y) {
      const COLORREF c = shot->Pixel(x, y);
      if (GetRValue(c) == 0xD0 && GetGValue(c) == 0 && GetBValue(c) == 0) {
        if (top < 0) top = y;
        bottom = y;
      }
    }
    ASSERT_GE(top, 0) << "no needle pixels";
    EXPECT_NEAR((top + bottom + 1) / 2.0 + port.top, px, 1.5);
    // The fill reaches down into the 40 new pixels.
    const Rect fill = ObjHdr(heap, OFindPart(heap, slide, kPartSlideFill, 0))->bounds;
    int32 lowest = -1;
    for (int32 y = 0; y < shot->height(); ++y)
      if (shot->Pixel((fill.left + fill.right) / 2 - port.left, y) == RGB(0, 0xA0, 0)) lowest = y;
    EXPECT_GT(lowest + port.top, first0 + 20);
    EXPECT_EQ(vi.Close(), 0);
  }
  WSetStartupComplete(startup);
  pictures.Forget();
  panelkit::EndWindowTest();
  for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
}

// ---- Graphs ----

class GraphSizeTest : public PanelOf {
 protected:
  GraphSizeTest() : PanelOf(kLoadVI_graphsize, sizeof kLoadVI_graphsize, "qxgraphsize") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PanelOf::SetUp());
    g_ = Control(0);
    ASSERT_EQ(CountGraphPlots(heap_, g_), 3);
  }
  ObjID Row(int32 i) const { return OFindPart(heap_, g_, kContentRectID, i); }
  ObjID YScale(int32 i) const { return OFindPart(heap_, g_, kPartYScale, i); }
  ObjID XScale() const { return OFindPart(heap_, g_, kPartXScale, 0); }
  // Rows of the heights from top 20, 6 pixels apart, and a plot area 3 pixels around them.
  ObjID Rows(const std::vector<int16>& heights) {
    int16 top = 20;
    for (size_t i = 0; i < heights.size(); ++i) {
      Bounds(Row(int32(i))) = R(top, 70, top + heights[i], 440);
      top = int16(top + heights[i] + 6);
    }
    return AddCosmetic(heap_, g_, kPartContainerFrame, 0, R(17, 67, top - 3, 443));
  }
  ObjID g_ = 0;
};

// A plot area that changes height shares the change among the rows by their heights (each at
// least 5; rows of no height at all take equal shares); with gResizingPlot only that row grows.
// The rows below move by the growth above them, the X scale by the whole growth, and every Y
// scale's ends sit 1 pixel inside its row's top and 2 inside its bottom.
TEST_F(GraphSizeTest, APlotAreaChangeIsSharedAmongTheRows) {
  // clang-format off
  static const struct { std::vector<int16> heights; int16 dTop, dH; int32 resizing; std::vector<int16> want; } kCases[] = {
      {{50, 100, 50}, 0, 40, -1, {60, 120, 60}},
      {{50, 100, 50}, 10, 40, -1, {60, 120, 60}},   // moved down by 10 as well
      {{50, 100, 50}, 0, -180, -1, {5, 10, 5}},     // shrunk: 5 at least; the last takes what is left
      {{0, 0, 0}, 0, 30, -1, {10, 10, 10}},         // no height to share by: equal shares
      {{50, 100, 50}, 0, 40, 1, {50, 140, 50}},     // only plot 1
  };
  // clang-format on
  int i = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(i++);
    const ObjID area = Rows(c.heights);
    const Rect x0 = Bounds(XScale());
    std::vector<Rect> before;
    for (int32 k = 0; k < 3; ++k) before.push_back(Bounds(Row(k)));
    gResizingPlot = c.resizing;
    gLastOldRect = Bounds(area);
    Rect a = Bounds(area);
    RectOffset(&a, 0, c.dTop);
    a.bottom = int16(a.bottom + c.dH);
    Bounds(area) = a;
    (void)OSetBounds(heap_, g_, nullptr, kPartContainerFrame);
    gResizingPlot = -1;
    int32 grown = c.resizing >= 0 ? 0 : c.dTop;
    for (int32 k = 0; k < 3; ++k) {
      const Rect r = Bounds(Row(k));
      EXPECT_EQ(RectHeight(&r), c.want[size_t(k)]) << k;
      EXPECT_EQ(r.top, before[size_t(k)].top + grown) << k;
      EXPECT_EQ(r.left, 70);
      EXPECT_EQ(r.right, 440);
      grown += c.want[size_t(k)] - c.heights[size_t(k)];
      // The builder's Y maps run reversed: the first pixel at the bottom.
      const ScaleMap* m = ScaleMapOf(heap_, YScale(k));
      EXPECT_EQ(m->firstPixel, r.bottom - 2) << k;
      EXPECT_EQ(m->lastPixel, r.top + 1) << k;
    }
    EXPECT_EQ(Bounds(XScale()).top, x0.top + grown);
    const ScaleMap* xm = ScaleMapOf(heap_, XScale());
    EXPECT_EQ(xm->firstPixel, 71);
    EXPECT_EQ(xm->lastPixel, 438);
    // With a plot area the graph's rectangle is its shown parts but the scales.
    Rect u = Bounds(area);
    const ObjID parts0 = PanelObj<DataDisplayObject>(heap_, g_)->parts;
    for (int32 k = 0; k < OListCount(heap_, parts0); ++k) {
      const PanelObjHeader* h = ObjHdr(heap_, OListAt(heap_, parts0, k));
      if (!(h->flags & kObjHidden) && h->partId != kPartXScale && h->partId != kPartYScale && !RectIsEmpty(&h->bounds))
        RectUnion(&h->bounds, &u);
    }
    EXPECT_TRUE(Eq(u, Bounds(g_))) << Str(Bounds(g_)) << " want " << Str(u);
    (void)OListRemove(heap_, PanelObj<DataDisplayObject>(heap_, g_)->parts, area);
    ObjDispose(heap_, area);
  }
}

// A row that changed on its own (its top-left corner kept): every row takes its width, the X
// scale's ends follow it, and when it is the last plot the X scale moves with its bottom; a row
// that kept its right corners moves the Y scales by its left edge's change.
TEST_F(GraphSizeTest, ARowThatChangedGivesItsWidthToTheOthers) {
  (void)Rows({50, 100, 50});
  // Plot 2 (the last) 30 wider and 10 taller, its top-left kept.
  const Rect x0 = Bounds(XScale());
  gLastOldRect = Bounds(Row(2));
  Bounds(Row(2)) = R(gLastOldRect.top, 70, gLastOldRect.bottom + 10, 470);
  (void)OSetBounds(heap_, g_, nullptr, kContentRectID);
  for (int32 k = 0; k < 3; ++k) {
    EXPECT_EQ(Bounds(Row(k)).left, 70);
    EXPECT_EQ(Bounds(Row(k)).right, 470);
  }
  EXPECT_EQ(Bounds(XScale()).top, x0.top + 10);
  EXPECT_EQ(ScaleMapOf(heap_, XScale())->firstPixel, 71);
  EXPECT_EQ(ScaleMapOf(heap_, XScale())->lastPixel, 468);

  // Plot 0 widened to the left, its right corners kept: the Y scales move left by 20.
  std::vector<int16> yl;
  for (int32 k = 0; k < 3; ++k) yl.push_back(Bounds(YScale(k)).left);
  gLastOldRect = Bounds(Row(0));
  Bounds(Row(0)).left = 50;
  (void)OSetBounds(heap_, g_, nullptr, kContentRectID);
  for (int32 k = 0; k < 3; ++k) {
    EXPECT_EQ(Bounds(Row(k)).left, 50);
    EXPECT_EQ(Bounds(YScale(k)).left, yl[size_t(k)] - 20) << k;
  }
  EXPECT_EQ(ScaleMapOf(heap_, XScale())->firstPixel, 51);
}

// A stored Y scale whose plot row is missing stays where it is (a debug line), and the others are
// laid out; nothing is reported as a failure.
TEST_F(GraphSizeTest, AYScaleWithoutItsRowStaysWhereItIs) {
  const ObjID area = Rows({50, 100, 50});
  ObjHdr(heap_, YScale(2))->ordinal = 7;
  const ObjID stray = OFindPart(heap_, g_, kPartYScale, 7);
  ASSERT_NE(stray, 0u);
  const Rect s0 = Bounds(stray);
  const ScaleMap m0 = *ScaleMapOf(heap_, stray);
  testkit::DebugCapture debug;
  gLastOldRect = Bounds(area);
  Bounds(area).bottom = int16(Bounds(area).bottom + 40);
  (void)OSetBounds(heap_, g_, nullptr, kPartContainerFrame);
  EXPECT_TRUE(Debugged(debug, "has no plot row"));
  EXPECT_TRUE(Eq(Bounds(stray), s0));
  EXPECT_EQ(ScaleMapOf(heap_, stray)->firstPixel, m0.firstPixel);
  EXPECT_EQ(ScaleMapOf(heap_, YScale(1))->lastPixel, Bounds(Row(1)).top + 1);
}

}  // namespace
