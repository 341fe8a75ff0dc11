// A 10 000-row listbox scrolled one row at a time 1 000 times (each step redraws the 15 rows
// shown, their texts, margins and colours) against TBox drawing the same 15 texts 1 000 times,
// both into one 24-bit offscreen image. Goal: within 1.5.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "FONTMGR.h"
#include "bench.h"
#include "datatype.h"
#include "drawport.h"
#include "image.h"
#include "instr.h"
#include "listbox.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "scene.h"
#include "textmgr.h"
#include "typemgr.h"

namespace {

// Scrolls a listbox of 10 000 stored strings by single rows and compares that with drawing 15 such
// texts directly through TBox. S() builds the panel, the listbox with its content part and item
// label, and the item array once. The row shown at the top lives in the panel's data space, so it
// carries on from one timed call to the next. Both sides draw with the font of the item label,
// which S() reads back after the label's text exists.
constexpr int32 kItems = 10000, kShown = 15, kRowHeight = 16;
constexpr uInt32 kDataAt = 64;
// Exactly 15 rows of 16 pixels, from 10 to 250, so no row is shown in part.
constexpr Rect kContent{10, 10, 10 + kShown* kRowHeight, 170};

struct Scene {
  VIRecordHandle vi = nullptr;
  ObjHeap heap = nullptr;
  ObjID lb = 0;
  ImageNumber port = 0;
  WindowRec** window = nullptr;
  Handle ds = nullptr;
  FontNumber font = 0;
};

// A string block is its int32 length and then the characters without a terminator: row 42 gives a
// length of 6 and 10 bytes.
Handle Text(int32 i) {
  char buf[32];
  const int32 n = std::snprintf(buf, sizeof buf, "Row %ld", long(i));
  Handle h = DZNewHandle(4 + n);
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, buf, size_t(n));
  return h;
}

Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  const Rect all{0, 0, 300, 200};
  s.vi = bench::NewPanelScene(all, &s.window, &s.port);
  s.heap = (*s.vi)->panelHeap;
  s.ds = DZNewHandleClear(256);
  PanelObj<FrontPanelObject>(s.heap, HeapRoot(s.heap)->top)->dataSpace = s.ds;
  HeapRoot(s.heap)->contentRect = all;
  s.lb = ObjNew(s.heap, int32(sizeof(Listbox)), kClassListbox);
  ObjHdr(s.heap, s.lb)->bounds = Rect{8, 8, int16(kContent.bottom + 2), 172};
  const uInt8 i32[4] = {4, 0, uInt8(kTDI32), 0};
  PanelObj<Listbox>(s.heap, s.lb)->ddo.typeId =
      uInt32(AddTypeDesc(s.heap, reinterpret_cast<const TypeDescriptor*>(i32)));
  ObjID parts = ObjNew(s.heap, 4, kClassList);
  const ObjID content = ObjNew(s.heap, int32(sizeof(CosmeticObject)), kClassCosmetic);
  ObjHdr(s.heap, content)->owner = s.lb;
  ObjHdr(s.heap, content)->partId = kListboxContentID;
  ObjHdr(s.heap, content)->bounds = kContent;
  PanelObj<CosmeticObject>(s.heap, content)->background = 0xFFFFFF;
  (void)OListInsert(s.heap, &parts, content, kOListAppend);
  PanelObj<DataDisplayObject>(s.heap, s.lb)->parts = parts;
  const ObjID label = ObjNew(s.heap, int32(sizeof(LabelObject)), kClassLabel);
  ObjHdr(s.heap, label)->owner = s.lb;
  Rect in = kContent;
  PanelObj<LabelObject>(s.heap, label)->text =
      reinterpret_cast<Handle>(TNew(&in, 0, nullptr, 0, 0, 0x000000, 0x1000000));
  Listbox* l = PanelObj<Listbox>(s.heap, s.lb);
  l->itemLabel = label;
  // The listbox finds its data by this offset, so it must be the place where the ListboxData is
  // copied below.
  l->itemOffset = kDataAt;
  l->listFlags = 1 | kListboxNoScrollBar;
  l->rowHeight = kRowHeight;
  l->visibleRows = kShown;
  // Cleared, so that every item field other than the string handle is zero. The block begins with
  // the int32 item count, and the handle sits at byte 8 of each item.
  Handle items = DZNewHandleClear(4 + kItems * int32(sizeof(ListboxItem)));
  std::memcpy(*items, &kItems, 4);
  for (int32 i = 0; i < kItems; ++i) {
    Handle t = Text(i);
    std::memcpy(*items + 4 + i * int32(sizeof(ListboxItem)) + 8, &t, sizeof t);
  }
  ListboxData d{0, -1, items};
  std::memcpy(*s.ds + kDataAt, &d, sizeof d);
  s.font = TGetFontRef(PanelObj<LabelObject>(s.heap, label)->text);
  return s;
}

void ScrollSteps(int64_t iterations) {
  Scene& s = S();
  for (int64_t i = 0; i < iterations; ++i) {
    ListboxData* d = LBGetData(s.heap, s.lb);
    // The top row runs from 0 to 9984, so 15 rows always exist below it; after 9984 the remainder
    // brings it back to 0, the one step that is longer than a row.
    const int32 old = d->topRow, now = (old + 1) % (kItems - kShown);
    d->topRow = int16(now);
    LBScrollTo(s.heap, s.lb, old, now, d, 0);
  }
  GdiFlush();
}

void DrawTexts(int64_t iterations) {
  Scene& s = S();
  for (int64_t i = 0; i < iterations; ++i) {
    // Started afresh in each round because RectOffset moves it down 16 pixels after every text.
    Rect r{kContent.top, int16(kContent.left + 5), int16(kContent.top + kRowHeight), kContent.right};
    for (int32 k = 0; k < kShown; ++k) {
      char buf[32];
      // The text is formatted inside the timed loop, so the reference's time includes snprintf,
      // while the listbox reads strings made in advance.
      const int32 n = std::snprintf(buf, sizeof buf, "Row %ld", long((i + k) % kItems));
      (void)TBox(&r, 0, reinterpret_cast<uInt8*>(buf), uInt32(n), s.font, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF);
      RectOffset(&r, 0, kRowHeight);
    }
  }
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(listbox_scroll, "listbox: 15 rows redrawn per one-row scroll / TBox of the same 15 texts", ScrollSteps,
              DrawTexts, 1000, 1.5);
