// Scroll bars drawn and tracked by the run-time itself, and the bevelled frames (scroll glyphs)
// that menus, palettes and the artwork use for raised and sunken 3-D edges. Everything draws
// through the current port.
#pragma once

#include "color.h"
#include "mgdefs.h"
#include "support2.h"

// Part codes of a bar.
enum : int32 {
  kScrollUpArrow = 2,
  kScrollDownArrow = 3,
  kScrollLeftArrow = 4,
  kScrollRightArrow = 5,
  kScrollPageUp = 6,
  kScrollPageDown = 7,
  kScrollPageLeft = 8,
  kScrollPageRight = 9,
};
constexpr uInt32 kScrollThumbDrag = 0x80008000;  // the tracking state while the thumb is dragged
constexpr uInt32 kScrollVerticalValue = 0x80000000;
constexpr uInt32 kScrollHorizontalValue = 0xC0000000;

// One tracking entry's state: the state word and the geometry at the press.
struct ScrollTrackState {
  uInt32 state;
  Rect first, second, track, thumb;
  Rect pressed;
  int16 barTop, barLeft;
  int16 offset;  // the pointer's offset inside the thumb along the axis
  int32 vertical;
};

extern "C" {
int32 ScrollThumbRects(const Rect* bar, int32 value, int32 page, int32 total, Rect* first, Rect* second, Rect* track,
                       Rect* thumb, int32 vertical);
void ScrollDrawWhole(const Rect* bar, int32 value, int32 page, int32 total, const RGBColor* arrowColor,
                     const RGBColor* barColor, int32 vertical);
void ScrollDrawBar(const Rect* bar, int32 value, int32 page, int32 total, int32 oldValue, int32 oldPage, int32 oldTotal,
                   const RGBColor* arrowColor, const RGBColor* barColor, int32 vertical);
int32 ScrollTrack(const Rect* bar, Point where, int32 event, int32 value, int32 page, int32 total,
                  const RGBColor* arrowColor, const RGBColor* barColor, int32 vertical);
int32 ScrollTrackSelf(const Rect* bar, Point where, int32 value, int32 page, int32 total, const RGBColor* arrowColor,
                      const RGBColor* barColor, int32 vertical);
int32 ScrollTrackStep(const Rect* bar, Point where, int32 event, int32 value, int32 page, int32 total,
                      ScrollTrackState* state, const RGBColor* arrowColor, const RGBColor* barColor, int32 vertical);
void ScrollDrawArrow(const Rect* box, RGBColor c1, RGBColor c2, RGBColor bwColor, int32 direction, RGBColor glyph,
                     RGBColor face);
void ScrollDrawArrowGlyph(const Rect* r, int32 direction, RGBColor color, int32 pressed);
void ScrollDrawThumb(const Rect* track, const Rect* thumb, int32 vertical, RGBColor face, RGBColor trackColor,
                     RGBColor light, RGBColor dark);
void ScrollDrawGlyph(const Rect* r, int32 code);
void ScrollDrawBevel(const Rect* r, int32 code);
void ScrollDrawEdge(const Rect* r, int32 edgeCode, RGBColor bwColor);
void ScrollDrawArcEdge(const Rect* r, int32 edgeCode, RGBColor bwColor);
// The arrow-box lengths of vertical and horizontal bars.
int32 ScrollArrowLength(int32 vertical);
// The standard width of a vertical scroll bar (the host's, at least 8).
int32 ScrollBarWidth();
}
// The name the chart scroll bar knows the tracker by.
inline constexpr auto& ScrollTrackThumb = ScrollTrack;
