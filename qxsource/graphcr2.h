// Graph cursor placement: a cursor's values (displayed units of the graph's scales) and its
// pixel point and label kept consistent, locked cursors snapped to and following their plots'
// data, free cursors following the scales, and the name labels measured.
#pragma once

#include "FONTMGR.h"
#include "graphcrs.h"
#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

extern "C" {
// The cursor's point from its x and y through the scale maps at the data-space offsets.
void CursorValuesToPoint(ObjHeap heap, uInt32 xMap, uInt32 yMap, GraphCursor* cursor);
// The point from the values on the graph's own maps; the label centre moves with it.
void UpdateCursorPoint(ObjHeap heap, ObjID graph, GraphCursor* cursor);
// The displayed values at a pixel point; a map offset of 0 is the graph's own, a null value
// pointer skips its axis.
void CursorPointToValues(ObjHeap heap, ObjID graph, Point point, uInt32 xMap, double* x, uInt32 yMap, double* y);
// A locked cursor onto the nearest data point (an intensity graph's free cursor: its z read);
// 1 when x or y changed. *snapped (when given) 1 when the cursor took a point.
int32 SnapGraphCursor(ObjHeap heap, ObjID graph, GraphCursor* cursor, int32* snapped);
// Every locked cursor re-read from the graph's new data at its plot and index, or moved to the
// nearest point when that is gone; then its point recomputed.
void UpdateLockedCursors(ObjHeap heap, ObjID graph, const void* data, int32 noList, int32 deferred);
// The free cursors' points and labels after the scales or the plot area changed (a graph of the
// older record layout: nothing). Draws nothing.
void DrawCursorLabels(ObjHeap heap, ObjID graph);
// The label's size in the font; 1 when the label is shown and its size changed.
int32 MeasureCursorLabel(GraphCursor* cursor, FontNumber font);
// How many of the graph's cursors MeasureCursorLabel answered 1 for.
int32 MeasureCursorLabels(ObjHeap heap, ObjID graph, FontNumber font);
// After the graph's selection method: sub-messages 21 and 32 remeasure the labels and invalidate
// the graph when one changed. Always 0.
int32 RefreshGraphCursors(ObjHeap heap, ObjID graph, int32 subMessage, void* record);
// -- stand-in until the cursor hit test lands (replace this block on merge) --
// The index of the graph cursor grabbed at point, or -1; its flags into *flags (0 when none).
int32 HitTestGraphCursors(ObjHeap heap, ObjID graph, Point point, uInt32* flags);
// -- end of stand-in --
}
