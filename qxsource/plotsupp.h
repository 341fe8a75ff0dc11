// Plot data layouts: a graph's or chart's data type reduced to the one number (0..18) that plot
// drawing, clearing, autoscaling and the cursors switch on, with the sub-descriptor their walk of
// the data starts from.
#pragma once

#include "datatype.h"
#include "mgdefs.h"
#include "objheap.h"

// The shapes of graph data. 0: not plottable by the object.
enum PlotDataLayout : uInt8 {
  kPlotNone = 0,
  kPlotChartScalar = 1,      // one value (waveform chart)
  kPlotChartCluster = 2,     // a cluster of values, one per plot (waveform chart)
  kPlotArray = 3,            // a 1-D array: one plot
  kPlotArrayOfArrays = 4,    // a 1-D array of clusters of one 1-D array: a plot each
  kPlot2DArray = 5,          // rows (kind 2: columns) are plots
  kPlotXYPoints = 6,         // a 1-D array of {x, y}
  kPlotXYPlots = 7,          // a 1-D array of clusters of one 1-D array of {x, y}
  kPlotXYArrays = 8,         // {x array, y array}
  kPlotXYArrayPlots = 9,     // a 1-D array of {x array, y array}
  kPlotWaveform = 10,        // {x0, dx, 1-D array}
  kPlotWaveforms = 11,       // a 1-D array of {x0, dx, 1-D array}
  kPlotWaveformArrays = 12,  // {x0, dx, 1-D array of clusters of one 1-D array}
  kPlotWaveform2D = 13,      // {x0, dx, 2-D array}
  kPlotIntensityChart = 14,  // a 2-D array of z (intensity chart)
  kPlotChartArray = 15,      // a 1-D array, each element a new point (waveform chart)
  kPlotChartClusters = 16,   // a 1-D array of clusters, member p of plot p (waveform chart)
  kPlotIntensity = 17,       // a 2-D array of z (intensity graph)
  kPlotChart2D = 18,         // a 2-D array, one row per point, columns are plots (waveform chart)
};

extern "C" {
// True when the low byte of code (the type code) is a plot numeric: 1..11 or 25..27.
int32 IsPlotNumericCode(int32 code);
// True for an array of one (two) dimensions whose element is plot numeric.
int32 IsNumericArray1D(const TypeDescriptor* td);
int32 IsNumericArray2D(const TypeDescriptor* td);
// False for n = 0, true for n < 0, else true when the first n members of the cluster are plot
// numerics (a member that does not lie inside the cluster is not).
int32 AreMembersNumeric(const TypeDescriptor* cluster, int32 n);
// The layout of the graph's data of the descriptor at *desc by the graph's kind; *desc becomes
// the anchor descriptor (the descriptor itself when the result is 0). Only the kind and the
// descriptor are read; a member is looked for only inside the size of its array or cluster.
uInt8 GetPlotDataInfo(ObjHeap heap, ObjID graph, const TypeDescriptor** desc);
}
