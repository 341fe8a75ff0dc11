// The current drawing port and the drawing-procedure tables: shared by the window manager, the
// drawing manager and the image manager only (not a public header).
#pragma once

#include "color.h"
#include "drawmgr.h"
#include "image.h"
#include "mgdefs.h"
#include "support2.h"
#include "textmgr.h"
#include "window.h"

// The process-wide current port. The window manager keeps it; ISetPort fills it and the port
// release clears it (all but the clip rectangle and the clip region, which stay for the next port).
struct PortState {
  WindowRec** window;      // the window the port belongs to (also set for offscreen ports)
  ImageNumber image;       // the port image (0 none)
  void* dc;                // HDC every GDI call draws into
  int32 originH, originV;  // subtracted from every coordinate before it reaches the host
  int32 recording;         // nonzero while the port is a picture: drawing records opcodes
  int32 depth;
  Rect clipRect;     // the last rectangle given to DSetClip
  void* clipRgn;     // HRGN kept equal to clipRect; selected into the DC by the clip slot
  int32 outOfList;   // the port is a window of kind exactly wkUnlisted (printing)
  int32 blackWhite;  // draw with black and white only
  void* memDC;       // owned by the port: deleted at release
  void* windowDC;    // owned by the port: released to windowHost at release
  void* windowHost;
};
extern PortState gPort;

// One slot per operation of a port, in slot order. Every slot defaults to the null table's
// procedure, so a table that names only its own slots has none left empty.
int32 DNullDraw(int32 slot);
template <int Slot, typename... A> int32 DNullSlot(A...) { return DNullDraw(Slot); }
int32 DNullGetDepth();
int32 DNullFlush();
int32 DSetPortImage(ImageNumber image);
int32 DGetPortBounds(Rect* out);

struct DrawProcs {
  int32 (*getDepth)() = DNullGetDepth;
  int32 (*isBlackWhite)() = DNullSlot<1>;
  int32 (*isOnScreen)() = DNullSlot<2>;
  int32 (*selectNormPen)(RGBColor, RGBColor) = DNullSlot<3, RGBColor, RGBColor>;
  int32 (*selectPen)(int32, RGBColor, RGBColor) = DNullSlot<4, int32, RGBColor, RGBColor>;
  int32 (*setPixel)(int32, int32) = DNullSlot<5, int32, int32>;
  int32 (*move)(int32, int32) = DNullSlot<6, int32, int32>;
  int32 (*moveTo)(int32, int32) = DNullSlot<7, int32, int32>;
  int32 (*line)(int32, int32) = DNullSlot<8, int32, int32>;
  int32 (*lineTo)(int32, int32) = DNullSlot<9, int32, int32>;
  int32 (*mhLine)(int32, int32, int32) = DNullSlot<10, int32, int32, int32>;
  int32 (*mhLineTo)(int32, int32, int32) = DNullSlot<11, int32, int32, int32>;
  int32 (*polyLine)(Point*, int32) = DNullSlot<12, Point*, int32>;
  int32 (*paintPoly)(Point*, int32, int32) = DNullSlot<13, Point*, int32, int32>;
  int32 (*frameRect)(Rect*) = DNullSlot<14, Rect*>;
  int32 (*paintRect)(Rect*) = DNullSlot<15, Rect*>;
  int32 (*frameRoundRect)(Rect*, int32, int32) = DNullSlot<16, Rect*, int32, int32>;
  int32 (*paintRoundRect)(Rect*, int32, int32) = DNullSlot<17, Rect*, int32, int32>;
  int32 (*frameOval)(Rect*) = DNullSlot<18, Rect*>;
  int32 (*paintOval)(Rect*) = DNullSlot<19, Rect*>;
  int32 (*frameArc)(Rect*, int32, int32) = DNullSlot<20, Rect*, int32, int32>;
  int32 (*paintArc)(Rect*, int32, int32) = DNullSlot<21, Rect*, int32, int32>;
  int32 (*grayOutRect)(Rect*, RGBColor) = DNullSlot<22, Rect*, RGBColor>;
  int32 (*setClip)(Rect*) = DNullSlot<23, Rect*>;
  int32 (*draw)(ImageNumber, Rect*, Rect*, RGBColor, RGBColor, RGBColor,
                RGBColor) = DNullSlot<24, ImageNumber, Rect*, Rect*, RGBColor, RGBColor, RGBColor, RGBColor>;
  int32 (*copyBits)(void*, void*, void*) = DNullSlot<25, void*, void*, void*>;
  int32 (*textBox)(Rect*, uInt32, uInt8*, uInt32, FontNumber, RGBColor, RGBColor, RGBColor, RGBColor) =
      DNullSlot<26, Rect*, uInt32, uInt8*, uInt32, FontNumber, RGBColor, RGBColor, RGBColor, RGBColor>;
  int32 (*textDraw)(Handle) = DNullSlot<27, Handle>;
  int32 (*invertRect)(Rect*, RGBColor, RGBColor, RGBColor, RGBColor,
                      uInt32) = DNullSlot<28, Rect*, RGBColor, RGBColor, RGBColor, RGBColor, uInt32>;
  int32 (*scrollRect)(Rect*, int32, int32, int32, RGBColor,
                      RGBColor) = DNullSlot<29, Rect*, int32, int32, int32, RGBColor, RGBColor>;
  int32 (*flush)() = DNullFlush;
  int32 (*setPort)(ImageNumber) = DSetPortImage;
  int32 (*portBounds)(Rect*) = DGetPortBounds;
};
constexpr int32 kDrawSlotCount = 33;
static_assert(sizeof(DrawProcs) == kDrawSlotCount * sizeof(void*));

// The PostScript table's words after its port image: the clip last written to the spool, the
// clip requested by the set-clip slot, and the pen position.
struct MG_PACKED PSPortWords {
  Rect clipWritten;
  Rect clipRequested;
  int16 penV, penH;
};
static_assert(sizeof(PSPortWords) == 20);

struct DrawProcTable {
  DrawProcs procs;
  uInt32 portImage;  // written by the set-port slot
  union {            // the table's own words, reset by its set-port slot
    uInt32 backEnd[5];
    PSPortWords ps;
  };
};

// The complete default, the three tables made from it and the current one (0 until the first
// DSetPort).
extern const DrawProcs kNullDrawProcs;
extern DrawProcTable gNullDrawTable;
extern DrawProcTable gHostDrawTable;
extern DrawProcTable gPSDrawTable;
extern DrawProcTable* gCurDrawTable;

// Counts the host objects (pens, brushes, regions, bitmaps, DCs, palettes, metafiles) that the
// drawing managers make (+1) and delete (-1); DHostObjectCount answers the live number.
void DCountHostObject(int32 delta);

// One entry of the pen table (drawmgr.cpp owns it; the PostScript port reads and marks it).
struct PenEntry {
  uInt32 fore, savedFore, back, savedBack;
  uInt8 pattern[8];
  uInt16 width, mode;
  uInt32 style, fillRule;
  uInt8 alignH, alignV, flags, unused;
  void *pen, *brush;
  uInt32 hostFore, hostBack;
};
static_assert(sizeof(PenEntry) == 56);
enum : uInt8 { kPenChanged = 1, kPenInUse = 2, kPenBWSubst = 4, kPenExactSolid = 8 };
// The entry of a live pen, else null (the address holds until the table grows).
PenEntry* DPenEntry(int32 pen);
// The current-pen number and the transparent mark, as a port table other than the host's keeps
// them.
void DSetCurrentPen(int32 pen);
void DSetPenTransparent(int32 on);

// What the host line and shape procedures read of the current pen (hostdraw.cpp). With no pen
// current the fields describe the default pen and the host objects are null.
struct DPenInfo {
  int32 pen;  // the current pen, 0 none
  int32 width;
  int32 mode;
  int32 exactSolid;  // the brush paints exactly the pen's colour
  uInt32 hostFore;
  void* hostPen;
  void* hostBrush;
};
void DGetCurPenInfo(DPenInfo* out);
// 1 while the normal pen was last selected with the transparent colour.
int32 DPenTransparent();
// The host's stock null brush (taken at start-up).
void* DNullBrushObject();

// The host table's line and shape procedures, slots 5 to 21.
int32 HostDSetPixel(int32 h, int32 v);
int32 HostDMove(int32 dh, int32 dv);
int32 HostDMoveTo(int32 h, int32 v);
int32 HostDLine(int32 dh, int32 dv);
int32 HostDLineTo(int32 h, int32 v);
int32 HostDMHLine(int32 dh, int32 dv, int32 verticalFirst);
int32 HostDMHLineTo(int32 h, int32 v, int32 verticalFirst);
int32 HostDPolyLine(Point* points, int32 segments);
int32 HostDPaintPoly(Point* points, int32 segments, int32 extra);
int32 HostDFrameRect(Rect* r);
int32 HostDPaintRect(Rect* r);
int32 HostDFrameRoundRect(Rect* r, int32 ovalWidth, int32 ovalHeight);
int32 HostDPaintRoundRect(Rect* r, int32 ovalWidth, int32 ovalHeight);
int32 HostDFrameOval(Rect* r);
int32 HostDPaintOval(Rect* r);
int32 HostDFrameArc(Rect* r, int32 startAngle, int32 extent);
int32 HostDPaintArc(Rect* r, int32 startAngle, int32 extent);
// Frees the point buffer (drawing-manager shut-down).
void HostDrawFinish();
