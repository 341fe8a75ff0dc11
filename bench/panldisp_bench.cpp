// Showing a numeric indicator's changing value (oDisplayVal on a numeric whose digital display is
// a label) 10 000 times on a 24-bit offscreen port, against erasing the same rectangle and
// drawing the same digits with the host's TextOut in the same font. Goal: within 3x. And an
// unchanged value, which must record no drawing at all, against the changing one.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "FONTMGR.h"
#include "bench.h"
#include "scene.h"
#include "blink.h"
#include "datatype.h"
#include "drawport.h"
#include "instr.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "panldisp.h"
#include "resource.h"
#include "textmgr.h"
#include "typemgr.h"
#include "window.h"

namespace {

// Measures how fast a numeric indicator shows values, 10 000 calls per iteration. S() builds one
// numeric whose parts list holds a text label, on an offscreen port. Display and Unchanged send
// values to it through ODisplayVal and differ in the earlier value they pass, while HostDigits
// erases and writes the same numbers with plain GDI calls on the same port. Display serves twice,
// as the work measured in the first case and as the reference in the second.
constexpr int32 kCalls = 10000;
constexpr Rect kDigits{10, 10, 30, 110};

struct Scene {
  ObjHeap heap = nullptr;
  ObjID numeric = 0;
  ImageNumber port = 0;
  WindowRec** window = nullptr;
  HFONT font = nullptr;
};

Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  bench::StartDrawingManagers();
  (void)TypeMgrInit();
  bench::NewOffscreenWindow(Rect{0, 0, 100, 200}, &s.window, &s.port);
  ISetPort(s.port, s.window);
  VIRecord** vi = NewVICore(kVIKindVI, nullptr, kNoIcon);
  if (vi == nullptr) return s;
  s.heap = (*vi)->panelHeap;
  // The type has to agree with the int32 variables whose addresses the loops hand to ODisplayVal.
  const uInt8 type[4] = {4, 0, kTDI32, 0};
  const TypeID id = AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(type));
  s.numeric = ObjNew(s.heap, int32(sizeof(NumericObject)), kClassNumeric);
  ObjID parts = ObjNew(s.heap, 4, kClassList);
  ObjID label = ObjNew(s.heap, int32(sizeof(LabelObject)), kClassLabel);
  LabelObject* lo = PanelObj<LabelObject>(s.heap, label);
  lo->cosm.hdr.bounds = kDigits;
  lo->cosm.hdr.owner = s.numeric;
  lo->cosm.hdr.partId = kPartTextDisplay;
  lo->cosm.background = 0xFFFFFF;
  Rect r = kDigits;
  // The label is looked up again rather than through lo, so nothing relies on the object staying
  // in place once other calls have been made.
  PanelObj<LabelObject>(s.heap, label)->text =
      TNew(&r, 0, reinterpret_cast<const uInt8*>("0"), 1, kAppFont, 0, 0x1000000);
  (void)OListInsert(s.heap, &parts, label, kOListAppend);
  DataDisplayObject* d = PanelObj<DataDisplayObject>(s.heap, s.numeric);
  d->parts = parts;
  d->typeId = uInt32(id);
  d->hdr.bounds = kDigits;
  // A negative height asks GDI for a character height of 12 units rather than a cell height.
  s.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
  return s;
}

void Display(int64_t iterations) {
  Scene& s = S();
  // No earlier value is given, and i differs from the number shown before: within an iteration it
  // counts 0 to 9999, and the next one begins at 0 again.
  for (int64_t k = 0; k < iterations; ++k)
    for (int32 i = 0; i < kCalls; ++i) (void)ODisplayVal(s.heap, s.numeric, nullptr, &i);
  GdiFlush();
}

void Unchanged(int64_t iterations) {
  Scene& s = S();
  int32 v = 12345;
  // One variable is both the earlier and the new value, so the two are equal in every call and the
  // indicator has nothing to redraw.
  for (int64_t k = 0; k < iterations; ++k)
    for (int32 i = 0; i < kCalls; ++i) (void)ODisplayVal(s.heap, s.numeric, &v, &v);
  GdiFlush();
}

void HostDigits(int64_t iterations) {
  Scene& s = S();
  HDC dc = static_cast<HDC>(gPort.dc);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  HGDIOBJ old = SelectObject(dc, s.font);
  char text[16];
  for (int64_t k = 0; k < iterations; ++k) {
    for (int32 i = 0; i < kCalls; ++i) {
      // The host's RECT begins with left and top, so the fields of kDigits are passed by name and
      // not in their own order.
      RECT r{kDigits.left, kDigits.top, kDigits.right, kDigits.bottom};
      FillRect(dc, &r, white);
      const int n = std::snprintf(text, sizeof text, "%ld", long(i));
      TextOutA(dc, r.left + 2, r.top + 2, text, n);
    }
  }
  SelectObject(dc, old);
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(panel_display_numeric, "value display: 10 000 changing numerics / erase + TextOut", Display, HostDigits,
              3, 3.0);
// Skipping the drawing must bring the time down to a fifth of Display's or less.
QX_BENCH_CASE(panel_display_unchanged, "value display: 10 000 unchanged / 10 000 changing numerics", Unchanged, Display,
              3, 0.2);
