// Graph and chart objects: the words of a Graph/Chart object, its kinds, flags and parts, the
// records it keeps in the VI's data space (plot info, chart history) and the class's small
// routines (plot count, legend rows, clearing, update mode, palette).
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

struct TypeDescriptor;

// Byte offsets in a Graph/Chart object (100 bytes, after the 40-byte control extension); the
// record itself is GraphObject (panelobj.h).
constexpr int32 kGraphHistoryTypeID = 40;   // u32 TypeID of the chart history record
constexpr int32 kGraphPlotInfoOffset = 44;  // i32 data-space offset of the PlotInfo record
constexpr int32 kGraphHistoryOffset = 52;   // i32 data-space offset of the ChartHistory
constexpr int32 kGraphKindOffset = 98;      // i16 GraphKind
constexpr int32 kGraphObjectSize = 100;

// GraphKind and the families it falls into.
constexpr int16 kGraphKindXY = 0;               // horizontal bars and per-segment fills
constexpr int16 kGraphKindWaveformRows = 1;     // rows of a 2-D value are plots
constexpr int16 kGraphKindWaveformColumns = 2;  // columns are plots
constexpr int16 kGraphKindIntensity = 3;
constexpr int16 kGraphKindIntensityTransposed = 4;
constexpr int16 kGraphKindFirstChart = 101;
constexpr int16 kGraphKindChartWrap = 101;
constexpr int16 kGraphKindChartPage = 102;
constexpr int16 kGraphKindChartStrip = 103;
constexpr int16 kGraphKindFirstIntensityChart = 104;
constexpr int16 kGraphKindIntensityChartWrap = 104;
constexpr int16 kGraphKindIntensityChartPage = 105;
constexpr int16 kGraphKindIntensityChartStrip = 106;
constexpr int16 kGraphKindLastIntensityChart = 106;
constexpr int16 kGraphKindLastChart = 199;
constexpr int16 kGraphKindWaveformPlain = 200;  // cleared like the kinds below 101
constexpr int16 kGraphKindXYPlain = 201;        // kinds above 200 cannot be cleared

enum GraphFamily : int32 {
  kGraphFamilyWaveform = 0,
  kGraphFamilyXY = 1,
  kGraphFamilyIntensity = 2,
  kGraphFamilyChart = 3,
  kGraphFamilyIntensityChart = 4,
};
constexpr GraphFamily GraphKindFamily(int32 kind) {
  if (kind >= kGraphKindFirstIntensityChart && kind <= kGraphKindLastIntensityChart) return kGraphFamilyIntensityChart;
  if (kind >= kGraphKindFirstChart && kind <= kGraphKindLastChart) return kGraphFamilyChart;
  if (kind == kGraphKindXY || kind == kGraphKindXYPlain) return kGraphFamilyXY;
  if (kind == kGraphKindIntensity || kind == kGraphKindIntensityTransposed) return kGraphFamilyIntensity;
  return kGraphFamilyWaveform;
}
// The kinds a saved panel may hold; any other is refused when the panel loads.
constexpr bool GraphKindIsKnown(int32 kind) {
  return (kind >= kGraphKindXY && kind <= kGraphKindIntensityTransposed) ||
         (kind >= kGraphKindFirstChart && kind <= kGraphKindLastIntensityChart) || kind == kGraphKindWaveformPlain ||
         kind == kGraphKindXYPlain;
}
// The kinds that keep an intensity record.
constexpr bool GraphKindHasIntensity(int32 kind) {
  const GraphFamily f = GraphKindFamily(kind);
  return f == kGraphFamilyIntensity || f == kGraphFamilyIntensityChart;
}
// A chart whose history is the circular buffer of ChartHistory: kinds 101 to 199 but the
// intensity charts.
constexpr bool ChartKindHasHistory(int16 kind) { return GraphKindFamily(kind) == kGraphFamilyChart; }

// Object flag bits of a graph (the low bits are the panel layer's).
enum : uInt32 {
  kGraphInvalOnly = 0x80,          // an update-mode change invalidates instead of drawing
  kGraphSmoothUpdates = 0x10000,   // draw through the offscreen image
  kGraphTracking = 0x20000,        // panning, zooming, scrolling or autoscaling once
  kGraphStackPlots = 0x80000,      // a plot area and Y scale per plot
  kGraphFullChartDraw = 0x100000,  // the next chart draw is a full one
  kGraphAutoscaleX = 0x200000,
  kGraphAutoscaleY = 0x400000,
  kGraphRedrawPending = 0x800000,
  kGraphChartFollowsEnd = 0x1000000,  // the next display moves the X range to the newest point
  kGraphXMinorGrid = 0x20000000,
  kGraphYMinorGrid = 0x40000000,
  kGraphAutoscaleZ = 0x80000000,
};

// Part ids of a graph beyond the shared ones (X scale 18, Y scale 19, plot area 28, legend 32,
// cursor switches 8011, cursor display 8014: panelobj.h).
enum : int32 {
  kPartGraphPalette = 33,
  kPartAutoscaleXOnce = 34,
  kPartAutoscaleYOnce = 35,
  kPartAutoscaleXLock = 36,
  kPartAutoscaleYLock = 37,
  kPartChartScrollBar = 38,
  kPartPalettePart = 42,
  kPartZScale = 68,
  kPartZRamp = 69,
  kPartXUnitLabel = 71,
  kPartYUnitLabel = 72,
  kPartZUnitLabel = 73,
  kPartPanTool = 74,
  kPartZoomTool = 75,
  kPartStandardTool = 76,
  kPartXFormatButton = 77,
  kPartYFormatButton = 78,
  kPartZLowColor = 8012,
  kPartZHighColor = 8013,
};

// The plot-info record: a graph's run-time data in the VI's data space (built-in descriptor 41).
struct MG_PACKED PlotInfo {
  Handle plots;  // {i32 count, count PlotRecords}
  int32 word4, word8;
  int16 cursorSwitches[4];  // the booleans of part 8011
  Handle cursors;           // {i32 count, count 74-byte GraphCursor records}
  uInt32 options;           // 1: an intensity chart's columns are lines; 2: clip fills and markers
  int32 zoomYScale;         // ordinal of the Y scale saved with the zoom memory
  double zoomX[2];          // the X values at the first and last pixel before the last pan or zoom
  double zoomY[2];
};
static_assert(sizeof(PlotInfo) == 64);
static_assert(offsetof(PlotInfo, cursorSwitches) == 12 && offsetof(PlotInfo, cursors) == 20 &&
              offsetof(PlotInfo, options) == 24 && offsetof(PlotInfo, zoomYScale) == 28 &&
              offsetof(PlotInfo, zoomX) == 32 && offsetof(PlotInfo, zoomY) == 48);
constexpr int32 kGraphCursorSize = 74;

// A chart's history record, at the history offset: the counts, then the buffer whose first i32
// is the capacity ({capacity, elements} or {capacity, row length, elements}).
struct MG_PACKED ChartHistory {
  int32 total;    // points ever appended
  int32 pending;  // appended but not drawn yet
  int32 next;     // the next write position
  Handle buffer;
};
static_assert(sizeof(ChartHistory) == 16 && offsetof(ChartHistory, pending) == 4 && offsetof(ChartHistory, next) == 8 &&
              offsetof(ChartHistory, buffer) == 12);

// A chart's history as stored: the record in the data space and the shape of its buffer.
struct ChartRing {
  ChartHistory* rec = nullptr;
  const TypeDescriptor* elem = nullptr;  // the buffer's element
  int32 dims = 0;                        // 1, or 2 with rows of row elements
  int32 capacity = 0, row = 1, esize = 0;
  int32 first = 0;  // byte offset of slot 0 in the buffer
};

extern "C" {
// After the records of a graph being loaded are placed: refuses (kErrBadArg, with a debug line)
// what the graph's code would otherwise meet as an internal failure: plot-record or cursor counts
// past their handles, a chart history without room, a missing X scale, plot area or a plot
// area's Y scale, a legend label that is no label or leaves no row height, a legend without the
// first plot area, an intensity graph without its colour scale.
[[nodiscard]] MgErr CheckLoadedGraph(ObjHeap heap, ObjID graph);
// Internal failure: graphs are made only by loading a saved panel.
ObjID GraphOInitMethod(ObjHeap heap, ObjID id, uInt32 arg, int32 style);
// 1 + the highest ordinal among the graph's shown plot areas (part 28), 0 when there is none.
int32 CountGraphPlots(ObjHeap heap, ObjID graph);
// The sample and name rectangles (either may be null) of legend row n; a graph without a legend
// part is an internal failure.
void GetLegendRowRects(ObjHeap heap, ObjID graph, int32 row, Rect* sample, Rect* name);
// Empties the graph's value at data (a chart: its history) and redraws.
void ClearGraphData(ObjHeap heap, ObjID graph, void* data);
// Chart update mode 1 strip, 2 page, 3 wrap: 0 when the kind stays; else 0x10000, 0x30000 when
// it only invalidated (invalOnly), or the draw's result with 0x10000 added. noDraw skips both.
uInt32 SetChartUpdateMode(ObjHeap heap, ObjID graph, int32 mode, int32 noDraw, int32 invalOnly);
// Shows (bit 0x8000 of *shown) or hides the palette parts together; 0x30080 when it changed.
uInt32 SetPaletteVisible(ObjHeap heap, ObjID graph, const int16* shown);
// Empties a chart's history and plot records, drops a strip chart's image, sets the X range to
// 0 .. its span and invalidates the value parts; other kinds: nothing.
void ClearChartHistory(ObjHeap heap, ObjID graph);
// oDraw of Graph/Chart: the parts from the last to the first, the plots right after the plot
// areas (data: the graph's value, or 0), the legend's rows, the palette buttons' states, the
// chart's scroll bar.
int32 GraphODrawMethod(ObjHeap heap, ObjID graph, void* data, ObjID siblings, int32 mode);
// The state a palette button part is drawn in: the autoscale buttons (34, 35) on while pressed or
// autoscaling, the locks (36, 37) with the autoscale bit, or while their once-button is pressed
// with that bit of the press's state; the tools by the tool mode (75 also while pressed); the
// format buttons while pressed.
int16 GraphPaletteButtonState(ObjHeap heap, ObjID graph, ObjID part);
// oDisplayVal of Graph/Chart: the plots of the new value drawn (a greyed graph, or one while
// displays are deferred, is invalidated: 0x20000), a chart's value displays and scroll bar.
int32 GraphODisplayValMethod(ObjHeap heap, ObjID graph, void* previous, void* value);
// Fits a chart's X scale to the newest points of its history, keeping its span and direction,
// and empties the plot records' mapped points; every graph loses its follow-the-end flag.
void GraphFitChartHistory(ObjHeap heap, ObjID graph);
// The history of a chart (kinds 101..199) checked against its record, buffer and value type:
// kNoErr with *ring, or kErrBadArg with a debug line for a record outside the data space, a
// buffer shorter than capacity x row x element size, a capacity below 1, a buffer shape the value
// does not fit, total or pending negative, pending above the capacity or the total, a next
// write position outside the ring, a strip offset outside the plot area's image.
[[nodiscard]] MgErr GetChartRing(ObjHeap heap, ObjID graph, ChartRing* ring);
// Appends the update at value to the chart's history: layouts 1 and 2 one point, 15 and 16 one
// per element, 18 one per row (its columns the history's row length), point g in slot g mod
// capacity, an update longer than the capacity keeping its last points; total += n, pending =
// min(pending + n, capacity), next = total mod capacity. An intensity chart takes the update's
// lines (UpdateIntensityData). kErrBadArg (nothing appended) for a history GetChartRing refuses
// or an update that does not fit it, kErrMemFull; graphs: kNoErr, nothing done.
[[nodiscard]] MgErr AppendChartValue(ObjHeap heap, ObjID graph, const void* value);

// ---- The mouse: events, palette tools, zoom and pan ----
struct ObjEvent;
struct ObjPathFrame;
struct ObjReply;
struct ObjAttrRequest;
// Sub-commands of the graph's frame that the event method leaves for the operate method (the
// kind word of the frame after the graph's; its state is the argument word, its index the index
// word, its object the part).
enum : int32 {
  kGraphSubLegendChoice = -1,  // argument: item x 65536 + menu id; index: legend row
  kGraphSubCursorColor = -3,
  kGraphSubCursorDrag = -4,  // index: the cursor
  kGraphSubToolDrag = -5,    // the palette tool in the plot area
};
// The reply's track kind word during command 14 (1: a graph cursor or palette-tool drag) is the
// key view's owner word (reply->key.owner), which tracking does not use otherwise.
constexpr uInt32 kGraphTrackDrag = 1;
// oEvent of Graph/Chart: the data display object's answer, then the legend's plot menu (22 with
// a choice, else 1; 0 when the fill-to menu cannot be made), the palette tool's drag (14, sub-
// command -5) or a graph cursor's (14, -4) from a press in the plot area, the tool's cursor over
// it (2), and the unit labels' text saved before they are edited.
int32 GraphOEventMethod(ObjHeap heap, ObjID graph, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
// oDoit of Graph/Chart, by the sub-command of the frame after the graph's: -5 the palette tool's
// drag; every other one the parts' operation.
uInt32 GraphODoitMethod(ObjHeap heap, ObjID graph, ObjPathFrame* frame, int32 command, ObjReply* record);
// The palette tool's drag (sub-command -5) for the operate record: 1 while it goes on, 0 at the
// release (and for a tool mode that drags nothing).
uInt32 GraphToolDrag(ObjHeap heap, ObjID graph, ObjReply* record);
// Sets the X scale and the Y scale of the ordinal to the values at the rectangle's edges (a scale
// whose span the rectangle covers exactly is left alone; an empty rectangle changes nothing).
void ZoomToRect(ObjHeap heap, ObjID graph, Point a, Point b, int32 ordinal);
// One step of zooming in (tool mode 6; 7 with Shift) or out around p in the plot area of the
// ordinal: each visible range narrows or widens by a tenth of the distance from p to its edges.
void ZoomAtPoint(ObjHeap heap, ObjID graph, Point p, uInt32 modifiers, int32 ordinal);
// Shifts the X scale by dh and the Y scale of the ordinal by dv pixels (dragging right shows
// smaller X values).
void PanGraph(ObjHeap heap, ObjID graph, int32 dh, int32 dv, int32 ordinal);
// Stores the X and Y ranges (values at the first and last pixels) and the ordinal in the plot-info
// record's zoom memory; RestoreZoomMemory sets the scales back to them.
void SaveZoomMemory(ObjHeap heap, ObjID graph, int32 ordinal);
void RestoreZoomMemory(ObjHeap heap, ObjID graph);
// While a graph cursor is dragged outside r: scrolls the scales toward p (or, centred, by p's
// offset from r's centre), the first step three tracking intervals after p left r, then one step
// per interval. state: {active, time of the last step}. *shift (if given) receives (dv, dh). 1
// when it scrolled.
int32 AutoScrollGraph(ObjHeap heap, ObjID graph, const Rect* r, Point p, Point* shift, int32 redraw, int32* state,
                      int32 centred);
// Redraws the plots after a scale's range changed, autoscaling suspended for the redraw (a chart's
// or waveform graph's X change keeps autoscale Y) and put back afterwards.
void RedrawAfterScaleChange(ObjHeap heap, ObjID graph, int32 partId, int32 invalScrollBar, int32 endTracking,
                            int32 noDraw, int32 invalOnly);
// After an intensity attribute changed: the plots redrawn, or only the bitmap drawn anew and
// copied when the graph keeps it. Always 0.
int32 RedrawIntensityAfterAttr(ObjHeap heap, ObjID graph, const ObjAttrRequest* request, int32 full, int32 noDraw,
                               int32 invalOnly);
// Holds p inside r (the left and top edges one pixel further in with inner), into *out.
void ClampPointToRect(Point p, const Rect* r, Point* out, int32 inner);
// Frames the rectangle of s and old, then that of s and now, with the inverting dotted pen: the
// first erases the band framed before, the second frames the new one.
void DrawZoomRects(Point s, Point old, Point now);
// The pan's axis lock: -1 free, 0 undecided (Shift at the press), 1 horizontal, 2 vertical.
extern int16 gPanAxisLock;

// The precision half of a numeric format code: the code of the same format kind with the
// precision (binary, octal and hexadecimal keep theirs; a time-and-date code keeps its flags and
// takes at most 3), and the precision of a code. A stored code of no format kind answers 0 (and
// keeps the code) with a debug line.
int16 FormatCodeWithPrecision(int32 precision, int32 code);
int32 FormatCodePrecision(int32 code);
// The grid lines of the X scale and of each plot area's Y scale across the plot areas (ordinal
// -1: all count of them, count below 1: CountGraphPlots), inside the clip when one is given, the
// vertical lines moved by offset; minor lines first when the graph asks for them.
void DrawGraphGrids(ObjHeap heap, ObjID graph, const Rect* clip, int32 count, int32 ordinal, int16 offset);
}
struct ObjReplyColor;
extern "C" {
// oPopup of Graph/Chart: after the data display object's level, the graph's own items (Show
// group, clearing, autoscaling, the colour scale, smooth updates or the update mode, the parts
// shown) while building; the chosen item of this level carried out.
int32 GraphOPopupMethod(ObjHeap heap, ObjID graph, ObjReply* reply);

// The operate method's own paths, by the path frame's sub-command.
// -1 with command 22: a choice (menu, item) of the legend's plot menu for plot row; the row's
// sample is invalidated and, but for the colour menu, the graph's value parts: 0x10000.
uInt32 GraphLegendChoice(ObjHeap heap, ObjID graph, int32 row, int32 menu, int32 item);
// -1 with command 6: the colour menu's fill (foreground) and line (background) colours for plot
// row, its legend sample drawn anew; 0 when nothing changed, else the drawer's answer | 0x100.
uInt32 GraphPlotColor(ObjHeap heap, ObjID graph, int32 row, const ObjReplyColor* color);
// -3 with command 6: a colour chosen for a graph cursor (0x100; the final choice marks the graph
// for a full redraw), 0 otherwise.
uInt32 GraphCursorColor(ObjHeap heap, ObjID graph, int32 command, const ObjReply* record);
// Every other sub-command: DDOODoitMethod's answer, then the graph's parts operated: the
// autoscale buttons and locks, the tool buttons, zoom and format menus, the chart scroll bar, a
// committed unit label, and the redraws a scale, colour scale, plot area or legend change asks.
uInt32 GraphOperateParts(ObjHeap heap, ObjID graph, ObjPathFrame* frame, int32 command, ObjReply* record);
// The zoom menu (91) of a press on the zoom button: tool mode or the zoom memory's undo.
uInt32 GraphZoomMenu(ObjHeap heap, ObjID graph, ObjID button);
// The format menu (70 with 76, 75, 59) of a press on a scale's format button (77 X, 78 Y): the
// scale's format kind, precision or mapping (for 78 on every stacked Y scale too).
uInt32 GraphFormatMenu(ObjHeap heap, ObjID graph, ObjID button, int32 command, const ObjReply* record);
// One step of a press on a chart's scroll bar (part 38): the X range moved to the tracker's
// position. A graph that keeps no chart history is left alone: 0.
uInt32 GraphScrollBar(ObjHeap heap, ObjID graph, ObjID bar, int32 command, ObjReply* record);
// The new position for a scroll-bar tracker's code: arrows one back or forward (page / 8 with
// Shift when the page is at least 8), pages back page + 1 or forward page - 1, a dragged thumb's
// position (0x80000000 | n); never below 0.
int32 ChartScrollStep(int32 code, int32 position, int32 page, int32 shift);
}
// The digit count of a format code, as the scale setters name it.
inline constexpr auto& FormatDigits = FormatCodePrecision;
// The name the pop-up menu knows the palette switch by.
inline constexpr auto& SetGraphPaletteVisible = SetPaletteVisible;
