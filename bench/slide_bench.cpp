// A slide's needle moved 1 000 times by the layout for values (the housing cached: the old place
// is copied back from the cache, then only the needle is drawn) against the whole slide drawn
// 1 000 times into the same 24-bit offscreen image. Goal: at most 0.3.
#include <windows.h>

#include <cstring>

#include "FONTMGR.h"
#include "bench.h"
#include "scene.h"
#include "blink.h"
#include "datatype.h"
#include "drawport.h"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "panldraw.h"
#include "resource.h"
#include "scale.h"
#include "scalesup.h"
#include "textmgr.h"
#include "typemgr.h"

namespace {

constexpr uInt32 kMapAt = 64, kValueAt = 176;

// A picture that paints its rectangle in its background colour, with a frame in the foreground.
int32 Paint(int32 sel, Rect* r, RGBColor fore, RGBColor back, uInt32, uInt32) {
  if (sel == 0) {
    (void)DSelectNormPen(back, back);
    (void)DPaintRect(r);
    (void)DSelectNormPen(fore, fore);
    (void)DFrameRect(r);
  }
  return 0;
}

struct Scene {
  VIRecordHandle vi = nullptr;
  ObjHeap heap = nullptr;
  ObjID slide = 0;
  ImageNumber port = 0, picture = 0;
  WindowRec** window = nullptr;
  Handle ds = nullptr;
};

ObjID NewPart(Scene& s, int32 cls, int16 id, Rect r, RGBColor fore, RGBColor back) {
  ObjID o = ObjNew(s.heap, int32(gObjClassTable[cls]->instanceSize), cls);
  PanelObjHeader* h = ObjHdr(s.heap, o);
  h->owner = s.slide;
  h->partId = id;
  h->bounds = r;
  if (cls != kClassScale) {
    CosmeticObject* c = PanelObj<CosmeticObject>(s.heap, o);
    c->picture = 0x10000u | s.picture;
    c->foreground = fore;
    c->background = back;
  }
  ObjID parts = PanelObj<DataDisplayObject>(s.heap, s.slide)->parts;
  (void)OListInsert(s.heap, &parts, o, kOListAppend);
  PanelObj<DataDisplayObject>(s.heap, s.slide)->parts = parts;
  return o;
}

Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  const Rect all{0, 0, 300, 200};
  s.vi = bench::NewPanelScene(all, &s.window, &s.port);
  (void)INewProcPict(Paint, 0, &s.picture);
  s.heap = (*s.vi)->panelHeap;
  s.ds = DZNewHandleClear(256);
  const ObjID fp = HeapRoot(s.heap)->top;
  PanelObj<FrontPanelObject>(s.heap, fp)->dataSpace = s.ds;
  HeapRoot(s.heap)->contentRect = all;
  s.slide = ObjNew(s.heap, int32(sizeof(SlideObject)), kClassSlide);
  ObjHdr(s.heap, s.slide)->bounds = Rect{10, 10, 290, 110};
  PanelObj<DataDisplayObject>(s.heap, s.slide)->parts = ObjNew(s.heap, 4, kClassList);
  const uInt8 dbl[4] = {4, 0, uInt8(kTDDbl), 0};
  PanelObj<DataDisplayObject>(s.heap, s.slide)->typeId =
      uInt32(AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(dbl)));
  // From the front: the needle, part 44 (the needle's track), the scale, the frame.
  (void)NewPart(s, kClassCosmetic, kPartNeedle, Rect{0, 20, 12, 100}, 0x000000, 0xE04020);
  (void)NewPart(s, kClassCosmetic, kPartTravel, Rect{20, 54, 280, 66}, 0x404040, 0x909090);
  const ObjID scale = NewPart(s, kClassScale, kPartScale, Rect{20, 12, 280, 20}, 0, 0);
  PanelObj<ScaleObject>(s.heap, scale)->mapOffset = kMapAt;
  PanelObj<ScaleObject>(s.heap, scale)->words36[6] = -1;  // no label edited
  ObjHdr(s.heap, scale)->flags =
      kScaleEndLabels | kScaleEndTicks | kScaleInteriorLabels | kScaleInteriorTicks | kScaleMinorTicks;
  // The scale's label and tick parts, moved from tick to tick by the walk: labels every ten,
  // minor ticks every five.
  {
    const ObjID slide = s.slide;
    PanelObj<ScaleObject>(s.heap, scale)->word24 = ObjNew(s.heap, 4, kClassList);
    s.slide = scale;
    const ObjID label = NewPart(s, kClassLabel, kPartTickScale, Rect{0, 21, 14, 45}, 0, 0);
    PanelObj<CosmeticObject>(s.heap, label)->picture = 0;
    ObjHdr(s.heap, label)->flags |= 0x20000;
    Rect in{1, 22, 13, 44};
    PanelObj<LabelObject>(s.heap, label)->text =
        reinterpret_cast<Handle>(TNew(&in, 0, reinterpret_cast<const uInt8*>("0"), 1, 0, 0x000000, 0x1000000));
    (void)NewPart(s, kClassCosmetic, kPartMajorTick, Rect{0, 12, 1, 20}, 0x000000, 0x000000);
    (void)NewPart(s, kClassCosmetic, kPartMinorTick, Rect{0, 15, 1, 20}, 0x000000, 0x000000);
    s.slide = slide;
  }
  (void)NewPart(s, kClassCosmetic, kPartFrame, Rect{10, 10, 290, 110}, 0x000000, 0xD0D0D0);
  ScaleMap* m = reinterpret_cast<ScaleMap*>(*s.ds + kMapAt);
  m->firstValue = 0;
  m->lastValue = 100;
  m->multiplier = 1;
  m->firstPixel = 270;
  m->lastPixel = 30;
  m->increment = 10;
  m->start = 10;
  m->fineStep = 5;
  // A first draw makes the housing cache.
  (void)ODraw(s.heap, s.slide, *s.ds + kValueAt, 0, kDrawNormal);
  return s;
}

void MoveNeedle(int64_t iterations) {
  Scene& s = S();
  double* value = reinterpret_cast<double*>(*s.ds + kValueAt);
  for (int64_t i = 0; i < iterations; ++i) {
    double before = *value;
    *value = double(i % 100);
    (void)OLayoutParts(s.heap, s.slide, &before, value, 1);
  }
  GdiFlush();
}

void DrawSlide(int64_t iterations) {
  Scene& s = S();
  double* value = reinterpret_cast<double*>(*s.ds + kValueAt);
  for (int64_t i = 0; i < iterations; ++i) {
    *value = double(i % 100);
    (void)ODraw(s.heap, s.slide, value, 0, kDrawNormal);
  }
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(slide_needle_move, "slide: a needle moved through the housing cache / the whole slide drawn", MoveNeedle,
              DrawSlide, 1000, 0.3);
