// Selecting one cell of a table (the operate step on the cell area: the mode-2 hit test and the
// selection with its mark repaint) alternating between two cells, into one 24-bit offscreen port,
// against redrawing only that cell's frame box through raw GDI (FillRect, FrameRect, TextOut of
// its text in the same font). Goal: within 3. The 1000 x 100 table against a 10 x 10 one, both
// showing 20 x 8 cells: within 1.2 (the cost does not grow with the array).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "FONTMGR.h"
#include "bench.h"
#include "datatype.h"
#include "drawport.h"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "scene.h"
#include "table.h"
#include "typemgr.h"

namespace {

constexpr int32 kState = 64, kValueAt = 140, kCellW = 40, kCellH = 16;
// 8 columns and 20 rows shown, with no headers.
constexpr Rect kArea{10, 10, 10 + 20 * (kCellH + 1) + 1, 10 + 8 * (kCellW + 1) + 1};

struct Scene {
  VIRecordHandle vi = nullptr;
  ObjHeap heap = nullptr;
  ObjID table = 0;
  ImageNumber port = 0;
  WindowRec** window = nullptr;
  FontNumber font = 0;
};

Handle Text(const char* s) { return bench::NewCountedText(s); }

// A table of rows x cols on a panel of its own, drawn once so that it counts what it shows.
Scene MakeScene(int32 rows, int32 cols) {
  Scene s;
  const Rect bounds{0, 0, 400, 400};
  s.vi = bench::NewPanelScene(bounds, &s.window, &s.port);
  s.heap = (*s.vi)->panelHeap;
  Handle ds = DZNewHandleClear(256);
  reinterpret_cast<DataSpace*>(*ds)->owner = s.vi;
  PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->dataSpace = ds;
  static const uInt8 kCells[18] = {18,   0,    kTDArray, 0,    2,    0, 0xFF, 0xFF,      0xFF,
                                   0xFF, 0xFF, 0xFF,     0xFF, 0xFF, 4, 0,    kTDString, 0};
  const TypeID id = AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(kCells));
  const ObjID dco = ObjNew(s.heap, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
  s.table = ObjNew(s.heap, int32(sizeof(TableObject)), kClassTable);
  auto* c = PanelObj<FPDataControllerObject>(s.heap, dco);
  c->control = s.table;
  c->itemOffset = kValueAt;
  c->dco.typeId = uInt32(id);
  auto* t = PanelObj<TableObject>(s.heap, s.table);
  t->ddo.hdr.owner = dco;
  t->ddo.hdr.bounds = Rect{8, 8, int16(kArea.bottom + 2), int16(kArea.right + 2)};
  t->ddo.hdr.flags |= kTableShowSelection;
  t->ddo.typeId = uInt32(id);
  t->itemOffset = kState;
  ObjID parts = ObjNew(s.heap, 4, kClassList);
  const ObjID area = ObjNew(s.heap, int32(sizeof(CosmeticObject)), kClassCosmetic);
  ObjHdr(s.heap, area)->owner = s.table;
  ObjHdr(s.heap, area)->partId = kTablePartCells;
  ObjHdr(s.heap, area)->bounds = kArea;
  PanelObj<CosmeticObject>(s.heap, area)->foreground = 0x808080;
  PanelObj<CosmeticObject>(s.heap, area)->background = 0xFFFFFF;
  (void)OListInsert(s.heap, &parts, area, kOListAppend);
  PanelObj<DataDisplayObject>(s.heap, s.table)->parts = parts;
  CellStyle all{};
  all.row = all.col = kCellEvery;
  all.width = kCellW;
  all.height = kCellH;
  all.backColor = 0x1000000;
  all.flags = 0x7F;
  Handle styles = DZNewHandle(4 + int32(sizeof all));
  const int32 one = 1;
  std::memcpy(*styles, &one, 4);
  std::memcpy(*styles + 4, &all, sizeof all);
  std::memcpy(*ds + kState + kTSStyles, &styles, sizeof styles);
  const uInt32 red = 0xFF0000;
  std::memcpy(*ds + kState + kTSSelColor, &red, 4);
  Handle value = DZNewHandleClear(8 + 4 * rows * cols);
  std::memcpy(*value, &rows, 4);
  std::memcpy(*value + 4, &cols, 4);
  // The cells shown have texts.
  for (int32 r = 0; r < 20 && r < rows; ++r)
    for (int32 k = 0; k < 8 && k < cols; ++k) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%ld,%ld", long(r), long(k));
      Handle h = Text(buf);
      std::memcpy(*value + 8 + 4 * (r * cols + k), &h, sizeof h);
    }
  std::memcpy(*ds + kValueAt + 4, &value, sizeof value);
  (void)TableDrawCells(s.heap, s.table, nullptr, *ds + kValueAt + 4, kTableDrawAll, 4);
  s.font = StandardFontNumbers[kStdAppFont];
  return s;
}

Scene& Big() {
  static Scene s = MakeScene(1000, 100);
  return s;
}
Scene& Small() {
  static Scene s = MakeScene(10, 10);
  return s;
}

// Alternates the selection between cells (3, 2) and (4, 5) by the hit test and the selection.
void Select(Scene& s, int64_t iterations) {
  ISetPort(s.port, s.window);
  for (int64_t i = 0; i < iterations; ++i) {
    const int32 row = (i & 1) ? 4 : 3, col = (i & 1) ? 5 : 2;
    const Point p{int16(kArea.top + 1 + row * (kCellH + 1) + 5), int16(kArea.left + 1 + col * (kCellW + 1) + 5)};
    Rect r;
    int32 hitRow = 0, hitCol = 0;
    (void)TableHitTest(s.heap, s.table, p, &r, &hitRow, &hitCol, 2);
    const int32 sel[4] = {hitRow, hitCol, hitRow + 1, hitCol + 1};
    (void)TableSetSelection(s.heap, s.table, sel, 0, 0);
  }
  GdiFlush();
}
void SelectBig(int64_t iterations) { Select(Big(), iterations); }
void SelectSmall(int64_t iterations) { Select(Small(), iterations); }

// The same cell's frame box through raw GDI: its background, its frame, its text.
void RawCell(int64_t iterations) {
  Scene& s = Big();
  ISetPort(s.port, s.window);
  HDC dc = static_cast<HDC>(gPort.dc);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), red = CreateSolidBrush(RGB(255, 0, 0));
  HFONT font = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
  HGDIOBJ old = SelectObject(dc, font);
  for (int64_t i = 0; i < iterations; ++i) {
    const int32 row = (i & 1) ? 4 : 3, col = (i & 1) ? 5 : 2;
    const int32 x = kArea.left + 1 + col * (kCellW + 1), y = kArea.top + 1 + row * (kCellH + 1);
    RECT box{x - 1, y - 1, x + kCellW - 1, y + kCellH - 1};
    FillRect(dc, &box, white);
    FrameRect(dc, &box, red);
    TextOutA(dc, x + 2, y, "3,2", 3);
  }
  GdiFlush();
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteObject(white);
  DeleteObject(red);
}

}  // namespace

QX_BENCH_CASE(table_select, "table: one cell selected of 1000 x 100 (hit test, mark repaint) / raw GDI of its box",
              SelectBig, RawCell, 10000, 3.0, "table: the same on 1000 x 100 / on 10 x 10", SelectSmall, 1.2);
