// DrawPlots of a waveform graph whose value is 100 000 doubles, on a 500-pixel-wide plot area of a
// 24-bit offscreen (erase, Y autoscale, mapping with thinning and drawing together), against a
// host Polyline of the same 100 000 points mapped by a plain a x + b loop into the same bitmap;
// and against a min/max pass per pixel column and a Polyline of 2 x width points.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench.h"
#include "graphscene.h"
#include "datatype.h"
#include "drawport.h"
#include "image.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsup2.h"
#include "plotsupp.h"
#include "scale.h"
#include "scene.h"
#include "stdgraph.h"

namespace {

// Builds one waveform graph with an X scale, a Y scale and a content part in a panel heap, then
// times three ways of drawing its samples. S() makes the scene on its first call and returns the
// same one afterwards, so the timed functions share the port, the samples and the point buffer.
// Project draws through DrawPlots from the value held in the panel's data space. Reference and
// MinMaxReference read the vector copy of the samples and draw into gPort.dc, so they call S()
// before they read it.
constexpr int32 kPoints = 100000, kWidth = 500, kHeight = 300;
// Data-space offsets: the plot-info record, the two scale maps and the graph's value.
constexpr uInt32 kInfoAt = 256, kXMap = kInfoAt + sizeof(PlotInfo), kYMap = kXMap + sizeof(ScaleMap),
                 kValueAt = kYMap + sizeof(ScaleMap);
// Rect is ordered top, left, bottom, right, unlike the host's RECT, so the height comes before the
// width.
constexpr Rect kArea{0, 0, kHeight, kWidth};

struct Scene {
  VIRecordHandle vi = nullptr;
  ObjHeap heap = nullptr;
  ImageNumber port = 0;
  WindowRec** window = nullptr;
  ObjID graph = 0;
  std::vector<double> values;
  std::vector<POINT> points;
  HPEN pen = nullptr;
};

ObjID Part(ObjHeap heap, ObjID owner, int32 size, int32 cls, int16 id, ObjID* parts) {
  return bench::NewGraphPart(heap, owner, size, cls, id, kArea, parts);
}

// The value first falls on pixel p0 and last on p1, so the pixel order gives the direction: S()
// builds the Y scale with -1.5 at row 299 and 1.5 at row 0, which puts larger values higher.
ObjID Scale(ObjHeap heap, ObjID graph, int16 id, uInt32 map, double first, double last, int16 p0, int16 p1,
            ObjID* parts) {
  return bench::NewGraphScale(heap, graph, id, map, first, last, p0, p1, kArea, parts);
}

Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  s.vi = bench::NewPanelScene(kArea, &s.window, &s.port);
  s.heap = (*s.vi)->panelHeap;
  Handle ds = DZNewHandleClear(int32(kValueAt + 4));
  PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->dataSpace = ds;
  s.graph = ObjNew(s.heap, kGraphObjectSize, kClassGraphChart);
  // A 1-D array of doubles.
  const uInt8 array[14] = {14, 0, 0x40, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, uInt8(kTDDbl), 0};
  GraphObject* g = PanelObj<GraphObject>(s.heap, s.graph);
  g->ddo.hdr.bounds = kArea;
  g->ddo.typeId = uInt32(AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(array)));
  g = PanelObj<GraphObject>(s.heap, s.graph);
  g->kind = kGraphKindWaveformRows;
  g->plotInfoOffset = int32(kInfoAt);
  g->xGridColor = g->yGridColor = kTransparent;
  ObjID parts = ObjNew(s.heap, 4, kClassList);
  (void)Scale(s.heap, s.graph, kPartXScale, kXMap, 0, kPoints - 1, 0, kWidth - 1, &parts);
  (void)Scale(s.heap, s.graph, kPartYScale, kYMap, -1.5, 1.5, kHeight - 1, 0, &parts);
  const ObjID area = Part(s.heap, s.graph, int32(sizeof(CosmeticObject)), kClassCosmetic, kContentRectID, &parts);
  PanelObj<CosmeticObject>(s.heap, area)->background = 0xFFFFFF;
  // OListInsert takes the list id by address and may change it, so the graph gets the id only
  // after the last part is in.
  PanelObj<GraphObject>(s.heap, s.graph)->ddo.parts = parts;
  uInt32 seed = 12345;
  for (int32 i = 0; i < kPoints; ++i) {
    // The fixed seed and the wrapping unsigned arithmetic give the same noise in every run. It
    // lies between -0.25 and 0.2495, so with the sine no sample leaves -1.25 .. 1.25, inside the
    // -1.5 .. 1.5 that Row maps.
    seed = seed * 1103515245u + 12345u;
    s.values.push_back(std::sin(i * 0.0005) + ((seed >> 16) % 1000) / 2000.0 - 0.25);
  }
  Handle value = DZNewHandle(4 + 8 * kPoints);
  std::memcpy(*value, &kPoints, 4);
  std::memcpy(*value + 4, s.values.data(), 8 * size_t(kPoints));
  ds = GetFPDataSpace(s.heap);
  // The data space holds the handle, not the samples: the block behind it is the int32 count and
  // then the doubles from byte 4, 800 004 bytes in all.
  std::memcpy(*ds + kValueAt, &value, sizeof value);
  s.points.resize(kPoints);
  s.pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0xC0));
  return s;
}

void Project(int64_t iterations) {
  Scene& s = S();
  for (int64_t i = 0; i < iterations; ++i) {
    // Set before each draw, so that every round asks for the autoscale whatever state the previous
    // draw left the flag in.
    PanelObj<GraphObject>(s.heap, s.graph)->ddo.hdr.flags |= kGraphAutoscaleY;
    (void)DrawPlots(s.heap, s.graph, *GetFPDataSpace(s.heap) + kValueAt, 0, 0, 4);
  }
  GdiFlush();
}

// y pixel of a value on the reference's fixed range.
inline LONG Row(double v) { return LONG((1.5 - v) * (kHeight - 1) / 3.0 + 0.5); }

void Reference(int64_t iterations) {
  Scene& s = S();
  HDC dc = static_cast<HDC>(gPort.dc);
  const HGDIOBJ old = SelectObject(dc, s.pen);
  // The last sample lands on the last column: 99 999 x a + 0.5 is 499.5, cut to 499.
  const double a = double(kWidth - 1) / (kPoints - 1);
  for (int64_t i = 0; i < iterations; ++i) {
    for (int32 k = 0; k < kPoints; ++k) s.points[size_t(k)] = POINT{LONG(a * k + 0.5), Row(s.values[size_t(k)])};
    (void)Polyline(dc, s.points.data(), kPoints);
  }
  SelectObject(dc, old);
  GdiFlush();
}

void MinMaxReference(int64_t iterations) {
  Scene& s = S();
  HDC dc = static_cast<HDC>(gPort.dc);
  const HGDIOBJ old = SelectObject(dc, s.pen);
  for (int64_t i = 0; i < iterations; ++i) {
    int32 n = 0;
    for (int32 col = 0; col < kWidth; ++col) {
      // Each column takes the half-open range from .. to, here 200 samples: column 3 covers 600 to
      // 799. Neighbouring ranges meet without gap or overlap, and none is empty while kPoints is
      // at least kWidth, so lo and hi can be dereferenced.
      const int32 from = int32(int64_t(col) * kPoints / kWidth), to = int32(int64_t(col + 1) * kPoints / kWidth);
      const auto [lo, hi] = std::minmax_element(s.values.begin() + from, s.values.begin() + to);
      s.points[size_t(n++)] = POINT{col, Row(*hi)};
      s.points[size_t(n++)] = POINT{col, Row(*lo)};
    }
    (void)Polyline(dc, s.points.data(), n);
  }
  SelectObject(dc, old);
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(graph_draw_plots,
              "graph: DrawPlots of 100 000 doubles (erase, autoscale, map, draw) / a x + b and one Polyline", Project,
              Reference, 20, 1.0, "graph: DrawPlots / a min/max pass and a Polyline of 2 x width points",
              MinMaxReference, 1.5);
