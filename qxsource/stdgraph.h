// Graph and chart objects: the words of a Graph/Chart object and the chart history record that
// code outside the graph layer reads.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

// Byte offsets in a Graph/Chart object (100 bytes, after the 40-byte control extension).
constexpr int32 kGraphHistoryTypeID = 40;    // u32 TypeID of the chart history type
constexpr int32 kGraphRunRecordOffset = 44;  // u32 data-space offset of the GraphRunRecord
constexpr int32 kGraphHistoryOffset = 52;    // u32 data-space offset of the ChartHistory
constexpr int32 kGraphKindOffset = 98;       // i16 GraphKind

// GraphKind: 0 and 201 XY graphs, 1 and 2 waveform graphs, 3 and 4 intensity graphs, 101 to 103
// charts and 104 to 106 intensity charts (update modes 2, 1, 0).
constexpr int16 kGraphKindFirstChart = 101;
constexpr int16 kGraphKindLastChart = 199;
constexpr int16 kGraphKindFirstIntensityChart = 104;
constexpr int16 kGraphKindLastIntensityChart = 106;

// A chart whose history is the circular buffer of ChartHistory: kinds 101 to 199 but the
// intensity charts.
constexpr bool ChartKindHasHistory(int16 kind) {
  return kind >= kGraphKindFirstChart && kind <= kGraphKindLastChart &&
         (kind < kGraphKindFirstIntensityChart || kind > kGraphKindLastIntensityChart);
}

// The chart's history record in the VI's main data space: the number of points written and the
// history array, whose first dimension is the capacity of the circular history ({capacity} or
// {capacity, row length}).
struct MG_PACKED ChartHistory {
  int32 written;
  uInt8 filler4[8];
  Handle history;
};
static_assert(offsetof(ChartHistory, written) == 0 && offsetof(ChartHistory, history) == 12);

extern "C" {
// 1 + the highest ordinal among the graph's shown plot areas (part 28), 0 when there is none.
int32 CountGraphPlots(ObjHeap heap, ObjID graph);
// The precision half of a numeric format code: the code of the same format kind with the
// precision (binary, octal and hexadecimal keep theirs; a time-and-date code keeps its flags and
// takes at most 3), and the precision of a code. A stored code of no format kind answers 0 (and
// keeps the code) with a debug line.
int16 FormatCodeWithPrecision(int32 precision, int32 code);
int32 FormatCodePrecision(int32 code);
}
// The digit count of a format code, as the scale setters name it.
inline constexpr auto& FormatDigits = FormatCodePrecision;
