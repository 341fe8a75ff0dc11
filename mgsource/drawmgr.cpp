// Drawing manager start-up and shut-down.
#include "drawmgr.h"

#include <windows.h>

#include <cmath>

#include "dbgtools.h"
#include "drawport.h"

namespace {
uInt32 gStdBack = 0xFFFFFF, gStdFore = 0x000000;
HGDIOBJ gWhiteBrush, gBlackPen, gNullBrush;
double gTangent[kTangentSteps];
bool gStarted;
int32 gHostObjects;

int32 HostGetDepth() {
  if (gPort.image == 0) {
    DBFailure("drawmgr", 3746, "DGetDepth: no port image");
    return 0;
  }
  return IGetDepth(gPort.image);
}

int32 HostIsBlackWhite() {
  if (!gPort.window) DBFailure("drawmgr", 3252, "DIsBlackWhite: no current window");
  return gPort.blackWhite;
}

int32 HostIsOnScreen() {
  if (gPort.image == 0) {
    DBFailure("drawmgr", 3752, "DIsOnScreen: no port image");
    return 0;
  }
  switch (IGetKind(gPort.image)) {
    case ImgWindowPort: return gPort.outOfList ? 0 : 1;
    case ImgBitmap: return 1;
    default: return 0;
  }
}

// The port's clip region into the device context, in device coordinates.
int32 HostSetClip(Rect*) {
  switch (IGetKind(gPort.image)) {
    case ImgBitmap:
    case ImgPict:
    case ImgMetafile:
      if (gPort.dc) {
        HDC dc = static_cast<HDC>(gPort.dc);
        SelectClipRgn(dc, static_cast<HRGN>(gPort.clipRgn));
        OffsetClipRgn(dc, -gPort.originH, -gPort.originV);
      }
      break;
    default:
      // Pictures record their clip when recording lands; windows clip through the window manager.
      break;
  }
  return 0;
}

int32 HostFlush() {
  GdiFlush();
  return 0;
}

int32 HostSetPort(ImageNumber image) {
  gHostDrawTable.portImage = image;
  gHostDrawTable.backEnd[0] = 0;
  return 0;
}

}  // namespace

DrawProcTable gHostDrawTable{DrawProcs{
                                 .getDepth = HostGetDepth,
                                 .isBlackWhite = HostIsBlackWhite,
                                 .isOnScreen = HostIsOnScreen,
                                 .setClip = HostSetClip,
                                 .flush = HostFlush,
                                 .setPort = HostSetPort,
                                 .portBounds = DGetPortBounds,
                             },
                             0,
                             {}};

void DCountHostObject(int32 delta) { gHostObjects += delta; }

extern "C" {

int32 DMgrInit() {
  gStdBack = 0xFFFFFF;
  gStdFore = 0x000000;
  gWhiteBrush = GetStockObject(WHITE_BRUSH);
  gBlackPen = GetStockObject(BLACK_PEN);
  gNullBrush = GetStockObject(NULL_BRUSH);
  if (!gNullBrush) DBFailure("drawmgr", 268, "DMgrInit: no null brush");
  for (int32 k = 0; k < kTangentSteps; ++k) gTangent[k] = std::tan(double(k) * M_PI / 180.0);
  gStarted = true;
  return 0;
}

void DMgrFinish() {
  // Stock objects are the host's own and are never deleted.
  gStarted = false;
}

uInt32 DStdBackColor() { return gStdBack; }
uInt32 DStdForeColor() { return gStdFore; }
double DTangent(int32 k) { return k >= 0 && k < kTangentSteps ? gTangent[k] : 0.0; }

int32 DHostObjectCount() { return gHostObjects; }

void* DNewRectRgn(Rect* r) {
  HRGN rgn = r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : CreateRectRgn(0, 0, 0, 0);
  if (rgn) DCountHostObject(1);
  return rgn;
}

void DSetRectRgn(void* region, Rect* r) {
  if (!region || !r) {
    DBFailure("drawmgr", 2217, "DSetRectRgn: no region");
    return;
  }
  SetRectRgn(static_cast<HRGN>(region), r->left, r->top, r->right, r->bottom);
}

}  // extern "C"
