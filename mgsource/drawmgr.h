// Drawing manager: the process-wide drawing state that every port shares (standard colours,
// the host's stock objects, the tangent table of the shape routines).
#pragma once

#include "color.h"
#include "image.h"
#include "mgdefs.h"
#include "support2.h"
#include "textmgr.h"

constexpr int32 kTangentSteps = 46;  // tan(k degrees), k = 0..45

// A pen's fields; the mask bits name which of them a call reads or writes.
struct MG_PACKED PenState {
  uInt32 fore;
  uInt32 back;
  uInt8 pattern[8];  // one byte a row, top first, bit 7 leftmost; eight 0xFF solid
  uInt16 width;
  uInt16 mode;      // transfer mode 0..7
  uInt32 style;     // host line style: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
  uInt32 fillRule;  // 0 alternate, else winding
};
static_assert(sizeof(PenState) == 28);
enum : uInt32 {
  kPenWidth = 0x01,
  kPenMode = 0x02,
  kPenStyle = 0x04,
  kPenFore = 0x08,
  kPenBack = 0x10,
  kPenFillRule = 0x20,
  kPenPattern = 0x40,
  kPenAll = 0x7F,
};
// Transfer modes.
enum : uInt16 { kModeCopy = 0, kModeOr = 1, kModeXor = 2, kModeNotXor = 6, kModeLast = 7 };
constexpr int32 kPenGrowStep = 10;
constexpr int32 kNormPenCacheSlots = 256;
constexpr int32 kNormPenCacheMax = 24;  // filled slots kept after each selection
constexpr int32 kNormalPen = 1;
constexpr int32 kCurrentPen = -2;

// A saved current pen: the number and, for the normal pen, its colour.
struct PenRef {
  int32 pen;
  uInt32 color;
};

extern "C" {
// Starts the drawing manager; answers the gray pen's number (0 while no pen table exists).
int32 DMgrInit();
// Frees what the drawing manager made; safe when it never started.
void DMgrFinish();
// The standard background (white) and foreground (black) colours.
uInt32 DStdBackColor();
uInt32 DStdForeColor();
// tan(k degrees) for k = 0..45, filled by DMgrInit.
double DTangent(int32 k);

// ---- Pens ----

// A new pen: fields in mask from state, the others from base (-1 the default pen): its number,
// 0 without memory or for a transfer mode pens are not built for.
int32 DNewPen(int32 base, uInt32 mask, const PenState* state);
void DDisposePen(int32 pen);
// 18 for a pen that does not exist (-2 the current pen).
[[nodiscard]] MgErr DGetPenState(int32 pen, uInt32 mask, PenState* state);
// 18 below pen 2 or past the count, 1 for a transfer mode pens are not built for.
[[nodiscard]] MgErr DSetPenState(int32 pen, uInt32 mask, const PenState* state);
void DForgetPen();
void DGetPenRef(PenRef* ref);
void DSetPenRef(const PenRef* ref);
// Makes the pen current in the port's device context, setting only what differs: 0 or 18.
[[nodiscard]] MgErr DUsePen(int32 pen);
int32 EqualPattern(const uInt8* a, const uInt8* b);
// The pen table's entry count, the current pen, the gray pen and the filled normal-pen cache slots.
int32 DPenCount();
int32 DCurrentPen();
int32 DGrayPen();
int32 DNormPenCacheFilled();
// The pens made at start-up for plot lines and markers, and for plot fills and bars.
int32 DPlotPen();
int32 DPlotFillPen();

// ---- Lines and shapes ----

// Resizes the point buffer of polylines and polygons to a number of points (0 frees it); without
// memory it alerts "WPoint memory allocation failed" and answers 2.
[[nodiscard]] MgErr DSetPointBufferSize(uInt32 points);
// Where the ray at an angle (whole degrees, 0 at twelve o'clock, clockwise) leaves a rectangle.
void DArcPoint(const Rect* r, int16 angle, int16* h, int16* v);
// The process's one pen position, in port coordinates.
void DGetPenPosition(int16* h, int16* v);

// The host objects the drawing managers made and have not deleted yet.
int32 DHostObjectCount();

// ---- Ports ----

// Chooses the drawing table for the port image (the null table for 0, for a hidden window other
// than the printing window, the PostScript table for a page) and hands it the image.
int32 DSetPort(ImageNumber image);
// Origin h from the high half, v from the low half of a packed point, each signed.
void DSetOrigin(uInt32 packedPoint);
// Sets the black-and-white word when the port is deeper than 1 bit.
void DSetBlackWhite(int32 on);

// ---- The drawing calls, each through the current port's table ----
int32 DGetDepth();
int32 DIsBlackWhite();
int32 DIsOnScreen();
int32 DSelectNormPen(RGBColor color, RGBColor bwColor);
int32 DSelectPen(int32 pen, RGBColor fore, RGBColor back);
int32 DSetPixel(int32 h, int32 v);
int32 DMove(int32 dh, int32 dv);
int32 DMoveTo(int32 h, int32 v);
int32 DLine(int32 dh, int32 dv);
int32 DLineTo(int32 h, int32 v);
int32 DMHLine(int32 dh, int32 dv, int32 verticalFirst);
int32 DMHLineTo(int32 h, int32 v, int32 verticalFirst);
int32 DPolyLine(Point* points, int32 segments);
int32 DPaintPoly(Point* points, int32 segments, int32 extra);
int32 DFrameRect(Rect* r);
int32 DPaintRect(Rect* r);
int32 DFrameRoundRect(Rect* r, int32 ovalWidth, int32 ovalHeight);
int32 DPaintRoundRect(Rect* r, int32 ovalWidth, int32 ovalHeight);
int32 DFrameOval(Rect* r);
int32 DPaintOval(Rect* r);
int32 DFrameArc(Rect* r, int32 startAngle, int32 extent);
int32 DPaintArc(Rect* r, int32 startAngle, int32 extent);
int32 DGrayOutRect(Rect* r, RGBColor color);
// Clips to the rectangle (null: the whole port); nothing before the first port.
int32 DSetClip(Rect* r);
// Draws an image; an invalid number is reported first; both colours transparent draw nothing.
int32 IDraw(ImageNumber image, Rect* src, Rect* dst, RGBColor fore, RGBColor back, RGBColor bwFore, RGBColor bwBack);
int32 DCopyBits(void* bitmapRecord, void* colorTable, void* pixels);
// Draws text in a box; an empty box draws nothing.
int32 TBox(Rect* box, uInt32 mode, uInt8* chars, uInt32 count, FontNumber font, RGBColor fore, RGBColor back,
           RGBColor bwFore, RGBColor bwBack);
int32 TDraw(Handle text);
int32 DInvertRect(Rect* r, RGBColor fore, RGBColor back, RGBColor bwFore, RGBColor bwBack, uInt32 selection);
// Scrolls a window's pixels in the rectangle, invalidating and filling what is uncovered; a scroll
// that moves everything out only invalidates and fills.
int32 DScrollRect(Rect* r, int32 dh, int32 dv, int32 invalidate, RGBColor fill, RGBColor bwFill);
// Inverts the rectangle at once (white text on black while it does).
int32 DInvertRectNow(Rect* r);
int32 DFlush();

// ---- Regions (host regions in device coordinates) ----

// A rectangular region; null gives an empty one.
void* DNewRectRgn(Rect* r);
void DSetRectRgn(void* region, Rect* r);
void* DNewRoundRectRgn(Rect* r, int32 ovalWidth, int32 ovalHeight);
// The ellipse inscribed in the rectangle.
void* DNewOvalRgn(Rect* r);
void DSetEmptyRgn(void* region);
void DDisposeRgn(void* region);
void DGetRgnBounds(void* region, Rect* out);
// h in the high half, v in the low half; a null region contains nothing.
int32 DPtInRgn(uInt32 packedPoint, void* region);
// True when any part of the rectangle lies in the region; false for a null region.
int32 DRectInRgn(Rect* r, void* region);
int32 DIsEmptyRgn(void* region);
// Codes 0 intersection, 1 copy of a, 2 a minus b, 3 union, any other exclusive or: the host's
// region kind.
int32 DCombineRgn(void* dst, void* a, void* b, int32 code);
void DOffsetRgn(void* region, int32 dh, int32 dv);
// Reports a null region and does nothing else.
void DCheckRgn(void* region);
// Frames (pen width thick) or fills the region with the current pen's brush.
void DFrameRgn(void* region);
void DPaintRgn(void* region);
// A 5 x 5 mark of the pattern at each point, with the current pen; the pen ends at the last one.
void DPolyPatt(uInt8* pattern, int32 count, int16* h, int16* v, Rect* bounds);
}
