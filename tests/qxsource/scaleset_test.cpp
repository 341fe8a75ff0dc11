// Setting a scale's ends, increment and markers: the cases on the scales of a panel made by the
// VI builder, the follower reset and the redraw of a value that cannot be set, the maps a
// stored panel may hold damaged (left as they are, answered 0), and four scales drawn after
// their ends were set, saved as scale-increments.bmp.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "drawmgr.h"
#include "drawport.h"
#include "findvi.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "linmap.h"
#include "instr.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "resource.h"
#include "scale.h"
#include "scalesup.h"
#include "support.h"
#include "testkit.h"
#include "textmgr.h"
#include "window.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Debugged(const testkit::DebugCapture& capture, const std::string& text) {
  for (const std::string& l : capture.Lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// ---- The scales of a built panel ----

class ScaleSetTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    objects_ = DHostObjectCount();
    hadPortRegion_ = gPort.clipRgn != nullptr;
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    pictures_.Make();
    testkit::ClearAlerts();
  }
  void TearDown() override {
    pictures_.Forget();
    // The port's clip region, made by the first clipped drawing, lives as long as the window
    // manager.
    const int32 portRegion = !hadPortRegion_ && gPort.clipRgn != nullptr ? 1 : 0;
    panelkit::EndWindowTest();
    EXPECT_EQ(DHostObjectCount(), objects_ + portRegion);
  }
  // The scale part of the panel's control number i (in the panel's order).
  static ObjID ScaleOfControl(ObjHeap heap, int32 i) {
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    const ObjID controller = OListAt(heap, elements, i);
    const ObjID control = PanelObj<FPDataControllerObject>(heap, controller)->control;
    return OFindPart(heap, control, kPartScale, 0);
  }
  panelkit::RunTimePictures pictures_;
  int32 objects_ = 0;
  bool hadPortRegion_ = false;
};

// The controls of Scales.vi, in order.
enum { kSeven, kTen, kLong, kLog, kRamp, kDial, kAuto };

TEST_F(ScaleSetTest, EndsIncrementsAndMarkersOfBuiltScales) {
  panelkit::WindowedVI vi(kLoadVI_scales, sizeof kLoadVI_scales, "qxscales");
  ASSERT_EQ(vi.Load(), kFindFoundNearby);
  ASSERT_EQ(vi.LoadPanel(), kNoErr);
  ObjHeap heap = vi.heap();
  // Room for labels: a fixed 14-pixel label rectangle is 18 pixels with its margin.
  EXPECT_EQ(GetScaleLabelCapacity(heap, ScaleOfControl(heap, kSeven), 0), 88 / 18 + 1);
  EXPECT_EQ(GetScaleLabelCapacity(heap, ScaleOfControl(heap, kTen), 0), 100 / 18 + 1);
  EXPECT_EQ(GetScaleLabelCapacity(heap, ScaleOfControl(heap, kLong), 0), 200 / 18 + 1);
  static const struct {
    const char* what;
    int32 control, which;
    double value;
    uInt32 result;
    double first, last, increment, start;
  } kCases[] = {
      {"the maximum of 0..7 set to 10, room for 5 labels", kSeven, 0, 10, 0x280, 0, 10, 2.5, 0},
      {"the maximum set to the minimum: the ends swap", kTen, 0, 0, 0x280, 10, 0, 2, 0},
      {"the minimum set above the maximum, stored as given", kTen, 1, 12, 0x280, 12, 10, 0.5, 10},
      {"an increment of 2 with room for 6 labels", kTen, -1, 2, 0x80, 0, 10, 2, 0},
      {"an increment giving as many labels as there is room for", kTen, -1, 1.5, 0, 0, 10, 2, 2},
      {"an increment past the maximum", kTen, -1, 12, 0, 0, 10, 2, 2},
      {"an increment of nothing", kTen, -1, 0, 0, 0, 10, 2, 2},
      {"plus infinity", kTen, 0, kInf, 0, 0, 10, 2, 2},
      {"minus infinity", kTen, 1, -kInf, 0, 0, 10, 2, 2},
      {"not a number", kTen, 0, kNaN, 0, 0, 10, 2, 2},
      {"the increment recomputed, unchanged", kTen, -2, 0, 0, 0, 10, 2, 0},
      {"logarithmic ends 0..100 repaired to 0.1..100", kLog, -2, 0, 0x80, 0.1, 100, 10, 0.1},
      {"a negative logarithmic end is ignored", kLog, 1, -5, 0, 0, 100, 100, 1},
      {"a logarithmic maximum", kLog, 0, 1000, 0x280, 0.1, 1000, 10, 0.1},
      {"a ratio of a decade", kLog, -1, 1, 0x80, 0.1, 100, 10, 0.1},
      {"a ratio past the maximum", kLog, -1, 1000, 0, 0.1, 100, 100, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const ObjID scale = ScaleOfControl(heap, c.control);
    ScaleMap* m = ScaleMapOf(heap, scale);
    ASSERT_NE(m, nullptr);
    const ScaleMap stored = *m;
    testkit::DebugCapture capture;
    int32 out = 99;
    EXPECT_EQ(SetScaleValue(heap, scale, c.which, c.value, &out), c.result);
    EXPECT_EQ(out, c.which);
    m = ScaleMapOf(heap, scale);
    EXPECT_EQ(m->firstValue, c.first);
    EXPECT_EQ(m->lastValue, c.last);
    EXPECT_EQ(m->increment, c.increment);
    EXPECT_EQ(m->start, c.start);
    if (c.which == -1 && c.result == 0) {
      EXPECT_TRUE(Debugged(capture, c.control == kLog ? "Invalid Log Increment " : "Invalid Increment "));
    }
    *m = stored;
  }
  // The fine steps: a quarter of a rotary scale's increment; on 0..10 by 2 over 200 pixels
  // (5 intervals, fewer than 200 / 25 + 2 = 10 parts of the first one) 0.25.
  const ObjID longScale = ScaleOfControl(heap, kLong);
  EXPECT_EQ(SetScaleValue(heap, longScale, -1, 2, nullptr), 0x80u);
  EXPECT_DOUBLE_EQ(ScaleMapOf(heap, longScale)->fineStep, 0.25);
  const ObjID dial = ScaleOfControl(heap, kDial);
  (void)SetScaleValue(heap, dial, -2, 0, nullptr);
  const ScaleMap* dm = ScaleMapOf(heap, dial);
  EXPECT_GT(dm->increment, 0);
  EXPECT_EQ(dm->fineStep, dm->increment * 0.25);
  // A range under half an increment counts one interval: fewer than 200 / 5 + 2 = 42 parts of
  // 0..30 are steps of 1.
  ScaleMap* lm = ScaleMapOf(heap, longScale);
  lm->increment = 30;
  EXPECT_EQ(CalcScaleFineStep(heap, longScale, 0), 1.0);

  // Markers: which 3 is the second marker (5); at 20 it moves last, number 4.
  const ObjID ramp = ScaleOfControl(heap, kRamp);
  int32 number = 0;
  EXPECT_EQ(SetScaleValue(heap, ramp, 3, 20, &number), 0x80u);
  EXPECT_EQ(number, 4);
  const ScaleMarker* mk = GetScaleMarkerData(heap, ramp, 2);
  ASSERT_NE(mk, nullptr);
  EXPECT_EQ(mk[0].value, 0);
  EXPECT_EQ(mk[1].value, 10);
  EXPECT_EQ(mk[2].value, 20);
  EXPECT_EQ(mk[2].colour, 65280u);
  // With the ends as markers an end changes too; a marker number past the array sets nothing.
  ObjHdr(heap, ramp)->flags |= 0x40000;
  EXPECT_EQ(SetScaleValue(heap, ramp, 2, -1, &number), 0x280u);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(GetScaleMarkerData(heap, ramp, 1)->value, -1);
  EXPECT_EQ(GetScaleMarkerData(heap, ramp, 0)->value, 20);
  EXPECT_EQ(SetScaleValue(heap, ramp, 5, 3, &number), 0u);
  EXPECT_EQ(GetScaleMarkerData(heap, ramp, 5), nullptr);
  EXPECT_EQ(vi.Close(), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// An auto-sized label is measured with the two ends formatted as the labels show them: along a
// horizontal scale the wider end decides.
TEST_F(ScaleSetTest, LabelCapacityMeasuresTheEndLabelsInThePinnedFont) {
  panelkit::WindowedVI vi(kLoadVI_scales, sizeof kLoadVI_scales, "qxscales");
  ASSERT_EQ(vi.Load(), kFindFoundNearby);
  ASSERT_EQ(vi.LoadPanel(), kNoErr);
  ObjHeap heap = vi.heap();
  const ObjID scale = ScaleOfControl(heap, kAuto);
  const ObjID label = OFindPart(heap, scale, kPartTickScale, 0);
  ASSERT_NE(label, 0u);
  TextRecord rec = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, label)->text);
  ASSERT_NE(rec, nullptr);
  // The width and height of a text in the label's own font, as a label shows it.
  const auto extent = [&](const char* text, bool wide) {
    TextRecord t = TDuplicate(rec, 0);
    TSetMode(t, (TGetMode(t) | 3) & ~0xCu, 0);
    EXPECT_EQ(TSetText(t, reinterpret_cast<const uInt8*>(text), uInt32(std::strlen(text))), kNoErr);
    Rect b{};
    TGetBoundsRect(t, nullptr, &b);
    TDispose(t);
    return wide ? b.right - b.left : b.bottom - b.top;
  };
  ScaleMap* m = ScaleMapOf(heap, scale);
  const int32 vertical = GetScaleLabelCapacity(heap, scale, 0);
  EXPECT_EQ(vertical, 100 / (extent("10", false) + 6) + 1);
  ObjHdr(heap, scale)->flags |= kScaleHorizontal;
  m->lastValue = 1000000;
  const int32 wide = GetScaleLabelCapacity(heap, scale, 0);
  EXPECT_EQ(wide, std::max(2, 100 / (extent("1000000", true) + 6) + 1));
  m->lastValue = 1;
  const int32 narrow = GetScaleLabelCapacity(heap, scale, 0);
  EXPECT_EQ(narrow, 100 / (extent("1", true) + 6) + 1);
  EXPECT_GT(narrow, wide);
  // While the label is edited it is measured on a copy: the text being typed stays.
  ASSERT_EQ(TSetText(rec, reinterpret_cast<const uInt8*>("7.5"), 3), kNoErr);
  HeapRoot(heap)->keyFocus = label;
  PanelObj<ScaleObject>(heap, scale)->words36[6] = 3;
  EXPECT_EQ(GetScaleLabelCapacity(heap, scale, 0), narrow);
  Handle typed = TGetText(rec);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(*typed) + 4, 3), "7.5");
  HeapRoot(heap)->keyFocus = 0;
  PanelObj<ScaleObject>(heap, scale)->words36[6] = -1;
  // Around a knob's arc: its line ticks stand 5 pixels out, each label takes the angle of its
  // half width and half height at that radius.
  const ObjID dial = ScaleOfControl(heap, kDial);
  const ScaleMap* dm = ScaleMapOf(heap, dial);
  TextRecord drec =
      reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, OFindPart(heap, dial, kPartTickScale, 0))->text);
  ASSERT_NE(drec, nullptr);
  rec = drec;
  const int32 w = std::max(extent("0.00", true), extent("100.00", true)) + 2;
  const int32 h = std::max(extent("0.00", false), extent("100.00", false)) + 2;
  const double R = dm->radius + 5;
  const double a1 = 2 * std::atan((w / 2) / (R + h / 2)), a2 = 2 * std::atan((h / 2) / (R + w / 2));
  EXPECT_EQ(GetScaleLabelCapacity(heap, dial, 1), std::max(2, int32(std::trunc(dm->angleSpan / ((a1 + a2) * 0.5)))));
  EXPECT_EQ(vi.Close(), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// Stored panels whose scale maps are damaged load, show and answer 0 to every setter, without a
// failure report.
TEST_F(ScaleSetTest, DamagedStoredMapsLoadDrawAndAreLeftAsTheyAre) {
  static const struct {
    const char* what;
    const unsigned char* bytes;
    size_t size;
  } kRows[] = {
      {"equal ends", kLoadVI_scalebad_equal, sizeof kLoadVI_scalebad_equal},
      {"kind 7", kLoadVI_scalebad_kind, sizeof kLoadVI_scalebad_kind},
      {"increment 0", kLoadVI_scalebad_incr0, sizeof kLoadVI_scalebad_incr0},
      {"a minimum that is not a number", kLoadVI_scalebad_nan, sizeof kLoadVI_scalebad_nan},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    panelkit::WindowedVI vi(r.bytes, r.size, "qxscalebad");
    ASSERT_NO_FATAL_FAILURE(vi.Open());
    panelkit::Settle(vi.host(), 100, 50);
    ObjHeap heap = vi.heap();
    const ObjID scale = ScaleOfControl(heap, 0);
    ASSERT_NE(ScaleMapOf(heap, scale), nullptr);
    const ScaleMap stored = *ScaleMapOf(heap, scale);
    testkit::DebugCapture capture;
    for (int32 which : {0, 1, -2, -1, 2}) {
      SCOPED_TRACE(which);
      int32 out = 99;
      EXPECT_EQ(SetScaleValue(heap, scale, which, 20, &out), 0u);
      EXPECT_EQ(out, which);
      EXPECT_EQ(std::memcmp(ScaleMapOf(heap, scale), &stored, sizeof stored), 0);
    }
    EXPECT_TRUE(Debugged(capture, "SetScaleValue: "));
    CloseFPWindow(heap, 0);
    EXPECT_EQ(vi.Close(), 0);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

// ---- Scales made in memory ----

constexpr uInt32 kMapAt = 64;
constexpr int32 kSpyScale = 155, kSpyOwner = 156, kSpyTick = 157;

class ScaleMemTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    ds_ = DZNewHandleClear(1024);
    ASSERT_NE(ds_, nullptr);
    PanelObj<FrontPanelObject>(p_.heap(), p_.top())->dataSpace = ds_;
  }
  void TearDown() override {
    for (ObjID l : labels_) {
      TDispose(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(p_.heap(), l)->text));
      PanelObj<LabelObject>(p_.heap(), l)->text = nullptr;
    }
    for (Handle h : handles_) DZDisposeHandle(h);
    PanelObj<FrontPanelObject>(p_.heap(), p_.top())->dataSpace = nullptr;
    DZDisposeHandle(ds_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  // A scale of the class with its map at the offset: a over the pixel pa .. b over pb.
  ObjID NewScale(int32 cls, uInt32 at, double a, double b, int16 pa, int16 pb, double inc, int16 code = -1) {
    const ObjID s = p_.NewObject(cls, Rect{0, 0, 0, 0}, int32(sizeof(ScaleObject)));
    PanelObj<ScaleObject>(p_.heap(), s)->word24 = p_.NewList({});
    PanelObj<ScaleObject>(p_.heap(), s)->mapOffset = at;
    PanelObj<ScaleObject>(p_.heap(), s)->words36[6] = -1;
    PanelObj<ScaleObject>(p_.heap(), s)->words36[7] = code;
    ScaleMap* m = MapAt(at);
    *m = ScaleMap{};
    m->firstValue = a;
    m->lastValue = b;
    m->firstPixel = pa;
    m->lastPixel = pb;
    m->increment = inc;
    m->start = std::fmin(a, b);
    m->fineStep = 0.5;
    m->multiplier = 1;
    return s;
  }
  ObjID Part(ObjID scale, int32 cls, int16 id, Rect r) {
    const ObjID part = p_.NewObject(cls, r);
    ObjHdr(p_.heap(), part)->owner = scale;
    ObjHdr(p_.heap(), part)->partId = id;
    ObjID parts = PanelObj<ScaleObject>(p_.heap(), scale)->word24;
    EXPECT_EQ(OListInsert(p_.heap(), &parts, part, kOListAppend), kNoErr);
    PanelObj<ScaleObject>(p_.heap(), scale)->word24 = parts;
    return part;
  }
  // A label part of a fixed rectangle whose text lies in a band across its middle (so that
  // the text sits level with its tick).
  ObjID Label(ObjID scale, Rect r) {
    const ObjID l = Part(scale, kClassLabel, kPartTickScale, r);
    const int16 mid = int16((r.top + r.bottom) / 2);
    Rect in{int16(mid - 8), int16(r.left + 1), int16(mid + 8), int16(r.right - 1)};
    PanelObj<LabelObject>(p_.heap(), l)->text =
        reinterpret_cast<Handle>(TNew(&in, 0, reinterpret_cast<const uInt8*>("0"), 1, 0, 0x000000, 0x1000000));
    labels_.push_back(l);
    return l;
  }
  ScaleMap* MapAt(uInt32 at) { return reinterpret_cast<ScaleMap*>(*ds_ + at); }
  panelkit::PanelBuilder p_;
  Handle ds_ = nullptr;
  std::vector<ObjID> labels_;
  std::vector<Handle> handles_;
};

// A scale whose owner says it follows another scale goes back to the linear defaults; a value
// that cannot be set redraws the value parts (oInval mode 1).
TEST_F(ScaleMemTest, FollowersResetAndUnsettableValuesRedraw) {
  panelkit::SpyClass scaleSpy(kSpyScale, kClassScale), ownerSpy(kSpyOwner, kClassCosmetic);
  const ObjID owner = p_.NewObject(kSpyOwner, Rect{0, 0, 10, 10});
  // No label part: 4 pixels a label, 16 pixels hold 5.
  const ObjID scale = NewScale(kSpyScale, kMapAt, 0, 7, 16, 0, 1, 0);
  ObjHdr(p_.heap(), scale)->owner = owner;
  EXPECT_EQ(GetScaleLabelCapacity(p_.heap(), scale, 0), 5);
  ScaleMap* m = MapAt(kMapAt);
  m->kind = 1;
  m->firstValue = 1;
  m->multiplier = 3;
  m->offset = 2;
  m->increment = 7;
  ownerSpy.Answer(oGetData, [&](const panelkit::SpyCall& c) { return c.args[0] == scale ? 1234 : 0; });
  EXPECT_EQ(SetScaleValue(p_.heap(), scale, 0, 100, nullptr), 0u);
  EXPECT_EQ(m->start, 0);
  EXPECT_EQ(m->increment, 1);
  EXPECT_EQ(m->fineStep, 0.5);
  EXPECT_EQ(m->multiplier, 1);
  EXPECT_EQ(m->offset, 0);
  EXPECT_EQ(m->kind, 0);
  EXPECT_EQ(m->firstValue, 1);  // the ends stay
  EXPECT_EQ(m->lastValue, 7);
  // Owned but not following: displayed units through multiplier and offset.
  ownerSpy.Answer(oGetData, [](const panelkit::SpyCall&) { return 0; });
  m->firstValue = 0;
  m->multiplier = 2;
  m->offset = 1;
  EXPECT_EQ(SetScaleValue(p_.heap(), scale, 0, 21, nullptr), 0x280u);  // 21 shown is 10 of data
  EXPECT_EQ(m->lastValue, 10);
  // Shown 1..21 counts by 5 (whole numbers: no 2.5), the first tick shows 5: data 2.
  EXPECT_EQ(m->increment, 2.5);
  EXPECT_EQ(m->start, 2);
  panelkit::SpyLog().clear();
  EXPECT_EQ(SetScaleValue(p_.heap(), scale, 1, kInf, nullptr), 0u);
  const auto inval = panelkit::SpyCalls(oInval);
  ASSERT_EQ(inval.size(), 1u);
  EXPECT_EQ(inval[0].object, scale);
  EXPECT_EQ(inval[0].args[0], 1u);
  // A zero multiplier cannot turn a value into data units; recomputing the increment repairs it.
  m->multiplier = 0;
  {
    testkit::DebugCapture capture;
    EXPECT_EQ(SetScaleValue(p_.heap(), scale, 0, 5, nullptr), 0u);
    EXPECT_EQ(m->lastValue, 10);
    (void)SetScaleValue(p_.heap(), scale, -2, 0, nullptr);
    EXPECT_EQ(m->multiplier, 1);
    EXPECT_TRUE(Debugged(capture, "multiplier is messed up, fixing it"));
  }
  // A start that cannot reach the minimum in 11 steps is the minimum: an offset of 1e18 leaves
  // no bits for the ends, whose first tick falls 30 below them.
  {
    testkit::DebugCapture capture;
    m->firstValue = 30;
    m->lastValue = 40;
    m->increment = 2;
    m->multiplier = 1;
    m->offset = 1e18;
    EXPECT_EQ(SetScaleValue(p_.heap(), scale, -2, 0, nullptr), 0u);
    EXPECT_EQ(m->start, 30);
    EXPECT_TRUE(Debugged(capture, "really bad start"));
  }
}

// Maps no setter may touch: each answers 0 with a debug line and leaves the map as it was.
TEST_F(ScaleMemTest, DamagedMapsAreLeftAsTheyAre) {
  const ObjID scale = NewScale(kClassScale, kMapAt, 0, 10, 100, 0, 2);
  Handle markers = DZNewHandleClear(4 + 12);
  ASSERT_NE(markers, nullptr);
  handles_.push_back(markers);
  const int32 past = 5;
  std::memcpy(*markers, &past, 4);
  static const struct {
    const char* what;
    void (*damage)(ScaleMap*, Handle);
  } kRows[] = {
      {"kind 7", [](ScaleMap* m, Handle) { m->kind = 7; }},
      {"equal ends", [](ScaleMap* m, Handle) { m->lastValue = m->firstValue; }},
      {"an end that is not a number", [](ScaleMap* m, Handle) { m->lastValue = std::nan(""); }},
      {"an infinite end", [](ScaleMap* m, Handle) { m->firstValue = HUGE_VAL; }},
      {"increment 0", [](ScaleMap* m, Handle) { m->increment = 0; }},
      {"an increment that is not a number", [](ScaleMap* m, Handle) { m->increment = std::nan(""); }},
      {"a multiplier that is not finite", [](ScaleMap* m, Handle) { m->multiplier = HUGE_VAL; }},
      {"a marker count past its array", [](ScaleMap* m, Handle h) { m->markers = h; }},
  };
  ObjHdr(p_.heap(), scale)->flags |= kScaleMarkerSpacing;
  const ScaleMap good = *MapAt(kMapAt);
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    *MapAt(kMapAt) = good;
    r.damage(MapAt(kMapAt), markers);
    const ScaleMap damaged = *MapAt(kMapAt);
    testkit::DebugCapture capture;
    for (int32 which : {0, 1, -2, -1, 2, 3}) {
      EXPECT_EQ(SetScaleValue(p_.heap(), scale, which, 4, nullptr), 0u) << which;
      EXPECT_EQ(std::memcmp(MapAt(kMapAt), &damaged, sizeof damaged), 0) << which;
    }
    EXPECT_TRUE(Debugged(capture, "SetScaleValue: "));
  }
  // The marker look-up refuses the count as well.
  MapAt(kMapAt)->markers = markers;
  EXPECT_EQ(GetScaleMarkerData(p_.heap(), scale, 2), nullptr);
  MapAt(kMapAt)->markers = nullptr;
  // A scale whose map lies past the data space: 0, nothing written.
  PanelObj<ScaleObject>(p_.heap(), scale)->mapOffset = 1020;
  EXPECT_EQ(SetScaleValue(p_.heap(), scale, 0, 4, nullptr), 0u);
}

// Four 200-pixel scales set by SetScaleValue and drawn by their own method: every major tick's
// row is the pixel of its value, every label the value formatted.
struct Drawn {
  std::vector<int16> pixels;
  std::vector<std::string> texts;
};
Drawn* gDrawn = nullptr;
uInt32 RecordMajor(ObjHeap heap, ObjID, ScaleTickRec* rec) {
  if (rec->flags & kTickMinor) return 0;
  gDrawn->pixels.push_back(rec->pixel);
  std::string text;
  if (TextRecord t = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, rec->labelPart)->text)) {
    Handle h = TGetText(t);  // {i32 length, characters}
    uInt32 n = 0;
    if (h != nullptr && *h != nullptr) std::memcpy(&n, *h, 4);
    if (n != 0) text.assign(reinterpret_cast<const char*>(*h) + 4, n);
  }
  gDrawn->texts.push_back(text);
  return 0;
}

TEST_F(ScaleMemTest, IncrementsChosenForEveryFormatAreDrawn) {
  constexpr int32 kW = 360, kH = 240, kTop = 220, kBottom = 20;
  panelkit::SpyClass tickSpy(kSpyTick, kClassCosmetic);
  tickSpy.Answer(oDraw, [](const panelkit::SpyCall& c) {
    Rect b = ObjHdr(c.heap, c.object)->bounds;
    (void)DSelectNormPen(0xFF0000, 0xFF0000);
    (void)DPaintRect(&b);
    return 0;
  });
  static const struct {
    const char* what;
    double lo, hi;
    int16 code, kind;
    int16 labelHeight;  // room for 5 labels (40), for 6 (32)
    double increment;
    std::vector<double> majors;  // in walk order: the upper end, the lower end, the interior
  } kScales[] = {
      {"decimal", 0, 7, -1, 0, 40, 2.5, {10, 0, 2.5, 5, 7.5}},
      {"hexadecimal", 0, 200, 66, 0, 40, 64, {256, 0, 64, 128, 192}},
      {"relative time", 0, 500, 200, 0, 32, 120, {600, 0, 120, 240, 360, 480}},
      {"logarithmic", 1, 100, 0, 1, 40, 10, {1000, 1, 10, 100}},
  };
  const double newMax[] = {10, 256, 600, 1000};
  const int32 objects = DHostObjectCount();
  (void)DMgrInit();
  ImageNumber port = 0;
  Rect all{0, 0, kH, kW};
  ASSERT_EQ(INewOffscreen(window_, &all, 24, &port), kNoErr);
  ISetPort(port, window_);
  (void)DSelectNormPen(0xFFFFFF, 0xFFFFFF);
  (void)DPaintRect(&all);
  std::vector<ObjID> scales;
  for (int32 i = 0; i < 4; ++i) {
    const auto& s = kScales[i];
    SCOPED_TRACE(s.what);
    const int16 left = int16(20 + 90 * i);
    const ObjID scale = NewScale(kClassScale, kMapAt + 128 * uInt32(i), s.lo, s.hi, kTop, kBottom, 1, s.code);
    ObjHdr(p_.heap(), scale)->flags = kScaleEndLabels | kScaleEndTicks | kScaleInteriorLabels | kScaleInteriorTicks;
    ObjHdr(p_.heap(), scale)->bounds = all;
    MapAt(kMapAt + 128 * uInt32(i))->kind = s.kind;
    (void)Label(scale, Rect{0, left, s.labelHeight, int16(left + 40)});
    (void)Part(scale, kSpyTick, kPartMajorTick, Rect{0, int16(left + 44), 1, int16(left + 54)});
    EXPECT_EQ(GetScaleLabelCapacity(p_.heap(), scale, 0), 200 / (s.labelHeight + 4) + 1);
    EXPECT_EQ(SetScaleValue(p_.heap(), scale, 0, newMax[i], nullptr), 0x280u);
    EXPECT_DOUBLE_EQ(MapAt(kMapAt + 128 * uInt32(i))->increment, s.increment);
    (void)RecalcScaleLayout(p_.heap(), scale);
    ObjHdr(p_.heap(), scale)->bounds = all;
    ASSERT_EQ(ScaleODrawMethod(p_.heap(), scale, nullptr, 0, kDrawNormal), 0);
    scales.push_back(scale);
  }
  const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("scale-increments"));
  for (int32 i = 0; i < 4; ++i) {
    const auto& s = kScales[i];
    SCOPED_TRACE(s.what);
    Drawn drawn;
    gDrawn = &drawn;
    (void)ComputeScaleTicks(p_.heap(), scales[size_t(i)], RecordMajor, 0, 0, 0, 0, nullptr);
    gDrawn = nullptr;
    ASSERT_EQ(drawn.pixels.size(), s.majors.size());
    std::vector<int32> rows;
    for (size_t k = 0; k < s.majors.size(); ++k) {
      int16 want = 0;
      MapValuesToPixels(p_.heap(), kMapAt + 128 * uInt32(i), 10, &s.majors[k], 8, 1, &want, 2);
      EXPECT_EQ(drawn.pixels[k], want) << k;
      char text[256];
      const int32 n = FormatNumber(&s.majors[k], 10, s.code, text, sizeof text);
      EXPECT_EQ(drawn.texts[k], std::string(text, size_t(n))) << k;
      rows.push_back(want);
    }
    // The tick column carries red exactly on the rows of the major ticks.
    const int32 column = 20 + 90 * i + 48;
    for (int32 y = 0; y < kH; ++y) {
      const bool major = std::find(rows.begin(), rows.end(), y) != rows.end();
      EXPECT_EQ(px[size_t(y * kW + column)] == 0xFF0000u, major) << y;
    }
    // Each label shows some dark text left of its tick.
    for (int32 row : rows) {
      bool ink = false;
      for (int32 y = std::max(0, row - 20); y < std::min(kH, row + 20) && !ink; ++y)
        for (int32 x = 20 + 90 * i; x < 20 + 90 * i + 40; ++x) ink |= px[size_t(y * kW + x)] == 0;
      EXPECT_TRUE(ink) << row;
    }
  }
  ISetPort(0, nullptr);
  (void)IDispose(port);
  DMgrFinish();
  EXPECT_EQ(DHostObjectCount(), objects);
}

}  // namespace
