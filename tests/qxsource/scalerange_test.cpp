// Scale ranges: setting, widening and repairing them, the fit to whole increments, the range
// of a slide that shows text items, graph grid lines drawn by the tick walk, and a label being
// edited while the walk measures and draws.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "color.h"
#include "data.h"
#include "drawmgr.h"
#include "drawport.h"
#include "findvi.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "linmap.h"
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
#include "support2.h"
#include "testkit.h"
#include "textmgr.h"
#include "window.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr uInt32 kMapAt = 64;
constexpr int32 kSpyOwner = 158, kSpySlide = 159, kSpyTick = 160;
constexpr uInt32 kLabelsAndTicks = kScaleEndLabels | kScaleEndTicks | kScaleInteriorLabels | kScaleInteriorTicks;

bool Debugged(const testkit::DebugCapture& capture, const std::string& text) {
  for (const std::string& l : capture.Lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// A string list in the application zone.
Handle Strings(const std::vector<std::string>& items) {
  Handle h = AZNewHandleClear(4);
  for (size_t i = 0; i < items.size(); ++i) {
    uInt8 s[256];
    s[0] = uInt8(items[i].size());
    std::memcpy(s + 1, items[i].data(), items[i].size());
    EXPECT_EQ(StrListInsert(h, s, int32(i)), kNoErr);
  }
  return h;
}

class ScaleRangeTest : public drawtest::ImageTableTest {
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
    for (Handle h : strings_) AZDisposeHandle(h);
    PanelObj<FrontPanelObject>(p_.heap(), p_.top())->dataSpace = nullptr;
    DZDisposeHandle(ds_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  // A scale whose map lies at kMapAt: a over the pixel pa .. b over pb, start at the lower end.
  ObjID NewScale(double a, double b, int16 pa, int16 pb, double inc, int16 kind = 0) {
    const ObjID s = p_.NewObject(kClassScale, Rect{0, 0, 0, 0}, int32(sizeof(ScaleObject)));
    PanelObj<ScaleObject>(p_.heap(), s)->word24 = p_.NewList({});
    PanelObj<ScaleObject>(p_.heap(), s)->mapOffset = kMapAt;
    PanelObj<ScaleObject>(p_.heap(), s)->words36[6] = -1;
    PanelObj<ScaleObject>(p_.heap(), s)->words36[7] = 0;
    ScaleMap* m = Map();
    *m = ScaleMap{};
    m->firstValue = a;
    m->lastValue = b;
    m->firstPixel = pa;
    m->lastPixel = pb;
    m->increment = inc;
    m->start = std::fmin(a, b);
    m->fineStep = 0.5;
    m->multiplier = 1;
    m->kind = kind;
    return s;
  }
  ObjID Part(ObjID owner, int32 cls, int16 id, Rect r) {
    const ObjID part = p_.NewObject(cls, r);
    ObjHdr(p_.heap(), part)->owner = owner;
    ObjHdr(p_.heap(), part)->partId = id;
    ObjID parts = PanelObj<ScaleObject>(p_.heap(), owner)->word24;
    EXPECT_EQ(OListInsert(p_.heap(), &parts, part, kOListAppend), kNoErr);
    PanelObj<ScaleObject>(p_.heap(), owner)->word24 = parts;
    return part;
  }
  // An auto-sized label part with a text record.
  ObjID Label(ObjID scale, const char* text) {
    const Rect r{0, 0, 14, 30};
    const ObjID l = Part(scale, kClassLabel, kPartTickScale, r);
    ObjHdr(p_.heap(), l)->flags |= 0x20000;
    Rect in = r;
    RectInset(&in, 1, 1);
    PanelObj<LabelObject>(p_.heap(), l)->text = reinterpret_cast<Handle>(
        TNew(&in, 0, reinterpret_cast<const uInt8*>(text), uInt32(std::strlen(text)), 0, 0x000000, 0x1000000));
    labels_.push_back(l);
    return l;
  }
  ScaleMap* Map() { return reinterpret_cast<ScaleMap*>(*ds_ + kMapAt); }
  void Flags(ObjID o, uInt32 f) { ObjHdr(p_.heap(), o)->flags = f; }

  panelkit::PanelBuilder p_;
  Handle ds_ = nullptr;
  std::vector<ObjID> labels_;
  std::vector<Handle> strings_;
};

TEST_F(ScaleRangeTest, RangesAreSetInTheScalesDirectionAndWidened) {
  struct Case {
    const char* name;
    double a, b;  // the stored ends
    uInt32 flags;
    double first, second;
    int32 noFit, force;
    int32 result;
    double wantA, wantB;
  };
  const uInt32 loose = kScaleLooseFit;
  // clang-format off
  const Case cases[] = {
      {"equal positive ends are widened by a tenth", 0, 10, 0, 5, 5, 0, 0, 1, 4.5, 5.5},
      {"equal negative ends, the lower first", 0, 10, 0, -5, -5, 0, 0, 1, -5.5, -4.5},
      {"equal zero ends", 0, 10, 0, 0, 0, 0, 0, 1, -1, 1},
      {"values given downwards", 0, 10, 0, 8, 2, 0, 0, 1, 2, 8},
      {"a first value not a number keeps end A", 0, 10, 0, kNaN, 20, 0, 0, 1, 0, 20},
      {"an infinite second value keeps end B", 0, 10, 0, 3, kInf, 0, 0, 1, 3, 10},
      {"a descending scale stays descending", 10, 0, 0, 2, 8, 0, 0, 1, 8, 2},
      {"the same range is no change", 0, 10, 0, 10, 0, 0, 0, 0, 0, 10},
      {"within a relative 1e-13 is the same", 0, 10, 0, 0, 10 * (1 + 1e-14), 0, 0, 0, 0, 10},
      {"loose fit widens to whole increments", 0, 20, loose, 0.5, 9.1, 0, 0, 1, 0, 10},
      {"no fit asked: the values as given", 0, 20, loose, 0.5, 9.1, 1, 0, 1, 0.5, 9.1},
      {"a rotary scale is never fitted", 0, 20, loose | kScaleRotary, 0.5, 9.1, 0, 0, 1, 0.5, 9.1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjID s = NewScale(c.a, c.b, 100, 0, 2);
    Flags(s, c.flags);
    Map()->angleSpan = kPi;
    Map()->radius = 50;
    EXPECT_EQ(SetScaleRange(p_.heap(), s, c.first, c.second, c.noFit, c.force), c.result);
    EXPECT_DOUBLE_EQ(Map()->firstValue, c.wantA);
    EXPECT_DOUBLE_EQ(Map()->lastValue, c.wantB);
    if (c.result == 1) {
      // A new increment and start for the new range; on a loose fit the ends are whole steps of it.
      const double inc = Map()->increment;
      EXPECT_GT(inc, 0);
      EXPECT_GE(Map()->start, std::fmin(c.wantA, c.wantB));
      if (c.flags == loose && c.noFit == 0) {
        EXPECT_EQ(std::fmod(Map()->firstValue, inc), 0);
        EXPECT_EQ(std::fmod(Map()->lastValue, inc), 0);
      }
    }
  }
}

TEST_F(ScaleRangeTest, TheSameRangeIsLaidOutAgainOnlyWhenForced) {
  const ObjID s = NewScale(0, 10, 100, 0, 3);
  Map()->start = 1;
  PanelObj<ScaleObject>(p_.heap(), s)->words36[5] = 77;
  EXPECT_EQ(SetScaleRange(p_.heap(), s, 0, 10, 0, 0), 0);
  EXPECT_EQ(Map()->increment, 3);  // untouched
  EXPECT_EQ(Map()->start, 1);
  EXPECT_EQ(PanelObj<ScaleObject>(p_.heap(), s)->words36[5], 77);
  EXPECT_EQ(SetScaleRange(p_.heap(), s, 0, 10, 0, 1), 0);
  // Forced: a round increment chosen anew and the major ticks recounted for it.
  const double inc = Map()->increment;
  EXPECT_NE(inc, 3);
  EXPECT_EQ(std::fmod(10, inc), 0);
  EXPECT_EQ(PanelObj<ScaleObject>(p_.heap(), s)->words36[5], int16(std::lround(10 / inc)) + 1);
}

// Maps whose increment cannot step (the increment search leaves such a map alone) or spans too
// many ticks are repaired: the span as a whole number, its ratio on a logarithmic scale.
TEST_F(ScaleRangeTest, RangesOfTooManyTicksAreRepaired) {
  struct Case {
    const char* name;
    int16 kind;
    double a, b, inc;
    double wantInc, wantStart;
  };
  // clang-format off
  const Case cases[] = {
      {"a zero increment", 0, 0, 10, 0, 10, 0},
      {"a span under 1 is its own increment", 0, 0, 0.5, 0, 0.5, 0},
      {"descending, an increment not a number", 0, 10, 0, kNaN, 10, 10},
      {"logarithmic, a zero ratio", 1, 1, 1000, 0, 999, 1},
      {"logarithmic, a span under 1 takes the ratio of the ends", 1, 1, 1.5, kNaN, 1.5, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjID s = NewScale(c.a, c.b, 0, 100, c.inc, c.kind);
    testkit::DebugCapture capture;
    EXPECT_EQ(SetScaleRange(p_.heap(), s, c.a, c.b, 1, 1), 0);
    EXPECT_DOUBLE_EQ(Map()->increment, c.wantInc);
    EXPECT_EQ(Map()->start, c.wantStart);
    EXPECT_TRUE(Debugged(capture, "min ")) << "the repair's debug line";
    // The walk over the repaired map ends.
    EXPECT_GE(PanelObj<ScaleObject>(p_.heap(), s)->words36[5], 2);
  }
  // An owner with text labels may have as many ticks as it likes.
  panelkit::SpyClass ownerSpy(kSpyOwner, kClassCosmetic);
  const ObjID owner = p_.NewObject(kSpyOwner, Rect{0, 0, 10, 10});
  Handle texts = Strings({"a", "b", "c"});
  strings_.push_back(texts);
  ownerSpy.Answer(oGetData, [&](const panelkit::SpyCall& c) {
    return c.args[1] == uInt32(kGetDataDisplay) ? int32(uintptr_t(texts)) : 0;
  });
  const ObjID s = NewScale(0, 10, 0, 100, 0);
  ObjHdr(p_.heap(), s)->owner = owner;
  EXPECT_EQ(ScaleOwnerTextLabels(p_.heap(), s), texts);
  EXPECT_EQ(SetScaleRange(p_.heap(), s, 0, 10, 1, 1), 0);
  EXPECT_EQ(Map()->increment, 0);
  // An owner answering a data address, not a list, gives no text labels.
  ownerSpy.Answer(oGetData, [&](const panelkit::SpyCall&) { return int32(uintptr_t(*ds_ + 8)); });
  EXPECT_EQ(ScaleOwnerTextLabels(p_.heap(), s), nullptr);
}

TEST_F(ScaleRangeTest, RangesFitToWholeIncrements) {
  struct Case {
    int16 kind;
    double inc, lo, hi;
    int32 result;
    double wantLo, wantHi;
  };
  // clang-format off
  const Case cases[] = {
      {0, 2, 0.5, 9.1, 1, 0, 10},
      {0, 2, 0, 10, 0, 0, 10},
      {0, 2, 0.5, 10, 0, 0, 10},
      {0, 2, -3, 3, 1, -4, 4},
      {0, 0.1, 0.05, 0.25, 1, 0, 0.3},
      {1, 10, 2, 500, 1, 1, 1000},
      {1, 10, 1, 1000, 0, 1, 1000},
      {1, 10, 1.5, 1000, 0, 1, 1000},
      {1, 10, 0.002, 0.05, 1, 0.001, 0.1},
      // Increments that cannot step and logarithmic ends below zero leave the ends.
      {0, 0, 0.5, 9.1, 0, 0.5, 9.1},
      {0, kNaN, 0.5, 9.1, 0, 0.5, 9.1},
      {1, 1, 2, 500, 0, 2, 500},
      {1, 10, -2, 500, 0, -2, 500},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << ": " << c.lo << " .. " << c.hi << " by " << c.inc);
    ScaleMap m{};
    m.kind = c.kind;
    m.increment = c.inc;
    double lo = c.lo, hi = c.hi;
    EXPECT_EQ(FitRangeToIncrement(&lo, &hi, &m), c.result);
    EXPECT_NEAR(lo, c.wantLo, 1e-12 * std::fabs(c.wantLo));
    EXPECT_NEAR(hi, c.wantHi, 1e-12 * std::fabs(c.wantHi));
  }
}

TEST_F(ScaleRangeTest, SlidesShowingTextItemsRangeOverTheirItems) {
  panelkit::SpyClass slideSpy(kSpySlide, kClassSlide);
  struct Case {
    std::vector<std::string> items;
    uInt32 slideFlags;
    double wantB;
  };
  const Case cases[] = {
      {{"one"}, 0x100000, 1},
      {{"a", "b", "c", "d", "e"}, 0x100000, 4},
      {{}, 0x100000, 1},
      {{"a", "b", "c", "d", "e"}, 0, 10},  // not showing items: the range stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items.size());
    const ObjID slide = p_.NewObject(kSpySlide, Rect{0, 0, 100, 40});
    PanelObj<ScaleObject>(p_.heap(), slide)->word24 = p_.NewList({});
    Flags(slide, c.slideFlags);
    const ObjID s = NewScale(0, 10, 100, 0, 2);
    ObjHdr(p_.heap(), s)->owner = slide;
    ObjHdr(p_.heap(), s)->partId = kPartScale;
    ObjID parts = PanelObj<ScaleObject>(p_.heap(), slide)->word24;
    ASSERT_EQ(OListInsert(p_.heap(), &parts, s, kOListAppend), kNoErr);
    PanelObj<ScaleObject>(p_.heap(), slide)->word24 = parts;
    const ObjID display = p_.NewObject(kClassNumeric, Rect{0, 0, 20, 40});
    ObjHdr(p_.heap(), display)->owner = slide;
    ObjHdr(p_.heap(), display)->partId = kPartValueDisplay;
    PanelObj<ScaleObject>(p_.heap(), display)->word24 = p_.NewList({});
    parts = PanelObj<ScaleObject>(p_.heap(), slide)->word24;
    ASSERT_EQ(OListInsert(p_.heap(), &parts, display, kOListAppend), kNoErr);
    PanelObj<ScaleObject>(p_.heap(), slide)->word24 = parts;
    const ObjID items = Part(display, kClassMultiLabel, kPartItemTexts, Rect{0, 0, 20, 40});
    Handle texts = Strings(c.items);
    strings_.push_back(texts);
    PanelObj<MultiLabelObject>(p_.heap(), items)->itemTexts = texts;
    panelkit::SpyLog().clear();
    EXPECT_EQ(SetRingScaleRange(p_.heap(), slide), 0x80);
    EXPECT_EQ(Map()->firstValue, 0);
    EXPECT_EQ(Map()->lastValue, c.wantB);
    EXPECT_EQ(panelkit::SpyCalls(oSetBounds).size(), 1u) << "the slide is laid out again";
    PanelObj<MultiLabelObject>(p_.heap(), items)->itemTexts = nullptr;
  }
}

// Grid lines across a plot rectangle at the tick walk's positions: exact pixels.
TEST_F(ScaleRangeTest, GridLinesAreDrawnAtTheTickPositions) {
  constexpr int32 kW = 40, kH = 40;
  constexpr RGBColor kGrid = 0x0000FF;
  const int32 objects = DHostObjectCount();
  (void)DMgrInit();
  RGBColor light = 0, dark = 0;
  DGet3DColors(kGrid, &light, &dark);
  const RGBColor minorColor = dark == kGrid ? light : dark;
  ASSERT_NE(minorColor, kGrid);
  struct Case {
    const char* name;
    int16 depth;
    uInt32 flags;
    uInt32 mode;
  };
  const Case cases[] = {
      {"vertical scale, majors", 24, 0, 9},
      {"vertical scale, majors and minors", 24, 0, 0x1D},
      {"horizontal scale, majors and minors", 24, kScaleHorizontal, 0x1D},
      {"black and white port, majors and minors", 1, 0, 0x1D},
  };
  // 0 .. 10 over the pixels 35 .. 5 (3 a unit), majors every 2 from 2, minors every 1.
  const auto pixel = [](double v) { return int32(35 - 3 * v); };
  const Rect plot{4, 3, 38, 36};
  const int16 offset = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool horizontal = c.flags != 0;
    const ObjID s = NewScale(0, 10, horizontal ? 5 : 35, horizontal ? 35 : 5, 2);
    Map()->start = 2;
    Map()->fineStep = 1;
    Flags(s, c.flags | kLabelsAndTicks);
    ImageNumber port = 0;
    Rect all{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &all, c.depth, &port), kNoErr);
    ISetPort(port, window_);
    (void)DSelectNormPen(kWhite, kWhite);
    (void)DPaintRect(&all);
    Rect r = plot;
    const uInt32 point = uInt32(uInt16(offset)) << 16;
    EXPECT_EQ(ComputeScaleTicks(p_.heap(), s, DrawScaleGridLine, point, uInt32(uintptr_t(&r)), c.mode, kGrid, nullptr),
              0u);
    const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
    // The lines expected: majors at 2, 4, 6, 8; minors at the odd values (the ends are the first
    // and last pixel: none there).
    std::set<int32> majors, minors;
    for (int32 v = 2; v <= 8; v += 2) majors.insert(horizontal ? 40 - pixel(v) : pixel(v));
    if (c.mode & 0x10)
      for (int32 v = 1; v <= 9; v += 2) minors.insert(horizontal ? 40 - pixel(v) : pixel(v));
    for (int32 y = 0; y < kH; ++y)
      for (int32 x = 0; x < kW; ++x) {
        uInt32 want = kWhite;
        if (!horizontal) {
          const bool across = x >= plot.left + offset && x <= plot.right - 1 + offset;
          if (across && majors.count(y)) want = c.depth == 1 ? kBlack : kGrid;
          if (across && minors.count(y)) {
            want = minorColor;
            if (c.depth == 1) want = kBlack;  // checked below as a pattern
          }
        } else {
          const bool down = y >= plot.top && y <= plot.bottom - 1;
          if (down && majors.count(x - offset)) want = kGrid;
          if (down && minors.count(x - offset)) want = minorColor;
        }
        const uInt32 got = px[size_t(y * kW + x)];
        if (c.depth == 1 && minors.count(y) && want == kBlack) continue;
        ASSERT_EQ(got, want) << "at " << x << "," << y;
      }
    if (c.depth == 1) {
      // The grey pen: every other pixel of a minor line, alternating.
      for (int32 y : minors) {
        int32 black = 0;
        for (int32 x = plot.left + offset; x <= plot.right - 1 + offset; ++x) {
          const bool b = px[size_t(y * kW + x)] == kBlack;
          black += b;
          if (x > plot.left + offset) {
            EXPECT_NE(b, px[size_t(y * kW + x - 1)] == kBlack) << x << "," << y;
          }
        }
        EXPECT_GT(black, 10);
      }
    }
    ISetPort(0, nullptr);
    (void)IDispose(port);
  }
  DMgrFinish();
  EXPECT_EQ(DHostObjectCount(), objects);
}


std::string TextOf(TextRecord t) {
  Handle h = TGetText(t);
  if (h == nullptr) return "?";
  uInt32 n = 0;
  std::memcpy(&n, *h, 4);
  return std::string(reinterpret_cast<const char*>(*h) + 4, n);
}

// A label being edited (the key focus on the scale's label part): the walk parks the live text
// record in the panel's saved-edit slot and moves a copy from label to label; a drawing walk
// draws the edited label empty and leaves the record parked while the focus stays.
TEST_F(ScaleRangeTest, ALabelBeingEditedKeepsItsLiveRecord) {
  const int32 objects = DHostObjectCount();
  (void)DMgrInit();
  ImageNumber port = 0;
  Rect all{0, 0, 120, 60};
  ASSERT_EQ(INewOffscreen(window_, &all, 24, &port), kNoErr);
  ISetPort(port, window_);
  const ObjID s = NewScale(0, 10, 105, 5, 2);
  Map()->start = 2;
  Flags(s, kLabelsAndTicks);
  ObjHdr(p_.heap(), s)->bounds = all;
  const ObjID label = Label(s, "2.5");
  LabelObject* lo = PanelObj<LabelObject>(p_.heap(), label);
  TextRecord live = reinterpret_cast<TextRecord>(lo->text);
  const Rect editRect = ObjHdr(p_.heap(), label)->bounds;
  ObjHeapHdrExtension* root = HeapRoot(p_.heap());
  ASSERT_NE(root, nullptr);
  PanelObj<ScaleObject>(p_.heap(), s)->words36[6] = 2;  // the label of value 2
  root->keyFocus = label;
  root->focusText = reinterpret_cast<Handle>(live);

  // A walk that does not draw (the bounds) parks the record and puts it back at its end.
  Rect bounds;
  CalcScaleLabelBounds(p_.heap(), s, &bounds, 0);
  EXPECT_EQ(root->stashedText, nullptr);
  EXPECT_EQ(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(p_.heap(), label)->text), live);
  EXPECT_EQ(TextOf(live), "2.5");
  EXPECT_EQ(ObjHdr(p_.heap(), label)->bounds.top, editRect.top);

  // Drawing with the focus on the label: the live record stays parked, the label drawn empty.
  ImageNumber picture = 0;
  const auto calls = panelkit::RecordDrawing(
      window_, all, [&] { (void)ODraw(p_.heap(), s, nullptr, 0, kDrawNormal); }, &picture);
  std::vector<std::string> drawn;
  for (const auto& c : calls)
    if (c.op == kOpTextDraw) drawn.push_back(TextOf(reinterpret_cast<TextRecord>(uintptr_t(c.U32(0)))));
  (void)IDispose(picture);
  // The upper end, the lower end, then 2 (edited: empty), 4, 6, 8.
  EXPECT_EQ(drawn, (std::vector<std::string>{"10", "0", "", "4", "6", "8"}));
  EXPECT_EQ(reinterpret_cast<TextRecord>(root->stashedText), live);
  TextRecord copy = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(p_.heap(), label)->text);
  EXPECT_NE(copy, live);
  EXPECT_EQ(TextOf(live), "2.5");
  EXPECT_EQ(ObjHdr(p_.heap(), label)->bounds.top, editRect.top);
  // Further walks find the slot taken and leave it.
  CalcScaleLabelBounds(p_.heap(), s, &bounds, 0);
  EXPECT_EQ(reinterpret_cast<TextRecord>(root->stashedText), live);

  // The edit's restore key (as the end of a heap text edit sends it) puts the parked record back.
  ObjReply reply{};
  reply.key.event.code = weKey;
  reply.key.event.data[4] = uInt32(uInt16(vkRestore));
  (void)OEditObjText(p_.heap(), label, &reply, 0);
  EXPECT_EQ(root->stashedText, nullptr);
  EXPECT_EQ(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(p_.heap(), label)->text), live);
  EXPECT_EQ(reinterpret_cast<TextRecord>(root->focusText), live);
  EXPECT_EQ(TextOf(live), "2.5");

  // With the focus gone from the label, a drawing walk parks the record and puts it back.
  root->keyFocus = 0;
  root->focusText = nullptr;
  (void)ODraw(p_.heap(), s, nullptr, 0, kDrawNormal);
  EXPECT_EQ(root->stashedText, nullptr);
  EXPECT_EQ(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(p_.heap(), label)->text), live);
  EXPECT_EQ(TextOf(live), "2.5");

  // No label edited: the walk leaves the label's record where it is and the slot empty.
  PanelObj<ScaleObject>(p_.heap(), s)->words36[6] = -1;
  (void)ODraw(p_.heap(), s, nullptr, 0, kDrawNormal);
  EXPECT_EQ(root->stashedText, nullptr);
  EXPECT_EQ(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(p_.heap(), label)->text), live);
  ISetPort(0, nullptr);
  (void)IDispose(port);
  DMgrFinish();
  EXPECT_EQ(DHostObjectCount(), objects);
}

// ---- Scales of a built VI in a window ----

class ScaleWindowTest : public testing::Test {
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
    const int32 portRegion = !hadPortRegion_ && gPort.clipRgn != nullptr ? 1 : 0;
    panelkit::EndWindowTest();
    EXPECT_EQ(DHostObjectCount(), objects_ + portRegion);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  static ObjID ScaleOfControl(ObjHeap heap, int32 i) {
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    const ObjID controller = OListAt(heap, elements, i);
    const ObjID control = PanelObj<FPDataControllerObject>(heap, controller)->control;
    return OFindPart(heap, control, kPartScale, 0);
  }
  static int16 Pixel(ObjHeap heap, ObjID scale, double v) {
    int16 p = 0;
    MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, scale)->mapOffset, 10, &v, 8, 1, &p, 2);
    return p;
  }
  panelkit::RunTimePictures pictures_;
  int32 objects_ = 0;
  bool hadPortRegion_ = false;
};

// Every labelled position's label rectangle and every position's tick rectangle, as the walk
// leaves them placed.
struct Placed {
  std::vector<Rect> labels, majors, minors;
};
Placed* gPlaced = nullptr;
uInt32 RecordPlaced(ObjHeap heap, ObjID, ScaleTickRec* rec) {
  if (rec->flags & kTickLabel) gPlaced->labels.push_back(ObjHdr(heap, rec->labelPart)->bounds);
  if (rec->flags & kTickMark) gPlaced->majors.push_back(ObjHdr(heap, rec->majorPart)->bounds);
  if (rec->flags & kTickMinor) gPlaced->minors.push_back(ObjHdr(heap, rec->minorPart)->bounds);
  return 0;
}

// The controls of scales_window.vi, in order.
enum { kVertical, kLogHorizontal, kKnob, kFitted };

TEST_F(ScaleWindowTest, ScalesShowTheirTicksWhereTheirValuesMap) {
  panelkit::WindowedVI vi(kLoadVI_scales_window, sizeof kLoadVI_scales_window, "qxscaleswin");
  ASSERT_NO_FATAL_FAILURE(vi.Open());
  ObjHeap heap = vi.heap();
  // The fitted slide's range is set to 0.5 .. 9.1 and shows whole increments.
  const ObjID fitted = ScaleOfControl(heap, kFitted);
  EXPECT_EQ(SetScaleRange(heap, fitted, 0.5, 9.1, 0, 0), 1);
  const ScaleMap fm = *ScaleMapOf(heap, fitted);
  EXPECT_EQ(fm.firstValue, 0);
  EXPECT_EQ(fm.lastValue, 10);
  EXPECT_EQ(std::fmod(10, fm.increment), 0);
  panelkit::Settle(vi.host(), 100, 100);
  const panelkit::Shot shot = panelkit::GrabClient(vi.host(), "scales-window");
  const Rect port = (*vi.window())->portRect;
  const auto dark = [&](int32 h, int32 v) {  // panel coordinates
    const int32 x = h - port.left, y = v - port.top;
    return x >= 0 && y >= 0 && x < shot.w && y < shot.h && shot.Dark(x, y);
  };

  // The vertical slide: majors 0, 2, .. 10 and minors at the odd values, each a row of its tick
  // column; the major column (x 35) holds majors only, the minor column (x 39) both.
  {
    const ObjID s = ScaleOfControl(heap, kVertical);
    std::set<int32> majors, minors;
    for (int32 v = 0; v <= 10; v += 2) majors.insert(Pixel(heap, s, v));
    for (int32 v = 1; v <= 9; v += 2) minors.insert(Pixel(heap, s, v));
    for (int32 y = 30; y < 170; ++y) {
      SCOPED_TRACE(y);
      EXPECT_EQ(dark(35, y), majors.count(y) == 1);
      EXPECT_EQ(dark(39, y), majors.count(y) + minors.count(y) == 1);
    }
  }
  // The horizontal logarithmic slide: decades in the major row (y 41), 2..9 per decade as well
  // in the minor row (y 44).
  {
    const ObjID s = ScaleOfControl(heap, kLogHorizontal);
    std::set<int32> majors, minors;
    for (double v : {1.0, 10.0, 100.0, 1000.0}) majors.insert(Pixel(heap, s, v));
    for (double d : {1.0, 10.0, 100.0})
      for (int32 k = 2; k <= 9; ++k) minors.insert(Pixel(heap, s, k * d));
    ASSERT_EQ(minors.size(), 24u) << "minor ticks apart from each other";
    for (int32 x = 112; x < 330; ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(dark(x, 41), majors.count(x) == 1);
      EXPECT_EQ(dark(x, 44), majors.count(x) + minors.count(x) == 1);
    }
  }
  // Labels of every scale never overlap; the knob's line ticks start on its arc.
  for (int32 c : {kVertical, kLogHorizontal, kKnob, kFitted}) {
    SCOPED_TRACE(c);
    const ObjID s = ScaleOfControl(heap, c);
    Placed placed;
    gPlaced = &placed;
    (void)ComputeScaleTicks(heap, s, RecordPlaced, 0, 0, 0, 0, nullptr);
    gPlaced = nullptr;
    EXPECT_GE(placed.labels.size(), 2u);
    for (size_t i = 0; i < placed.labels.size(); ++i)
      for (size_t j = i + 1; j < placed.labels.size(); ++j) {
        Rect a = placed.labels[i], b = placed.labels[j];
        RectInset(&a, 1, 1);
        RectInset(&b, 1, 1);
        EXPECT_FALSE(RectSect(&a, &b, nullptr)) << i << " and " << j;
      }
    if (c != kKnob) continue;
    const ScaleMap m = *ScaleMapOf(heap, s);
    ASSERT_EQ(placed.majors.size(), 6u);  // 100, 0, 20, 40, 60, 80
    for (const Rect& t : placed.majors) {
      // The corner nearest the centre lies on the arc; the tick's own pixels are drawn.
      const double dx0 = std::fabs(t.left - m.centreH) < std::fabs(t.right - 1 - m.centreH) ? t.left : t.right - 1;
      const double dy0 = std::fabs(t.top - m.centreV) < std::fabs(t.bottom - 1 - m.centreV) ? t.top : t.bottom - 1;
      const double r = std::hypot(dx0 - m.centreH, dy0 - m.centreV);
      EXPECT_NEAR(r, m.radius, 1.5) << t.top << "," << t.left;
      int32 ink = 0;
      for (int32 y = t.top; y < t.bottom; ++y)
        for (int32 x = t.left; x < t.right; ++x) ink += dark(x, y);
      EXPECT_GE(ink, 4) << t.top << "," << t.left;
    }
  }
  // The fitted slide's ends 0 and 10 show at their pixels in its major column (x 355).
  {
    const ObjID s = ScaleOfControl(heap, kFitted);
    EXPECT_TRUE(dark(355, Pixel(heap, s, 0)));
    EXPECT_TRUE(dark(355, Pixel(heap, s, 10)));
    EXPECT_FALSE(dark(355, Pixel(heap, s, 10) - 2));
  }
  CloseFPWindow(heap, 0);
  EXPECT_EQ(vi.Close(), 0);
}

// Stored maps no setter could use load, show in a window and are repaired by a new range.
TEST_F(ScaleWindowTest, DamagedStoredMapsAreRepairedByANewRange) {
  static const struct {
    const char* what;
    const unsigned char* bytes;
    size_t size;
    double first, second;
  } kRows[] = {
      {"increment 0", kLoadVI_scalebad_incr0, sizeof kLoadVI_scalebad_incr0, 0, 10},
      {"ends 1e300 .. -1e300", kLoadVI_scalebad_huge, sizeof kLoadVI_scalebad_huge, kNaN, 5},
      {"a logarithmic scale with a negative end", kLoadVI_scalebad_logneg, sizeof kLoadVI_scalebad_logneg, kNaN,
       kNaN},
      {"a minimum that is not a number", kLoadVI_scalebad_nan, sizeof kLoadVI_scalebad_nan, kNaN, kNaN},
      {"equal ends", kLoadVI_scalebad_equal, sizeof kLoadVI_scalebad_equal, kNaN, kNaN},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    panelkit::WindowedVI vi(r.bytes, r.size, "qxscalerange");
    ASSERT_NO_FATAL_FAILURE(vi.Open());
    panelkit::Settle(vi.host(), 100, 50);
    ObjHeap heap = vi.heap();
    const ObjID scale = ScaleOfControl(heap, 0);
    ASSERT_NE(ScaleMapOf(heap, scale), nullptr);
    (void)SetScaleRange(heap, scale, r.first, r.second, 0, 1);
    const ScaleMap m = *ScaleMapOf(heap, scale);
    // A range that shows: finite, apart, an increment that steps through it in bounded ticks.
    EXPECT_TRUE(std::isfinite(m.firstValue) && std::isfinite(m.lastValue));
    EXPECT_NE(m.firstValue, m.lastValue);
    if (m.kind == 0) {
      EXPECT_GT(m.increment, 0);
      EXPECT_LE(std::fabs((m.lastValue - m.firstValue) / m.increment), 1000);
    } else {
      EXPECT_GT(std::fmin(m.firstValue, m.lastValue), 0);
      EXPECT_GT(m.increment, 1);
    }
    EXPECT_GE(PanelObj<ScaleObject>(heap, scale)->words36[5], 2);
    panelkit::Settle(vi.host(), 50, 50);
    CloseFPWindow(heap, 0);
    EXPECT_EQ(vi.Close(), 0);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

}  // namespace
