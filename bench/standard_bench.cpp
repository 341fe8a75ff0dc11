// Byte order of a stored panel heap of 10 000 objects (numerics, each with a parts list, a
// cosmetic and a label, on a front panel), converted to host order and back, against a loop
// that byte-swaps as many 32-bit words in place, twice. Goal: within 4x.
#include <cstring>

#include "bench.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"

namespace {

// Gives the 10 000 objects; the front panel and its item list come on top.
constexpr int32 kControls = 2500;  // four objects each

// Builds the panel in host order and converts it to stored order as the last step. After that its
// fields cannot be read through PanelObj until the heap is swapped back.
struct StoredPanel {
  ObjHeap heap = nullptr;
  StoredPanel() {
    heap = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
    ObjID fp = ObjNew(heap, int32(sizeof(FrontPanelObject)), kClassFrontPanel);
    std::memset(ObjAddr(heap, fp), 0, sizeof(FrontPanelObject));
    ObjID items = ObjNew(heap, 4, kClassList);
    std::memset(ObjAddr(heap, items), 0, 4);
    PanelObj<FrontPanelObject>(heap, fp)->cluster.items = items;
    HeapRoot(heap)->top = fp;
    for (int32 i = 0; i < kControls; ++i) {
      ObjID num = ObjNew(heap, int32(sizeof(NumericObject)), kClassNumeric);
      ObjID cosm = ObjNew(heap, int32(sizeof(CosmeticObject)), kClassCosmetic);
      ObjID label = ObjNew(heap, int32(sizeof(LabelObject)), kClassLabel);
      // Four bytes of count and two four-byte object IDs; the empty list above needs only the
      // count.
      ObjID parts = ObjNew(heap, 12, kClassList);
      // The fills cover whole objects, links included, so the parts list can be attached only
      // afterwards. A repeated byte reads the same in either order: 0x21212121 swapped is itself.
      std::memset(ObjAddr(heap, num), 0x21, sizeof(NumericObject));
      std::memset(ObjAddr(heap, cosm), 0x43, sizeof(CosmeticObject));
      std::memset(ObjAddr(heap, label), 0x65, sizeof(LabelObject));
      std::memset(ObjAddr(heap, parts), 0, 12);
      ObjList* l = PanelObj<ObjList>(heap, parts);
      l->count = 2;
      l->entries[0] = cosm;
      l->entries[1] = label;
      PanelObj<NumericObject>(heap, num)->ddo.parts = parts;
      // The insert gets the address of a local copy and the result is stored back, so a changed
      // list ID is kept and no pointer into the heap is held during the call.
      ObjID list = PanelObj<FrontPanelObject>(heap, fp)->cluster.items;
      (void)OListInsert(heap, &list, num, kOListAppend);
      PanelObj<FrontPanelObject>(heap, fp)->cluster.items = list;
    }
    (void)ObjHeapSwap(heap, OStandardize, 1);
  }
  int32 Words() const { return AZGetHandleSize(heap) / 4; }
};

StoredPanel& Panel() {
  static StoredPanel p;
  return p;
}

// The order matters: the panel starts in stored form, so it goes to host order first. Each
// iteration leaves it as it found it, ready for the next.
void ToHostAndBack(int64_t n) {
  ObjHeap heap = Panel().heap;
  for (int64_t i = 0; i < n; ++i) {
    (void)ObjHeapSwap(heap, OStandardize, 0);
    (void)ObjHeapSwap(heap, OStandardize, 1);
  }
  bench::Sink(*heap);
}

void SwapWords(int64_t n) {
  // A private copy, made once, so that these swaps never disturb the shared panel.
  static uInt32* words = [] {
    auto* w = new uInt32[size_t(Panel().Words())];
    std::memcpy(w, *Panel().heap, size_t(Panel().Words()) * 4);
    return w;
  }();
  const int32 count = Panel().Words();
  // Two passes match the two conversions of one iteration on the other side. A pair of swaps
  // cancels out, hence the sink after each pass and not just at the end.
  for (int64_t i = 0; i < 2 * n; ++i) {
    for (int32 k = 0; k < count; ++k) words[k] = __builtin_bswap32(words[k]);
    bench::Sink(words);
  }
}

}  // namespace

QX_BENCH_CASE(standardize10k, "oStandardize of a 10 000-object panel heap both ways vs a word swap", ToHostAndBack,
              SwapWords, 20, 4.0);
