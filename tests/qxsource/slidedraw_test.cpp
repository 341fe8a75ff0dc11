// Slides and knobs: the layout of needles and fills for values, the data each part is drawn
// with, the housing cache, and the pixels of a needle moved through the cache.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "FONTMGR.h"
#include "attrsupp.h"
#include "blink.h"
#include "datatype.h"
#include "drawmgr.h"
#include "filemgr.h"
#include "image.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldraw.h"
#include "resource.h"
#include "scale.h"
#include "size.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

using panelkit::SpyClass;

constexpr int32 kW = 140, kH = 120;
constexpr int32 kSpyPart = 153;
constexpr uInt32 kMapAt = 64, kValueAt = 176;
constexpr uInt32 kGround = 0x808080, kFrameColor = 0xC0C0C0, kNeedleColor = 0xFF0000, kFillColor = 0x0000FF;
constexpr double kPi = 3.14159265358979323846;
constexpr uInt32 kTipLeft = 0x2000000, kTipBottom = 0x1000000;

using Bytes = std::vector<uint8_t>;
Bytes Desc(uint8_t code, Bytes body = {}) {
  Bytes b(4 + body.size(), 0);
  b[0] = uint8_t(b.size());
  b[2] = code;
  for (size_t i = 0; i < body.size(); ++i) b[4 + i] = body[i];
  return b;
}
// A cluster of n doubles.
Bytes DoubleCluster(int n) {
  Bytes body{uint8_t(n), 0};
  for (int i = 0; i < n; ++i)
    for (uint8_t byte : Desc(kTDDbl)) body.push_back(byte);
  return Desc(kTDCluster, body);
}

// What a spy part received with oDraw.
struct Drawn {
  int16 id;
  int16 ordinal;
  const void* data;
  int32 word;  // the 16-bit word at data, -1 without data
};

class SlideTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    Fill(kGround);
    HeapRoot(p_.heap())->contentRect = Rect{0, 0, kH, kW};
    // A data space with room for the scale map and the values.
    ds_ = DZNewHandleClear(256);
    ASSERT_NE(ds_, nullptr);
    PanelObj<FrontPanelObject>(p_.heap(), p_.top())->dataSpace = ds_;
    // Each spy part paints its bounds in the colour of its id and records its data.
    spy_.Answer(oDraw, [this](const panelkit::SpyCall& c) {
      const PanelObjHeader* h = ObjHdr(c.heap, c.object);
      const void* p = reinterpret_cast<const void*>(uintptr_t(c.args[0]));
      int16 w = -1;
      if (p != nullptr) std::memcpy(&w, p, 2);
      drawn_.push_back(Drawn{h->partId, h->ordinal, p, p != nullptr ? w : -1});
      const uInt32 color = h->partId == kPartFrame       ? kFrameColor
                           : h->partId == kPartNeedle    ? kNeedleColor
                           : h->partId == kPartSlideFill ? kFillColor
                                                         : 0;
      if (color != 0) {
        Rect b = h->bounds;
        (void)DSelectNormPen(color, color);
        (void)DPaintRect(&b);
      }
      return 0;
    });
    // Parts take the rectangle they are given, as cosmetics do.
    spy_.Answer(oSetBounds, [](const panelkit::SpyCall& c) {
      if (const Rect* r = reinterpret_cast<const Rect*>(uintptr_t(c.args[0]))) ObjHdr(c.heap, c.object)->bounds = *r;
      return 0;
    });
  }
  void TearDown() override {
    for (ObjID s : slides_)
      if (ImageNumber img = ImageNumber(PanelObj<SlideObject>(p_.heap(), s)->housingImage)) (void)IDispose(img);
    PanelObj<FrontPanelObject>(p_.heap(), p_.top())->dataSpace = nullptr;
    DZDisposeHandle(ds_);
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  void Fill(uInt32 c) {
    Rect all{0, 0, kH, kW};
    (void)DSelectNormPen(c, c);
    (void)DPaintRect(&all);
  }
  ScaleMap* Map() { return reinterpret_cast<ScaleMap*>(*GetFPDataSpace(p_.heap()) + kMapAt); }
  void* Value() { return *GetFPDataSpace(p_.heap()) + kValueAt; }
  void SetValues(std::initializer_list<double> vs) {
    int i = 0;
    for (double v : vs) std::memcpy(static_cast<uInt8*>(Value()) + 8 * i++, &v, 8);
  }
  void Type(ObjID o, const Bytes& desc) {
    const TypeID id = AddTypeDesc(p_.heap(), reinterpret_cast<const TypeDescriptor*>(desc.data()));
    ASSERT_NE(id, 0);
    PanelObj<DataDisplayObject>(p_.heap(), o)->typeId = uInt32(id);
  }
  // A slide (or knob) of doubles 0 .. 10 over the pixels first .. last, with a scale part whose
  // map lies in the panel's data space; the frame is its last part (drawn first).
  ObjID NewSlide(int32 cls, Rect bounds, int16 firstPixel, int16 lastPixel, bool horizontal) {
    const ObjID s = Obj(cls, 0, 0, 0, bounds);
    slides_.push_back(s);
    if (horizontal) ObjHdr(p_.heap(), s)->flags |= 0x200000;
    Type(s, Desc(kTDDbl));
    const ObjID scale = Obj(kClassScale, s, kPartScale, 0, Rect{0, 0, 0, 0});
    PanelObj<ScaleObject>(p_.heap(), scale)->mapOffset = kMapAt;
    ScaleMap* m = Map();
    *m = ScaleMap{};
    m->firstValue = 0;
    m->lastValue = 10;
    m->multiplier = 1;
    m->firstPixel = firstPixel;
    m->lastPixel = lastPixel;
    return s;
  }
  // An object of the class with its header (and, for a control, an empty parts list); a part is
  // appended to its owner's parts list.
  ObjID Obj(int32 cls, ObjID owner, int16 partId, int16 ordinal, Rect r) {
    ObjHeap h = p_.heap();
    const int32 size = cls == kSpyPart ? int32(sizeof(CosmeticObject)) : int32(gObjClassTable[cls]->instanceSize);
    ObjID o = ObjNew(h, size, cls);
    PanelObjHeader* hd = ObjHdr(h, o);
    hd->owner = owner;
    hd->partId = partId;
    hd->ordinal = ordinal;
    hd->bounds = r;
    if (owner == 0) PanelObj<DataDisplayObject>(h, o)->parts = ObjNew(h, 4, kClassList);
    if (owner != 0) {
      ObjID parts = PanelObj<DataDisplayObject>(h, owner)->parts;
      EXPECT_EQ(OListInsert(h, &parts, o, kOListAppend), kNoErr);
      PanelObj<DataDisplayObject>(h, owner)->parts = parts;
    }
    return o;
  }
  ObjID Part(ObjID owner, int16 id, int16 ordinal, Rect r) { return Obj(kSpyPart, owner, id, ordinal, r); }
  Rect BoundsOf(ObjID o) { return ObjHdr(p_.heap(), o)->bounds; }
  std::vector<uInt32> Pixels() { return drawtest::ReadPort(kW, kH); }
  void Save(const char* name) {
    panelkit::OffscreenDIB shot(kW, kH);
    BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
    EXPECT_TRUE(shot.Save(name));
  }
  std::vector<int16> DrawnIds() const {
    std::vector<int16> ids;
    for (const Drawn& d : drawn_) ids.push_back(d.id);
    return ids;
  }

  SpyClass spy_{kSpyPart, kClassCosmetic};
  panelkit::VIPanel p_;
  ImageNumber port_ = 0;
  Handle ds_ = nullptr;
  int32 objects_ = 0;
  std::vector<Drawn> drawn_;
  std::vector<ObjID> slides_;
};

// A vertical slide (value 0 at pixel 90, 10 at pixel 10): the needle is centred on the value's
// pixel, a missing value places it at the value 0, and equal old and new values move nothing.
TEST_F(SlideTest, NeedleFollowsTheValue) {
  const ObjID s = NewSlide(kClassSlide, Rect{0, 0, 100, 40}, 90, 10, false);
  const ObjID needle = Part(s, kPartNeedle, 0, Rect{0, 5, 10, 35});
  static constexpr struct Case {
    bool old, now;
    double before, after;
    int16 top;     // the needle's top afterwards
    bool changed;  // the old and new areas were taken in
    // clang-format off
  } kCases[] = {
      {false, true, 0, 5, 45, true},       // centre 50, half height 5
      {false, false, 0, 0, 85, true},      // no data: the value 0 at pixel 90
      {true, true, 3, 3, 85, false},       // equal values: nothing changes
      {true, true, 2, 10, 5, true},        // the high end
      {true, true, 10, 20, 5, false},      // clamped to the end, same element bytes differ but same place
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.after);
    double before = c.before, after = c.after;
    const Rect was = BoundsOf(needle);
    const int32 r = OLayoutParts(p_.heap(), s, c.old ? &before : nullptr, c.now ? &after : nullptr, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(BoundsOf(needle).top, c.top);
    EXPECT_EQ(BoundsOf(needle).bottom, c.top + 10);
    EXPECT_EQ(BoundsOf(needle).left, 5);
    EXPECT_EQ(BoundsOf(needle).right, 35);
    const Rect now = BoundsOf(needle);
    if (!c.changed) { EXPECT_TRUE(RectEqual(&was, &now)); }
  }
  // Mode bits other than 1, 2 and 4 are refused.
  testkit::ClearAlerts();
  EXPECT_EQ(OLayoutParts(p_.heap(), s, nullptr, nullptr, 8), 0);
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
}

// Fills of a horizontal slide (value 0 at pixel 10, 10 at pixel 110): from the low end, from the
// high end, from the neighbouring needle, and held at the low end below the scale.
TEST_F(SlideTest, FillsRunFromTheirBase) {
  static constexpr struct Case {
    uInt32 flags;
    double v0, v1;
    int16 left0, right0, left1, right1;
    // clang-format off
  } kCases[] = {
      {0, 2, 6, 10, 31, 10, 71},               // both from the low end
      {0x400000, 2, 6, 30, 111, 70, 111},      // both from the high end
      {0x800000, 2, 6, 10, 31, 30, 71},        // the higher one from the lower needle
      {0x800000 | 0x400000, 2, 6, 30, 71, 70, 111},  // the lower one from the higher needle
      {0, -5, 20, 10, 11, 10, 111},            // held inside the scale's ends
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flags);
    const ObjID s = NewSlide(kClassSlide, Rect{0, 0, 40, 120}, 10, 110, true);
    Type(s, DoubleCluster(2));
    ObjID fills[2];
    for (int16 k = 0; k < 2; ++k) {
      (void)Part(s, kPartNeedle, k, Rect{0, 0, 10, 6});
      fills[k] = Part(s, kPartSlideFill, k, Rect{int16(12 + 10 * k), 0, int16(18 + 10 * k), 0});
      ObjHdr(p_.heap(), fills[k])->flags |= c.flags;
    }
    SetValues({c.v0, c.v1});
    (void)OLayoutParts(p_.heap(), s, nullptr, Value(), 0);
    EXPECT_EQ(BoundsOf(fills[0]).left, c.left0);
    EXPECT_EQ(BoundsOf(fills[0]).right, c.right0);
    EXPECT_EQ(BoundsOf(fills[1]).left, c.left1);
    EXPECT_EQ(BoundsOf(fills[1]).right, c.right1);
    EXPECT_EQ(BoundsOf(fills[1]).top, 22);  // across the axis the fill keeps its place
  }
}

// A knob's needle spans from the centre to the value's arc point, with the tip flags saying
// which corner the tip is; straight up it is one pixel wide.
TEST_F(SlideTest, KnobNeedleSpansCentreToTip) {
  const ObjID k = NewSlide(kClassKnob, Rect{0, 0, 100, 100}, 0, 0, false);
  ObjHdr(p_.heap(), OFindPart(p_.heap(), k, kPartScale, 0))->flags |= kScaleRotary;
  ScaleMap* m = Map();
  m->centreV = 50;
  m->centreH = 50;
  m->radius = 40;
  m->angleSpan = 2 * kPi * 0.75;
  m->startAngle = kPi / 2;
  PanelObj<KnobObject>(p_.heap(), k)->needleRadius = 30;
  const ObjID needle = Part(k, kPartNeedle, 0, Rect{0, 0, 1, 1});
  double v = 0;
  (void)OLayoutParts(p_.heap(), k, nullptr, &v, 0);
  const Rect up = BoundsOf(needle);
  EXPECT_EQ(up.top, 20);
  EXPECT_EQ(up.bottom, 51);
  EXPECT_EQ(up.left, 50);
  EXPECT_EQ(up.right, 51);
  EXPECT_EQ(ObjHdr(p_.heap(), needle)->flags & (kTipLeft | kTipBottom), 0u);
  // Around the arc: the corner the flags name is the arc point, the opposite one the centre.
  for (double value : {1.0, 3.0, 5.0, 7.0, 9.0, 10.0}) {
    SCOPED_TRACE(value);
    (void)OLayoutParts(p_.heap(), k, nullptr, &value, 0);
    Point tip;
    ValueToArcPoint(p_.heap(), kMapAt, kTDDbl, 30, &value, &tip);
    const Rect r = BoundsOf(needle);
    const uInt32 f = ObjHdr(p_.heap(), needle)->flags;
    EXPECT_EQ((f & kTipLeft) ? r.left : r.right - 1, tip.h);
    EXPECT_EQ((f & kTipBottom) ? r.bottom - 1 : r.top, tip.v);
    EXPECT_EQ((f & kTipLeft) ? r.right - 1 : r.left, 50);
    EXPECT_EQ((f & kTipBottom) ? r.top : r.bottom - 1, 50);
    EXPECT_EQ(PtQuadrant(tip, Point{50, 50}), (f & kTipLeft) ? ((f & kTipBottom) ? 3 : 2) : ((f & kTipBottom) ? 4 : 1));
  }
}

TEST_F(SlideTest, QuadrantsAndNeedleLooks) {
  static constexpr struct Q {
    int16 v, h;
    int16 quadrant;
  } kQ[] = {{10, 60, 1}, {10, 50, 1}, {50, 60, 4}, {50, 50, 4}, {90, 50, 4}, {10, 40, 2}, {50, 40, 2}, {90, 40, 3}};
  for (const Q& q : kQ) EXPECT_EQ(PtQuadrant(Point{q.v, q.h}, Point{50, 50}), q.quadrant) << q.v << "," << q.h;

  static constexpr struct Look {
    int32 cls;
    bool cluster, indicator;
    int16 ordinal;  // the current needle is 1
    uInt32 tip;
    int32 look;
    // clang-format off
  } kLooks[] = {
      {kClassSlide, true, false, 0, 0, 1},  {kClassSlide, true, false, 1, 0, 0}, {kClassSlide, true, true, 0, 0, 0},
      {kClassSlide, false, false, 0, 0, 0}, {kClassKnob, true, false, 1, 0, 0},  {kClassKnob, true, false, 0, 0, 1},
      {kClassKnob, false, false, 1, 0, 1},  {kClassKnob, true, true, 1, 0, 1},
      {kClassKnob, true, false, 1, kTipBottom, 2}, {kClassKnob, false, false, 0, kTipLeft, 3},
      {kClassKnob, false, false, 0, kTipLeft | kTipBottom, 1},
  };
  // clang-format on
  for (const Look& l : kLooks) {
    SCOPED_TRACE(testing::Message() << l.cls << " " << l.cluster << l.indicator << " " << l.ordinal << " " << l.tip);
    const ObjID s = NewSlide(l.cls, Rect{0, 0, 10, 10}, 0, 10, false);
    if (l.cluster) Type(s, DoubleCluster(2));
    if (l.indicator) ObjHdr(p_.heap(), s)->flags |= kObjIndicator;
    PanelObj<SlideObject>(p_.heap(), s)->needleIndex = 1;
    const ObjID n = Part(s, kPartNeedle, l.ordinal, Rect{0, 0, 5, 5});
    ObjHdr(p_.heap(), n)->flags |= l.tip;
    EXPECT_EQ(SlidePartDrawStyle(p_.heap(), s, n), l.look);
  }
}

// The data each part is drawn with, parts from the last to the first; a redraw from part 23
// starts at the first needle or fill and leaves the frame and the scale alone.
TEST_F(SlideTest, PartsGetTheirData) {
  const ObjID s = NewSlide(kClassSlide, Rect{0, 0, 100, 60}, 90, 10, false);
  Type(s, DoubleCluster(2));
  PanelObj<SlideObject>(p_.heap(), s)->needleIndex = 1;
  const ObjID display1 = Part(s, kPartValueDisplay, 1, Rect{0, 40, 10, 60});
  (void)Part(s, kPartValueDisplay, 0, Rect{10, 40, 20, 60});
  const ObjID arrow = Part(s, 6, 0, Rect{0, 0, 5, 5});
  (void)Part(s, 7, 0, Rect{5, 0, 10, 5});
  (void)Part(s, kPartNeedle, 0, Rect{0, 5, 10, 35});
  (void)Part(s, kPartNeedle, 1, Rect{0, 5, 10, 35});
  (void)Part(s, kPartSlideFill, 0, Rect{0, 15, 0, 25});
  // An overlapped frame: no housing cache, each part drawn once.
  ObjHdr(p_.heap(), Part(s, kPartFrame, 0, Rect{0, 0, 100, 40}))->flags |= kObjOverlapped;
  SetValues({2, 6});
  gCurrTrack = CurrTrack{p_.heap(), arrow, 1};
  (void)ODraw(p_.heap(), s, Value(), 0, kDrawNormal);
  gCurrTrack = CurrTrack{nullptr, 0, 0};
  const std::vector<int16> order{kPartFrame, kPartSlideFill,    kPartNeedle,      kPartNeedle, 7,
                                 6,          kPartValueDisplay, kPartValueDisplay};
  ASSERT_EQ(DrawnIds(), order);
  EXPECT_EQ(drawn_[1].data, nullptr);  // the fill: no data
  EXPECT_EQ(drawn_[2].word, 0);        // needle 1 is the current one
  EXPECT_EQ(drawn_[3].word, 1);        // needle 0 of several on a control
  EXPECT_EQ(drawn_[4].word, 0);        // arrow 7 not pressed
  EXPECT_EQ(drawn_[5].word, 1);        // arrow 6 pressed
  EXPECT_EQ(drawn_[6].data, Value());  // display 0: element 0
  EXPECT_EQ(drawn_[7].data, static_cast<uInt8*>(Value()) + 8);
  ASSERT_EQ(ObjHdr(p_.heap(), display1)->ordinal, 1);
  // Without a value the displays get none.
  drawn_.clear();
  (void)ODraw(p_.heap(), s, nullptr, 0, kDrawNormal);
  ASSERT_EQ(drawn_.size(), order.size());
  EXPECT_EQ(drawn_[6].data, nullptr);
  EXPECT_EQ(drawn_[7].data, nullptr);
  // From part 23: the needles, fills and everything in front of them, not the frame.
  drawn_.clear();
  SlideDrawContents(p_.heap(), s, Value(), kPartNeedle, kDrawNormal, 1);
  EXPECT_EQ(DrawnIds(), std::vector<int16>(order.begin() + 1, order.end()));
  // A blink redraw draws only the current needle's blinkable parts.
  drawn_.clear();
  SlideDrawContents(p_.heap(), s, Value(), 0, kDrawBlinkOn, 0);
  for (const Drawn& d : drawn_) {
    EXPECT_EQ(d.ordinal, 1) << d.id;
    EXPECT_TRUE(d.id == kPartNeedle || d.id == kPartValueDisplay || d.id == kPartSlideFill) << d.id;
  }
  EXPECT_FALSE(drawn_.empty());
}

// The housing cache: made on the first draw over the frame and filled with it, reused while
// valid, remade at a new depth; moving the needle by layout copies the housing back over the
// old place, and the result equals a full draw at the new value pixel for pixel.
TEST_F(SlideTest, HousingCacheAndNeedleMove) {
  const ObjID s = NewSlide(kClassSlide, Rect{10, 10, 110, 50}, 90, 10, false);
  const ObjID needle = Part(s, kPartNeedle, 0, Rect{0, 15, 10, 45});
  const ObjID frame = Part(s, kPartFrame, 0, Rect{10, 10, 110, 50});
  auto frameDraws = [&] {
    int32 n = 0;
    for (const Drawn& d : drawn_) n += d.id == kPartFrame;
    return n;
  };
  SetValues({5});
  (void)ODraw(p_.heap(), s, Value(), 0, kDrawNormal);
  const ImageNumber housing = ImageNumber(PanelObj<SlideObject>(p_.heap(), s)->housingImage);
  ASSERT_NE(housing, 0);
  EXPECT_EQ(frameDraws(), 2);  // into the cache and onto the port
  EXPECT_EQ(ObjHdr(p_.heap(), s)->flags & kSlideImageStale, 0u);
  Rect hb, fb = BoundsOf(frame);
  (void)IGetBounds(housing, &hb);
  EXPECT_TRUE(RectEqual(&hb, &fb));
  drawn_.clear();
  (void)ODraw(p_.heap(), s, Value(), 0, kDrawNormal);
  EXPECT_EQ(frameDraws(), 1);
  EXPECT_EQ(PanelObj<SlideObject>(p_.heap(), s)->housingImage, uInt32(housing));

  // Move the needle from 5 to 8: only the needle is drawn, the old place comes from the cache.
  drawn_.clear();
  double before = 5;
  SetValues({8});
  EXPECT_EQ(OLayoutParts(p_.heap(), s, &before, Value(), 1), 0);
  EXPECT_EQ(DrawnIds(), std::vector<int16>{kPartNeedle});
  EXPECT_EQ(BoundsOf(needle).top, 21);  // pixel 26, half height 5
  const std::vector<uInt32> moved = Pixels();
  for (int32 y = 0; y < kH; ++y)
    for (int32 x = 0; x < kW; ++x) {
      const bool inFrame = x >= 10 && x < 50 && y >= 10 && y < 110;
      const bool inNeedle = x >= 15 && x < 45 && y >= 21 && y < 31;
      const uInt32 want = inNeedle ? kNeedleColor : inFrame ? kFrameColor : kGround;
      ASSERT_EQ(moved[size_t(y * kW + x)], want) << x << "," << y;
    }
  Save("slide-needle-moved");
  Fill(kGround);
  (void)ODraw(p_.heap(), s, Value(), 0, kDrawNormal);
  EXPECT_EQ(Pixels(), moved);

  // An overlapped frame cannot be drawn over: the areas are invalidated instead.
  ObjHdr(p_.heap(), frame)->flags |= kObjOverlapped;
  drawn_.clear();
  before = 8;
  SetValues({2});
  EXPECT_EQ(OLayoutParts(p_.heap(), s, &before, Value(), 1), 0x20000);
  EXPECT_TRUE(drawn_.empty());
  ObjHdr(p_.heap(), frame)->flags &= ~kObjOverlapped;

  // A port of another depth: the cache is remade at that depth and filled again.
  ImageNumber deep = 0;
  Rect r{0, 0, kH, kW};
  ASSERT_EQ(INewOffscreen(window_, &r, 8, &deep), kNoErr);
  ISetPort(deep, window_);
  drawn_.clear();
  (void)ODraw(p_.heap(), s, Value(), 0, kDrawNormal);
  EXPECT_EQ(frameDraws(), 2);
  EXPECT_EQ(IGetDepth(ImageNumber(PanelObj<SlideObject>(p_.heap(), s)->housingImage)), DGetDepth());
  ISetPort(port_, window_);
  (void)IDispose(deep);
  // Unloading the slide frees its cache.
  (void)OUnload(p_.heap(), s);
  EXPECT_EQ(PanelObj<SlideObject>(p_.heap(), s)->housingImage, 0u);
}

// The doit to a needle's display: the path leads to the part, command 15 carries the record with
// the whole text selected; a display that keeps the key answers for itself, and the needle
// becomes the current one.
TEST_F(SlideTest, FocusOnANeedleDisplay) {
  const ObjID s = NewSlide(kClassSlide, Rect{0, 0, 100, 60}, 90, 10, false);
  Type(s, DoubleCluster(2));
  (void)Part(s, kPartNeedle, 0, Rect{0, 5, 10, 35});
  const ObjID display = Part(s, kPartValueDisplay, 1, Rect{0, 40, 10, 60});
  std::vector<ObjPathFrame> seen;
  int32 command = 0;
  uInt32 selEnd = 0;
  spy_.Answer(oDoit, [&](const panelkit::SpyCall& c) {
    const auto* f = reinterpret_cast<const ObjPathFrame*>(uintptr_t(c.args[0]));
    seen.assign(f - 1, f + 2);
    command = int32(c.args[1]);
    selEnd = reinterpret_cast<const ObjReply*>(uintptr_t(c.args[2]))->key.selEnd;
    return int32(kResGoOn);
  });
  ObjPathFrame path[4] = {};
  ObjReply record{};
  EXPECT_EQ(SlideFocusNeedle(p_.heap(), s, 1, path, &record, 0), int32(kResGoOn));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].object, s);
  EXPECT_EQ(seen[0].state, uInt32(kPathToPart));
  EXPECT_EQ(seen[0].index, 2u);  // scale, needle, display
  EXPECT_EQ(seen[1].object, display);
  EXPECT_EQ(seen[1].kind, kKindDDO);
  EXPECT_EQ(seen[1].state, uInt32(kPathEnd));
  EXPECT_EQ(seen[2].kind, 0u);
  EXPECT_EQ(command, int32(kCmdText));
  EXPECT_EQ(record.key.selStart, 0u);
  EXPECT_EQ(selEnd, 0x7FFFFFFFu);
  EXPECT_EQ(PanelObj<SlideObject>(p_.heap(), s)->needleIndex, 1u);
  // No display of that ordinal: nothing is sent, the needle is still selected (pinned to 1).
  seen.clear();
  EXPECT_EQ(ODoitToPart(p_.heap(), s, kPartValueDisplay, 0, path, &record), 0);
  EXPECT_TRUE(seen.empty());
  PanelObj<SlideObject>(p_.heap(), s)->needleIndex = 0;
  (void)SlideFocusNeedle(p_.heap(), s, 5, path, &record, 0);
  EXPECT_EQ(PanelObj<SlideObject>(p_.heap(), s)->needleIndex, 1u);
}

// Menu 77 of the run-time menu table checks "Valid Path" or "Not a Path" by the path control's
// value, read through its data controller.
TEST_F(SlideTest, PathValidityMenuFollowsTheValue) {
  MenuHandle menu = nullptr;
  ASSERT_EQ(LMNewListMenu(&menu, reinterpret_cast<ConstPStr>("\x12Path Validity Base"), 77), kNoErr);
  ASSERT_EQ(LMInsertItem(menu, reinterpret_cast<ConstPStr>("\x0aValid Path"), 0, nullptr, 0, -1, 0), kNoErr);
  ASSERT_EQ(LMInsertItem(menu, reinterpret_cast<ConstPStr>("\x0aNot a Path"), 1, nullptr, 0, -1, 0), kNoErr);
  MenuHandle kept = GetMenuByID(77);
  SetMenuByID(77, menu);
  ObjHeap h = p_.heap();
  const ObjID dco = ObjNew(h, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
  const ObjID path = Obj(kClassPath, 0, 0, 0, Rect{0, 0, 20, 80});
  ObjHdr(h, path)->owner = dco;
  Type(path, Desc(kTDPath));
  PanelObj<FPDataControllerObject>(h, dco)->control = path;
  PanelObj<FPDataControllerObject>(h, dco)->itemOffset = 100;
  PanelObj<FPDataControllerObject>(h, dco)->dco.typeId = PanelObj<DataDisplayObject>(h, path)->typeId;
  auto checked = [&](int32 item) {
    MenuItemInfo info{};
    MGetItemInfo(menu, item, &info);
    return info.checked != 0;
  };
  Path valid = nullptr;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>("C:\\a"), 4, &valid), kNoErr);
  Path bad = FNotAPath(nullptr);
  for (Path p : {valid, bad, valid}) {
    std::memcpy(*ds_ + 104, &p, sizeof p);
    PreparePathValidityMenu(h, path);
    EXPECT_EQ(checked(1), p == valid);
    EXPECT_EQ(checked(2), p != valid);
  }
  SetMenuByID(77, kept);
  MDisposeMenu(menu);
  FDisposePath(valid);
  FDisposePath(bad);
  std::memset(*ds_ + 104, 0, 4);
}

// A housing cache that cannot be made (the allocation fails) leaves the slide drawn uncached;
// the next draw makes it.
TEST_F(SlideTest, NoMemoryForTheHousingDrawsUncached) {
  const ObjID s = NewSlide(kClassSlide, Rect{10, 10, 110, 50}, 90, 10, false);
  (void)Part(s, kPartNeedle, 0, Rect{0, 15, 10, 45});
  (void)Part(s, kPartFrame, 0, Rect{10, 10, 110, 50});
  SetValues({5});
  MemFailNthAllocation(1);
  (void)ODraw(p_.heap(), s, Value(), 0, kDrawNormal);
  MemFailNthAllocation(0);
  EXPECT_EQ(PanelObj<SlideObject>(p_.heap(), s)->housingImage, 0u);
  EXPECT_EQ(DrawnIds(), (std::vector<int16>{kPartFrame, kPartNeedle}));
  const auto px = Pixels();
  EXPECT_EQ(px[size_t(20 * kW + 20)], kFrameColor);
  EXPECT_EQ(px[size_t(50 * kW + 20)], kNeedleColor);
  drawn_.clear();
  (void)ODraw(p_.heap(), s, Value(), 0, kDrawNormal);
  EXPECT_NE(PanelObj<SlideObject>(p_.heap(), s)->housingImage, 0u);
  EXPECT_EQ(DrawnIds(), (std::vector<int16>{kPartFrame, kPartFrame, kPartNeedle}));
}

}  // namespace

namespace {

// A blink of a slide draws its value in place: its needle and fill are drawn with the slide's
// value, in the blink mode for the blink phase, and nothing is left to the window update.
TEST_F(SlideTest, ABlinkDrawsTheSlidesValueInPlace) {
  const ObjID s = NewSlide(kClassSlide, Rect{0, 0, 100, 40}, 90, 10, false);
  const ObjID needle = Part(s, kPartNeedle, 0, Rect{0, 5, 10, 35});
  (void)Part(s, kPartSlideFill, 0, Rect{0, 15, 100, 25});
  SetValues({5});
  ASSERT_EQ(OLayoutParts(p_.heap(), s, nullptr, Value(), 0), 0);
  std::vector<uInt32> modes;
  spy_.Answer(oInval, [](const panelkit::SpyCall&) {
    ADD_FAILURE() << "a part was invalidated";
    return 0;
  });
  for (const int32 event : {kBlinkEventBlink, kBlinkEventNormal}) {
    SCOPED_TRACE(event);
    drawn_.clear();
    Fill(kGround);
    EXPECT_EQ(OBlink(p_.heap(), s, Value(), event), 0);
    const std::vector<int16> ids = DrawnIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), int16(kPartNeedle)), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), int16(kPartSlideFill)), ids.end());
    // The needle sits at the value 5 (pixel 50) and is drawn there.
    ASSERT_EQ(BoundsOf(needle).top, 45);
    const std::vector<uInt32> px = Pixels();
    EXPECT_EQ(px[size_t(50 * kW + 8)], kNeedleColor);
  }
}

// Attribute writes of a slide as compiled code makes them: an i32 through the slide's levels.
class SlideAttrTest : public SlideTest {
 protected:
  uInt32 Write(ObjID slide, uInt32 (*level)(ObjHeap, ObjID, ObjAttrRequest*), int32 index, int32 v) {
    const Bytes d = Desc(kTDI32);
    Handle types = DZNewHandle(int32(d.size()));
    std::memcpy(*types, d.data(), d.size());
    ObjAttrRequest req{};
    req.typeBlock = types;
    req.index = index;
    req.data = reinterpret_cast<Ptr>(&v);
    const uInt32 r = level(p_.heap(), slide, &req);
    DZDisposeHandle(types);
    return r;
  }
  // The slide's value comes from its owner, as a controller gives it.
  void OwnValue(ObjID slide) {
    const ObjID owner = Obj(kSpyPart, 0, 0, 0, Rect{0, 0, 0, 0});
    ObjHdr(p_.heap(), slide)->owner = owner;
    spy_.Answer(oGetData, [this](const panelkit::SpyCall&) { return int32(uintptr_t(Value())); });
  }
  // How many debug lines say the VI was modified.
  static size_t Modified(const testkit::DebugCapture& cap) {
    return size_t(std::count_if(cap.Lines().begin(), cap.Lines().end(),
                                [](const std::string& l) { return l.rfind("Doc Mod", 0) == 0; }));
  }
};

// Fill Mode (moreslideattr 0): each mode sets the fill's bits and lays the fill out for the
// slide's current value (horizontal, 0 at pixel 10, 10 at 110, value 4 at 50) from its base;
// 0 hides it; the same mode again changes nothing; every change marks the VI modified.
TEST_F(SlideAttrTest, FillModeLaysTheFillOutAndMarksTheVIModified) {
  const ObjID s = NewSlide(kClassSlide, Rect{0, 0, 40, 120}, 10, 110, true);
  OwnValue(s);
  SetValues({4});
  (void)Part(s, kPartNeedle, 0, Rect{0, 0, 10, 6});
  const ObjID fill = Part(s, kPartSlideFill, 0, Rect{15, 30, 25, 40});
  static constexpr struct Case {
    int32 mode;
    uInt32 reply;
    uInt32 bits;         // hidden, from-high and from-neighbour bits afterwards
    int16 left, right;   // the fill's extent afterwards
    // clang-format off
  } kCases[] = {
      {2, 0x10000, 0x400000, 50, 111},   // from the high end
      {2, 0, 0x400000, 50, 111},         // unchanged
      {1, 0x10000, 0, 10, 51},           // from the low end
      {0, 0x10000, kObjHidden, 10, 51},  // hidden where it was
      {4, 0x10000, 0xC00000, 50, 111},   // shown again, from the high end past the neighbour
      {7, 0, 0xC00000, 50, 111},         // not a mode
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    testkit::DebugCapture cap;
    EXPECT_EQ(Write(s, moreslideattr, 0, c.mode), c.reply);
    EXPECT_EQ(ObjHdr(p_.heap(), fill)->flags & (kObjHidden | 0xC00000u), c.bits);
    EXPECT_EQ(BoundsOf(fill).left, c.left);
    EXPECT_EQ(BoundsOf(fill).right, c.right);
    EXPECT_EQ(BoundsOf(fill).top, 15);  // across the axis it keeps its place
    EXPECT_EQ(Modified(cap), c.reply != 0 ? 1u : 0u);
  }
  // A quiet change does not mark the VI.
  testkit::DebugCapture cap;
  EXPECT_EQ(SetSlideFillMode(p_.heap(), s, 0, 1, 1), 0x10000);
  EXPECT_EQ(Modified(cap), 0u);
}

// Fill Color (moreslideattr 1): the colour reaches the active slider's fill through its set-colours
// method (both colours, the reply naming the fill); the fill's own colour again, or a value past the
// colour range, sends nothing.
TEST_F(SlideAttrTest, FillColorGoesThroughTheFillsSetColorsMethod) {
  const ObjID s = NewSlide(kClassSlide, Rect{0, 0, 40, 120}, 10, 110, true);
  const ObjID fill = Part(s, kPartSlideFill, 0, Rect{15, 30, 25, 40});
  struct Sent {
    uInt32 fore, back;
  };
  std::vector<Sent> sent;
  spy_.Answer(oSetColors, [&](const panelkit::SpyCall& c) {
    if (c.object != fill) return 0;
    sent.push_back(Sent{c.args[2], c.args[3]});
    auto* co = PanelObj<CosmeticObject>(c.heap, c.object);
    co->foreground = uInt32(c.args[2]);
    co->background = uInt32(c.args[3]);
    return 0x10000;
  });
  static constexpr struct Case {
    int32 color;
    uInt32 reply;
    bool sends;
    // clang-format off
  } kCases[] = {
      {0x00C020, 0x20100, true},   // a new colour
      {0x00C020, 0, false},        // the fill's own colour
      {0x1000001, 0, false},       // past the colour range
      {0x1000000, 0x20100, true},  // the range's end
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.color);
    sent.clear();
    ObjAttrRequest req{};
    const Bytes d = Desc(kTDI32);
    Handle types = DZNewHandle(int32(d.size()));
    std::memcpy(*types, d.data(), d.size());
    req.typeBlock = types;
    req.index = 1;
    int32 v = c.color;
    req.data = reinterpret_cast<Ptr>(&v);
    EXPECT_EQ(moreslideattr(p_.heap(), s, &req), c.reply);
    DZDisposeHandle(types);
    ASSERT_EQ(sent.size(), c.sends ? 1u : 0u);
    if (!c.sends) continue;
    EXPECT_EQ(sent[0].fore, uInt32(c.color));
    EXPECT_EQ(sent[0].back, uInt32(c.color));
    EXPECT_EQ(req.replyPartId, kPartSlideFill);
    EXPECT_EQ(req.replyPartOrd, 0);
  }
}

// Active Slider (slideattr 3): the old and the new needle are redrawn, nothing else of the slide.
TEST_F(SlideAttrTest, ActiveSliderRedrawsTheOldAndTheNewNeedle) {
  const ObjID s = NewSlide(kClassSlide, Rect{0, 0, 100, 60}, 90, 10, false);
  Type(s, DoubleCluster(3));
  ObjID needles[3];
  for (int16 k = 0; k < 3; ++k) needles[k] = Part(s, kPartNeedle, k, Rect{0, 5, 10, 35});
  (void)Part(s, kPartSlideFill, 0, Rect{0, 15, 100, 25});
  (void)Part(s, kPartFrame, 0, Rect{0, 0, 100, 60});
  std::vector<ObjID> redrawn;
  spy_.Answer(oInval, [&](const panelkit::SpyCall& c) {
    redrawn.push_back(c.object);
    return 0;
  });
  static constexpr struct Case {
    int32 n;
    uInt32 reply;
    uInt32 active;
    int32 old;  // -1: nothing redrawn
    // clang-format off
  } kCases[] = {{2, 0x10000, 2, 0}, {2, 0, 2, -1}, {3, 0, 2, -1}, {-1, 0, 2, -1}, {1, 0x10000, 1, 2}};
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    redrawn.clear();
    EXPECT_EQ(Write(s, slideattr, 3, c.n), c.reply);
    EXPECT_EQ(PanelObj<SlideObject>(p_.heap(), s)->needleIndex, c.active);
    const std::vector<ObjID> want =
        c.old < 0 ? std::vector<ObjID>{} : std::vector<ObjID>{needles[c.old], needles[c.active]};
    EXPECT_EQ(redrawn, want);
  }
}

}  // namespace
