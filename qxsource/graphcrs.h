// Graph cursors: the cursor record kept in a graph's plot-info record, drawing the cursors on the
// plot area (crosshair, point marker, name label), and erasing and moving them by copying back
// from the graph's plot image or invalidating only what they covered. Their placement by value,
// snapping and measuring are graphcr2.
#pragma once

#include "FONTMGR.h"
#include "color.h"
#include "image.h"
#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

// One cursor: an element of the cursor array (i32 count, then the records packed).
struct MG_PACKED GraphCursor {
  uInt32 flags;       // CursorFlags
  uInt32 plot;        // the plot a locked cursor stands on
  uInt32 pointStyle;  // marker, 0 none
  uInt32 colour;      // RGBColor; kTransparent hides the cursor
  Handle name;        // LStr of the label
  double x, y, z;     // displayed values; z the data value at the cursor
  uInt32 index;       // data index of a locked cursor's point
  int16 v, h;         // the cursor point, window pixels
  uInt32 spare;       // kept, not interpreted
  uInt32 labelMode;   // bits 4 and 5: the label's justification
  int16 labelHeight, labelWidth;
  int16 labelV, labelH;  // the label's centre
  int16 selected;        // TRUE 0x8000: selected in the cursor list
  int16 styleButton;
  int16 lockIndicator;  // TRUE while locked
};
static_assert(sizeof(GraphCursor) == 74);
static_assert(offsetof(GraphCursor, name) == 16 && offsetof(GraphCursor, x) == 20 && offsetof(GraphCursor, z) == 36 &&
              offsetof(GraphCursor, index) == 44 && offsetof(GraphCursor, v) == 48 && offsetof(GraphCursor, h) == 50 &&
              offsetof(GraphCursor, labelMode) == 56 && offsetof(GraphCursor, labelHeight) == 60 &&
              offsetof(GraphCursor, labelV) == 64 && offsetof(GraphCursor, selected) == 68 &&
              offsetof(GraphCursor, lockIndicator) == 72);
// The cursor cluster's member count and the plot-info record's descriptor size; a record whose
// descriptor in the type map is this short or shorter is of the older layout.
constexpr int32 kGraphCursorMembers = 20;
constexpr int32 kGraphRunRecordDescSize = 308;
constexpr int32 kOldGraphRunRecordDescSize = 196;

enum CursorFlags : uInt32 {
  kCursorVertical = 0x3,  // 1 short, 2 or 3 full height
  kCursorVerticalFull = 0x2,
  kCursorHorizontal = 0xC,  // 4 short, 8 or 12 full width
  kCursorHorizontalFull = 0x8,
  kCursorShowName = 0x10,
  kCursorLocked = 0x20,
  kCursorNew = 0x80,
  kCursorHoldH = 0x100,  // dragging by the horizontal line
  kCursorHoldV = 0x200,  // dragging by the vertical line
  kCursorLockToPlot = 0x800,
  kCursorNoDrag = 0x1000,
  kCursorNoGrab = 0x2000,
};
// Everything a cursor draws besides its marker.
constexpr uInt32 kCursorDrawnBits = 0x1F;
constexpr int16 kCursorTrue = int16(0x8000);
constexpr uInt32 kCursorLabelJustify = 0x30;
// A plot area flag: the area cannot be restored from the plot image.
constexpr uInt32 kPlotAreaNoImage = 0x4;
// The grab distance of a cursor that cannot be grabbed.
constexpr int32 kCursorNoHit = 1000;
// The largest point style that draws.
constexpr uInt32 kCursorLastStyle = 19;

extern "C" {
// The graph's cursors and their count; null (count 0) without any, or when the record's
// descriptor does not hold the cursor array of 74-byte clusters (a debug line) or the handle
// does not hold its records. Valid until memory moves.
GraphCursor* GetGraphCursors(ObjHeap heap, ObjID graph, int32* count);
// The plot rectangle (plot area 0 inset by 1); false without a plot area.
int32 GetCursorPlotRect(ObjHeap heap, ObjID graph, Rect* r);
// The label rectangle of a cursor, held to 16 bits.
Rect CursorLabelRect(const GraphCursor* c);

// Draws every cursor on the current port, the first on top, clipped to the plot rectangle.
void DrawGraphCursors(ObjHeap heap, ObjID graph);
// The crosshair lines of the flags (bits 0 to 3) around (h, v) with the current pen, a full line
// reaching the rectangle's edges; the 5 pixels around the point stay free.
void DrawCursorCrosshair(uInt32 flags, int32 h, int32 v, const Rect* plot);
// One marker around (h, v) with the current pen.
void DrawCursorPoint(int32 h, int32 v, int32 style);
// The font of the cursor list's name field (or the application font) with a reference added.
FontNumber GetCursorFont(ObjHeap heap, ObjID graph);
// Erases the cursor's marker (style p) and the parts of bits s (lines, label): copied back from
// the plot image when it is usable (then the cursors drawn again with redraw), else invalidated.
// 1 when the image was used.
int32 EraseGraphCursor(ObjHeap heap, ObjID graph, const GraphCursor* cursor, int32 p, uInt32 s, int32 redraw,
                       int32 noImage);
// The cursor already at its new point, dh and dv new minus old: puts back what the old drawing
// covered and is not covered again. 1 when the image was used.
int32 MoveGraphCursorDrawing(ObjHeap heap, ObjID graph, const GraphCursor* cursor, int32 dh, int32 dv, int32 redraw);
// The areas of a cursor (marker box, line rows and columns, label), clipped to the plot
// rectangle: copied from the image to the current port, or invalidated in the current window.
// 1 when an area met the plot rectangle.
int32 RestoreCursorAreas(const GraphCursor* cursor, const Rect* plot, ImageNumber image, int32 p, uInt32 s);
int32 InvalCursorAreas(const GraphCursor* cursor, const Rect* plot, int32 p, uInt32 s);
int32 RestoreMovedCursorAreas(const Rect* plot, ImageNumber image, const GraphCursor* cursor, int32 dh, int32 dv);
int32 InvalMovedCursorAreas(const Rect* plot, const GraphCursor* cursor, int32 dh, int32 dv);

// How near the point is to a grab of the cursor: 0 to 5 on its centre, 6 to 10 on a full-length
// line, kCursorNoHit for none (a cursor that only shows its label, or one that may not be dragged).
int32 CursorHitDistance(const GraphCursor* cursor, Point point);
// The index of the cursor a press at the point grabs (the nearest, the earlier of equals), or -1;
// marks the grabbed line (kCursorHoldV for the vertical line, kCursorHoldH for the horizontal one),
// clears those marks on every other cursor and writes the grabbed cursor's flags (0 for none).
int32 HitTestGraphCursors(ObjHeap heap, ObjID graph, Point point, uInt32* flags);
}
