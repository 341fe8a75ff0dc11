// Scales: the value mapping record every scale keeps in its VI's data space, and the look-ups
// the panel layer makes through it.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"
#include "panelobj.h"
#include "color.h"

struct ScaleTickRec;

// One marker of a scale: a value (data units, like the ends) and the colour a colour ramp
// shows there. A scale keeps its markers sorted by value.
struct MG_PACKED ScaleMarker {
  double value;
  uInt32 colour;
};
static_assert(sizeof(ScaleMarker) == 12 && offsetof(ScaleMarker, colour) == 8);

// A scale's value mapping: one data-space item of a built-in cluster type, at the scale
// object's data offset. Values are data values (before multiplier and offset); pixels i16.
struct MG_PACKED ScaleMap {
  double firstValue;  // shown at the first pixel
  double lastValue;   // shown at the last pixel
  double start;       // the first tick at or above the smaller end
  double increment;
  double fineStep;
  double multiplier;  // displayed = value x multiplier + offset
  double offset;
  double startAngle;  // rotary scales, radians
  double angleSpan;
  int16 centreV;  // rotary scales
  int16 centreH;
  int16 radius;
  int16 firstPixel;
  int16 lastPixel;
  int16 kind;       // 0 linear, else logarithmic
  uInt32 lowColor;  // colour ramps
  uInt32 highColor;
  Handle markers;  // {i32 count, ScaleMarker...}
};
static_assert(sizeof(ScaleMap) == 96);
static_assert(offsetof(ScaleMap, centreV) == 72 && offsetof(ScaleMap, firstPixel) == 78 &&
              offsetof(ScaleMap, lastPixel) == 80 && offsetof(ScaleMap, kind) == 82 &&
              offsetof(ScaleMap, lowColor) == 84 && offsetof(ScaleMap, markers) == 92);

// Scale flags: a rotary scale (knob, dial); a linear scale laid out along the horizontal axis,
// whose pixels grow with the values where a vertical scale's (growing downwards) run against them.
constexpr uInt32 kScaleRotary = 0x10000;
constexpr uInt32 kScaleHorizontal = 0x200000;
// The markers carry colours (colour ramps); the ramp steps from marker to marker instead of
// interpolating; an intensity plot's colour scale takes its colours from its owner's table.
constexpr uInt32 kScaleColorMarkers = 0x40000;
constexpr uInt32 kScaleNoInterpolation = 0x80000;
constexpr uInt32 kScaleOwnerColorTable = 0x100000;
// Parts of a scale besides its label and ticks: the colour ramp and the colour boxes below
// and above its range.
constexpr int16 kPartColorRamp = 69, kPartLowColorBox = 8012, kPartHighColorBox = 8013;

// The scale's view of a transaction's reply while one of its labels, ticks or markers is
// dragged: the key view's event (whose code is the drag's phase) and tracked word, which a
// text-label drag turns into the index of the text item under the pointer; the drag's mode
// (1 a value, 2 a text label), the tick index being dragged and a rotary drag's angle step.
// The pop-up view's word36 is the tick index the pop-up click hit (-1 none, -2 another part).
struct MG_PACKED ObjReplyScaleDrag {
  WEvent event;
  uInt32 owner, selStart, selEnd;
  Handle text;
  uInt32 stringIndex;
  int16 dragMode;
  int16 dragIndex;
  double angleStep;
};
static_assert(offsetof(ObjReplyScaleDrag, stringIndex) == offsetof(ObjReplyKey, tracked) &&
              offsetof(ObjReplyScaleDrag, dragMode) == 60 && offsetof(ObjReplyScaleDrag, angleStep) == 64 &&
              sizeof(ObjReplyScaleDrag) <= sizeof(ObjReply::words));
inline ObjReplyScaleDrag* ScaleDragView(ObjReply* reply) { return reinterpret_cast<ObjReplyScaleDrag*>(reply->words); }
constexpr int16 kScaleDragValue = 1, kScaleDragTextLabel = 2;
// Control flag: the control's display follows a scale object of its own.
constexpr uInt32 kObjShowsScale = 0x100000;

extern "C" {
// The scale map of a scale object inside the panel's data space; null when the scale's offset
// does not leave room for a whole map (a debug line says so). Valid until the data space moves.
ScaleMap* ScaleMapOf(ObjHeap heap, ObjID scale);
// The ends of the object's scale part (17): the values at the first and last pixel and the two
// pixels, each output optional. 0 without a scale part or map; else 1 when the pixel order and
// the value order agree, the opposite for a horizontal scale (flag 0x200000).
int32 GetScaleLimits(ObjHeap heap, ObjID obj, double* firstValue, double* lastValue, int16* firstPixel,
                     int16* lastPixel);
// For a part of a Slide, Knob or Color Ramp that shows its scale (flag 0x100000), the scale
// object that part 12 of the control's part 8001 is; 0 otherwise.
ObjID GetDisplayScaleObj(ObjHeap heap, ObjID part);

// Rotary scales, through the ScaleMap at mapOffset in the panel's data space. The value (numeric
// type typeCode, bit 0x10 ignored) held between the end values, to its point on the arc of the
// radius (0: the map's radius); equal end values give the arc's start.
void ValueToArcPoint(ObjHeap heap, uInt32 mapOffset, int32 typeCode, int32 radius, const void* value, Point* point);
// The angle of the point around the arc's centre, 0 <= angle < 2 pi (0 for the centre itself).
void PointToAngle(ObjHeap heap, uInt32 mapOffset, Point point, double* angle);
// The value the arc shows at the angle (a point of the gap goes to the nearer end), converted to
// typeCode; equal end values give the first-pixel value.
void AngleToValue(ObjHeap heap, uInt32 mapOffset, int32 typeCode, double angle, void* value);
// The quadrant of p around the centre: 1 right (or level) and above, 2 left and above or level,
// 3 left and below, 4 right (or level) and below or level.
int16 PtQuadrant(Point p, Point centre);

// Draws a scale (oDraw; data: the address of the multi-label whose items are the owner's text
// labels, or 0): its other parts, the arc of a rotary scale with line ticks, then the labels and
// ticks at every position of the tick walk.
int32 ScaleODrawMethod(ObjHeap heap, ObjID scale, void* data, ObjID siblings, int32 mode);

// One step of operating a slide's slider (a knob goes to KnobTrackToValue) during a press (the
// reply's event: mouse down, move or idle; others do nothing): a press on the frame (8) or a fill
// (31) becomes a press on the current needle (23), recorded in the frame (next object, its index
// in the parts list) and the reply; the pointer along the scale, held to its pixel span, becomes
// the current needle's value in data. 1 when the value changed (and its range was checked).
int32 SlideTrackToValue(ObjHeap heap, ObjID slide, ObjPathFrame* frame, ObjReply* reply, void* data);
// The knob's needle follows the pointer's angle: relative to where the press grabbed it, or
// jumping to the pointer with the knob's flag 0x1000000. 1 when the value changed.
int32 KnobTrackToValue(ObjHeap heap, ObjID knob, ObjPathFrame* frame, ObjReply* reply, void* data);

// The Scale class's methods of its own: oEvent, oDoit, oSelect, oGetData (the colour boxes'
// colour words) and oPopup.
int32 ScaleOEventMethod(ObjHeap heap, ObjID scale, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 ScaleODoitMethod(ObjHeap heap, ObjID scale, ObjPathFrame* frame, int32 command, ObjReply* reply);
uInt32 ScaleOSelMsgMethod(ObjHeap heap, ObjID scale, int32 sub, ObjReply* record);
int32 ScaleODataLocMethod(ObjHeap heap, ObjID scale, ObjID part, int32 ignored, Handle* flag);
uInt32 ScaleOPopupMethod(ObjHeap heap, ObjID scale, ObjReply* reply);

// The label (27) or tick (40 major, 45 minor) under the point, its tick index in *index; 0 with
// *index -1 for none. Leaves the scale's label and tick parts at the position hit.
int32 ScaleHitTest(ObjHeap heap, ObjID scale, Point where, Handle labels, int32* index);
// A label's and a tick's share of the scale's event: the part's answer, turned into a drag of
// the text label (owners with text items), a start of editing, or the cursor of a tick.
int32 ScaleLabelEvent(ObjHeap heap, ObjID scale, ObjID label, int32 tick, ObjEvent* event, ObjPathFrame* frame,
                      ObjReply* reply, Handle labels);
int32 ScaleTickEvent(ObjHeap heap, ObjID scale, ObjID tickPart, int32 tick, ObjEvent* event, ObjPathFrame* frame,
                     ObjReply* reply, Handle labels);
// The scale's style 1..9: read into *style (newStyle null), or *newStyle applied (1; 0 for a
// style outside 1..9, nothing changed).
int32 GetScaleStyle(ObjHeap heap, ObjID scale, int32* style, int32* newStyle);
// 0 when the scale counts its owner's data points (the X scale of intensity graphs and charts,
// the Y scale of intensity charts), 1 when it shows values.
int32 IsValueScale(ObjHeap heap, ObjID scale);
// The text items a slide, knob or colour ramp that shows text items gives its scale; 0 for
// other owners or when the owner lacks its text display or item texts.
Handle GetScaleTextLabels(ObjHeap heap, ObjID scale);

// ---- Markers ----
// Resizes the marker array to n records (a new array when there is none) and stores the count.
[[nodiscard]] MgErr ResizeScaleMarkers(ScaleMap* map, int32 n);
// Adds a marker at the value (its colour from the ramp on colour scales), in order: 0x280, or
// 0x10 with the markers unchanged when the array cannot grow.
uInt32 AddScaleMarker(ObjHeap heap, ObjID scale, double* value);
// Removes the marker of the tick index (>= 2): 0x280; 0 for an index that names none.
uInt32 DeleteScaleMarker(ObjHeap heap, ObjID scale, int32 which);
// Doubles the record the tick index names (an end: the last or first record): the tick index
// of the copy to drag on, -5 when the array cannot grow.
int32 DuplicateScaleMarker(ScaleMap* map, int32 which);
// Sorts the whole array by value, then the range follows the first and last (unless the colours
// come from the owner's table): SetScaleRange's answer, or 0.
int32 SortScaleMarkers(ObjHeap heap, ObjID scale);
int32 CompareMarkerValues(const void* a, const void* b);
// Stretches the markers from their own span onto the scale's range; markers without a span
// (one marker, equal values) stay as they are.
void RescaleScaleMarkers(ObjHeap heap, ObjID scale);
// The marker whose colour the colour pop-up of "Marker Color" changes (one pop-up at a time).
struct ScaleMarkerColorData {
  ObjHeap heap;
  ObjID scale;
  int32 tick;
};
extern ScaleMarkerColorData gScaleMarkerColor;
// The colour pop-up's callback of "Marker Color" (data: the address of gScaleMarkerColor).
int32 MarkerColorProc(RGBColor colour, RGBColor ignored, uInt32 flags, uInt32 data);
// One step of a drag of a label, tick or marker started by the scale's event (command 14).
uInt32 DragScaleValue(ObjHeap heap, ObjID scale, ObjReply* reply);
// Every text display (8001) of the object takes the items of the one of the ordinal; each one's
// item texts are rebuilt and redrawn.
void MarkScaleTextParts(ObjHeap heap, ObjID obj, int32 ordinal);
}

// The name the format code routines know the value-scale test by.
inline constexpr auto& GetScaleFormatCode = IsValueScale;

extern "C" {
// The marker record a tick index names: 0 the last record (the maximum end), 1 the first (the
// minimum end), n >= 2 record n - 2; null when that record does not exist. Index 0 and 1 are for
// scales whose ends are markers (flag 0x40000): elsewhere they are an internal failure.
ScaleMarker* GetScaleMarkerData(ObjHeap heap, ObjID scale, int32 which);
// After the value of the record at the tick index changed, moves it to its place in the sorted
// records; its new tick index (the index as given with fewer than 2 records).
int32 SortNewScaleMarker(ScaleMap* map, int32 which);
}
// The name the scale setter knows the marker sort by.
inline constexpr auto& ResortScaleMarker = SortNewScaleMarker;
