// Every single-value control drawn by its own draw method on one 24-bit panel image: Booleans
// true and false, a numeric in hex, colour boxes (a colour and transparent), a ring, a string,
// a valid path and the not-a-path value, a slide, a knob and a colour ramp with their scales.
// The image is saved as a screenshot and its pixel facts checked.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "colorramp.h"
#include "datatype.h"
#include "drawmgr.h"
#include "filemgr.h"
#include "window.h"
#include "fpinit.h"
#include "fpinval.h"
#include "gencode.h"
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
#include "panldraw.h"
#include "qxinit.h"
#include "picc.h"
#include "resource.h"
#include "scale.h"
#include "scalesup.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"

static bool operator==(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
static void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.top << "," << r.left << "," << r.bottom << "," << r.right << "}";
}

namespace {

constexpr int32 kW = 520, kH = 320;
constexpr uInt32 kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr double kPi = 3.14159265358979323846;
// Built-in pictures: a plain rectangle, the button faces, a frame, the two diagonal lines.
constexpr int32 kPictPlainRect = 11, kPictButtonOff = 272, kPictButtonOn = 273, kPictFrame = 301;
constexpr int32 kPictLineBackslash = 232, kPictLineSlash = 233;
constexpr uInt32 kNeedleColor = 0xD00000, kRampLow = 0x0000FF, kRampHigh = 0xFFFF00;

uInt32 Builtin(int32 code) { return (uInt32(-code) << 16) | (uInt32(LookupPictCode(code)) & 0xFFFF); }

// The run-time resource file (its templates) open as the run-time's own.
class RunTimeTemplates {
 public:
  RunTimeTemplates() {
    EXPECT_EQ(RInit(), kNoErr);
    char self[MAX_PATH + 1];
    EXPECT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    std::string exe(self);
    exe = exe.substr(0, exe.find_last_of("\\/") + 1) + "quarvex.exe";
    RSetExecutablePath(exe.c_str());
    EXPECT_EQ(ROpenPath(nullptr, kRsrcReadOnly, &file_), kNoErr);
    RSetExecutablePath(nullptr);
    old_ = RunTimeState.runTimeRsrc;
    RunTimeState.runTimeRsrc = file_;
  }
  ~RunTimeTemplates() {
    RunTimeState.runTimeRsrc = old_;
    EXPECT_EQ(RCloseFile(file_), kNoErr);
  }

 private:
  RsrcRefnum file_ = 0;
  RsrcRefnum old_ = 0;
};

std::vector<uint8_t> Desc(uint8_t code) { return {4, 0, code, 0}; }

class ControlSheet : public drawtest::ImageTableTest {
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
    InitStandardPens();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    (void)DSelectNormPen(kWhite, kWhite);
    (void)DPaintRect(&r);
    HeapRoot(heap())->contentRect = r;
    ds_ = DZNewHandleClear(1024);
    ASSERT_NE(ds_, nullptr);
  }
  // The scales' maps live in a data space of the test's own, put in place of the one the
  // templates' controls were given (which goes back before the VI closes).
  void UseOwnDataSpace() {
    viDS_ = PanelObj<FrontPanelObject>(heap(), p_.top())->dataSpace;
    PanelObj<FrontPanelObject>(heap(), p_.top())->dataSpace = ds_;
  }
  void TearDown() override {
    // What the test made goes back here, and the words naming it are cleared so that the
    // panel's own release on closing leaves it alone.
    for (ObjID s : slides_)
      if (ImageNumber img = ImageNumber(PanelObj<SlideObject>(heap(), s)->housingImage)) {
        (void)IDispose(img);
        PanelObj<SlideObject>(heap(), s)->housingImage = 0;
      }
    for (ObjID l : labels_) PanelObj<LabelObject>(heap(), l)->text = nullptr;
    for (TextRecord t : texts_) TDispose(t);
    for (Handle m : handles_) DZDisposeHandle(m);
    PanelObj<FrontPanelObject>(heap(), p_.top())->dataSpace = viDS_;
    DZDisposeHandle(ds_);
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DisposeStandardPens();
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  ObjHeap heap() const { return p_.heap(); }
  void Type(ObjID o, uint8_t code) {
    const std::vector<uint8_t> d = Desc(code);
    const TypeID id = AddTypeDesc(heap(), reinterpret_cast<const TypeDescriptor*>(d.data()));
    ASSERT_NE(id, 0);
    PanelObj<DataDisplayObject>(heap(), o)->typeId = uInt32(id);
  }
  ObjID Template(const char* name, int32 style, Point at) {
    uInt8 n[256] = {uInt8(std::strlen(name))};
    std::memcpy(n + 1, name, n[0]);
    return NewPanelObject(heap(), at, kKindDDO, n, 0, style);
  }
  // A control or part of the class (a part joins its owner's parts list).
  ObjID Obj(int32 cls, ObjID owner, int16 partId, int16 ordinal, Rect r, int32 size = 0) {
    ObjHeap h = heap();
    ObjID o = ObjNew(h, size != 0 ? size : int32(gObjClassTable[cls]->instanceSize), cls);
    PanelObjHeader* hd = ObjHdr(h, o);
    hd->owner = owner;
    hd->partId = partId;
    hd->ordinal = ordinal;
    hd->bounds = r;
    if (owner == 0 || cls == kClassScale) {
      const ObjID list = ObjNew(h, 4, kClassList);
      if (cls == kClassScale) PanelObj<ScaleObject>(h, o)->word24 = list;
      else PanelObj<DataDisplayObject>(h, o)->parts = list;
    }
    if (owner != 0) {
      const bool scaleOwner = ObjClassOf(h, owner) == kClassScale;
      ObjID parts = scaleOwner ? PanelObj<ScaleObject>(h, owner)->word24 : PanelObj<DataDisplayObject>(h, owner)->parts;
      EXPECT_EQ(OListInsert(h, &parts, o, kOListAppend), kNoErr);
      if (scaleOwner) PanelObj<ScaleObject>(h, owner)->word24 = parts;
      else PanelObj<DataDisplayObject>(h, owner)->parts = parts;
    }
    return o;
  }
  ObjID Cosm(ObjID owner, int16 id, Rect r, int32 pict, uInt32 fore, uInt32 back, int16 ordinal = 0) {
    ObjID c = Obj(kClassCosmetic, owner, id, ordinal, r);
    CosmeticObject* p = PanelObj<CosmeticObject>(heap(), c);
    p->picture = pict != 0 ? Builtin(pict) : 0;
    p->foreground = fore;
    p->background = back;
    return c;
  }
  ObjID Label(ObjID owner, int16 id, Rect r, const char* text, uInt32 flags = 0) {
    ObjID l = Obj(kClassLabel, owner, id, 0, r);
    ObjHdr(heap(), l)->flags |= flags;
    Rect in = r;
    RectInset(&in, 1, 1);
    TextRecord t = TNew(&in, 0, reinterpret_cast<const uInt8*>(text), uInt32(std::strlen(text)), 0, kBlack, 0x1000000);
    texts_.push_back(t);
    labels_.push_back(l);
    PanelObj<LabelObject>(heap(), l)->text = reinterpret_cast<Handle>(t);
    return l;
  }
  // A scale with its map at the data offset, labels and ticks; a straight scale over the pixels
  // first .. last, or a rotary one around the centre.
  ObjID Scale(ObjID owner, uInt32 at, double a, double b, double inc, uInt32 flags) {
    ObjID s = Obj(kClassScale, owner, kPartScale, 0, Rect{0, 0, 0, 0});
    PanelObj<ScaleObject>(heap(), s)->mapOffset = at;
    PanelObj<ScaleObject>(heap(), s)->words36[6] = -1;
    ObjHdr(heap(), s)->flags = flags;
    ScaleMap* m = Map(at);
    *m = ScaleMap{};
    m->firstValue = a;
    m->lastValue = b;
    m->increment = inc;
    m->start = std::fmin(a, b) + inc;
    m->fineStep = inc / 2;
    m->multiplier = 1;
    return s;
  }
  ScaleMap* Map(uInt32 at) { return reinterpret_cast<ScaleMap*>(*ds_ + at); }
  std::vector<uInt32> Pixels() { return drawtest::ReadPort(kW, kH); }
  uInt32 At(const std::vector<uInt32>& px, int32 x, int32 y) { return px[size_t(y * kW + x)]; }

  panelkit::VIPanel p_;
  ImageNumber port_ = 0;
  Handle ds_ = nullptr, viDS_ = nullptr;
  int32 objects_ = 0;
  std::vector<ObjID> slides_;
  std::vector<TextRecord> texts_;
  std::vector<ObjID> labels_;
  std::vector<Handle> handles_;
};

TEST_F(ControlSheet, EverySingleValueControl) {
  RunTimeTemplates file;
  ForgetFPImages();  // numbers left by an earlier image table
  InitFPImages();
  ObjHeap h = heap();

  // Booleans from their template, true and false.
  const ObjID on = Template("Boolean", 3130, Point{40, 50});
  const ObjID off = Template("Boolean", 3130, Point{40, 130});
  ASSERT_NE(on, 0u);
  ASSERT_NE(off, 0u);
  Type(on, kTDBoolean);
  Type(off, kTDBoolean);
  uInt16 yes = 0x8000, no = 0;
  // The numeric 255 in hexadecimal.
  const ObjID num = Template("Numeric", 3000, Point{40, 220});
  ASSERT_NE(num, 0u);
  Type(num, kTDDbl);
  PanelObj<NumericObject>(h, num)->displayWord = 66;
  double v255 = 255;
  // Colour boxes: a colour (the high byte is not part of it) and transparent.
  const ObjID box = Template("Color Box", 3030, Point{40, 300});
  const ObjID clear = Template("Color Box", 3030, Point{40, 350});
  ASSERT_NE(box, 0u);
  ASSERT_NE(clear, 0u);
  Type(box, kTDU32);
  Type(clear, kTDU32);
  uInt32 colour = 0x12345678, transparent = 0x1000000;
  // A ring showing its second item.
  const ObjID ring = Template("Ring", 3020, Point{40, 440});
  ASSERT_NE(ring, 0u);
  Type(ring, kTDU16);
  uInt16 item = 1;
  // A string.
  const ObjID str = Template("String", 3010, Point{100, 70});
  ASSERT_NE(str, 0u);
  Type(str, kTDString);
  Handle text = DZNewHandle(4 + 5);
  handles_.push_back(text);
  const int32 n5 = 5;
  std::memcpy(*text, &n5, 4);
  std::memcpy(*text + 4, "hello", 5);
  // Paths: a valid one and the not-a-path value, each text over a framed box.
  ObjID paths[2];
  Rect pathBox[2];
  for (int k = 0; k < 2; ++k) {
    const int16 left = int16(150 + 110 * k);
    paths[k] = Obj(kClassPath, 0, 0, 0, Rect{88, left, 114, int16(left + 100)});
    Type(paths[k], kTDPath);
    (void)Label(paths[k], kPartText, Rect{90, int16(left + 24), 112, int16(left + 100)}, "");
    pathBox[k] = Rect{90, left, 112, int16(left + 22)};
    (void)Cosm(paths[k], kPartPath, pathBox[k], kPictFrame, kBlack, 0xE0E0E0);
  }
  Path valid = nullptr;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>("C:\\data"), 7, &valid), kNoErr);
  Path bad = FNotAPath(nullptr);
  ASSERT_NE(bad, nullptr);

  UseOwnDataSpace();
  // A vertical slide of doubles 0 .. 10 over the pixels 280 .. 180, needle at 6.5.
  constexpr uInt32 kSlideMap = 64, kKnobMap = 192, kRampMap = 320;
  const ObjID slide = Obj(kClassSlide, 0, 0, 0, Rect{170, 20, 290, 90});
  slides_.push_back(slide);
  Type(slide, kTDDbl);
  const ObjID sscale =
      Scale(slide, kSlideMap, 0, 10, 2,
            kScaleEndLabels | kScaleEndTicks | kScaleInteriorLabels | kScaleInteriorTicks | kScaleMinorTicks);
  Map(kSlideMap)->firstPixel = 280;
  Map(kSlideMap)->lastPixel = 180;
  (void)Label(sscale, kPartTickScale, Rect{0, 22, 14, 44}, "0", 0x20000);
  (void)Cosm(sscale, kPartMajorTick, Rect{0, 46, 1, 54}, kPictPlainRect, kBlack, kBlack);
  (void)Cosm(sscale, kPartMinorTick, Rect{0, 50, 1, 54}, kPictPlainRect, kBlack, kBlack);
  const ObjID needle = Cosm(slide, kPartNeedle, Rect{0, 56, 7, 82}, kPictPlainRect, kNeedleColor, kNeedleColor);
  (void)Cosm(slide, kPartSlideFill, Rect{180, 64, 281, 74}, kPictPlainRect, 0x00A000, 0x00A000);
  (void)Cosm(slide, kPartFrame, Rect{176, 60, 285, 78}, kPictFrame, kBlack, 0xC0C0C0);
  double v65 = 6.5;

  // A knob 0 .. 100 around (230, 200), radius 40, from the lower left clockwise to the lower right.
  const ObjID knob = Obj(kClassKnob, 0, 0, 0, Rect{170, 140, 290, 260});
  slides_.push_back(knob);
  Type(knob, kTDDbl);
  const ObjID kscale =
      Scale(knob, kKnobMap, 0, 100, 25,
            kScaleRotary | kScaleEndLabels | kScaleEndTicks | kScaleInteriorLabels | kScaleInteriorTicks);
  ScaleMap* km = Map(kKnobMap);
  km->centreV = 230;
  km->centreH = 200;
  km->radius = 40;
  km->startAngle = 5 * kPi / 4;
  km->angleSpan = 3 * kPi / 2;
  (void)Label(kscale, kPartTickScale, Rect{0, 0, 14, 24}, "0", 0x20000);
  (void)Cosm(kscale, kPartMajorTick, Rect{0, 0, 6, 6}, kPictLineSlash, kBlack, kBlack);
  const ObjID kneedle =
      Obj(kClassMultiCosmetic, knob, kPartNeedle, 0, Rect{200, 200, 201, 201}, int32(sizeof(MultiCosmeticObject)) + 12);
  {
    // Four looks: the two along the main diagonal, the two along the other.
    MultiCosmeticObject* mc = PanelObj<MultiCosmeticObject>(h, kneedle);
    mc->count = 4;
    mc->pictures[0] = mc->pictures[1] = Builtin(kPictLineSlash);
    mc->pictures[2] = mc->pictures[3] = Builtin(kPictLineBackslash);
    mc->cosm.picture = mc->pictures[0];
    mc->cosm.foreground = kNeedleColor;
    mc->cosm.background = kNeedleColor;
  }
  PanelObj<KnobObject>(h, knob)->needleRadius = 30;
  double v75 = 75;

  // A colour ramp 0 .. 1 from blue to yellow with its strip on the scale, showing 0.25.
  const ObjID ramp = Obj(kClassColorRamp, 0, 0, 0, Rect{170, 320, 290, 480});
  Type(ramp, kTDDbl);
  const ObjID rscale = Scale(ramp, kRampMap, 0, 1, 0.5, kScaleEndLabels | kScaleEndTicks | kScaleInteriorTicks);
  Map(kRampMap)->firstPixel = 279;
  Map(kRampMap)->lastPixel = 181;
  Map(kRampMap)->lowColor = 0x000080;
  Map(kRampMap)->highColor = 0x808000;
  Handle markers = DZNewHandle(4 + 24);
  handles_.push_back(markers);
  {
    const int32 two = 2;
    const double a = 0, b = 1;
    std::memcpy(*markers, &two, 4);
    std::memcpy(*markers + 4, &a, 8);
    std::memcpy(*markers + 12, &kRampLow, 4);
    std::memcpy(*markers + 16, &b, 8);
    std::memcpy(*markers + 24, &kRampHigh, 4);
  }
  Map(kRampMap)->markers = markers;
  (void)Label(rscale, kPartTickScale, Rect{0, 322, 14, 346}, "0", 0x20000);
  (void)Cosm(rscale, kPartMajorTick, Rect{0, 348, 1, 354}, kPictPlainRect, kBlack, kBlack);
  const ObjID strip = Cosm(rscale, 69, Rect{180, 356, 281, 372}, 0, kBlack, kWhite);
  (void)Cosm(ramp, kPartColor, Rect{200, 400, 240, 440}, kPictPlainRect, kBlack, kBlack);
  (void)Label(ramp, kPartTextDisplay, Rect{250, 392, 268, 448}, "");
  double v25 = 0.25;

  // Draw every control with its value.
  struct Drawn {
    ObjID obj;
    void* data;
  };
  const Drawn all[] = {{on, &yes},    {off, &no},   {num, &v255},       {box, &colour},   {clear, &transparent},
                       {ring, &item}, {str, &text}, {paths[0], &valid}, {paths[1], &bad}, {slide, &v65},
                       {knob, &v75},  {ramp, &v25}};
  for (ObjID sc : {sscale, kscale, rscale}) ASSERT_NE(RecalcScaleLayout(h, sc), nullptr);
  for (const Drawn& d : all) {
    ASSERT_EQ(ODraw(h, d.obj, d.data, 0, 4), 0) << d.obj;
    ASSERT_TRUE(testkit::Alerts().empty()) << &d - all;
  }
  const std::vector<uInt32> px = Pixels();
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("single-value-controls"));

  // The two Booleans show different faces.
  const Rect onB = ObjHdr(h, OFindPart(h, on, 21, 0))->bounds, offB = ObjHdr(h, OFindPart(h, off, 21, 0))->bounds;
  int differ = 0;
  for (int32 y = 0; y < onB.bottom - onB.top; ++y)
    for (int32 x = 0; x < onB.right - onB.left; ++x)
      differ += At(px, onB.left + x, onB.top + y) != At(px, offB.left + x, offB.top + y);
  EXPECT_GT(differ, 0);

  // The colour box swatch: exactly 0x345678 inside its frame.
  const Rect sw = ObjHdr(h, OFindPart(h, box, kPartColor, 0))->bounds;
  EXPECT_EQ(At(px, (sw.left + sw.right) / 2, (sw.top + sw.bottom) / 2), 0x345678u);
  // Transparent: a white box with the black "T" (top bar and stem, in the swatch inset by one).
  Rect tr = ObjHdr(h, OFindPart(h, clear, kPartColor, 0))->bounds;
  RectInset(&tr, 1, 1);
  const int32 m = std::min(tr.right - tr.left, tr.bottom - tr.top) / 2, c = (tr.left + tr.right) / 2;
  for (int32 y = tr.top; y < tr.bottom; ++y)
    for (int32 x = tr.left; x < tr.right; ++x) {
      const bool bar = y == tr.top && x >= c - m && x <= c + m;
      const bool stem = x == c && y >= tr.top && y < tr.bottom - 1;
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      if (bar || stem) {
        ASSERT_EQ(At(px, x, y), kBlack);
      } else if (x != c) {
        ASSERT_EQ(At(px, x, y), kWhite);
      }
    }

  // The not-a-path diagonal runs from the lower left to the upper right of its box, the valid
  // path's box has none: compare the two boxes column by column.
  {
    const Rect& g = pathBox[1];
    const int32 mm = std::min(g.right - g.left, g.bottom - g.top), q = ((mm / 2) + 1) / 2;
    EXPECT_EQ(At(px, g.left, g.bottom - q - 1), kBlack);
    int32 extra = 0;
    for (int32 y = g.top + 2; y < g.bottom - 2; ++y)
      for (int32 x = 2; x < g.right - g.left - 2; ++x)
        extra += At(px, pathBox[1].left + x, y) != At(px, pathBox[0].left + x, y);
    EXPECT_GE(extra, g.right - g.left - 6);
  }

  // The ramp swatch shows the colour the ramp gives the value.
  const uInt32 want = ColorRampValueToColor(h, rscale, 0.25);
  EXPECT_EQ(want, InterpolateRampColor(kRampLow, kRampHigh, 0, 1, 0.25));
  EXPECT_EQ(At(px, 420, 220), want);
  // The ramp strip: framed, its bottom row the low marker's colour, its top row the high
  // marker's, and each row between the colour of the value that row maps to.
  const Rect sr = ObjHdr(h, strip)->bounds;
  const int32 mid = (sr.left + sr.right) / 2;
  EXPECT_EQ(At(px, mid, sr.top), kBlack);
  EXPECT_EQ(At(px, mid, sr.bottom - 1), kBlack);
  EXPECT_EQ(At(px, mid, sr.bottom - 2), kRampLow);
  EXPECT_EQ(At(px, mid, sr.top + 1), kRampHigh);
  for (int16 y = int16(sr.top + 1); y < sr.bottom - 1; ++y) {
    double v = 0;
    MapPixelsToValues(h, kRampMap, kTDDbl, &y, 1, 1, &v, 8);
    ASSERT_EQ(At(px, mid, y), ColorRampValueToColor(h, rscale, v)) << y;
  }

  // The slide's needle is centred on the pixel its value maps to.
  int16 pixel = 0;
  MapValueToPixelClamped(h, kSlideMap, kTDDbl, &v65, &pixel);
  EXPECT_EQ(pixel, 215);
  const Rect nb = ObjHdr(h, needle)->bounds;
  EXPECT_EQ((nb.top + nb.bottom) / 2, pixel);
  int32 top = kH, bottom = -1;
  for (int32 y = 0; y < kH; ++y)
    if (At(px, 70, y) == kNeedleColor) {
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_EQ(top, nb.top);
  EXPECT_EQ(bottom, nb.bottom - 1);
  EXPECT_EQ((top + bottom + 1) / 2, pixel);

  // The knob's needle: a line from the centre to the tip the value gives on the needle radius,
  // here up and to the right, every drawn pixel inside the rectangle the layout gave it.
  Point tip{};
  ValueToArcPoint(h, kKnobMap, kTDDbl, 30, &v75, &tip);
  const Rect kr = ObjHdr(h, kneedle)->bounds;
  EXPECT_EQ(kr, (Rect{tip.v, 200, 231, int16(tip.h + 1)}));
  EXPECT_LT(tip.v, 230);
  EXPECT_GT(tip.h, 200);
  int32 needlePixels = 0;
  for (int32 y = 170; y < 290; ++y)
    for (int32 x = 140; x < 260; ++x)
      if (At(px, x, y) == kNeedleColor) {
        ++needlePixels;
        EXPECT_TRUE(x >= kr.left && x < kr.right && y >= kr.top && y < kr.bottom) << x << "," << y;
      }
  EXPECT_GE(needlePixels, std::max(kr.right - kr.left, kr.bottom - kr.top) - 1);
  EXPECT_EQ(At(px, tip.h, tip.v), kNeedleColor);

  // "FF": the numeric's display text has exactly the glyph pixels of GDI's own text in the
  // display's font.
  const ObjID display = OFindPart(h, num, kPartTextDisplay, 0);
  const Rect dr = ObjHdr(h, display)->bounds;
  TextRecord drec = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(h, display)->text);
  ASSERT_NE(drec, nullptr);
  Handle shown = TGetText(drec);
  ASSERT_NE(shown, nullptr);
  ASSERT_GE(AZGetHandleSize(shown), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(*shown) + 4, size_t(AZGetHandleSize(shown) - 4)), "FF");
  const auto ink = [&](auto pixelAt, int32 w, int32 hh) {
    std::vector<std::pair<int32, int32>> dots;
    int32 minX = w, minY = hh;
    for (int32 y = 0; y < hh; ++y)
      for (int32 x = 0; x < w; ++x)
        if (pixelAt(x, y)) {
          dots.push_back({x, y});
          minX = std::min(minX, x);
          minY = std::min(minY, y);
        }
    for (auto& d : dots) d = {d.first - minX, d.second - minY};
    return dots;
  };
  const auto drawnInk = ink([&](int32 x, int32 y) { return At(px, dr.left + 2 + x, dr.top + 2 + y) == kBlack; },
                            dr.right - dr.left - 4, dr.bottom - dr.top - 4);
  FontEntry* fe = TFontEntry(TGetFontRef(drec));
  ASSERT_NE(fe, nullptr);
  panelkit::OffscreenDIB raw(64, 32);
  HGDIOBJ old = SelectObject(raw.DC(), static_cast<HFONT>(fe->hostFont));
  SetBkMode(raw.DC(), TRANSPARENT);
  SetTextColor(raw.DC(), RGB(0, 0, 0));
  TextOutA(raw.DC(), 4, 4, "FF", 2);
  SelectObject(raw.DC(), old);
  const auto rawInk = ink([&](int32 x, int32 y) { return raw.Pixel(x, y) == RGB(0, 0, 0); }, 64, 32);
  EXPECT_FALSE(rawInk.empty());
  EXPECT_EQ(drawnInk, rawInk);

  FDisposePath(valid);
  FDisposePath(bad);
  ForgetFPImages();
}

}  // namespace

namespace {

// Stored controls with broken pieces draw what they can and nothing fails: a slide without its
// scale, a scale whose map lies past the data space, a ramp whose marker count runs past its
// list, a knob without a needle.
TEST_F(ControlSheet, BrokenPiecesDrawWithoutFailing) {
  ObjHeap h = heap();
  UseOwnDataSpace();
  struct Case {
    const char* what;
    int32 cls;
    bool scale;
    uInt32 mapAt;
    int32 markerCount;
    bool needle;
  };
  const Case cases[] = {
      {"a slide without a scale", kClassSlide, false, 64, 0, true},
      {"a slide whose map lies past the data space", kClassSlide, true, 1000, 0, true},
      {"a knob whose map lies past the data space", kClassKnob, true, 2000000, 0, true},
      {"a knob without a needle", kClassKnob, true, 64, 0, false},
      {"a ramp whose marker count runs past its list", kClassColorRamp, true, 64, 1000000, false},
      {"a ramp with an empty marker list", kClassColorRamp, true, 64, 0, false},
  };
  double value = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ObjID ctl = Obj(c.cls, 0, 0, 0, Rect{20, 20, 140, 140});
    if (c.cls != kClassColorRamp) slides_.push_back(ctl);
    Type(ctl, kTDDbl);
    if (c.scale) {
      const ObjID s =
          Scale(ctl, 64, 0, 10, 2,
                kScaleEndLabels | kScaleEndTicks | kScaleInteriorTicks | (c.cls == kClassKnob ? kScaleRotary : 0));
      Map(64)->firstPixel = 130;
      Map(64)->lastPixel = 30;
      Map(64)->centreV = 80;
      Map(64)->centreH = 80;
      Map(64)->radius = 40;
      Map(64)->angleSpan = kPi;
      PanelObj<ScaleObject>(h, s)->mapOffset = c.mapAt;
      (void)Cosm(s, kPartMajorTick, Rect{0, 40, 1, 46}, kPictPlainRect, kBlack, kBlack);
      (void)Cosm(s, 69, Rect{30, 50, 131, 60}, 0, kBlack, kWhite);
      Handle markers = DZNewHandleClear(4 + 12);
      handles_.push_back(markers);
      std::memcpy(*markers, &c.markerCount, 4);
      Map(64)->markers = markers;
    }
    if (c.needle) (void)Cosm(ctl, kPartNeedle, Rect{0, 60, 6, 90}, kPictPlainRect, kNeedleColor, kNeedleColor);
    (void)Cosm(ctl, kPartColor, Rect{60, 100, 80, 120}, kPictPlainRect, kBlack, kBlack);
    (void)Cosm(ctl, kPartFrame, Rect{25, 55, 135, 95}, kPictFrame, kBlack, 0xC0C0C0);
    EXPECT_EQ(ODraw(h, ctl, &value, 0, 4), 0);
    EXPECT_EQ(ODraw(h, ctl, nullptr, 0, 4), 0);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

}  // namespace

namespace {

// The frames real controls draw around themselves, by their pixels: the key-focus frame of a
// Boolean (the union of its shown parts, one pixel wide, black), none around a numeric whose
// display keeps its default colours, one around a numeric whose display has colours of its own;
// the panel's default button is framed while its window has the keyboard focus and not after.
TEST_F(ControlSheet, KeyFocusAndDefaultButtonFramesByTheirPixels) {
  RunTimeTemplates file;
  ForgetFPImages();
  InitFPImages();
  ObjHeap h = heap();
  const ObjID button = Template("Boolean", 3130, Point{40, 50});  // the first: the default button
  const ObjID num = Template("Numeric", 3000, Point{40, 220});
  ASSERT_NE(button, 0u);
  ASSERT_NE(num, 0u);
  Type(button, kTDBoolean);
  Type(num, kTDDbl);
  uInt16 no = 0;
  double v = 1;
  // The black pixels of the one-pixel ring just inside r.
  auto ring = [&](const Rect& r) {
    const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
    int32 n = 0, all = 0;
    for (int32 y = r.top; y < r.bottom; ++y)
      for (int32 x = r.left; x < r.right; ++x) {
        if (y != r.top && y != r.bottom - 1 && x != r.left && x != r.right - 1) continue;
        ++all;
        n += px[size_t(y * kW + x)] == 0x000000;
      }
    return std::pair{n, all};
  };
  auto draw = [&](ObjID o, void* data) {
    Rect all{0, 0, kH, kW};
    (void)DSelectNormPen(kWhite, kWhite);
    (void)DPaintRect(&all);
    (void)ODraw(h, o, data, 0, kDrawNormal);
  };
  auto shown = [&](ObjID o) {
    Rect u{};
    (void)OGetBounds(h, o, &u, kBoundsShown);
    return u;
  };
  const struct {
    const char* what;
    ObjID obj;
    void* data;
    bool ownColours;
    bool framed;
  } kCases[] = {
      {"a Boolean", button, &no, false, true},
      {"a numeric whose display has colours of its own", num, &v, false, true},
      {"a numeric whose display is the default-colour field", num, &v, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.ownColours) {
      // The display painted with the built-in field picture 301 (its default colours).
      const ObjID display = OFindPart(h, num, kPartTextDisplay, 0);
      ASSERT_NE(display, 0u);
      PanelObj<CosmeticObject>(h, display)->picture = (uInt32(-301) << 16) | uInt32(LookupPictCode(301));
      ASSERT_TRUE(IsDefaultColor301(h, num));
    }
    const Rect u = shown(c.obj);
    draw(c.obj, c.data);
    const auto without = ring(u);
    HeapRoot(h)->keyFocus = c.obj;
    ObjHdr(h, c.obj)->flags |= kObjKeyFocusShown;
    draw(c.obj, c.data);
    const auto with = ring(u);
    HeapRoot(h)->keyFocus = 0;
    ObjHdr(h, c.obj)->flags &= ~kObjKeyFocusShown;
    if (c.framed) {
      EXPECT_EQ(with.first, with.second) << "the whole ring black";
      EXPECT_LT(without.first, without.second);
    } else {
      EXPECT_EQ(with.first, without.first);
    }
  }
  // The default button: framed only while the panel's window has the keyboard focus.
  ASSERT_TRUE(HasOnlyDefaultColors(h, button));
  WindowRec** saved = HeapRoot(h)->window;
  HeapRoot(h)->window = window_;
  const Rect u = shown(button);
  draw(button, &no);
  const auto unfocused = ring(u);
  WSetFocus(window_);
  draw(button, &no);
  const auto focused = ring(u);
  WSetFocus(nullptr);
  HeapRoot(h)->window = saved;
  EXPECT_EQ(focused.first, focused.second);
  EXPECT_LT(unfocused.first, unfocused.second);
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("default-button-frame"));
  ForgetFPImages();
}

}  // namespace
