// Attributes of graphs and charts from compiled code: the dispatchers of the four graph kinds
// (numbered by kind), the chart history in both directions, and the blocks they share with the
// slide, knob and colour-ramp levels: the scale cluster, a graph's scale block, the active plot
// and the colour scale.
#pragma once

#include "attrsupp.h"
#include "datatype.h"
#include "objheap.h"

struct ScaleMap;

// Result flags of the attribute handlers.
constexpr uInt32 kAttrNoMemory = 0x10, kAttrRelayout = 0x80, kAttrColorChanged = 0x100, kAttrRangeChanged = 0x200,
                 kAttrHandled = 0x10000, kAttrInvalidated = 0x20000;

constexpr int32 kCursorAttrCount = 16;

extern "C" {
// The level handlers of graphs (kinds 0..2, 200, 201), charts (101..103), intensity graphs (3, 4)
// and intensity charts (104..106), with the index rebased to their level.
uInt32 graphattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 chartattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 igraphattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
uInt32 ichartattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);
// The cursors of graphs of kinds up to 100: the sixteen attributes after the graph level's.
uInt32 cursattr(ObjHeap heap, ObjID id, ObjAttrRequest* req);

// Invalidates the graph's plots (nothing while it or an owner is hidden): 0x10000 when hidden,
// else 0x30000.
uInt32 RedrawGraphPlots(ObjHeap heap, ObjID graph, int32 drawNow, int32 hidden, int32 deferred);
// Grid colours {X, Y} (member 0 both, 1 X, 2 Y) from the caller's value.
uInt32 SetGridColors(ObjHeap heap, ObjID graph, int32 member, const TypeDescriptor* td, Ptr data, ObjAttrRequest* req);
// The intensity record's colour table from an array of u32 (at most 256 read): 1 when it changed.
int32 SetIntensityColorArray(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data);
// A chart's history from a 1-D array of its element type (the last capacity points kept, the X
// scale moved to end at the newest point); the history into the caller's array, oldest first.
uInt32 SetChartHistory(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, ObjAttrRequest* req);
uInt32 ReadChartHistory(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data);
// Invalidates plot row's legend name (mask 1) and symbol (mask 2) rectangles while the legend is
// shown in a window.
void InvalLegendRow(ObjHeap heap, ObjID graph, int32 plot, int32 mask);

// The scale cluster (member 0 the whole, 1..11) of the object's scale part.
uInt32 GetScaleAttr(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, int32 member, const TypeDescriptor* td,
                    Ptr data);
uInt32 SetScaleAttr(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, int32 member, const TypeDescriptor* td,
                    Ptr data);
// A graph's scale block (member 0 the whole, 1 autoscale, 2..4 offset and multiplier, 5..15 the
// scale cluster) of part 18, 19 or 68.
uInt32 GetGraphScaleAttr(ObjHeap heap, ObjID graph, int32 member, const TypeDescriptor* td, Ptr data, int32 partId,
                         int32 ordinal);
uInt32 SetGraphScaleAttr(ObjHeap heap, ObjID graph, int32 member, const TypeDescriptor* td, Ptr data, int32 partId,
                         int32 ordinal, int32 drawNow, int32 hidden, int32 deferred);
// The active plot's block (0 index, 1 name, 2..10 the looks) of plot record `plot`.
uInt32 GetActivePlotAttr(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 member, int32 plot);
uInt32 SetActivePlotAttr(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 member, int32 plot,
                         int32 drawNow, int32 hidden, int32 deferred);
// A colour scale's block (part 68 of intensity kinds, part 17 of a colour ramp): interpolation,
// low and high colour, markers, then the scale block (68) or scale cluster (17).
uInt32 GetGraphPartAttr(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, int32 member, const TypeDescriptor* td,
                        Ptr data);
uInt32 SetGraphPartAttr(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, int32 member, const TypeDescriptor* td,
                        Ptr data, int32 hidden, int32 deferred);
// The displayed range of a map (each output may be null).
void GetScaleDisplayRange(const ScaleMap* map, double* minimum, double* maximum);
// Whether the scale shows its values against its natural direction.
int32 ScaleIsInverted(const ScaleMap* map, uInt32 partFlags);
}
