// The tip window: the one floating box of text shown beside a rectangle under the pointer.
#pragma once

#include "eventq.h"
#include "mgdefs.h"
#include "support2.h"

constexpr int32 kTipGap = 10;  // between the tip and the rectangle it explains
constexpr int32 kTipWorkAreaInset = 3;
constexpr uInt32 kTipWindowKind = 2;  // floating

extern "C" {
// Shows the tip for the rectangle (global coordinates), hiding a shown one first; 2 when the
// window cannot be made.
[[nodiscard]] MgErr TipShow(ConstPStr text, const Rect* r);
// Changes the visible tip's text: 0.
[[nodiscard]] MgErr TipSetText(ConstPStr text);
// Disposes the tip window; whether a tip was shown.
int32 TipHide();
// 1 when the tip, moved inside the work area, does not overlap the avoided rectangle.
int32 TipTryPlace(Rect* tip, const Rect* workArea, const Rect* avoid);
[[nodiscard]] MgErr TipCreateWindow(const Rect* global);
int32 TipEventProc(WEvent* event, uInt32 data);
void TipDraw();
// What the tip shows now (tests): its window (0 none) and text.
void* TipWindow();
ConstPStr TipText();
}
