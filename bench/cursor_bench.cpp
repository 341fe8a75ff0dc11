// A graph cursor with a full crosshair, a box and its name moved one pixel at a time (12 000
// moves a side) by MoveGraphCursorDrawing on a 400 x 300 plot area with its plot image (the
// covered areas copied back, the cursor drawn again), against the raw-GDI move: the whole plot
// rectangle copied from that image by BitBlt, then the lines, the box and the name by LineTo,
// Rectangle and TextOut in the same font. Goal: at most 1. The host calls of a move of each side
// are printed beside the times.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "allocate.h"
#include "bench.h"
#include "datatype.h"
#include "drawport.h"
#include "graphcr2.h"
#include "graphcrs.h"
#include "hostcalls.h"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "scene.h"
#include "stdgraph.h"

namespace {

constexpr uInt32 kInfoAt = 16, kRecordAt = 6;
constexpr Rect kArea{0, 0, 300, 400};

struct Scene {
  VIRecordHandle vi = nullptr;
  ObjHeap heap = nullptr;
  ObjID graph = 0;
  ImageNumber port = 0, image = 0;
  WindowRec** window = nullptr;
  // The reference: a copy of the plot image in a DC of its own, the cursor's font and pen.
  HDC imageDC = nullptr;
  HBITMAP imageBits = nullptr;
  HFONT font = nullptr;
  HPEN pen = nullptr;
};

GraphCursor* Cursor(Scene& s) {
  int32 n = 0;
  return GetGraphCursors(s.heap, s.graph, &n);
}

Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  s.vi = bench::NewPanelScene(Rect{0, 0, 320, 420}, &s.window, &s.port);
  s.heap = (*s.vi)->panelHeap;
  // The type map holds the plot-info record's descriptor, the data space the record.
  const TypeDescriptor* rec = BuiltinType(kBuiltinGraphItem);
  Handle map = AZNewHandleClear(int32(kRecordAt) + rec->size);
  std::memcpy(*map + kRecordAt, rec, rec->size);
  (*s.vi)->dsTypeMap = map;
  Handle ds = DZNewHandleClear(int32(kInfoAt + sizeof(PlotInfo)));
  PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->dataSpace = ds;
  s.graph = ObjNew(s.heap, kGraphObjectSize, kClassGraphChart);
  GraphObject* g = PanelObj<GraphObject>(s.heap, s.graph);
  g->plotInfoOffset = int32(kInfoAt), g->plotInfoIndex = int32(kRecordAt), g->kind = kGraphKindWaveformRows;
  g->ddo.parts = ObjNew(s.heap, 4, kClassList);
  const ObjID area = ObjNew(s.heap, int32(sizeof(CosmeticObject)), kClassCosmetic);
  ObjHdr(s.heap, area)->owner = s.graph;
  ObjHdr(s.heap, area)->partId = kContentRectID;
  ObjHdr(s.heap, area)->bounds = kArea;
  PanelObj<CosmeticObject>(s.heap, area)->background = 0xFFFFFF;
  ObjID parts = PanelObj<GraphObject>(s.heap, s.graph)->ddo.parts;
  (void)OListInsert(s.heap, &parts, area, kOListAppend);
  PanelObj<GraphObject>(s.heap, s.graph)->ddo.parts = parts;
  // The plot image: a pale background with a diagonal plot.
  Rect bounds = kArea;
  (void)INewOffscreen(s.window, &bounds, 24, &s.image);
  SavedPort sp{};
  (void)IOpen(s.image, &sp);
  (void)DSelectNormPen(0xF0F0F0, 0xF0F0F0);
  (void)DPaintRect(&bounds);
  (void)DSelectNormPen(0x0000C0, 0x000000);
  (void)DMoveTo(1, 298);
  (void)DLineTo(398, 1);
  (void)IClose(s.image, &sp);
  PanelObj<GraphObject>(s.heap, s.graph)->image = s.image;
  // One cursor: full crosshair, box marker, its name shown.
  Handle cursors = DZNewHandleClear(4 + kGraphCursorSize);
  const int32 one = 1;
  std::memcpy(*cursors, &one, 4);
  GraphCursor c{};
  c.flags = kCursorHorizontalFull | kCursorVerticalFull | kCursorShowName, c.pointStyle = 8, c.colour = 0xFF0000;
  c.h = 200, c.v = 150, c.labelMode = 0x20, c.labelH = 230, c.labelV = 140;
  std::memcpy(*cursors + 4, &c, sizeof c);
  std::memcpy(*ds + kInfoAt + offsetof(PlotInfo, cursors), &cursors, 4);
  Cursor(s)->name = bench::NewCountedText("Cursor 1");
  const FontNumber f = GetCursorFont(s.heap, s.graph);
  (void)MeasureCursorLabels(s.heap, s.graph, f);
  TDisposeFont(f);
  // The reference's image copy (the image drawn into the port, copied from there) and GDI objects.
  (void)IDraw(s.image, &bounds, &bounds, 0, 0xFFFFFF, 0, 0xFFFFFF);
  HDC port = static_cast<HDC>(gPort.dc);
  s.imageDC = CreateCompatibleDC(port);
  s.imageBits = CreateCompatibleBitmap(port, 400, 300);
  SelectObject(s.imageDC, s.imageBits);
  BitBlt(s.imageDC, 0, 0, 400, 300, port, 0, 0, SRCCOPY);
  s.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  s.pen = CreatePen(PS_SOLID, 1, RGB(0xFF, 0, 0));
  return s;
}

void RawMove(int64_t iterations);

// The host calls of one move of each side (counted over 100 moves after 10 to settle), beside the
// times: what each side asks of the host.
void PrintWork(const char* side, void (*move)(int64_t)) {
  constexpr int64_t kMoves = 100;
  move(10);
  std::vector<bench::HostCallCounter::Count> calls;
  {
    bench::HostCallCounter counter({"gdi32.dll", "user32.dll"});
    move(kMoves);
    calls = counter.Calls();
  }
  long total = 0;
  std::string list;
  for (const auto& c : calls) {
    total += c.calls;
    char one[80];
    std::snprintf(one, sizeof one, "%s%s %.4g", list.empty() ? "" : ", ", c.name.c_str(), double(c.calls) / kMoves);
    list += one;
  }
  std::printf("  %s: %.4g host calls a move (%s)\n", side, double(total) / kMoves, list.c_str());
  std::fflush(stdout);
}

void MoveCursor(int64_t iterations) {
  Scene& s = S();
  if (static bool counted = false; !counted) {
    counted = true;
    PrintWork("project", MoveCursor);
    PrintWork("reference", RawMove);
  }
  for (int64_t i = 0; i < iterations; ++i) {
    const int32 dh = (i & 1) ? -1 : 1;
    GraphCursor* c = Cursor(s);
    c->h = int16(c->h + dh), c->labelH = int16(c->labelH + dh);
    GraphCursor copy;
    std::memcpy(&copy, c, sizeof copy);
    (void)MoveGraphCursorDrawing(s.heap, s.graph, &copy, dh, 0, 1);
  }
  GdiFlush();
}

void RawMove(int64_t iterations) {
  Scene& s = S();
  HDC dc = static_cast<HDC>(gPort.dc);
  int32 h = 200;
  const int32 v = 150;
  for (int64_t i = 0; i < iterations; ++i) {
    h += (i & 1) ? -1 : 1;
    BitBlt(dc, 1, 1, 398, 298, s.imageDC, 1, 1, SRCCOPY);
    HGDIOBJ oldPen = SelectObject(dc, s.pen);
    MoveToEx(dc, h - 3, v, nullptr);
    LineTo(dc, 0, v);
    MoveToEx(dc, h + 3, v, nullptr);
    LineTo(dc, 399, v);
    MoveToEx(dc, h, v - 3, nullptr);
    LineTo(dc, h, 0);
    MoveToEx(dc, h, v + 3, nullptr);
    LineTo(dc, h, 299);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, h - 2, v - 2, h + 3, v + 3);
    HGDIOBJ oldFont = SelectObject(dc, s.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xFF, 0, 0));
    TextOutA(dc, h + 10, v - 16, "Cursor 1", 8);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
  }
  GdiFlush();
}

// One trial of a side: the seconds of a move, the best of 40 runs of 50 moves. Each side's trials
// alternate with the other's (see bench.h), and runs this short often see the processor whole
// while other programs load the machine: both sides are timed alike, close together in time.
double Trial(void (*move)(int64_t)) {
  constexpr int32 kRuns = 40, kMoves = 50;
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  double best = 1e300;
  for (int32 r = 0; r < kRuns; ++r) {
    QueryPerformanceCounter(&t0);
    move(kMoves);
    QueryPerformanceCounter(&t1);
    best = std::min(best, double(t1.QuadPart - t0.QuadPart) / double(freq.QuadPart));
  }
  return best / kMoves;
}
double ProjectTrial() { return Trial(MoveCursor); }
double ReferenceTrial() { return Trial(RawMove); }

}  // namespace

QX_BENCH_CASE(cursor_move, "graph cursor: moved by MoveGraphCursorDrawing / raw GDI copy and redraw", nullptr, nullptr,
              1, 1.0, nullptr, nullptr, 0, ProjectTrial, ReferenceTrial);
