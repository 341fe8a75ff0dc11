// The process-control decorations of codes 304 to 362: valves, tees, elbows, pipes, pumps,
// motors, bars, arrow heads, hoppers, tanks and line symbols. Each answers its natural bounds
// (32 x 32 unless its shape asks for another), hits its rectangle and draws the rectangle as a
// bevel in its look.
#include "picc.h"

#include "drawmgr.h"

namespace {

Rect Bounds(int32 width, int32 height) {
  Rect r;
  RectSet(&r, 0, 0, width, height);
  return r;
}

int32 Decoration(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param, Rect natural) {
  switch (sel) {
    case 0: {
      Rect q = *r;
      DrawRect(&q, c1, c2, param & kPiccLook, 1, 0);
      return 0;
    }
    case 1: {
      Point p;
      p.v = int16(pt & 0xFFFF);
      p.h = int16(pt >> 16);
      return RectHasPoint(p, r) ? 1 : 0;
    }
    case 2:
      *r = natural;
      return 0;
    default:
      return 0;
  }
}

bool Horizontal(uInt32 param) { return (param & kPiccDirection) == kDirHorizontal; }

}  // namespace

extern "C" {

#define PICC_DECORATION(name, natural)                                                     \
  int32 name(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {      \
    (void)param;                                                                           \
    return Decoration(sel, r, c1, c2, pt, param, natural);                                 \
  }

PICC_DECORATION(PiccValve, Bounds(32, 32))
PICC_DECORATION(PiccDiaphragmValve, Bounds(32, 32))
PICC_DECORATION(PiccTee, Bounds(32, 32))
PICC_DECORATION(PiccElbow, Bounds(32, 32))
// A straight pipe is 32 long and 16 across.
PICC_DECORATION(PiccPipe, Horizontal(param) ? Bounds(32, 16) : Bounds(16, 32))
PICC_DECORATION(PiccPump, Bounds(32, 32))
PICC_DECORATION(PiccMotor, Bounds(32, 32))
PICC_DECORATION(PiccBar, Horizontal(param) ? Bounds(32, 2) : Bounds(2, 32))
PICC_DECORATION(PiccArrowHead, Bounds(8, 8))
PICC_DECORATION(PiccHopper, Bounds(32, 32))
PICC_DECORATION(PiccCentreBar, Bounds(32, 32))
PICC_DECORATION(PiccHopper2, Bounds(32, 32))
PICC_DECORATION(PiccOpenTank, Bounds(32, 32))
PICC_DECORATION(PiccZigzagOval, Bounds(32, 32))
PICC_DECORATION(PiccNeckTank, Bounds(32, 32))
PICC_DECORATION(PiccTwoRollers, Bounds(64, 16))
PICC_DECORATION(PiccCrossOval, Bounds(32, 32))
PICC_DECORATION(PiccBowTie, Bounds(32, 32))
PICC_DECORATION(PiccTaper, Bounds(32, 32))
PICC_DECORATION(PiccZigzagLine, Bounds(32, 32))

#undef PICC_DECORATION

}  // extern "C"
