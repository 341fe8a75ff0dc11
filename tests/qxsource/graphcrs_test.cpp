// Graph cursors on the graphs of cursors.json: the record against the built-in descriptor, the
// drawing (lines, markers, labels, order) as exact pixel sets in a 24-bit offscreen, erasing and
// moving as the rectangles copied back from the plot image or invalidated in the window; and the
// placement: values and points, locked cursors following their data, snapping, measuring. The
// waveform graph's plot area is 100..300 x 100..500 (plot rectangle inset by 1); X shows 0..100
// on pixels 100..500, Y 0..10 on 300..100.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FONTMGR.h"
#include "crsrsupp.h"
#include "datatype.h"
#include "drawmgr.h"
#include "fpselsup.h"
#include "graphcr2.h"
#include "graphcrs.h"
#include "graphvi.h"
#include "image.h"
#include "linmap.h"
#include "mgsource/drawtest.h"
#include "osupport.h"
#include "panelobj.h"
#include "panldraw.h"
#include "qxinit.h"
#include "stdgraph.h"
#include "testkit.h"
#include "transact.h"
#include "window.h"

namespace {

enum Cur { kCursed, kIntens };
constexpr RGBColor kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;
constexpr Rect kPlot{101, 101, 299, 499};
using Pixels = std::set<std::pair<int32, int32>>;  // (h, v)

class GraphCursorTest : public GraphVITest {
 protected:
  GraphCursorTest() : GraphVITest(kLoadVI_cursors, sizeof kLoadVI_cursors, "qxcursors", 2) {}
  void SetUp() override {
    GraphVITest::SetUp();
    if (HasFatalFailure()) return;
    window_ = vi_.Show();
    ASSERT_NE(window_, nullptr);
    screen_ = Offscreen(Rect{0, 0, 400, 600});
    ISetPort(screen_, window_);
    Paint(Rect{0, 0, 400, 600}, kWhite);
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    Obj(kCursed).image = 0;
    for (ImageNumber i : images_) EXPECT_EQ(IDispose(i), kNoErr);
    GraphVITest::TearDown();
  }
  ImageNumber Offscreen(Rect r) {
    ImageNumber i = 0;
    EXPECT_EQ(INewOffscreen(window_, &r, 24, &i), kNoErr);
    images_.push_back(i);
    return i;
  }
  static void Paint(Rect r, RGBColor c) {
    (void)DSelectNormPen(c, c);
    (void)DPaintRect(&r);
  }
  // The pixels of the colour in the screen offscreen.
  static Pixels Of(RGBColor c) {
    const std::vector<uInt32> px = drawtest::ReadPort(600, 400);
    Pixels out;
    for (int32 v = 0; v < 400; ++v)
      for (int32 h = 0; h < 600; ++h)
        if (px[size_t(v * 600 + h)] == c) out.emplace(h, v);
    return out;
  }
  static Pixels Rects(const std::vector<Rect>& rs) {
    Pixels out;
    for (Rect r : rs) {
      Rect in;
      if (!RectSect(&r, &kPlot, &in)) continue;
      for (int32 v = in.top; v < in.bottom; ++v)
        for (int32 h = in.left; h < in.right; ++h) out.emplace(h, v);
    }
    return out;
  }
  static GraphCursor Cursor(uInt32 flags, uInt32 style, RGBColor colour, int16 h, int16 v) {
    GraphCursor c{};
    c.flags = flags, c.pointStyle = style, c.colour = colour, c.h = h, c.v = v, c.labelMode = 0x20;
    return c;
  }
  static Handle Name(const char* s) {
    const int32 n = int32(std::strlen(s));
    Handle h = DZNewHandle(4 + n);
    std::memcpy(*h, &n, 4);
    std::memcpy(*h + 4, s, size_t(n));
    return h;
  }
  // Replaces the graph's cursors (their names go with the old records).
  void SetCursors(Cur g, std::vector<GraphCursor> cs) {
    Handle h = Info(g)->cursors;
    int32 n = 0;
    GraphCursor* old = GetGraphCursors(heap_, G(g), &n);
    for (int32 k = 0; k < n; ++k)
      if (old[k].name != nullptr) DZDisposeHandle(old[k].name);
    ASSERT_EQ(DZSetHandleSize(h, 4 + kGraphCursorSize * int32(cs.size())), kNoErr);
    const int32 count = int32(cs.size());
    std::memcpy(*h, &count, 4);
    if (!cs.empty()) std::memcpy(*h + 4, cs.data(), cs.size() * sizeof(GraphCursor));
  }
  GraphCursor& At(Cur g, int32 k) {
    int32 n = 0;
    return GetGraphCursors(heap_, G(g), &n)[k];
  }
  // The plot image, painted green: what is copied back from it shows green.
  void GreenImage() {
    Rect b = ObjHdr(heap_, OFindPart(heap_, G(kCursed), kContentRectID, 0))->bounds;
    const ImageNumber image = Offscreen(b);
    SavedPort sp{};
    ASSERT_EQ(IOpen(image, &sp), kNoErr);
    Paint(b, kGreen);
    (void)IClose(image, &sp);
    Obj(kCursed).image = image;
  }
  HWND Host() const { return vi_.host(); }
  // The window's update region as panel pixels (the offset found with a probe rectangle).
  Pixels Invalidated(const std::function<void()>& run) {
    ValidateRect(Host(), nullptr);
    const Rect probe{0, 0, 1, 1};
    WInvalRect(window_, &probe);
    RECT u{};
    GetUpdateRect(Host(), &u, FALSE);
    ValidateRect(Host(), nullptr);
    run();
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(Host(), rgn, FALSE);
    Pixels out;
    RECT box{};
    GetRgnBox(rgn, &box);
    for (int32 y = box.top; y < box.bottom; ++y)
      for (int32 x = box.left; x < box.right; ++x)
        if (PtInRegion(rgn, x, y)) out.emplace(x - u.left, y - u.top);
    DeleteObject(rgn);
    ValidateRect(Host(), nullptr);
    return out;
  }

  WindowRec** window_ = nullptr;
  ImageNumber screen_ = 0;
  std::vector<ImageNumber> images_;
};

TEST_F(GraphCursorTest, TheRunRecordHoldsTwentyMemberCursorsOf74Bytes) {
  const TypeDescriptor* rec = BuiltinType(41);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(uInt16(rec->size), kGraphRunRecordDescSize);
  const TypeDescriptor* cursors = PlotClusterMember(rec, 4);
  ASSERT_EQ(PlotArrayDims(cursors), 1);
  const TypeDescriptor* elem = PlotArrayElement(cursors);
  EXPECT_EQ(TypeDataSize(elem), 74);
  EXPECT_NE(PlotClusterMember(elem, kGraphCursorMembers - 1), nullptr);
  EXPECT_EQ(PlotClusterMember(elem, kGraphCursorMembers), nullptr);
  // Element k at 4 + 74 k of the array, as the loaded graph's cursors show.
  int32 n = 0;
  GraphCursor* cs = GetGraphCursors(heap_, G(kCursed), &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(reinterpret_cast<UPtr>(cs + 1) - reinterpret_cast<UPtr>(*Info(kCursed)->cursors), 4 + 74);
  EXPECT_EQ(cs[1].plot, 1u);
  EXPECT_EQ(cs[1].index, 3u);
  EXPECT_EQ(cs[1].pointStyle, 18u);
  EXPECT_EQ(cs[1].lockIndicator, kCursorTrue);
  EXPECT_DOUBLE_EQ(cs[0].x, 25);
  EXPECT_EQ(cs[0].flags, 0x1Au);
}

TEST_F(GraphCursorTest, CrosshairsLeaveFivePixelsAroundThePoint) {
  const int32 h = 300, v = 200;
  Pixels full, shortLines;
  for (int32 x = kPlot.left; x < kPlot.right; ++x)
    if (x < h - 2 || x > h + 2) full.emplace(x, v);
  for (int32 y = kPlot.top; y < kPlot.bottom; ++y)
    if (y < v - 2 || y > v + 2) full.emplace(h, y);
  for (int32 d : {3, 4, 5})
    for (int32 s : {-1, 1}) shortLines.emplace(h + s * d, v), shortLines.emplace(h, v + s * d);
  const struct {
    uInt32 flags;
    const Pixels* want;
  } kCases[] = {{0xA, &full}, {0xF, &full}, {0x5, &shortLines}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.flags);
    Paint(Rect{0, 0, 400, 600}, kWhite);
    SetCursors(kCursed, {Cursor(k.flags, 0, kRed, h, v)});
    DrawGraphCursors(heap_, G(kCursed));
    EXPECT_EQ(Of(kRed), *k.want);
  }
}

TEST_F(GraphCursorTest, PointStylesDrawTheirMarkers) {
  // Rows v - 2 .. v + 2, columns h - 2 .. h + 2; "oval" and "ovals" are checked against the
  // drawing layer's own ovals in the box (and the box inset by 1).
  const struct {
    uInt32 style;
    const char* grid;
  } kCases[] = {
      {0, "...../...../...../...../....."},  {2, "...../...../...../...../....."},
      {8, "#####/#...#/#...#/#...#/#####"},  {9, "#####/#####/#####/#####/#####"},
      {10, "#####/#####/##.##/#####/#####"}, {11, "#####/#...#/#.#.#/#...#/#####"},
      {12, "...../.###./.###./.###./....."}, {13, "...../...../..#../...../....."},
      {14, "..#../..#../#####/..#../..#.."}, {15, "...../..#../.###./..#../....."},
      {16, "#...#/.#.#./..#../.#.#./#...#"}, {17, "...../.#.#./..#../.#.#./....."},
      {18, "..#../.#.#./#...#/.#.#./..#.."}, {19, "...../.###./.#.#./.###./....."},
      {20, "...../...../...../...../....."}, {255, "...../...../...../...../....."},
  };
  const int32 h = 200, v = 150;
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.style);
    Paint(Rect{0, 0, 400, 600}, kWhite);
    SetCursors(kCursed, {Cursor(0, k.style, kRed, h, v)});
    DrawGraphCursors(heap_, G(kCursed));
    Pixels want;
    for (int32 r = 0; r < 5; ++r)
      for (int32 c = 0; c < 5; ++c)
        if (k.grid[r * 6 + c] == '#') want.emplace(h - 2 + c, v - 2 + r);
    EXPECT_EQ(Of(kRed), want);
  }
  // Ovals: the same pixels as the layer's ovals in the box drawn elsewhere, moved back.
  const struct {
    uInt32 style;
    bool paint, inner, dot;
  } kOvals[] = {{4, false, false, false}, {5, true, false, false}, {6, false, true, false}, {7, false, false, true}};
  for (const auto& k : kOvals) {
    SCOPED_TRACE(k.style);
    Paint(Rect{0, 0, 400, 600}, kWhite);
    SetCursors(kCursed, {Cursor(0, k.style, kRed, h, v)});
    DrawGraphCursors(heap_, G(kCursed));
    Pixels got = Of(kRed);
    Paint(Rect{0, 0, 400, 600}, kWhite);
    (void)DSelectNormPen(kRed, kBlack);
    Rect box{int16(v - 2), int16(h - 2), int16(v + 3), int16(h + 3)}, inner = box;
    RectInset(&inner, 1, 1);
    k.paint ? (void)DPaintOval(&box) : (void)DFrameOval(&box);
    if (k.inner) (void)DFrameOval(&inner);
    if (k.dot) (void)DSetPixel(h, v);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, Of(kRed));
  }
}

TEST_F(GraphCursorTest, TheFirstCursorIsOnTopAndATransparentOneNeverDraws) {
  GraphCursor hidden = Cursor(0x1F, 9, kTransparent, 150, 150);
  hidden.labelWidth = 20, hidden.labelHeight = 10, hidden.labelH = 150, hidden.labelV = 170;
  SetCursors(kCursed, {Cursor(0, 9, kRed, 200, 150), Cursor(0, 9, kBlue, 200, 150), hidden});
  At(kCursed, 2).name = Name("hidden");
  DrawGraphCursors(heap_, G(kCursed));
  EXPECT_EQ(Of(kRed).size(), 25u);
  EXPECT_TRUE(Of(kBlue).empty());
  // Nothing but the red box left the white.
  EXPECT_EQ(Of(kWhite).size(), 400u * 600u - 25u);
}

TEST_F(GraphCursorTest, NoCursorsDrawNothingAtAll) {
  SetCursors(kCursed, {});
  const auto calls =
      panelkit::RecordDrawing(window_, Rect{0, 0, 400, 600}, [&] { DrawGraphCursors(heap_, G(kCursed)); });
  EXPECT_TRUE(calls.empty());
  // Style 2 without lines or label is visited but draws nothing; a cursor outside the plot
  // rectangle neither.
  SetCursors(kCursed, {Cursor(0, 2, kRed, 200, 150), Cursor(0xF, 9, kRed, 50, 50)});
  DrawGraphCursors(heap_, G(kCursed));
  EXPECT_TRUE(Of(kRed).empty());
}

TEST_F(GraphCursorTest, ACursorReachingOutOfThePlotIsCutToItInEitherOrder) {
  // At the plot's top-left corner: a painted box around the corner pixel, full lines and a label
  // over the top edge; beside it a cursor well inside, drawn before or after it.
  GraphCursor edge = Cursor(0xA | kCursorShowName, 9, kRed, kPlot.left, kPlot.top);
  edge.labelH = int16(kPlot.left + 40), edge.labelV = int16(kPlot.top + 2);
  const GraphCursor inside = Cursor(0, 9, kRed, 300, 200);
  const FontNumber font = GetCursorFont(heap_, G(kCursed));
  for (const bool edgeFirst : {true, false}) {
    SCOPED_TRACE(edgeFirst);
    Paint(Rect{0, 0, 400, 600}, kWhite);
    SetCursors(kCursed, edgeFirst ? std::vector<GraphCursor>{edge, inside} : std::vector<GraphCursor>{inside, edge});
    GraphCursor& e = At(kCursed, edgeFirst ? 0 : 1);
    e.name = Name("Edge");
    (void)MeasureCursorLabel(&e, font);
    const Rect clip = gPort.clipRect;
    DrawGraphCursors(heap_, G(kCursed));
    const Pixels red = Of(kRed);
    Pixels outside, corner, inner;
    for (const auto& p : red) {
      if (p.first < kPlot.left || p.first >= kPlot.right || p.second < kPlot.top || p.second >= kPlot.bottom)
        outside.insert(p);
      if (p.first <= kPlot.left + 2 && p.second <= kPlot.top + 2) corner.insert(p);
      if (std::abs(p.first - 300) <= 2 && std::abs(p.second - 200) <= 2) inner.insert(p);
    }
    EXPECT_TRUE(outside.empty()) << outside.size() << " pixels outside the plot";
    EXPECT_EQ(corner.size(), 9u);  // the box's quarter in the plot
    EXPECT_EQ(inner.size(), 25u);
    EXPECT_GT(red.size(), size_t(kPlot.right - kPlot.left + kPlot.bottom - kPlot.top));  // lines and label
    EXPECT_EQ(
        std::vector<int16>({gPort.clipRect.top, gPort.clipRect.left, gPort.clipRect.bottom, gPort.clipRect.right}),
        std::vector<int16>({clip.top, clip.left, clip.bottom, clip.right}));
  }
  TDisposeFont(font);
}

TEST_F(GraphCursorTest, TheLabelIsItsNameInTheCursorFont) {
  GraphCursor c = Cursor(kCursorShowName, 0, kRed, 200, 150);
  c.labelH = 230, c.labelV = 140;
  SetCursors(kCursed, {c});
  At(kCursed, 0).name = Name("Alpha");
  const FontNumber font = GetCursorFont(heap_, G(kCursed));
  EXPECT_EQ(MeasureCursorLabel(&At(kCursed, 0), font), 1);
  EXPECT_GT(At(kCursed, 0).labelWidth, 10);
  EXPECT_EQ(MeasureCursorLabel(&At(kCursed, 0), font), 0);  // no change the second time
  DrawGraphCursors(heap_, G(kCursed));
  const Pixels got = Of(kRed);
  Paint(Rect{0, 0, 400, 600}, kWhite);
  Rect label = CursorLabelRect(&At(kCursed, 0));
  EXPECT_EQ(label.left, 230 - At(kCursed, 0).labelWidth / 2);
  uInt8 text[] = "Alpha";
  (void)TBox(&label, 0x20 | 2, text, 5, font, kRed, kTransparent, kBlack, kTransparent);
  TDisposeFont(font);
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(got, Of(kRed));
}

// Full crosshair, box marker and a label 20 x 10 centred 30 right of the point.
GraphCursor Crossed(int16 h, int16 v) {
  GraphCursor c{};
  c.flags = 0xA | kCursorShowName, c.pointStyle = 8, c.colour = kRed, c.h = h, c.v = v;
  c.labelWidth = 20, c.labelHeight = 10, c.labelH = int16(h + 30), c.labelV = v;
  return c;
}

TEST_F(GraphCursorTest, ErasingCopiesBackWhatTheCursorCovered) {
  GreenImage();
  const GraphCursor c = Crossed(200, 150);
  const std::vector<Rect> box{{148, 198, 153, 203}}, row{{150, 101, 151, 499}}, column{{101, 200, 299, 201}},
      label{{145, 220, 155, 240}};
  const struct {
    int32 p;
    uInt32 s;
    std::vector<std::vector<Rect>> areas;
  } kCases[] = {
      {8, c.flags, {box, row, column, label}},
      {0, kCursorShowName, {label}},
      {8, 0x5, {box, {{150, 195, 151, 206}}, {{145, 200, 156, 201}}}},  // short lines
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.s);
    Paint(Rect{0, 0, 400, 600}, kWhite);
    SetCursors(kCursed, {c});
    EXPECT_EQ(EraseGraphCursor(heap_, G(kCursed), &At(kCursed, 0), k.p, k.s, 0, 0), 1);
    std::vector<Rect> all;
    for (const auto& a : k.areas) all.insert(all.end(), a.begin(), a.end());
    EXPECT_EQ(Of(kGreen), Rects(all));
  }
  // With redraw the cursors come back over the copied areas.
  Paint(Rect{0, 0, 400, 600}, kWhite);
  EXPECT_EQ(EraseGraphCursor(heap_, G(kCursed), &At(kCursed, 0), 8, c.flags, 1, 0), 1);
  EXPECT_TRUE(Of(kRed).count({200, 148}) == 1);
  // A cursor wholly outside the plot rectangle meets nothing.
  SetCursors(kCursed, {Cursor(0, 8, kRed, 20, 20)});
  EXPECT_EQ(RestoreCursorAreas(&At(kCursed, 0), &kPlot, Obj(kCursed).image, 8, 0), 0);
}

TEST_F(GraphCursorTest, MovingCopiesBackOnlyWhatTheNewDrawingDoesNotCover) {
  GreenImage();
  const struct {
    const char* what;
    int32 dh, dv;
    std::vector<Rect> areas;
  } kCases[] = {
      // Straight down 10: the old box and row, the column's gap at the new point; the full
      // vertical line stays.
      {"vertical", 0, 10, {{148, 198, 153, 203}, {150, 101, 151, 499}, {158, 200, 163, 201}, {145, 220, 155, 240}}},
      // Straight right 10: the old box and column, the row's gap at the new point.
      {"horizontal", 10, 0, {{148, 198, 153, 203}, {150, 208, 151, 213}, {101, 200, 299, 201}, {145, 220, 155, 240}}},
      {"diagonal", 10, 10, {{148, 198, 153, 203}, {150, 101, 151, 499}, {101, 200, 299, 201}, {145, 220, 155, 240}}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    Paint(Rect{0, 0, 400, 600}, kWhite);
    SetCursors(kCursed, {Crossed(int16(200 + k.dh), int16(150 + k.dv))});
    EXPECT_EQ(MoveGraphCursorDrawing(heap_, G(kCursed), &At(kCursed, 0), k.dh, k.dv, 0), 1);
    EXPECT_EQ(Of(kGreen), Rects(k.areas));
  }
  EXPECT_EQ(MoveGraphCursorDrawing(heap_, G(kCursed), &At(kCursed, 0), 0, 0, 1), 0);
}

TEST_F(GraphCursorTest, WithoutAUsableImageTheAreasAreInvalidated) {
  if (Host() == nullptr) GTEST_SKIP() << "no host window";
  const ObjID area = OFindPart(heap_, G(kCursed), kContentRectID, 0);
  const struct {
    const char* what;
    bool image;
    uInt32 background, areaFlags;
  } kCases[] = {{"no image", false, kWhite, 0},
                {"transparent area", true, kTransparent, 0},
                {"area flag", true, kWhite, kPlotAreaNoImage}};
  const GraphCursor c = Crossed(200, 150);
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    if (k.image) GreenImage();
    PanelObj<CosmeticObject>(heap_, area)->background = k.background;
    ObjHdr(heap_, area)->flags |= k.areaFlags;
    SetCursors(kCursed, {c});
    int32 erased = -1;
    const Pixels got =
        Invalidated([&] { erased = EraseGraphCursor(heap_, G(kCursed), &At(kCursed, 0), 8, c.flags, 1, 0); });
    EXPECT_EQ(erased, 0);
    EXPECT_EQ(got, Rects({{148, 198, 153, 203}, {150, 101, 151, 499}, {101, 200, 299, 201}, {145, 220, 155, 240}}));
    EXPECT_TRUE(Of(kRed).empty());  // not redrawn at once
    // A vertical move invalidates old and new boxes, rows and labels; the full column stays.
    SetCursors(kCursed, {Crossed(200, 160)});
    int32 moved = -1;
    const Pixels movedAreas =
        Invalidated([&] { moved = MoveGraphCursorDrawing(heap_, G(kCursed), &At(kCursed, 0), 0, 10, 1); });
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(movedAreas, Rects({{148, 198, 153, 203},
                                 {158, 198, 163, 203},
                                 {150, 101, 151, 499},
                                 {160, 101, 161, 499},
                                 {145, 220, 155, 240},
                                 {155, 220, 165, 240}}));
    ObjHdr(heap_, area)->flags &= ~k.areaFlags;
    PanelObj<CosmeticObject>(heap_, area)->background = kWhite;
    Obj(kCursed).image = 0;
  }
  // Nothing to erase: nothing invalidated.
  EXPECT_EQ(InvalCursorAreas(&c, &kPlot, 0, 0), 0);
  // The no-image argument forbids the image.
  GreenImage();
  EXPECT_EQ(EraseGraphCursor(heap_, G(kCursed), &At(kCursed, 0), 8, 0, 0, 1), 0);
  EXPECT_TRUE(Of(kGreen).empty());
}

TEST_F(GraphCursorTest, TheSelectionMethodRemeasuresTheLabels) {
  // Sub-message 21 (a style change) always reaches the cursors: the shown label is measured.
  At(kCursed, 0).labelWidth = 0;
  ObjReply r{};
  (void)GraphOSelectMethod(heap_, G(kCursed), 21, &r);
  EXPECT_GT(At(kCursed, 0).labelWidth, 0);
  // 32 (a font change) only when the cursor font changed, which it did not here.
  At(kCursed, 0).labelWidth = 0;
  r = ObjReply{};
  (void)GraphOSelectMethod(heap_, G(kCursed), 32, &r);
  EXPECT_EQ(At(kCursed, 0).labelWidth, 0);
}

// ---- Placement ----

using CursorPlacementTest = GraphCursorTest;

TEST_F(CursorPlacementTest, FreeCursorsKeepTheirValuesWhenTheScalesChange) {
  GraphCursor& a = At(kCursed, 0);
  a.labelH = 10, a.labelV = 20;
  UpdateCursorPoint(heap_, G(kCursed), &a);
  EXPECT_EQ(a.h, 200);  // 100 + 4 x 25
  EXPECT_EQ(a.v, 200);  // 300 - 20 x 5
  EXPECT_EQ(a.labelH, 210);
  EXPECT_EQ(a.labelV, 220);
  // The X range halves: the point moves, the values stay; the locked cursor is left alone.
  const int16 lockedH = At(kCursed, 1).h;
  Map(kCursed, kPartXScale).lastValue = 50;
  DrawCursorLabels(heap_, G(kCursed));
  EXPECT_EQ(At(kCursed, 0).h, 300);
  EXPECT_EQ(At(kCursed, 0).labelH, 310);
  EXPECT_DOUBLE_EQ(At(kCursed, 0).x, 25);
  EXPECT_EQ(At(kCursed, 1).h, lockedH);
  // Far outside the range the point is held at the scale layer's limit.
  At(kCursed, 0).x = 1e9;
  DrawCursorLabels(heap_, G(kCursed));
  EXPECT_EQ(At(kCursed, 0).h, kScalePixelMax);
  // Displayed values: the multiplier and offset on both sides.
  ScaleMap& xm = Map(kCursed, kPartXScale);
  xm.multiplier = 2, xm.offset = 10;
  At(kCursed, 0).x = 60;  // data value 25
  UpdateCursorPoint(heap_, G(kCursed), &At(kCursed, 0));
  EXPECT_EQ(At(kCursed, 0).h, 300);
  double x = 0, y = 0;
  CursorPointToValues(heap_, G(kCursed), Point{200, 300}, 0, &x, 0, &y);
  EXPECT_DOUBLE_EQ(x, 60);
  EXPECT_DOUBLE_EQ(y, 5);
}

class LockedCursorTest : public GraphCursorTest {
 protected:
  // Plot k of n points: element i is k x 10 + i / 10 (values on the Y scale's 0..10).
  void Data(std::vector<int32> lengths) {
    Handle plots = DZNewHandleClear(4 + 4 * int32(lengths.size()));
    const int32 n = int32(lengths.size());
    std::memcpy(*plots, &n, 4);
    for (int32 k = 0; k < n; ++k) {
      Handle a = DZNewHandleClear(4 + 8 * lengths[size_t(k)]);
      std::memcpy(*a, &lengths[size_t(k)], 4);
      for (int32 i = 0; i < lengths[size_t(k)]; ++i) {
        const double y = 1 + 4 * k + i / 10.0;
        std::memcpy(*a + 4 + 8 * i, &y, 8);
      }
      std::memcpy(*plots + 4 + 4 * k, &a, 4);
    }
    DisposeValue(kCursed);
    std::memcpy(Value(kCursed), &plots, 4);
  }
  GraphCursor& Locked() { return At(kCursed, 1); }
  void Update() { UpdateLockedCursors(heap_, G(kCursed), Value(kCursed), 0, 0); }
};

TEST_F(LockedCursorTest, LockedCursorsFollowTheirData) {
  const struct {
    const char* what;
    std::vector<int32> lengths;
    uInt32 flags;
    uInt32 plot, index;
    double x, y;
  } kCases[] = {
      {"standing", {10, 10}, 0x825, 1, 3, 3, 5.3},
      // The plot shrank below the index: the nearest point of the same plot.
      {"shrunk", {10, 2}, 0x825, 1, 1, 1, 5.1},
      // The plot is gone: the nearest point of any plot.
      {"vanished", {10}, 0x825, 0, 3, 3, 1.3},
      // Empty, not locked to its plot: any plot; locked to it: the values stay.
      {"empty", {10, 0}, 0x25, 0, 3, 3, 1.3},
      {"empty, own plot", {10, 0}, 0x825, 1, 3, 3, 5.3},
      // No data at all: the values stay.
      {"no data", {}, 0x825, 1, 3, 3, 5.3},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    // The cursor stands at plot 1, index 3, at (3, 5.3), its point there.
    Data({10, 10});
    Locked().flags = k.flags, Locked().plot = 1, Locked().index = 3;
    Update();
    ASSERT_DOUBLE_EQ(Locked().y, 5.3);
    Data(k.lengths);
    Update();
    EXPECT_EQ(Locked().plot, k.plot);
    EXPECT_EQ(Locked().index, k.index);
    EXPECT_DOUBLE_EQ(Locked().x, k.x);
    EXPECT_DOUBLE_EQ(Locked().y, k.y);
    EXPECT_EQ(Locked().h, int16(100 + 4 * k.x));
  }
}

TEST_F(LockedCursorTest, SnappingPutsALockedCursorOnTheNearestPoint) {
  Data({10, 10});
  GraphCursor& c = Locked();
  c.flags = 0x25, c.h = int16(100 + 4 * 7), c.v = int16(300 - 20 * 1.7);
  int32 snapped = -1;
  EXPECT_EQ(SnapGraphCursor(heap_, G(kCursed), &c, &snapped), 1);
  EXPECT_EQ(snapped, 1);
  EXPECT_EQ(c.plot, 0u);
  EXPECT_EQ(c.index, 7u);
  EXPECT_DOUBLE_EQ(c.y, 1.7);
  // Again at the same place: nothing changes.
  EXPECT_EQ(SnapGraphCursor(heap_, G(kCursed), &c, &snapped), 0);
  EXPECT_EQ(snapped, 1);
  // A free cursor of a waveform graph is not snapped.
  At(kCursed, 0).x = 1.234;
  EXPECT_EQ(SnapGraphCursor(heap_, G(kCursed), &At(kCursed, 0), &snapped), 0);
  EXPECT_EQ(snapped, 0);
  EXPECT_DOUBLE_EQ(At(kCursed, 0).x, 1.234);
}

TEST_F(GraphCursorTest, AnIntensityCursorReadsZAtItsValues) {
  // 3 points of 2 plots, kind 3: cell [i, plot] at i x 2 + plot.
  Handle cells = DZNewHandleClear(8 + 6 * 8);
  const int32 dims[2] = {3, 2};
  std::memcpy(*cells, dims, 8);
  for (int32 i = 0; i < 6; ++i) {
    const double z = 10 + i;
    std::memcpy(*cells + 8 + 8 * i, &z, 8);
  }
  Handle old;
  std::memcpy(&old, Value(kIntens), 4);
  DZDisposeHandle(old);
  std::memcpy(Value(kIntens), &cells, 4);
  GraphCursor& c = At(kIntens, 0);
  ASSERT_DOUBLE_EQ(c.x, 2.7);
  EXPECT_EQ(SnapGraphCursor(heap_, G(kIntens), &c, nullptr), 0);
  EXPECT_DOUBLE_EQ(c.z, 14);  // plot 0, index 2
  EXPECT_DOUBLE_EQ(c.x, 2.7);
  c.x = 7;  // no such index: z 0
  EXPECT_EQ(SnapGraphCursor(heap_, G(kIntens), &c, nullptr), 0);
  EXPECT_DOUBLE_EQ(c.z, 0);
}

TEST_F(GraphCursorTest, AHiddenLabelIsMeasuredButReportsNoChange) {
  const FontNumber font = GetCursorFont(heap_, G(kCursed));
  GraphCursor& b = At(kCursed, 1);  // "B", its label hidden
  ASSERT_EQ(b.flags & kCursorShowName, 0u);
  EXPECT_EQ(MeasureCursorLabel(&b, font), 0);
  EXPECT_GT(b.labelWidth, 0);
  EXPECT_GT(b.labelHeight, 0);
  // The shown label "A" (unmeasured again: the window's opening measured it) changes once; a
  // refresh after that finds nothing new.
  At(kCursed, 0).labelWidth = 0;
  EXPECT_EQ(MeasureCursorLabels(heap_, G(kCursed), font), 1);
  EXPECT_EQ(MeasureCursorLabels(heap_, G(kCursed), font), 0);
  TDisposeFont(font);
  At(kCursed, 0).labelWidth = 0;
  ValidateRect(Host(), nullptr);
  EXPECT_EQ(RefreshGraphCursors(heap_, G(kCursed), 21, nullptr), 0);
  EXPECT_GT(At(kCursed, 0).labelWidth, 0);
  if (Host() != nullptr) {
    RECT u{};
    EXPECT_NE(GetUpdateRect(Host(), &u, FALSE), 0);
  }
  ValidateRect(Host(), nullptr);
}

// ---- Grabbing ----

TEST(CursorHitDistance, CentreLinesAndNoGrab) {
  static constexpr struct Case {
    uInt32 flags, style;
    int16 dh, dv;  // press minus cursor point
    int32 distance;
  } kCases[] = {
      // The centre: a marker or any crosshair bit, within 5 on both axes.
      {0, 8, 3, -2, 3},
      {kCursorVerticalFull | kCursorHorizontalFull, 4, -3, 0, 3},
      {1, 0, 5, 5, 5},
      {1, 0, 6, 0, kCursorNoHit},
      // A full-length line beyond the centre: 6 plus the distance across it.
      {kCursorVerticalFull, 0, 3, 80, 9},
      {kCursorVerticalFull, 0, 5, 80, kCursorNoHit},
      {kCursorHorizontalFull, 0, -70, -4, 10},
      {kCursorHorizontal | kCursorVertical, 0, 7, 2, 8},
      // Short lines have no grab beyond the centre; a label alone none at all.
      {1 | 4, 0, 3, 40, kCursorNoHit},
      {kCursorShowName, 0, 0, 0, kCursorNoHit},
      // "Allow Drag" off and the no-grab flag: never.
      {kCursorNoDrag | kCursorVerticalFull, 8, 0, 0, kCursorNoHit},
      {kCursorNoGrab | 8, 5, 0, 0, kCursorNoHit},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " at " << std::dec << c.dh << "," << c.dv);
    GraphCursor k{};
    k.flags = c.flags, k.pointStyle = c.style, k.h = 200, k.v = 150;
    EXPECT_EQ(CursorHitDistance(&k, Point{int16(150 + c.dv), int16(200 + c.dh)}), c.distance);
  }
}

TEST_F(GraphCursorTest, APressGrabsTheNearestCursorAndMarksTheLineItTook) {
  const auto press = [&](int16 h, int16 v, uInt32* flags) {
    return HitTestGraphCursors(heap_, G(kCursed), Point{v, h}, flags);
  };
  uInt32 f = 0xDEAD;
  // Two on one point: the first. A marker 3 pixels off wins over full lines: the centre.
  SetCursors(kCursed, {Cursor(kCursorVerticalFull | kCursorHorizontalFull, 8, kRed, 200, 200),
                       Cursor(kCursorVerticalFull | kCursorHorizontalFull, 8, kBlue, 200, 200)});
  EXPECT_EQ(press(203, 199, &f), 0);
  EXPECT_EQ(f & (kCursorHoldH | kCursorHoldV), 0u);
  // A full vertical line 3 pixels right of its point: the line (only h moves: v is held).
  SetCursors(kCursed, {Cursor(kCursorVerticalFull, 0, kRed, 200, 200), Cursor(0, 8, kBlue, 300, 150)});
  EXPECT_EQ(press(203, 260, &f), 0);
  EXPECT_EQ(f, kCursorVerticalFull | kCursorHoldV);
  // A hover elsewhere clears the marks of the others; the nearer cursor wins.
  EXPECT_EQ(press(301, 151, &f), 1);
  EXPECT_EQ(At(kCursed, 0).flags, kCursorVerticalFull);
  EXPECT_EQ(f, 0u);
  // A full horizontal line away from the point holds h.
  SetCursors(kCursed, {Cursor(kCursorHorizontalFull, 0, kRed, 200, 200)});
  EXPECT_EQ(press(400, 202, &f), 0);
  EXPECT_EQ(f, kCursorHorizontalFull | kCursorHoldH);
  // Undraggable cursors fall through to the plot area.
  SetCursors(kCursed, {Cursor(kCursorNoDrag | 10, 8, kRed, 200, 200), Cursor(kCursorNoGrab | 10, 8, kRed, 200, 200)});
  EXPECT_EQ(press(200, 200, &f), -1);
  EXPECT_EQ(f, 0u);
  // On this waveform graph a cursor locked to its plot is taken only within 4 pixels of its h.
  SetCursors(kCursed, {Cursor(kCursorLocked | kCursorLockToPlot | kCursorHorizontalFull, 0, kRed, 200, 200)});
  EXPECT_EQ(press(260, 203, &f), -1);
  EXPECT_EQ(press(204, 203, &f), 0);
  SetCursors(kCursed, {Cursor(kCursorLocked | kCursorHorizontalFull, 0, kRed, 200, 200)});
  EXPECT_EQ(press(260, 203, &f), 0);
  SetCursors(kCursed, {});
  EXPECT_EQ(press(200, 200, &f), -1);
}

// ---- Dragging ----

class CursorDragTest : public LockedCursorTest {
 protected:
  void SetUp() override {
    LockedCursorTest::SetUp();
    gNow = 5000;
    SetTickIntervalClockSeam([] { return gNow; });
  }
  void TearDown() override {
    SetTickIntervalClockSeam(nullptr);
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    gQXPrefs[kPrefScrollGraphCursors] = 1;
    LockedCursorTest::TearDown();
  }
  // One tracking step of the drag of cursor k: the mouse event and its point.
  uInt32 Step(int32 k, int32 code, int16 h, int16 v) {
    ObjPathFrame path[3]{};
    path[0].object = G(kCursed);
    path[1] = ObjPathFrame{0, ResType(kGraphSubCursorDrag), 2, uInt32(k)};
    ObjReply r{};
    r.key.event.code = code;
    const Point p{v, h};
    std::memcpy(&r.key.event.data[0], &p, 4);
    r.key.owner = kGraphTrackDrag;
    return DragGraphCursor(heap_, G(kCursed), path, kCmdTrack, &r, 0);
  }
  double XFirst() { return Map(kCursed, kPartXScale).firstValue; }
  static inline uInt32 gNow = 0;
};

TEST_F(CursorDragTest, ALineGrabMovesAlongOneAxisAndTheCentreFreely) {
  // A full vertical line grabbed 3 pixels right of its point, 60 below: only h follows.
  SetCursors(kCursed, {Cursor(kCursorVerticalFull, 0, kRed, 200, 200), Cursor(8, 8, kBlue, 300, 150)});
  At(kCursed, 0).x = 25, At(kCursed, 0).y = 5;
  At(kCursed, 1).selected = kCursorTrue;
  ASSERT_EQ(HitTestGraphCursors(heap_, G(kCursed), Point{260, 203}, nullptr), 0);
  EXPECT_EQ(Step(0, weMouseDown, 203, 260), kResGoOn);
  // The press selects the dragged cursor alone.
  EXPECT_EQ(At(kCursed, 0).selected, kCursorTrue);
  EXPECT_EQ(At(kCursed, 1).selected, 0);
  EXPECT_EQ(Step(0, weMouseMove, 243, 100), kResGoOn);
  EXPECT_EQ(At(kCursed, 0).h, 240);
  EXPECT_EQ(At(kCursed, 0).v, 200);
  EXPECT_DOUBLE_EQ(At(kCursed, 0).x, 35);
  EXPECT_DOUBLE_EQ(At(kCursed, 0).y, 5);
  EXPECT_EQ(Step(0, weMouseUp, 243, 100), 0u);
  EXPECT_EQ(At(kCursed, 0).flags, kCursorVerticalFull);
  EXPECT_EQ(gCurrTrack.object, 0u);
  // 3 pixels off the centre of a marker with full lines: the centre, moved on both axes.
  SetCursors(kCursed, {Cursor(kCursorVerticalFull | kCursorHorizontalFull, 8, kRed, 200, 200)});
  ASSERT_EQ(HitTestGraphCursors(heap_, G(kCursed), Point{197, 203}, nullptr), 0);
  (void)Step(0, weMouseDown, 203, 197);
  (void)Step(0, weMouseMove, 223, 217);
  EXPECT_EQ(At(kCursed, 0).h, 220);
  EXPECT_EQ(At(kCursed, 0).v, 220);
  EXPECT_DOUBLE_EQ(At(kCursed, 0).x, 30);
  EXPECT_DOUBLE_EQ(At(kCursed, 0).y, 4);
  EXPECT_EQ(Step(0, weTrackEnd, 223, 217), 0u);
  // Past the count (the cursors changed between two steps): the drag ends, nothing moves.
  (void)Step(0, weMouseDown, 220, 220);
  SetCursors(kCursed, {});
  EXPECT_EQ(Step(0, weMouseMove, 250, 250), 0u);
  EXPECT_EQ(gCurrTrack.object, 0u);
  // Another track kind or command: not a cursor drag.
  SetCursors(kCursed, {Cursor(8, 8, kRed, 200, 200)});
  ObjPathFrame path[3]{};
  path[1] = ObjPathFrame{0, ResType(kGraphSubCursorDrag), 2, 0};
  ObjReply r{};
  r.key.event.code = weMouseDown;
  EXPECT_EQ(DragGraphCursor(heap_, G(kCursed), path, kCmdTrack, &r, 0x8), 0x8u);
  r.key.owner = kGraphTrackDrag;
  EXPECT_EQ(DragGraphCursor(heap_, G(kCursed), path, kCmdPopup, &r, 0x8), 0x8u);
}

TEST_F(CursorDragTest, ASnappedCursorStepsFromPointToPoint) {
  Data({10, 10});
  // Locked to plot 1 at index 3 (x 3, y 5.3); its point there.
  GraphCursor& c = At(kCursed, 1);
  c.flags = kCursorLocked | kCursorLockToPlot | 8, c.plot = 1, c.index = 3;
  Update();
  const int16 h0 = c.h, v0 = c.v;
  ASSERT_EQ(h0, 112);
  (void)Step(1, weMouseDown, h0, v0);
  // 1 pixel right: still nearest to index 3; nothing changes.
  (void)Step(1, weMouseMove, int16(h0 + 1), v0);
  EXPECT_EQ(At(kCursed, 1).index, 3u);
  EXPECT_EQ(At(kCursed, 1).h, h0);
  // 8 pixels right (two data points): index 5, its values and point.
  (void)Step(1, weMouseMove, int16(h0 + 8), int16(v0 + 30));
  EXPECT_EQ(At(kCursed, 1).index, 5u);
  EXPECT_EQ(At(kCursed, 1).plot, 1u);
  EXPECT_DOUBLE_EQ(At(kCursed, 1).x, 5);
  EXPECT_DOUBLE_EQ(At(kCursed, 1).y, 5.5);
  EXPECT_EQ(At(kCursed, 1).h, 120);
  (void)Step(1, weMouseUp, 0, 0);
}

TEST_F(CursorDragTest, BeyondThePlotAreaTheScalesFollowAfterThreeIntervals) {
  const int32 t = TrackTimeoutMs();
  for (const bool scroll : {true, false}) {
    SCOPED_TRACE(scroll ? "scrolling" : "no scrolling");
    gQXPrefs[kPrefScrollGraphCursors] = scroll ? 1 : 0;
    SetCursors(kCursed, {Cursor(8, 8, kRed, 400, 200)});
    At(kCursed, 0).x = 75, At(kCursed, 0).y = 5;
    const double x0 = XFirst();
    (void)Step(0, weMouseDown, 400, 200);
    // 20 pixels right of the plot area, then idle there.
    (void)Step(0, weMouseMove, 519, 200);
    EXPECT_EQ(At(kCursed, 0).h, 519);
    for (int32 i = 0; i < 5; ++i) {
      gNow += uInt32(t / 2);
      (void)Step(0, weMouseIdle, 519, 200);
      EXPECT_EQ(XFirst(), x0) << "half interval " << i + 1;
    }
    for (int32 i = 0; i < 4; ++i) {
      gNow += uInt32(t / 2);
      (void)Step(0, weMouseIdle, 519, 200);
    }
    if (scroll) EXPECT_GT(XFirst(), x0);
    else EXPECT_EQ(XFirst(), x0);
    (void)Step(0, weMouseUp, 519, 200);
  }
}

// A graph without a cursor palette: what its operate method passes on changes nothing.
TEST_F(GraphCursorTest, WithoutAPaletteItsStepsChangeNothing) {
  testkit::DebugCapture debug;
  SetCursors(kCursed, {Cursor(10, 8, kRed, 200, 200)});
  At(kCursed, 0).selected = kCursorTrue;
  static constexpr struct {
    int32 part, command;
    uInt32 result;
  } kSteps[] = {
      {kPartCursorList, 26, 0x8},   {kPartCursorList, 14, 0x8}, {kPartCursorList, 14, 0x88},
      {kPartGraphButtons, 14, 0x8}, {kPartGraphButtons, 14, 0}, {kContentRectID, 14, 0x8},
  };
  for (const auto& k : kSteps) {
    SCOPED_TRACE(testing::Message() << k.part << " " << k.command);
    ObjPathFrame path[5]{};
    path[0].object = G(kCursed);
    ObjReply r{};
    r.partId = k.part;
    r.key.event.data[2] = 2;  // Shift
    EXPECT_EQ(DoCursorPalette(heap_, G(kCursed), path, k.command, &r, k.result), k.result);
    EXPECT_EQ(At(kCursed, 0).h, 200);
    EXPECT_EQ(At(kCursed, 0).colour, kRed);
  }
  SendCursorPlotMsg(heap_, G(kCursed), kBlue);
  RefreshCursorDisplay(heap_, G(kCursed));
  DrawCursorStyleButtons(heap_, G(kCursed));
  Rect area{};
  EXPECT_EQ(GetCursorListArea(heap_, G(kCursed), &area), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// ---- Moving the selected cursors ----

TEST_F(LockedCursorTest, TheMovementButtonsStepPixelsPointsAndPlots) {
  Data({10, 10, 10});
  // A free cursor at (25, 5) and one locked at plot 1, index 3; both selected, and one not.
  SetCursors(kCursed,
             {Cursor(8, 8, kRed, 200, 200), Cursor(kCursorLocked | 8, 8, kBlue, 0, 0), Cursor(8, 8, kGreen, 300, 100)});
  At(kCursed, 0).x = 25, At(kCursed, 0).y = 5;
  At(kCursed, 1).plot = 1, At(kCursed, 1).index = 3;
  Update();
  At(kCursed, 0).selected = At(kCursed, 1).selected = kCursorTrue;
  const struct {
    const char* what;
    int16 dh, dv;
    int16 h0;
    double x0, y0;
    uInt32 plot, index;
  } kSteps[] = {
      // Right by 2 (Shift): the free one 2 pixels, the locked one 2 points.
      {"right 2", 2, 0, 202, 25.5, 5, 1, 5},
      // Up: the next plot; down by 2 from plot 2 to plot 0.
      {"up", 0, -1, 202, 25.5, 5.05, 2, 5},
      {"down 2", 0, 2, 202, 25.5, 4.95, 0, 5},
      // Left past index 0 is dropped for the locked one.
      {"left 7", -7, 0, 195, 23.75, 4.95, 0, 5},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    const Point d{s.dv, s.dh};
    MoveSelectedCursors(heap_, G(kCursed), d);
    EXPECT_EQ(At(kCursed, 0).h, s.h0);
    EXPECT_DOUBLE_EQ(At(kCursed, 0).x, s.x0);
    EXPECT_NEAR(At(kCursed, 0).y, s.y0, 1e-9);
    EXPECT_EQ(At(kCursed, 1).plot, s.plot);
    EXPECT_EQ(At(kCursed, 1).index, s.index);
    EXPECT_EQ(At(kCursed, 2).h, 300);
  }
}

}  // namespace

namespace {

// Cursors of a stored VI that no editor would write: a plot and an index of 0xFFFFFFFF, style
// 255, every flag, a label 32767 wide at (-32768, -32768), an empty name.
class CursorCorruptionTest : public GraphVITest {
 protected:
  CursorCorruptionTest() : GraphVITest(kLoadVI_cursorsbad, sizeof kLoadVI_cursorsbad, "qxcursorsbad", 1) {}
};

TEST_F(CursorCorruptionTest, OddCursorsLoadPlaceAndDrawWithinTheirLimits) {
  WindowRec** w = vi_.Show();
  ASSERT_NE(w, nullptr);
  // Two plots of three points.
  Handle plots = DZNewHandleClear(12);
  const int32 two = 2, three = 3;
  std::memcpy(*plots, &two, 4);
  for (int32 k = 0; k < 2; ++k) {
    Handle a = DZNewHandleClear(4 + 24);
    std::memcpy(*a, &three, 4);
    for (int32 i = 0; i < 3; ++i) {
      const double y = k * 3 + i;
      std::memcpy(*a + 4 + 8 * i, &y, 8);
    }
    std::memcpy(*plots + 4 + 4 * k, &a, 4);
  }
  DisposeValue(0);
  std::memcpy(Value(0), &plots, 4);
  ImageNumber screen = 0;
  Rect r{0, 0, 400, 600};
  ASSERT_EQ(INewOffscreen(w, &r, 24, &screen), kNoErr);
  ISetPort(screen, w);
  const FontNumber font = GetCursorFont(heap_, G(0));
  (void)MeasureCursorLabels(heap_, G(0), font);
  TDisposeFont(font);
  DrawCursorLabels(heap_, G(0));
  UpdateLockedCursors(heap_, G(0), Value(0), 0, 0);
  DrawGraphCursors(heap_, G(0));
  int32 n = 0;
  GraphCursor* cs = GetGraphCursors(heap_, G(0), &n);
  ASSERT_EQ(n, 6);
  // The locked cursors stand on real points now.
  for (int32 k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_LT(cs[k].plot, 2u);
    EXPECT_LT(cs[k].index, 3u);
  }
  // Erasing and moving every one of them stays inside the plot rectangle.
  for (int32 k = 0; k < n; ++k) {
    GraphCursor c;
    std::memcpy(&c, GetGraphCursors(heap_, G(0), &n) + k, sizeof c);
    (void)EraseGraphCursor(heap_, G(0), &c, int32(c.pointStyle), c.flags, 1, 0);
    (void)MoveGraphCursorDrawing(heap_, G(0), &c, 32767, -32768, 1);
    int32 snapped = 0;
    (void)SnapGraphCursor(heap_, G(0), &GetGraphCursors(heap_, G(0), &n)[k], &snapped);
  }
  // The wide label's rectangle is worked out in 32 bits and held to 16.
  const GraphCursor& wide = GetGraphCursors(heap_, G(0), &n)[4];
  const Rect lr = CursorLabelRect(&wide);
  EXPECT_EQ(lr.left, std::max(-32768, wide.labelH - wide.labelWidth / 2));
  EXPECT_EQ(lr.right, std::min(32767, wide.labelH - wide.labelWidth / 2 + wide.labelWidth));
  EXPECT_LE(lr.left, lr.right);
  ISetPort(0, nullptr);
  EXPECT_EQ(IDispose(screen), kNoErr);
}

TEST(CursorRecordRefusal, RecordsOfAnotherLayoutAreRefusedAtLoad) {
  ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers());
  const struct {
    const unsigned char* bytes;
    size_t size;
    const char* what;
  } kCases[] = {{kLoadVI_cursorsbad_old, sizeof kLoadVI_cursorsbad_old, "old record"},
                {kLoadVI_cursorsbad_short, sizeof kLoadVI_cursorsbad_short, "60-byte cursors"}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    {
      panelkit::WindowedVI vi(k.bytes, k.size, "qxcursorsrefused");
      ASSERT_EQ(vi.Load(), kFindFoundNearby);
      testkit::DebugCapture debug;
      EXPECT_NE(vi.LoadPanel(), kNoErr);
      EXPECT_EQ(vi.Close(), 0);
    }
    EXPECT_TRUE(testkit::Alerts().empty());
    testkit::ClearAlerts();
    panelkit::EndWindowTest();
  }
}

}  // namespace

namespace {

// The waveform graph with its two cursors in the VI's window: plot 0 level at 5 under the free
// cursor "A" (full crosshair, box, label), plot 1 rising under "B" (locked to plot 1, diamond).
using GraphCursorWindowTest = GraphCursorTest;

TEST_F(GraphCursorWindowTest, TwoCursorsStandOnTheirPlotsInTheWindow) {
  if (Host() == nullptr) GTEST_SKIP() << "no host window";
  ISetPort(0, nullptr);
  const auto data = [&](int32 n1) {
    Handle plots = DZNewHandleClear(12);
    const int32 two = 2;
    std::memcpy(*plots, &two, 4);
    for (int32 k = 0; k < 2; ++k) {
      const int32 n = k == 0 ? 20 : n1;
      Handle a = DZNewHandleClear(4 + 8 * n);
      std::memcpy(*a, &n, 4);
      for (int32 i = 0; i < n; ++i) {
        const double y = k == 0 ? 5 : 2 + 0.3 * i;
        std::memcpy(*a + 4 + 8 * i, &y, 8);
      }
      std::memcpy(*plots + 4 + 4 * k, &a, 4);
    }
    DisposeValue(kCursed);
    std::memcpy(Value(kCursed), &plots, 4);
  };
  // The plot records mapped through the layout's walk, then the plots drawn and the cursors on them.
  const ObjID xs = OFindPart(heap_, G(kCursed), kPartXScale, 0), ys = OFindPart(heap_, G(kCursed), kPartYScale, 0);
  const auto draw = [&] {
    const void* d = Value(kCursed);
    const TypeDescriptor* td = GetTypeDescByID(heap_, TypeID(Obj(kCursed).ddo.typeId));
    ASSERT_EQ(GetPlotDataInfo(heap_, G(kCursed), &td), kPlotArrayOfArrays);
    int32 plots = 0, plotStride = 0, stride = 0, code = 0;
    GetIndexArraysData(heap_, &d, &td, &plots, &plotStride, &stride, &code);
    ASSERT_EQ(EnsurePlotRecords(Info(kCursed), plots, 0), kNoErr);
    for (int32 k = 0; k < plots; ++k) {
      int32 n = 0, s = 0, c = 0;
      const uInt8* first = nullptr;
      (void)GetIndexArrayData(heap_, static_cast<const uInt8*>(d) + k * plotStride, &n, &first, &s, td, &c);
      uInt16* index = NewIndexTable16(0, 1, n);
      (void)MapIndexedPoints(heap_, Info(kCursed), xs, ys, &Record(kCursed, k), index, first, 2, s, n, kTDU16, c);
      AZDisposePtr(reinterpret_cast<Ptr>(index));
    }
    const FontNumber font = GetCursorFont(heap_, G(kCursed));
    (void)MeasureCursorLabels(heap_, G(kCursed), font);
    TDisposeFont(font);
    DrawCursorLabels(heap_, G(kCursed));
    UpdateLockedCursors(heap_, G(kCursed), Value(kCursed), 0, 0);
    Rect bounds = ObjHdr(heap_, OFindPart(heap_, G(kCursed), kContentRectID, 0))->bounds, interior = bounds;
    RectInset(&interior, 1, 1);
    WindowRec** saved = nullptr;
    WSetup(window_, &saved);
    (void)DrawOnePlot(heap_, G(kCursed), &bounds, &interior, kPlotDrawErase | kPlotDrawPlots, Info(kCursed), 1);
    WDone(saved);
    GdiFlush();
  };
  data(20);
  At(kCursed, 0).x = 10;                                    // over plot 0's line
  At(kCursed, 0).labelH = 30, At(kCursed, 0).labelV = -12;  // the label up and right of the point
  // The window painted first (its graph draws nothing of its own yet), then the plots drawn.
  SetForegroundWindow(Host());
  panelkit::Settle(Host(), 300, 100);
  // Where panel point (0, 0) lies in the client area.
  ValidateRect(Host(), nullptr);
  const Rect probe{0, 0, 1, 1};
  WInvalRect(window_, &probe);
  RECT o{};
  GetUpdateRect(Host(), &o, FALSE);
  ValidateRect(Host(), nullptr);
  draw();
  const auto shot = panelkit::ShootClient(Host(), "graph-two-cursors");
  ASSERT_NE(shot, nullptr);
  const auto pixel = [&](int32 h, int32 v) { return shot->Pixel(h + o.left, v + o.top); };
  const GraphCursor a = At(kCursed, 0), b = At(kCursed, 1);
  const auto rgb = [](RGBColor c) { return RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF); };
  // A at (10, 5): its red row, with plot 0's green line showing through the gap beside the box.
  EXPECT_EQ(a.h, 140);
  EXPECT_EQ(a.v, 200);
  EXPECT_EQ(pixel(a.h - 10, a.v), rgb(kRed));
  EXPECT_EQ(pixel(a.h + 10, a.v), rgb(kRed));
  EXPECT_EQ(pixel(a.h, a.v + 20), rgb(kRed));
  EXPECT_EQ(pixel(a.h - 2, a.v), rgb(kRed));  // the box's left side
  EXPECT_EQ(pixel(a.h - 1, a.v), rgb(kGreen));
  // B on plot 1, index 3, its diamond around the point's plotted pixel.
  const PlotRecord& r1 = Record(kCursed, 1);
  EXPECT_EQ(b.index, 3u);
  EXPECT_EQ(b.h, reinterpret_cast<int16*>(*r1.x + 4)[3]);
  EXPECT_EQ(b.v, reinterpret_cast<int16*>(*r1.y + 4)[3]);
  for (const auto& [dh, dv] : std::vector<std::pair<int32, int32>>{{0, -2}, {2, 0}, {0, 2}, {-2, 0}})
    EXPECT_EQ(pixel(b.h + dh, b.v + dv), rgb(kBlue)) << dh << "," << dv;
  // A's label: the pixels TBox gives its name in the cursor font.
  const Rect label = CursorLabelRect(&a);
  ASSERT_GT(label.right - label.left, 0);
  int32 inShot = 0;
  for (int32 v = label.top; v < label.bottom; ++v)
    for (int32 h = label.left; h < label.right; ++h) inShot += pixel(h, v) == rgb(kRed);
  ISetPort(screen_, window_);
  Paint(Rect{0, 0, 400, 600}, kWhite);
  Rect box = label;
  const FontNumber font = GetCursorFont(heap_, G(kCursed));
  uInt8 name[] = "A";
  (void)TBox(&box, 0x20 | 2, name, 1, font, kRed, kTransparent, kBlack, kTransparent);
  TDisposeFont(font);
  EXPECT_GT(inShot, 0);
  EXPECT_EQ(size_t(inShot), Of(kRed).size());
  ISetPort(0, nullptr);
  // Plot 1 shortens to 2 points: B stands on its last point.
  data(2);
  draw();
  EXPECT_EQ(At(kCursed, 1).index, 1u);
  EXPECT_EQ(At(kCursed, 1).h, reinterpret_cast<int16*>(*Record(kCursed, 1).x + 4)[1]);
  ISetPort(screen_, window_);
}

}  // namespace
