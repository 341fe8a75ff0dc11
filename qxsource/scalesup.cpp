// The fit of a numeric display's text part to its format code (see scalesup.h).
#include "scalesup.h"

#include "fpinval.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "textmgr.h"

namespace {

constexpr int32 kFmtDateTimeFirst = 0x200, kFmtDateTimeLast = 0x600;
constexpr int32 kFmtShowsTime = 0x04, kFmtShowsDate = 0x20;

bool DateTimeFormat(int32 code) { return code >= kFmtDateTimeFirst && code <= kFmtDateTimeLast; }
TextRecord PartText(ObjHeap heap, ObjID part) {
  if (part == 0 || ObjGetSize(heap, part) < int32(sizeof(LabelObject))) return nullptr;
  return reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
}

}  // namespace

extern "C" {

void SetTextModeForFormat(ObjHeap heap, ObjID part, int16 code) {
  TextRecord rec = PartText(heap, part);
  if (rec == nullptr || *rec == nullptr) return;
  const uInt32 mode = (TGetMode(rec) & ~0xFu) | (DateTimeFormat(code) ? 2u : 0u);
  TSetMode(rec, mode, 0);
}

void FitPartToFormat(ObjHeap heap, ObjID obj) {
  const ObjID part = OFindPart(heap, obj, kPartTextDisplay, 0);
  if (part == 0) return;
  const int32 code = PanelObj<NumericObject>(heap, obj)->displayWord;
  (void)OInval(heap, obj, 0);
  const int32 lines =
      DateTimeFormat(code) && ((code - kFmtDateTimeFirst) & (kFmtShowsTime | kFmtShowsDate)) == (kFmtShowsTime | kFmtShowsDate)
          ? 2 : 1;
  Rect b{}, t{};
  (void)OGetBounds(heap, part, &b, kBoundsObject);
  TextRecord rec = PartText(heap, part);
  if (rec != nullptr && *rec != nullptr) TGetBoundsRect(rec, &t, nullptr);
  const int32 h = OPartTextWidth(heap, obj, kPartTextDisplay);
  Rect n = b;
  n.bottom = int16(b.top + (b.bottom - b.top) + lines * h - (t.bottom - t.top));
  (void)OSetBounds(heap, part, &n, 0);
  (void)OSetBounds(heap, obj, nullptr, int32(kPartTextDisplay));
  SetTextModeForFormat(heap, part, int16(code));
  (void)OInval(heap, obj, 0);
}

void SetPartFormatCode(ObjHeap heap, ObjID obj, int16 code) {
  NumericObject* n = PanelObj<NumericObject>(heap, obj);
  if (n == nullptr || n->displayWord == code) return;
  n->displayWord = code;
  FitPartToFormat(heap, obj);
}

}  // extern "C"
