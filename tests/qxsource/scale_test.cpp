// Operating scales: the hit test of labels and ticks, the scale's events (cursors, drags, label
// editing, the text-label drag), drags of ends, ticks and markers by scripted tracking records,
// the marker array's operations, the styles, the colour boxes' words, the pop-up built into
// real menus and its choices, and the selection's copy and move, on the scales of a panel made
// by the VI builder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmenu.h"
#include "findvi.h"
#include "fixtures/load_fixtures.inc"
#include "fpselect.h"
#include "linmap.h"
#include "listmenu.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "panelkit.h"
#include "panelobj.h"
#include "osupport.h"
#include "scale.h"
#include "scalepoint.h"
#include "scalesup.h"
#include "support2.h"
#include "testkit.h"
#include "textmgr.h"
#include "transact.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

bool Debugged(const testkit::DebugCapture& capture, const std::string& text) {
  for (const std::string& l : capture.Lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The controls of ScaleOps.vi, in order.
enum { kLevel, kDial, kMarks, kRamp, kWide };

class ScaleOpTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    pictures_.Make();
    testkit::ClearAlerts();
    vi_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_scaleops, sizeof kLoadVI_scaleops, "qxscaleops");
    ASSERT_EQ(vi_->Load(), kFindFoundNearby);
    ASSERT_EQ(vi_->LoadPanel(), kNoErr);
    heap_ = vi_->heap();
  }
  void TearDown() override {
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
  ObjID Scale(int32 i) const { return OFindPart(heap_, Control(i), kPartScale, 0); }
  ScaleMap* Map(int32 i) const { return ScaleMapOf(heap_, Scale(i)); }
  std::vector<double> Markers(int32 i) const {
    std::vector<double> out;
    const ScaleMap* m = Map(i);
    if (m->markers == nullptr) return out;
    int32 n;
    std::memcpy(&n, *m->markers, 4);
    const ScaleMarker* r = reinterpret_cast<const ScaleMarker*>(*m->markers + 4);
    for (int32 k = 0; k < n; ++k) out.push_back(r[k].value);
    return out;
  }
  void SetMarkers(int32 i, const std::vector<double>& values) {
    ScaleMap* m = Map(i);
    ASSERT_EQ(ResizeScaleMarkers(m, int32(values.size())), kNoErr);
    ScaleMarker* r = reinterpret_cast<ScaleMarker*>(*m->markers + 4);
    for (size_t k = 0; k < values.size(); ++k) r[k] = ScaleMarker{values[k], 0};
  }
  // A tracking step of a drag: the phase, the pointer, the modifiers.
  static void Step(ObjReply& reply, int32 phase, int16 v, int16 h, uInt32 modifiers = 0) {
    ObjReplyScaleDrag* d = ScaleDragView(&reply);
    d->event.code = phase;
    const Point p{v, h};
    std::memcpy(&d->event.data[0], &p, 4);
    d->event.data[2] = modifiers;
  }
  static ObjReply DragOf(int16 mode, int16 index) {
    ObjReply reply{};
    ScaleDragView(&reply)->dragMode = mode;
    ScaleDragView(&reply)->dragIndex = index;
    return reply;
  }
  // Press, two moves (one held still), release at the row: the drag's results.
  std::vector<uInt32> Drag(int32 i, int16 index, int16 row, uInt32 modifiers = 0, int16 mode = kScaleDragValue) {
    ObjReply reply = DragOf(mode, index);
    std::vector<uInt32> results;
    const int16 h = 40;
    Step(reply, weMouseDown, 200, h, modifiers);
    results.push_back(DragScaleValue(heap_, Scale(i), &reply));
    Step(reply, weMouseMove, row, h, modifiers);
    results.push_back(DragScaleValue(heap_, Scale(i), &reply));
    Step(reply, weMouseIdle, row, h, modifiers);
    results.push_back(DragScaleValue(heap_, Scale(i), &reply));
    Step(reply, weMouseUp, row, h, modifiers);
    results.push_back(DragScaleValue(heap_, Scale(i), &reply));
    lastIndex_ = ScaleDragView(&reply)->dragIndex;
    return results;
  }

  Point OnPart(int32 control, int32 id, int32 index) { return ScalePartPoint(heap_, Scale(control), id, index); }

  panelkit::RunTimePictures pictures_;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  ObjHeap heap_ = nullptr;
  int32 lastIndex_ = 0;
};

TEST_F(ScaleOpTest, ClassSlotsHoldTheScaleMethods) {
  const ObjMethodTable& scale = gObjClassTable[kClassScale]->methods;
  for (int32 slot : {int32(oEvent), int32(oDoit), 29, 36, 43}) {
    SCOPED_TRACE(slot);
    EXPECT_NE(scale.slot[slot], NoOpMethod);
    EXPECT_NE(scale.slot[slot], ErrorMethod);
  }
  for (int32 slot : {3, 9, 10, 13, 14, 17, 24, 32, 40, 46}) EXPECT_EQ(scale.slot[slot], NoOpMethod) << slot;
  for (int32 cls : {kClassSlide, kClassKnob})
    for (int32 slot : {oEvent, oDoit}) EXPECT_NE(gObjClassTable[cls]->methods.slot[slot], NoOpMethod) << cls;
}

TEST_F(ScaleOpTest, StylesReadBackAsWritten) {
  const ObjID scale = Scale(kLevel);
  for (int32 n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    int32 want = n, got = 0;
    EXPECT_EQ(GetScaleStyle(heap_, scale, nullptr, &want), 1);
    EXPECT_EQ(GetScaleStyle(heap_, scale, &got, nullptr), 1);
    EXPECT_EQ(got, n);
    ObjHdr(heap_, scale)->flags &= ~uInt32(kObjHidden);
  }
  // End labels with end and interior ticks read as 2: reading cannot tell them from end ticks.
  ObjHdr(heap_, scale)->flags =
      (ObjHdr(heap_, scale)->flags & ~0x1F000000u) | kScaleEndLabels | kScaleEndTicks | kScaleInteriorTicks;
  int32 got = 0;
  (void)GetScaleStyle(heap_, scale, &got, nullptr);
  EXPECT_EQ(got, 2);
  const uInt32 before = ObjHdr(heap_, scale)->flags;
  for (int32 bad : {0, 10, -1}) EXPECT_EQ(GetScaleStyle(heap_, scale, nullptr, &bad), 0) << bad;
  EXPECT_EQ(ObjHdr(heap_, scale)->flags, before);
}

TEST_F(ScaleOpTest, MarkerArrayOperations) {
  // Tick index k + 2 is record k; 0 the last, 1 the first. Start: 0, 3, 7, 10.
  struct Case {
    const char* what;
    std::vector<double> start;
    int32 op;  // 0 add, 1 delete, 2 duplicate
    double value;
    int32 which;
    int32 answer;
    std::vector<double> want;
  };
  const std::vector<double> four{0, 3, 7, 10};
  const Case cases[] = {
      {"a marker below all becomes the first record (tick index 1)", four, 0, -1, 0, 0x280, {-1, 0, 3, 7, 10}},
      {"a marker between is sorted in", four, 0, 5, 0, 0x280, {0, 3, 5, 7, 10}},
      {"a marker into an empty array", {}, 0, 4, 0, 0x280, {4}},
      {"deleting index 3 of 4 records keeps 0, 2 and 3", four, 1, 0, 3, 0x280, {0, 7, 10}},
      {"deleting an index past the array", four, 1, 0, 6, 0, four},
      {"deleting an end index", four, 1, 0, 1, 0, four},
      {"the maximum end doubled: the drag moves the new last record", four, 2, 0, 0, 6, {0, 3, 7, 10, 10}},
      {"the minimum end doubled: the drag moves the first record", four, 2, 0, 1, 2, {0, 0, 3, 7, 10}},
      {"an interior marker doubled: the drag moves the lower copy", four, 2, 0, 4, 4, {0, 3, 7, 7, 10}},
      {"nothing to double", {}, 2, 0, 0, -5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMarkers(kMarks, c.start);
    double v = c.value;
    const int32 got = c.op == 0   ? int32(AddScaleMarker(heap_, Scale(kMarks), &v))
                      : c.op == 1 ? int32(DeleteScaleMarker(heap_, Scale(kMarks), c.which))
                                  : DuplicateScaleMarker(Map(kMarks), c.which);
    EXPECT_EQ(got, c.answer);
    EXPECT_EQ(Markers(kMarks), c.want);
  }
  // Sorting a whole array written at once; the range follows its ends.
  SetMarkers(kMarks, {7, -2, 12, 3});
  EXPECT_EQ(SortScaleMarkers(heap_, Scale(kMarks)), 1);
  EXPECT_EQ(Markers(kMarks), (std::vector<double>{-2, 3, 7, 12}));
  EXPECT_EQ(std::fmin(Map(kMarks)->firstValue, Map(kMarks)->lastValue), -2);
  EXPECT_EQ(std::fmax(Map(kMarks)->firstValue, Map(kMarks)->lastValue), 12);
  static constexpr struct {
    double a, b;
    int32 r;
  } kCompare[] = {{1, 2, -1}, {2, 1, 1}, {2, 2, 0}, {-0.0, 0.0, 0}};
  for (const auto& c : kCompare) {
    const ScaleMarker a{c.a, 0}, b{c.b, 0};
    EXPECT_EQ(CompareMarkerValues(&a, &b), c.r) << c.a << " " << c.b;
  }
}

TEST_F(ScaleOpTest, RescaledMarkersAndMarkersWithoutASpan) {
  Map(kMarks)->firstValue = 100;
  Map(kMarks)->lastValue = 200;
  static const struct {
    std::vector<double> start, want;
  } kCases[] = {
      {{0, 5, 10}, {100, 150, 200}},
      {{-4, -2}, {100, 200}},
      // One marker, or equal ones, have no span to stretch: they stay as they are.
      {{5}, {5}},
      {{3, 3, 3}, {3, 3, 3}},
  };
  for (const auto& c : kCases) {
    SetMarkers(kMarks, c.start);
    RescaleScaleMarkers(heap_, Scale(kMarks));
    EXPECT_EQ(Markers(kMarks), c.want);
  }
}

TEST_F(ScaleOpTest, MarkersThatCannotGrowOrShrink) {
  SetMarkers(kMarks, {0, 3, 7, 10});
  double v = 5;
  MemFailNthAllocation(1);
  EXPECT_EQ(AddScaleMarker(heap_, Scale(kMarks), &v), 0x10u);
  MemFailNthAllocation(1);
  EXPECT_EQ(DuplicateScaleMarker(Map(kMarks), 3), -5);
  MemFailNthAllocation(0);
  EXPECT_EQ(Markers(kMarks), (std::vector<double>{0, 3, 7, 10}));
  // A delete whose shrink fails lowers the count all the same, with its debug line.
  {
    testkit::DebugCapture capture;
    MemFailNthAllocation(1);
    EXPECT_EQ(DeleteScaleMarker(heap_, Scale(kMarks), 3), 0x280u);
    MemFailNthAllocation(0);
    EXPECT_EQ(Markers(kMarks), (std::vector<double>{0, 7, 10}));
    EXPECT_TRUE(Debugged(capture, "Scale marker array is now bigger than my array"));
    SetMarkers(kMarks, {0, 3, 7, 10});
  }
  // A drag of an end that cannot double its marker reports the shortage and moves nothing.
  ObjReply reply = DragOf(kScaleDragValue, 0);
  Step(reply, weMouseDown, 90, 40);
  MemFailNthAllocation(1);
  EXPECT_EQ(DragScaleValue(heap_, Scale(kMarks), &reply), 0x10u);
  MemFailNthAllocation(0);
  EXPECT_EQ(Markers(kMarks), (std::vector<double>{0, 3, 7, 10}));
}

TEST_F(ScaleOpTest, DamagedMarkerArraysAreLeftAsTheyAre) {
  // A count past the handle, and an unsorted array: nothing is added, deleted or dragged.
  SetMarkers(kMarks, {0, 3, 7, 10});
  int32 past = 40;
  std::memcpy(*Map(kMarks)->markers, &past, 4);
  double v = 5;
  testkit::DebugCapture capture;
  EXPECT_EQ(AddScaleMarker(heap_, Scale(kMarks), &v), 0u);
  EXPECT_TRUE(Debugged(capture, "scale markers: count 40 past an array of 4"));
  EXPECT_EQ(DeleteScaleMarker(heap_, Scale(kMarks), 3), 0u);
  EXPECT_EQ(DuplicateScaleMarker(Map(kMarks), 3), -5);
  EXPECT_EQ(Drag(kMarks, 3, 90), (std::vector<uInt32>{0, 0, 0, 0}));
  int32 n;
  std::memcpy(&n, *Map(kMarks)->markers, 4);
  EXPECT_EQ(n, 40);
  SetMarkers(kMarks, {7, 3, 10});
  EXPECT_EQ(AddScaleMarker(heap_, Scale(kMarks), &v), 0u);
  EXPECT_EQ(Drag(kMarks, 3, 90), (std::vector<uInt32>{0, 0, 0, 0}));
  EXPECT_EQ(Markers(kMarks), (std::vector<double>{7, 3, 10}));
}

// The marker slide maps 0..10 onto rows 140..40: value v lies at row 140 - 10 v.
TEST_F(ScaleOpTest, DraggedMarkersAndEnds) {
  struct Case {
    const char* what;
    int16 index;
    int16 row;
    uInt32 modifiers;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"an interior marker moves", 3, 90, 0, {0, 5, 7, 10}},
      {"past its neighbour it is sorted in", 3, 60, 0, {0, 7, 8, 10}},
      {"with Opt a copy stays behind", 3, 90, 1, {0, 3, 5, 7, 10}},
      {"the maximum end leaves a marker at the old maximum", 0, 60, 0, {0, 3, 7, 8, 10}},
      {"the minimum end leaves a marker at the old minimum", 1, 120, 0, {0, 2, 3, 7, 10}},
      {"a value beyond the range snaps back to the press", 3, 10, 0, {0, 3, 7, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMarkers(kMarks, {0, 3, 7, 10});
    const std::vector<uInt32> r = Drag(kMarks, c.index, c.row, c.modifiers);
    EXPECT_EQ(r[0], 1u);
    EXPECT_EQ(r[1], 0x20281u);
    EXPECT_EQ(r[2], 1u);  // the pointer held still
    EXPECT_EQ(r[3], 0x20280u);
    EXPECT_EQ(lastIndex_, -1);
    EXPECT_EQ(Markers(kMarks), c.want);
  }
}

TEST_F(ScaleOpTest, DragsOfUniformScalesTextLabelsAndStrayDrags) {
  // A uniform scale's tick sets the increment: 0..10 by 2, the first tick dragged to 4.
  ScaleMap before = *Map(kLevel);
  EXPECT_EQ(Drag(kLevel, 3, 100), (std::vector<uInt32>{1, 0x20281, 1, 0x20280}));
  EXPECT_EQ(Map(kLevel)->increment, 4);
  EXPECT_EQ(Map(kLevel)->firstValue, before.firstValue);
  EXPECT_EQ(Map(kLevel)->lastValue, before.lastValue);
  // The upper end dragged is a drag of the increment too (only its interval counts).
  *Map(kLevel) = before;
  (void)Drag(kLevel, 0, 120);
  EXPECT_EQ(Map(kLevel)->lastValue, before.lastValue);
  // A text-label drag names the item under the pointer: index 0 the last item.
  const int16 count = PanelObj<ScaleObject>(heap_, Scale(kLevel))->words36[5];
  static constexpr struct {
    int16 index;
    int32 phase;
    uInt32 item, result;
  } kLabels[] = {{3, weMouseDown, 2, 9}, {1, weMouseMove, 0, 9}, {3, weMouseUp, 2, 8}};
  for (const auto& c : kLabels) {
    ObjReply reply = DragOf(kScaleDragTextLabel, c.index);
    Step(reply, c.phase, 0, 0);
    EXPECT_EQ(DragScaleValue(heap_, Scale(kLevel), &reply), c.result);
    EXPECT_EQ(ScaleDragView(&reply)->stringIndex, c.item);
  }
  ObjReply last = DragOf(kScaleDragTextLabel, 0);
  Step(last, weMouseMove, 0, 0);
  (void)DragScaleValue(heap_, Scale(kLevel), &last);
  EXPECT_EQ(ScaleDragView(&last)->stringIndex, uInt32(count - 1));
  // A rotary scale without a drag mode; a step of a drag another scale started.
  ObjReply none = DragOf(0, 2);
  Step(none, weMouseDown, 0, 0);
  EXPECT_EQ(DragScaleValue(heap_, Scale(kDial), &none), 1u);
  ObjReply stray = DragOf(kScaleDragValue, 3);
  Step(stray, weMouseDown, 200, 40);
  (void)DragScaleValue(heap_, Scale(kMarks), &stray);
  Step(stray, weMouseMove, 90, 40);
  const ScaleMap level = *Map(kLevel);
  EXPECT_EQ(DragScaleValue(heap_, Scale(kLevel), &stray), 0u);
  EXPECT_EQ(std::memcmp(Map(kLevel), &level, sizeof level), 0);
}

// The level slide's scale: ticks 6 pixels wide and 1 high at h 25..31, labels 22 wide at
// h 1..23, left of them; value v at row 140 - 10 v. The wide slide's ticks and labels run along
// h 20..220 for 0..100.
TEST_F(ScaleOpTest, HitTestOfLabelsAndTicks) {
  static constexpr struct {
    const char* what;
    int32 control;
    int16 v, h;
    int32 id, index;
  } kCases[] = {
      {"the tick of 4", kLevel, 100, 28, 40, 3},
      {"a thin tick is hit a pixel above", kLevel, 99, 28, 40, 3},
      {"and a pixel below", kLevel, 101, 28, 40, 3},
      {"but not two pixels off", kLevel, 98, 28, 0, -1},
      {"the upper end's tick", kLevel, 40, 28, 40, 0},
      {"the lower end's label", kLevel, 140, 10, 27, 1},
      {"the label of 6", kLevel, 80, 10, 27, 4},
      {"beside the scale", kLevel, 80, 60, 0, -1},
      {"a minor tick of a horizontal scale", kWide, 0, 0, 45, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Point p = c.id == 45 ? OnPart(kWide, kPartMinorTick, 1) : Point{c.v, c.h};
    int32 index = 99;
    EXPECT_EQ(ScaleHitTest(heap_, Scale(c.control), p, nullptr, &index), c.id);
    EXPECT_EQ(index, c.index);
  }
}

TEST_F(ScaleOpTest, EventsGiveCursorsDragsAndEdits) {
  struct Case {
    const char* what;
    int32 control;
    uInt32 mode;
    int16 v, h;
    uInt32 modifiers;
    int32 result, cursor, dragMode, dragIndex;
    double angle;
  };
  // The wide slide's and the knob's ticks are found where the walk puts them: index 3.
  const Case cases[] = {
      {"hover over a vertical scale's tick", kLevel, kObjEventIdle, 100, 28, 0, kCmdIdle, 47, 0, 0, 0},
      {"hover over a horizontal scale's tick", kWide, kObjEventIdle, 0, 0, 0, kCmdIdle, 46, 0, 0, 0},
      {"hover over a knob's tick", kDial, kObjEventIdle, 0, 0, 0, kCmdIdle, 64, 0, 0, 0},
      {"a press on a tick drags it", kLevel, kObjEventClick, 100, 28, 0, kCmdTrack, -1, 1, 3, 0},
      {"a knob's tick with Shift steps by an eighth of pi", kDial, kObjEventClick, 0, 0, 2, kCmdTrack, -1, 1, 3,
       kPi / 8},
      {"a press on a label edits it", kLevel, kObjEventClick, 80, 10, 0, kCmdText, -1, 0, 0, 0},
      {"a press beside the ticks is not the scale's", kLevel, kObjEventClick, 80, 60, 0, 0, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ObjID scale = Scale(c.control);
    const Point p = c.control == kLevel ? Point{c.v, c.h} : OnPart(c.control, kPartMajorTick, 3);
    ObjEvent event{c.mode, p, c.modifiers};
    ObjPathFrame path[8] = {};
    ObjReply reply{};
    reply.idle.cursor = -1;
    const int32 r = ScaleOEventMethod(heap_, scale, &event, path, &reply);
    EXPECT_EQ(r, c.result);
    if (c.result == kCmdIdle) { EXPECT_EQ(reply.idle.cursor, c.cursor); }
    if (c.result == kCmdTrack) {
      EXPECT_EQ(ScaleDragView(&reply)->dragMode, c.dragMode);
      EXPECT_EQ(ScaleDragView(&reply)->dragIndex, c.dragIndex);
      EXPECT_EQ(ScaleDragView(&reply)->angleStep, c.angle);
    }
    if (c.result != 0) {
      EXPECT_EQ(path[0].object, scale);
      EXPECT_EQ(path[0].kind, MakeResType("SCLE"));
    }
    if (c.result == kCmdText) {
      EXPECT_EQ(PanelObj<ScaleObject>(heap_, scale)->words36[6], 4);
      EXPECT_EQ(path[1].index, 4u);  // the part's frame records the tick index
      PanelObj<ScaleObject>(heap_, scale)->words36[6] = -1;
    }
  }
  // Over a minor tick the cursor is left alone.
  const ObjID wide = Scale(kWide);
  ObjEvent hover{kObjEventIdle, OnPart(kWide, kPartMinorTick, 1), 0};
  ObjPathFrame path[8] = {};
  ObjReply reply{};
  reply.idle.cursor = 9;
  EXPECT_EQ(ScaleOEventMethod(heap_, wide, &hover, path, &reply), kCmdIdle);
  EXPECT_NE(reply.idle.cursor, 46);
}

TEST_F(ScaleOpTest, LabelsOfTextItemsAreDraggedLocksAndIndicatorsRefuse) {
  const ObjID scale = Scale(kLevel);
  const ObjID label = OFindPart(heap_, scale, kPartTickScale, 0);
  Handle items = AZNewHandleClear(4);
  ASSERT_NE(items, nullptr);
  const uInt8 one[] = {3, 'o', 'n', 'e'};
  ASSERT_EQ(StrListSet(items, one, 0), kNoErr);
  int32 index = -1;
  ASSERT_EQ(ScaleHitTest(heap_, scale, Point{80, 10}, nullptr, &index), kPartTickScale);
  struct Case {
    const char* what;
    bool labels, lock, indicator;
    uInt32 mode;
    int32 result;
    int16 dragMode;
  };
  const Case cases[] = {
      {"a numeric label starts editing", false, false, false, kObjEventClick, kCmdText, 0},
      {"a text label starts a text-label drag", true, false, false, kObjEventClick, kCmdTrack, kScaleDragTextLabel},
      {"inside a locked type definition nothing is edited", false, true, false, kObjEventClick, kCmdHit, 0},
      {"nor on an indicator", false, false, true, kObjEventClick, kCmdHit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uInt32 flags = ObjHdr(heap_, scale)->flags;
    if (c.indicator) ObjHdr(heap_, scale)->flags |= kObjIndicator;
    gTypeDefContext = c.lock ? scale : 0;
    ObjEvent event{c.mode, Point{80, 10}, 0};
    ObjPathFrame frame[4] = {};
    ObjReply reply{};
    EXPECT_EQ(ScaleLabelEvent(heap_, scale, label, index, &event, frame, &reply, c.labels ? items : nullptr), c.result);
    EXPECT_EQ(ScaleDragView(&reply)->dragMode, c.dragMode);
    if (c.dragMode == kScaleDragTextLabel) { EXPECT_EQ(ScaleDragView(&reply)->dragIndex, index); }
    gTypeDefContext = 0;
    ObjHdr(heap_, scale)->flags = flags;
    PanelObj<ScaleObject>(heap_, scale)->words36[6] = -1;
  }
  AZDisposeHandle(items);
}

TEST_F(ScaleOpTest, ColourBoxesOfOppositeScalesTakeOppositeWords) {
  const ObjID scale = Scale(kRamp);
  ScaleMap* m = Map(kRamp);
  m->firstPixel = 40;
  m->lastPixel = 140;
  ObjID boxes[2];
  for (int i = 0; i < 2; ++i) {
    boxes[i] = ObjNew(heap_, int32(sizeof(CosmeticObject)), kClassCosmetic);
    ASSERT_NE(boxes[i], 0u);
    ObjHdr(heap_, boxes[i])->partId = int16(kPartLowColorBox + i);
  }
  auto word = [&](int i) { return uintptr_t(uInt32(OGetData(heap_, scale, boxes[i], 0, nullptr))); };
  m = Map(kRamp);
  m->firstValue = 0;
  m->lastValue = 10;
  const uintptr_t low = uintptr_t(&m->lowColor), high = uintptr_t(&m->highColor);
  // Values growing with the pixels: 8012 is the low colour.
  EXPECT_EQ(word(0), low);
  EXPECT_EQ(word(1), high);
  m->firstValue = 10;
  m->lastValue = 0;
  EXPECT_EQ(word(0), high);
  EXPECT_EQ(word(1), low);
  // Only the two boxes, and only without a data-space handle asked for.
  Handle out = nullptr;
  EXPECT_EQ(OGetData(heap_, scale, boxes[0], 0, &out), 0);
  EXPECT_EQ(OGetData(heap_, scale, OFindPart(heap_, scale, kPartMajorTick, 0), 0, nullptr), 0);
  for (ObjID b : boxes) DisposeObj(heap_, b);
}

// ---- The pop-up ----

struct Item {
  std::string text;
  bool enabled, checked;
  MenuHandle submenu;
};
std::vector<Item> Items(MenuHandle menu) {
  std::vector<Item> out;
  for (int32 i = 1; menu != nullptr && i <= MCountItems(menu); ++i) {
    uInt8 t[256];
    MGetItemText(menu, i, t);
    MenuItemInfo info{};
    MGetItemInfo(menu, i, &info);
    out.push_back(
        Item{std::string(reinterpret_cast<char*>(t + 1), t[0]), info.enabled != 0, info.checked != 0, info.submenu});
  }
  return out;
}
const Item* Find(const std::vector<Item>& items, const std::string& text) {
  for (const Item& i : items)
    if (i.text == text) return &i;
  return nullptr;
}

class ScalePopupTest : public ScaleOpTest {
 protected:
  void SetUp() override {
    ScaleOpTest::SetUp();
    file_ = std::make_unique<panelkit::RunTimeFile>();
    InitPopupMenus();
  }
  void TearDown() override {
    ClearMenuItemTable();
    DisposePopupMenus();
    file_.reset();
    ScaleOpTest::TearDown();
  }
  // Builds the scale's items for a pop-up click on the tick index into the run-time pop-up menu.
  std::vector<Item> Build(int32 control, int32 tick, std::vector<Item>* third = nullptr) {
    ClearMenuItemTable();
    ObjReply reply{};
    for (int32 i = 0; i < 3; ++i) reply.popup.menus[i] = reinterpret_cast<Handle>(GetMenuByID(kMenus[i]));
    reply.popup.selector = 1;
    reply.popup.word36 = tick;
    EXPECT_EQ(ScaleOPopupMethod(heap_, Scale(control), &reply), 0u);
    EXPECT_EQ(reply.popup.level, 1);
    if (third != nullptr) *third = Items(GetMenuByID(kMenus[2]));
    return Items(GetMenuByID(kMenus[1]));
  }
  // The choice of an item (its command, or an item of a submenu) as the transaction hands it on.
  uInt32 Choose(int32 control, int32 menu, int32 item, int32 tick, Point where = Point{0, 0}) {
    ObjReply reply{};
    reply.where = where;
    reply.popup.selector = 3;
    reply.popup.level = -1;
    reply.popup.chosenMenu = menu;
    reply.popup.chosenItem = item;
    reply.popup.word36 = tick;
    return ScaleOPopupMethod(heap_, Scale(control), &reply);
  }
  static constexpr int32 kMenus[3] = {64, 72, 82};
  std::unique_ptr<panelkit::RunTimeFile> file_;
};

TEST_F(ScalePopupTest, ItemsFollowTheScaleAndTheClickedTick) {
  SetMarkers(kMarks, {0, 3, 7, 10});
  struct Case {
    const char* what;
    int32 control, tick;
    bool add, del, arbitrary;
  };
  const Case cases[] = {
      {"a marker scale, an interior marker", kMarks, 3, true, true, true},
      {"the minimum end is not deleted", kMarks, 1, true, false, true},
      {"nor the maximum end", kMarks, 0, true, false, true},
      {"no tick", kMarks, -1, true, false, true},
      {"a uniform scale has no markers to add or delete", kLevel, 3, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Item> items = Build(c.control, c.tick);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "Marker Spacing");
    EXPECT_TRUE(items[0].enabled);
    ASSERT_NE(items[0].submenu, nullptr);
    const std::vector<Item> spacing = Items(items[0].submenu);
    ASSERT_EQ(spacing.size(), 2u);
    EXPECT_EQ(spacing[0].text, "Uniform");
    EXPECT_EQ(spacing[1].text, "Arbitrary");
    EXPECT_EQ(spacing[0].checked, !c.arbitrary);
    EXPECT_EQ(spacing[1].checked, c.arbitrary);
    EXPECT_EQ(items[1].text, "Add Marker");
    EXPECT_EQ(items[1].enabled, c.add);
    EXPECT_EQ(items[2].text, "Delete Marker");
    EXPECT_EQ(items[2].enabled, c.del);
  }
  // A colour ramp's scale: the ramp in the third menu, the marker colours.
  std::vector<Item> third;
  const std::vector<Item> ramp = Build(kRamp, 3, &third);
  ASSERT_NE(Find(third, "Ramp"), nullptr);
  EXPECT_TRUE(Find(third, "Ramp")->checked);
  ASSERT_NE(Find(ramp, "Interpolate Color"), nullptr);
  EXPECT_TRUE(Find(ramp, "Interpolate Color")->checked);
  ASSERT_NE(Find(ramp, "Marker Color"), nullptr);
  EXPECT_TRUE(Find(ramp, "Marker Color")->enabled);
  EXPECT_FALSE(Find(Build(kRamp, -1), "Marker Color")->enabled);
  // Refused inside a locked type definition and when the pop-up is restricted.
  ClearMenuItemTable();
  gTypeDefContext = Scale(kMarks);
  EXPECT_EQ(Build(kMarks, 3).size(), 0u);
  gTypeDefContext = 0;
}

TEST_F(ScalePopupTest, ChoicesChangeSpacingMarkersAndColours) {
  SetMarkers(kMarks, {0, 3, 7, 10});
  // Add Marker at the clicked row 90 (value 5), straight; on the knob at the top of its arc (50).
  EXPECT_EQ(Choose(kMarks, 72, 267, -1, Point{90, 270}), 0x280u);
  EXPECT_EQ(Markers(kMarks), (std::vector<double>{0, 3, 5, 7, 10}));
  EXPECT_EQ(Choose(kMarks, 72, 268, 4), 0x280u);
  EXPECT_EQ(Markers(kMarks), (std::vector<double>{0, 3, 7, 10}));
  EXPECT_EQ(Choose(kMarks, 72, 268, 1), 0u);  // never an end
  const ObjID dial = Scale(kDial);
  ObjHdr(heap_, dial)->flags |= kScaleMarkerSpacing;
  const ScaleMap* dm = Map(kDial);
  EXPECT_EQ(Choose(kDial, 72, 267, -1, Point{int16(dm->centreV - 30), dm->centreH}), 0x280u);
  EXPECT_EQ(Markers(kDial), (std::vector<double>{50}));
  // Spacing: arbitrary sets style 1; choosing the spacing it has changes nothing.
  const ObjID level = Scale(kLevel);
  int32 three = 3;
  (void)GetScaleStyle(heap_, level, nullptr, &three);
  EXPECT_EQ(Choose(kLevel, 98, 2, -1), 0x10280u);
  EXPECT_NE(ObjHdr(heap_, level)->flags & kScaleMarkerSpacing, 0u);
  int32 style = 0;
  (void)GetScaleStyle(heap_, level, &style, nullptr);
  EXPECT_EQ(style, 1);
  EXPECT_EQ(Choose(kLevel, 98, 2, -1), 0u);
  EXPECT_EQ(Choose(kLevel, 98, 1, -1), 0x10280u);
  EXPECT_EQ(ObjHdr(heap_, level)->flags & kScaleMarkerSpacing, 0u);
  // Interpolation toggles; a choice of another level is not this one's.
  const uInt32 before = ObjHdr(heap_, Scale(kRamp))->flags;
  EXPECT_EQ(Choose(kRamp, 72, 184, -1), 0x10200u);
  EXPECT_EQ(ObjHdr(heap_, Scale(kRamp))->flags ^ before, kScaleNoInterpolation);
  ObjReply other{};
  other.popup.selector = 3;
  other.popup.level = -2;
  other.popup.chosenMenu = 72;
  other.popup.chosenItem = 267;
  EXPECT_EQ(ScaleOPopupMethod(heap_, Scale(kMarks), &other), 0u);
  EXPECT_EQ(Markers(kMarks), (std::vector<double>{0, 3, 7, 10}));
  // Marker Color: the colour pop-up's callback stores the colour of the clicked marker.
  (void)Build(kRamp, 3);
  const ScaleMarker* m = GetScaleMarkerData(heap_, Scale(kRamp), 3);
  ASSERT_NE(m, nullptr);
  static constexpr struct {
    RGBColor colour;
    uInt32 flags;
    int32 result;
  } kColours[] = {{0x123456, 0, 0x20200},         // a preview of another colour
                  {0x123456, 0, 0},               // the same again
                  {0x123456, 0x30000, 0x200},     // the menu closes on it
                  {0x654321, 0x10000, 0},         // closed without a choice
                  {0x654321, 0x30000, 0x20200}};  // closed on a new one
  for (const auto& c : kColours) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(MarkerColorProc(c.colour, 0, c.flags, uInt32(uintptr_t(&gScaleMarkerColor))), c.result);
    EXPECT_EQ(GetScaleMarkerData(heap_, Scale(kRamp), 3)->colour, c.flags == 0x10000 ? 0x123456u : c.colour);
  }
}

TEST_F(ScalePopupTest, ARightClickBetweenTheTicksAddsAMarkerThere) {
  SetMarkers(kMarks, {0, 3, 7, 10});
  static std::vector<Item> shown;
  MPopUpSeam old = MSetPopUpSeam([](MenuHandle menu, const Rect*, int32) -> int32 {
    shown = Items(menu);
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i].text == "Add Marker") return int32(i + 1);
    return 0;
  });
  WEvent event{};
  event.code = wePopupClick;
  const Point at{90, 258};
  std::memcpy(&event.data[0], &at, 4);
  DoMouseTransaction(&event, heap_);
  (void)MSetPopUpSeam(old);
  ASSERT_NE(Find(shown, "Add Marker"), nullptr);
  EXPECT_EQ(Markers(kMarks), (std::vector<double>{0, 3, 5, 7, 10}));
}

// ---- Selection ----

TEST_F(ScaleOpTest, SelectedScalesMoveAndCopy) {
  const ObjID scale = Scale(kLevel);
  ObjBlockOf(heap_, scale)->link = 0;  // a drop clears the links first
  ASSERT_EQ(AddToSelection(heap_, scale), 0u);
  const Rect at = ObjHdr(heap_, scale)->bounds;
  ObjReply record{};
  const Point offset{5, 7};
  std::memcpy(&record.words[3], &offset, 4);
  EXPECT_EQ(ScaleOSelMsgMethod(heap_, scale, 12, &record), 0x80u);
  EXPECT_EQ(ObjHdr(heap_, scale)->bounds.top, at.top + 5);
  EXPECT_EQ(ObjHdr(heap_, scale)->bounds.left, at.left + 7);
  EXPECT_EQ(record.partId, kPartScale);
  // Once moved in this drop it is not moved again.
  EXPECT_EQ(ScaleOSelMsgMethod(heap_, scale, 12, &record), 0u);
  EXPECT_EQ(ObjHdr(heap_, scale)->bounds.top, at.top + 5);
  ObjBlockOf(heap_, scale)->link = 0;
  // Copied within its heap: the copy takes its place in the selection.
  record.words[6] = uInt32(uintptr_t(heap_));
  EXPECT_EQ(ScaleOSelMsgMethod(heap_, scale, 12, &record), 0x400u);
  const ObjID copy = ObjBlockOf(heap_, scale)->link;
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, scale);
  EXPECT_TRUE(IsSelected(heap_, copy));
  EXPECT_FALSE(IsSelected(heap_, scale));
  EXPECT_EQ(ObjHdr(heap_, copy)->partId, kPartScale);
  ObjBlockOf(heap_, scale)->link = 0;
  ObjBlockOf(heap_, copy)->link = 0;
  ClearSelection(heap_);
}

}  // namespace

namespace {

// Stored panels that lack what a press needs: a slide without its needle, a knob without its
// scale. Each loads and draws in its window; presses, drags and pop-up clicks over them change
// nothing and report no failure.
TEST(ScaleCorruptTest, PanelsWithoutNeedleOrScaleLoadDrawAndIgnorePresses) {
  ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers());
  ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
  testkit::ClearAlerts();
  {
    panelkit::RunTimePictures pictures;
    pictures.Make();
    panelkit::RunTimeFile file;
    InitPopupMenus();
    panelkit::WindowedVI vi(kLoadVI_scaleopsbad, sizeof kLoadVI_scaleopsbad, "qxscaleopsbad");
    ASSERT_NO_FATAL_FAILURE(vi.Open([](ObjHeap heap) { panelkit::ValuesFromDefaults(heap); }));
    ObjHeap heap = vi.heap();
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    MPopUpSeam old = MSetPopUpSeam([](MenuHandle, const Rect*, int32) -> int32 { return 0; });
    for (int32 i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const ObjID control = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, i))->control;
      const void* at = reinterpret_cast<const void*>(uintptr_t(uInt32(OGetData(heap, control, 0, 2, nullptr))));
      ASSERT_NE(at, nullptr);
      double before = 0;
      std::memcpy(&before, at, sizeof before);
      const Rect b = ObjHdr(heap, control)->bounds;
      const Point points[] = {{int16((b.top + b.bottom) / 2), int16((b.left + b.right) / 2)},
                              {int16(b.top + 12), int16((b.left + b.right) / 2)},
                              {int16(b.bottom - 12), int16(b.left + 20)}};
      for (const Point& p : points) {
        for (int32 code : {int32(weMouseDown), int32(wePopupClick)}) {
          // The press is held through one move and released.
          const WScriptedEvent script[] = {{weMouseMove, Point{int16(p.v - 20), p.h}, 0, 0, 0, 10},
                                           {weMouseUp, Point{int16(p.v - 20), p.h}, 0, 0, 0, 10}};
          WSetMouseScript(script, 2);
          WEvent e{};
          e.code = code;
          std::memcpy(&e.data[0], &p, 4);
          DoMouseTransaction(&e, heap);
          WSetMouseScript(nullptr, 0);
        }
      }
      at = reinterpret_cast<const void*>(uintptr_t(uInt32(OGetData(heap, control, 0, 2, nullptr))));
      double after = 0;
      std::memcpy(&after, at, sizeof after);
      EXPECT_EQ(after, before);
    }
    (void)MSetPopUpSeam(old);
    EXPECT_EQ(vi.Close(), 0);
    ClearMenuItemTable();
    DisposePopupMenus();
    pictures.Forget();
  }
  panelkit::EndWindowTest();
  for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
}

}  // namespace

namespace {

// A key event of command 15 at the label part being edited: the path from the scale to it.
struct LabelKeyPath {
  ObjPathFrame frames[4] = {};
  ObjReply reply{};
  LabelKeyPath(ObjHeap heap, ObjID scale, ObjID label, int32 tick, int16 vkey, uInt8 ch) {
    frames[0] = ObjPathFrame{scale, MakeResType("SCLE"), kPathToPart,
                             uInt32(OListFind(heap, PanelObj<ScaleObject>(heap, scale)->word24, label))};
    frames[1] = ObjPathFrame{label, MakeResType("COSM"), kPathEnd, uInt32(tick)};
    reply.key.event.code = weKey;
    reply.key.event.data[3] = ch;
    reply.key.event.data[4] = uInt16(vkey);
    reply.key.text = reinterpret_cast<Handle>(PanelObj<LabelObject>(heap, label)->text);
  }
};

TEST_F(ScaleOpTest, CommittedLabelsSetTheirEnds) {
  const ObjID scale = Scale(kLevel), label = OFindPart(heap_, scale, kPartTickScale, 0);
  int32 index = -1;
  ASSERT_EQ(ScaleHitTest(heap_, scale, OnPart(kLevel, kPartTickScale, 0), nullptr, &index), kPartTickScale);
  TextRecord text = PanelObj<LabelObject>(heap_, label)->text;
  // A key that no number takes keeps the edit open and the text as it is.
  const auto chars = [&] {
    Handle t = TGetText(text);
    int32 n;
    std::memcpy(&n, *t, 4);
    return std::string(*t + 4, *t + 4 + n);
  };
  const std::string shown = chars();
  LabelKeyPath letter(heap_, scale, label, 0, vkAscii, 'x');
  EXPECT_EQ(ScaleODoitMethod(heap_, scale, letter.frames, kCmdText, &letter.reply), uInt32(kResGoOn));
  EXPECT_EQ(chars(), shown);
  // Enter on an edited "7" sets the upper end to 7 and ends the edit.
  ASSERT_EQ(TSetText(text, reinterpret_cast<const uInt8*>("7"), 1), kNoErr);
  ObjHdr(heap_, label)->flags |= kObjTextChanged;
  PanelObj<ScaleObject>(heap_, scale)->words36[6] = 0;
  LabelKeyPath enter(heap_, scale, label, 0, vkEnter, 0);
  const uInt32 r = ScaleODoitMethod(heap_, scale, enter.frames, kCmdText, &enter.reply);
  EXPECT_TRUE(r & kResTextChanged);
  EXPECT_FALSE(r & kResGoOn);
  EXPECT_EQ(Map(kLevel)->lastValue, 7);
  EXPECT_EQ(Map(kLevel)->firstValue, 0);
  EXPECT_EQ(PanelObj<ScaleObject>(heap_, scale)->words36[6], -1);
  // Text that is no number leaves the range.
  ASSERT_EQ(TSetText(text, reinterpret_cast<const uInt8*>("seven"), 5), kNoErr);
  ObjHdr(heap_, label)->flags |= kObjTextChanged;
  LabelKeyPath again(heap_, scale, label, 0, vkEnter, 0);
  (void)ScaleODoitMethod(heap_, scale, again.frames, kCmdText, &again.reply);
  EXPECT_EQ(Map(kLevel)->lastValue, 7);
}

}  // namespace
