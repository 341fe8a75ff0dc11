// Scroll bars and scroll glyphs.
#include "scroll.h"

#include <algorithm>

#include "config.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "eventq.h"
#include "menu.h"
#include "textmgr.h"
#include "window.h"

namespace {

// The standard colours the start-up read.
const MSysColors& Std() { return *MGetSysColors(); }
RGBColor ButtonFace() { return Std().buttonFace; }
RGBColor ButtonHighlight() { return Std().buttonHilite; }
RGBColor ButtonShadow() { return Std().buttonShadow; }
RGBColor ButtonText() { return Std().buttonText; }
RGBColor WindowFrame() { return Std().windowFrame; }

// The default goes back into c after a failed read, so nothing that ReadConfigValue may have left
// there reaches the bar.
RGBColor ConfigColor(const uInt8* key, RGBColor deflt) {
  RGBColor c = deflt;
  if (ReadConfigValue(kConfigColor, key, &c) != kNoErr) c = deflt;
  return c;
}

struct Colors {
  RGBColor arrow, face, track, light, dark;
  bool custom;
};
// BarColors sets this, and ScrollDrawArrow and ScrollDrawThumb read it instead of taking a
// parameter. A direct call to either of those therefore draws in the style of the last bar whose
// colours were worked out.
bool gCustomStyle = false;  // the style of the bar being drawn or tracked

// Works out the palette of one bar. A given barColor serves as both face and track, and
// DGet3DColors derives the two edge colours from it. Without one, face and track come from the
// configuration with the system colours as defaults. The call also sets gCustomStyle, so it has to
// come before any drawing of the bar.
Colors BarColors(const RGBColor* arrowColor, const RGBColor* barColor) {
  static const uInt8 kFore[] =
      "\x14"
      "scrollbar.foreground";
  static const uInt8 kBack[] =
      "\x14"
      "scrollbar.background";
  Colors c{};
  c.arrow = arrowColor ? *arrowColor : ButtonText();
  if (barColor) {
    c.face = c.track = *barColor;
    DGet3DColors(*barColor, &c.light, &c.dark);
    c.custom = true;
  } else {
    c.face = ConfigColor(kFore, Std().scrollThumb);
    c.track = ConfigColor(kBack, Std().scrollTrack);
    c.light = ButtonHighlight();
    c.dark = ButtonShadow();
    c.custom = false;
  }
  gCustomStyle = c.custom;
  return c;
}

bool OneBit() { return DIsBlackWhite() != 0; }

void Fill(const Rect& r, RGBColor c) {
  // An empty rectangle and the transparent colour both mean that nothing is painted, so callers
  // need not test for either. On a one-bit port the colour is replaced by white.
  if (r.top >= r.bottom || r.left >= r.right || c == kTransparent) return;
  Rect x = r;
  (void)DSelectNormPen(OneBit() ? kWhite : c, kWhite);
  (void)DPaintRect(&x);
}
void Line(int32 h1, int32 v1, int32 h2, int32 v2, RGBColor c, RGBColor bw) {
  (void)DSelectNormPen(c, bw);
  (void)DMoveTo(h1, v1);
  (void)DLineTo(h2, v2);
}
void Frame(const Rect& r, RGBColor c, RGBColor bw) {
  Rect x = r;
  (void)DSelectNormPen(c, bw);
  (void)DFrameRect(&x);
}
// A rectangle narrower or lower than twice d comes out inverted. The drawing routines treat that
// as empty and skip it.
Rect Inset(const Rect& r, int16 d) {
  return {int16(r.top + d), int16(r.left + d), int16(r.bottom - d), int16(r.right - d)};
}
bool Empty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }
bool Equal(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
bool In(const Rect& r, Point p) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// The first colour is for the left and top sides, the second for the bottom and right. An unknown
// code is reported and leaves both outputs unset, so the result has to be tested before they are
// used.
bool EdgeColors(int32 code, RGBColor* first, RGBColor* second) {
  switch (code) {
    case 1: *first = ButtonFace(), *second = WindowFrame(); return true;
    case 2: *first = ButtonHighlight(), *second = WindowFrame(); return true;
    case 3: *first = WindowFrame(), *second = ButtonHighlight(); return true;
    case 4: *first = ButtonFace(), *second = ButtonShadow(); return true;
    case 5: *first = ButtonShadow(), *second = ButtonFace(); return true;
    case 8: *first = ButtonHighlight(), *second = ButtonShadow(); return true;
    case 16: *first = ButtonShadow(), *second = ButtonHighlight(); return true;
    case 32: *first = WindowFrame(), *second = ButtonFace(); return true;
    default: DBFailure("scroll", __LINE__, "an unknown edge code"); return false;
  }
}

// A raised edge in two colours just inside r: c1 left and top, c2 bottom and right.
void RaisedEdge(const Rect& r, RGBColor c1, RGBColor c2) {
  // Bottom and right edges are exclusive, hence the - 1 on each. The c2 lines come after the c1
  // lines, so c2 wins wherever two of them share a corner pixel.
  Line(r.left, r.bottom - 1, r.left, r.top, c1, kWhite);
  Line(r.left, r.top, r.right - 1, r.top, c1, kWhite);
  Line(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, c2, kBlack);
  Line(r.right - 1, r.bottom - 1, r.right - 1, r.top, c2, kBlack);
}

// The state a bar is drawn in: disabled bars as 0, 1, 2; the value pinned.
struct BarState {
  int32 value, page, total;
  bool disabled;
};
// Swapping a disabled bar's numbers for 0, 1, 2 makes any two disabled states compare equal in
// ScrollDrawBar, and it keeps total - page above zero so that the clamp has valid bounds. For an
// enabled bar with page 10 and total 40, a value of 50 becomes 30.
BarState Normalise(int32 value, int32 page, int32 total) {
  BarState s{value, page, total, total <= page || page < 1};
  if (s.disabled) s = {0, 1, 2, true};
  s.value = std::clamp(s.value, 0, s.total - s.page);
  return s;
}

int32 Axis(const Rect& r, int32 vertical) { return vertical ? r.top : r.left; }

// The two entries keep separate states, so a drag followed through ScrollTrack and one followed
// through ScrollTrackSelf don't disturb each other's geometry.
ScrollTrackState gTrackState;      // ScrollTrack's entry
ScrollTrackState gTrackSelfState;  // ScrollTrackSelf's entry
bool gTrackSelfCaptured = false;

void MoveRect(Rect* r, int32 dh, int32 dv) {
  r->top = int16(r->top + dv);
  r->bottom = int16(r->bottom + dv);
  r->left = int16(r->left + dh);
  r->right = int16(r->right + dh);
}

// The thumb placed at a value within the kept track.
Rect ThumbAt(const ScrollTrackState& s, int32 value, int32 page, int32 total) {
  // The thumb keeps the length it had at the press, even if page or total has changed since; what
  // is recomputed is its place. With a track of 168 starting at 16, a thumb of 16, value 45 and
  // range 90, the start is 16 + 152 * 45 / 90 = 92.
  Rect thumb = s.thumb;
  int32 T = s.vertical ? s.track.bottom - s.track.top : s.track.right - s.track.left;
  int32 t = s.vertical ? s.thumb.bottom - s.thumb.top : s.thumb.right - s.thumb.left;
  int32 range = total - page;
  int32 start = Axis(s.track, s.vertical) + (range > 0 ? (T - t) * value / range : 0);
  if (s.vertical) {
    thumb.top = int16(start);
    thumb.bottom = int16(start + t);
  } else {
    thumb.left = int16(start);
    thumb.right = int16(start + t);
  }
  return thumb;
}

// Turns an arrow part into the direction code of the glyph: 0 left, 1 right, 2 up, 3 down. Callers
// pass arrow parts only, since a page part would fall into the default and come out as right.
int32 DirectionOfPart(int32 part) {
  switch (part) {
    case kScrollUpArrow: return 2;
    case kScrollDownArrow: return 3;
    case kScrollLeftArrow: return 0;
    default: return 1;
  }
}

void DrawArrowBox(const Rect& box, const Colors& c, int32 direction, bool pressed) {
  // A pressed box swaps the light and dark edges. The kBlack passed here is also what tells
  // ScrollDrawArrow that the box is pressed.
  if (pressed) ScrollDrawArrow(&box, c.dark, c.light, kBlack, direction, c.arrow, c.face);
  else ScrollDrawArrow(&box, c.light, c.dark, kWhite, direction, c.arrow, c.face);
}

}  // namespace

extern "C" {

int32 ScrollArrowLength(int32 vertical) { return vertical ? Std().vArrowLength : Std().hArrowLength; }
int32 ScrollBarWidth() { return Std().vScrollWidth; }

// Splits the bar along its axis into first arrow, track and second arrow, and places the thumb in
// the track. A vertical bar 200 long and 16 wide with arrows of 16 has a track of 168. Page 10 of
// total 100 gives a thumb of 16, and value 45 puts its start at 16 + 152 * 45 / 90 = 92 from the
// bar's top.
int32 ScrollThumbRects(const Rect* bar, int32 value, int32 page, int32 total, Rect* first, Rect* second, Rect* track,
                       Rect* thumb, int32 vertical) {
  const int32 L = vertical ? bar->bottom - bar->top : bar->right - bar->left;
  const int32 W = vertical ? bar->right - bar->left : bar->bottom - bar->top;
  int32 a = ScrollArrowLength(vertical);
  // On a short bar the arrows shrink so that at least half of the length stays track. With length
  // 40, width 16 and arrows of 16, 64 exceeds 40, so each arrow gets 10 and the track 20.
  if (4 * a > L) a = std::min(L / 4, W);
  const int32 T = L - 2 * a;
  // The product is taken in 64 bits because page times track length can pass 32 bits for large
  // documents. A total of zero or less makes the thumb fill the track.
  int32 t = total > 0 ? int32(int64_t(page) * T / total) : T;
  // A thumb shorter than the bar is wide would be hard to grab, so it is raised to the bar's
  // width, or to half the track when the track is no longer than that.
  if (W > t) t = W < T ? W : T / 2;
  int32 range = total - page;
  // The upper bound is held at zero because std::clamp needs its bounds in order, and range is
  // negative when the page exceeds the total.
  int32 v = std::clamp(value, 0, std::max(range, 0));
  int32 start = a + (range > 0 ? int32(int64_t(T - t) * v / range) : 0);
  const int32 s0 = vertical ? bar->top : bar->left;
  auto span = [&](Rect* r, int32 from, int32 len) {
    *r = *bar;
    if (vertical) {
      r->top = int16(s0 + from);
      r->bottom = int16(s0 + from + len);
    } else {
      r->left = int16(s0 + from);
      r->right = int16(s0 + from + len);
    }
  };
  span(first, 0, a);
  span(second, L - a, a);
  span(track, a, T);
  span(thumb, start, t);
  return vertical;
}

void ScrollDrawEdge(const Rect* r, int32 code, RGBColor bw) {
  RGBColor first, second;
  if (!EdgeColors(code, &first, &second) || Empty(*r)) return;  // an inset past empty draws nothing
  Line(r->left, r->bottom - 1, r->left, r->top, first, bw);
  Line(r->left, r->top, r->right - 1, r->top, first, bw);
  Line(r->left, r->bottom - 1, r->right - 1, r->bottom - 1, second, bw);
  Line(r->right - 1, r->bottom - 1, r->right - 1, r->top, second, bw);
}

// The oval counterpart of ScrollDrawEdge: the outline is made of two half arcs, the second colour
// from angle 45 and the first from angle 225, each spanning 180 degrees.
void ScrollDrawArcEdge(const Rect* r, int32 code, RGBColor bw) {
  RGBColor first, second;
  if (!EdgeColors(code, &first, &second) || Empty(*r)) return;
  Rect x = *r;
  (void)DSelectNormPen(second, bw);
  (void)DFrameArc(&x, 45, 180);
  (void)DSelectNormPen(first, bw);
  (void)DFrameArc(&x, 225, 180);
}

// Composes a glyph from up to two nested edges, the outer one on r and the inner one a pixel
// further in. An inner code of 0, as with 68, means a single edge. Codes 70 and 71 are a plain
// frame that has no oval form, and unknown codes draw nothing.
static void DrawGlyphOf(const Rect* r, int32 code, bool oval) {
  int32 outer = 0, inner = 0;
  switch (code) {
    case 64: outer = 1, inner = 8; break;
    case 65: outer = 2, inner = 4; break;
    case 66: outer = 3, inner = 5; break;
    case 67: outer = 16, inner = 32; break;
    case 68: outer = 16; break;
    case 69: outer = 16, inner = 8; break;
    case 70:
    case 71:
      if (!oval) Frame(*r, ButtonShadow(), kBlack);
      return;
    default: return;
  }
  Rect in = Inset(*r, 1);
  if (oval) {
    ScrollDrawArcEdge(r, outer, kBlack);
    if (inner) ScrollDrawArcEdge(&in, inner, kWhite);
  } else {
    ScrollDrawEdge(r, outer, kBlack);
    if (inner) ScrollDrawEdge(&in, inner, kWhite);
  }
}

void ScrollDrawGlyph(const Rect* r, int32 code) { DrawGlyphOf(r, code, false); }
void ScrollDrawBevel(const Rect* r, int32 code) { DrawGlyphOf(r, code, true); }

void ScrollDrawArrowGlyph(const Rect* r, int32 direction, RGBColor color, int32 pressed) {
  const int32 w = r->right - r->left, h = r->bottom - r->top;
  const bool vert = direction == 2 || direction == 3;
  // Boxes below 8 by 7 pixels get no glyph. This also guarantees that s below is at least 1.
  if (vert ? (w < 8 || h < 7) : (h < 8 || w < 7)) return;
  const int32 s = (std::min(w, h) - 4) / 3, o = pressed ? 1 : 0;
  // d points the glyph along the axis and e moves the left and up forms back by one pixel. In a 16
  // by 16 box s is 4: a down arrow has its base at cy - 2 and its tip at cy + 1, and an up arrow
  // has its base at cy + 1 and its tip at cy - 2, so both fill the same rows.
  const int32 d = (direction == 1 || direction == 3) ? 1 : -1, e = d == -1 ? 1 : 0;
  Point p[4];
  if (vert) {
    const int32 cx = r->left + w / 2, cy = r->bottom - h / 2;
    int32 v1 = cy - (s / 2) * d - e + o;
    p[0] = {int16(v1), int16(cx - s + o + 1)};
    p[1] = {int16(v1), int16(cx + s + o - 1)};
    p[2] = {int16(cy + ((s - 1) / 2) * d - e + o), int16(cx + o)};
  } else {
    const int32 cy = r->top + h / 2, cx = r->right - w / 2;
    int32 h1 = cx - (s / 2) * d - e + o;
    p[0] = {int16(cy - s + o + 1), int16(h1)};
    p[1] = {int16(cy + s + o - 1), int16(h1)};
    p[2] = {int16(cy + o), int16(cx + ((s - 1) / 2) * d - e + o)};
  }
  p[3] = p[0];
  (void)DSelectNormPen(color, kBlack);
  (void)DPaintPoly(p, 3, 0);
}

// Draws an arrow box or, with a negative direction, a plain raised box, which is how the thumb is
// drawn. Any bw other than kWhite means pressed: the edge becomes a single frame in c1 and the
// glyph moves by one pixel. The standard unpressed style takes its edge from glyph 64 and ignores
// c1 and c2.
void ScrollDrawArrow(const Rect* box, RGBColor c1, RGBColor c2, RGBColor bw, int32 direction, RGBColor glyph,
                     RGBColor face) {
  if (Empty(*box)) return;
  Fill(*box, face);
  const bool pressed = bw != kWhite;
  if (gCustomStyle) {
    if (!pressed) {
      ScrollDrawEdge(box, 1, kBlack);
      RaisedEdge(Inset(*box, 1), c1, c2);
    } else {
      Frame(*box, c1, kBlack);
    }
  } else if (!pressed) {
    ScrollDrawGlyph(box, 64);
  } else {
    Frame(*box, c1, kBlack);
  }
  if (direction >= 0) ScrollDrawArrowGlyph(box, direction, glyph, pressed ? 1 : 0);
}

// Repaints the track first and the thumb over it, so a thumb at an earlier place disappears
// without its old rectangle being known. A transparent track colour skips the track and its edge
// lines, and an empty thumb is not drawn.
void ScrollDrawThumb(const Rect* track, const Rect* thumb, int32 vertical, RGBColor face, RGBColor trackColor,
                     RGBColor light, RGBColor dark) {
  if (trackColor != kTransparent) {
    Rect t = *track;
    if (vertical) t.right = int16(t.right - 1);
    else t.bottom = int16(t.bottom - 1);
    int32 pen = TScrollTrackPen();
    if (pen) {
      PenState s{};
      s.fore = face;
      s.back = trackColor;
      // Rows of 0xAA and 0x55 in turn form a one-pixel checkerboard of the face and track colours.
      for (int i = 0; i < 8; ++i) s.pattern[i] = (i & 1) ? 0x55 : 0xAA;
      (void)DSetPenState(pen, kPenFore | kPenBack | kPenPattern, &s);
      (void)DSelectPen(pen, kBlack, kWhite);
      if (!Empty(t)) (void)DPaintRect(&t);
    } else {
      Fill(t, trackColor);
    }
    // Edge lines along the long sides: dark outside (custom style only), light one further in.
    if (vertical) {
      if (gCustomStyle) {
        Line(track->left, track->top, track->left, track->bottom - 1, dark, kBlack);
        Line(track->right - 1, track->top, track->right - 1, track->bottom - 1, dark, kBlack);
      }
      Line(track->left + 1, track->top, track->left + 1, track->bottom - 1, light, kWhite);
    } else {
      if (gCustomStyle) {
        Line(track->left, track->top, track->right - 1, track->top, dark, kBlack);
        Line(track->left, track->bottom - 1, track->right - 1, track->bottom - 1, dark, kBlack);
      }
      Line(track->left, track->top + 1, track->right - 1, track->top + 1, light, kWhite);
    }
  }
  if (!Empty(*thumb)) ScrollDrawArrow(thumb, light, dark, kWhite, -1, kBlack, face);
}

void ScrollDrawWhole(const Rect* bar, int32 value, int32 page, int32 total, const RGBColor* arrowColor,
                     const RGBColor* barColor, int32 vertical) {
  // This has to run before the drawing calls below, because it selects the style they read from
  // gCustomStyle.
  Colors c = BarColors(arrowColor, barColor);
  BarState s = Normalise(value, page, total);
  Rect first, second, track, thumb;
  (void)ScrollThumbRects(bar, s.value, s.page, s.total, &first, &second, &track, &thumb, vertical);
  if (c.track != kTransparent) {
    Fill(*bar, c.track);
    if (s.disabled) c.arrow = ButtonShadow();
  }
  Fill(first, c.face);
  Fill(second, c.face);
  // Collapsing the thumb to zero size makes ScrollDrawThumb paint the track alone, so a disabled
  // bar shows no thumb.
  if (s.disabled) thumb = {thumb.top, thumb.left, thumb.top, thumb.left};
  ScrollDrawThumb(&track, &thumb, vertical, c.face, c.track, c.light, c.dark);
  DrawArrowBox(second, c, vertical ? 3 : 1, false);
  DrawArrowBox(first, c, vertical ? 2 : 0, false);
}

// Brings a bar already on screen from its old state to the new one with as little drawing as
// possible. Both states are normalised first, so values that differ only beyond the valid range,
// or two different disabled states, count as no change.
void ScrollDrawBar(const Rect* bar, int32 value, int32 page, int32 total, int32 oldValue, int32 oldPage, int32 oldTotal,
                   const RGBColor* arrowColor, const RGBColor* barColor, int32 vertical) {
  BarState n = Normalise(value, page, total), o = Normalise(oldValue, oldPage, oldTotal);
  if (n.value == o.value && n.page == o.page && n.total == o.total && n.disabled == o.disabled) return;
  Colors c = BarColors(arrowColor, barColor);
  Rect f1, s1, t1, th1, f0, s0, t0, th0;
  (void)ScrollThumbRects(bar, n.value, n.page, n.total, &f1, &s1, &t1, &th1, vertical);
  (void)ScrollThumbRects(bar, o.value, o.page, o.total, &f0, &s0, &t0, &th0, vertical);
  if (n.disabled && !o.disabled) {
    // On becoming disabled the bar loses its glyphs and its thumb. The inset of one keeps the
    // outermost ring of each arrow box.
    Fill(Inset(f1, 1), c.face);
    Fill(Inset(s1, 1), c.face);
    Fill(t1, c.track);
    return;
  }
  if (!n.disabled && o.disabled) {
    ScrollDrawArrowGlyph(&f1, vertical ? 2 : 0, c.arrow, 0);
    ScrollDrawArrowGlyph(&s1, vertical ? 3 : 1, c.arrow, 0);
  }
  // Many values can share one pixel position, and then nothing is redrawn. A bar that has just
  // been enabled goes on regardless, since its thumb isn't on screen yet.
  if (Equal(f1, f0) && Equal(s1, s0) && Equal(t1, t0) && Equal(th1, th0) && n.disabled == o.disabled) return;
  ScrollDrawThumb(&t1, &th1, vertical, c.face, c.track, c.light, c.dark);
}

// One step of tracking. With state 0 the event counts as the press: the part is found, the
// geometry is kept in st and the part is returned. Later steps return the part while it should
// act, 1 for nothing to do, or a dragged value marked by its high bits. A result of 0 ends the
// tracking, so callers repeat the call until they get it.
int32 ScrollTrackStep(const Rect* bar, Point p, int32 event, int32 value, int32 page, int32 total, ScrollTrackState* st,
                      const RGBColor* arrowColor, const RGBColor* barColor, int32 vertical) {
  int32 range = total - page;
  value = std::clamp(value, 0, std::max(range, 0));
  Colors c = BarColors(arrowColor, barColor);
  if (st->state == 0) {
    st->vertical = vertical;
    (void)ScrollThumbRects(bar, value, page, total, &st->first, &st->second, &st->track, &st->thumb, vertical);
    st->barTop = bar->top;
    st->barLeft = bar->left;
    int32 part;
    if (vertical) {
      // The arrows are tested before the thumb, and a point that is in no arrow and on neither
      // side of the thumb must lie on it, which gives 0.
      part = p.v < st->first.bottom    ? kScrollUpArrow
             : p.v >= st->second.top   ? kScrollDownArrow
             : p.v < st->thumb.top     ? kScrollPageUp
             : p.v >= st->thumb.bottom ? kScrollPageDown
                                       : 0;
    } else {
      part = p.h < st->first.right    ? kScrollLeftArrow
             : p.h >= st->second.left ? kScrollRightArrow
             : p.h < st->thumb.left   ? kScrollPageLeft
             : p.h >= st->thumb.right ? kScrollPageRight
                                      : 0;
    }
    if (part) {
      st->state = uInt32(part);
      if (part <= kScrollRightArrow) {
        st->pressed = (part == kScrollUpArrow || part == kScrollLeftArrow) ? st->first : st->second;
        DrawArrowBox(st->pressed, c, DirectionOfPart(part), true);
      }
      return part;
    }
    // Remembering where the thumb was grabbed keeps it from jumping to the pointer on the first
    // move.
    st->offset = int16(vertical ? p.v - st->thumb.top : p.h - st->thumb.left);
    st->state = kScrollThumbDrag;
    return 1;
  }
  // The bar moved since the press: the kept geometry moves with it.
  if (bar->top != st->barTop || bar->left != st->barLeft) {
    int32 dh = bar->left - st->barLeft, dv = bar->top - st->barTop;
    for (Rect* r : {&st->first, &st->second, &st->track, &st->thumb, &st->pressed}) MoveRect(r, dh, dv);
    st->barTop = bar->top;
    st->barLeft = bar->left;
  }
  if (st->state != kScrollThumbDrag) {
    // While an arrow or page part is held the caller keeps changing the value, and the thumb
    // follows it here. Page parts depend on this, because they stop acting once the thumb has
    // reached the pointer.
    Rect moved = ThumbAt(*st, value, page, total);
    if (!Equal(moved, st->thumb)) {
      st->thumb = moved;
      ScrollDrawThumb(&st->track, &st->thumb, vertical, c.face, c.track, c.light, c.dark);
    }
  }
  const int32 part = int32(st->state);
  switch (event) {
    case weMouseDown:
    case weMouseMove:
    case weMouseIdle:
    case 47: {
      if (st->state == kScrollThumbDrag) {
        int32 T = vertical ? st->track.bottom - st->track.top : st->track.right - st->track.left;
        int32 t = vertical ? st->thumb.bottom - st->thumb.top : st->thumb.right - st->thumb.left;
        int32 trackStart = Axis(st->track, vertical);
        int32 pos = (vertical ? p.v : p.h) - st->offset;
        int32 top = std::clamp(pos, trackStart, trackStart + T - t);
        // Adding half the divisor rounds to the nearest value. With the track at 16, T 168, t 16
        // and range 90, a top of 92 gives (76 * 90 + 76) / 152 = 45. The thumb is then placed from
        // that value, so it moves in whole values rather than by pixels.
        int32 v = T - t > 0 ? ((top - trackStart) * range + (T - t) / 2) / (T - t) : 0;
        v = std::min(v, range);
        if (pos < trackStart) v = 0;
        Rect moved = ThumbAt(*st, v, page, total);
        bool changed = !Equal(moved, st->thumb);
        if (changed) {
          st->thumb = moved;
          ScrollDrawThumb(&st->track, &st->thumb, vertical, c.face, c.track, c.light, c.dark);
        }
        if (!changed && v == value) return 1;
        // The high bits tell a dragged value from a part code and also name the axis: 45 comes
        // back as 0x8000002D for a vertical bar and as 0xC000002D for a horizontal one.
        return int32(uInt32(v) | (vertical ? kScrollVerticalValue : kScrollHorizontalValue));
      }
      if (part <= kScrollRightArrow) {
        // The arrow pops up when the pointer leaves it and goes down again on return. Its part is
        // reported on each step inside, which gives the repeat while the button is held.
        bool inside = In(st->pressed, p);
        DrawArrowBox(st->pressed, c, DirectionOfPart(part), inside);
        return inside ? part : 1;
      }
      // A page part while the pointer lies in the track on that side of the thumb.
      if (!In(st->track, p)) return 1;
      int32 at = vertical ? p.v : p.h;
      bool before = at < Axis(st->thumb, vertical);
      bool after = at >= (vertical ? st->thumb.bottom : st->thumb.right);
      bool firstSide = part == kScrollPageUp || part == kScrollPageLeft;
      return (firstSide ? before : after) ? part : 1;
    }
    case weKey:
    case weKeyRepeat: return 1;
    default:
      if (st->state == kScrollThumbDrag) {
        // Any other event ends the tracking. The thumb goes to the value the caller passes now, so
        // a dragged value that the caller did not take over is undone on screen.
        st->thumb = ThumbAt(*st, value, page, total);
        ScrollDrawThumb(&st->track, &st->thumb, vertical, c.face, c.track, c.light, c.dark);
      } else if (part <= kScrollRightArrow) {
        DrawArrowBox(st->pressed, c, DirectionOfPart(part), false);
      }
      st->state = 0;
      return 0;
  }
}

int32 ScrollTrack(const Rect* bar, Point where, int32 event, int32 value, int32 page, int32 total,
                  const RGBColor* arrowColor, const RGBColor* barColor, int32 vertical) {
  if (total <= page || page < 1) return 0;
  // A new press drops whatever an earlier tracking left behind, so the next step works out part
  // and geometry afresh.
  if (event == weMouseDown) gTrackState.state = 0;
  return ScrollTrackStep(bar, where, event, value, page, total, &gTrackState, arrowColor, barColor, vertical);
}

// Tracks without an event from the caller. The first call captures the mouse and treats where as
// the press; later calls fetch the next mouse event themselves and replace where with its
// position. The caller repeats the call until it returns 0, which is when the capture is released.
int32 ScrollTrackSelf(const Rect* bar, Point where, int32 value, int32 page, int32 total, const RGBColor* arrowColor,
                      const RGBColor* barColor, int32 vertical) {
  if (total <= page || page < 1) return 0;
  int32 event = weMouseDown;
  if (!gTrackSelfCaptured) {
    WCaptureMouse();
    gTrackSelfCaptured = true;
    gTrackSelfState.state = 0;
  } else {
    static const uInt8 kTimeout[] =
        "\x0C"
        "trackTimeout";
    int32 timeout = 100;
    if (ReadConfigValue(kConfigInteger, kTimeout, &timeout) != kNoErr) timeout = 100;
    WEvent ev{};
    WGetMouseEvent(&ev, timeout);
    event = int32(ev.code);
    where = *reinterpret_cast<const Point*>(&ev.data[0]);
  }
  int32 result =
      ScrollTrackStep(bar, where, event, value, page, total, &gTrackSelfState, arrowColor, barColor, vertical);
  if (result == 0) {
    WReleaseMouse();
    gTrackSelfCaptured = false;
  }
  return result;
}

}  // extern "C"
