// The built-in picture table and its picture procedures. A procedure is called again for every
// draw, hit test and bounds query, so a picture follows the current port's depth, black-and-white
// state and system colours at the moment it is drawn; nothing is cached.
#include "picc.h"

#include <algorithm>
#include <cstring>

#include "dbgtools.h"
#include "drawmgr.h"
#include "menu.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "scroll.h"

namespace {

// Selector values of the sel argument. A draw answers 0, a hit test answers 1 or 0, and a bounds
// query answers 0 and writes its result into the rectangle, which is then an output and not an
// input.
enum : int32 { kDraw = 0, kHit = 1, kBounds = 2 };

// The hit point arrives packed in 32 bits and is unpacked by copying bytes, so which half is v and
// which is h follows the memory layout of Point. Point must not grow beyond four bytes, or the
// copy would read past packed.
Point PointOf(uInt32 packed) {
  Point p;
  std::memcpy(&p, &packed, sizeof p);
  return p;
}
// An inverted rectangle counts as empty too, because the sides are compared with <= and not tested
// for equality.
bool Empty(const Rect* r) { return r->right <= r->left || r->bottom <= r->top; }
// Negative for an inverted rectangle, as is Height, so code that divides or clamps with these has
// to allow for values below zero.
int32 Width(const Rect* r) { return r->right - r->left; }
int32 Height(const Rect* r) { return r->bottom - r->top; }
Rect MakeRect(int32 left, int32 top, int32 right, int32 bottom) {
  Rect r;
  RectSet(&r, left, top, right, bottom);
  return r;
}
// The look nibble the current port reads.
uInt32 Nibble(uInt32 look) { return DIsBlackWhite() ? (look >> 12) & 0xF : (look >> 8) & 0xF; }
// Keeps both look nibbles. Which of them applies is decided later, by Nibble or by the drawing
// routine, so one table entry serves both kinds of port: 0x4200 reads as 4 in black and white and
// as 2 otherwise.
uInt32 LookOf(uInt32 param) { return param & kPiccLook; }
int32 NumberOf(uInt32 param) { return int32(param & kPiccNumber); }
uInt32 DirectionOf(uInt32 param) { return param & kPiccDirection; }

// The answer of the selectors every procedure shares: bounds 32 x 32, a hit anywhere in rect.
int32 Common(int32 sel, Rect* r, uInt32 pt) {
  // Bounds overwrites the caller's rectangle without reading it, so this selector must not be sent
  // with a rectangle whose contents are still needed.
  if (sel == kBounds) {
    *r = MakeRect(0, 0, 32, 32);
    return 0;
  }
  // Procedures with a narrower shape than their rectangle answer kHit themselves and pass on the
  // rest. A selector that is neither bounds nor hit falls through to 0.
  if (sel == kHit) return RectHasPoint(PointOf(pt), r) ? 1 : 0;
  return 0;
}
// Hit test of a hollow frame: the point must lie in the outer rectangle but not in the inner one,
// so a click in the hole can reach what lies behind.
bool InsideAndNotIn(uInt32 pt, const Rect* r, const Rect* inner) {
  Point p = PointOf(pt);
  return RectHasPoint(p, r) && !RectHasPoint(p, inner);
}

// Runs a drawing on a copy of the rectangle so that the caller's stays as it was.
template <typename F> int32 DrawOnCopy(const Rect* r, F draw) {
  // The drawing routines get a writable rectangle and may change it. The copy confines that to
  // this call, and the constant 0 is the draw selector's answer.
  Rect copy = *r;
  draw(&copy);
  return 0;
}

// Shared body of PiccTriangle and PiccRightTriangle. The corners are built before the selector is
// looked at again, so the hit test uses the very shape that is drawn. When no triangle can be
// made, a hit answers 0 and a draw leaves the port alone.
int32 Triangle(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param, bool right) {
  if (sel != kDraw && sel != kHit) return Common(sel, r, pt);
  const uInt32 dir = DirectionOf(param), look = LookOf(param);
  Point pts[4];
  const bool made = right ? MakeRightTri(r, dir, pts) : MakeTri(r, dir, pts);
  if (sel == kHit) return made && PtInConvexPoly(PointOf(pt), 3, pts) ? 1 : 0;
  if (!made) return 0;
  const bool bw = DIsBlackWhite() != 0;
  // One direction of each kind of triangle tests the other bit of the look nibble: kDirDown for
  // right triangles, kDirLeft for the others.
  const bool second = right ? dir == kDirDown : dir == kDirLeft;
  // The bit is taken from the nibble the current port reads. With look 0x4200 on a colour port, a
  // PiccTriangle pointing kDirLeft tests 0x200 and passes a non-zero flag, while the other
  // directions test 0x100 and pass 0.
  const uInt32 bit = second ? (bw ? 0x2000u : 0x200u) : (bw ? 0x1000u : 0x100u);
  DrawTriangle(pts, c1, c2, look, look & bit);
  return 0;
}

// The band of a thick line: four corners for the straight directions, six for the diagonals.
int32 LineBand(const Rect* r, uInt32 dir, int32 d, Point* pts) {
  // The arguments are vertical first, then horizontal, the reverse of the usual x, y order.
  // Swapping them would mirror the band across the diagonal.
  auto P = [](int32 v, int32 h) {
    Point p;
    p.v = int16(v);
    p.h = int16(h);
    return p;
  };
  // The far sides are used as right - 1 and bottom - 1 below, because right and bottom lie one
  // past the last column and row. The caller must keep d between 0 and the shorter side less one,
  // or corners leave the rectangle.
  const int32 left = r->left, top = r->top, right = r->right, bottom = r->bottom;
  if (dir == kDirHorizontal) {
    // Centres a band of height d. For top 0, bottom 32 and d 4, y is 14 and the band runs from 14
    // to 18.
    const int32 y = (top + bottom - d) / 2;
    pts[0] = P(y, left), pts[1] = P(y, right - 1), pts[2] = P(y + d, right - 1), pts[3] = P(y + d, left);
    return 4;
  }
  if (dir == kDirVertical) {
    // The same centring across the width. The corners again go round the outline in order, which
    // the convex polygon test and the polygon fill both need.
    const int32 x = (left + right - d) / 2;
    pts[0] = P(top, x), pts[1] = P(top, x + d), pts[2] = P(bottom - 1, x + d), pts[3] = P(bottom - 1, x);
    return 4;
  }
  if (dir == kDirLeft) {
    // From the top-left corner to the bottom-right one. The two end corners are kept and each gets
    // a neighbour d away along both of its sides, which makes the six-cornered band. For a 32 x 32
    // rectangle at 0, 0 and d 2, the (v, h) corners are (2,0), (0,0), (0,2), (29,31), (31,31),
    // (31,29).
    pts[0] = P(top + d, left), pts[1] = P(top, left), pts[2] = P(top, left + d);
    pts[3] = P(bottom - d - 1, right - 1), pts[4] = P(bottom - 1, right - 1), pts[5] = P(bottom - 1, right - d - 1);
    return 6;
  }
  // From the top-right corner to the bottom-left one.
  pts[0] = P(top + d, right - 1), pts[1] = P(top, right - 1), pts[2] = P(top, right - d - 1);
  // The mirror image of the kDirLeft case, still walked round the outline. A direction that
  // matched none of the tests above ends up here as well.
  pts[3] = P(bottom - d - 1, left), pts[4] = P(bottom - 1, left), pts[5] = P(bottom - 1, left + d);
  return 6;
}

}  // namespace

extern "C" {

// clang-format off
const PictCodeRecord PictCodeTable[kPictCodeCount] = {
    // 9-20
    {PiccRect, 0x4201, 0}, {PiccRect, 0x4101, 0}, {PiccRect, 0x4401, 0}, {PiccRect, 0x2201, 0},
    {PiccRect, 0x1101, 0}, {PiccRect, 0x8401, 0}, {PiccRect, 0x4202, 0}, {PiccRect, 0x4102, 0},
    {PiccRect, 0x4402, 0}, {PiccRect, 0x2202, 0}, {PiccRect, 0x1102, 0}, {PiccRect, 0x8402, 0},
    // 21-32
    {PiccOval, 0x4201, 0}, {PiccOval, 0x4101, 0}, {PiccOval, 0x4401, 0}, {PiccOval, 0x2201, 0},
    {PiccOval, 0x1101, 0}, {PiccOval, 0x8401, 0}, {PiccOval, 0x4202, 0}, {PiccOval, 0x4102, 0},
    {PiccOval, 0x4402, 0}, {PiccOval, 0x2202, 0}, {PiccOval, 0x1102, 0}, {PiccOval, 0x8402, 0},
    // 33-35
    {PiccRectFrame, 0x200, 0}, {PiccRectFrame, 0x100, 0}, {PiccRectFrame, 0x400, 0},
    // 36-38
    {PiccOvalFrame, 0x200, 0}, {PiccOvalFrame, 0x100, 0}, {PiccOvalFrame, 0x400, 0},
    // 39
    {PiccThickRectFrame, 0x400, 0},
    // 40
    {PiccThickOvalFrame, 0x400, 0},
    // 41
    {PiccXCheckBox, 0x4400, 0},
    // 42-50
    {PiccRoundPush, 0x2100, 0}, {PiccRoundPush, 0x2300, 0}, {PiccRoundPush, 0x2200, 0},
    {PiccRoundPush, 0x1100, 0}, {PiccRoundPush, 0x1300, 0}, {PiccRoundPush, 0x1200, 0},
    {PiccRoundPush, 0x4100, 0}, {PiccRoundPush, 0x4300, 0}, {PiccRoundPush, 0x4200, 0},
    // 51-59
    {PiccSquarePush, 0x2100, 0}, {PiccSquarePush, 0x2300, 0}, {PiccSquarePush, 0x2200, 0},
    {PiccSquarePush, 0x1100, 0}, {PiccSquarePush, 0x1300, 0}, {PiccSquarePush, 0x1200, 0},
    {PiccSquarePush, 0x4100, 0}, {PiccSquarePush, 0x4300, 0}, {PiccSquarePush, 0x4200, 0},
    // 60-63
    {PiccSwitch, 0x10000, 0}, {PiccSwitch, 0x20000, 0}, {PiccSwitch, 0x40000, 0},
    {PiccSwitch, 0x80000, 0},
    // 64-69
    {PiccToggle, 0x10000, 0}, {PiccToggle, 0x20000, 0}, {PiccToggle, 0x40000, 0},
    {PiccToggle, 0x80000, 0}, {PiccToggle, 0xC0000, 0}, {PiccToggle, 0x30000, 0},
    // 70-81
    {PiccSlider, 0x12000, 0}, {PiccSlider, 0x22000, 0}, {PiccSlider, 0x42000, 0},
    {PiccSlider, 0x82000, 0}, {PiccSlider, 0x11000, 0}, {PiccSlider, 0x21000, 0},
    {PiccSlider, 0x41000, 0}, {PiccSlider, 0x81000, 0}, {PiccSlider, 0x14000, 0},
    {PiccSlider, 0x24000, 0}, {PiccSlider, 0x44000, 0}, {PiccSlider, 0x84000, 0},
    // 82-85
    {PiccRoundLED, 0x100, 0}, {PiccRoundLED, 0x400, 0}, {PiccRoundLED, 0x200, 0},
    {PiccRoundLED, 0x800, 0},
    // 86-89
    {PiccSquareLED, 0x100, 0}, {PiccSquareLED, 0x400, 0}, {PiccSquareLED, 0x200, 0},
    {PiccSquareLED, 0x800, 0},
    // 90-101
    {PiccLEDButton, 0x2100, 0}, {PiccLEDButton, 0x2400, 0}, {PiccLEDButton, 0x1100, 0},
    {PiccLEDButton, 0x1400, 0}, {PiccLEDButton, 0x4100, 0}, {PiccLEDButton, 0x4400, 0},
    {PiccLEDButton, 0x2200, 0}, {PiccLEDButton, 0x2800, 0}, {PiccLEDButton, 0x1200, 0},
    {PiccLEDButton, 0x1800, 0}, {PiccLEDButton, 0x4200, 0}, {PiccLEDButton, 0x4800, 0},
    // 102-121
    {PiccTriangle, 0x14200, 0}, {PiccTriangle, 0x24200, 0}, {PiccTriangle, 0x44200, 0},
    {PiccTriangle, 0x84200, 0}, {PiccTriangle, 0x14100, 0}, {PiccTriangle, 0x24100, 0},
    {PiccTriangle, 0x44100, 0}, {PiccTriangle, 0x84100, 0}, {PiccTriangle, 0x14400, 0},
    {PiccTriangle, 0x24400, 0}, {PiccTriangle, 0x44400, 0}, {PiccTriangle, 0x84400, 0},
    {PiccTriangle, 0x12200, 0}, {PiccTriangle, 0x22200, 0}, {PiccTriangle, 0x42200, 0},
    {PiccTriangle, 0x82200, 0}, {PiccTriangle, 0x11100, 0}, {PiccTriangle, 0x21100, 0},
    {PiccTriangle, 0x41100, 0}, {PiccTriangle, 0x81100, 0},
    // 122-141
    {PiccRightTriangle, 0x14200, 0}, {PiccRightTriangle, 0x24200, 0}, {PiccRightTriangle, 0x44200, 0},
    {PiccRightTriangle, 0x84200, 0}, {PiccRightTriangle, 0x14100, 0}, {PiccRightTriangle, 0x24100, 0},
    {PiccRightTriangle, 0x44100, 0}, {PiccRightTriangle, 0x84100, 0}, {PiccRightTriangle, 0x14400, 0},
    {PiccRightTriangle, 0x24400, 0}, {PiccRightTriangle, 0x44400, 0}, {PiccRightTriangle, 0x84400, 0},
    {PiccRightTriangle, 0x12200, 0}, {PiccRightTriangle, 0x22200, 0}, {PiccRightTriangle, 0x42200, 0},
    {PiccRightTriangle, 0x82200, 0}, {PiccRightTriangle, 0x11100, 0}, {PiccRightTriangle, 0x21100, 0},
    {PiccRightTriangle, 0x41100, 0}, {PiccRightTriangle, 0x81100, 0},
    // 142-161
    {PiccArrowRect, 0x14200, 0}, {PiccArrowRect, 0x24200, 0}, {PiccArrowRect, 0x44200, 0},
    {PiccArrowRect, 0x84200, 0}, {PiccArrowRect, 0x14100, 0}, {PiccArrowRect, 0x24100, 0},
    {PiccArrowRect, 0x44100, 0}, {PiccArrowRect, 0x84100, 0}, {PiccArrowRect, 0x14400, 0},
    {PiccArrowRect, 0x24400, 0}, {PiccArrowRect, 0x44400, 0}, {PiccArrowRect, 0x84400, 0},
    {PiccArrowRect, 0x12200, 0}, {PiccArrowRect, 0x22200, 0}, {PiccArrowRect, 0x42200, 0},
    {PiccArrowRect, 0x82200, 0}, {PiccArrowRect, 0x11100, 0}, {PiccArrowRect, 0x21100, 0},
    {PiccArrowRect, 0x41100, 0}, {PiccArrowRect, 0x81100, 0},
    // 162-173
    {PiccRndRect, 0x4201, 0}, {PiccRndRect, 0x4101, 0}, {PiccRndRect, 0x4401, 0},
    {PiccRndRect, 0x2201, 0}, {PiccRndRect, 0x1101, 0}, {PiccRndRect, 0x8401, 0},
    {PiccRndRect, 0x4202, 0}, {PiccRndRect, 0x4102, 0}, {PiccRndRect, 0x4402, 0},
    {PiccRndRect, 0x2202, 0}, {PiccRndRect, 0x1102, 0}, {PiccRndRect, 0x8402, 0},
    // 174-197
    {PiccOblong, 0xC4201, 0}, {PiccOblong, 0xC4101, 0}, {PiccOblong, 0xC4401, 0},
    {PiccOblong, 0xC2201, 0}, {PiccOblong, 0xC1101, 0}, {PiccOblong, 0xC8401, 0},
    {PiccOblong, 0xC4202, 0}, {PiccOblong, 0xC4102, 0}, {PiccOblong, 0xC4402, 0},
    {PiccOblong, 0xC2202, 0}, {PiccOblong, 0xC1102, 0}, {PiccOblong, 0xC8402, 0},
    {PiccOblong, 0x34201, 0}, {PiccOblong, 0x34101, 0}, {PiccOblong, 0x34401, 0},
    {PiccOblong, 0x32201, 0}, {PiccOblong, 0x31101, 0}, {PiccOblong, 0x38401, 0},
    {PiccOblong, 0x34202, 0}, {PiccOblong, 0x34102, 0}, {PiccOblong, 0x34402, 0},
    {PiccOblong, 0x32202, 0}, {PiccOblong, 0x31102, 0}, {PiccOblong, 0x38402, 0},
    // 198-221
    {PiccHalfOval, 0x14200, 0}, {PiccHalfOval, 0x24200, 0}, {PiccHalfOval, 0x44200, 0},
    {PiccHalfOval, 0x84200, 0}, {PiccHalfOval, 0x14100, 0}, {PiccHalfOval, 0x24100, 0},
    {PiccHalfOval, 0x44100, 0}, {PiccHalfOval, 0x84100, 0}, {PiccHalfOval, 0x14400, 0},
    {PiccHalfOval, 0x24400, 0}, {PiccHalfOval, 0x44400, 0}, {PiccHalfOval, 0x84400, 0},
    {PiccHalfOval, 0x12200, 0}, {PiccHalfOval, 0x22200, 0}, {PiccHalfOval, 0x42200, 0},
    {PiccHalfOval, 0x82200, 0}, {PiccHalfOval, 0x11100, 0}, {PiccHalfOval, 0x21100, 0},
    {PiccHalfOval, 0x41100, 0}, {PiccHalfOval, 0x81100, 0}, {PiccHalfOval, 0x18400, 0},
    {PiccHalfOval, 0x28400, 0}, {PiccHalfOval, 0x48400, 0}, {PiccHalfOval, 0x88400, 0},
    // 222-231
    {PiccRect, 0x34201, 0}, {PiccRect, 0x34101, 0}, {PiccRect, 0x34401, 0}, {PiccRect, 0x32201, 0},
    {PiccRect, 0x31101, 0}, {PiccRect, 0xC4201, 0}, {PiccRect, 0xC4101, 0}, {PiccRect, 0xC4401, 0},
    {PiccRect, 0xC2201, 0}, {PiccRect, 0xC1101, 0},
    // 232-237
    {PiccLine, 0x10001, 0}, {PiccLine, 0x20001, 0}, {PiccLine, 0x10002, 0}, {PiccLine, 0x20002, 0},
    {PiccLine, 0x10003, 0}, {PiccLine, 0x20003, 0},
    // 238
    {PiccRectFrame, 0x201, 0},
    // 239
    {PiccRect, 0x4400, 0},
    // 240-242
    {PiccRefNum, 0x1100, 0}, {PiccRefNum, 0x4400, 0}, {PiccRefNum, 0x8400, 0},
    // 243
    {PiccKnob, 0x0, 0},
    // 244-245
    {PiccPathGlyph, 0x4400, 0}, {PiccPathGlyph, 0x8400, 0},
    // 246-247
    {PiccRect, 0x102202, 0}, {PiccRect, 0x101102, 0},
    // 248-249
    {PiccOval, 0x102202, 0}, {PiccOval, 0x101102, 0},
    // 250-251
    {PiccRndRect, 0x102202, 0}, {PiccRndRect, 0x101102, 0},
    // 252-255
    {PiccOblong, 0x1C2202, 0}, {PiccOblong, 0x1C1102, 0}, {PiccOblong, 0x132202, 0},
    {PiccOblong, 0x131102, 0},
    // 256-258
    {PiccRectFrame, 0xA00, 0}, {PiccRectFrame, 0x900, 0}, {PiccRectFrame, 0xC00, 0},
    // 259-261
    {PiccOvalFrame, 0xA00, 0}, {PiccOvalFrame, 0x900, 0}, {PiccOvalFrame, 0xC00, 0},
    // 262-267
    {PiccImageBox, 0x4200, 0}, {PiccImageBox, 0x4100, 0}, {PiccImageBox, 0x4201, 0},
    {PiccImageBox, 0x4101, 0}, {PiccImageBox, 0x4202, 0}, {PiccImageBox, 0x4102, 0},
    // 268-269
    {PiccGroovedRect, 0x14200, 0}, {PiccGroovedRect, 0x24200, 0},
    // 270-271
    {PiccDiamond, 0x4400, 0}, {PiccDiamond, 0x8400, 0},
    // 272-275
    {PiccButtonBox, 0x0, 0}, {PiccButtonBox, 0x1, 0}, {PiccButtonBox, 0x2, 0}, {PiccButtonBox, 0x3, 0},
    // 276
    {PiccRefNum, 0x2200, 0},
    // 277
    {PiccComboBox, 0x0, 0},
    // 278-287
    {PiccImageBox, 0x4203, 0}, {PiccImageBox, 0x4103, 0}, {PiccImageBox, 0x4204, 0},
    {PiccImageBox, 0x4104, 0}, {PiccImageBox, 0x4205, 0}, {PiccImageBox, 0x4105, 0},
    {PiccImageBox, 0x4206, 0}, {PiccImageBox, 0x4106, 0}, {PiccImageBox, 0x4207, 0},
    {PiccImageBox, 0x4107, 0},
    // 288-291
    {PiccTriangle, 0x18400, 0}, {PiccTriangle, 0x28400, 0}, {PiccTriangle, 0x48400, 0},
    {PiccTriangle, 0x88400, 0},
    // 292-295
    {PiccDlgRadio, 0x0, 0}, {PiccDlgRadio, 0x1, 0}, {PiccDlgRadio, 0x2, 0}, {PiccDlgRadio, 0x3, 0},
    // 296-299
    {PiccCheckBox, 0x0, 0}, {PiccCheckBox, 0x1, 0}, {PiccCheckBox, 0x2, 0}, {PiccCheckBox, 0x3, 0},
    // 300-302
    {PiccSunkenField, 0x0, 0}, {PiccSunkenField, 0x0, 0}, {PiccSunkenField, 0x0, 0},
    // 303
    {PiccEtchedFrame, 0x4400, 0},
    // 304-307
    {PiccValve, 0x14200, 0}, {PiccValve, 0x24200, 0}, {PiccValve, 0x44200, 0}, {PiccValve, 0x84200, 0},
    // 308-311
    {PiccDiaphragmValve, 0x14200, 0}, {PiccDiaphragmValve, 0x24200, 0},
    {PiccDiaphragmValve, 0x44200, 0}, {PiccDiaphragmValve, 0x84200, 0},
    // 312-315
    {PiccTee, 0x14200, 0}, {PiccTee, 0x24200, 0}, {PiccTee, 0x44200, 0}, {PiccTee, 0x84200, 0},
    // 316-319
    {PiccElbow, 0x14200, 0}, {PiccElbow, 0x24200, 0}, {PiccElbow, 0x44200, 0}, {PiccElbow, 0x84200, 0},
    // 320-321
    {PiccPipe, 0x34200, 0}, {PiccPipe, 0xC4200, 0},
    // 322-323
    {PiccPump, 0x14200, 0}, {PiccPump, 0x24200, 0},
    // 324
    {PiccMotor, 0x34200, 0},
    // 325-328
    {PiccValve, 0x14400, 0}, {PiccValve, 0x24400, 0}, {PiccValve, 0x44400, 0}, {PiccValve, 0x84400, 0},
    // 329-332
    {PiccDiaphragmValve, 0x14400, 0}, {PiccDiaphragmValve, 0x24400, 0},
    {PiccDiaphragmValve, 0x44400, 0}, {PiccDiaphragmValve, 0x84400, 0},
    // 333-336
    {PiccTee, 0x14400, 0}, {PiccTee, 0x24400, 0}, {PiccTee, 0x44400, 0}, {PiccTee, 0x84400, 0},
    // 337-340
    {PiccElbow, 0x14400, 0}, {PiccElbow, 0x24400, 0}, {PiccElbow, 0x44400, 0}, {PiccElbow, 0x84400, 0},
    // 341-342
    {PiccPipe, 0x34400, 0}, {PiccPipe, 0xC4400, 0},
    // 343-344
    {PiccPump, 0x14400, 0}, {PiccPump, 0x24400, 0},
    // 345
    {PiccMotor, 0x34400, 0},
    // 346-347
    {PiccBar, 0x38800, 0}, {PiccBar, 0xC8800, 0},
    // 348-351
    {PiccArrowHead, 0x48800, 0}, {PiccArrowHead, 0x88800, 0}, {PiccArrowHead, 0x28800, 0},
    {PiccArrowHead, 0x18800, 0},
    // 352
    {PiccHopper, 0x4200, 0},
    // 353
    {PiccCentreBar, 0x8400, 0},
    // 354
    {PiccHopper2, 0x4200, 0},
    // 355
    {PiccOpenTank, 0x4400, 0},
    // 356
    {PiccZigzagOval, 0x4400, 0},
    // 357
    {PiccNeckTank, 0x4400, 0},
    // 358
    {PiccTwoRollers, 0x4400, 0},
    // 359
    {PiccCrossOval, 0x4400, 0},
    // 360
    {PiccBowTie, 0x4400, 0},
    // 361
    {PiccTaper, 0x4400, 0},
    // 362
    {PiccZigzagLine, 0x4400, 0},
    // 363-364
    {PiccEtchedBox, 0x4401, 0}, {PiccEtchedBox, 0x8401, 0},
    // 365
    {PiccButtonFaceRect, 0x4800, 0},
    // 366
    {PiccComboBox, 0x1, 0},
    // 367-372
    {PiccLine, 0x30001, 0}, {PiccLine, 0xC0001, 0}, {PiccLine, 0x30002, 0}, {PiccLine, 0xC0002, 0},
    {PiccLine, 0x30003, 0}, {PiccLine, 0xC0003, 0},
    // 373-374
    {PiccDropButton, 0x200, 0}, {PiccDropButton, 0x100, 0},
    // 375-376
    {PiccTagGlyph, 0x4000, 0}, {PiccTagGlyph, 0x8000, 0},
    // 377-378
    {PiccDropButton, 0x400, 0}, {PiccDropButton, 0x800, 0},
    // 379
    {PiccMenuRect, 0x8800, 0},
    // 380
    {PiccMenuFrame, 0x4401, 0},

};
// clang-format on

ImageNumber gBuiltinPictImages[kPictCodeCount];
// Static storage, so the entries start out as zero. PiccImageBox treats a zero image number as no
// image and leaves its box without a picture.
ImageNumber gSheetPictImages[kSheetPictCount];
ImageNumber gResPictImages[kResPictCount];

// A built-in picture is stored as a negative reference with the negated code in the upper 16 bits.
// The shift drops the lower 16 bits, so 0xFFF70000 and 0xFFF70005 both give -9 and hence code 9.
// Zero and positive references, and codes in neither range, answer -1.
int32 PictRefToBuiltinId(int32 ref) {
  if (ref >= 0) return -1;
  const int32 code = -(ref >> 16);
  // Two separate ranges are accepted, but only the first has entries in PictCodeTable. A caller
  // that wants to index that table must check the range again, as CosmGetFillColor does.
  if ((code >= kPictCodeFirst && code <= kPictCodeLast) ||
      (code >= kSheetPictFirst && code < kSheetPictFirst + kSheetPictCount))
    return code;
  return -1;
}

// Answers which of the object's two colours fills its picture on the current port. The same object
// can therefore give different answers on a black-and-white and on a colour port.
RGBColor CosmGetFillColor(ObjHeap heap, ObjID obj) {
  const ObjClassRecord* cls = ClassRecordOf(ObjClassOf(heap, obj));
  // The class tag is checked before the object's memory is read as a CosmeticObject. The cast
  // further down has no check of its own, so an object of another class would have unrelated bytes
  // read as a picture and colours.
  if (!cls || std::memcmp(cls->tag + 4, "COSM", 4) != 0)
    DBFailure("picc", __LINE__, "CosmGetFillColor: not a cosmetic");
  const CosmeticObject* cosm = reinterpret_cast<const CosmeticObject*>(ObjAddr(heap, obj));
  // The code may be -1 or a sheet picture here. The range test that follows keeps both away from
  // the table index and sends them to the background colour.
  const int32 code = PictRefToBuiltinId(int32(cosm->picture));
  // 0x8000 is the top bit of the black-and-white nibble. Code 14 (0x8401) has it and answers the
  // foreground on a black-and-white port, while code 9 (0x4201) answers the background. On a
  // colour port both answer the background.
  if (code >= kPictCodeFirst && code <= kPictCodeLast && DIsBlackWhite() &&
      (PictCodeTable[code - kPictCodeFirst].param & 0x8000))
    return cosm->foreground;
  return cosm->background;
}

// Also the body of the button face and menu pictures further down, which only replace the colours.
// A change to its hit or bounds answer changes theirs too.
int32 PiccRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawRect(q, c1, c2, LookOf(param), NumberOf(param), DirectionOf(param)); });
}

// The hit is tested against the ellipse itself, so the corners of the rectangle outside it do not
// answer. Bounds still come from Common.
int32 PiccOval(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel == kHit) return PtInOval(PointOf(pt), r) ? 1 : 0;
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawOval(q, c1, c2, LookOf(param), NumberOf(param)); });
}

int32 PiccRectFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  const int32 n = NumberOf(param);
  const uInt32 look = LookOf(param);
  if (sel == kHit) {
    // Bit 8 of the current nibble makes the interior count as part of the picture. On a colour
    // port 0xA00 gives nibble 0xA and the whole rectangle answers, while 0x200 gives 2 and only
    // the border does.
    if (Nibble(look) & 8) return RectHasPoint(PointOf(pt), r) ? 1 : 0;
    // The sensitive border is one pixel wider than the drawn one: 3 for the frame of 2, and 5 when
    // the number adds the frame of 4. The two values must be changed together with the widths
    // passed when drawing.
    Rect inner = *r;
    (void)InsetRectClamped(&inner, n ? 5 : 3);
    return InsideAndNotIn(pt, r, &inner) ? 1 : 0;
  }
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) {
    // A non-zero number, as in code 238 (0x201), draws a frame of 4 first and then the usual one
    // of 2 over its outer part. In the other order the wide frame would cover the narrow one.
    if (n) DrawRectFrame(q, c1, c2, look, 4);
    DrawRectFrame(q, c1, c2, look, 2);
  });
}

int32 PiccOvalFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  const int32 n = NumberOf(param);
  const uInt32 look = LookOf(param);
  if (sel == kHit) {
    const Point p = PointOf(pt);
    // The same rule as in PiccRectFrame, with the ellipse in place of the rectangle: with bit 8
    // set the interior answers as well.
    if (Nibble(look) & 8) return PtInOval(p, r) ? 1 : 0;
    Rect inner = *r;
    // Insets of 4 and 6 go with the drawn widths of 3 and 5 below, which again leaves one pixel of
    // tolerance on the inside.
    RectInset(&inner, n ? 6 : 4, n ? 6 : 4);
    // Both tests use ellipses, so neither the hole nor the outer corners of the rectangle answer.
    return PtInOval(p, r) && !PtInOval(p, &inner) ? 1 : 0;
  }
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) {
    if (n) DrawOvalFrame(q, c1, c2, look, 5);
    DrawOvalFrame(q, c1, c2, look, 3);
  });
}

// The width is a quarter of the shorter side, so a 32 x 20 rectangle gets a frame of 5. ORing in
// 0x8800 sets bit 8 of both nibbles whatever the port: look 0x400 becomes 0x8C00. The hit comes
// from Common, so the middle answers too.
int32 PiccThickRectFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(
      r, [&](Rect* q) { DrawRectFrame(q, c1, c2, LookOf(param) | 0x8800, std::min(Width(q), Height(q)) / 4); });
}

// The same quarter-width rule and forced bits for the oval. The hit is again the whole rectangle
// from Common, corners included, and not the ring that PiccOvalFrame tests.
int32 PiccThickOvalFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(
      r, [&](Rect* q) { DrawOvalFrame(q, c1, c2, LookOf(param) | 0x8800, std::min(Width(q), Height(q)) / 4); });
}

int32 PiccHalfOval(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw && sel != kHit) return Common(sel, r, pt);
  const uInt32 dir = DirectionOf(param);
  // The oval is rect doubled away from the direction, so its round side faces the direction. The
  // host's pie takes in the column (or row) past its centre, so the centre is put on the last
  // one of the rectangle.
  Rect oval = *r;
  // For kDirLeft with left 0 and right 16, the oval's right becomes 2 * 16 - 0 - 2 = 30. Its
  // centre is then at 15, the last column of the rectangle. A direction outside the four cases
  // leaves the oval equal to the rectangle.
  switch (dir) {
    case kDirLeft: oval.right = int16(2 * r->right - r->left - 2); break;
    case kDirRight: oval.left = int16(2 * r->left - r->right + 2); break;
    case kDirUp: oval.bottom = int16(2 * r->bottom - r->top - 2); break;
    case kDirDown: oval.top = int16(2 * r->top - r->bottom + 2); break;
    default: break;
  }
  // The doubled oval reaches beyond the rectangle, so the point has to lie in both. Without the
  // rectangle test the undrawn half would answer as well.
  if (sel == kHit) return RectHasPoint(PointOf(pt), r) && PtInOval(PointOf(pt), &oval) ? 1 : 0;
  // A doubled side measures twice the original less 2, so a rectangle one pixel wide in that
  // direction gives 0 and is dropped, and one of 2 gives 2 and is drawn.
  if (oval.right - oval.left < 2 || oval.bottom - oval.top < 2) return 0;  // too small to show
  DrawHalfOval(&oval, c1, c2, LookOf(param), dir);
  return 0;
}

// The number from the table entry goes to the drawing routine, which is how codes 162 and 168
// differ with the same look. The hit is the full rectangle, rounded corners included.
int32 PiccRndRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawRndRect(q, c1, c2, LookOf(param), NumberOf(param)); });
}

int32 PiccOblong(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawOblong(q, c1, c2, LookOf(param), NumberOf(param), DirectionOf(param)); });
}

// The final false selects MakeTri for the corners, and with it kDirLeft as the direction that
// tests the other look bit.
int32 PiccTriangle(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  return Triangle(sel, r, c1, c2, pt, param, false);
}

// The final true selects MakeRightTri, and with it kDirDown as the direction that tests the other
// look bit.
int32 PiccRightTriangle(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  return Triangle(sel, r, c1, c2, pt, param, true);
}

int32 PiccArrowRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawArrowRect(q, c1, c2, LookOf(param), DirectionOf(param)); });
}

int32 PiccXCheckBox(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawXCheckBox(q, c1, c2, LookOf(param)); });
}

int32 PiccSwitch(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  const uInt32 dir = DirectionOf(param);
  return DrawOnCopy(r, [&](Rect* q) {
    // This is a mask test and not a comparison, so a direction sharing any bit with kDirVertical
    // is drawn by the up-down routine and the rest by the left-right one. The full direction still
    // goes along to tell the positions apart.
    if (dir & kDirVertical) DrawUDSwitch(q, c1, c2, dir);
    else DrawLRSwitch(q, c1, c2, dir);
  });
}

int32 PiccToggle(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawToggle(q, c1, c2, DirectionOf(param)); });
}

// The two nibbles are passed as separate arguments whatever the port: 0x2100 gives 0x100 and
// 0x2000. The upper one is therefore not a black-and-white alternative to the lower one here,
// unlike in the pictures that go through Nibble.
int32 PiccSquarePush(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawSquarePush(q, c1, c2, param & 0xF00, param & 0xF000); });
}

// Splits the parameter just as PiccSquarePush does, so the entries for codes 42-50 and 51-59 carry
// the same nine values in the same order.
int32 PiccRoundPush(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawRoundPush(q, c1, c2, param & 0xF00, param & 0xF000); });
}

int32 PiccSlider(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  const uInt32 dir = DirectionOf(param);
  return DrawOnCopy(r, [&](Rect* q) {
    // Only the direction and the 0xF000 nibble are used. Code 70 (0x12000) passes 0x2000 and its
    // direction bits, and the 0xF00 nibble plays no part.
    if (dir & kDirVertical) DrawUDSlider(q, c1, c2, dir, param & 0xF000);
    else DrawLRSlider(q, c1, c2, dir, param & 0xF000);
  });
}

int32 PiccRoundLED(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawRoundLED(q, c1, c2, LookOf(param)); });
}

int32 PiccSquareLED(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawSquareLED(q, c1, c2, LookOf(param)); });
}

int32 PiccLEDButton(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawLEDButt(q, c1, c2, LookOf(param)); });
}

// The table entry's parameter is ignored, so the look depends on the two colours alone. The hit
// follows the ellipse, and the corners around the knob do not answer.
int32 PiccKnob(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32) {
  if (sel == kHit) return PtInOval(PointOf(pt), r) ? 1 : 0;
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawKnob(q, c1, c2); });
}

int32 PiccRefNum(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  // The nibble is read from the port on each call, so the hit test and the drawing agree only when
  // both are made with the same kind of port current.
  const uInt32 look = LookOf(param), nib = Nibble(look);
  if (sel == kHit) {
    // Only nibble 1 (or 0) leaves the picture hollow. Code 240 (0x1100) answers within 5 pixels of
    // its edge, while codes 241, 242 and 276 answer over the whole rectangle.
    if (nib & 0xE) return RectHasPoint(PointOf(pt), r) ? 1 : 0;
    Rect inner = *r;
    RectInset(&inner, 5, 5);
    return InsideAndNotIn(pt, r, &inner) ? 1 : 0;
  }
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) {
    // Nibbles 4 and 8 draw a document and the rest a refnum. Code 242 (0x8400) reads as 8 in black
    // and white and as 4 in colour, so it is a document either way, and code 276 (0x2200) is a
    // refnum.
    if (nib & 0xC) DrawDocument(q, c1, c2, look);
    else DrawRefNum(q, c1, c2, look);
  });
}

int32 PiccPathGlyph(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawPathGlyph(q, c1, c2, LookOf(param)); });
}

int32 PiccTagGlyph(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawTagGlyph(q, c1, c2, LookOf(param)); });
}

int32 PiccDiamond(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel == kHit) {
    // The corners are the middles of the four sides, taken in the order bottom, left, top, right.
    // They must go round the outline, since the polygon test expects a convex shape. A 32 x 32
    // rectangle at 0, 0 gives (v, h) = (32,16), (16,0), (0,16), (16,32).
    const int32 cx = (r->left + r->right) / 2, cy = (r->top + r->bottom) / 2;
    Point pts[4];
    pts[0].v = r->bottom, pts[0].h = int16(cx);
    pts[1].v = int16(cy), pts[1].h = r->left;
    pts[2].v = r->top, pts[2].h = int16(cx);
    pts[3].v = int16(cy), pts[3].h = r->right;
    return PtInConvexPoly(PointOf(pt), 4, pts) ? 1 : 0;
  }
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawDiamond(q, c1, c2, LookOf(param)); });
}

int32 PiccLine(int32 sel, Rect* r, RGBColor c1, RGBColor, uInt32 pt, uInt32 param) {
  if (sel != kDraw && sel != kHit) return Common(sel, r, pt);
  // The table number is the line's thickness, 1 to 3 in the entries of this procedure. The second
  // colour is not used, since a line has no fill.
  const int32 t = NumberOf(param);
  const uInt32 dir = DirectionOf(param);
  // These conditions stop only the drawing. A transparent or very thin line goes on to the hit
  // test and can still be picked.
  if (sel == kDraw && (c1 == kTransparent || r->right <= r->left || r->bottom <= r->top)) return 0;
  // A thickness of 1 would give d = 0 and a polygon without area, so such lines are drawn with the
  // pen. Their end points are right - 1 and bottom - 1 to stay inside the rectangle.
  if (sel == kDraw && t <= 1) {
    (void)DSelectNormPen(c1, c1);
    const int32 left = r->left, top = r->top, right = r->right, bottom = r->bottom;
    if (dir == kDirHorizontal) {
      // The less one makes the middle a row inside the rectangle, rounded towards the top: for top
      // 0, a bottom of 3 or 4 gives row 1.
      const int32 y = (top + bottom - 1) / 2;
      (void)DMoveTo(left, y), (void)DLineTo(right - 1, y);
    } else if (dir == kDirVertical) {
      const int32 x = (left + right - 1) / 2;
      (void)DMoveTo(x, top), (void)DLineTo(x, bottom - 1);
    } else if (dir == kDirLeft) {
      (void)DMoveTo(left, top), (void)DLineTo(right - 1, bottom - 1);
    } else {
      (void)DMoveTo(right - 1, top), (void)DLineTo(left, bottom - 1);
    }
    return 0;
  }
  Rect band = *r;
  // Half the thickness sets the band's offset when drawing. The division drops the remainder, so
  // thicknesses 2 and 3 both start from 1.
  int32 d0 = t / 2;
  if (sel == kHit) {
    // A thin line is hard to hit: the band is widened first.
    d0 = t / 2 + 2;
    // A rectangle only one or two pixels wide leaves no room for the wider offset. Columns 10 to
    // 11 become 9 to 12, which allows d to reach 2. Only the copy is widened, never the caller's
    // rectangle.
    if (Width(&band) < 3) band.left = int16(band.left - 1), band.right = int16(band.right + 1);
    if (Height(&band) < 3) band.top = int16(band.top - 1), band.bottom = int16(band.bottom + 1);
  }
  // Keeps LineBand's corners inside the band: d is at most the shorter side less one, and never
  // negative even for an inverted rectangle. For a 32 x 3 rectangle and a thickness of 1, the hit
  // test gets min(2, 31, 2) = 2.
  const int32 d = std::max(0, std::min({d0, Width(&band) - 1, Height(&band) - 1}));
  // Room for the six corners of a diagonal band and the repeated first one.
  Point pts[7];
  const int32 n = LineBand(&band, dir, d, pts);
  if (sel == kHit) return PtInConvexPoly(PointOf(pt), n, pts) ? 1 : 0;
  // The fill gets a closed outline, with the first corner repeated after the last, while n still
  // counts the corners without the repeat.
  pts[n] = pts[0];
  (void)DSelectNormPen(c1, c1);
  (void)DPaintPoly(pts, n, 0);
  return 0;
}

int32 PiccImageBox(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  const bool bw = DIsBlackWhite() != 0;
  Rect box = *r;
  // The number is fixed at 1 here, because the entry's own number selects the image and must not
  // reach DrawRect. In black and white the first colour is c1, otherwise both arguments are c2.
  DrawRect(&box, bw ? c1 : c2, c2, LookOf(param), 1, 0);
  // The box is already drawn at this point, so a transparent first colour gives a plain box
  // without an image.
  if (c1 == kTransparent || Empty(r)) return 0;
  // The entry's number is an offset from picture code 2053: 0x4200 looks up 2053 and 0x4207 looks
  // up 2060. If the lookup finds nothing, the plain box stays.
  const ImageNumber image = LookupPictCode(2053 + NumberOf(param));
  if (!image) return 0;
  // Set to zeros first because the result of IGetBounds is discarded, so the sizes below never
  // come from uninitialised memory.
  Rect bounds = MakeRect(0, 0, 0, 0);
  (void)IGetBounds(image, &bounds);
  Rect dst = *r;
  RectInset(&dst, 1, 1);
  const int32 w = Width(&bounds), h = Height(&bounds);
  // An image at least half the inner size both ways is not enlarged; a smaller one is stretched to
  // fill. In a 32 x 32 box the inner side is 30, so a 16 x 16 image stays as it is and a 14 x 14
  // one grows to 30 x 30.
  if (2 * h >= Height(&dst) && 2 * w >= Width(&dst)) {
    // Near the box's size: kept at its own size where smaller, centred on the box.
    const int32 cv = (r->top + r->bottom) / 2, ch = (r->left + r->right) / 2;
    // Each axis is handled on its own. An image 16 high in that box gets top 16 - 8 = 8 and bottom
    // 24, while an axis where the image is larger keeps the inner size and is shrunk to it.
    if (h < Height(&dst)) dst.top = int16(cv - h / 2), dst.bottom = int16(dst.top + h);
    if (w < Width(&dst)) dst.left = int16(ch - w / 2), dst.right = int16(dst.left + w);
  }
  (void)IDraw(image, &bounds, &dst, c1, c2, c1, c2);
  return 0;
}

int32 PiccGroovedRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  Rect q = *r;
  // About a quarter of the width is left free on one side: 32 gives a cut of 9 and a rectangle 23
  // wide. The direction only chooses the side, with kDirLeft keeping the left part.
  const int32 cut = Width(&q) / 4 + 1;
  if (DirectionOf(param) == kDirLeft) q.right = int16(q.right - cut);
  else q.left = int16(q.left + cut);
  // Look, number and direction are fixed, so the table entry contributes nothing but the side that
  // was cut. The second colour shows only in black and white.
  DrawRect(&q, c1, DIsBlackWhite() ? c2 : c1, 0x4200, 1, kDirVertical);
  return 0;
}

int32 PiccDlgRadio(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  // The whole parameter goes on as a plain value from 0 to 3, the four entries of codes 292-295.
  // It must not be put through LookOf or NumberOf.
  return DrawOnCopy(r, [&](Rect* q) { DrawDlgRadio(q, c1, c2, int32(param)); });
}

int32 PiccCheckBox(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawCheckBox(q, c1, c2, int32(param)); });
}

// Both colours passed in are ignored. The window background is fetched at each draw, so the field
// follows a change of the system colours.
int32 PiccSunkenField(int32 sel, Rect* r, RGBColor, RGBColor, uInt32 pt, uInt32) {
  if (sel != kDraw) return Common(sel, r, pt);
  if (Empty(r)) return 0;
  Rect q = *r;
  (void)DSelectNormPen(MGetSysColors()->windowBack, kWhite);
  (void)DPaintRect(&q);
  // The glyph goes on after the background has been painted; the other way round the fill would
  // cover it.
  ScrollDrawGlyph(&q, 67);
  return 0;
}

int32 PiccButtonBox(int32 sel, Rect* r, RGBColor, RGBColor, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  // The parameter, 0 to 3 for codes 272-275, is passed on as it is and carries no look or
  // direction. The colours of the object have no effect on this picture.
  return DrawOnCopy(r, [&](Rect* q) { DrawButtonBox(q, int32(param)); });
}

int32 PiccComboBox(int32 sel, Rect* r, RGBColor, RGBColor, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  // Takes 0 from code 277 and 1 from code 366. Those two entries are far apart in the table but
  // share this procedure.
  return DrawOnCopy(r, [&](Rect* q) { DrawComboBox(q, int32(param)); });
}

int32 PiccDropButton(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  if (sel != kDraw) return Common(sel, r, pt);
  return DrawOnCopy(r, [&](Rect* q) { DrawDropButton(q, c1, c2, LookOf(param)); });
}

int32 PiccEtchedFrame(int32 sel, Rect* r, RGBColor, RGBColor, uInt32 pt, uInt32) {
  if (sel == kHit) {
    // Only a ring of 2 pixels answers, so objects placed inside the frame can still be reached.
    Rect inner = *r;
    RectInset(&inner, 2, 2);
    return InsideAndNotIn(pt, r, &inner) ? 1 : 0;
  }
  if (sel != kDraw) return Common(sel, r, pt);
  if (!Empty(r)) ScrollDrawGlyph(r, 69);
  return 0;
}

// Draws the same glyph as PiccEtchedFrame but answers a hit over its whole rectangle, which is the
// difference between the two procedures.
int32 PiccEtchedBox(int32 sel, Rect* r, RGBColor, RGBColor, uInt32 pt, uInt32) {
  if (sel != kDraw) return Common(sel, r, pt);
  Rect q = *r;
  if (!Empty(&q)) ScrollDrawGlyph(&q, 69);
  return 0;
}

// Passes every selector on to PiccRect with the colours replaced, so the look, number and hit
// rules are those of a plain rectangle. The system colour is looked up on each call and never
// kept.
int32 PiccButtonFaceRect(int32 sel, Rect* r, RGBColor, RGBColor, uInt32 pt, uInt32 param) {
  return PiccRect(sel, r, MGetSysColors()->buttonFace, kWhite, pt, param);
}

int32 PiccMenuRect(int32 sel, Rect* r, RGBColor, RGBColor, uInt32 pt, uInt32 param) {
  // Used for both colours, so whatever part DrawRect gives the second colour comes out the same as
  // the first and blends into a menu.
  const RGBColor menu = MGetSysColors()->menuBack;
  return PiccRect(sel, r, menu, menu, pt, param);
}

// Differs from PiccMenuRect in its first colour, which is black here. With the number 1 of code
// 380, the rectangle is drawn by the same path as the numbered PiccRect entries.
int32 PiccMenuFrame(int32 sel, Rect* r, RGBColor, RGBColor, uInt32 pt, uInt32 param) {
  return PiccRect(sel, r, kBlack, MGetSysColors()->menuBack, pt, param);
}

}  // extern "C"
