// Set-up shared by the drawing benchmarks: the managers a panel draws with and a 24-bit offscreen
// port standing for a window.
#pragma once

#include "FONTMGR.h"
#include "drawmgr.h"
#include "drawport.h"
#include "image.h"
#include "memory.h"
#include "resource.h"
#include "window.h"

namespace bench {

// Starts the memory, resource, image, drawing and font managers.
inline void StartDrawingManagers() {
  (void)MemInit();
  (void)RInit();
  IMgrInit(64);
  (void)DMgrInit();
  TFontMgrInit();
}

// A window record of depth 24 with an offscreen image of the bounds as its port.
inline void NewOffscreenWindow(Rect bounds, WindowRec*** window, ImageNumber* port) {
  *window = reinterpret_cast<WindowRec**>(AZNewHandleClear(sizeof(WindowRec)));
  (**window)->depth = 24;
  (void)INewOffscreen(*window, &bounds, 24, port);
}

}  // namespace bench
