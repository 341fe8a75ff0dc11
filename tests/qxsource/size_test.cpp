// Anchor layout: where a part goes when its anchor changes, the automatic edge choice and the
// scaling of lengths; the re-layout of a control around a changed part.
#include <gtest/gtest.h>

#include "objmsg.h"
#include "panelkit.h"
#include "size.h"

namespace {

Rect R(int t, int l, int b, int r) { return Rect{int16(t), int16(l), int16(b), int16(r)}; }
bool Eq(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST(ScaleLength, FixedPointsAndRounding) {
  // clang-format off
  static constexpr struct { int16 L, L2, x, want; } kCases[] = {
      {100, 60, 0, 0}, {100, 60, 100, 60}, {80, 80, 33, 33},
      {101, 61, 50, 30},                   // L / 2 gives L' / 2, both truncated
      {80, 40, 30, 15},                    // 3L >> 3 gives (L' >> 2) + (L' >> 3)
      {80, 41, 50, 41 - 10 - 5},           // L - (3L >> 3)
      {10, 15, 1, 2},                      // 1.5 rounds to even 2
      {10, 25, 1, 2},                      // 2.5 rounds to even 2
      {10, 35, 1, 4},                      // 3.5 rounds to even 4
      {9, 4, 2, 1},                        // 0.89 rounds to 1
  };
  // clang-format on
  for (const auto& c : kCases) EXPECT_EQ(ScaleLength(c.L, c.L2, c.x), c.want) << c.L << " " << c.L2 << " " << c.x;
}

TEST(ResolveAutoEdges, ChoosesFromWhereThePartLies) {
  const Rect A = R(100, 100, 200, 200);
  // clang-format off
  static const struct { Rect P; uInt32 mode, want; } kCases[] = {
      {R(120, 210, 140, 240), kAnchorAuto, kAnchorAuto | kAnchorFollowRight},                   // right of it
      {R(80, 120, 95, 180), kAnchorAuto, kAnchorAuto | kAnchorFollowTop},                       // above it
      {R(210, 120, 230, 180), kAnchorAuto, kAnchorAuto | kAnchorFollowBottom},                  // below it
      {R(140, 140, 160, 160), kAnchorAuto, kAnchorAuto | kAnchorFollowTop | kAnchorFollowLeft}, // inside, centred
      {R(180, 120, 195, 180), kAnchorAuto, kAnchorAuto | kAnchorFollowBottom | kAnchorFollowLeft}, // inside, near bottom
      {R(80, 120, 95, 180), kAnchorAuto | kAnchorEdgeTop, kAnchorAuto | kAnchorEdgeTop},        // edge bit blocks it
      {R(50, 250, 60, 260), kAnchorAuto, kAnchorAuto},                                          // diagonal: none
      {R(80, 120, 95, 180), 0, 0},                                                              // not automatic
  };
  // clang-format on
  for (const auto& c : kCases) EXPECT_EQ(ResolveAutoEdges(c.mode, &c.P, &A), c.want) << c.P.top << "," << c.P.left;
}

TEST(LayoutAnchoredPart, Table) {
  // clang-format off
  static const struct { Rect A, A2, P; uInt32 mode; bool changed; Rect want; } kCases[] = {
      // A pure move moves every anchored part by the same amount, whatever the mode.
      {R(0, 0, 10, 10), R(5, 7, 15, 17), R(20, 0, 30, 10), kAnchorFollowTop, true, R(25, 7, 35, 17)},
      {R(0, 0, 10, 10), R(5, 7, 15, 17), R(20, 0, 30, 10), kAnchorPropRight, true, R(25, 7, 35, 17)},
      // Mode 0 and an unchanged anchor leave it.
      {R(0, 0, 10, 10), R(5, 7, 15, 17), R(20, 0, 30, 10), 0, false, R(20, 0, 30, 10)},
      {R(0, 0, 10, 10), R(0, 0, 10, 10), R(20, 0, 30, 10), 0xF0, false, R(20, 0, 30, 10)},
      // Symmetric growth: both vertical follow bits keep the part where it is.
      {R(10, 0, 30, 10), R(5, 0, 35, 10), R(15, 0, 25, 10), kAnchorFollowTop | kAnchorFollowBottom, false, R(15, 0, 25, 10)},
      // Edges move with the anchor's edges.
      {R(0, 0, 20, 20), R(0, 0, 30, 40), R(2, 2, 18, 18), kAnchorAllEdges, true, R(2, 2, 28, 38)},
      // Follow the bottom edge.
      {R(0, 0, 20, 20), R(0, 0, 30, 20), R(22, 0, 30, 20), kAnchorFollowBottom, true, R(32, 0, 40, 20)},
      // Centred both ways on an anchor that grows on one side.
      {R(0, 0, 20, 20), R(0, 0, 40, 40), R(5, 5, 15, 15), kAnchorCentred, true, R(15, 15, 25, 25)},
      // Proportional edges.
      {R(0, 0, 100, 100), R(0, 0, 100, 200), R(0, 50, 10, 75), kAnchorPropLeft | kAnchorPropRight, true, R(0, 100, 10, 150)},
      // Automatic: a label above its anchor follows the top.
      {R(20, 0, 40, 60), R(10, 0, 40, 80), R(2, 0, 18, 60), kAnchorAuto, true, R(-8, 0, 8, 60)},
  };
  // clang-format on
  int i = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(i++);
    Rect out = R(-1, -1, -1, -1);
    EXPECT_EQ(LayoutAnchoredPart(&c.A, &c.A2, &c.P, &out, c.mode) != 0, c.changed);
    EXPECT_TRUE(Eq(out, c.want)) << out.top << "," << out.left << "," << out.bottom << "," << out.right;
  }
}

// A control made of cosmetic parts: re-laying out around a grown part moves what is anchored to
// it and fits the control to the union of its shown parts, part 20 grown by 2 around them.
TEST(DDOSetBounds, RelayoutAroundAPart) {
  panelkit::PanelBuilder b;
  ObjHeap heap = b.heap();
  ObjID ctl = b.AddControl(kClassDataDisplayObject, R(0, 0, 40, 100));
  ObjID main = b.AddPart(ctl, kClassCosmetic, 8, 0, R(0, 0, 40, 100));
  ObjID below = b.AddPart(ctl, kClassCosmetic, 30, 0, R(42, 0, 50, 100), 8);
  ObjHdr(heap, below)->anchorMode = int16(kAnchorFollowBottom);
  ObjID hidden = b.AddPart(ctl, kClassCosmetic, 31, 0, R(500, 500, 600, 600), 8);
  ObjHdr(heap, hidden)->flags |= kObjHidden;
  // Grow the main part by 10 at the bottom, remembering its former rectangle.
  gLastOldRect = ObjHdr(heap, main)->bounds;
  ObjHdr(heap, main)->bounds = R(0, 0, 50, 100);
  (void)OSetBounds(heap, ctl, nullptr, 8);
  EXPECT_TRUE(Eq(ObjHdr(heap, below)->bounds, R(52, 0, 60, 100)));
  EXPECT_TRUE(Eq(ObjHdr(heap, ctl)->bounds, R(0, 0, 60, 100)));
  // With a shown part 20 the rectangle is the union grown by 2, and part 20 takes it.
  ObjID range = b.AddPart(ctl, kClassCosmetic, kPartRange, 0, R(0, 0, 1, 1), 8);
  (void)OSetBounds(heap, ctl, nullptr, 0);
  EXPECT_TRUE(Eq(ObjHdr(heap, ctl)->bounds, R(-2, -2, 62, 102)));
  EXPECT_TRUE(Eq(ObjHdr(heap, range)->bounds, R(-2, -2, 62, 102)));
  // A new rectangle moves the base part and the rest follows.
  Rect moved = R(-2 + 10, -2 + 20, 62 + 10, 102 + 20);
  (void)OSetBounds(heap, ctl, &moved, 0);
  EXPECT_TRUE(Eq(ObjHdr(heap, main)->bounds, R(10, 20, 60, 120)));
  EXPECT_TRUE(Eq(ObjHdr(heap, below)->bounds, R(62, 20, 70, 120)));
}

// Moving a control moves each part, and gLastOldRect holds the former rectangle.
TEST(DDOOffset, MovesPartsAndRemembers) {
  panelkit::PanelBuilder b;
  ObjHeap heap = b.heap();
  ObjID ctl = b.AddControl(kClassDataDisplayObject, R(0, 0, 40, 100));
  ObjID main = b.AddPart(ctl, kClassCosmetic, 8, 0, R(0, 0, 40, 100));
  (void)OOffset(heap, ctl, PackPoint(5, -3));
  EXPECT_TRUE(Eq(ObjHdr(heap, ctl)->bounds, R(5, -3, 45, 97)));
  EXPECT_TRUE(Eq(ObjHdr(heap, main)->bounds, R(5, -3, 45, 97)));
  EXPECT_TRUE(Eq(gLastOldRect, R(0, 0, 40, 100)));
  EXPECT_NE(ObjHdr(heap, ctl)->flags & kObjMoved, 0u);
}

// A Boolean whose text (22) is wider than its button (21) minus 8 widens the button by half the
// excess on each side.
TEST(BoolSetBounds, TextWiderThanButton) {
  panelkit::PanelBuilder b;
  ObjHeap heap = b.heap();
  ObjID ctl = b.AddControl(kClassBoolean, R(0, 0, 20, 40));
  ObjID button = b.AddPart(ctl, kClassCosmetic, kPartBoolean1, 0, R(0, 0, 20, 40));
  ObjID text = b.AddPart(ctl, kClassCosmetic, kPartBoolean2, 0, R(4, -5, 16, 45), kPartBoolean1);
  ObjHdr(heap, text)->anchorMode = int16(kAnchorCentred);
  ObjHdr(heap, text)->flags |= 0x10;
  (void)OSetBounds(heap, ctl, nullptr, kPartBoolean2);
  // dw = 50 - 40 + 8 = 18: 9 on each side; dh = 12 - 20 + 4 < 0.
  EXPECT_TRUE(Eq(ObjHdr(heap, button)->bounds, R(0, -9, 20, 49)));
}

// A knob's needle size follows the height of the part it is anchored to (rounded), and with a
// frame the knob's rectangle leaves out the needle and the scale.
TEST(KnobSetBounds, NeedleFollowsItsAnchor) {
  panelkit::PanelBuilder b;
  ObjHeap heap = b.heap();
  ObjID knob = b.AddControl(kClassKnob, R(0, 0, 40, 40));
  ObjID frame = b.AddPart(knob, kClassCosmetic, kPartFrame, 0, R(0, 0, 40, 40));
  ObjID needle = b.AddPart(knob, kClassCosmetic, kPartNeedle, 0, R(-30, -30, 70, 70), kPartFrame);
  ObjHdr(heap, needle)->anchorMode = int16(kAnchorCentred);
  PanelObj<KnobObject>(heap, knob)->needleRadius = 15;
  gLastOldRect = ObjHdr(heap, frame)->bounds;
  ObjHdr(heap, frame)->bounds = R(0, 0, 62, 40);
  (void)OSetBounds(heap, knob, nullptr, kPartFrame);
  EXPECT_EQ(PanelObj<KnobObject>(heap, knob)->needleRadius, 23u);  // 15 * 62 / 40 = 23.25
  EXPECT_TRUE(Eq(ObjHdr(heap, knob)->bounds, R(0, 0, 62, 40)));
  EXPECT_NE(ObjHdr(heap, knob)->flags & 0x400000u, 0u);
}

// A slide's rectangle also holds its sliders and fills where their values put them: a needle at
// the scale's end that stands past the frame, even when the new rectangle leaves the frame where
// it is, or when the needle is hidden (the re-layout's fit leaves hidden parts out); the cached
// image is dropped.
TEST(SlideSetBounds, HoldsTheMovingPartsPastTheFrame) {
  struct Case {
    const char* name;
    bool relayout;  // re-laid out around the frame (no rectangle) or given its own rectangle
    bool hidden;    // the needle hidden
    Rect want;
  };
  // clang-format off
  static const Case kCases[] = {
      {"same rectangle, needle shown", false, false, R(0, -6, 40, 100)},
      {"same rectangle, needle hidden", false, true, R(0, -6, 40, 100)},
      {"re-laid out, needle hidden", true, true, R(0, -6, 40, 100)},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    panelkit::PanelBuilder b;
    ObjHeap heap = b.heap();
    ObjID slide = b.AddControl(kClassSlide, R(0, 0, 40, 100));
    (void)b.AddPart(slide, kClassCosmetic, kPartFrame, 0, R(0, 0, 40, 100));
    ObjID needle = b.AddPart(slide, kClassCosmetic, kPartNeedle, 0, R(14, -6, 26, 6), kPartFrame);
    (void)b.AddPart(slide, kClassCosmetic, kPartSlideFill, 0, R(18, 10, 22, 10), kPartFrame);
    if (c.hidden) ObjHdr(heap, needle)->flags |= kObjHidden;
    ObjHdr(heap, slide)->flags &= ~kSlideImageStale;
    Rect same = R(0, 0, 40, 100);
    (void)OSetBounds(heap, slide, c.relayout ? nullptr : &same, 0);
    const Rect got = ObjHdr(heap, slide)->bounds;
    EXPECT_TRUE(Eq(got, c.want)) << got.top << "," << got.left << "," << got.bottom << "," << got.right;
    EXPECT_NE(ObjHdr(heap, slide)->flags & kSlideImageStale, 0u) << "the cached image is stale";
  }
}

}  // namespace
