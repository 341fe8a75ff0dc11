// The tick walk of scales (the positions of ends, ticks and labels, and their bounds), and the
// fit of a numeric display's text part to its format code: a time-and-date format that
// shows both the time and the date takes two lines, every other format one.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

#include <cstddef>

extern "C" {
// Stores the numeric's format code and refits its text part, when the code differs.
void SetPartFormatCode(ObjHeap heap, ObjID obj, int16 code);
// Refits the numeric's text part (10) to its format code; nothing without that part.
void FitPartToFormat(ObjHeap heap, ObjID obj);
// The low four bits of the text part's mode for the format code (2 for time and date).
void SetTextModeForFormat(ObjHeap heap, ObjID part, int16 code);
}

// ---- The tick walk ----
// One position of a scale that the walk hands to its callback.
struct MG_PACKED ScaleTickRec {
  int32 index;   // 0 the upper end, 1 the lower end, 2.. interior majors (a minor: the major below)
  uInt32 word1;  // the caller's first word
  int16 pixel;   // along a straight scale
  uInt16 flags;  // kTick*
  ObjID majorPart, minorPart, labelPart;
  uInt32 word2, word3;  // the caller's second and third words
  double sine, cosine;  // of the tick's angle on a rotary scale
};
static_assert(sizeof(ScaleTickRec) == 48 && offsetof(ScaleTickRec, pixel) == 8 &&
              offsetof(ScaleTickRec, majorPart) == 12 && offsetof(ScaleTickRec, word2) == 24 &&
              offsetof(ScaleTickRec, sine) == 32);

constexpr uInt16 kTickMinor = 1, kTickLabel = 2, kTickMark = 4;
// Walk modes: positions only (no part moved), drawing; 4, 8, 0x10 replace the scale's tick kinds
// by end ticks, interior ticks and minor ticks.
constexpr uInt32 kWalkPositionsOnly = 0x1, kWalkDrawing = 0x2, kWalkEndTicks = 0x4, kWalkInteriorTicks = 0x8,
                 kWalkMinorTicks = 0x10;
// Scale flags of the labels and ticks it shows.
constexpr uInt32 kScaleMarkerSpacing = 0x20000, kScaleEndLabels = 0x1000000, kScaleEndTicks = 0x2000000,
                 kScaleInteriorLabels = 0x4000000, kScaleInteriorTicks = 0x8000000, kScaleMinorTicks = 0x10000000;
// The parts of a scale the walk moves.
constexpr int16 kPartMajorTick = 40, kPartMinorTick = 45;

struct ScaleMap;
using ScaleTickProc = uInt32 (*)(ObjHeap heap, ObjID scale, ScaleTickRec* rec);

extern "C" {
// Comparisons with a relative tolerance of 1e-13 (absolute against zero).
int32 NearlyEqual(double a, double b);
int32 DefinitelyGreater(double a, double b);
int32 GreaterOrNearlyEqual(double a, double b);

// Walks every end, major tick, label and minor tick of the scale in order (upper end, lower
// end, interior majors upwards with the minors after each), placing the label and tick parts at
// each unless the mode says positions only, and calls proc at each; the first nonzero answer
// ends the walk and is returned, else 0. labels: a StrList of text labels or 0.
uInt32 ComputeScaleTicks(ObjHeap heap, ObjID scale, ScaleTickProc proc, uInt32 word2, uInt32 word3, uInt32 mode,
                         uInt32 word1, Handle labels);
// Moves a tick part to the record's position; its radial extent (across a straight scale).
double PlaceScaleTick(ObjHeap heap, ObjID tickPart, ScaleTickRec* rec, const ScaleMap* map, uInt32 scaleFlags);
// The union of the scale's tick rectangles and, unless ticksOnly, of its shown labels.
void CalcScaleLabelBounds(ObjHeap heap, ObjID scale, Rect* out, int32 ticksOnly);
// The bounds of a rotary scale's arc.
void RotaryArcBounds(const ScaleMap* map, Rect* out);
// Recounts the major ticks, stores the tick-and-label bounds and makes the scale's rectangle
// their union with its other parts; the scale's rectangle (null for a broken scale).
Rect* RecalcScaleLayout(ObjHeap heap, ObjID scale);
// How many labels of the size of one label fit along the scale (around its arc when rotary);
// at least 2. An auto-sized label part is measured with the two ends formatted as labels.
int32 GetScaleLabelCapacity(ObjHeap heap, ObjID scale, int32 rotary);
// Callbacks: counts majors into the scale; joins tick and label rectangles into the Rect at word3.
uInt32 CountMajorTicksProc(ObjHeap heap, ObjID scale, ScaleTickRec* rec);
uInt32 UnionTickBoundsProc(ObjHeap heap, ObjID scale, ScaleTickRec* rec);
}

// The name the scale setters know the label capacity by.
inline constexpr auto& ScaleMaxLabelCount = GetScaleLabelCapacity;

// ---- Ranges and grid lines ----
// The scale flag that widens every new range to whole increments.
constexpr uInt32 kScaleLooseFit = 0x40000000;

extern "C" {
// Sets the scale's range to the two values (either order): a value that is not finite keeps the
// stored end, equal values are widened, a loose-fit scale is widened to whole increments, then
// the increment, the repair of a range with too many ticks and the layout follow. 1 when the ends
// were rewritten; 0 (nothing done) for the same range unless forced. Never fails.
int32 SetScaleRange(ObjHeap heap, ObjID scale, double first, double second, int32 noFit, int32 force);
// Widens *lo down and *hi up to whole increments of the map (powers of the increment on a
// logarithmic scale); 1 when hi had to be rounded up. Needs lo < hi; an increment that cannot
// step (0, not finite, a ratio not above 1) or ends a logarithmic scale cannot show leave both.
int32 FitRangeToIncrement(double* lo, double* hi, const ScaleMap* map);
// Tick-walk callback of a graph's grid: a line across the plot rectangle (word3) at each
// position, in the grid colour (word1) for majors, a lighter shade or the grey pen for minors;
// word2 is a point whose h half offsets the lines horizontally.
uInt32 DrawScaleGridLine(ObjHeap heap, ObjID scale, ScaleTickRec* rec);
// A slide showing text items gets the range 0 .. items - 1 (at least 1); 0x80.
int32 SetRingScaleRange(ObjHeap heap, ObjID slide);
// The text labels the scale's owner gives (oGetData with the shown-value selector), 0 for none.
Handle ScaleOwnerTextLabels(ObjHeap heap, ObjID scale);
}
