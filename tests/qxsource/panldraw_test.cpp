// Drawing panel objects, read back from a 24-bit offscreen port: the order of items and parts,
// the background modes, order editing, the key-focus frame and grey-out, clusters, user items,
// the cosmetic classes with their states and blink colours, and labels with escaped text.
#include "panldraw.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "color.h"
#include "instr.h"
#include "mgsource/drawtest.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldisp.h"
#include "picc.h"
#include "qxinit.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"
#include "viwind.h"

namespace {

using panelkit::PanelBuilder;
using panelkit::SpyClass;

constexpr int32 kW = 200, kH = 120;
constexpr int32 kSpyControl = 150, kSpyPart = 151;
constexpr RGBColor kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kGround = 0x808080;

// A picture that paints its rectangle in its first colour.
int32 FillProc(int32 sel, Rect* r, RGBColor c1, RGBColor, uInt32, uInt32) {
  if (sel == 0) {
    (void)DSelectNormPen(c1, c1);
    (void)DPaintRect(r);
  }
  return 0;
}

class PanelDrawTest : public drawtest::ImageTableTest {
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
    ASSERT_EQ(INewProcPict(FillProc, 0, &fill_), kNoErr);
    ISetPort(port_, window_);
    Clear(kGround);
    HeapRoot(p_.heap())->contentRect = Rect{0, 0, kH, kW};
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    (void)IDispose(fill_);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  static void Clear(RGBColor c) {
    RECT all{0, 0, kW, kH};
    HBRUSH b = CreateSolidBrush(RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF));
    FillRect(static_cast<HDC>(gPort.dc), &all, b);
    DeleteObject(b);
  }
  static std::vector<uInt32> Pixels() { return drawtest::ReadPort(kW, kH); }
  static uInt32 At(const std::vector<uInt32>& px, int32 x, int32 y) { return px[size_t(y * kW + x)]; }
  // A decoration filled in the colour by FillProc.
  ObjID Decoration(Rect r, RGBColor c, int32 cls = kClassCosmetic) {
    ObjID d = p_.AddDecoration(cls, r);
    CosmeticObject* co = PanelObj<CosmeticObject>(p_.heap(), d);
    co->picture = 0x10000u | fill_;
    co->foreground = c;
    co->background = kWhite;
    return d;
  }
  void Save(const char* name) {
    panelkit::OffscreenDIB shot(kW, kH);
    BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
    EXPECT_TRUE(shot.Save(name));
  }
  PanelBuilder p_;
  ImageNumber port_ = 0, fill_ = 0;
  int32 objects_ = 0;
};

TEST_F(PanelDrawTest, ItemsFromTheLastToTheFirstOverTheBackground) {
  ObjHeap heap = p_.heap();
  PanelObj<FrontPanelObject>(heap, p_.top())->background = kWhite;
  HeapRoot(heap)->contentRect = Rect{10, 10, 110, 190};
  (void)Decoration(Rect{20, 20, 60, 100}, kRed);
  (void)Decoration(Rect{40, 60, 80, 140}, kBlue);  // added last: entry 0, on top
  (void)ODraw(heap, p_.top(), nullptr, 0, kDrawNormal);
  const auto px = Pixels();
  Save("panel-items");
  EXPECT_EQ(At(px, 30, 30), kRed);
  EXPECT_EQ(At(px, 80, 50), kBlue);  // the overlap
  EXPECT_EQ(At(px, 120, 70), kBlue);
  EXPECT_EQ(At(px, 15, 15), kWhite);  // background inside the content rectangle
  EXPECT_EQ(At(px, 5, 5), kGround);   // nothing outside it
}

TEST_F(PanelDrawTest, BackgroundModes) {
  ObjHeap heap = p_.heap();
  PanelObj<FrontPanelObject>(heap, p_.top())->background = kGreen;
  HeapRoot(heap)->contentRect = Rect{0, 0, 20, 20};
  (void)Decoration(Rect{50, 60, 70, 100}, kRed);
  static const struct {
    int32 mode;
    int32 x, y;
    RGBColor colour;
  } kCases[] = {
      {kFPBackContent, 5, 5, kGreen},   {kFPBackContent, 55, 45, kGround},
      {kFPBackNone, 5, 5, kGround},     {kFPBackNone, 55, 45, kGround},
      {kFPBackExtent, 5, 5, kGround},   {kFPBackExtent, 55, 45, kGreen},  // bounds grown by 10
      {kFPBackExtent, 49, 39, kGround},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    Clear(kGround);
    InvalContentRect(heap);
    gFPBackgroundMode = c.mode;
    (void)ODraw(heap, p_.top(), nullptr, 0, kDrawNormal);
    gFPBackgroundMode = kFPBackContent;
    const auto px = Pixels();
    EXPECT_EQ(At(px, c.x, c.y), c.colour) << c.x << "," << c.y;
    EXPECT_EQ(At(px, 70, 60), kRed);
  }
}

// A hidden control is drawn only while its panel is in order editing, and keeps its flag.
TEST_F(PanelDrawTest, HiddenControlOnlyInOrderEditing) {
  SpyClass spy(kSpyControl, kClassBoolean);
  ObjHeap heap = p_.heap();
  const ObjID ctl = p_.AddControl(kSpyControl, Rect{10, 10, 30, 60});
  PanelObj<FPDataControllerObject>(heap, p_.ControllerOf(ctl))->itemOffset = 8;
  ObjHdr(heap, ctl)->flags |= kObjHidden;
  const ObjID deco = Decoration(Rect{50, 50, 60, 60}, kRed);
  bool shownWhileDrawn = false;
  spy.Answer(oDraw, [&](const panelkit::SpyCall& c) {
    shownWhileDrawn = (ObjHdr(c.heap, c.object)->flags & kObjHidden) == 0;
    return 0;
  });
  panelkit::SpyLog().clear();
  (void)ODraw(heap, p_.top(), nullptr, 0, kDrawNormal);
  EXPECT_TRUE(panelkit::SpyCalls(oDraw).empty());

  Handle vi = AZNewHandleClear(sizeof(VIRecord));
  ASSERT_NE(vi, nullptr);
  reinterpret_cast<VIRecord*>(*vi)->state = 0x400000;
  HeapRoot(heap)->vi = vi;
  HeapRoot(heap)->run28 = deco;  // the order-editing object, inside this panel
  (void)ODraw(heap, p_.top(), nullptr, 0, kDrawNormal);
  ASSERT_EQ(panelkit::SpyCalls(oDraw).size(), 1u);
  EXPECT_TRUE(shownWhileDrawn);
  EXPECT_NE(ObjHdr(heap, ctl)->flags & kObjHidden, 0u);
  // A controller that names no type has no value to hand its control (a loaded panel's
  // value address is seen drawn in the window test).
  EXPECT_EQ(panelkit::SpyCalls(oDraw)[0].args[0], 0u);
  EXPECT_EQ(panelkit::SpyCalls(oDraw)[0].args[2], uInt32(kDrawNormal));
  HeapRoot(heap)->vi = nullptr;
  HeapRoot(heap)->run28 = 0;
  AZDisposeHandle(vi);
}

// The key-focus frame goes through oDragOutline with option 0x10 to the control's class.
TEST_F(PanelDrawTest, KeyFocusFrame) {
  SpyClass spy(kSpyControl, kClassBoolean);
  ObjHeap heap = p_.heap();
  const ObjID ctl = p_.AddControl(kSpyControl, Rect{10, 10, 30, 60});
  Handle vi = AZNewHandleClear(sizeof(VIRecord));
  HeapRoot(heap)->vi = vi;
  static const struct {
    bool focus, shownFlag, dialog, editMode, showKeyFocus, framed;
    // clang-format off
  } kCases[] = {
      {true, false, true, false, true, true},    // a dialog frames its key-focus control
      {true, false, true, true, true, false},    // not in edit mode
      {true, false, false, false, true, false},  // a panel only with flag 0x40
      {true, true, false, false, true, true},
      {true, true, true, false, false, false},   // nowhere with gShowKeyFocus 0
      {false, true, true, false, true, false},   // only the key-focus control
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(i);
    HeapRoot(heap)->keyFocus = c.focus ? ctl : 0;
    HeapRoot(heap)->dialogWatches = c.dialog ? 1 : 0;
    reinterpret_cast<VIRecord*>(*vi)->state = c.editMode ? 0x80000 : 0;
    ObjHdr(heap, ctl)->flags = c.shownFlag ? uInt32(kObjKeyFocusShown) : 0u;
    gShowKeyFocus = c.showKeyFocus ? 1 : 0;
    panelkit::SpyLog().clear();
    (void)DDOODrawMethod(heap, ctl, nullptr, 0, kDrawNormal);
    gShowKeyFocus = 1;
    const auto calls = panelkit::SpyCalls(oDragOutline);
    ASSERT_EQ(calls.size(), c.framed ? 1u : 0u);
    if (c.framed) {
      EXPECT_EQ(calls[0].args[0], uInt32(uintptr_t(heap)));
      EXPECT_EQ(calls[0].args[1], 0u);
      EXPECT_EQ(calls[0].args[2], kOutlineFrame);
    }
  }
  HeapRoot(heap)->vi = nullptr;
  HeapRoot(heap)->keyFocus = 0;
  HeapRoot(heap)->dialogWatches = 0;
  AZDisposeHandle(vi);
}

// Grey-out stipples every other pixel of the bounds: in white on a transparent panel, in grey
// 0xB3B3B3 (as the display's palette renders it) for a greyed type definition.
TEST_F(PanelDrawTest, GreyOutStipples) {
  ObjHeap heap = p_.heap();
  PanelObj<FrontPanelObject>(heap, p_.top())->background = kTransparent;
  const ObjID ctl = p_.AddControl(kClassDataDisplayObject, Rect{10, 10, 20, 30});
  ObjHdr(heap, ctl)->flags |= kObjGreyed | kObjDisabled;
  const ObjID td = p_.AddControl(kClassTypeDefinition, Rect{40, 10, 50, 30});
  ObjHdr(heap, td)->flags |= 0x10000;
  Clear(kBlack);
  (void)DDOODrawMethod(heap, ctl, nullptr, 0, kDrawNormal);
  (void)ODraw(heap, td, nullptr, 0, kDrawNormal);
  const auto px = Pixels();
  const RGBColor grey = WinRGBToColor(ColorToWinPaletteRGB(0xB3B3B3));
  for (const auto& [r, colour] : {std::pair{Rect{10, 10, 20, 30}, kWhite}, std::pair{Rect{40, 10, 50, 30}, grey}}) {
    int32 painted = 0;
    for (int32 y = r.top; y < r.bottom; ++y) {
      for (int32 x = r.left; x < r.right; ++x) {
        const uInt32 p = At(px, x, y);
        EXPECT_TRUE(p == colour || p == kBlack) << x << "," << y << " " << std::hex << p;
        painted += p == colour;
        // Neighbours differ: a stipple, not a fill.
        if (x + 1 < r.right) { EXPECT_NE(p, At(px, x + 1, y)) << x << "," << y; }
      }
    }
    EXPECT_EQ(painted, (r.right - r.left) * (r.bottom - r.top) / 2);
    EXPECT_EQ(At(px, r.left - 1, r.top), kBlack);
    EXPECT_EQ(At(px, r.left, r.bottom), kBlack);
  }
}

// A cluster gives its range part the range status and clips its elements to the content part.
TEST_F(PanelDrawTest, ClusterRangePartAndClipping) {
  SpyClass range(kSpyPart, kClassCosmetic);
  ObjHeap heap = p_.heap();
  const ObjID cl = p_.AddControl(kClassCluster, Rect{10, 10, 100, 150});
  PanelObj<DataDisplayObject>(heap, cl)->rangeWord = 0x104;  // a status left from before
  const ObjID rp = p_.AddPart(cl, kSpyPart, kPartRange, 0, Rect{10, 10, 20, 20});
  const ObjID content = p_.AddPart(cl, kClassCosmetic, kContentRectID, 0, Rect{20, 20, 60, 100});
  PanelObj<CosmeticObject>(heap, content)->picture = 0;
  const ObjID elem = p_.NewObject(kClassCosmetic, Rect{40, 80, 80, 130});
  CosmeticObject* e = PanelObj<CosmeticObject>(heap, elem);
  e->picture = 0x10000u | fill_;
  e->foreground = kBlue;
  e->hdr.owner = cl;
  const ObjID items = p_.NewList({elem});
  PanelObj<ClusterObject>(heap, cl)->items = items;
  int16 shown = -1;
  range.Answer(oDraw, [&](const panelkit::SpyCall& c) {
    if (c.args[0] != 0) std::memcpy(&shown, reinterpret_cast<void*>(c.args[0]), 2);
    return 0;
  });
  (void)ODraw(heap, cl, nullptr, 0, kDrawNormal);
  (void)rp;
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(PanelObj<DataDisplayObject>(heap, cl)->rangeWord, 0x100);
  const auto px = Pixels();
  EXPECT_EQ(At(px, 90, 50), kBlue);  // the element inside the content part
  EXPECT_EQ(At(px, 99, 59), kBlue);
  EXPECT_EQ(At(px, 100, 50), kGround);  // cut at the content's right edge
  EXPECT_EQ(At(px, 90, 60), kGround);   // and its bottom
  // The clip is back afterwards.
  Rect after{70, 110, 80, 130};
  EXPECT_EQ(WRectVisible(&after), 1);
}

TEST_F(PanelDrawTest, UserItemShowsItsSize) {
  ObjHeap heap = p_.heap();
  const ObjID ui = p_.AddControl(kClassUserItem, Rect{30, 40, 70, 160});
  (void)ODraw(heap, ui, nullptr, 0, kDrawNormal);
  const auto px = Pixels();
  Save("user-item");
  int32 ink = 0, left = kW, right = 0;
  for (int32 y = 31; y < 69; ++y)
    for (int32 x = 41; x < 159; ++x) {
      const uInt32 p = At(px, x, y);
      if (p == kWhite) continue;
      ++ink;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  EXPECT_GT(ink, 20);                                   // the text "120x40"
  EXPECT_LT(std::abs((left - 41) - (158 - right)), 3);  // centred
  for (int32 x = 40; x < 160; ++x) {
    EXPECT_EQ(At(px, x, 30), kBlack);
    EXPECT_EQ(At(px, x, 69), kBlack);
  }
  EXPECT_EQ(At(px, 42, 32), kWhite);
  EXPECT_EQ(At(px, 39, 50), kGround);
}

// A multi-cosmetic takes its state clamped to its pictures; displays skip what is shown.
TEST_F(PanelDrawTest, MultiCosmeticStates) {
  ObjHeap heap = p_.heap();
  ImageNumber pics[3];
  const RGBColor colours[3] = {kRed, kGreen, kBlue};
  ObjID mc = p_.NewObject(kClassMultiCosmetic, Rect{10, 10, 30, 30}, 52);  // room for 3 pictures
  auto* m = PanelObj<MultiCosmeticObject>(heap, mc);
  m->count = 3;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(INewProcPict(FillProc, 0, &pics[i]), kNoErr);
    PanelObj<MultiCosmeticObject>(heap, mc)->pictures[i] = 0x10000u | pics[i];
  }
  // Each image shows the foreground: the colours pick the image.
  auto draw = [&](uInt16 state) {
    m = PanelObj<MultiCosmeticObject>(heap, mc);
    (void)ODraw(heap, mc, &state, 0, kDrawNormal);
  };
  for (uInt16 state : {uInt16(7), uInt16(65535), uInt16(1)}) {
    SCOPED_TRACE(state);
    PanelObj<MultiCosmeticObject>(heap, mc)->cosm.foreground = colours[state > 2 ? 2 : state];
    draw(state);
    EXPECT_EQ(PanelObj<MultiCosmeticObject>(heap, mc)->word38, state > 2 ? 2 : state);
    EXPECT_EQ(PanelObj<MultiCosmeticObject>(heap, mc)->cosm.picture, 0x10000u | pics[state > 2 ? 2 : state]);
    EXPECT_EQ(At(Pixels(), 20, 20), colours[state > 2 ? 2 : state]);
  }
  // Displaying the shown index does nothing (the pixels stay), unless forced or stale.
  Clear(kGround);
  uInt16 one = 1;
  EXPECT_EQ(ODisplayVal(heap, mc, nullptr, &one), 0);
  EXPECT_EQ(At(Pixels(), 20, 20), kGround);
  gForceDisplay = 1;
  EXPECT_EQ(ODisplayVal(heap, mc, nullptr, &one), 0);
  gForceDisplay = 0;
  EXPECT_EQ(At(Pixels(), 20, 20), colours[1]);
  // Another index with the same picture changes only the index.
  PanelObj<MultiCosmeticObject>(heap, mc)->pictures[0] = 0x10000u | pics[1];
  Clear(kGround);
  uInt16 zero = 0;
  EXPECT_EQ(ODisplayVal(heap, mc, nullptr, &zero), 0);
  EXPECT_EQ(PanelObj<MultiCosmeticObject>(heap, mc)->word38, 0);
  EXPECT_EQ(At(Pixels(), 20, 20), kGround);
  // An overlapped one is invalidated instead of drawn.
  ObjHdr(heap, mc)->flags |= kObjOverlapped;
  uInt16 two = 2;
  EXPECT_EQ(ODisplayVal(heap, mc, nullptr, &two), kDisplayInvalidated);
  EXPECT_EQ(At(Pixels(), 20, 20), kGround);
  for (ImageNumber p : pics) (void)IDispose(p);
}

// Phase 1 draws in the blink colours, phase 2 in the own ones; outside a front panel the mode
// is always 4.
TEST_F(PanelDrawTest, BlinkPhaseColours) {
  const uInt32 savedFG = gQXPrefs[kPrefBlinkFG], savedBG = gQXPrefs[kPrefBlinkBG];
  gQXPrefs[kPrefBlinkFG] = kGreen;
  gQXPrefs[kPrefBlinkBG] = kBlue;
  ObjHeap heap = p_.heap();
  const ObjID d = Decoration(Rect{10, 10, 30, 30}, kRed);
  (void)ODraw(heap, d, nullptr, 0, kDrawBlinkOn);
  EXPECT_EQ(At(Pixels(), 20, 20), kGreen);
  (void)ODraw(heap, d, nullptr, 0, kDrawBlinkOff);
  EXPECT_EQ(At(Pixels(), 20, 20), kRed);
  const ResType savedKind = ObjHeapHdr(heap)->kind;
  ObjHeapHdr(heap)->kind = MakeResType("DLGH");
  Clear(kGround);
  (void)ODraw(heap, d, nullptr, 0, kDrawBlinkOn);
  EXPECT_EQ(At(Pixels(), 20, 20), kRed);
  ObjHeapHdr(heap)->kind = savedKind;
  gQXPrefs[kPrefBlinkFG] = savedFG;
  gQXPrefs[kPrefBlinkBG] = savedBG;
  // Mode 4 of an object that does not blink stays 4.
  EXPECT_EQ(BlinkState(heap, d, kDrawNormal), kDrawNormal);
  EXPECT_EQ(BlinkState(heap, d, kDrawBlinkOn), kDrawBlinkOn);
}

class LabelTextTest : public PanelDrawTest {
 protected:
  ObjID Label(Rect r, const char* text, uInt32 back) {
    ObjID l = p_.AddDecoration(kClassLabel, r);
    TextRecord rec =
        TNew(&r, 0, reinterpret_cast<const uInt8*>(text), uInt32(std::strlen(text)), kAppFont, kBlack, back);
    PanelObj<LabelObject>(p_.heap(), l)->text = rec;
    labels_.push_back(l);
    return l;
  }
  void TearDown() override {
    for (ObjID l : labels_) TDispose(PanelObj<LabelObject>(p_.heap(), l)->text);
    PanelDrawTest::TearDown();
  }
  std::vector<ObjID> labels_;
};

TEST_F(LabelTextTest, EscapedTextKeepsTheCaretAtTheEnd) {
  const ObjID l = Label(Rect{10, 10, 30, 150}, "ab", kWhite);
  TextRecord rec = PanelObj<LabelObject>(p_.heap(), l)->text;
  TSetSelection(rec, 2, 2);
  struct {
    int32 n;
    uInt8 c[2];
  } s{2, {'\t', 200}};
  ASSERT_EQ(TSetTextEscaped(&s, rec), kNoErr);
  Handle t = TGetText(rec);
  uInt32 n;
  std::memcpy(&n, *t, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*t) + 4, n), "\\t\\C8");
  uInt32 a = 0, b = 0;
  (void)TGetSelection(rec, &a, &b);
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 5u);
  // A part label takes the text handed to it, escaped by its flag; a free label ignores it.
  ObjHdr(p_.heap(), l)->flags |= kLabelEscaped;
  struct {
    int32 n;
    uInt8 c[3];
  } v{3, {'x', ' ', 'y'}};
  (void)ODraw(p_.heap(), l, &v, 0, kDrawNormal);
  std::memcpy(&n, *TGetText(rec), 4);
  EXPECT_EQ(n, 5u);
  ObjHdr(p_.heap(), l)->partId = kPartTextDisplay;
  (void)ODraw(p_.heap(), l, &v, 0, kDrawNormal);
  t = TGetText(rec);
  std::memcpy(&n, *t, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*t) + 4, n), "x\\sy");
}

// A label on built-in picture 12 prints its text on a transparent background; on screen its
// background colour is kept.
TEST_F(LabelTextTest, LabelOnPicture12PrintsTransparent) {
  ForgetStalePictImages();  // before filling entries directly
  ImageNumber saved[12];
  std::memcpy(saved, gBuiltinPictImages, sizeof saved);
  ImageNumber pics[12];
  for (int i = 0; i < 12; ++i) ASSERT_EQ(INewProcPict(FillProc, 0, &pics[i]), kNoErr);
  std::memcpy(gBuiltinPictImages, pics, sizeof pics);
  const Rect r{10, 10, 30, 150};
  const ObjID l = Label(r, "Print me", kRed);
  PanelObj<CosmeticObject>(p_.heap(), l)->picture = (uInt32(-12) << 16) | pics[12 - 9];
  PanelObj<CosmeticObject>(p_.heap(), l)->foreground = kWhite;
  EXPECT_TRUE(IsBuiltinLabelPict(PanelObj<CosmeticObject>(p_.heap(), l)->picture));
  EXPECT_FALSE(IsBuiltinLabelPict(0x10000u | pics[3]));
  ImageNumber picture = 0;
  const auto calls = panelkit::RecordDrawing(
      window_, r, [&] { (void)ODraw(p_.heap(), l, nullptr, 0, kDrawNormal); }, &picture);
  uInt32 printedBack = 0;
  int32 texts = 0;
  for (const auto& c : calls)
    if (c.op == kOpTextDraw) {
      ++texts;
      TGetStyle(reinterpret_cast<TextRecord>(uintptr_t(c.U32(0))), nullptr, &printedBack);
    }
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(printedBack, kTransparent);
  (void)IDispose(picture);
  uInt32 back = 0;
  TGetStyle(PanelObj<LabelObject>(p_.heap(), l)->text, nullptr, &back);
  EXPECT_EQ(back, kRed);  // put back
  ISetPort(port_, window_);
  (void)ODraw(p_.heap(), l, nullptr, 0, kDrawNormal);
  int32 red = 0;
  for (uInt32 p : Pixels()) red += p == kRed;
  EXPECT_GT(red, 0);
  std::memcpy(gBuiltinPictImages, saved, sizeof saved);
  for (ImageNumber p : pics) (void)IDispose(p);
}

}  // namespace
