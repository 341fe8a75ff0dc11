// The tip window (see toolbar.h).
#include "toolbar.h"

#include <cstring>

#include "color.h"
#include "drawmgr.h"
#include "FONTMGR.h"
#include "textmgr.h"
#include "window.h"

namespace {

// The record holds one tip at a time. TipShow fills it, TipDraw reads it, and TipHide clears it as
// a whole, so a null window field also means that there is nothing to draw.
struct TipState {
  int32 visible;
  uInt8 text[256];
  int16 height, width;
  WindowRec** window;
};
TipState gTip;

// The first byte is the length, at most 255, so the 256-byte buffer holds the longest text; null
// counts as empty. The size adds 2 to the height and 4 to the width: text 12 high and 60 wide
// gives a tip of 14 by 64.
void KeepText(ConstPStr text) {
  const uInt8 n = text != nullptr ? text[0] : 0;
  gTip.text[0] = n;
  if (n) memcpy(gTip.text + 1, text + 1, n);
  FontMetricsRec m{};
  TFontMetrics(gTip.text + 1, n, StandardFontNumbers[kStdAppFont], &m);
  gTip.height = int16(m.height + 2);
  gTip.width = int16(m.width + 4);
}

// A rectangle of the tip's size centred on the point.
Rect Centred(int32 h, int32 v) {
  // Only the top left is halved; the other edges add the full size, which keeps odd sizes exact. A
  // height of 15 centred on 100 runs from 93 to 108.
  Rect r{int16(v - gTip.height / 2), int16(h - gTip.width / 2), 0, 0};
  r.bottom = int16(r.top + gTip.height);
  r.right = int16(r.left + gTip.width);
  return r;
}

}  // namespace

extern "C" {

int32 TipTryPlace(Rect* tip, const Rect* workArea, const Rect* avoid) {
  RectPinInside(workArea, tip);
  return RectSect(tip, avoid, nullptr) ? 0 : 1;
}

MgErr TipShow(ConstPStr text, const Rect* r) {
  (void)TipHide();
  // Hiding came first because it clears the whole record, including the text and size set from
  // here on.
  gTip.visible = 1;
  KeepText(text);
  Point c;
  RectCenter(r, &c);
  Rect area;
  WGetWorkArea(0, &area);
  // The screen holding the rectangle's centre: the work area when it holds it.
  RectInset(&area, kTipWorkAreaInset, kTipWorkAreaInset);
  // clang-format off
  const Rect candidates[4] = {
      [&] { Rect t = Centred(c.h, 0); t.top = int16(r->bottom + kTipGap); t.bottom = int16(t.top + gTip.height); return t; }(),
      [&] { Rect t = Centred(c.h, 0); t.bottom = int16(r->top - kTipGap); t.top = int16(t.bottom - gTip.height); return t; }(),
      [&] { Rect t = Centred(0, c.v); t.left = int16(r->right + kTipGap); t.right = int16(t.left + gTip.width); return t; }(),
      [&] { Rect t = Centred(0, c.v); t.right = int16(r->left - kTipGap); t.left = int16(t.right - gTip.width); return t; }(),
  };
  // clang-format on
  Rect chosen{};
  bool placed = false;
  for (const Rect& cand : candidates) {
    // TipTryPlace moves its argument even when it answers 0, so each try works on a copy. The
    // order of preference is below, above, right, left.
    Rect t = cand;
    if (TipTryPlace(&t, &area, r)) {
      chosen = t;
      placed = true;
      break;
    }
  }
  // With no free side the tip lies over the rectangle, moved inside the area.
  if (!placed) {
    chosen = Centred(c.h, c.v);
    RectPinInside(&area, &chosen);
  }
  return TipCreateWindow(&chosen);
}

MgErr TipCreateWindow(const Rect* global) {
  Rect bounds = *global;
  static const uInt8 kEmpty[] = "";
  gTip.window = WNew(kTipWindowKind, kEmpty, TipEventProc, &bounds, 0, 1, 0);
  if (gTip.window == nullptr) {
    gTip.visible = 0;
    return kErrMemFull;
  }
  // TipDraw does nothing while the window field is null, so the first painting is asked for after
  // WNew has returned.
  WUpdate(gTip.window);
  return kNoErr;
}

MgErr TipSetText(ConstPStr text) {
  if (!gTip.visible || gTip.window == nullptr || text == nullptr) return kNoErr;
  if (text[0] == gTip.text[0] && memcmp(text + 1, gTip.text + 1, text[0]) == 0) return kNoErr;
  KeepText(text);
  Rect port;
  WGetPortRect(gTip.window, &port);
  // The window is resized only when the new text needs more room; it then keeps its centre.
  // Shorter text stays in the larger box.
  if (RectHeight(&port) < gTip.height || RectWidth(&port) < gTip.width) {
    Rect g;
    WGetGlobalRect(gTip.window, &g);
    Point c;
    RectCenter(&g, &c);
    Rect moved = Centred(c.h, c.v);
    WSetGlobalRect(gTip.window, &moved);
  }
  WInvalRect(gTip.window, nullptr);
  return kNoErr;
}

int32 TipHide() {
  if (!gTip.visible && gTip.window == nullptr) return 0;
  if (gTip.window != nullptr) WDispose(gTip.window);
  gTip = TipState{};
  return 1;
}

void TipDraw() {
  if (gTip.window == nullptr) return;
  WindowRec** saved = nullptr;
  WSetup(gTip.window, &saved);
  Rect port;
  WGetPortRect(gTip.window, &port);
  const bool bw = DIsBlackWhite() != 0;
  const RGBColor back = bw ? kBlack : WGetPrefs()->tipBackground;
  const RGBColor fore = bw ? kWhite : kBlack;
  (void)DSelectNormPen(back, back);
  (void)DPaintRect(&port);
  Rect box = port;
  (void)TBox(&box, kTModeCenter, gTip.text + 1, gTip.text[0], StandardFontNumbers[kStdAppFont], fore, back, fore, back);
  (void)DSelectNormPen(kBlack, kBlack);
  (void)DFrameRect(&port);
  WDone(saved);
}

int32 TipEventProc(WEvent* event, uInt32) {
  if (event == nullptr) return 0;
  // Keys that reach the tip go on to the front window, in a copy that leaves the caller's event
  // unchanged.
  if (event->code == weKey || event->code == weKeyRepeat) {
    WindowRec** front = WGetFront(0);
    if (front != nullptr && front != gTip.window) {
      WEvent e = *event;
      e.window = front;
      return WSendEvent(&e);
    }
    return 0;
  }
  if (event->code == weWindDraw && gTip.visible) TipDraw();
  return 0;
}

void* TipWindow() { return gTip.window; }
ConstPStr TipText() { return gTip.text; }

}  // extern "C"
