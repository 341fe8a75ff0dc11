// Drawing a panel of 500 labelled decorations (a filled rectangle picture under a one-line text
// each) into a 24-bit offscreen port through the Front Panel's oDraw, against host GDI drawing
// the same rectangles and texts (FillRect, ExtTextOut) on the same bitmap. Goal: within 3x. And
// an update clipped to one decoration's rectangle against the full draw: at most 5 %.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "FONTMGR.h"
#include "bench.h"
#include "scene.h"
#include "blink.h"
#include "drawport.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "panldraw.h"
#include "resource.h"
#include "textmgr.h"
#include "window.h"

namespace {

// Draws a grid of 500 grey labels through the panel's ODraw and compares it with the same grid
// made by GDI calls. S() builds the front panel, its labels and their texts once, and keeps the
// rectangles and strings so that HostDraw can repeat them exactly. ClippedDraw runs the same ODraw
// as FullDraw under a clip of one label, which shows how much work the clip saves. All of them
// draw into the port that S() sets.
constexpr int32 kCount = 500, kColumns = 25, kCell = 40, kSize = 1000;

// The picture procedure paints for selector 0 and answers 0 to any other. It uses only the second
// colour; the labels' background and HostDraw's brush are the same grey, 0xCCCCCC.
int32 Fill(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32, uInt32) {
  if (sel == 0) {
    (void)DSelectNormPen(c2, c2);
    (void)DPaintRect(r);
    (void)c1;
  }
  return 0;
}

struct Scene {
  ObjHeap heap = nullptr;
  ImageNumber port = 0, picture = 0;
  WindowRec** window = nullptr;
  Handle ds = nullptr;
  HFONT font = nullptr;
  Rect rects[kCount];
  char texts[kCount][12];
};

// Cells are filled row by row, 25 to a row: label 27 is in column 2 of row 1, at {40, 80, 70,
// 116}. A label is 36 x 30 in a cell of 40, so no two touch and their drawing order does not
// change the picture.
Rect CellRect(int32 i) {
  const int16 x = int16((i % kColumns) * kCell), y = int16((i / kColumns) * kCell);
  return Rect{y, x, int16(y + 30), int16(x + 36)};
}

Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  bench::StartDrawingManagers();
  const Rect all{0, 0, kSize, kSize};
  bench::NewOffscreenWindow(all, &s.window, &s.port);
  (void)INewProcPict(Fill, 0, &s.picture);
  ISetPort(s.port, s.window);
  s.heap = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
  ObjID fp = ObjNew(s.heap, int32(sizeof(FrontPanelObject)), kClassFrontPanel);
  ObjID items = ObjNew(s.heap, 4, kClassList);
  s.ds = DZNewHandleClear(256);
  PanelObj<FrontPanelObject>(s.heap, fp)->cluster.items = items;
  PanelObj<FrontPanelObject>(s.heap, fp)->dataSpace = s.ds;
  PanelObj<FrontPanelObject>(s.heap, fp)->background = 0xFFFFFF;
  HeapRoot(s.heap)->top = fp;
  HeapRoot(s.heap)->contentRect = all;
  for (int32 i = 0; i < kCount; ++i) {
    s.rects[i] = CellRect(i);
    std::snprintf(s.texts[i], sizeof s.texts[i], "Item %ld", long(i));
    ObjID l = ObjNew(s.heap, int32(sizeof(LabelObject)), kClassLabel);
    LabelObject* lo = PanelObj<LabelObject>(s.heap, l);
    lo->cosm.hdr.bounds = s.rects[i];
    lo->cosm.hdr.owner = fp;
    lo->cosm.picture = 0x10000u | s.picture;
    lo->cosm.foreground = 0;
    lo->cosm.background = 0xCCCCCC;
    TextRecord rec = TNew(&s.rects[i], 0, reinterpret_cast<const uInt8*>(s.texts[i]), uInt32(std::strlen(s.texts[i])),
                          kAppFont, 0, 0x1000000);
    PanelObj<LabelObject>(s.heap, l)->text = rec;
    // The insert may change the list id, so it works on a local copy, and the id is written back
    // through a fresh lookup of the front panel.
    ObjID list = PanelObj<FrontPanelObject>(s.heap, fp)->cluster.items;
    (void)OListInsert(s.heap, &list, l, 0);
    PanelObj<FrontPanelObject>(s.heap, fp)->cluster.items = list;
  }
  s.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
  // A first draw lays the texts out, as a window's first update does.
  (void)ODraw(s.heap, fp, nullptr, 0, kDrawNormal);
  return s;
}

void FullDraw(int64_t iterations) {
  Scene& s = S();
  for (int64_t i = 0; i < iterations; ++i) (void)ODraw(s.heap, HeapRoot(s.heap)->top, nullptr, 0, 4);
  GdiFlush();
}

void HostDraw(int64_t iterations) {
  Scene& s = S();
  HDC dc = static_cast<HDC>(gPort.dc);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  HBRUSH face = CreateSolidBrush(RGB(0xCC, 0xCC, 0xCC));
  HGDIOBJ old = SelectObject(dc, s.font);
  // Without this the text would be drawn on a box of the background colour and cover the grey.
  SetBkMode(dc, TRANSPARENT);
  for (int64_t k = 0; k < iterations; ++k) {
    RECT all{0, 0, kSize, kSize};
    FillRect(dc, &all, white);
    for (int32 i = kCount - 1; i >= 0; --i) {
      RECT r{s.rects[i].left, s.rects[i].top, s.rects[i].right, s.rects[i].bottom};
      FillRect(dc, &r, face);
      ExtTextOutA(dc, r.left, r.top, ETO_CLIPPED, &r, s.texts[i], UINT(std::strlen(s.texts[i])), nullptr);
    }
  }
  SelectObject(dc, old);
  // The brush is made anew in each call, so it is deleted here; the white one is a stock object
  // and needs no deletion.
  DeleteObject(face);
  GdiFlush();
}

void ClippedDraw(int64_t iterations) {
  Scene& s = S();
  // Label 250 is the first in row 10, at {400, 0, 430, 36}: 1 080 of the port's 1 000 000 pixels.
  Rect one = s.rects[kCount / 2];
  WSavedClip saved{};
  WSetClip(&one, &saved);
  for (int64_t i = 0; i < iterations; ++i) (void)ODraw(s.heap, HeapRoot(s.heap)->top, nullptr, 0, 4);
  // FullDraw is this case's reference and uses the same port, so a clip left in place would shrink
  // its work too.
  WRestoreClip(&saved);
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(panel_draw_full, "panel draw: 500 labelled decorations / FillRect + ExtTextOut", FullDraw, HostDraw, 20,
              3.0);
// One label is 0.2 % of the 500, so the limit of 5 % leaves room for passing over the labels
// outside the clip.
QX_BENCH_CASE(panel_draw_clipped, "panel draw: an update clipped to one decoration / the full draw", ClippedDraw,
              FullDraw, 20, 0.05);
