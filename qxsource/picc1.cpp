// Control glyphs: switches, toggles, push buttons, sliders, LEDs, the knob, the data-type glyphs,
// boxes with arrows or crosses and the system-look radio buttons, check boxes, combo boxes and
// drop buttons, composed from the bevelled shapes with a few lines and polygons of their own.
// The system-look pieces take the standard colours the start-up read and draw their edges and
// arrows with the scroll-bar glyphs.
#include <algorithm>
#include <cmath>

#include "dbgtools.h"
#include "drawmgr.h"
#include "menu.h"
#include "osupport.h"
#include "picc.h"
#include "qxinit.h"
#include "scroll.h"

namespace {

bool BW() { return DIsBlackWhite() != 0; }
// Right and bottom lie just outside the rectangle, so equal edges already count as empty, and so
// do inverted ones left by an inset that went too far.
bool Empty(const Rect* r) { return r->right <= r->left || r->bottom <= r->top; }
// True tells the caller to return at once. The text goes through "%s", so a percent sign in it
// would not be taken as a format.
bool EmptyReported(const Rect* r, const char* line) {
  if (!Empty(r)) return false;
  DbgPrintf("%s", line);
  return true;
}
int32 Width(const Rect* r) { return r->right - r->left; }
int32 Height(const Rect* r) { return r->bottom - r->top; }
Rect MakeRect(int32 left, int32 top, int32 right, int32 bottom) {
  Rect r;
  RectSet(&r, left, top, right, bottom);
  return r;
}
// Takes v before h, the reverse of Line, which takes h first; swapped arguments still compile.
// Both are narrowed to 16 bits.
Point P(int32 v, int32 h) {
  Point p;
  p.v = int16(v);
  p.h = int16(h);
  return p;
}
// Both locals start as c, so the result is c itself if DGet3DColors leaves them untouched.
RGBColor Light(RGBColor c) {
  RGBColor light = c, dark = c;
  DGet3DColors(c, &light, &dark);
  return light;
}
RGBColor Dark(RGBColor c) {
  RGBColor light = c, dark = c;
  DGet3DColors(c, &light, &dark);
  return dark;
}
// The second colour is the one meant for black-and-white ports; the form below gives one colour
// for both.
void Pen(RGBColor c, RGBColor bw) { (void)DSelectNormPen(c, bw); }
void Pen(RGBColor c) { (void)DSelectNormPen(c, c); }
void Stipple() { (void)DSelectPen(StandardPenNumber(kStdPenStipple), kBlack, kWhite); }
// Both end points are meant as pixels to be drawn, which is why callers pass right - 1 and bottom
// - 1 for the far edges.
void Line(int32 h1, int32 v1, int32 h2, int32 v2) {
  (void)DMoveTo(h1, v1);
  (void)DLineTo(h2, v2);
}
// Skipping empty rectangles here lets callers pass computed bands and halves without testing each
// one.
void Paint(Rect r) {
  if (!Empty(&r)) (void)DPaintRect(&r);
}
void Frame(Rect r) {
  if (!Empty(&r)) (void)DFrameRect(&r);
}
// Fills and outlines a closed polygon of n points (pts has room for n + 1).
void FillPoly(Point* pts, int32 n) {
  pts[n] = pts[0];
  (void)DPaintPoly(pts, n, 0);
}
void OutlinePoly(Point* pts, int32 n) {
  // The count is one of sides, not points: n sides need the n + 1 points that the repeated first
  // corner completes.
  pts[n] = pts[0];
  (void)DPolyLine(pts, n);
}
// Angle in whole degrees between the vertical and the rectangle's diagonal, so light and shade on
// an oval change over towards a corner: a square gives 45, 30 wide by 10 high gives 71. A height
// below 1 answers 45 instead of dividing by zero.
int32 DiagonalAngle(const Rect* r) {
  const int32 width = Width(r), height = Height(r);
  if (height < 1) return 45;
  return int32(std::atan(double(width) / double(height)) * 57.2957795);
}
void Arc(Rect r, int32 start, int32 extent) {
  if (extent != 0 && !Empty(&r)) (void)DFrameArc(&r, start, extent);
}
void Pie(Rect r, int32 start, int32 extent) {
  if (extent != 0 && !Empty(&r)) (void)DPaintArc(&r, start, extent);
}
}  // namespace

extern "C" {

// ---- Boxes, check boxes and radio buttons ----

void DrawXCheckBox(Rect* r, RGBColor c1, RGBColor c2, uInt32 look) {
  if (EmptyReported(r, "DrawCheckBox empty rect")) return;
  DrawRect(r, c1, c2, look, 1, 0);
  // The cross is drawn in c1 alone, so without it only the box face can show.
  if (c1 == kTransparent) return;
  Pen(c1);
  Line(r->left, r->top, r->right - 1, r->bottom - 1);
  Line(r->left, r->bottom - 1, r->right - 1, r->top);
}

void DrawArrowRect(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, uInt32 direction) {
  if (EmptyReported(r, "DrawArrowRect empty rect")) return;
  const bool bw = BW();
  // Picks the look nibble for the current port: 0x4200 gives 4 on a black-and-white port and 2 on
  // a colour one.
  const uInt32 nib = bw ? (look >> 12) & 0xF : (look >> 8) & 0xF;
  // A raised or lowered bevel takes its edge colours from the face.
  const RGBColor edge = !bw && (nib & 3) ? c2 : c1;
  DrawRect(r, edge, c2, look, 1, 0);
  if (c1 == kTransparent) return;
  // The 2 pixels taken off leave room for the 1-pixel bevel on both sides. 0.866 is the height of
  // an equilateral triangle of side 1, so a 22 by 30 box gives a base of 20 and a height of 17.
  const int32 m = std::min(Width(r), Height(r)) - 2;
  const int32 s = int32(double(m) * 0.866);
  if (m <= 0 || s <= 0) return;
  const bool vertical = (direction & kDirVertical) != 0;
  Rect box;
  // The base lies across the direction, so the longer measure m is the width for a vertical arrow
  // and the height for a horizontal one.
  RectCenterOn(&box, (r->left + r->right) / 2, (r->top + r->bottom) / 2, vertical ? m : s, vertical ? s : m);
  Point pts[4];
  if (MakeTri(&box, direction, pts)) DrawTriangle(pts, c1, c1, 0x8800, 0);
}

void DrawCheckMark(Rect* r, RGBColor fore, RGBColor back, RGBColor bwFore, RGBColor bwBack) {
  const ImageNumber mark = LookupPictCode(2085);
  if (!mark) return;
  Rect b = MakeRect(0, 0, 0, 0);
  (void)IGetBounds(mark, &b);
  // Only the centre of r counts: the mark keeps its natural size and is not scaled to fit, so it
  // can reach past a small r.
  RectCenterOn(&b, (r->left + r->right) / 2, (r->top + r->bottom) / 2, Width(&b), Height(&b));
  (void)IDraw(mark, nullptr, &b, fore, back, bwFore, bwBack);
}

// The colours passed in are ignored in favour of the system ones. State 1 is a mark on the window
// background, 2 the button face without a mark, 3 the button face with one; other values leave a
// plain box.
void DrawCheckBox(Rect* r, RGBColor, RGBColor, int32 state) {
  if (EmptyReported(r, "DrawCheckBox empty rect")) return;
  const MSysColors* sys = MGetSysColors();
  const RGBColor back = sys->windowBack, text = sys->windowText, face = sys->buttonFace;
  Rect box = *r;
  DrawRect(&box, kTransparent, back, 0x4400, 2, 0);
  Rect inner = *r;
  RectInset(&inner, 2, 2);
  // A box 4 pixels wide or high has nothing left after the inset of 2 and gets its edge only.
  if (!Empty(&inner)) {
    if (state == 1) DrawCheckMark(&inner, text, back, kBlack, kWhite);
    if (state == 2 || state == 3) {
      Pen(face, kBlack);
      Paint(inner);
    }
    // The mark's black-and-white colours are reversed here because the fill under it was painted
    // black on such a port.
    if (state == 3) DrawCheckMark(&inner, text, face, kWhite, kBlack);
  }
  // The edge comes last and uses the full r, so it lies over whatever the fill and the mark put
  // there.
  ScrollDrawGlyph(r, 67);
}

// States 0 and 1 use the window background, 2 and 3 the button face, and the dot shows in 1 and 2.
// So 2 is the state with the dot and 3 the one without, the reverse of the mark in DrawCheckBox.
void DrawDlgRadio(Rect* r, RGBColor, RGBColor, int32 state) {
  if (EmptyReported(r, "Drawdlg radio empty rect")) return;
  // The margin round the dot is about a third of the size but at least 4: a 13-pixel button gets 4
  // and a 5-pixel dot, a 25-pixel one gets 7 and an 11-pixel dot. At 8 pixels or less no dot is
  // left.
  const int32 k = std::max((std::min(Width(r), Height(r)) - 4) / 3, 4);
  Rect dot = *r;
  RectInset(&dot, k, k);
  const MSysColors* sys = MGetSysColors();
  const RGBColor back = sys->windowBack, text = sys->windowText, face = sys->buttonFace;
  if (state == 0 || state == 1) Pen(back, kWhite);
  if (state == 2 || state == 3) Pen(face, kBlack);
  if (state >= 0 && state <= 3) (void)DPaintOval(r);
  if ((state == 1 || state == 2) && !Empty(&dot)) {
    Pen(text, state == 1 ? kBlack : kWhite);
    (void)DPaintOval(&dot);
  }
  ScrollDrawBevel(r, 67);
}

// ---- Switches and toggles ----

// A slot with its lever in one half: the upper or left half when first, else the other; the
// lever's bevel runs across the axis the switch moves along.
static void DrawSwitch(Rect* r, RGBColor c1, RGBColor c2, bool vertical, bool first, const char* emptyLine) {
  if (EmptyReported(r, emptyLine)) return;
  const bool bw = BW();
  if (c2 != kTransparent) {
    Rect slot = *r;
    // On a black-and-white port the slot is edged in c1, since an edge in the fill colour c2 could
    // not be seen.
    DrawRect(&slot, bw ? c1 : c2, c2, 0x1100, 1, 0);
  }
  Rect lever = *r;
  RectInset(&lever, 1, 1);
  // The lever stops one pixel short of the middle on either side. With r from 0 to 20 it runs from
  // 1 to 9 in the first position and from 11 to 19 in the other, so both are 8 long.
  const int32 mid = vertical ? (lever.top + lever.bottom) / 2 : (lever.left + lever.right) / 2;
  if (vertical && first) lever.bottom = int16(mid - 1);
  if (vertical && !first) lever.top = int16(mid + 1);
  if (!vertical && first) lever.right = int16(mid - 1);
  if (!vertical && !first) lever.left = int16(mid + 1);
  if (c1 != kTransparent && !Empty(&lever))
    DrawRect(&lever, c1, bw ? c2 : c1, 0x4200, 1, vertical ? kDirHorizontal : kDirVertical);
}

void DrawUDSwitch(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction) {
  // Every direction other than kDirUp puts the lever in the lower half.
  DrawSwitch(r, c1, c2, true, direction == kDirUp, "DrawUDSwitch empty rect");
}

void DrawLRSwitch(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction) {
  DrawSwitch(r, c1, c2, false, direction == kDirLeft, "DrawLRSwitch empty rect");
}

void DrawToggle(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction) {
  if (EmptyReported(r, "DrawToggle empty rect")) return;
  const bool bw = BW();
  const int32 cx = (r->left + r->right) / 2, cy = (r->top + r->bottom) / 2;
  const bool vertical = direction == kDirUp || direction == kDirDown || direction == kDirVertical;
  // The base and the lever's width stay within the other dimension of a flat rectangle.
  const int32 j = std::min(vertical ? (cx - r->left) / 2 : (cy - r->top) / 2, vertical ? cy - r->top : cx - r->left);
  Rect base = MakeRect(cx - j, cy - j, cx + j, cy + j);
  if (!Empty(&base)) DrawOval(&base, c1, c2, 0x2200, 1);
  const int32 g = j / 2;
  // A direction that names only an axis gets a bar lying across that axis and spanning r, 2 * g
  // thick, with no shaft or end face.
  if (direction == kDirVertical || direction == kDirHorizontal) {
    Rect bar = direction == kDirVertical ? MakeRect(r->left, cy - g, r->right, cy + g)
                                         : MakeRect(cx - g, r->top, cx + g, r->bottom);
    if (!Empty(&bar)) DrawRect(&bar, c1, c2, 0x4200, 1, 0);
    return;
  }
  // The lever: a shaft from the base's centre segment to the tip line, and an end face from the
  // tip line to the edge it points to.
  Point shaft[5], face[5];
  Point tipA, tipB;
  // The four directions share one set of lever coordinates, and the callback turns them into
  // points. With j = 10 and g = 5 the shaft widens from 10 at the centre to 20 at the tip line,
  // and the end face narrows back to 10 at the edge.
  auto build = [&](auto at) {  // at(along, across): a point in lever coordinates
    int32 edge, tip, centre;
    switch (direction) {
      case kDirUp: edge = r->top, tip = r->top + g, centre = cy; break;
      case kDirDown: edge = r->bottom - 1, tip = r->bottom - g - 1, centre = cy; break;
      case kDirLeft: edge = r->left, tip = r->left + g, centre = cx; break;
      // Any direction not named above ends here too and is drawn pointing right; vertical is false
      // for it, so the horizontal mapping is used.
      default: edge = r->right - 1, tip = r->right - g - 1, centre = cx; break;
    }
    shaft[0] = at(centre, -g), shaft[1] = at(tip, -j), shaft[2] = at(tip, j), shaft[3] = at(centre, g);
    face[0] = at(tip, -j), face[1] = at(edge, -j + g), face[2] = at(edge, j - g), face[3] = at(tip, j);
    tipA = at(tip, -j), tipB = at(tip, j);
  };
  if (vertical) build([&](int32 along, int32 across) { return P(along, cx + across); });
  else build([&](int32 along, int32 across) { return P(cy + across, along); });
  // Exactly one of the two pieces is in shadow: the shaft when the lever points up or left, the
  // end face when it points down or right.
  const bool shaftShadowed = direction == kDirUp || direction == kDirLeft;
  // The shaft goes first, so that the end face covers the tip line they share.
  for (int32 piece = 0; piece < 2; ++piece) {
    Point* pts = piece == 0 ? shaft : face;
    const bool shadowed = (piece == 0) == shaftShadowed;
    if (c2 != kTransparent) {
      if (shadowed) {
        // Without shades to tell them apart, a shadowed shaft is stippled and a shadowed end face
        // is solid black.
        if (bw && piece == 0) Stipple();
        else if (bw) Pen(kBlack);
        else SelectShadePen(c2, 0);
      } else {
        Pen(c2, kWhite);
      }
      FillPoly(pts, 4);
    }
    if (c1 != kTransparent) {
      Pen(shadowed ? Dark(Dark(c1)) : Dark(c1), kBlack);
      OutlinePoly(pts, 4);
    }
  }
  if (c1 != kTransparent) {
    // The ends of the tip line belong to both outlines, so they are set last, in plain c1, or the
    // second piece's edge colour would remain there.
    Pen(c1, kBlack);
    (void)DSetPixel(tipA.h, tipA.v);
    (void)DSetPixel(tipB.h, tipB.v);
  }
}

// ---- Push buttons ----

void DrawPushSides(Rect* face, RGBColor c1, RGBColor c2, int32 d, uInt32 push) {
  // push selects the sides that show, and with them how face moves: 0x2000 only down, 0x1000 only
  // left, anything else both ways, each by d. With d of 0 no branch applies and the front is drawn
  // where it stands.
  const bool bw = BW();
  if (d > 0 && push == 0x2000) {
    if (!bw && c2 != kTransparent) {
      // The whole old place is shaded; the front then moves down by d and covers all but the top d
      // rows, which remain as the top side.
      SelectShadePen(c2, 1);
      Paint(*face);
    }
    if (!Empty(face)) DrawRect(face, c1, bw ? c2 : kTransparent, 0x4200, 1, 0);
    RectOffset(face, 0, d);
  } else if (d > 0 && push == 0x1000) {
    // The same method sideways: the front moves left by d, and the d columns it uncovers at the
    // right are the side.
    if (!Empty(face)) DrawRect(face, c1, bw ? c1 : Dark(c2), 0x4200, 1, 0);
    RectOffset(face, -d, 0);
  } else if (d == 1) {
    // One pixel is too thin for a filled side, so a light line on top and a dark one at the right
    // stand for the two sides.
    if (c1 != kTransparent) {
      Pen(Light(c1), kBlack);
      Line(face->left, face->top, face->right - 1, face->top);
      Pen(Dark(c1), kBlack);
      Line(face->right - 1, face->top, face->right - 1, face->bottom - 1);
    }
    RectOffset(face, -1, 1);
  } else if (d > 1) {
    const int32 top = face->top, left = face->left, right = face->right, bottom = face->bottom;
    // Both sides slant from the old place to the new one. With a face from 0 to 20 each way and d
    // = 4, the top side joins row 0, columns 0 to 19, to row 4, columns -4 to 15, which is just
    // the top row of the moved front.
    Point topSide[5] = {P(top, right - 1), P(top + d, right - d - 1), P(top + d, left - d), P(top, left)};
    Point rightSide[5] = {P(top, right - 1), P(top + d, right - d - 1), P(bottom + d - 1, right - d - 1),
                          P(bottom - 1, right - 1)};
    if (c2 != kTransparent) {
      SelectShadePen(c2, 1);
      FillPoly(topSide, 4);
    }
    if (c1 != kTransparent) {
      Pen(Light(c1), kBlack);
      Line(left, top, right - 1, top);
      Line(left, top, left - d, top + d);
    }
    if (c2 != kTransparent) {
      SelectShadePen(c2, 0);
      FillPoly(rightSide, 4);
    }
    if (c1 != kTransparent) {
      // With c1 equal to c2 the edge borders a side shaded from the same colour, so it is darkened
      // twice to stand out.
      Pen(c1 == c2 ? Dark(Dark(c1)) : Dark(c1), kBlack);
      Line(right - 1, top, right - 1, bottom - 1);
      Line(right - 1, bottom - 1, right - d - 1, bottom + d - 1);
    }
    RectOffset(face, -d, d);
  }
  if (Empty(face)) return;
  DrawRect(face, c1, c2, 0x4200, 1, 0);
  if (c1 != kTransparent) {
    // The light top edge and the dark right edge meet in this pixel, so its colour is settled
    // last, after DrawRect has drawn the bevel.
    Pen(push == 0x1000 ? Light(c1) : Dark(c1), kBlack);
    (void)DSetPixel(face->right - 1, face->top);
  }
}

void DrawRoundPushSides(Rect* face, RGBColor c1, RGBColor c2, int32 d, uInt32 push) {
  const int32 a = DiagonalAngle(face);
  // The step for one pixel of depth: (0, 1) for 0x2000, (-1, 0) for 0x1000, (-1, 1) for the
  // diagonal case.
  const int32 dh = push == 0x2000 ? 0 : -1, dv = push == 0x1000 ? 0 : 1;
  if (c1 != kTransparent) {
    Pen(Light(c1), kBlack);
    // For a square face a is 45: the light arc covers -90 to 45 and the dark one 45 to 180. The
    // last quarter gets no arc, as it faces the way the front moves in the diagonal case.
    Arc(*face, -90, a + 90);
    Pen(Dark(c1), kBlack);
    Arc(*face, a, a + 90);
  }
  if (c2 != kTransparent && d > 1) {
    // The side is built from arcs one pixel apart. With d = 5 the light part is drawn on the way
    // out at offsets 1 to 4.
    for (int32 i = 0; i < d - 1; ++i) {
      RectOffset(face, dh, dv);
      SelectShadePen(c2, 1);
      Arc(*face, -90, a + 90);
    }
    // The shaded part is drawn on the way back, at offsets 4 to 1. This loop must undo every step
    // of the first, because the move by the full d below counts from the starting place.
    for (int32 i = 0; i < d - 1; ++i) {
      SelectShadePen(c2, 0);
      Arc(*face, a, a + 90);
      RectOffset(face, -dh, -dv);
    }
  }
  RectOffset(face, dh * d, dv * d);
  if (!Empty(face)) DrawOval(face, c1, c2, 0x4200, 1);
}

namespace {
// With k = 12, 0x200 gives 12, 0x300 gives 6 and 0x100 gives 3; any other depth gives 0, a front
// that does not stand out.
int32 PushDepth(uInt32 depth, int32 k) {
  return depth == 0x200 ? k : depth == 0x300 ? k / 2 : depth == 0x100 ? k / 4 : 0;
}
// The well of a push button and the face inside it.
bool PushWell(const Rect* r, uInt32 push, Rect* face, int32* k) {
  *k = std::min(Width(r) / 4, Height(r) / 4);
  *face = *r;
  // Below 12 pixels the well takes the whole rectangle instead of growing out of it.
  const int32 shift = std::max(*k - 3, 0);
  // The well gives up room only on the sides the front moves to. For r 48 by 48, k is 12 and shift
  // 9: the face, inset by 3 more, starts at left 12 and bottom 36, and the full depth of 12 brings
  // it to 0 and 48, just inside r. A larger shift or depth has to keep that balance.
  if (push != 0x2000) face->left = int16(face->left + shift);
  if (push != 0x1000) face->bottom = int16(face->bottom - shift);
  return !Empty(face);
}
}  // namespace

void DrawSquarePush(Rect* r, RGBColor c1, RGBColor c2, uInt32 depth, uInt32 push) {
  if (EmptyReported(r, "DrawSquarePush empty rect")) return;
  Rect face;
  int32 k;
  if (!PushWell(r, push, &face, &k)) return;
  DrawRect(&face, c1, c2, 0x2200, 1, 0);
  (void)InsetRectClamped(&face, 3);
  // The depth comes from the k of the whole rectangle, not of the inset face, since the well's
  // shift was worked out from the same k.
  DrawPushSides(&face, c1, c2, PushDepth(depth, k), push);
}

void DrawRoundPush(Rect* r, RGBColor c1, RGBColor c2, uInt32 depth, uInt32 push) {
  if (EmptyReported(r, "DrawRoundPush empty rect")) return;
  Rect face;
  int32 k;
  if (!PushWell(r, push, &face, &k)) return;
  DrawOval(&face, c1, c2, 0x2200, 1);
  (void)InsetRectClamped(&face, 3);
  DrawRoundPushSides(&face, c1, c2, PushDepth(depth, k), push);
}

// ---- Sliders ----

namespace {
void Slider(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 push, bool upDown) {
  const bool bw = BW();
  // k is both the knob's depth and the strip kept free at the left and bottom of the track, so a
  // knob pushed out by k stays within r. A vertical slider 32 wide has k = 4.
  const int32 k = upDown ? Width(r) / 8 : Height(r) / 8;
  Rect track = *r;
  track.left = int16(track.left + k);
  track.bottom = int16(track.bottom - k);
  if (Empty(&track)) return;
  if (c2 != kTransparent) {
    Rect t = track;
    DrawRect(&t, bw ? c1 : c2, c2, 0x1100, 1, 0);
  }
  Rect knob = track;
  RectInset(&knob, 1, 1);
  if (upDown) {
    const int32 mid = (knob.top + knob.bottom) / 2;
    if (direction == kDirUp) knob.bottom = int16(mid);
    else knob.top = int16(mid);
  } else {
    const int32 mid = (knob.left + knob.right) / 2;
    if (direction == kDirLeft) knob.right = int16(mid);
    else knob.left = int16(mid);
  }
  if (Empty(&knob)) return;
  // DrawPushSides moves knob to where its front was drawn, and the grooves below are measured from
  // that place, so this call has to come first.
  if (c1 != kTransparent) DrawPushSides(&knob, c1, bw ? c2 : c1, k, push);
  // Three grip grooves, the first a quarter into the knob.
  Rect g = knob;
  if (upDown) g.bottom = int16((knob.top + knob.bottom) / 2);
  else g.right = int16((knob.left + knob.right) / 2);
  // With a knob 40 high, g is its upper 20 rows and the step is 10, so the three grooves fall 10,
  // 20 and 30 rows down.
  const int32 step = upDown ? Height(&knob) / 4 : Width(&knob) / 4;
  for (int32 i = 0; i < 3; ++i) {
    if (!Empty(&g)) DrawGrooveLine(&g, c1, c2, 0x4200, upDown ? kDirHorizontal : kDirVertical);
    if (upDown) RectOffset(&g, 0, step);
    else RectOffset(&g, step, 0);
  }
}
}  // namespace

void DrawUDSlider(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 push) {
  if (EmptyReported(r, "DrawUDSlider empty rect")) return;
  Slider(r, c1, c2, direction, push, true);
}

void DrawLRSlider(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 push) {
  if (EmptyReported(r, "DrawLRSlider empty rect")) return;
  Slider(r, c1, c2, direction, push, false);
}

// ---- LEDs ----

void DrawLEDShine(Rect* r, RGBColor colour, RGBColor bwColour, uInt32 look) {
  if (colour == kTransparent || Empty(r)) return;
  Pen(Light(colour), bwColour);
  // Bits 8 to 11 choose the shine on black-and-white ports as well; bits 12 to 15 are not looked
  // at.
  const uInt32 nib = (look >> 8) & 0xF;
  const int32 k = std::min(Width(r), Height(r)) / 4;
  if (nib & 0xA) {
    if (std::min(Width(r), Height(r)) < 6) return;  // no room for rays that start 2 pixels in
    // Eight rays run inwards and stop e short of the centre. In a 24 by 24 lamp the centre is 12
    // and e is 3, so the left ray covers 2 to 9 and the right one 21 to 15.
    const int32 cx = (r->left + r->right) / 2, cy = (r->top + r->bottom) / 2, e = k / 2;
    const int32 left = r->left, top = r->top, right = r->right, bottom = r->bottom;
    Line(left + 2, cy, cx - e, cy);
    Line(cx, top + 2, cx, cy - e);
    Line(right - 3, cy, cx + e, cy);
    Line(cx, bottom - 3, cx, cy + e);
    Line(left + k, top + k, cx - e, cy - e);
    Line(right - k - 1, top + k, cx + e, cy - e);
    Line(right - k - 1, bottom - k - 1, cx + e, cy + e);
    Line(left + k, bottom - k - 1, cx - e, cy + e);
    return;
  }
  Rect q = *r;
  RectInset(&q, k, k);
  Arc(q, -90, 90);
  // Moving only the top and left edges in by one puts the second arc just inside the first, which
  // thickens the highlight.
  q.top = int16(q.top + 1), q.left = int16(q.left + 1);
  Arc(q, -90, 90);
}

namespace {
void LED(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, bool round) {
  const bool bw = BW();
  // Ring and lamp share this helper, so round and square LEDs differ only in the shape it draws.
  auto shape = [round](Rect* q, RGBColor a, RGBColor b) {
    if (Empty(q)) return;
    if (round) DrawOval(q, a, b, 0x4200, 1);
    else DrawRect(q, a, b, 0x4200, 1, 0);
  };
  if (c1 != kTransparent) shape(r, c1, bw ? c2 : c1);
  Rect lamp = *r;
  (void)InsetRectClamped(&lamp, 2);
  const uInt32 nib = (look >> 8) & 0xF;
  // Nibble 1 has the lamp with the arc highlight and 2 has it plain; 4 has the arc and 8 the rays.
  // For the last two a black-and-white lamp is filled with c1, so that a shine in c2 shows on it.
  if (!(nib & 0xC)) {
    shape(&lamp, c1, c2);
    if (nib == 1) DrawLEDShine(&lamp, c2, c2, look);
  } else {
    shape(&lamp, c1, bw ? c1 : c2);
    DrawLEDShine(&lamp, c2, c2, look);
  }
}
}  // namespace

void DrawRoundLED(Rect* r, RGBColor c1, RGBColor c2, uInt32 look) {
  if (EmptyReported(r, "DrawRoundLED empty rect")) return;
  LED(r, c1, c2, look, true);
}

void DrawSquareLED(Rect* r, RGBColor c1, RGBColor c2, uInt32 look) {
  if (EmptyReported(r, "DrawSquareLED empty rect")) return;
  LED(r, c1, c2, look, false);
}

void DrawLEDButt(Rect* r, RGBColor c1, RGBColor c2, uInt32 look) {
  if (EmptyReported(r, "DrawLEDButt empty rect")) return;
  // On a black-and-white port the panel and button are filled with c2 so that their c1 edges show.
  // A transparent c1 is kept as it is, so neither gets a fill and only the lamp can appear.
  const RGBColor e = BW() && c1 != kTransparent ? c2 : c1;
  Rect box = *r;
  DrawRect(&box, c1, e, 0x4200, 1, 0);
  Rect lamp = *r;
  // The lamp takes the upper two thirds. For r 30 high it runs from 2 to 18 and the button from 20
  // to 28.
  lamp.bottom = int16(lamp.bottom - Height(r) / 3);
  RectInset(&lamp, 2, 2);
  if (!Empty(&lamp)) DrawRoundLED(&lamp, c1, c2, look);
  Rect button = MakeRect(lamp.left, lamp.bottom + 2, lamp.right, r->bottom - 2);
  if (Empty(&button)) return;
  DrawRect(&button, c1, e, 0x4100, 1, 0);
  RectInset(&button, 1, 1);
  // Tests the same bits as the lamp, so the button's bevel changes over together with the light.
  if (!Empty(&button)) DrawRect(&button, c1, e, ((look >> 8) & 0xC) ? 0x1100 : 0x2200, 1, 0);
}

// ---- The knob ----

void DrawKnob(Rect* r, RGBColor c1, RGBColor c2) {
  if (EmptyReported(r, "DrawKnob empty rect")) return;
  const int32 a = DiagonalAngle(r);
  if (!BW()) {
    if (c2 != kTransparent) {
      SelectShadePen(c2, 1);
      // The slices fill the circle without overlap: a lit half, 140 degrees of shade, and two
      // plain wedges of 20 that soften the change between them. For a square, a is 45 and the
      // shade covers 65 to 205.
      Pie(*r, a + 180, 180);
      SelectShadePen(c2, 0);
      Pie(*r, a + 20, 140);
      Pen(c2);
      Pie(*r, a, 20);
      Pie(*r, a + 160, 20);
    }
    if (c1 != kTransparent) {
      Pen(Dark(c1));
      Arc(*r, a, 180);
      Pen(Light(c1));
      Arc(*r, a + 180, 180);
    }
  } else {
    if (c2 != kTransparent) {
      Pen(c2, kWhite);
      (void)DPaintOval(r);
    }
    if (c1 != kTransparent) {
      Pen(c1, kBlack);
      (void)DFrameOval(r);
    }
    if (c2 != kTransparent) {
      Rect s = *r;
      // The stipple goes on after the frame and one pixel inside it, so the outline stays solid.
      // The gaps of 10 degrees between its slices take the place of the plain wedges.
      RectInset(&s, 1, 1);
      Stipple();
      Pie(s, a + 20, 140);
      Pie(s, a, 10);
      Pie(s, a + 170, 10);
    }
  }
  Rect cap = *r;
  const int32 n = std::max(2, Height(r) / 8);
  RectInset(&cap, n, n);
  if (!Empty(&cap)) DrawOval(&cap, c1, c2, 0x4200, 1);
}

// ---- Glyphs of data types ----

void DrawRefNum(Rect* r, RGBColor c1, RGBColor c2, uInt32 look) {
  if (EmptyReported(r, "DrawRefNum empty rect")) return;
  const bool bw = BW();
  const uInt32 nib = bw ? (look >> 12) & 0xF : (look >> 8) & 0xF;
  // The fold is half the shorter side, up to 10: 16 by 30 gives 8, and 40 by 30 gives 10.
  const int32 k = std::min(10, std::min(Width(r), Height(r)) / 2);
  if (k < 1) return;  // no corner to fold
  // The 4-pixel bands need room for two of them and the fold: smaller glyphs are drawn solid.
  const bool solid = (nib & 2) != 0 || std::min(Width(r), Height(r)) < 10;
  const int32 left = r->left, top = r->top, right = r->right, bottom = r->bottom;
  if (c2 != kTransparent) {
    Pen(c2, kWhite);
    if (solid) {
      // Two rectangles leave the folded corner unpainted. For 40 by 30 they are columns 0 to 30 at
      // full height and columns 30 to 40 from row 10 down.
      Paint(MakeRect(left, top, right - k, bottom));
      Paint(MakeRect(right - k, top + k, right, bottom));
    } else {
      Paint(MakeRect(left, top, left + 4, bottom));
      Paint(MakeRect(left, bottom - 4, right, bottom));
      Paint(MakeRect(right - 4, top + k, right, bottom));
      Paint(MakeRect(left, top, right - k, top + 4));
    }
  }
  if (c1 != kTransparent) {
    Pen(Light(c1), kBlack);
    (void)DMoveTo(left, bottom - 1);
    (void)DMHLineTo(right - k, top, 1);
    Pen(Dark(c1), kBlack);
    (void)DMoveTo(right - 1, top + k);
    (void)DMHLineTo(left, bottom - 1, 1);
    if (!solid) {
      // Light and dark change places on the inner edges, which face the opposite way from the
      // outer ones beside them.
      Pen(Light(c1), kBlack);
      (void)DMoveTo(right - 5, top + k);
      (void)DMHLineTo(left + 4, bottom - 5, 1);
      Pen(Dark(c1), kBlack);
      (void)DMoveTo(left + 4, bottom - 5);
      (void)DMHLineTo(right - k, top + 4, 1);
    }
    // The light and the dark outer lines both touch this corner, so it gets the plain colour after
    // them.
    Pen(c1, kBlack);
    (void)DSetPixel(left, bottom - 1);
  }
  Rect corner = MakeRect(right - k, top, right, top + k);
  Point pts[4];
  if (MakeRightTri(&corner, kDirLeft, pts)) DrawTriangle(pts, c1, c2, 0x4200, 0);
}

void DrawDocument(Rect* r, RGBColor c1, RGBColor c2, uInt32 look) {
  if (EmptyReported(r, "DrawDocument empty rect")) return;
  const bool bw = BW();
  const uInt32 nib = bw ? (look >> 12) & 0xF : (look >> 8) & 0xF;
  const int32 k = std::min(10, std::min(Width(r), Height(r)) / 2);
  const int32 left = r->left, top = r->top, right = r->right, bottom = r->bottom;
  Point fold[4] = {P(top, right - k - 1), P(top + k, right - 1), P(top + k, right - k - 1)};
  Point page[7] = {P(top, right - k - 1),    P(top, left),          P(bottom - 1, left),
                   P(bottom - 1, right - 1), P(top + k, right - 1), P(top + k, right - k - 1)};
  if (c2 != kTransparent) {
    Pen(c2, kWhite);
    FillPoly(fold, 3);
  }
  // With bit 8 the page is filled solid in c1, while the fold keeps c2 and stays visible against
  // it.
  const RGBColor pageColour = (nib & 8) ? c1 : c2;
  if (pageColour != kTransparent) {
    Pen(pageColour, (nib & 8) ? kBlack : kWhite);
    FillPoly(page, 6);
  }
  if (c1 != kTransparent) {
    // One polyline: the fold triangle, then round the page.
    Point line[9] = {P(top + k, right - k - 1), P(top, right - k - 1),     P(top, left),
                     P(bottom - 1, left),       P(bottom - 1, right - 1),  P(top + k, right - 1),
                     P(top, right - k - 1),     P(top + k, right - k - 1), P(top + k, right - 1)};
    Pen(c1, kBlack);
    (void)DPolyLine(line, 8);
  }
}

void DrawPathGlyph(Rect* r, RGBColor c1, RGBColor c2, uInt32 look) {
  if (EmptyReported(r, "DrawPathGlyph empty rect")) return;
  const bool bw = BW();
  const uInt32 nib = bw ? (look >> 12) & 0xF : (look >> 8) & 0xF;
  // The extra pixel makes the squares overlap in a square r: at 20 by 20, s is 11 and they cover 0
  // to 11 and 9 to 20.
  const int32 s = std::min(Width(r), Height(r)) / 2 + 1;
  Rect a = MakeRect(r->left, r->top, r->left + s, r->top + s);
  Rect b = MakeRect(r->right - s, r->bottom - s, r->right, r->bottom);
  if (nib & 8) {
    if (c1 == kTransparent) return;
    Pen(c1, kBlack);
    Paint(a), Paint(b);
  } else {
    if (c2 != kTransparent) {
      Pen(c2, kWhite);
      Paint(a), Paint(b);
    } else if (c1 == kTransparent) {
      return;
    }
    if (c1 == kTransparent) return;
    Pen(c1, kBlack);
    // Both frames follow both fills; framing a before filling b would lose part of its outline
    // where they overlap.
    Frame(a), Frame(b);
  }
  Pen(c1, kBlack);
  // Links the middle of the upper square's bottom edge to the middle of the lower square's top
  // edge. The minimum of 1 keeps the start inside the first square when s is 1.
  Line(a.right - std::max(s / 2, 1), a.bottom - 1, b.left + s / 2, b.top);
}

void DrawTagGlyph(Rect* r, RGBColor c1, RGBColor c2, uInt32 look) {
  if (EmptyReported(r, "DrawTagGlyph empty rect")) return;
  if (c1 == kTransparent) return;
  const int32 cx = (r->left + r->right) / 2, cy = (r->top + r->bottom) / 2;
  // The glyph is 7 pixels wide and 8 high around the centre: a smaller rectangle gets none of it.
  if (cx - 3 < r->left || cx + 3 >= r->right || cy - 4 < r->top || cy + 3 >= r->bottom) return;
  Pen(c1, kBlack);
  static const int8 kLines[][4] = {{-1, -4, 1, -4}, {-2, -3, -1, -3}, {1, -3, 2, -3}, {0, -2, 0, 0},
                                   {-3, -1, -3, 3}, {3, -1, 3, 3},    {-1, 1, 1, 1}};
  for (const auto& l : kLines) Line(cx + l[0], cy + l[1], cx + l[2], cy + l[3]);
  static const int8 kDots[][2] = {{-2, 0}, {-2, 2}, {2, 0}, {2, 2}};
  for (const auto& d : kDots) (void)DSetPixel(cx + d[0], cy + d[1]);
  // Only a look of exactly 0x4000 puts the last three pixels in c2; otherwise the c1 pen is still
  // selected and draws them.
  const bool inC2 = look == 0x4000;
  if (inC2 && c2 == kTransparent) return;
  if (inC2) Pen(c2, kWhite);
  static const int8 kMarks[][2] = {{0, -3}, {-2, 1}, {2, 1}};
  for (const auto& d : kMarks) (void)DSetPixel(cx + d[0], cy + d[1]);
}

void DrawDiamond(Rect* r, RGBColor c1, RGBColor c2, uInt32 look) {
  if (Width(r) < 3 || Height(r) < 3) return;  // too small for its four sides
  const bool bw = BW();
  const uInt32 nib = bw ? (look >> 12) & 0xF : (look >> 8) & 0xF;
  const bool flat = (nib & 8) != 0;
  // The flat look uses c1 alone, so a visible c2 cannot save it from having nothing to draw.
  if (c1 == kTransparent && (c2 == kTransparent || flat)) return;
  const int32 cx = (r->left + r->right) / 2, cy = (r->top + r->bottom) / 2;
  auto points = [&](Point* pts) {
    pts[0] = P(r->bottom, cx), pts[1] = P(cy, r->left), pts[2] = P(r->top, cx), pts[3] = P(cy, r->right);
  };
  Point pts[5];
  // The host's fill takes in its bottom and right tips, so the fills end a pixel inside the rectangle.
  if (flat) {
    points(pts);
    pts[0].v = int16(pts[0].v - 1);
    pts[3].h = int16(pts[3].h - 1);
    Pen(c1, kBlack);
    FillPoly(pts, 4);
    return;
  }
  if (c2 != kTransparent) {
    points(pts);
    pts[0].v = int16(pts[0].v - 1);
    pts[3].h = int16(pts[3].h - 1);
    // The fill also starts a row lower at the top, where the outline drawn afterwards has its own
    // tip.
    pts[2].v = int16(pts[2].v + 1);
    Pen(c2, kWhite);
    FillPoly(pts, 4);
  }
  if (c1 != kTransparent) {
    points(pts);
    pts[0].v = int16(pts[0].v - 1);
    pts[3].h = int16(pts[3].h - 1);
    Pen(c1, kBlack);
    OutlinePoly(pts, 4);
  }
}

// ---- System-look boxes ----

void DrawButtonBox(Rect* r, int32 state) {
  if (Empty(r)) return;
  Rect q = *r;
  if (!BW()) DrawRect(&q, kTransparent, MGetSysColors()->buttonFace, 0x101100, 2, 0);
  else DrawRect(&q, kBlack, kWhite, 0x4000, 2, 0);
  // Indexed by state, and the last two numbers are not in rising order. A state outside 0 to 3
  // leaves the box without this edge.
  static const int32 kEdge[] = {65, 66, 71, 70};
  if (state >= 0 && state <= 3) ScrollDrawGlyph(r, kEdge[state]);
}

void DrawComboBox(Rect* r, int32 buttonOnly) {
  if (Empty(r)) return;
  if (!buttonOnly) {
    Pen(MGetSysColors()->windowBack, kWhite);
    Paint(*r);
    ScrollDrawGlyph(r, 67);
  }
  Rect button = *r;
  RectInset(&button, 2, 2);
  // The button takes the width of a vertical scroll bar but never passes the inset left edge. For
  // r 100 wide and a bar of 16 it runs from 82 to 98; with buttonOnly it fills the whole inset.
  if (!buttonOnly) button.left = int16(std::max<int32>(button.left, button.right - MGetSysColors()->vScrollWidth));
  if (Empty(&button)) return;
  Pen(MGetSysColors()->buttonFace, kBlack);
  Paint(button);
  ScrollDrawGlyph(&button, 64);
  ScrollDrawArrowGlyph(&button, 3, MGetSysColors()->buttonText, 3);
}

void DrawDropButton(Rect* r, RGBColor c1, RGBColor c2, uInt32 kind) {
  if (Empty(r)) return;
  const bool small = kind == 0x400 || kind == 0x800;
  const int32 i = small ? 2 : 4, h = small ? 4 : 5;
  // Used by the two small kinds only; the others hand r itself to the arrow glyph. For r 12 wide
  // and 20 high the small triangle's box is columns 2 to 10, rows 8 to 12.
  Rect box;
  box.left = int16(r->left + i), box.right = int16(r->right - i);
  box.top = int16((r->top + r->bottom - h) / 2), box.bottom = int16(box.top + h);
  if (kind == 0x400 || kind == 0x800) {
    // 0x800 is 0x400 with its colours exchanged and no frame: the mark is c2 on a c1 ground.
    const RGBColor ground = kind == 0x400 ? c2 : c1, mark = kind == 0x400 ? c1 : c2;
    if (ground != kTransparent) {
      Pen(ground, kind == 0x400 ? kWhite : kBlack);
      Paint(*r);
    }
    if (kind == 0x400 && c1 != kTransparent) {
      Pen(c1, kBlack);
      Frame(*r);
    }
    // The flat down-pointing triangle of the arrow box.
    if (!Empty(&box) && mark != kTransparent) (void)PiccTriangle(0, &box, mark, mark, 0, 0x8C400);
    return;
  }
  if (kind != 0x100 && kind != 0x200) return;
  if (c2 != kTransparent) {
    Pen(c2, kWhite);
    Paint(*r);
  }
  if (kind == 0x100) {
    if (c1 != kTransparent) {
      Pen(c1, kBlack);
      Frame(*r);
    }
  } else {
    ScrollDrawGlyph(r, 64);
  }
  ScrollDrawArrowGlyph(r, 3, c1, kind == 0x100 ? 2 : 3);
}

}  // extern "C"
