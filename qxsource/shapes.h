// Bevelled shapes of the built-in control artwork: rectangles, rectangular and oval frames,
// ovals, half ovals, rounded rectangles, oblongs and triangles, each in four looks, drawn through
// the current port's drawing calls (a bevel on colour ports, an outline with a stippled shadow on
// black-and-white ones), and the small geometry they share.
#pragma once

#include "color.h"
#include "mgdefs.h"
#include "support2.h"

// The look word: the colour-port nibble (bits 8-11), the black-and-white nibble (bits 12-15),
// each 1 lowered, 2 raised, 4 plain, 8 flat, and the black outline bit.
constexpr uInt32 kLookOutline = 0x100000;
// Directions.
enum : uInt32 {
  kDirLeft = 0x10000,
  kDirRight = 0x20000,
  kDirUp = 0x40000,
  kDirDown = 0x80000,
  kDirHorizontal = 0x30000,
  kDirVertical = 0xC0000,
};

// Insets r by n on every side and answers the inset used: a positive n is clamped so that the
// rectangle keeps an even inside of at least 2 (0 and r unchanged when it is too small for that);
// n of 0 or less is applied as given.
int32 InsetRectClamped(Rect* r, int32 n);
// Selects the normal pen in c lightened ((channel with its low bit cleared) / 2 + 128) or
// darkened (/ 2); black on black-and-white ports.
void SelectShadePen(RGBColor c, int32 lighter);
bool PtInOval(Point p, const Rect* r);
// Inside or on the convex polygon of n points (true for fewer than 2).
bool PtInConvexPoly(Point p, int32 n, const Point* pts);
void DrawGrooveLine(const Rect* r, RGBColor c1, RGBColor c2, uInt32 look, uInt32 direction);
// c1 is the edge colour, c2 the face colour; either may be transparent. Every shape leaves its
// rectangle as it was; an empty one draws nothing but a debug line.
void DrawRect(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width, uInt32 direction);
void DrawRectFrame(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width);
void DrawOval(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width);
void DrawOvalFrame(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width);
// The half of the oval of ovalRect that faces the direction.
void DrawHalfOval(Rect* ovalRect, RGBColor c1, RGBColor c2, uInt32 look, uInt32 direction);
void DrawRndRect(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width);
// A bar with round ends along its long side (vertical for up or down).
void DrawOblong(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width, uInt32 direction);
// The three corners of a triangle pointing in the direction (up and down tested first), or
// with its right angle at one corner; false for an empty rectangle.
bool MakeTri(const Rect* r, uInt32 direction, Point* pts);
bool MakeRightTri(const Rect* r, uInt32 direction, Point* pts);
// Paints and edges the triangle of pts[0..2]; pts has room for four and pts[3] becomes pts[0].
void DrawTriangle(Point* pts, RGBColor c1, RGBColor c2, uInt32 look, uInt32 swap);
