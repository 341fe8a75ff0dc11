// Showing a new value of a 10 x 10 array of numerics whose every element changed (oDisplayVal on
// the array: one walk of its element object over the hundred cells) against 100 value displays
// of one numeric with changing values, into the same 24-bit offscreen image. Goal: within 1.3x.
#include <windows.h>

#include <cstring>
#include <vector>

#include "FONTMGR.h"
#include "bench.h"
#include "scene.h"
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

// Both bodies work on one scene that S() builds on the first call and then keeps, so the building
// falls in the runner's untimed warm-up. The scene is a front panel with an array object, whose
// element comes from Numeric(), and a second numeric below it. ArrayDisplay flips the array
// between two prepared values; NumericDisplays passes the same hundred numbers one by one to the
// lone numeric, so an iteration of either covers equal data.
constexpr int32 kSide = 10, kCellW = 20, kCellH = 10;
constexpr int32 kPrivateAt = 16;

struct Scene {
  ObjHeap heap = nullptr;
  ObjID array = 0, element = 0, numeric = 0;
  ImageNumber port = 0;
  WindowRec** window = nullptr;
  Handle values[2] = {nullptr, nullptr};
};

// A numeric of class cls (i32) with its digital display over the bounds.
ObjID Numeric(ObjHeap heap, TypeID id, Rect r, ObjID owner) {
  const ObjID n = ObjNew(heap, int32(sizeof(NumericObject)), kClassNumeric);
  // The list's four bytes are zeroed before the first insert. OListInsert takes the id by address,
  // so parts is stored in the numeric only afterwards, with whatever id the insert left.
  ObjID parts = ObjNew(heap, 4, kClassList);
  std::memset(ObjAddr(heap, parts), 0, 4);
  const ObjID label = ObjNew(heap, int32(sizeof(LabelObject)), kClassLabel);
  LabelObject* lo = PanelObj<LabelObject>(heap, label);
  lo->cosm.hdr.bounds = r;
  lo->cosm.hdr.owner = n;
  lo->cosm.hdr.partId = kPartTextDisplay;
  lo->cosm.background = 0xFFFFFF;
  // The label is looked up again instead of through lo, so its address is taken after TNew has
  // run.
  PanelObj<LabelObject>(heap, label)->text =
      TNew(&r, 0, reinterpret_cast<const uInt8*>("0"), 1, kAppFont, 0, 0x1000000);
  (void)OListInsert(heap, &parts, label, kOListAppend);
  DataDisplayObject* d = PanelObj<DataDisplayObject>(heap, n);
  d->parts = parts;
  d->typeId = uInt32(id);
  d->hdr.bounds = r;
  d->hdr.owner = owner;
  return n;
}

// The caller supplies the leading size words itself: {2, 0, 0} becomes 12 bytes, and a 10 x 10
// value 102 words, or 408 bytes.
Handle Counted(const std::vector<int32>& words) {
  Handle h = DZNewHandleClear(int32(4 * words.size()));
  std::memcpy(*h, words.data(), 4 * words.size());
  return h;
}

Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  // The bounds run top, left, bottom, right: 140 high and 200 wide. The 40 rows under the array
  // leave room for the lone numeric.
  VIRecord** vi =
      bench::NewPanelScene(Rect{0, 0, int16(kSide * kCellH + 40), int16(kSide * kCellW)}, &s.window, &s.port);
  if (vi == nullptr) return s;
  s.heap = (*vi)->panelHeap;
  const uInt8 i32[4] = {4, 0, kTDI32, 0};
  const uInt8 grid[22] = {22, 0, kTDArray, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDI32, 0};
  const TypeID num = AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(i32));
  const TypeID arr = AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(grid));
  // The private area: origins, selection start and end ({2, 0, 0} each) and the default element.
  Handle ds = DZNewHandleClear(64);
  for (int32 k = 0; k < 3; ++k) {
    Handle h = Counted({2, 0, 0});
    // The three handles land at offsets 16, 20 and 24; the rest of the area stays zero.
    std::memcpy(*ds + kPrivateAt + 4 * k, &h, 4);
  }
  PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->dataSpace = ds;
  s.array = ObjNew(s.heap, int32(sizeof(ArrayObject)), kClassArray);
  ObjID parts = ObjNew(s.heap, 4, kClassList);
  std::memset(ObjAddr(s.heap, parts), 0, 4);
  const ObjID content = ObjNew(s.heap, int32(sizeof(CosmeticObject)), kClassCosmetic);
  CosmeticObject* co = PanelObj<CosmeticObject>(s.heap, content);
  co->hdr.bounds = Rect{0, 0, int16(kSide * kCellH), int16(kSide * kCellW)};
  co->hdr.owner = s.array;
  co->hdr.partId = kContentRectID;
  co->background = 0xFFFFFF;
  (void)OListInsert(s.heap, &parts, content, kOListAppend);
  s.element = Numeric(s.heap, num, Rect{0, 0, kCellH, kCellW}, s.array);
  // Taken only after the element's objects exist, so no address is held across their allocation.
  ArrayObject* a = PanelObj<ArrayObject>(s.heap, s.array);
  a->ddo.parts = parts;
  a->ddo.typeId = uInt32(arr);
  a->ddo.hdr.bounds = Rect{0, 0, int16(kSide * kCellH), int16(kSide * kCellW)};
  a->element = s.element;
  // One less than the number that fits: 100 / 10 rows gives 9, and 200 / 20 columns gives 9.
  a->visibleRows = kSide - 1;
  a->visibleCols = kSide - 1;
  a->itemOffset = kPrivateAt;
  s.numeric = Numeric(s.heap, num, Rect{int16(kSide * kCellH + 10), 0, int16(kSide * kCellH + 20), kCellW}, 0);
  for (int32 k = 0; k < 2; ++k) {
    std::vector<int32> words{kSide, kSide};
    // The two values differ by one in every element: element 3 is 21 in the first and 22 in the
    // second.
    for (int32 i = 0; i < kSide * kSide; ++i) words.push_back(i * 7 + k);
    s.values[k] = Counted(words);
  }
  return s;
}

// Every element changes between the two values, each display.
void ArrayDisplay(int64_t iterations) {
  Scene& s = S();
  for (int64_t k = 0; k < iterations; ++k) {
    const int32 from = int32(k & 1);
    (void)ODisplayVal(s.heap, s.array, &s.values[from], &s.values[1 - from]);
  }
  // GDI may batch drawing calls, so the flush puts the queued ones inside the timed span.
  GdiFlush();
}

void NumericDisplays(int64_t iterations) {
  Scene& s = S();
  for (int64_t k = 0; k < iterations; ++k)
    for (int32 i = 0; i < kSide * kSide; ++i) {
      // Same numbers as the array's: for i = 3 an even k goes from 21 to 22, an odd k back to 21.
      int32 prev = i * 7 + int32(k & 1), next = i * 7 + 1 - int32(k & 1);
      (void)ODisplayVal(s.heap, s.numeric, &prev, &next);
    }
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(panel_display_array, "value display: a 10 x 10 array of changed numerics / 100 numeric displays",
              ArrayDisplay, NumericDisplays, 200, 1.3);
