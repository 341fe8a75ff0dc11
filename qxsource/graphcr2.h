// Graph cursor placement: a cursor's values (displayed units of the graph's scales) and its
// pixel point and label kept consistent, locked cursors snapped to and following their plots'
// data, free cursors following the scales, and the name labels measured.
#pragma once

#include "FONTMGR.h"
#include "datatype.h"
#include "graphcrs.h"
#include "mgdefs.h"
#include "objheap.h"
#include "panelobj.h"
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

// ---- The cursor list (part 8014: an Array whose element cluster shows one cursor per row) ----

// The list and its element cluster when both are of the form the palette needs (20 members;
// otherwise a debug line and 0); *list and *element may be null.
int32 GetCursorList(ObjHeap heap, ObjID graph, ObjID* list, ObjID* element);
// Puts the list's element control (the editor) on the row of cursor k; 1 when that row is
// visible. *previous (when given) receives the cursor index the editor stood on.
int32 PositionCursorListEditor(ObjHeap heap, ObjID list, int32 k, int32* previous);
// Visits every visible cell of the list with the cursor under it (null past the cursors); the
// editor ends where it started. Only a shown list unless always is set.
using CursorRowProc = void (*)(ObjHeap heap, ObjID element, GraphCursor* cursor, void* argument);
void ForEachCursorListRow(ObjHeap heap, ObjID list, Handle cursors, CursorRowProc proc, int32 always, void* argument);
// Shows (mask 0x40) or invalidates (0x20) the row's x 1, y 2, z 4 and select 8 fields of the
// cursor under the editor; only a selected cursor unless the mask has 0x10.
void DisplayCursorFields(ObjHeap heap, ObjID element, GraphCursor* cursor, uInt32 mask);
void RedisplayCursorFields(ObjHeap heap, ObjID graph, uInt32 mask);
// The style buttons: each shows its cursor's crosshair and marker on the plot-area colour.
void DrawCursorStyleButtons(ObjHeap heap, ObjID graph);
void InvalCursorStyleButtons(ObjHeap heap, ObjID graph);
// The list's content area (part 28 of the list); 1 when the list and the area are shown.
int32 GetCursorListArea(ObjHeap heap, ObjID graph, Rect* area);
// Completes a cursor added through the list: its name "Cursor <row>", label, point.
void InitNewCursor(ObjHeap heap, ObjID graph, ObjID element, GraphCursor* cursor);
// The colour of the cursor under the editor (the colour menu's completion).
void SetCursorColor(ObjHeap heap, ObjID graph, RGBColor colour, int32 redraw);
// The style button faces take the plot area's new background colour.
void SendCursorPlotMsg(ObjHeap heap, ObjID graph, RGBColor colour);
// Moves the selected cursors (free: by pixels, locked: by data points and plots).
void MoveSelectedCursors(ObjHeap heap, ObjID graph, Point delta);
// What a change of the cursor list or the movement buttons (part 8011) means for the cursors:
// renaming, typed values, the style and lock menus, the movement buttons. Answers result.
uInt32 DoCursorPalette(ObjHeap heap, ObjID graph, ObjPathFrame* frame, int32 command, ObjReply* reply, uInt32 result);
// One tracking step of a cursor drag (the frame after the graph's names the cursor). Answers
// result with 0x1 while the drag goes on.
uInt32 DragGraphCursor(ObjHeap heap, ObjID graph, ObjPathFrame* frame, int32 command, ObjReply* reply, uInt32 result);

// ---- Cursor attributes (the sixteen after a graph's own) ----

// Reads attribute index (0 to 15) of the active cursor (or, with an active index that names no
// cursor, of the cursor under the list's editor) into the caller's value. 0, or 0x10 when the
// name could not be copied.
int32 CursorAttrAccess(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 index, int32 active);
// Writes attribute index from the caller's value and keeps the plot area and the list showing
// it. 0, or 0x10 when memory ran out.
int32 SetCursorAttr(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 index, int32 active,
                    int32 hidden, int32 deferred);
// The cursor list attribute (an array of ten-member clusters) and the selection (an array of
// cursor indexes): 0 or an MgErr.
[[nodiscard]] MgErr ReadCursors(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data);
[[nodiscard]] MgErr WriteCursors(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 hidden,
                                 int32 deferred);
[[nodiscard]] MgErr ReadSelectedCursors(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data);
[[nodiscard]] MgErr WriteSelectedCursors(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 hidden,
                                         int32 deferred);
int32 CompareCursorIndex(const void* a, const void* b);
}
// The graph's operate method redraws the list's rows after the plot area changed colour.
inline constexpr auto& RefreshCursorDisplay = InvalCursorStyleButtons;
