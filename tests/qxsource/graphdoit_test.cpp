// The graph's operate method on the loaded graphs of graphs.json: the legend's plot menu and
// colour choices, the autoscale buttons held and released, the tool buttons and the zoom menu,
// the scale format menus, the chart scroll bar's steps and presses, and the redraws the parts'
// answers ask for; through the menu seam and the tracking clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "eventq.h"
#include "fppopup.h"
#include "graphcr2.h"
#include "graphcrs.h"
#include "graphvi.h"
#include "menu.h"
#include "menusupp.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldraw.h"
#include "plotsup2.h"
#include "plotsup4.h"
#include "scale.h"
#include "scalesup.h"
#include "stdgraph.h"
#include "testkit.h"
#include "textmgr.h"
#include "transact.h"
#include "units.h"
#include "window.h"

namespace {

// The menu seam: the item to answer (id << 16 | item for a submenu's), and what the menus held
// when they popped up.
int32 gAnswer = 0;
int32 gPopUps = 0;
std::vector<std::string> gSeen;
// A menu's items as "-" (disabled) and "*" (checked) marks, one word per item.
std::string Marks(int32 id) {
  MenuHandle m = GetMenuByID(id);
  std::string out;
  for (int32 k = 1; m != nullptr && k <= MCountItems(m); ++k) {
    MenuItemInfo info{};
    MGetItemInfo(m, k, &info);
    out += std::string(out.empty() ? "" : " ") + (info.enabled ? "" : "-") + (info.checked ? "*" : "") +
           std::to_string(k);
  }
  return out;
}
int32 Answer(MenuHandle menu, const Rect*, int32) {
  ++gPopUps;
  gSeen.push_back(std::to_string(MGetMenuID(menu)));
  return gAnswer;
}
// The colour command along the path (graph, part, end) as the colour menu sends it, through the
// graph's operate method.
uInt32 ColourPart(ObjHeap heap, ObjID graph, ObjID part, uInt32 flags, RGBColor fore, RGBColor back, ObjReply* record) {
  EXPECT_NE(part, 0);
  const ObjID parts = PanelObj<DataDisplayObject>(heap, graph)->parts;
  int32 index = 0;
  while (index < OListCount(heap, parts) && OListAt(heap, parts, index) != part) ++index;
  ObjPathFrame path[3] = {{graph, kKindDDO, kPathToPart, uInt32(index)},
                          {part, MakeResType("COSM"), kPathEnd, 0},
                          {0, 0, 0, 0}};
  *record = ObjReply{};
  record->color = ObjReplyColor{flags, fore, back, 0, 0};
  return GraphODoitMethod(heap, graph, path, kCmdColor, record);
}
uInt32 gNow = 1000;
uInt32 Now() { return gNow; }

class GraphDoitTest : public GraphPanelTest {
 protected:
  void SetUp() override {
    GraphPanelTest::SetUp();
    if (HasFatalFailure()) return;
    file_ = std::make_unique<panelkit::RunTimeFile>();
    InitPopupMenus();
    old_ = MSetPopUpSeam(Answer);
    SetTickIntervalClockSeam(Now);
    gAnswer = 0;
    gPopUps = 0;
    gSeen.clear();
  }
  void TearDown() override {
    SetTickIntervalClockSeam(nullptr);
    (void)MSetPopUpSeam(old_);
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    ClearMenuItemTable();
    DisposePopupMenus();
    file_.reset();
    GraphPanelTest::TearDown();
  }
  ObjID Part(int32 c, int32 id, int32 ordinal = 0) const { return OFindPart(heap_, G(c), id, ordinal); }
  // The operate command on part id of control c along its path (graph, part, end), as the
  // transaction sends it.
  uInt32 Operate(int32 c, int32 id, int32 phase, Point where = {}, uInt32 modifiers = 0, int32 command = kCmdTrack) {
    const ObjID part = Part(c, id);
    EXPECT_NE(part, 0) << id;
    const ObjID parts = PanelObj<DataDisplayObject>(heap_, G(c))->parts;
    int32 index = 0;
    while (index < OListCount(heap_, parts) && OListAt(heap_, parts, index) != part) ++index;
    ObjPathFrame path[3] = {{G(c), kKindDDO, kPathToPart, uInt32(index)},
                            {part, MakeResType("COSM"), kPathEnd, 0},
                            {0, 0, 0, 0}};
    record_ = ObjReply{};
    record_.key.event.code = phase;
    std::memcpy(&record_.key.event.data[0], &where, sizeof where);
    record_.key.event.data[2] = modifiers;
    return GraphOperateParts(heap_, G(c), path, command, &record_);
  }
  // The colour command on part id of control c (flags, first and second colour), through the
  // graph's operate method.
  uInt32 Colour(int32 c, int32 id, uInt32 flags, RGBColor fore, RGBColor back) {
    return ColourPart(heap_, G(c), Part(c, id), flags, fore, back, &record_);
  }
  Rect Bounds(int32 c, int32 id, int32 ordinal = 0) const { return ObjHdr(heap_, Part(c, id, ordinal))->bounds; }
  int16 Format(int32 c, int32 id, int32 ordinal = 0) const {
    return PanelObj<ScaleObject>(heap_, Part(c, id, ordinal))->words36[7];
  }
  void SetFormat(int32 c, int32 id, int16 code, int32 ordinal = 0) {
    PanelObj<ScaleObject>(heap_, Part(c, id, ordinal))->words36[7] = code;
  }

  std::unique_ptr<panelkit::RunTimeFile> file_;
  MPopUpSeam old_ = nullptr;
  ObjReply record_{};
};

// ---- The legend's plot menu ----

TEST_F(GraphDoitTest, LegendChoicesSetThePlotRecord) {
  const auto fillIndex = [](const PlotRecord& r, int32 attr) { return GetPlotAttrIndex(r.fill, attr); };
  const struct {
    int32 menu, item;
    int16 pointBefore;
    std::function<int32(const PlotRecord&)> field;
    int32 expected;
  } kCases[] = {
      {47, 5, 0, [](const PlotRecord& r) { return r.pointStyle; }, 4},
      {48, 3, 0, [](const PlotRecord& r) { return r.lineStyle; }, 2},
      {93, 4, 0, [](const PlotRecord& r) { return r.lineWidth; }, 3},
      {58, 3, 0, [](const PlotRecord& r) { return r.interpolation; }, 2},
      // Interpolation "none" keeps the points visible: point style 0 becomes 13, others stay.
      {58, 1, 0, [](const PlotRecord& r) { return r.pointStyle * 10 + r.interpolation; }, 130},
      {58, 1, 6, [](const PlotRecord& r) { return r.pointStyle * 10 + r.interpolation; }, 60},
      // Bar items 1 to 3 are "no bars"; the fill-to items 1-4, then the plots from item 6.
      {95, 1, 0, [&](const PlotRecord& r) { return fillIndex(r, kPlotAttrBars); }, 0},
      {95, 3, 0, [&](const PlotRecord& r) { return fillIndex(r, kPlotAttrBars); }, 0},
      {95, 5, 0, [&](const PlotRecord& r) { return fillIndex(r, kPlotAttrBars); }, 2},
      {96, 2, 0, [&](const PlotRecord& r) { return fillIndex(r, kPlotAttrFill); }, 1},
      {96, 6, 0, [&](const PlotRecord& r) { return fillIndex(r, kPlotAttrFill); }, 4},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::to_string(k.menu) + "/" + std::to_string(k.item));
    Record(kWaveCtl, 1).pointStyle = k.pointBefore;
    Record(kWaveCtl, 1).fill = 0;
    Obj(kWaveCtl).ddo.hdr.flags &= ~kGraphFullChartDraw;
    EXPECT_EQ(GraphLegendChoice(heap_, G(kWaveCtl), 1, k.menu, k.item), 0x10000u);
    EXPECT_EQ(k.field(Record(kWaveCtl, 1)), k.expected);
    EXPECT_NE(Obj(kWaveCtl).ddo.hdr.flags & kGraphFullChartDraw, 0u);
  }
  // The common styles go through the plot-menu attribute.
  PlotRecord expected = Record(kWaveCtl, 0);
  SetPlotAttrIndex(&expected, 2, kPlotAttrCommonStyle);
  (void)GraphLegendChoice(heap_, G(kWaveCtl), 0, 94, 3);
  EXPECT_EQ(std::memcmp(&expected, &Record(kWaveCtl, 0), sizeof expected), 0);
}

TEST_F(GraphDoitTest, AnUnknownMenuChangesNoRecordButMarksTheRedraw) {
  const PlotRecord before = Record(kWaveCtl, 0);
  for (int32 menu : {12, 65}) {
    SCOPED_TRACE(menu);
    Obj(kWaveCtl).ddo.hdr.flags &= ~kGraphFullChartDraw;
    EXPECT_EQ(GraphLegendChoice(heap_, G(kWaveCtl), 0, menu, 2), 0x10000u);
    EXPECT_EQ(std::memcmp(&before, &Record(kWaveCtl, 0), sizeof before), 0);
    // The colour menu's own choice is drawn by the colour path: no full redraw.
    EXPECT_EQ((Obj(kWaveCtl).ddo.hdr.flags & kGraphFullChartDraw) != 0, menu != 65);
  }
  // A row past the records changes nothing either.
  EXPECT_EQ(GraphLegendChoice(heap_, G(kWaveCtl), 9, 47, 2), 0x10000u);
}

TEST_F(GraphDoitTest, PlotColorStoresBothColoursAndDrawsTheSample) {
  ASSERT_NE(vi_.Show(), nullptr);
  PlotRecord& r = Record(kWaveCtl, 0);
  ObjReplyColor same{0, r.fillColor, r.lineColor, 0, 0};
  EXPECT_EQ(GraphPlotColor(heap_, G(kWaveCtl), 0, &same), 0u);
  WUpdate(kWAllWindows);
  ObjReplyColor chosen{0x100, 0x00FF00, 0xFF0000, 0, 0};
  EXPECT_EQ(GraphPlotColor(heap_, G(kWaveCtl), 0, &chosen) & 0x100, 0x100u);
  EXPECT_EQ(Record(kWaveCtl, 0).lineColor, 0xFF0000u);
  EXPECT_EQ(Record(kWaveCtl, 0).fillColor, 0x00FF00u);
  // The sample shows the new line colour at once, inside the row's sample rectangle only.
  Rect sample;
  GetLegendRowRects(heap_, G(kWaveCtl), 0, &sample, nullptr);
  RECT client{};
  GetClientRect(vi_.host(), &client);
  panelkit::OffscreenDIB shot(client.right, client.bottom);
  panelkit::CopyWindowPixels(vi_.host(), shot);
  const Rect port = (*vi_.window())->portRect;
  int32 red = 0, outside = 0;
  for (int32 v = sample.top - 4; v < sample.bottom + 4; ++v)
    for (int32 h = sample.left - 4; h < sample.right + 4; ++h) {
      if (shot.Pixel(h - port.left, v - port.top) != RGB(255, 0, 0)) continue;
      const bool in = v >= sample.top && v < sample.bottom && h >= sample.left + 2 && h < sample.right;
      (in ? red : outside)++;
    }
  EXPECT_GT(red, 0);
  EXPECT_EQ(outside, 0);
  // Transparent over a transparent plot area 0: the colours are kept, the sample only invalidated.
  const ObjID area = Part(kWaveCtl, kContentRectID);
  PanelObj<CosmeticObject>(heap_, area)->background = kTransparent;
  ObjReplyColor clear{0x10100, 0x00FF00, kTransparent, 0, 0};
  Obj(kWaveCtl).ddo.hdr.flags &= ~kGraphFullChartDraw;
  EXPECT_EQ(GraphPlotColor(heap_, G(kWaveCtl), 0, &clear), 0x100u);
  EXPECT_EQ(Record(kWaveCtl, 0).lineColor, kTransparent);
  EXPECT_NE(Obj(kWaveCtl).ddo.hdr.flags & kGraphFullChartDraw, 0u);
}

// ---- The palette buttons ----

TEST_F(GraphDoitTest, AutoscaleOnceLastsWhileTheButtonIsHeld) {
  ASSERT_NE(vi_.Show(), nullptr);
  // A few points per plot: X autoscaled ends far inside the stored 0 .. 9999.
  Fill(Value(kWaveCtl), {2, 5}, 8);
  const struct {
    int32 part;
    uInt32 before;
  } kCases[] = {
      {kPartAutoscaleXOnce, 0},
      {kPartAutoscaleXOnce, kGraphAutoscaleY},
      {kPartAutoscaleYOnce, kGraphAutoscaleX | kGraphAutoscaleY},
      {kPartAutoscaleYOnce, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::to_string(k.part) + " " + std::to_string(k.before));
    const uInt32 bit = k.part == kPartAutoscaleXOnce ? kGraphAutoscaleX : kGraphAutoscaleY;
    (void)SetScaleRange(heap_, Scale(kWaveCtl, kPartXScale), 0, 9999, 1, 0);
    Obj(kWaveCtl).ddo.hdr.flags =
        (Obj(kWaveCtl).ddo.hdr.flags & ~(kGraphAutoscaleX | kGraphAutoscaleY | kGraphTracking)) | k.before;
    const uInt32 saved = Obj(kWaveCtl).ddo.hdr.flags;
    (void)Operate(kWaveCtl, k.part, weMouseDown);
    EXPECT_EQ(Obj(kWaveCtl).ddo.hdr.flags, saved | bit);
    EXPECT_EQ(gCurrTrack.object, Part(kWaveCtl, k.part));
    EXPECT_EQ(gCurrTrack.state, saved);
    if (k.part == kPartAutoscaleXOnce) {
      EXPECT_LT(Map(kWaveCtl, kPartXScale).lastValue, 9999);
    }
    (void)Operate(kWaveCtl, k.part, weMouseIdle);
    EXPECT_EQ(Obj(kWaveCtl).ddo.hdr.flags, saved | bit);
    EXPECT_EQ(Operate(kWaveCtl, k.part, weMouseUp) & kResGoOn, 0u);
    EXPECT_EQ(Obj(kWaveCtl).ddo.hdr.flags, saved);
  }
}

TEST_F(GraphDoitTest, LocksToggleAndToolButtonsSetTheToolMode) {
  const auto flags = [&] { return Obj(kWaveCtl).ddo.hdr.flags; };
  Obj(kWaveCtl).ddo.hdr.flags &= ~(kGraphAutoscaleX | kGraphAutoscaleY);
  (void)Operate(kWaveCtl, kPartAutoscaleXLock, weMouseDown);
  EXPECT_NE(flags() & kGraphAutoscaleX, 0u);
  (void)Operate(kWaveCtl, kPartAutoscaleXLock, weMouseUp);
  EXPECT_NE(flags() & kGraphAutoscaleX, 0u);
  (void)Operate(kWaveCtl, kPartAutoscaleXLock, weMouseDown);
  EXPECT_EQ(flags() & kGraphAutoscaleX, 0u);
  (void)Operate(kWaveCtl, kPartAutoscaleYLock, weMouseDown);
  EXPECT_EQ(flags() & (kGraphAutoscaleY | kGraphTracking), kGraphAutoscaleY);
  (void)Operate(kWaveCtl, kPartPanTool, weMouseDown);
  EXPECT_EQ(Obj(kWaveCtl).toolMode, 1);
  (void)Operate(kWaveCtl, kPartStandardTool, weMouseDown);
  EXPECT_EQ(Obj(kWaveCtl).toolMode, 0);
  EXPECT_EQ(gPopUps, 0);
}

TEST_F(GraphDoitTest, TheZoomMenuSetsTheToolModeAndOffersUndoOnlyForAFullMemory) {
  const struct {
    int32 item;
    int16 before, after;
    double x1, y1;  // the zoom memory's second values (the first are 0)
    const char* marks;
  } kCases[] = {
      {1, 0, 2, 0, 0, "1 2 3 -4 5 6"},   {2, 2, 3, 5, 0, "*1 2 3 -4 5 6"},
      {3, 0, 4, 0, 5, "1 2 3 -4 5 6"},   {5, 4, 6, 5, 5, "1 2 *3 4 5 6"},
      {6, 7, 7, 5, 5, "1 2 3 4 5 *6"},   {0, 6, 6, 5, 5, "1 2 3 4 *5 6"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.item);
    Obj(kWaveCtl).toolMode = k.before;
    PlotInfo* info = Info(kWaveCtl);
    info->zoomX[0] = info->zoomY[0] = 0;
    info->zoomX[1] = k.x1;
    info->zoomY[1] = k.y1;
    gAnswer = k.item;
    std::string marks;
    gSeen.clear();
    MSetPopUpSeam([](MenuHandle menu, const Rect*, int32) {
      gSeen.push_back(Marks(MGetMenuID(menu)));
      return gAnswer;
    });
    (void)Operate(kWaveCtl, kPartZoomTool, weMouseDown);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0], k.marks);
    EXPECT_EQ(Obj(kWaveCtl).toolMode, k.after);
    // Without a choice the press ends at once.
    EXPECT_EQ(gCurrTrack.object == 0, k.item == 0);
  }
}

TEST_F(GraphDoitTest, UndoZoomPutsTheSavedRangesBack) {
  PlotInfo* info = Info(kWaveCtl);
  info->zoomX[0] = 10, info->zoomX[1] = 20, info->zoomY[0] = -1, info->zoomY[1] = 1;
  info->zoomYScale = 0;
  Obj(kWaveCtl).toolMode = 3;
  gAnswer = 4;
  (void)Operate(kWaveCtl, kPartZoomTool, weMouseDown);
  EXPECT_EQ(Obj(kWaveCtl).toolMode, 3);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).firstValue, 10);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).lastValue, 20);
  EXPECT_EQ(gCurrTrack.object, 0);
}

// ---- The format menus ----

TEST_F(GraphDoitTest, TheFormatMenuChecksTheCodesKindAndPrecision) {
  const struct {
    int16 code;
    const char *precisions, *kinds;
  } kCases[] = {
      {-3, "1 2 3 *4 5 6 7", "*1 2 3 4 5 6 7 8"},
      {3, "1 2 *3 4 5 6 7", "1 *2 3 4 5 6 7 8"},
      {104, "1 2 3 4 *5 6 7", "1 2 *3 4 5 6 7 8"},
      {66, "*1 2 3 4 5 6 7", "1 2 3 4 5 *6 7 8"},
      // Codes of no kind check nothing.
      {170, "1 2 3 4 5 6 7", "1 2 3 4 5 6 7 8"},
      {9999, "1 2 3 4 5 6 7", "1 2 3 4 5 6 7 8"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.code);
    SetFormat(kWaveCtl, kPartXScale, k.code);
    gSeen.clear();
    MSetPopUpSeam([](MenuHandle, const Rect*, int32) {
      gSeen.push_back(Marks(75) + "|" + Marks(76) + "|" + Marks(70));
      return 0;
    });
    (void)Operate(kWaveCtl, kPartXFormatButton, weMouseDown);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0], std::string(k.precisions) + "|" + k.kinds + "|1 2 3");
    EXPECT_EQ(Format(kWaveCtl, kPartXScale), k.code);
    EXPECT_EQ(gCurrTrack.object, 0);
  }
}

TEST_F(GraphDoitTest, FormatChoicesWriteCodesThatMap) {
  const struct {
    int16 code;
    int32 menu, item;
    int16 after;
  } kCases[] = {
      {-3, 75, 1, 0},     {-3, 75, 4, -3},  {3, 75, 6, 6},     {104, 75, 2, 101},
      {-3, 76, 2, 4},     {3, 76, 1, -2},   {-3, 76, 4, 68},   {-3, 76, 6, 66},
      {170, 75, 3, -2},   {9999, 76, 2, 1}, {9999, 75, 1, 0},  {170, 76, 3, 100},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::to_string(k.code) + " " + std::to_string(k.menu) + "/" + std::to_string(k.item));
    SetFormat(kWaveCtl, kPartXScale, k.code);
    gAnswer = k.menu << 16 | k.item;
    (void)Operate(kWaveCtl, kPartXFormatButton, weMouseDown);
    EXPECT_EQ(Format(kWaveCtl, kPartXScale), k.after);
    uInt16 kind = 0, precision = 0;
    EXPECT_EQ(FormatCodeToKind(Format(kWaveCtl, kPartXScale), &kind, &precision), 1);
  }
}

TEST_F(GraphDoitTest, MappingIsOfferedOnValueScalesOnly) {
  gSeen.clear();
  MSetPopUpSeam([](MenuHandle, const Rect*, int32) {
    gSeen.push_back(Marks(70) + "|" + Marks(59));
    return gAnswer;
  });
  // A chart's X scale counts points: "Logarithmic" cannot be chosen.
  gAnswer = 59 << 16 | 2;
  (void)Operate(kChartCtl, kPartXFormatButton, weMouseDown);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].substr(0, gSeen[0].find('|')), "1 2 -3");
  EXPECT_EQ(Map(kChartCtl, kPartXScale).kind, 0);
  // A waveform graph's Y scale shows values: linear checked, then logarithmic chosen.
  (void)Operate(kWaveCtl, kPartYFormatButton, weMouseDown);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[1], "1 2 3|*1 2");
  EXPECT_EQ(Map(kWaveCtl, kPartYScale).kind, 1);
}

TEST_F(GraphDoitTest, AYFormatGoesToEveryStackedYScale) {
  ASSERT_EQ(CountGraphPlots(heap_, G(kXYCtl)), 2);
  gAnswer = 76 << 16 | 2;
  (void)Operate(kXYCtl, kPartYFormatButton, weMouseDown);
  EXPECT_EQ(Format(kXYCtl, kPartYScale, 0), 1);
  EXPECT_EQ(Format(kXYCtl, kPartYScale, 1), 1);
  EXPECT_EQ(Format(kXYCtl, kPartXScale), 0);
}

// ---- The chart scroll bar ----

TEST(ChartScrollStep, CodesMoveThePosition) {
  const struct {
    int32 code, position, page, shift, expected;
  } kCases[] = {
      {0, 10, 40, 0, 10},  {1, 10, 40, 0, 10},  {2, 10, 40, 0, 9},   {4, 10, 40, 0, 9},
      {3, 10, 40, 0, 11},  {5, 10, 40, 0, 11},  {2, 10, 40, 1, 5},   {3, 10, 40, 1, 15},
      {2, 10, 7, 1, 9},    {6, 50, 40, 0, 9},   {8, 50, 40, 0, 9},   {7, 50, 40, 0, 89},
      {9, 50, 1, 0, 51},   {6, 50, 1, 0, 47},   {int32(0x80000000u | 33), 10, 40, 0, 33},
      {2, 0, 40, 0, 0},    {6, 3, 40, 0, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::to_string(k.code) + " " + std::to_string(k.position));
    EXPECT_EQ(ChartScrollStep(k.code, k.position, k.page, k.shift), k.expected);
  }
}

TEST_F(GraphDoitTest, AScrollBarPressStepsTheChartsXRange) {
  WindowRec** w = vi_.Show();
  ASSERT_NE(w, nullptr);
  // The chart's first draw moves its X range to the newest points: the press comes after the
  // window has been painted, as a user's does.
  ASSERT_TRUE(panelkit::WaitPainted((*w)->host, 5000));
  ChartHistory* h = At<ChartHistory>(Obj(kChartCtl).historyOffset);
  h->total = 200;
  (void)SetScaleRange(heap_, Scale(kChartCtl, kPartXScale), 140, 159, 1, 0);
  const Rect bar = Bounds(kChartCtl, kPartChartScrollBar);
  const Point left{int16((bar.top + bar.bottom) / 2), int16(bar.left + 3)};
  // Press on the left arrow: one point back; held within the tracking interval, no step.
  (void)Operate(kChartCtl, kPartChartScrollBar, weMouseDown, left);
  EXPECT_EQ(Map(kChartCtl, kPartXScale).firstValue, 139);
  EXPECT_EQ(Map(kChartCtl, kPartXScale).lastValue, 158);
  EXPECT_NE(Obj(kChartCtl).ddo.hdr.flags & kGraphTracking, 0u);
  (void)Operate(kChartCtl, kPartChartScrollBar, weMouseIdle, left);
  EXPECT_EQ(Map(kChartCtl, kPartXScale).firstValue, 139);
  (void)Operate(kChartCtl, kPartChartScrollBar, weMouseUp, left);
  EXPECT_LE(Map(kChartCtl, kPartXScale).firstValue, 139);
  EXPECT_EQ(Obj(kChartCtl).ddo.hdr.flags & kGraphTracking, 0u);
}

// A colour chosen for the legend becomes the background of its label's text; the label's text
// colour stays.
TEST_F(GraphDoitTest, ALegendColourBecomesItsLabelsTextBackground) {
  ASSERT_NE(vi_.Show(), nullptr);
  const ObjID label = Obj(kWaveCtl).legendLabel;
  ASSERT_NE(label, 0);
  TextRecord text = PanelObj<LabelObject>(heap_, label)->text;
  ASSERT_NE(text, nullptr);
  uInt32 fore0 = 0, back0 = 0;
  TGetStyle(text, &fore0, &back0);
  const uInt32 r = Colour(kWaveCtl, kPartLegend, 0x10300, 0x000000, 0x00FF00);
  EXPECT_NE(r & 0x100, 0u) << std::hex << r;
  uInt32 fore = 0, back = 0;
  TGetStyle(text, &fore, &back);
  EXPECT_EQ(back, 0x00FF00u);
  EXPECT_EQ(fore, fore0);
  // Nothing chosen: the label keeps its colours.
  (void)Colour(kWaveCtl, kPartLegend, 0, 0x000000, 0xFF00FF);
  TGetStyle(text, &fore, &back);
  EXPECT_EQ(back, 0x00FF00u);
}

TEST_F(GraphDoitTest, CursorSwitchesAskForTheirRedraw) {
  // The builder's graphs hold no part 8011: the legend stands in for it.
  const ObjID legend = Part(kWaveCtl, kPartLegend);
  ObjHdr(heap_, legend)->partId = kPartGraphButtons;
  EXPECT_NE(Operate(kWaveCtl, kPartGraphButtons, weMouseDown) & 0x8, 0u);
  ObjHdr(heap_, legend)->partId = kPartLegend;
}

// ---- Damaged stored graphs ----

// The graphs of graphopsbad.json: an X format code and a Y format code of no kind, a scroll bar
// in a waveform graph, an intensity graph without colour array entries, a chart without value
// displays.
enum BadControl { kBadXFormat, kBadYFormat, kBadScrollBar, kBadNoColors, kBadNoDisplays };

// A graph VI with the run-time file's menus, its pop-ups answered by the menu seam.
class GraphMenuTest : public GraphVITest {
 protected:
  using GraphVITest::GraphVITest;
  void SetUp() override {
    GraphVITest::SetUp();
    if (HasFatalFailure()) return;
    file_ = std::make_unique<panelkit::RunTimeFile>();
    InitPopupMenus();
    old_ = MSetPopUpSeam(Answer);
    gAnswer = 0;
    gPopUps = 0;
    gSeen.clear();
  }
  void TearDown() override {
    (void)MSetPopUpSeam(old_);
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    ClearMenuItemTable();
    DisposePopupMenus();
    file_.reset();
    GraphVITest::TearDown();
  }
  std::unique_ptr<panelkit::RunTimeFile> file_;
  MPopUpSeam old_ = nullptr;
};

class GraphOpsBadTest : public GraphMenuTest {
 protected:
  GraphOpsBadTest() : GraphMenuTest(kLoadVI_graphopsbad, sizeof kLoadVI_graphopsbad, "qxgraphopsbad", 5) {}
  void SetUp() override {
    GraphMenuTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(vi_.Show(), nullptr);
  }
  uInt32 Press(int32 c, int32 id, Point where = {}) {
    const ObjID part = OFindPart(heap_, G(c), id, 0);
    if (part == 0) return 0;
    const ObjID parts = PanelObj<DataDisplayObject>(heap_, G(c))->parts;
    int32 index = 0;
    while (OListAt(heap_, parts, index) != part) ++index;
    ObjPathFrame path[3] = {{G(c), kKindDDO, kPathToPart, uInt32(index)},
                            {part, MakeResType("COSM"), kPathEnd, 0},
                            {0, 0, 0, 0}};
    uInt32 r = 0;
    for (int32 phase : {weMouseDown, weMouseIdle, weMouseUp}) {
      ObjReply record{};
      record.key.event.code = phase;
      std::memcpy(&record.key.event.data[0], &where, sizeof where);
      r |= GraphOperateParts(heap_, G(c), path, kCmdTrack, &record);
    }
    return r;
  }
  // Every item the graph's level adds (main menu and Show group), built and carried out in turn.
  void EveryItem(int32 c) {
    for (int32 menuId : {int32(kRunPopupMenuID), 82}) {
      ClearMenuItemTable();
      MDeleteAllItems(GetMenuByID(kRunPopupMenuID));
      ObjReply build{};
      build.popup.selector = 1;
      (void)GraphOPopupMethod(heap_, G(c), &build);
      std::vector<int32> commands;
      for (int32 k = 1, n = MCountItems(GetMenuByID(menuId)); k <= n; ++k) {
        uInt32 owner = 0;
        int32 id = menuId, item = k;
        if (LookupMenuItemRecord(&owner, &id, &item) != 0 && owner == 2 && item != 190) commands.push_back(item);
      }
      EXPECT_FALSE(commands.empty());
      for (int32 command : commands) {
        SCOPED_TRACE(command);
        ObjReply reply{};
        reply.popup.selector = 2;
        reply.popup.level = -2;
        reply.popup.chosenMenu = menuId;
        reply.popup.chosenItem = command;
        (void)GraphOPopupMethod(heap_, G(c), &reply);
        WUpdate(kWAllWindows);
      }
    }
  }
};

TEST_F(GraphOpsBadTest, FormatCodesOfNoKindAreReplacedByAChoice) {
  const struct {
    BadControl c;
    int32 button, scale;
  } kCases[] = {{kBadXFormat, kPartXFormatButton, kPartXScale}, {kBadYFormat, kPartYFormatButton, kPartYScale}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.button);
    const ObjID scale = OFindPart(heap_, G(k.c), k.scale, 0);
    for (int32 answer : {0, 75 << 16 | 3, 76 << 16 | 8, 59 << 16 | 2}) {
      const int16 stored = k.c == kBadXFormat ? 170 : 9999;
      PanelObj<ScaleObject>(heap_, scale)->words36[7] = stored;
      gAnswer = answer;
      (void)Press(k.c, k.button);
      WUpdate(kWAllWindows);
      const int16 now = PanelObj<ScaleObject>(heap_, scale)->words36[7];
      uInt16 kind = 0, precision = 0;
      if (answer == 0 || answer >> 16 == 59) {
        EXPECT_EQ(now, stored);
      } else {
        EXPECT_EQ(FormatCodeToKind(now, &kind, &precision), 1) << now;
      }
    }
    EveryItem(k.c);
  }
}

TEST_F(GraphOpsBadTest, AScrollBarInAGraphIsNotOperated) {
  const ObjID xs = OFindPart(heap_, G(kBadScrollBar), kPartXScale, 0);
  const ScaleMap before = *ScaleMapOf(heap_, xs);
  const Rect bar = ObjHdr(heap_, OFindPart(heap_, G(kBadScrollBar), kPartChartScrollBar, 0))->bounds;
  EXPECT_EQ(Press(kBadScrollBar, kPartChartScrollBar, Point{int16(bar.top + 2), int16(bar.left + 3)}) & ~1u, 0u);
  EXPECT_EQ(ScaleMapOf(heap_, xs)->firstValue, before.firstValue);
  EXPECT_EQ(ScaleMapOf(heap_, xs)->lastValue, before.lastValue);
  EXPECT_EQ(Obj(kBadScrollBar).ddo.hdr.flags & kGraphTracking, 0u);
  EveryItem(kBadScrollBar);
}

TEST_F(GraphOpsBadTest, AnEmptyColourArrayKeepsTheColourRange) {
  const ObjID zs = OFindPart(heap_, G(kBadNoColors), kPartZScale, 0);
  ObjHdr(heap_, zs)->flags |= kScaleOwnerColorTable;
  const double first = ScaleMapOf(heap_, zs)->firstValue, last = ScaleMapOf(heap_, zs)->lastValue;
  ObjReply reply{};
  reply.popup.selector = 2;
  reply.popup.level = -2;
  reply.popup.chosenMenu = kRunPopupMenuID;
  reply.popup.chosenItem = 210;
  (void)GraphOPopupMethod(heap_, G(kBadNoColors), &reply);
  EXPECT_EQ(ObjHdr(heap_, zs)->flags & kScaleOwnerColorTable, 0u);
  EXPECT_EQ(ScaleMapOf(heap_, zs)->firstValue, first);
  EXPECT_EQ(ScaleMapOf(heap_, zs)->lastValue, last);
  EveryItem(kBadNoColors);
}

TEST_F(GraphOpsBadTest, AChartWithoutDisplaysOffersThemDisabled) {
  ClearMenuItemTable();
  ObjReply build{};
  build.popup.selector = 1;
  (void)GraphOPopupMethod(heap_, G(kBadNoDisplays), &build);
  MenuHandle show = GetMenuByID(82);
  bool found = false;
  for (int32 k = 1; k <= MCountItems(show); ++k) {
    uInt8 t[256];
    MGetItemText(show, k, t);
    if (testkit::TextOfP(t) != "Digital Display") continue;
    MenuItemInfo info{};
    MGetItemInfo(show, k, &info);
    EXPECT_FALSE(info.enabled);
    found = true;
  }
  EXPECT_TRUE(found);
  EveryItem(kBadNoDisplays);
  const Rect bar = ObjHdr(heap_, OFindPart(heap_, G(kBadNoDisplays), kPartChartScrollBar, 0))->bounds;
  (void)Press(kBadNoDisplays, kPartChartScrollBar, Point{int16(bar.top + 2), int16(bar.right - 3)});
}

// ---- The cursor routines the operate method hands over to ----

// The graph of cursorpalette.json in its window: cursor A free at (25, 5) in red, B locked to
// plot 1 at index 3 in blue, the cursor list (three rows) and the four movement buttons. X shows
// 0..100 and Y 0..10 over the plot area.
class GraphCursorHookTest : public GraphMenuTest {
 protected:
  GraphCursorHookTest() : GraphMenuTest(kLoadVI_cursorpalette, sizeof kLoadVI_cursorpalette, "qxcursorhook", 1) {}
  void SetUp() override {
    GraphMenuTest::SetUp();
    if (HasFatalFailure()) return;
    window_ = vi_.Show();
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(GetCursorList(heap_, G(0), &list_, &element_), 1);
    // Two plots of 20 points (plot 1 rising 2 + 0.3 i under B); the cursors placed on them.
    std::vector<double> flat(20, 5.0), rising(20);
    for (int32 i = 0; i < 20; ++i) rising[size_t(i)] = 2 + 0.3 * i;
    SetPlots(0, {flat, rising});
    WindowRec** saved = nullptr;
    WSetup(window_, &saved);
    UpdateCursorPoint(heap_, G(0), &At(0));
    UpdateLockedCursors(heap_, G(0), Value(0), 0, 0);
    WDone(saved);
  }
  void TearDown() override {
    WSetMouseScript(nullptr, 0);
    GraphMenuTest::TearDown();
  }
  GraphCursor& At(int32 k) const {
    int32 n = 0;
    return GetGraphCursors(heap_, G(0), &n)[k];
  }
  ObjID Member(ObjID cluster, int32 m) const {
    return OListAt(heap_, PanelObj<ClusterObject>(heap_, cluster)->elements, m);
  }
  static Point Centre(const Rect& r) { return Point{int16((r.top + r.bottom) / 2), int16((r.left + r.right) / 2)}; }
  // A press at p through the panel's mouse transaction, the script's events following it.
  void Click(Point p, std::vector<WScriptedEvent> then, uInt32 modifiers = 0) {
    WSetMouseScript(then.data(), int32(then.size()));
    WEvent e{};
    e.code = weMouseDown;
    std::memcpy(&e.data[0], &p, 4);
    e.data[2] = modifiers;
    // The event loop hands the window's events over with the window current.
    WindowRec** saved = nullptr;
    WSetup(window_, &saved);
    DoMouseTransaction(&e, heap_);
    WDone(saved);
    WSetMouseScript(nullptr, 0);
    EXPECT_EQ(gCurrTrack.object, 0u);
  }
  // The cursor colour (sub-command -3) as the style button's colour palette sends it.
  uInt32 CursorColour(int32 command, uInt32 flags, RGBColor colour) {
    ObjPathFrame path[3] = {{G(0), kKindDDO, kPathToPart, 0}, {0, ResType(kGraphSubCursorColor), 2, 0}, {}};
    ObjReply r{};
    r.color = ObjReplyColor{flags, colour, 0, 0, 0};
    WindowRec** saved = nullptr;
    WSetup(window_, &saved);
    const uInt32 result = GraphODoitMethod(heap_, G(0), path, command, &r);
    WDone(saved);
    return result;
  }
  // The window's update region, in panel pixels, after run (the offset found with a probe).
  std::vector<Point> Invalidated(const std::function<void()>& run) {
    HWND host = static_cast<HWND>(vi_.host());
    ValidateRect(host, nullptr);
    const Rect probe{0, 0, 1, 1};
    WInvalRect(window_, &probe);
    RECT o{};
    GetUpdateRect(host, &o, FALSE);
    ValidateRect(host, nullptr);
    run();
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    (void)GetUpdateRgn(host, rgn, FALSE);
    RECT box{};
    GetRgnBox(rgn, &box);
    std::vector<Point> out;
    for (int32 y = box.top; y < box.bottom; ++y)
      for (int32 x = box.left; x < box.right; ++x)
        if (PtInRegion(rgn, x, y)) out.push_back(Point{int16(y - o.top), int16(x - o.left)});
    DeleteObject(rgn);
    ValidateRect(host, nullptr);
    return out;
  }
  static constexpr RGBColor kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kYellow = 0xFFFF00;
  WindowRec** window_ = nullptr;
  ObjID list_ = 0, element_ = 0;
};

// The colour goes to the cursor of the row under the list's editor; only a final choice asks for
// the graph's full redraw; nothing chosen, or another command, changes nothing.
TEST_F(GraphCursorHookTest, TheCursorColourGoesToTheRowUnderTheListsEditor) {
  const struct {
    const char* what;
    int32 row, command;
    uInt32 flags, result;
    RGBColor a, b;
    bool full;
  } kCases[] = {
      {"B chosen", 1, kCmdColor, 0x100, 0x100, kRed, kGreen, false},
      {"A final", 0, kCmdColor, 0x10100, 0x100, kYellow, kGreen, true},
      {"nothing chosen", 0, kCmdColor, 0x10000, 0, kYellow, kGreen, false},
      {"another command", 1, kCmdTrack, 0x10100, 0, kYellow, kGreen, false},
  };
  const RGBColor chosen[] = {kGreen, kYellow, kBlue, kRed};
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const auto& c = kCases[k];
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PositionCursorListEditor(heap_, list_, c.row, nullptr), 1);
    Obj(0).ddo.hdr.flags &= ~kGraphFullChartDraw;
    EXPECT_EQ(CursorColour(c.command, c.flags, chosen[k]), c.result);
    EXPECT_EQ(At(0).colour, c.a);
    EXPECT_EQ(At(1).colour, c.b);
    EXPECT_EQ((Obj(0).ddo.hdr.flags & kGraphFullChartDraw) != 0, c.full);
  }
}

// A press on cursor A's point and a move drag it (the event method's sub-command -4 reaches the
// drag through the operate method): A follows the mouse, B stays.
TEST_F(GraphCursorHookTest, APressOnACursorDragsIt) {
  const int16 h = At(0).h, v = At(0).v;
  const Rect area = ObjHdr(heap_, OFindPart(heap_, G(0), kContentRectID, 0))->bounds;
  ASSERT_TRUE(h > area.left && h < area.right && v > area.top && v < area.bottom) << h << "," << v;
  const int16 bh = At(1).h;
  const Point to{int16(v + 20), int16(h + 40)};
  Click(Point{v, h}, {{weMouseMove, to, 0, 0, 0, 10}, {weMouseUp, to, 0, 0, 0, 10}});
  EXPECT_EQ(At(0).h, h + 40);
  EXPECT_EQ(At(0).v, v + 20);
  EXPECT_GT(At(0).x, 25.0);
  EXPECT_LT(At(0).y, 5.0);
  EXPECT_EQ(At(1).h, bh);
}

// A press on row 0's style button opens the style menu through the cursor list's operate step:
// a point style chosen there becomes A's; a colour of its colour palette becomes A's colour
// (the palette's choice comes back down the path as the cursor colour).
TEST_F(GraphCursorHookTest, TheStyleButtonsMenuRestylesItsRowsCursor) {
  ASSERT_EQ(PositionCursorListEditor(heap_, list_, 0, nullptr), 1);
  const ObjID face = OFindPart(heap_, Member(element_, 18), kPartBoolean1, 0);
  ASSERT_NE(face, 0);
  const Point p = Centre(ObjHdr(heap_, face)->bounds);
  gAnswer = 47 << 16 | 5;
  Click(p, {{weMouseUp, p, 0, 0, 0, 10}});
  EXPECT_GE(gPopUps, 1);
  EXPECT_EQ(At(0).pointStyle, 4u);
  EXPECT_EQ(At(1).pointStyle, 18u);
  EXPECT_EQ(At(0).colour, kRed);
}

// A colour given to the plot area refreshes the cursor list's style faces (they show the cursors
// over the plot area): with the list shown, what the window has to redraw is what it has with the
// list hidden and the rows' style faces.
TEST_F(GraphCursorHookTest, APlotAreaColourRefreshesTheCursorRows) {
  ASSERT_EQ(PositionCursorListEditor(heap_, list_, 0, nullptr), 1);
  const Rect face = ObjHdr(heap_, OFindPart(heap_, Member(element_, 18), kPartBoolean1, 0))->bounds;
  const int32 rowHeight = ObjHdr(heap_, element_)->bounds.bottom - ObjHdr(heap_, element_)->bounds.top;
  const ObjID area = OFindPart(heap_, G(0), kContentRectID, 0);
  const auto recolour = [&](RGBColor c, uInt32* r) {
    std::set<std::pair<int32, int32>> out;
    for (Point q : Invalidated([&] {
           ObjReply record{};
           WindowRec** saved = nullptr;
           WSetup(window_, &saved);
           *r = ColourPart(heap_, G(0), area, 0x10300, 0, c, &record);
           WDone(saved);
         }))
      out.emplace(int32(q.h), int32(q.v));
    return out;
  };
  uInt32 r = 0;
  const auto shown = recolour(kYellow, &r);
  EXPECT_NE(r & 0x100, 0u) << std::hex << r;
  EXPECT_EQ(PanelObj<CosmeticObject>(heap_, area)->background, kYellow);
  ObjHdr(heap_, list_)->flags |= kObjHidden;
  const auto hidden = recolour(kGreen, &r);
  ObjHdr(heap_, list_)->flags &= ~uInt32(kObjHidden);
  EXPECT_GT(shown.size(), hidden.size());
  int32 outside = 0;
  std::set<int32> rows;
  for (const auto& [h, v] : shown) {
    if (hidden.count({h, v}) != 0) continue;
    const int32 row = (v - face.top) / rowHeight;
    const bool in =
        v >= face.top && h >= face.left && h < face.right && (v - face.top) % rowHeight < face.bottom - face.top;
    if (in) rows.insert(row);
    else ++outside;
  }
  EXPECT_EQ(outside, 0);
  // Row 1's face lies outside the rest; row 0's (the editor's row) is redrawn with the graph.
  EXPECT_EQ(rows.count(1), 1u);
  EXPECT_EQ(shown.count({(face.left + face.right) / 2, (face.top + face.bottom) / 2}), 1u);
  for (const auto& p : hidden) EXPECT_EQ(shown.count(p), 1u) << p.first << "," << p.second;
}

// ---- The unit labels ----

// The graph of graphunits.json: its X scale's unit label "Time", its Y scale's "Volts".
class GraphUnitLabelTest : public GraphVITest {
 protected:
  GraphUnitLabelTest() : GraphVITest(kLoadVI_graphunits, sizeof kLoadVI_graphunits, "qxgraphunits", 1) {}
  void SetUp() override {
    GraphVITest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(vi_.Show(), nullptr);
  }
  void TearDown() override {
    FreeSavedPartText();
    GraphVITest::TearDown();
  }
  // A key of the text command on the part, through the graph's operate method.
  uInt32 Key(ObjID part, int32 vkey, uInt32 ch = 0) {
    const ObjID parts = PanelObj<DataDisplayObject>(heap_, G(0))->parts;
    int32 index = 0;
    while (index < OListCount(heap_, parts) && OListAt(heap_, parts, index) != part) ++index;
    ObjPathFrame path[3] = {{G(0), kKindDDO, kPathToPart, uInt32(index)},
                            {part, MakeResType("COSM"), kPathEnd, 0},
                            {0, 0, 0, 0}};
    ObjReply r{};
    r.key.event.code = weKey;
    r.key.event.data[3] = ch;
    r.key.event.data[4] = uInt32(vkey);
    WindowRec** saved = nullptr;
    WSetup(vi_.Show(), &saved);
    const uInt32 result = GraphODoitMethod(heap_, G(0), path, kCmdText, &r);
    WDone(saved);
    return result;
  }
  std::string Text(ObjID label) const {
    TextRecord t = PanelObj<LabelObject>(heap_, label)->text;
    Handle h = t != nullptr ? TGetText(t) : nullptr;
    if (h == nullptr) return "";
    uInt32 n = 0;
    std::memcpy(&n, *h, 4);
    return std::string(reinterpret_cast<const char*>(*h) + 4, n);
  }
};

// A unit label edited through the operate method: a typed key goes into its text; Enter commits
// the edit and asks for the graph's new layout; the other unit label is not touched.
TEST_F(GraphUnitLabelTest, TheCommittedEditLaysTheScaleOut) {
  const ObjID x = OFindPart(heap_, G(0), kPartXUnitLabel, 0), y = OFindPart(heap_, G(0), kPartYUnitLabel, 0);
  ASSERT_NE(x, 0);
  ASSERT_NE(y, 0);
  EXPECT_EQ(Text(x), "Time");
  EXPECT_EQ(Text(y), "Volts");
  SavePartText(heap_, x);
  const uInt32 typed = Key(x, vkAscii, 's');
  EXPECT_EQ(typed & 0x80, 0u) << std::hex << typed;
  EXPECT_NE(Text(x).find('s'), std::string::npos) << Text(x);
  const uInt32 committed = Key(x, vkEnter);
  EXPECT_NE(committed & 0x80, 0u) << std::hex << committed;
  EXPECT_EQ(ObjHdr(heap_, x)->flags & kObjHidden, 0u);
  EXPECT_EQ(Text(y), "Volts");
  // Enter once more, nothing typed: nothing committed, no layout.
  EXPECT_EQ(Key(x, vkEnter) & 0x80, 0u);
}

}  // namespace
