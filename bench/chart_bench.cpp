// One point displayed on a strip chart (the chart's display method, which the diagram's display
// call ends in: append, then draw the new point) whose full history holds 1 000 000 points,
// against the same chart holding 10 000: the cost of a new point does not grow with the history.
// Second reference: one raw LineTo and a BitBlt of the plot area.
#include <windows.h>

#include <cmath>
#include <cstring>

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

// Two charts that differ only in the length of their history share one panel, one data space and
// one running sample number. S() builds them once, attaching the data space first because NewChart
// writes each history record into it. Big and Small then go through Display, which stores a new
// sample in the chart's value slot and sends it to ODisplayVal. RawLine draws to the same port
// with plain GDI calls.
constexpr int32 kWidth = 400, kHeight = 200, kSpan = 200;
constexpr Rect kArea{0, 0, kHeight, kWidth};
// Data-space offsets of one chart: its plot-info record, history record, two scale maps, value.
constexpr uInt32 kInfo = 0, kHistory = kInfo + sizeof(PlotInfo), kXMap = kHistory + sizeof(ChartHistory),
                 kYMap = kXMap + sizeof(ScaleMap), kValue = kYMap + sizeof(ScaleMap), kChartBytes = kValue + 8;

struct Scene {
  VIRecordHandle vi = nullptr;
  ObjHeap heap = nullptr;
  ImageNumber port = 0;
  WindowRec** window = nullptr;
  ObjID big = 0, small = 0;
  // Number of the last sample shown on either chart; the chart timed second carries on the sine
  // where the first stopped.
  int32 next = 0;
  HPEN pen = nullptr;
};

// A strip chart of doubles at data-space offset base whose full history holds capacity points,
// showing the newest kSpan + 1 of them.
ObjID NewChart(Scene& s, uInt32 base, int32 capacity) {
  // Static, while the descriptors are handed over by address to AddTypeDesc.
  static const uInt8 kDouble[4] = {4, 0, uInt8(kTDDbl), 0};
  static const uInt8 kHistoryType[32] = {
      32, 0, 0x50, 0, 4, 0, 4,    0,    uInt8(kTDI32), 0,    4, 0, uInt8(kTDI32), 0, 4, 0, uInt8(kTDI32), 0,
      14, 0, 0x40, 0, 1, 0, 0xFF, 0xFF, 0xFF,          0xFF, 4, 0, uInt8(kTDDbl), 0};
  const ObjID chart = ObjNew(s.heap, kGraphObjectSize, kClassGraphChart);
  const uInt32 value = uInt32(AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(kDouble)));
  const uInt32 history = uInt32(AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(kHistoryType)));
  GraphObject* g = PanelObj<GraphObject>(s.heap, chart);
  g->ddo.hdr.bounds = kArea;
  g->ddo.typeId = value;
  g->historyTypeID = history;
  g->kind = kGraphKindChartStrip;
  g->plotInfoOffset = int32(base + kInfo);
  g->historyOffset = int32(base + kHistory);
  g->xGridColor = g->yGridColor = kTransparent;
  ObjID parts = ObjNew(s.heap, 4, kClassList);
  // The x scale covers the newest samples: for a capacity of 10 000 it gets 9799 to 9999, which is
  // 201 points. The y scale gets pixel 198 for -1.5 and 1 for 1.5, since rows count downward.
  const int32 total = capacity;
  (void)bench::NewGraphScale(s.heap, chart, kPartXScale, base + kXMap, total - 1 - kSpan, total - 1, 1, kWidth - 2,
                             kArea, &parts);
  (void)bench::NewGraphScale(s.heap, chart, kPartYScale, base + kYMap, -1.5, 1.5, kHeight - 2, 1, kArea, &parts);
  const ObjID area =
      bench::NewGraphPart(s.heap, chart, int32(sizeof(CosmeticObject)), kClassCosmetic, kContentRectID, kArea, &parts);
  PanelObj<CosmeticObject>(s.heap, area)->background = 0xFFFFFF;
  // Looked up afresh instead of through g, because the scales and the area were allocated since g
  // was taken.
  PanelObj<GraphObject>(s.heap, chart)->ddo.parts = parts;
  // The capacity sits in the first four bytes and the doubles start at byte 8, so a million points
  // take 8 000 008 bytes. The block is not cleared; bytes 4 to 7 are left unset.
  Handle buffer = DZNewHandle(8 + 8 * capacity);
  std::memcpy(*buffer, &capacity, 4);
  for (int32 i = 0; i < capacity; ++i) reinterpret_cast<double*>(*buffer + 8)[i] = std::sin(i * 0.05);
  // The data space is dereferenced after the buffer is allocated, so the address is current when
  // the record is filled.
  ChartHistory* h = reinterpret_cast<ChartHistory*>(*GetFPDataSpace(s.heap) + base + kHistory);
  // A total equal to the capacity marks the history as full, and next = 0 points at the oldest
  // sample, the one written for i = 0.
  h->total = total, h->pending = 0, h->next = 0, h->buffer = buffer;
  return chart;
}

Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  s.vi = bench::NewPanelScene(kArea, &s.window, &s.port);
  s.heap = (*s.vi)->panelHeap;
  // One header, then the two charts' blocks end to end, the large chart's first.
  Handle ds = DZNewHandleClear(int32(kDataSpaceHeaderSize + 2 * kChartBytes));
  PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->dataSpace = ds;
  s.big = NewChart(s, kDataSpaceHeaderSize, 1000000);
  s.small = NewChart(s, kDataSpaceHeaderSize + kChartBytes, 10000);
  s.pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0xFF));
  return s;
}

void Display(ObjID chart, uInt32 base, int64_t iterations) {
  Scene& s = S();
  for (int64_t i = 0; i < iterations; ++i) {
    // The address is worked out from the handle on each pass, not kept across ODisplayVal.
    double* v = reinterpret_cast<double*>(*GetFPDataSpace(s.heap) + base + kValue);
    *v = std::sin(++s.next * 0.05);
    (void)ODisplayVal(s.heap, chart, nullptr, v);
  }
  GdiFlush();
}
// The base here must match the one S() gave NewChart for the same chart, or the sample would be
// written into the other chart's block.
void Big(int64_t iterations) { Display(S().big, kDataSpaceHeaderSize, iterations); }
void Small(int64_t iterations) { Display(S().small, kDataSpaceHeaderSize + kChartBytes, iterations); }

void RawLine(int64_t iterations) {
  Scene& s = S();
  HDC dc = static_cast<HDC>(gPort.dc);
  HDC image = CreateCompatibleDC(dc);
  // Made from the port's DC: a new memory DC holds a monochrome bitmap, and one compatible with it
  // would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
  const HGDIOBJ oldBitmap = SelectObject(image, bitmap);
  const HGDIOBJ oldPen = SelectObject(image, s.pen);
  for (int64_t i = 0; i < iterations; ++i) {
    // x runs from 0 to 397 and starts over, so the segment ends at 398 at most, within the copied
    // area; its height varies from 0 to 6 pixels.
    const int32 x = int32(i % (kWidth - 2));
    MoveToEx(image, x, kHeight / 2, nullptr);
    LineTo(image, x + 1, kHeight / 2 + int32(i % 7));
    BitBlt(dc, 1, 1, kWidth - 2, kHeight - 2, image, 1, 1, SRCCOPY);
  }
  // The old objects go back first, since GDI does not delete a bitmap still selected into a DC.
  // The pen belongs to the scene and is kept for the next call.
  SelectObject(image, oldPen);
  SelectObject(image, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(image);
  GdiFlush();
}

}  // namespace

// The first goal compares the two histories, the second the large chart with RawLine; the runner
// counts a miss for each on its own.
QX_BENCH_CASE(chart_point, "chart: one point displayed, history of 1 000 000 / of 10 000", Big, Small, 2000, 1.2,
              "chart: one point displayed, history of 1 000 000 / one LineTo and a BitBlt of the plot area", RawLine,
              2.0);
