// "Cut Data" of rows 250..749 of a selected 1000 x 1000 i32 array (select message 24 to the array:
// the selection normalised, the rows deleted, the selection collapsed) against memmove of the
// bytes that move. Both restore the full value first, the same copy of 4 MB. Goal: within 3x.
#include <cstring>
#include <vector>

#include "bench.h"
#include "scene.h"
#include "datatype.h"
#include "fpselect.h"
#include "fpselsup.h"
#include "instr.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "typemgr.h"

namespace {

constexpr int32 kRows = 1000, kCols = 1000, kFrom = 250, kTo = 750;
// Byte offsets into the panel's data space. The value's handle lies 4 bytes into its slot, at 20,
// and the selection's three handles lie at 32, 36 and 40, so the 64 bytes allocated below hold
// them all.
constexpr int32 kValueAt = 16, kSelAt = 32;
// Two int32 dimension sizes come before the cells: 8 + 4 * 1000 * 1000 = 4,000,008 bytes.
constexpr int32 kBytes = 8 + 4 * kRows * kCols;

// The handles starts and ends are also stored in the panel's data space, so a write through either
// one changes the array's live selection.
struct Scene {
  ObjHeap heap = nullptr;
  ObjID array = 0;
  Handle full = nullptr;  // the value before every cut
  Handle starts = nullptr, ends = nullptr;
  std::vector<uInt8> scratch;
};

// The caller supplies the count as the first word: {2, 250, 0} is a count of 2 followed by two
// indices.
Handle Counted(const std::vector<int32>& words) {
  Handle h = DZNewHandleClear(int32(4 * words.size()));
  std::memcpy(*h, words.data(), 4 * words.size());
  return h;
}

// Goes through the object and the handle again on every call, so no caller keeps a raw data space
// address from one step to the next.
uInt8* DS(Scene& s) { return reinterpret_cast<uInt8*>(*PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->dataSpace); }

// Builds the scene on the first call and returns the same one afterwards. A non-null heap marks it
// as built; if the panel cannot be made, the heap stays null and the next call tries again.
Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  WindowRec** window = nullptr;
  ImageNumber port = 0;
  VIRecordHandle vi = bench::NewPanelScene(Rect{0, 0, 10, 10}, &window, &port);
  if (vi == nullptr) return s;
  s.heap = (*vi)->panelHeap;
  (void)OInit(s.heap, HeapRoot(s.heap)->top, 0, 0);
  const uInt8 grid[18] = {18, 0, kTDArray, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDI32, 0};
  const TypeID id = AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(grid));
  Handle ds = DZNewHandleClear(64);
  reinterpret_cast<DataSpace*>(*ds)->owner = vi;
  PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->dataSpace = ds;
  const ObjID dco = ObjNew(s.heap, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
  s.array = ObjNew(s.heap, int32(sizeof(ArrayObject)), kClassArray);
  PanelObj<DataDisplayObject>(s.heap, s.array)->parts = ObjNew(s.heap, 4, kClassList);
  auto* c = PanelObj<FPDataControllerObject>(s.heap, dco);
  // The link is kept in both directions: the controller names the array as its control, and the
  // array names the controller as its owner.
  c->control = s.array;
  c->itemOffset = kValueAt;
  c->dco.typeId = uInt32(id);
  c->dco.owner = HeapRoot(s.heap)->top;
  auto* a = PanelObj<ArrayObject>(s.heap, s.array);
  a->ddo.hdr.owner = dco;
  a->ddo.typeId = uInt32(id);
  a->itemOffset = kSelAt;
  // The list's ID is passed by address, so the insertion may change it; the local copy is
  // therefore written back to the cluster afterwards.
  ObjID items = PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->cluster.items;
  (void)OListInsert(s.heap, &items, dco, 0);
  PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->cluster.items = items;
  s.full = DZNewHandle(kBytes);
  const int32 sizes[2] = {kRows, kCols};
  std::memcpy(*s.full, sizes, 8);
  // Each cell holds its own flat index, so row 250, column 0 holds 250,000 and a misplaced row
  // would show.
  for (int32 i = 0; i < kRows * kCols; ++i) reinterpret_cast<int32*>(*s.full + 8)[i] = i;
  // Only the size is set here; Restore fills in the dimensions and cells before each cut or move.
  Handle value = DZNewHandle(kBytes);
  std::memcpy(DS(s) + kValueAt + 4, &value, 4);
  // The ends are exclusive: rows 250 up to but not including 750, and columns 0 up to 1000, which
  // is every column.
  s.starts = Counted({2, kFrom, 0});
  s.ends = Counted({2, kTo, kCols});
  Handle current = Counted({2, kFrom, 0});
  std::memcpy(DS(s) + kSelAt, &current, 4);
  std::memcpy(DS(s) + kSelAt + 4, &s.starts, 4);
  std::memcpy(DS(s) + kSelAt + 8, &s.ends, 4);
  (void)AddToSelection(s.heap, s.array);
  s.scratch.resize(size_t(kBytes));
  return s;
}

// The full value back in the array's handle, the selection rows 250..749 again.
Handle Restore(Scene& s) {
  Handle value = nullptr;
  std::memcpy(&value, DS(s) + kValueAt + 4, 4);
  // An earlier pass leaves the handle at the 500 remaining rows, 2,000,008 bytes, so it has to
  // grow before the full copy.
  if (DZGetHandleSize(value) != kBytes) (void)DZSetHandleSize(value, kBytes);
  std::memcpy(*value, *s.full, size_t(kBytes));
  // Word 0 is the count, so words 1 and 2 are the row and column ends. The starts are not
  // rewritten, so this relies on the cut leaving them at row 250, column 0.
  reinterpret_cast<int32*>(*s.ends)[1] = kTo;
  reinterpret_cast<int32*>(*s.ends)[2] = kCols;
  return value;
}

void CutData(int64_t iterations) {
  Scene& s = S();
  for (int64_t k = 0; k < iterations; ++k) {
    (void)Restore(s);
    ObjReply r{};
    (void)OSelect(s.heap, s.array, 24, &r);
  }
  Handle value = nullptr;
  std::memcpy(&value, DS(s) + kValueAt + 4, 4);
  bench::Sink(*value);
}

void Memmove(int64_t iterations) {
  Scene& s = S();
  for (int64_t k = 0; k < iterations; ++k) {
    Handle value = Restore(s);
    uInt8* cells = reinterpret_cast<uInt8*>(*value) + 8;
    // Moves the 250 rows after the cut, 1,000,000 bytes, from byte 3,000,000 of the cells to byte
    // 1,000,000.
    std::memmove(cells + 4 * kFrom * kCols, cells + 4 * kTo * kCols, size_t(4) * (kRows - kTo) * kCols);
    bench::Sink(cells);
    // The handle shrinks to the rows that remain, as the cut's does.
    (void)DZSetHandleSize(value, 8 + 4 * (kRows - (kTo - kFrom)) * kCols);
  }
}

}  // namespace

QX_BENCH_CASE(cut_data, "Cut Data: rows 250..749 of a 1000 x 1000 i32 array / memmove of the rows after them",
              CutData, Memmove, 50, 3.0);
