// Overlap marking of a panel of cosmetics (half of them overlapping a neighbour), per object,
// against the same number of host region unions and rectangle tests. Goal: within 2x of the
// host calls, and the cost per object at 1 000 within 2x of that at 100 (the two cases' project
// figures, divided by 10 for the larger, compare the scaling).
#include <windows.h>

#include "bench.h"
#include "fpinval.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"

namespace {

struct Panel {
  ObjHeap heap = nullptr;
  explicit Panel(int32 n) {
    heap = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
    ObjID fp = ObjNew(heap, int32(sizeof(FrontPanelObject)), kClassFrontPanel);
    ObjID items = ObjNew(heap, 4, kClassList);
    PanelObj<FrontPanelObject>(heap, fp)->cluster.items = items;
    HeapRoot(heap)->top = fp;
    HeapRoot(heap)->contentRect = Rect{0, 0, 2000, 2000};
    for (int32 i = 0; i < n; ++i) {
      ObjID c = ObjNew(heap, int32(sizeof(CosmeticObject)), kClassCosmetic);
      const int16 x = int16((i % 40) * 40), y = int16((i / 40) * 40);
      // Every other cosmetic reaches into its right neighbour.
      const int16 w = (i % 2) ? 50 : 30;
      PanelObj<CosmeticObject>(heap, c)->hdr.bounds = Rect{y, x, int16(y + 30), int16(x + w)};
      PanelObj<CosmeticObject>(heap, c)->background = 0xFFFFFF;
      ObjID list = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.items;
      (void)OListInsert(heap, &list, c, 0);
      PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.items = list;
    }
  }
};

Panel& P100() {
  static Panel p(100);
  return p;
}
Panel& P1000() {
  static Panel p(1000);
  return p;
}

void Mark(Panel& p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) (void)OMarkUpdate(p.heap, HeapRoot(p.heap)->top);
}
// What marking needs of the host per object: one rectangle test and one union.
void Host(int32 objects, int64_t n) {
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  HRGN t = CreateRectRgn(0, 0, 0, 0);
  for (int64_t k = 0; k < n; ++k) {
    SetRectRgn(rgn, 0, 0, 0, 0);
    for (int32 i = 0; i < objects; ++i) {
      const int x = (i % 40) * 40, y = (i / 40) * 40;
      RECT r{x, y, x + ((i % 2) ? 50 : 30), y + 30};
      bench::Sink(reinterpret_cast<void*>(intptr_t(RectInRegion(rgn, &r))));
      SetRectRgn(t, r.left, r.top, r.right, r.bottom);
      CombineRgn(rgn, rgn, t, RGN_OR);
    }
  }
  DeleteObject(t);
  DeleteObject(rgn);
}

void Mark100(int64_t n) { Mark(P100(), n); }
void Mark1000(int64_t n) { Mark(P1000(), n); }
void Host100(int64_t n) { Host(100, n); }
void Host1000(int64_t n) { Host(1000, n); }
// The 1 000-object panel marked a tenth as often, against the 100-object panel: the cost per
// object at 1 000 against that at 100.
void Mark1000Tenth(int64_t n) { Mark(P1000(), n / 10 > 0 ? n / 10 : 1); }

}  // namespace

QX_BENCH_CASE(fpmark100, "FPOMarkUpdateMethod, 100 cosmetics vs host unions", Mark100, Host100, 200, 2.0);
QX_BENCH_CASE(fpmark1000, "FPOMarkUpdateMethod, 1000 cosmetics vs host unions", Mark1000, Host1000, 20, 2.0);
QX_BENCH_CASE(fpmarkscale, "FPOMarkUpdateMethod per object, 1000 vs 100", Mark1000Tenth, Mark100, 200, 2.0);
