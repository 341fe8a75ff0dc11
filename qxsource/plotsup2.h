// Numeric format codes split into (format kind, precision) and joined again (the pair that
// attributes and the scales' format menus show for the i16 code a number is shown with); and the
// plot renderer, which draws a graph's plots into its window or offscreen image.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

extern "C" {
// The format kind (0 fixed point, 1 exponent, 2 engineering, 3 binary, 4 octal, 5 hexadecimal,
// 6 relative time, 7 time and date) and precision of a code: 1, or 0 with both outputs untouched
// for a code of no kind.
int32 FormatCodeToKind(int32 code, uInt16* kind, uInt16* precision);
// Stores the code of the pair at *code: 1, or 0 (the code unchanged) when the kind is not 0..7 or
// the precision is out of its range. For kind 7 the code at *code is read: a time-and-date code
// keeps its flags; any other starts from the default flags and the date and time settings.
int32 KindToFormatCode(uInt16* code, int16 kind, int16 precision);
}
// The names the graph and attribute layers know the pair by.
inline constexpr auto& PlotStyleCodeToKind = FormatCodeToKind;
inline constexpr auto& PlotStyleKindToCode = KindToFormatCode;
inline constexpr auto& FormatKindToCode = KindToFormatCode;

// ---- The plot renderer ----

// The mouse transaction a graph's rubber band is dragged in: the object it tracks (both 0 when
// none) and the band's two points (null when no band is being dragged).
struct GraphMouseTransaction {
  ObjHeap heap;
  ObjID object;
  Point* band;
};

extern "C" {
extern GraphMouseTransaction gMouseTransaction;
// Draws a graph's or chart's plots (the value at data) into its window or its offscreen image:
// redraw 0 after a change of the value or a setting (autoscales; a transparent or overlapped plot
// area is only invalidated, 0x20000), 1 in a redraw pass; plotArea the first plot area or 0;
// blinkMode 1 draws the blinking plot in its blink phase. kPlotDrawInvalidated when an update
// must follow, kPlotMapNoMemory when the plot records could not grow, else DrawOnePlot's answer.
uInt32 DrawPlots(ObjHeap heap, ObjID graph, void* data, int32 redraw, ObjID plotArea, int32 blinkMode);
// The cells first .. count - 1 (cell i covers [i, i + 1)) on the scale: *first and *count become
// the first and last visible cell, *low and *high their pixel span (high exclusive, both 0 when
// none shows); with autoscale the scale first takes first .. count. SetScaleRange's flags or 0.
uInt32 IndexRangeToPixels(ObjHeap heap, ObjID scale, int32* first, int32* count, int16* low, int16* high,
                          int32 autoscale);
// 1 while the user drags the chart's scroll bar: the tracking flag is set and the mouse
// transaction tracks the bar; the transaction on the bar without the flag logs "stop the press".
int32 IsPressedPart(ObjHeap heap, ObjID chart);
// Turns a chart's page by shift pixels (the new points mapped beyond the interior r): the points
// still on the old page drawn (all of them, moved a page, when none is), then the records keep
// only the points from the one before the new page's edge, moved by -shift. In wrap mode r may
// change (the area left for the update when the drawing was invalidated). DrawOnePlot's answer,
// 0 when nothing was drawn.
uInt32 TurnChartPage(ObjHeap heap, ObjID chart, Rect* r, int32 shift, int32 plots, int32 areas, uInt32 flags);
}
