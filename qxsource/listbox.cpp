// Listbox geometry (see listbox.h).
#include "listbox.h"

#include <cstring>

#include "FONTMGR.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "fpinval.h"
#include "textmgr.h"

namespace {

constexpr int32 kSymbolIndent = 15, kLeftTextIndent = 4;
constexpr uInt32 kJustifyMask = 0x30;

ObjID ItemLabel(ObjHeap heap, ObjID lb) {
  ObjID l = PanelObj<ListboxObject>(heap, lb)->word48;
  return l != 0 && ObjIDInUse(heap, l, int32(sizeof(LabelObject))) ? l : 0;
}

// The ListboxData of the listbox in the data space: {i16 top row, i16 chosen row, item array
// handle (i32 count, records)}; null when it has none or it lies outside.
uInt8* ListboxData(ObjHeap heap, ObjID lb, int32* count) {
  *count = 0;
  uInt32 off = PanelObj<ListboxObject>(heap, lb)->itemOffset;
  Handle ds = GetFPDataSpace(heap);
  if (off == 0 || ds == nullptr || *ds == nullptr) return nullptr;
  int32 size = DZGetHandleSize(ds);
  if (size < 8 || off > uInt32(size - 8)) return nullptr;
  uInt8* d = reinterpret_cast<uInt8*>(*ds) + off;
  Handle items = nullptr;
  std::memcpy(&items, d + 4, 4);
  if (items != nullptr && *items != nullptr && DZGetHandleSize(items) >= 4) std::memcpy(count, *items, 4);
  if (*count < 0) *count = 0;
  return d;
}

}  // namespace

extern "C" {

int32 LBClampTopRow(ObjHeap heap, ObjID lb) {
  int32 count = 0;
  uInt8* d = ListboxData(heap, lb, &count);
  if (d == nullptr) return 0;
  int16 top;
  std::memcpy(&top, d, 2);
  int32 t = top, visible = PanelObj<ListboxObject>(heap, lb)->word58;
  if (t > count - visible) t = count - visible;
  if (t < 0) t = 0;
  int16 now = int16(t);
  std::memcpy(d, &now, 2);
  return t - top;
}

int32 LBFitRowHeight(ObjHeap heap, ObjID lb) {
  ObjID content = OFindPart(heap, lb, kListboxContentID, 0), label = ItemLabel(heap, lb);
  if (content == 0 || label == 0 || PanelObj<LabelObject>(heap, label)->text == nullptr) return 0;
  (void)OInval(heap, lb, kInvalAll);
  FontNumber font = TGetFontRef(PanelObj<LabelObject>(heap, label)->text);
  int16 ascent = 0, descent = 0, leading = 0;
  (void)TGetFontAttrs(font, &ascent, &descent, &leading);
  TDisposeFont(font);
  int32 h = ascent + descent + leading;
  if ((PanelObj<ListboxObject>(heap, lb)->word52 & kListboxSymbols) != 0 && h < kListboxSymbolRowHeight)
    h = kListboxSymbolRowHeight;
  if (h < 1) h = 1;  // a font without height still gives rows
  ListboxObject* l = PanelObj<ListboxObject>(heap, lb);
  if (h == l->word56) return 0;
  l->word56 = int16(h);
  Rect r = ObjHdr(heap, content)->bounds;
  int32 visible = (RectHeight(&r) + h / 2) / h;
  if (visible < 0) visible = 0;
  l->word58 = int16(visible);
  int16 bottom = int16(r.top + visible * h);
  if (bottom == r.bottom) {
    (void)LBClampTopRow(heap, lb);
    return 0;
  }
  r.bottom = bottom;
  (void)OSetBounds(heap, content, &r, 0);
  (void)OInval(heap, lb, kInvalAll);
  return kListboxRefit;
}

Bool32 LBPlaceLabel(ObjHeap heap, ObjID lb) {
  ObjID content = OFindPart(heap, lb, kListboxContentID, 0), label = ItemLabel(heap, lb);
  if (content == 0 || label == 0) return 0;
  Rect want = ObjHdr(heap, content)->bounds;
  TextRecord text = PanelObj<LabelObject>(heap, label)->text;
  if ((PanelObj<ListboxObject>(heap, lb)->word52 & kListboxSymbols) != 0) want.left = int16(want.left + kSymbolIndent);
  else if (text != nullptr && (TGetMode(text) & kJustifyMask) == 0) want.left = int16(want.left + kLeftTextIndent);
  RectInset(&want, -1, -1);
  Rect now = ObjHdr(heap, label)->bounds;
  if (std::memcmp(&now, &want, sizeof(Rect)) == 0) return 0;
  (void)OSetBounds(heap, label, &want, 0);
  return 1;
}

}  // extern "C"
