// Drawing manager start-up and shut-down.
#include "drawmgr.h"

#include <windows.h>

#include <cmath>

#include "dbgtools.h"

namespace {
uInt32 gStdBack = 0xFFFFFF, gStdFore = 0x000000;
HGDIOBJ gWhiteBrush, gBlackPen, gNullBrush;
double gTangent[kTangentSteps];
bool gStarted;
}  // namespace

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

}  // extern "C"
