// Drawing manager start-up and shut-down.
#include "drawmgr.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dbgtools.h"
#include "drawport.h"
#include "memory.h"
#include "pixmap.h"
#include "qxpict.h"
#include "window.h"

#include <cstring>

namespace {
// Keeps the pen table and the GDI objects behind it, and carries out pen selection, scrolling,
// inversion and region drawing for the port in gPort. Callers reach the Host functions through
// gHostDrawTable; while the port records a picture, pen selections become picture operations
// instead of touching the device context. A selection finds or builds a GDI pen and brush, then
// DUsePen loads into the device context only what differs from pen gCurPen. That shortcut holds
// only while gCurPen describes the device context truly, so code that disturbs the context sets it
// to 0. DMgrInit must run before any pen is made, and DMgrFinish releases the pen objects.
uInt32 gStdBack = 0xFFFFFF, gStdFore = 0x000000;
HGDIOBJ gWhiteBrush, gBlackPen, gNullBrush;
// Tangents of whole degrees, with the degree as index; read through DTangent.
double gTangent[kTangentSteps];
bool gStarted;
// Counted host objects made minus those deleted. Stock objects and the short-lived bitmaps and
// regions freed within one function are left out.
int32 gHostObjects;

int32 HostGetDepth() {
  if (gPort.image == 0) {
    DBFailure("drawmgr", 3746, "DGetDepth: no port image");
    return 0;
  }
  return IGetDepth(gPort.image);
}

int32 HostIsBlackWhite() {
  if (!gPort.window) DBFailure("drawmgr", 3252, "DIsBlackWhite: no current window");
  return gPort.blackWhite;
}

int32 HostIsOnScreen() {
  if (gPort.image == 0) {
    DBFailure("drawmgr", 3752, "DIsOnScreen: no port image");
    return 0;
  }
  // The answer steers pen selection: 1 lets HostSelectNormPen reuse a cached pair, 0 makes it and
  // HostSelectPen build new objects each time.
  switch (IGetKind(gPort.image)) {
    case ImgWindowPort: return gPort.outOfList ? 0 : 1;
    case ImgBitmap: return 1;
    default: return 0;
  }
}

// The port's clip region into the device context, in device coordinates.
int32 HostSetClip(Rect*) {
  switch (IGetKind(gPort.image)) {
    case ImgBitmap:
    case ImgPictResource:
    case ImgMetafile:
      if (gPort.dc) {
        HDC dc = static_cast<HDC>(gPort.dc);
        // SelectClipRgn copies the region, so the offset moves the device context's copy and
        // gPort.clipRgn keeps its port coordinates. A null region removes the clipping.
        SelectClipRgn(dc, static_cast<HRGN>(gPort.clipRgn));
        OffsetClipRgn(dc, -gPort.originH, -gPort.originV);
      }
      break;
    default:
      // A picture keeps its clip as a record of the stream; windows clip through the window
      // manager's visible region.
      break;
  }
  return 0;
}

int32 HostFlush() {
  // GDI batches drawing calls; this sends the waiting ones out.
  GdiFlush();
  return 0;
}

// ---- Pens ----


constexpr PenState kDefaultPen = {kBlack, kWhite, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 0, 0, 0};
// A pen whose pattern equals this gets a solid brush in BuildPen, any other a pattern brush.
constexpr uInt8 kSolid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A resizable block of gPenCount entries. Entry 0 is never handed out, which leaves pen number 0
// free to mean "none".
Handle gPens;
uInt16 gPenCount;
// 0 means that the content of the device context is not known, and makes the next DUsePen set
// everything.
int32 gCurPen;
// 1 while the normal pen has a transparent colour; painting calls then draw nothing, though the
// pen stays selected.
int32 gTransparent;
int32 gGray;
int32 gPlotPen, gPlotFillPen;  // the graphs' line-and-marker pen and their fill pen
// One pen and brush of the normal pen for each 8-bit colour index. The slot owns the pair and the
// normal pen's table entry merely borrows it. A use count of 0 keeps a slot out of the eviction
// search.
struct CacheSlot {
  uInt32 uses;
  HGDIOBJ pen, brush;
} gCache[kNormPenCacheSlots];
int32 gCacheFilled;
HGDIOBJ gLoosePen, gLooseBrush;  // the normal pen's pair for a colour outside the table

// Picture opcodes of the pen calls.
enum : int32 { kOpSelectNormPen = 1, kOpSelectPen = 2, kOpSetPenState = 3 };

// Points into a handle's block without a range check: test with PenLive where the number is in
// doubt, and fetch the pointer again after the table may have grown.
PenEntry* Pen(int32 n) { return reinterpret_cast<PenEntry*>(*gPens) + n; }
bool PenLive(int32 n) { return gPens && n >= 1 && n < gPenCount && (Pen(n)->flags & kPenInUse); }
HDC DC() { return static_cast<HDC>(gPort.dc); }

// Pens exist for these four modes only, although Rop2 knows eight; DNewPen and DSetPenState refuse
// the others.
bool ModeBuildable(uInt16 mode) {
  return mode == kModeCopy || mode == kModeOr || mode == kModeXor || mode == kModeNotXor;
}

// Deletes a host object the pen layer made (stock objects are the host's).
void DeleteMade(HGDIOBJ& h) {
  // Stock objects may sit in the same fields as made ones, so they are sorted out here and neither
  // deleted nor counted. The field is cleared through the reference, which makes a second call on
  // it do nothing.
  if (h && h != gWhiteBrush && h != gBlackPen && h != gNullBrush) {
    if (!DeleteObject(h)) DBFailure("drawmgr", 2880, "a pen object could not be deleted");
    DCountHostObject(-1);
  }
  h = nullptr;
}
// Pairs with DeleteMade: objects stored in a pen or a slot pass through here, or the count drifts.
HGDIOBJ Made(HGDIOBJ h) {
  if (h) DCountHostObject(1);
  else DBFailure("drawmgr", 2870, "a pen object could not be made");
  return h;
}

int32 Rop2(uInt16 mode) {
  // Indexed by the mode number, so the order must match the kMode constants.
  static const int32 kRop[] = {R2_COPYPEN,    R2_MERGEPEN,    R2_XORPEN,    R2_MASKNOTPEN,
                               R2_NOTCOPYPEN, R2_MERGENOTPEN, R2_NOTXORPEN, R2_MASKPEN};
  if (mode > kModeLast) {
    DBFailure("drawmgr", 2739, "no line operation for the mode");
    return R2_COPYPEN;
  }
  return kRop[mode];
}

// Makes the new objects, selects them if the device context may hold the old ones, and deletes the
// old ones last. GDI objects must not be deleted while they are selected, so this order matters.
void BuildPen(int32 n) {
  PenEntry* p = Pen(n);
  uInt32 hostFore = ColorToWinPaletteRGB(p->fore), hostBack = ColorToWinPaletteRGB(p->back);
  // The exclusive-or modes draw white on black whatever the entry's own colours are, which is why
  // DSetPenState skips the rebuild for a mere colour change in kModeXor.
  if (p->mode == kModeXor || p->mode == kModeNotXor) hostFore = ColorToWinPaletteRGB(kWhite);
  if (p->mode == kModeOr || p->mode == kModeXor || p->mode == kModeNotXor) hostBack = ColorToWinPaletteRGB(kBlack);
  HGDIOBJ brush;
  if (!EqualPattern(p->pattern, kSolid)) {
    WORD rows[8];
    // In a monochrome pattern brush 0 bits take the text colour and 1 bits the background.
    // Inverting the row gives set pattern bits the fore colour: 0xAA is stored as 0x55.
    for (int32 i = 0; i < 8; ++i) rows[i] = WORD(uInt8(~p->pattern[i]));
    HBITMAP bm = CreateBitmap(8, 8, 1, 1, rows);
    brush = Made(CreatePatternBrush(bm));
    // The brush keeps its own copy of the bitmap.
    DeleteObject(bm);
    // Without this flag DUsePen aligns the brush origin, which a visible pattern needs.
    p->flags &= uInt8(~kPenExactSolid);
  } else if ((p->fore & 0xFFFFFF) == kWhite) {
    brush = gWhiteBrush;
  } else {
    brush = Made(CreateSolidBrush(hostFore));
    // A device without the exact colour may dither the brush, so it is then aligned like a
    // pattern. Only the low 24 bits are compared, because the top byte of a colour word can carry
    // palette bits.
    if (DC() && p->fore != kBlack && (GetNearestColor(DC(), hostFore) & 0xFFFFFF) != (hostFore & 0xFFFFFF))
      p->flags &= uInt8(~kPenExactSolid);
  }
  HGDIOBJ pen;
  // CreatePen draws dashes only up to width 1; a wider styled line needs a geometric pen.
  if (p->width != 0 && p->width != 1 && p->style != PS_SOLID) {
    LOGBRUSH lb = {BS_SOLID, hostFore, 0};
    pen = Made(ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | p->style, p->width, &lb, 0, nullptr));
  } else {
    pen = Made(CreatePen(int(p->style), p->width, hostFore));
  }
  // With gCurPen at 0 the device context may still hold this entry's old objects, so they are
  // replaced in that case too.
  if ((gCurPen == n || gCurPen == 0) && DC()) {
    SelectObject(DC(), pen);
    SelectObject(DC(), brush);
  }
  // Fetched again, so a table moved by one of the calls above does no harm.
  p = Pen(n);
  DeleteMade(p->pen);
  DeleteMade(p->brush);
  p->pen = pen;
  p->brush = brush;
  p->hostFore = hostFore;
  p->hostBack = hostBack;
}

// Parks stock objects in the device context so that made ones can be deleted. Afterwards the
// context no longer matches gCurPen, and callers that go on drawing must reset it.
void StockIntoDC() {
  if (DC()) {
    SelectObject(DC(), gBlackPen);
    SelectObject(DC(), gWhiteBrush);
  }
}

void EmptySlot(int32 i) {
  CacheSlot& s = gCache[i];
  // Noted before the deletes clear both fields; an empty slot must not lower the filled count.
  bool filled = s.pen || s.brush;
  StockIntoDC();
  DeleteMade(s.pen);
  DeleteMade(s.brush);
  s.uses = 0;
  if (filled) --gCacheFilled;
}

int32 HostSelectPen(int32 pen, RGBColor fore, RGBColor back);

// Gives the normal pen a colour by pointing its table entry at a cached pair, or at the loose pair
// for a colour the cache cannot hold exactly, and then calls DUsePen. Old objects are deleted only
// after that, when the new ones have replaced them in the device context.
int32 HostSelectNormPen(RGBColor color, RGBColor bwColor) {
  if (gPort.recording) return RecordPictOp(kOpSelectNormPen, color, bwColor);
  if (!gPort.window) DBFailure("drawmgr", 3008, "DSelectNormPen: no current window");
  // Any colour word from 0x1000000 up is transparent: nothing is painted.
  RGBColor c = gPort.blackWhite ? bwColor : color;
  // The first colour is tested even on a black-and-white port, so a transparent colour paints
  // nothing there whatever bwColor says.
  gTransparent = color >= kTransparent || c >= kTransparent ? 1 : 0;
  if (gTransparent) return 0;
  // gTransparent was already cleared above, so going from transparent back to the same colour
  // needs no host call.
  if (gCurPen == kNormalPen && Pen(kNormalPen)->fore == c) return 0;
  Pen(kNormalPen)->fore = c;
  RGBColor exact = 0;
  int32 i = DColorToIndex(c, 8, &exact);
  HGDIOBJ oldPen = nullptr, oldBrush = nullptr;
  // Up to 8 bits deep each colour uses the slot of its index. On deeper ports only a colour equal
  // to the table's may share a slot; otherwise near colours would be drawn alike.
  if (gPort.depth < 9 || c == exact) {
    CacheSlot& s = gCache[i];
    bool onScreen = DIsOnScreen() != 0;
    if (!(s.pen && onScreen)) {
      if (!onScreen) {
        EmptySlot(i);
        // EmptySlot put stock objects into the device context, so DUsePen must not compare with
        // the former pen.
        gCurPen = 0;
      }
      if (s.pen || s.brush) DBFailure("drawmgr", 3045, "DSelectNormPen: a half-filled cache slot");
      uInt32 host = ColorToWinPaletteRGB(c);
      s.brush = c == kWhite ? gWhiteBrush : Made(CreateSolidBrush(host));
      s.pen = Made(CreatePen(PS_SOLID, 1, host));
      ++gCacheFilled;
    }
    Pen(kNormalPen)->pen = s.pen;
    Pen(kNormalPen)->brush = s.brush;
  } else {
    // The previous loose pair may still be selected, so it is kept until DUsePen has replaced it.
    oldPen = gLoosePen;
    oldBrush = gLooseBrush;
    // Swaps red and blue for the host's byte order: 0x123456 becomes 0x563412, plus the palette
    // bits.
    uInt32 host = kPaletteRelative | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
    gLooseBrush = Made(CreateSolidBrush(host));
    gLoosePen = Made(CreatePen(PS_SOLID, 1, host));
    Pen(kNormalPen)->pen = gLoosePen;
    Pen(kNormalPen)->brush = gLooseBrush;
    // Marks the colour as uncached, which skips the use count and the eviction below.
    i = -1;
  }
  Pen(kNormalPen)->hostFore = ColorToWinPaletteRGB(c);
  if (DUsePen(kNormalPen) != kNoErr) DBFailure("drawmgr", 3116, "DSelectNormPen: the pen cannot be used");
  if (i >= 0) {
    CacheSlot& s = gCache[i];
    // Wraps to 1 and not to 0, as 0 would hide the slot from the eviction search.
    if (++s.uses > 1000000) s.uses = 1;
    // Evicts the least used slot, the lowest index on a tie. Slot i is left out because its pair
    // has just been selected.
    if (gCacheFilled > kNormPenCacheMax) {
      int32 least = -1;
      for (int32 k = 0; k < kNormPenCacheSlots; ++k)
        if (k != i && gCache[k].uses != 0 && (least < 0 || gCache[k].uses < gCache[least].uses)) least = k;
      if (least >= 0) {
        CacheSlot& l = gCache[least];
        DeleteMade(l.pen);
        DeleteMade(l.brush);
        l.uses = 0;
        --gCacheFilled;
      }
    }
  }
  if (oldPen || oldBrush) {
    DeleteMade(oldPen);
    DeleteMade(oldBrush);
  }
  return 0;
}

int32 HostSelectPen(int32 pen, RGBColor fore, RGBColor back) {
  if (gPort.recording) return RecordPictOp(kOpSelectPen, pen, fore, back);
  if (pen == kCurrentPen) {
    if (gCurPen == kNormalPen) {
      // Reselecting the current normal pen passes its stored colour through, with transparency
      // carried by the first argument.
      RGBColor c = Pen(kNormalPen)->fore;
      return HostSelectNormPen(gTransparent ? kTransparent : c, c);
    }
    pen = gCurPen;
  }
  // A pen number from compiled code that names no pen is refused before anything changes.
  if (pen < 2 || pen >= gPenCount || !PenLive(pen)) {
    DbgPrintf("DSelectPen: pen %ld does not exist", long(pen));
    return 0;
  }
  gTransparent = 0;
  if (!gPort.window) DBFailure("drawmgr", 3186, "DSelectPen: no current window");
  PenEntry* p = Pen(pen);
  bool recolored = false;
  if (gPort.blackWhite) {
    if (!(p->flags & kPenBWSubst)) {
      p->savedFore = p->fore;
      p->savedBack = p->back;
      p->flags |= kPenBWSubst;
      p->fore = fore;
      p->back = back;
      // Defeats the early return below and makes DUsePen load the whole pen.
      gCurPen = 0;
      recolored = true;
    } else if (p->fore != fore || p->back != back) {
      p->fore = fore;
      p->back = back;
      gCurPen = 0;
      recolored = true;
    }
  } else if (p->flags & kPenBWSubst) {
    p->fore = p->savedFore;
    p->back = p->savedBack;
    p->flags &= uInt8(~kPenBWSubst);
    gCurPen = 0;
    recolored = true;
  }
  if (gCurPen == pen && !(p->flags & kPenChanged)) return 0;
  // Any change of colours rebuilds: the host colours of pattern pens come from the build too.
  if (!DIsOnScreen() || recolored) BuildPen(pen);
  if (DUsePen(pen) != kNoErr) DBFailure("drawmgr", 3241, "DSelectPen: the pen cannot be used");
  return 0;
}

// The rectangle in device coordinates.
RECT HostRect(const Rect* r) {
  // With originH at 10, a left edge of 30 becomes 20.
  return RECT{r->left - gPort.originH, r->top - gPort.originV, r->right - gPort.originH, r->bottom - gPort.originV};
}

// Every pixel under a set bit of the gray pen's checkerboard takes the colour: first made black
// (destination AND pattern), then given the colour (destination OR pattern).
int32 HostGrayOutRect(Rect* r, RGBColor color) {
  if (gPort.recording) return 0;
  if (!gPens || !gPort.window) {
    DBFailure("drawmgr", 3283, "DGrayOutRect: no pen table or no current window");
    return 0;
  }
  if (gTransparent || !r || !DC()) return 0;
  PenRef saved;
  DGetPenRef(&saved);
  RECT h = HostRect(r);
  (void)DSelectPen(gGray, DStdBackColor(), DStdForeColor());
  HDC dc = DC();
  // Set pattern bits take the text colour and clear bits the background (see BuildPen). Pass one
  // ANDs black under set bits and white elsewhere; pass two ORs the colour under set bits and
  // black elsewhere. A white pixel thus ends as the colour under a set bit and stays white under a
  // clear one.
  COLORREF text = SetTextColor(dc, ColorToWinPaletteRGB(kBlack));
  COLORREF back = SetBkColor(dc, ColorToWinPaletteRGB(kWhite));
  PatBlt(dc, h.left, h.top, h.right - h.left, h.bottom - h.top, 0xA000C9);
  SetTextColor(dc, ColorToWinPaletteRGB(color & 0xFFFFFF));
  SetBkColor(dc, ColorToWinPaletteRGB(kBlack));
  PatBlt(dc, h.left, h.top, h.right - h.left, h.bottom - h.top, 0xFA0089);
  // Restored before the pen is put back: DUsePen compares pen entries, not the device context, and
  // would not notice changed colours.
  SetTextColor(dc, text);
  SetBkColor(dc, back);
  DSetPenRef(&saved);
  return 0;
}

int32 HostInvertRect(Rect* r, RGBColor, RGBColor, RGBColor, RGBColor, uInt32) {
  if (gPort.recording) return 0;
  if (!gPort.window) {
    DBFailure("drawmgr", 3575, "DInvertRect: no current window");
    return 0;
  }
  return DInvertRectNow(r);
}

// The strips a scroll uncovers, painted with the normal pen in the fill colour; the side strip
// leaves out the rows of the top or bottom one.
void PaintUncovered(const Rect& r, int32 dh, int32 dv, RGBColor fill, RGBColor bwFill) {
  // For rows 0 to 100 and columns 0 to 200 with dh = 10 and dv = 20, the top strip covers rows 0
  // to 20 at full width and the side strip rows 20 to 100 in columns 0 to 10. The pen in use
  // before is restored at the end.
  PenRef saved;
  DGetPenRef(&saved);
  (void)DSelectNormPen(fill, bwFill);
  int32 top = r.top, bottom = r.bottom;
  if (dv > 0) {
    Rect s = {r.top, r.left, int16(r.top + dv), r.right};
    (void)DPaintRect(&s);
    top = s.bottom;
  } else if (dv < 0) {
    Rect s = {int16(r.bottom + dv), r.left, r.bottom, r.right};
    (void)DPaintRect(&s);
    bottom = s.top;
  }
  if (dh > 0) {
    Rect s = {int16(top), r.left, int16(bottom), int16(r.left + dh)};
    (void)DPaintRect(&s);
  } else if (dh < 0) {
    Rect s = {int16(top), int16(r.right + dh), int16(bottom), r.right};
    (void)DPaintRect(&s);
  }
  DSetPenRef(&saved);
}

int32 HostScrollRect(Rect* r, int32 dh, int32 dv, int32 invalidate, RGBColor fill, RGBColor bwFill) {
  if (gPort.recording || !r) return 0;
  int32 width = r->right - r->left, height = r->bottom - r->top;
  // Some pixels must survive the shift: at width 50 a dh of 50 or -50 leaves none, and the whole
  // rectangle is invalidated and filled instead.
  if (width > std::abs(dh) && height > std::abs(dv)) {
    if (!gPort.window) {
      DBFailure("drawmgr", 1973, "DScrollRect: no current window");
      return 0;
    }
    RECT h = HostRect(r);
    // Only a window's pixels move: offscreen ports are not scrolled.
    HWND host = static_cast<HWND>((*gPort.window)->host);
    if (host && DC() && IGetKind(gPort.image) == ImgWindowPort) {
      // Starts empty; ScrollDC replaces its content with the area that the move uncovered.
      HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
      ScrollDC(DC(), dh, dv, &h, &h, uncovered, nullptr);
      if (invalidate && uncovered) InvalidateRgn(host, uncovered, FALSE);
      if (uncovered) DeleteObject(uncovered);
    }
    if (fill != kTransparent && (dh != 0 || dv != 0)) PaintUncovered(*r, dh, dv, fill, bwFill);
    return 0;
  }
  if (invalidate && gPort.window) WInvalRect(gPort.window, r);
  if (fill != kTransparent) {
    PenRef saved;
    DGetPenRef(&saved);
    (void)DSelectNormPen(fill, bwFill);
    (void)DPaintRect(r);
    DSetPenRef(&saved);
  }
  return 0;
}

// The current pen's brush, or null when no pen is selected.
HBRUSH CurrentBrush() { return PenLive(gCurPen) ? static_cast<HBRUSH>(Pen(gCurPen)->brush) : nullptr; }

int32 HostSetPort(ImageNumber image) {
  gHostDrawTable.portImage = image;
  gHostDrawTable.backEnd[0] = 0;
  return 0;
}

}  // namespace

// Designated initialisers must follow the order in which DrawProcs declares its members, so a new
// entry belongs at its declared place.
DrawProcTable gHostDrawTable{DrawProcs{
                                 .getDepth = HostGetDepth,
                                 .isBlackWhite = HostIsBlackWhite,
                                 .isOnScreen = HostIsOnScreen,
                                 .selectNormPen = HostSelectNormPen,
                                 .selectPen = HostSelectPen,
                                 .setPixel = HostDSetPixel,
                                 .move = HostDMove,
                                 .moveTo = HostDMoveTo,
                                 .line = HostDLine,
                                 .lineTo = HostDLineTo,
                                 .mhLine = HostDMHLine,
                                 .mhLineTo = HostDMHLineTo,
                                 .polyLine = HostDPolyLine,
                                 .paintPoly = HostDPaintPoly,
                                 .frameRect = HostDFrameRect,
                                 .paintRect = HostDPaintRect,
                                 .frameRoundRect = HostDFrameRoundRect,
                                 .paintRoundRect = HostDPaintRoundRect,
                                 .frameOval = HostDFrameOval,
                                 .paintOval = HostDPaintOval,
                                 .frameArc = HostDFrameArc,
                                 .paintArc = HostDPaintArc,
                                 .grayOutRect = HostGrayOutRect,
                                 .setClip = HostSetClip,
                                 .draw = HostIDraw,
                                 .copyBits = DDrawBits,
                                 .textBox = HostTBox,
                                 .textDraw = HostTDraw,
                                 .invertRect = HostInvertRect,
                                 .scrollRect = HostScrollRect,
                                 .flush = HostFlush,
                                 .setPort = HostSetPort,
                                 .portBounds = DGetPortBounds,
                             },
                             0,
                             {}};

void DCountHostObject(int32 delta) { gHostObjects += delta; }

void DGetCurPenInfo(DPenInfo* out) {
  // Without a live pen the caller gets pen 0, width 1, copy mode and null objects. The handles
  // given out otherwise still belong to the pen layer and must not be deleted.
  if (!PenLive(gCurPen)) {
    *out = {0, 1, kModeCopy, 1, 0, nullptr, nullptr};
    return;
  }
  const PenEntry* p = Pen(gCurPen);
  *out = {gCurPen, p->width, p->mode, (p->flags & kPenExactSolid) ? 1 : 0, p->hostFore, p->pen, p->brush};
}
int32 DPenTransparent() { return gTransparent; }
// The pointer leads into the pen table and goes stale when DNewPen grows it.
PenEntry* DPenEntry(int32 pen) { return PenLive(pen) ? Pen(pen) : nullptr; }
// Changes the number only; nothing is selected into the device context.
void DSetCurrentPen(int32 pen) { gCurPen = pen; }
void DSetPenTransparent(int32 on) { gTransparent = on ? 1 : 0; }
void* DNullBrushObject() { return gNullBrush; }

extern "C" {

// Sets up the stock objects, tangents and built-in pens, and returns the gray pen's number. An
// existing pen table is kept, so its pens are not made twice.
int32 DMgrInit() {
  gStdBack = kWhite;
  gStdFore = kBlack;
  gCurPen = 0;
  gTransparent = 0;
  // Needed before the first pen: BuildPen uses the white brush, and DeleteMade knows stock objects
  // by comparing with these three.
  gWhiteBrush = GetStockObject(WHITE_BRUSH);
  gBlackPen = GetStockObject(BLACK_PEN);
  gNullBrush = GetStockObject(NULL_BRUSH);
  if (!gNullBrush) DBFailure("drawmgr", 268, "DMgrInit: no null brush");
  for (CacheSlot& c : gCache) c = {};
  gCacheFilled = 0;
  for (int32 k = 0; k < kTangentSteps; ++k) gTangent[k] = std::tan(double(k) * M_PI / 180.0);
  gTangent[45] = 1.0;  // exact: the diagonal of a square ends at its corner
  gStarted = true;
  if (!gPens) {
    gPenCount = 0;
    // Must be the first pen made, since a fresh table hands out number 1 first and the rest of the
    // code expects the normal pen there.
    if (DNewPen(-1, kPenAll, &kDefaultPen) == kNormalPen) {
      // The cache supplies the normal pen's host objects.
      DeleteMade(Pen(kNormalPen)->pen);
      DeleteMade(Pen(kNormalPen)->brush);
    }
    PenState gray = kDefaultPen;
    gray.mode = kModeOr;
    // Alternating rows 10101010 and 01010101 form a one-pixel checkerboard.
    for (int32 i = 0; i < 8; ++i) gray.pattern[i] = i % 2 ? 0x55 : 0xAA;
    gGray = DNewPen(-1, kPenMode | kPenPattern, &gray);
    gPlotPen = DNewPen(-1, kPenAll, &kDefaultPen);
    gPlotFillPen = DNewPen(-1, kPenAll, &kDefaultPen);
  }
  return gGray;
}

void DMgrFinish() {
  // Comes first, so that no object deleted below is still selected.
  StockIntoDC();
  for (int32 i = 0; i < kNormPenCacheSlots; ++i) {
    DeleteMade(gCache[i].pen);
    DeleteMade(gCache[i].brush);
    gCache[i].uses = 0;
  }
  gCacheFilled = 0;
  if (gPens) {
    // Entry 1 is skipped: its objects belong to a cache slot or to the loose pair, and deleting
    // them here would delete them twice.
    for (int32 n = 2; n < gPenCount; ++n) {
      DeleteMade(Pen(n)->pen);
      DeleteMade(Pen(n)->brush);
    }
    AZDisposeHandle(gPens);
  }
  DeleteMade(gLoosePen);
  DeleteMade(gLooseBrush);
  HostDrawFinish();
  gPens = nullptr;
  gPenCount = 0;
  gCurPen = 0;
  gGray = 0;
  gPlotPen = gPlotFillPen = 0;
  gStarted = false;
}

// Starts from the default pen (base -1) or a copy of pen base, overlays the fields named in mask,
// and stores the result in the lowest free entry, growing the table if there is none. Returns the
// pen number, or 0 on failure.
int32 DNewPen(int32 base, uInt32 mask, const PenState* state) {
  PenState b = kDefaultPen;
  if (base != -1 && DGetPenState(base, kPenAll, &b) != kNoErr) return 0;
  PenState v = b;
  if (mask & kPenFore) v.fore = state->fore;
  if (mask & kPenBack) v.back = state->back;
  if (mask & kPenPattern) memcpy(v.pattern, state->pattern, 8);
  if (mask & kPenWidth) v.width = state->width;
  if (mask & kPenMode) v.mode = state->mode;
  if (mask & kPenStyle) v.style = state->style;
  if (mask & kPenFillRule) v.fillRule = state->fillRule;
  if (!ModeBuildable(v.mode)) {
    DbgPrintf("DNewPen: no pen for transfer mode %ld", long(v.mode));
    return 0;
  }
  int32 n = 0;
  for (int32 i = 1; gPens && i < gPenCount; ++i)
    if (!(Pen(i)->flags & kPenInUse)) {
      n = i;
      break;
    }
  if (n == 0) {
    if (!gPens) {
      gPens = AZNewHandleClear(kPenGrowStep * int32(sizeof(PenEntry)));
      if (!gPens) {
        DbgPrintf("Can't allocate pen table");
        return 0;
      }
      gPenCount = kPenGrowStep;
      n = 1;
    } else {
      // gPenCount has 16 bits, so the grown count must not pass 0xFFFF.
      if (gPenCount + kPenGrowStep > 0xFFFF) return 0;
      if (AZSetHandleSizeClear(gPens, (gPenCount + kPenGrowStep) * int32(sizeof(PenEntry))) != kNoErr) return 0;
      // The old count is the index of the first entry just added.
      n = gPenCount;
      gPenCount = uInt16(gPenCount + kPenGrowStep);
    }
  }
  // Taken only now, because growing the table may have moved it.
  PenEntry* p = Pen(n);
  memset(p, 0, sizeof *p);
  // Table entries hold real colours only. Transparency is kept apart in gTransparent, so it is
  // stored here as black.
  p->fore = v.fore == kTransparent ? kBlack : v.fore;
  p->back = v.back == kTransparent ? kBlack : v.back;
  memcpy(p->pattern, v.pattern, 8);
  p->width = v.width;
  p->mode = v.mode;
  p->style = v.style;
  p->fillRule = v.fillRule;
  // The solid colour counts as exact until BuildPen finds a pattern or an inexact device colour.
  p->flags = kPenChanged | kPenInUse | kPenExactSolid;
  BuildPen(n);
  return n;
}

void DDisposePen(int32 pen) {
  // Pen 1 cannot be disposed of, since the normal pen must stay available.
  if (pen < 2 || !PenLive(pen)) return;
  PenEntry* p = Pen(pen);
  p->flags &= uInt8(~kPenInUse);
  // Pen 0 as current leaves open what is selected, so stock objects go in then as well, before the
  // deletes.
  if (gCurPen == pen || gCurPen == 0) StockIntoDC();
  DeleteMade(p->pen);
  DeleteMade(p->brush);
  if (gCurPen == pen) gCurPen = 0;
}

MgErr DGetPenState(int32 pen, uInt32 mask, PenState* state) {
  if (pen == kCurrentPen) pen = gCurPen;
  if (!PenLive(pen)) return kErrPenMissing;
  const PenEntry* p = Pen(pen);
  if (mask & kPenFore) state->fore = p->fore;
  if (mask & kPenBack) state->back = p->back;
  if (mask & kPenPattern) memcpy(state->pattern, p->pattern, 8);
  if (mask & kPenWidth) state->width = p->width;
  if (mask & kPenMode) state->mode = p->mode;
  if (mask & kPenStyle) state->style = p->style;
  if (mask & kPenFillRule) state->fillRule = p->fillRule;
  return kNoErr;
}

// Changes a pen in place: own colours are put back, mask is reduced to fields that really differ,
// and host objects are rebuilt only if those fields affect them. A current pen is then selected
// again.
MgErr DSetPenState(int32 pen, uInt32 mask, const PenState* state) {
  if (gPort.recording) {
    (void)RecordPictOp(kOpSetPenState, pen, mask, state);
    return kNoErr;
  }
  if (pen == kCurrentPen) pen = gCurPen;
  if (pen < 2 || !PenLive(pen)) return kErrPenMissing;
  if ((mask & kPenMode) && !ModeBuildable(state->mode)) {
    DbgPrintf("DSetPenState: no pen for transfer mode %ld", long(state->mode));
    return kErrBadArg;
  }
  PenEntry* p = Pen(pen);
  RGBColor entryFore = p->fore, entryBack = p->back;
  bool restored = false, wasExact = (p->flags & kPenExactSolid) != 0;
  if (p->flags & kPenBWSubst) {
    p->fore = p->savedFore;
    p->back = p->savedBack;
    p->flags &= uInt8(~kPenBWSubst);
    restored = true;
  }
  auto col = [](RGBColor c) { return c == kTransparent ? kBlack : c; };
  if ((mask & kPenFore) && col(state->fore) == p->fore) mask &= ~kPenFore;
  if ((mask & kPenBack) && col(state->back) == p->back) mask &= ~kPenBack;
  if ((mask & kPenPattern) && EqualPattern(state->pattern, p->pattern)) mask &= ~kPenPattern;
  if ((mask & kPenWidth) && state->width == p->width) mask &= ~kPenWidth;
  if ((mask & kPenMode) && state->mode == p->mode) mask &= ~kPenMode;
  if ((mask & kPenStyle) && state->style == p->style) mask &= ~kPenStyle;
  if ((mask & kPenFillRule) && state->fillRule == p->fillRule) mask &= ~kPenFillRule;
  if (mask & kPenFore) p->fore = col(state->fore);
  if (mask & kPenBack) p->back = col(state->back);
  if (mask & kPenPattern) memcpy(p->pattern, state->pattern, 8);
  if (mask & kPenWidth) p->width = state->width;
  if (mask & kPenMode) p->mode = state->mode;
  if (mask & kPenStyle) p->style = state->style;
  if (mask & kPenFillRule) p->fillRule = state->fillRule;
  if (mask == 0 && !restored) return kNoErr;
  p->flags |= kPenChanged;
  bool shape = (mask & (kPenWidth | kPenMode | kPenStyle | kPenPattern)) != 0;
  bool colour = (mask & (kPenFore | kPenBack)) != 0 && p->mode != kModeXor;
  if (shape || colour || (restored && wasExact)) BuildPen(pen);
  if (gCurPen == pen) {
    // Without this DSelectPen would take the pen as current and DUsePen would compare the entry
    // with itself.
    gCurPen = 0;
    (void)DSelectPen(pen, entryFore, entryBack);
  }
  return kNoErr;
}

// Call this after the device context was changed behind the pen layer's back; the next selection
// then loads everything.
void DForgetPen() { gCurPen = 0; }

void DGetPenRef(PenRef* ref) {
  ref->pen = gCurPen;
  // Only the normal pen needs its colour kept, because other pens hold theirs in the table.
  ref->color = gCurPen == kNormalPen ? (gTransparent ? kTransparent : Pen(kNormalPen)->fore) : 0;
}

void DSetPenRef(const PenRef* ref) {
  if (ref->pen == 0) {
    DForgetPen();
  } else if (ref->pen == kNormalPen) {
    (void)DSelectNormPen(ref->color, ref->color);
  } else if (PenLive(gCurPen)) {
    (void)DSelectPen(ref->pen, Pen(gCurPen)->fore, Pen(gCurPen)->back);
  } else {
    (void)DSelectPen(ref->pen, Pen(kNormalPen)->fore, kWhite);
  }
}

// Loads a live pen into the device context, skipping each setting that the current pen shares with
// it. With no live current pen everything is set.
MgErr DUsePen(int32 pen) {
  if (!PenLive(pen)) return kErrPenMissing;
  PenEntry* p = Pen(pen);
  p->flags &= uInt8(~kPenChanged);
  gTransparent = 0;
  if (!DC()) {
    DBFailure("drawmgr", 2596, "DUsePen: no device context");
    return kErrPenMissing;
  }
  HDC dc = DC();
  const PenEntry* cur = PenLive(gCurPen) ? Pen(gCurPen) : nullptr;
  // The normal pen's entry is altered in place, so cur and p are then the same entry and a
  // comparison would find no difference. Its pen and brush are therefore always selected.
  bool normalAgain = pen == kNormalPen && gCurPen == kNormalPen;
  if (!cur || cur->mode != p->mode) SetROP2(dc, Rop2(p->mode));
  if (!cur || (cur->fillRule != 0) != (p->fillRule != 0)) SetPolyFillMode(dc, p->fillRule ? WINDING : ALTERNATE);
  if (!cur || cur->pen != p->pen || normalAgain) SelectObject(dc, p->pen);
  if (!cur || cur->brush != p->brush || normalAgain) SelectObject(dc, p->brush);
  if (pen != kNormalPen) {
    bool fromNormal = gCurPen == kNormalPen;
    // The normal pen leaves the text and background colours alone, so after it the device context
    // may hold those of an earlier pen.
    if (!cur || fromNormal || cur->hostFore != p->hostFore) SetTextColor(dc, p->hostFore);
    if (!cur || fromNormal || cur->hostBack != p->hostBack) SetBkColor(dc, p->hostBack);
  }
  if (p->brush != gWhiteBrush && !(p->flags & kPenExactSolid)) {
    // Pattern brushes line up with the screen whatever the port's origin.
    Rect g{};
    if (gPort.window && (*gPort.window)->host) WGetGlobalRect(gPort.window, &g);
    // The added 8 keeps the remainder from 0 to 7 for negative differences: g.left 3 with originH
    // 10 gives -7, then 1.
    int32 h = ((g.left - gPort.originH) % 8 + 8) % 8, v = ((g.top - gPort.originV) % 8 + 8) % 8;
    p->alignH = uInt8(h);
    p->alignV = uInt8(v);
    // A brush must not be selected while it is unrealized, and a new origin applies only to a
    // brush selected afterwards, hence the null brush in between.
    SelectObject(dc, gNullBrush);
    SetBrushOrgEx(dc, h, v, nullptr);
    UnrealizeObject(p->brush);
    SelectObject(dc, p->brush);
  }
  // Set last, since the comparisons above need the previous pen.
  gCurPen = pen;
  return kNoErr;
}

int32 EqualPattern(const uInt8* a, const uInt8* b) { return memcmp(a, b, 8) == 0 ? 1 : 0; }
int32 DPenCount() { return gPenCount; }
int32 DCurrentPen() { return gCurPen; }
int32 DGrayPen() { return gGray; }
int32 DPlotPen() { return gPlotPen; }
int32 DPlotFillPen() { return gPlotFillPen; }
int32 DNormPenCacheFilled() { return gCacheFilled; }

uInt32 DStdBackColor() { return gStdBack; }
uInt32 DStdForeColor() { return gStdFore; }
// A degree outside the table answers 0.
double DTangent(int32 k) { return k >= 0 && k < kTangentSteps ? gTangent[k] : 0.0; }

int32 DHostObjectCount() { return gHostObjects; }

// A null rectangle gives an empty region. Free the result with DDisposeRgn, which lowers the
// object count again.
void* DNewRectRgn(Rect* r) {
  HRGN rgn = r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : CreateRectRgn(0, 0, 0, 0);
  if (rgn) DCountHostObject(1);
  return rgn;
}

void DSetRectRgn(void* region, Rect* r) {
  if (!region || !r) {
    DBFailure("drawmgr", 2217, "DSetRectRgn: no region");
    return;
  }
  SetRectRgn(static_cast<HRGN>(region), r->left, r->top, r->right, r->bottom);
}

// Does not look at gPort.recording; HostInvertRect tests that first. A second inversion of the
// same rectangle brings the old pixels back.
int32 DInvertRectNow(Rect* r) {
  if (!gPort.window) {
    DBFailure("drawmgr", 3626, "DInvertRectNow: no current window");
    return 0;
  }
  if (!DC()) {
    DBFailure("drawmgr", 3670, "DInvertRectNow: no device context");
    return 0;
  }
  if (!r) return 0;
  HDC dc = DC();
  COLORREF white = ColorToWinPaletteRGB(kWhite), black = ColorToWinPaletteRGB(kBlack);
  COLORREF text = SetTextColor(dc, white), back = SetBkColor(dc, black);
  RECT h = HostRect(r);
  InvertRect(dc, &h);
  if (text != white) SetTextColor(dc, text);
  if (back != black) SetBkColor(dc, back);
  return 0;
}

// ---- Regions ----

namespace {
HRGN Rgn(void* region) { return static_cast<HRGN>(region); }
// Reports a null region under the given line number, and lets each caller choose its own answer.
bool NeedRegion(void* region, int32 line, const char* what) {
  if (region) return true;
  DBFailure("drawmgr", line, what);
  return false;
}
void* Counted(HRGN rgn) {
  if (rgn) DCountHostObject(1);
  return rgn;
}
}  // namespace

void* DNewRoundRectRgn(Rect* r, int32 ovalWidth, int32 ovalHeight) {
  if (!r) return DNewRectRgn(nullptr);
  return Counted(CreateRoundRectRgn(r->left, r->top, r->right, r->bottom, ovalWidth, ovalHeight));
}

void* DNewOvalRgn(Rect* r) {
  if (!r) return DNewRectRgn(nullptr);
  return Counted(CreateEllipticRgn(r->left, r->top, r->right, r->bottom));
}

void DSetEmptyRgn(void* region) {
  if (NeedRegion(region, 2230, "DSetEmptyRgn: no region")) SetRectRgn(Rgn(region), 0, 0, 0, 0);
}

void DDisposeRgn(void* region) {
  if (!NeedRegion(region, 2236, "DDisposeRgn: no region")) return;
  if (!DeleteObject(Rgn(region))) {
    DBFailure("drawmgr", 2195, "DDisposeRgn: the region could not be deleted");
    return;
  }
  // Reached only after a successful delete, so a region that is still alive stays counted.
  DCountHostObject(-1);
}

void DGetRgnBounds(void* region, Rect* out) {
  if (!NeedRegion(region, 2282, "DGetRgnBounds: no region") || !out) return;
  RECT box{};
  GetRgnBox(Rgn(region), &box);
  *out = {int16(box.top), int16(box.left), int16(box.bottom), int16(box.right)};
}

int32 DPtInRgn(uInt32 point, void* region) {
  if (!region) return 0;
  // The high word is the horizontal coordinate: 0x000A0014 tests the point (10, 20). The casts
  // keep negative halves negative.
  return PtInRegion(Rgn(region), int16(point >> 16), int16(point & 0xFFFF)) ? 1 : 0;
}

int32 DRectInRgn(Rect* r, void* region) {
  if (!region || !r) return 0;
  RECT h = {r->left, r->top, r->right, r->bottom};
  return RectInRegion(Rgn(region), &h) ? 1 : 0;
}

int32 DIsEmptyRgn(void* region) {
  // A null region is reported and counts as empty.
  if (!NeedRegion(region, 2293, "DIsEmptyRgn: no region")) return 1;
  RECT box{};
  return GetRgnBox(Rgn(region), &box) == NULLREGION ? 1 : 0;
}

int32 DCombineRgn(void* dst, void* a, void* b, int32 code) {
  if (!NeedRegion(dst, 2303, "DCombineRgn: no destination") || !NeedRegion(a, 2303, "DCombineRgn: no source"))
    return ERROR;
  // A copy needs no second source, so b may be null for code 1 and is tested only afterwards.
  if (code == 1) return CombineRgn(Rgn(dst), Rgn(a), nullptr, RGN_COPY);
  if (!NeedRegion(b, 2303, "DCombineRgn: no second source")) return ERROR;
  static const int kModes[] = {RGN_AND, RGN_COPY, RGN_DIFF, RGN_OR};
  // 0 is the intersection, 2 is a without b, 3 the union; codes outside 0 to 3 give the exclusive
  // or.
  int mode = code >= 0 && code <= 3 ? kModes[code] : RGN_XOR;
  return CombineRgn(Rgn(dst), Rgn(a), Rgn(b), mode);
}

void DOffsetRgn(void* region, int32 dh, int32 dv) {
  if (NeedRegion(region, 2343, "DOffsetRgn: no region")) OffsetRgn(Rgn(region), dh, dv);
}

void DCheckRgn(void* region) { (void)NeedRegion(region, 2360, "DCheckRgn: no region"); }

// Regions are in device coordinates: the origin is not applied to them.
void DFrameRgn(void* region) {
  if (gPort.recording) {
    if (NeedRegion(region, 2389, "DFrameRgn: no region")) (void)RecordPictOp(kPictOpFrameRgn, region);
    return;
  }
  if (!NeedRegion(region, 2389, "DFrameRgn: no region") || gTransparent || !DC()) return;
  HBRUSH brush = CurrentBrush();
  // A pen of width 0 still frames one pixel wide.
  int32 w = PenLive(gCurPen) ? std::max<int32>(1, Pen(gCurPen)->width) : 1;
  if (brush) FrameRgn(DC(), Rgn(region), brush, w, w);
}

void DPaintRgn(void* region) {
  if (gPort.recording) {
    if (NeedRegion(region, 2420, "DPaintRgn: no region")) (void)RecordPictOp(kPictOpPaintRgn, region);
    return;
  }
  // While the pen is transparent gCurPen can still name a pen with a brush, so the flag has to be
  // tested on its own.
  if (!NeedRegion(region, 2420, "DPaintRgn: no region") || gTransparent || !DC()) return;
  if (HBRUSH brush = CurrentBrush()) FillRgn(DC(), Rgn(region), brush);
}

// Stamps the 5 x 5 mark at each point: byte r + 2 of the pattern runs along h, bit 7 - (c + 2)
// of it along v.
void DPolyPatt(uInt8* pattern, int32 count, int16* h, int16* v, Rect* bounds) {
  if (count <= 0 || !h || !v) return;
  if (gPort.recording) {
    if (!pattern || !bounds) {
      DBFailure("drawmgr", 3441, "DPolyPatt: no pattern or no bounds");
      return;
    }
    (void)RecordPictOp(kPictOpPolyPatt, pattern, count, h, v, bounds);
    return;
  }
  // Apart from recording, each path from here ends by moving to the last point, even if no mark is
  // drawn.
  int32 lastH = h[count - 1], lastV = v[count - 1];
  if (gTransparent) {
    (void)DMoveTo(lastH, lastV);
    return;
  }
  DbgPrintf("onscreen pattern");
  if (!pattern || !bounds) {
    DBFailure("drawmgr", 3441, "DPolyPatt: no pattern or no bounds");
    (void)DMoveTo(lastH, lastV);
    return;
  }
  if (HDC dc = DC(); dc && PenLive(gCurPen)) {
    COLORREF color = Pen(gCurPen)->hostFore;
    for (int32 r = -2; r <= 2; ++r)
      for (int32 c = -2; c <= 2; ++c) {
        // For r = -2 and c = -2 this tests 0x80 of byte 0, the pixel two left of and two above the
        // point. At c = 2 the mask is 0x08, so the low three bits of a byte are not used.
        if (!(pattern[r + 2] & (0x80 >> (c + 2)))) continue;
        for (int32 i = 0; i < count; ++i) SetPixelV(dc, h[i] + r - gPort.originH, v[i] + c - gPort.originV, color);
      }
  }
  (void)DMoveTo(lastH, lastV);
}

}  // extern "C"
