// Lines and rectangles through the port's drawing table into a 24-bit offscreen port, against the
// same GDI calls made directly on the same bitmap (pens and brushes made once): the normal pen
// over 8 colours, a line, a frame and a filled rectangle per step.
#include <windows.h>

#include "bench.h"
#include "drawport.h"
#include "memory.h"

namespace {

constexpr int32 kColors = 8;
constexpr int32 kPrimitivesPerStep = 4;  // pen selection, line, frame, paint
ImageNumber gPortImage;
WindowRec** gWindow;
HPEN gPens[kColors];
HBRUSH gBrushes[kColors];

RGBColor ColorOf(int64_t i) { return DIndexToColor(int32(i % kColors) * 23 + 5, 8); }

void Setup() {
  if (gPortImage) return;
  (void)MemInit();
  IMgrInit(64);
  (void)DMgrInit();
  gWindow = reinterpret_cast<WindowRec**>(AZNewHandleClear(sizeof(WindowRec)));
  (*gWindow)->depth = 24;
  Rect r{0, 0, 256, 256};
  if (INewOffscreen(gWindow, &r, 24, &gPortImage) != kNoErr) return;
  ISetPort(gPortImage, gWindow);
  for (int32 c = 0; c < kColors; ++c) {
    RGBColor rgb = ColorOf(c);
    COLORREF host = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    gPens[c] = CreatePen(PS_SOLID, 1, host);
    gBrushes[c] = CreateSolidBrush(host);
  }
}

void Project(int64_t iterations) {
  Setup();
  for (int64_t i = 0; i < iterations / kPrimitivesPerStep; ++i) {
    const int32 x = int32(i % 200), y = int32((i / 200) % 200);
    RGBColor c = ColorOf(i);
    (void)DSelectNormPen(c, c);
    (void)DMoveTo(x, y);
    (void)DLineTo(x + 40, y + 17);
    Rect frame{int16(y), int16(x), int16(y + 30), int16(x + 40)};
    (void)DFrameRect(&frame);
    Rect fill{int16(y + 5), int16(x + 5), int16(y + 20), int16(x + 30)};
    (void)DPaintRect(&fill);
  }
  GdiFlush();
}

void Reference(int64_t iterations) {
  Setup();
  HDC dc = static_cast<HDC>(gPort.dc);
  for (int64_t i = 0; i < iterations / kPrimitivesPerStep; ++i) {
    const int32 x = int32(i % 200), y = int32((i / 200) % 200);
    const int32 c = int32(i % kColors);
    SelectObject(dc, gPens[c]);
    SelectObject(dc, gBrushes[c]);
    MoveToEx(dc, x, y, nullptr);
    LineTo(dc, x + 40, y + 17);
    RGBColor rgb = ColorOf(c);
    SetPixelV(dc, x + 40, y + 17, RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    PatBlt(dc, x, y, 39, 1, PATCOPY);
    PatBlt(dc, x + 39, y, 1, 29, PATCOPY);
    PatBlt(dc, x + 1, y + 29, 39, 1, PATCOPY);
    PatBlt(dc, x, y + 1, 1, 29, PATCOPY);
    PatBlt(dc, x + 5, y + 5, 25, 15, PATCOPY);
  }
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(draw_primitives, "drawing: 10 000 primitives through the port table / raw GDI on the same DIB", Project,
              Reference, 10000, 1.3);
