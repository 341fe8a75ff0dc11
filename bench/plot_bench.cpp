// A plot of 100 000 noisy points on a 500-pixel plot area: mapped with thinning and drawn by
// DrawPlotRecord into a 24-bit offscreen, against the same points mapped point by point and drawn
// by one GDI Polyline into the same bitmap.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench.h"
#include "scene.h"
#include "linmap.h"
#include "memory.h"
#include "objheap.h"
#include "objmsg.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "scale.h"

namespace {

constexpr int32 kPoints = 100000, kWidth = 500, kHeight = 300;
// Byte offsets into the front panel's data space: the y map starts right where the x map ends, and
// the space is allocated to end with the y map, so a third map needs a larger allocation too.
constexpr uInt32 kXMap = 16, kYMap = 16 + sizeof(ScaleMap);

// One static instance serves both sides of the comparison. The vectors get their full size during
// set-up, so the timed loops allocate nothing here.
struct Scene {
  ObjHeap heap = nullptr;
  ImageNumber port = 0;
  WindowRec** window = nullptr;
  ObjID xScale = 0, yScale = 0;
  int32* index = nullptr;
  std::vector<double> values;
  PlotRecord rec{};
  std::vector<int16> px, py;
  std::vector<POINT> points;
  HPEN pen = nullptr;
};

// The scale object keeps only an offset; the map itself is written into the data space of the
// front panel. The panel must therefore exist, with its data space attached, before this is
// called.
ObjID NewScale(ObjHeap heap, uInt32 offset, double first, double last, int16 firstPixel, int16 lastPixel) {
  const ObjID s = ObjNew(heap, int32(sizeof(ScaleObject)), kClassScale);
  PanelObj<ScaleObject>(heap, s)->mapOffset = offset;
  ScaleMap* m = reinterpret_cast<ScaleMap*>(*GetFPDataSpace(heap) + offset);
  m->firstValue = first, m->lastValue = last, m->firstPixel = firstPixel, m->lastPixel = lastPixel;
  m->multiplier = 1, m->kind = 0;
  return s;
}

// Builds the scene on the first call and returns the same one afterwards, with the heap as the
// mark that it exists. It also makes the offscreen the current port, which both benchmark bodies
// draw on.
Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  bench::StartDrawingManagers();
  bench::NewOffscreenWindow(Rect{0, 0, kHeight, kWidth}, &s.window, &s.port);
  ISetPort(s.port, s.window);
  s.heap = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
  const ObjID fp = ObjNew(s.heap, int32(sizeof(FrontPanelObject)), kClassFrontPanel);
  PanelObj<FrontPanelObject>(s.heap, fp)->dataSpace = DZNewHandleClear(int32(kYMap + sizeof(ScaleMap)));
  HeapRoot(s.heap)->top = fp;
  // Indices 0 to 99999 fall on pixels 0 to 499, so about 200 points share each pixel column. That
  // crowding is what gives thinning something to remove.
  s.xScale = NewScale(s.heap, kXMap, 0, kPoints - 1, 0, kWidth - 1);
  // The pixels run backwards, because pixel rows count downwards: -1.5 lands on row 299 and 1.5 on
  // row 0.
  s.yScale = NewScale(s.heap, kYMap, -1.5, 1.5, kHeight - 1, 0);
  s.index = NewIndexTable32(0, 1, kPoints);
  uInt32 seed = 12345;
  for (int32 i = 0; i < kPoints; ++i) {
    // The fixed seed and the unsigned wrap-around give the same noise on every run, so timings
    // compare like with like. The noise runs from -0.25 to just under 0.25, which with the sine
    // stays within 1.25 of zero, inside the y scale.
    seed = seed * 1103515245u + 12345u;
    s.values.push_back(std::sin(i * 0.0005) + ((seed >> 16) % 1000) / 2000.0 - 0.25);
  }
  s.rec.lineColor = 0x0000C0, s.rec.interpolation = 2, s.rec.lineWidth = 1;
  s.rec.fillColor = kTransparent;
  s.rec.x = DZNewHandleClear(4), s.rec.y = DZNewHandleClear(4);
  s.px.resize(kPoints), s.py.resize(kPoints), s.points.resize(kPoints);
  s.pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0xC0));
  (void)MapIndexedPoints(s.heap, nullptr, s.xScale, s.yScale, &s.rec, s.index, s.values.data(), 4, 8, kPoints, kTDI32,
                         kTDDbl);
  std::printf("  plot: %ld of %ld points drawn after thinning\n", long(s.rec.count), long(kPoints));
  return s;
}

// Mapping is repeated in each iteration although the data never changes, so the cost of thinning
// is timed together with the drawing it saves.
void Project(int64_t iterations) {
  Scene& s = S();
  for (int64_t i = 0; i < iterations; ++i) {
    (void)MapIndexedPoints(s.heap, nullptr, s.xScale, s.yScale, &s.rec, s.index, s.values.data(), 4, 8, kPoints, kTDI32,
                           kTDDbl);
    (void)DrawPlotRecord(&s.rec, nullptr, nullptr);
  }
  // GDI may batch drawing calls; the flush makes the batch finish inside the measured time.
  GdiFlush();
}

void Reference(int64_t iterations) {
  Scene& s = S();
  // Read only after S() has run, since that call sets the port this device context belongs to.
  HDC dc = static_cast<HDC>(gPort.dc);
  const HGDIOBJ old = SelectObject(dc, s.pen);
  for (int64_t i = 0; i < iterations; ++i) {
    MapValuesToPixels(s.heap, kXMap, kTDI32, s.index, 4, kPoints, s.px.data(), 2);
    MapValuesToPixels(s.heap, kYMap, kTDDbl, s.values.data(), 8, kPoints, s.py.data(), 2);
    // Polyline wants pairs of 32-bit coordinates, so the two 16-bit arrays are widened and
    // interleaved here, as part of the timed work.
    for (int32 k = 0; k < kPoints; ++k) s.points[size_t(k)] = POINT{s.px[size_t(k)], s.py[size_t(k)]};
    (void)Polyline(dc, s.points.data(), kPoints);
  }
  // The device context outlives this function, so its former pen goes back before anything else
  // draws with it.
  SelectObject(dc, old);
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(plot_thinned, "plot: 100 000 points mapped with thinning and drawn / mapped and one GDI Polyline",
              Project, Reference, 20, 0.5);
