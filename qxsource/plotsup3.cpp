// Line width and line style palettes (see plotsup3.h).
#include "plotsup3.h"

#include <cstring>
#include <initializer_list>

#include "dbgtools.h"
#include "drawmgr.h"
#include "memory.h"
#include "scroll.h"
#include "support2.h"
#include "window.h"

namespace {

constexpr int32 kFrameGlyph = 64;
constexpr int32 kBorder = 2;

struct Kind {
  bool width;
  int16 count;
  const char* title;
};
constexpr Kind kWidths{true, 6, "LineWidth"}, kStyles{false, 5, "Linestyles"};

LinePaletteData* Data(MenuHandle m) {
  Handle h = m ? reinterpret_cast<Handle>(uintptr_t((*m)->defData)) : nullptr;
  return h ? reinterpret_cast<LinePaletteData*>(*h) : nullptr;
}

MgErr NewPalette(const Kind& k, int32 id, MenuHandle* slot, MenuDefProc proc) {
  Handle h = AZNewHandleClear(int32(sizeof(LinePaletteData)));
  if (h == nullptr) return kErrMemFull;
  LinePaletteData* d = reinterpret_cast<LinePaletteData*>(*h);
  d->count = k.count;
  d->itemHeight = 20;
  d->itemWidth = 100;
  uInt8 title[32];
  CStrToPasStr(k.title, title);
  if (MgErr err = MNewMenu(slot, title, id, proc, int32(uintptr_t(h))); err != kNoErr) {
    AZDisposeHandle(h);
    return err;
  }
  (**slot)->count = k.count;
  return kNoErr;
}

// The band of item n (1-based) inside the menu rectangle inset by the border.
Rect Band(MenuHandle m, int32 n) {
  const LinePaletteData* d = Data(m);
  Rect r = (*m)->sizeRect;
  RectInset(&r, kBorder, kBorder);
  r.top = int16(r.top + (n - 1) * d->itemHeight);
  r.bottom = int16(r.top + d->itemHeight);
  return r;
}

void SetPlotPen(RGBColor fore, RGBColor back, int32 width, int32 style) {
  PenState s{};
  s.fore = fore;
  s.back = back;
  s.width = uInt16(width);
  s.style = uInt32(style);
  (void)DSetPenState(DPlotPen(), kPenFore | kPenBack | kPenWidth | kPenStyle, &s);
  (void)DSelectPen(DPlotPen(), DStdForeColor(), DStdBackColor());
}

void Draw(const Kind& k, MenuHandle m) {
  const LinePaletteData* d = Data(m);
  if (d == nullptr) {
    (void)MG_FAILURE("DrawLinePalette: no menu");
    return;
  }
  // A current item the palette does not have (set from a plot record) selects none.
  const int32 current = d->current >= 0 && d->current <= d->count ? d->current : 0;
  const MSysColors* c = MGetSysColors();
  Rect all = (*m)->sizeRect;
  (void)DSelectNormPen(c->menuBack, kWhite);
  (void)DPaintRect(&all);
  ScrollDrawGlyph(&all, kFrameGlyph);
  for (int32 n = 1; n <= d->count; ++n) {
    Rect band = Band(m, n);
    const bool selected = n == current;
    if (selected) {
      Rect fill = band;
      RectInset(&fill, 2, 2);
      (void)DSelectNormPen(c->selection, kBlack);
      (void)DPaintRect(&fill);
    }
    const RGBColor fore = selected ? c->selectionText : c->menuText, back = selected ? c->selection : c->menuBack;
    SetPlotPen(fore, back, k.width ? n - 1 : 1, k.width ? 0 : n - 1);
    const int32 mid = (band.top + band.bottom) / 2;
    (void)DMoveTo(band.left + 5, mid);
    if (k.width) (void)DMHLineTo(band.right - 5, mid, 0);
    else (void)DLineTo(band.right - 5, mid);
    if (k.width && n == 1) {
      const int32 centre = (band.left + band.right) / 2;
      for (int32 x : {centre - 5, centre + 5}) {
        (void)DMoveTo(x, mid - 4);
        (void)DLineTo(x, mid + 4);
      }
    }
  }
  if (k.width && current > 0) {  // the pen keeps the chosen width
    PenState s{};
    s.width = uInt16(current - 1);
    (void)DSetPenState(DPlotPen(), kPenWidth, &s);
  }
}

int32 Track(const Kind& k, MenuHandle m, Point where, int32 hilited) {
  const LinePaletteData* d = Data(m);
  if (d == nullptr) return 0;
  Rect inner = (*m)->sizeRect;
  RectInset(&inner, kBorder, kBorder);
  int32 item = 0;
  if (where.v >= inner.top && where.v < inner.bottom && where.h >= inner.left && where.h < inner.right)
    item = (where.v - inner.top) / d->itemHeight + 1;
  if (item > d->count) item = 0;
  if (item == hilited) return item;
  const MSysColors* c = MGetSysColors();
  const int32 dh = k.width ? 2 : 1;
  auto frame = [&](int32 n, RGBColor color) {
    if (n < 1 || n > d->count) return;
    Rect r = Band(m, n);
    RectInset(&r, dh, 1);
    (void)DSelectNormPen(color, kBlack);
    (void)DFrameRect(&r);
  };
  frame(hilited, c->menuBack);
  frame(item, c->selection);
  return item;
}

int32 Proc(const Kind& k, WEvent* e, MenuHandle m) {
  switch (e->code) {
    case weWindDraw: k.width ? DrawLineWidthPalette(m) : DrawLineStylePalette(m); return 0;
    case weMenuHit: {
      Point p;
      const uInt32 w = MenuWord(e, 2);
      std::memcpy(&p, &w, 4);
      const int32 item = k.width ? TrackLineWidthPalette(m, p, int32(MenuWord(e, 4)))
                                 : TrackLineStylePalette(m, p, int32(MenuWord(e, 4)));
      SetMenuWord(e, 4, uInt32(item));
      return item;
    }
    case weMenuCheckItem:
      if (LinePaletteData* d = Data(m)) d->current = int32(MenuWord(e, 3));
      return 0;
    case weMenuCalcSize:
      if (const LinePaletteData* d = Data(m))
        RectSet(&(*m)->sizeRect, 0, 0, d->itemWidth + 4, d->itemHeight * d->count + 4);
      return 0;
    default: return 0;
  }
}

}  // namespace

extern "C" {

MgErr NewLineWidthPalette(int32 menuId, MenuHandle* slot) {
  return NewPalette(kWidths, menuId, slot, LineWidthPaletteProc);
}
MgErr NewLineStylePalette(int32 menuId, MenuHandle* slot) {
  return NewPalette(kStyles, menuId, slot, LineStylePaletteProc);
}

void DisposeLinePalette(MenuHandle menu) {
  if (menu == nullptr) return;
  if ((*menu)->defProc == LineWidthPaletteProc || (*menu)->defProc == LineStylePaletteProc)
    AZDisposeHandle(reinterpret_cast<Handle>(uintptr_t((*menu)->defData)));
  MDisposeMenu(menu);
}

int32 LineWidthPaletteProc(WEvent* record, MenuHandle menu) { return Proc(kWidths, record, menu); }
int32 LineStylePaletteProc(WEvent* record, MenuHandle menu) { return Proc(kStyles, record, menu); }
void DrawLineWidthPalette(MenuHandle menu) { Draw(kWidths, menu); }
void DrawLineStylePalette(MenuHandle menu) { Draw(kStyles, menu); }
int32 TrackLineWidthPalette(MenuHandle menu, Point where, int32 hilited) {
  return Track(kWidths, menu, where, hilited);
}
int32 TrackLineStylePalette(MenuHandle menu, Point where, int32 hilited) {
  return Track(kStyles, menu, where, hilited);
}

}  // extern "C"
