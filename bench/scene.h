// Set-up shared by the drawing benchmarks: the managers a panel draws with and a 24-bit offscreen
// port standing for a window.
#pragma once

#include <cstring>

#include "FONTMGR.h"
#include "drawmgr.h"
#include "drawport.h"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "resource.h"
#include "typemgr.h"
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

// The managers, the type heap, an offscreen window of the bounds as the current port and a new
// VI whose panel the benchmark builds on (null when it could not be made).
inline VIRecordHandle NewPanelScene(Rect bounds, WindowRec*** window, ImageNumber* port) {
  StartDrawingManagers();
  (void)TypeMgrInit();
  NewOffscreenWindow(bounds, window, port);
  ISetPort(*port, *window);
  return NewVICore(kVIKindVI, nullptr, kNoIcon);
}

// A new DZ handle of the text as a counted string (i32 length, then the characters).
inline Handle NewCountedText(const char* s) {
  const int32 n = int32(std::strlen(s));
  Handle h = DZNewHandle(4 + n);
  if (h == nullptr) return nullptr;
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, s, size_t(n));
  return h;
}

}  // namespace bench
