// The drawing-procedure tables: the null table, the choice of a port's table, the public
// drawing calls that dispatch through it and the small port calls.
#include <windows.h>

#include "dbgtools.h"
#include "drawport.h"
#include "FONTMGR.h"

// Routes public drawing calls to the procedures that suit the current port. DSetPort picks the
// null, host or PostScript table by the kind of the image, makes it gCurDrawTable and runs that
// table's own set-port slot. The one-line calls then dispatch through P(), which falls back to the
// null table, while DSetClip and IDraw return 0 until a table is current. Null slots end in
// DNullDraw, which reports a failure unless the port is a hidden window. Origin, clip and
// black-and-white state live in gPort, outside the tables.
const DrawProcs kNullDrawProcs{};
DrawProcTable gNullDrawTable{kNullDrawProcs, 0, {}};
DrawProcTable* gCurDrawTable;

namespace {

// The failure line of each null drawing slot.
int32 NullSlotLine(int32 slot) {
  // The rows are five lines apart from slot 3 on, so slot 25 gives 373 + 5 * 22 = 483. Slots 26 to
  // 29 are listed because the formula falls one short there: it would give 488 for slot 26, not
  // 489.
  switch (slot) {
    case 1: return 363;
    case 2: return 367;
    case 26: return 489;
    case 27: return 494;
    case 28: return 499;
    case 29: return 504;
    default: return 373 + 5 * (slot - 3);
  }
}

// A window port whose window is not shown: drawing into it is quietly nothing.
bool HiddenWindowPort(ImageNumber image) {
  ImageEntry e;
  if (!IGetEntry(image, &e) || e.kind != ImgWindowPort) return false;
  WindowRec** w = reinterpret_cast<WindowRec**>(uintptr_t(e.data1));
  // An entry without a window of its own stands for the window in gPort. If that is null too, the
  // answer is false and DNullDraw reports the call.
  if (!w) w = gPort.window;
  return w && !WIsShown(w);
}

// The table a drawing call goes through (the null table before the first port).
DrawProcs& P() { return (gCurDrawTable ? gCurDrawTable : &gNullDrawTable)->procs; }

}  // namespace

int32 DNullDraw(int32 slot) {
  ImageNumber image = ImageNumber((gCurDrawTable ? gCurDrawTable : &gNullDrawTable)->portImage);
  if (HiddenWindowPort(image)) return 0;
  DBFailure("drawmgr2", NullSlotLine(slot), "drawing into a port that cannot be drawn into");
  return 0;
}
int32 DNullGetDepth() { return 0; }
int32 DNullFlush() { return 0; }

int32 DSetPortImage(ImageNumber image) {
  // Writes the null table by name, because DNullDraw later reads this image back to tell a hidden
  // window from a real mistake.
  gNullDrawTable.portImage = image;
  return 0;
}

int32 DGetPortBounds(Rect* out) {
  ImageNumber image = gPort.image;
  ImageEntry e;
  if (image == 0 || (IGetEntry(image, &e) && e.kind == ImgWindowPort))
    DBFailure("drawmgr2", 162, "DGetPortBounds: no port image, or a window port");
  return IGetBounds(image, out);
}

extern "C" {

int32 DSetPort(ImageNumber image) {
  DrawProcTable* t = &gNullDrawTable;
  if (image != 0) {
    // Cleared first because the result of the lookup is ignored: the kind tested below is then
    // never an uninitialised value.
    ImageEntry e{};
    (void)IGetEntry(image, &e);
    if (e.kind == ImgPSPage) {
      t = &gPSDrawTable;
    } else if (e.kind == ImgWindowPort) {
      WindowRec** w = reinterpret_cast<WindowRec**>(uintptr_t(e.data1));
      if (!w) w = gPort.window;
      // A wkUnlisted window gets the host table even while hidden. Any other hidden window, or
      // none at all, stays on the null table. Visibility is sampled only here, at the time of the
      // call.
      if (w && (WGetKind(w) == wkUnlisted || WIsShown(w))) t = &gHostDrawTable;
    } else {
      t = &gHostDrawTable;
    }
  }
  // Made current before the slot runs, and it stays current even when the slot returns an error.
  gCurDrawTable = t;
  return t->procs.setPort(image);
}

void DSetOrigin(uInt32 packedPoint) {
  // h is the high half and v the low half, each signed: 0x000AFFFE sets originH to 10 and originV
  // to -2.
  gPort.originH = int16(packedPoint >> 16);
  gPort.originV = int16(packedPoint & 0xFFFF);
}

void DSetBlackWhite(int32 on) {
  // At depth 1 or less the flag is left as it was, so such a port can neither set nor clear it.
  if (gPort.depth > 1) gPort.blackWhite = on;
}

int32 DGetDepth() { return P().getDepth(); }
int32 DIsBlackWhite() { return P().isBlackWhite(); }
int32 DIsOnScreen() { return P().isOnScreen(); }
int32 DSelectNormPen(RGBColor color, RGBColor bwColor) { return P().selectNormPen(color, bwColor); }
int32 DSelectPen(int32 pen, RGBColor fore, RGBColor back) { return P().selectPen(pen, fore, back); }
int32 DSetPixel(int32 h, int32 v) { return P().setPixel(h, v); }
int32 DMove(int32 dh, int32 dv) { return P().move(dh, dv); }
int32 DMoveTo(int32 h, int32 v) { return P().moveTo(h, v); }
int32 DLine(int32 dh, int32 dv) { return P().line(dh, dv); }
int32 DLineTo(int32 h, int32 v) { return P().lineTo(h, v); }
int32 DMHLine(int32 dh, int32 dv, int32 vf) { return P().mhLine(dh, dv, vf); }
int32 DMHLineTo(int32 h, int32 v, int32 vf) { return P().mhLineTo(h, v, vf); }
int32 DPolyLine(Point* points, int32 n) { return P().polyLine(points, n); }
int32 DPaintPoly(Point* points, int32 n, int32 extra) { return P().paintPoly(points, n, extra); }
int32 DFrameRect(Rect* r) { return P().frameRect(r); }
int32 DPaintRect(Rect* r) { return P().paintRect(r); }
int32 DFrameRoundRect(Rect* r, int32 ow, int32 oh) { return P().frameRoundRect(r, ow, oh); }
int32 DPaintRoundRect(Rect* r, int32 ow, int32 oh) { return P().paintRoundRect(r, ow, oh); }
int32 DFrameOval(Rect* r) { return P().frameOval(r); }
int32 DPaintOval(Rect* r) { return P().paintOval(r); }
int32 DFrameArc(Rect* r, int32 start, int32 extent) { return P().frameArc(r, start, extent); }
int32 DPaintArc(Rect* r, int32 start, int32 extent) { return P().paintArc(r, start, extent); }
int32 DGrayOutRect(Rect* r, RGBColor color) { return P().grayOutRect(r, color); }

int32 DSetClip(Rect* r) {
  if (!gCurDrawTable) return 0;
  Rect local;
  if (!r) {
    // A null r asks for the whole port. The previous clip is loaded first so that local holds a
    // defined rectangle even if the bounds call does not fill it.
    local = gPort.clipRect;
    (void)gCurDrawTable->procs.portBounds(&local);
    r = &local;
  }
  gPort.clipRect = *r;
  // The region is created once and then reshaped in place. It must match clipRect before the slot
  // below runs, since that slot selects it into the DC.
  if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(r);
  else DSetRectRgn(gPort.clipRgn, r);
  return gCurDrawTable->procs.setClip(&gPort.clipRect);
}

int32 IDraw(ImageNumber image, Rect* src, Rect* dst, RGBColor fore, RGBColor back, RGBColor bwFore, RGBColor bwBack) {
  if (!IIsLive(image)) DBFailure("drawmgr2", 312, "IDraw: not an image");
  if (!gCurDrawTable) return 0;
  // Only two transparent colours together mean that there is nothing to paint; with one of them
  // the image still goes to the table.
  if (fore == kTransparent && back == kTransparent) return 0;
  return gCurDrawTable->procs.draw(image, src, dst, fore, back, bwFore, bwBack);
}

int32 DCopyBits(void* rec, void* table, void* pixels) { return P().copyBits(rec, table, pixels); }

int32 TBox(Rect* box, uInt32 mode, uInt8* chars, uInt32 count, FontNumber font, RGBColor fore, RGBColor back,
           RGBColor bwFore, RGBColor bwBack) {
  // Cleared before the box test, so an empty box does not leave the error of an earlier text call
  // behind.
  gTextLastErr = 0;
  // A box with left 10 and right 10 is empty. Returning here also keeps it from reaching a null
  // slot and being reported.
  if (!box || box->right <= box->left || box->bottom <= box->top) return 0;
  return P().textBox(box, mode, chars, count, font, fore, back, bwFore, bwBack);
}

int32 TDraw(Handle text) { return P().textDraw(text); }
int32 DInvertRect(Rect* r, RGBColor fore, RGBColor back, RGBColor bwFore, RGBColor bwBack, uInt32 sel) {
  return P().invertRect(r, fore, back, bwFore, bwBack, sel);
}
int32 DScrollRect(Rect* r, int32 dh, int32 dv, int32 inval, RGBColor fill, RGBColor bwFill) {
  return P().scrollRect(r, dh, dv, inval, fill, bwFill);
}
int32 DFlush() { return P().flush(); }

}  // extern "C"
