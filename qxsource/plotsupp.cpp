// Plot data layouts (see plotsupp.h).
#include "plotsupp.h"

#include <cstring>

#include "dbgtools.h"
#include "objlist.h"
#include "panelobj.h"
#include "stdgraph.h"

namespace {

constexpr uInt8 kCodeArray = 0x40, kCodeCluster = 0x50;
constexpr int32 kGraphObjectSize = 100;

int32 Word(const TypeDescriptor* td, int32 at) {
  int16 v;
  std::memcpy(&v, reinterpret_cast<const uInt8*>(td) + at, 2);
  return v;
}

// The descriptor at the byte offset inside the enclosing one, or null when its head or its own
// size runs past the enclosing size.
const TypeDescriptor* Inside(const TypeDescriptor* outer, int32 at) {
  const int32 limit = uInt16(outer->size);
  if (at < 0 || at + kTDHeadSize > limit) return nullptr;
  const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(outer) + at);
  const int32 size = uInt16(td->size);
  return size >= kTDHeadSize && at + size <= limit ? td : nullptr;
}

// The dimension count of an array descriptor (-1 for anything else) and its element.
int32 Dims(const TypeDescriptor* td) {
  if (td == nullptr || td->code != kCodeArray || uInt16(td->size) < kTDMembersOffset) return -1;
  return Word(td, kTDHeadSize);
}
const TypeDescriptor* Element(const TypeDescriptor* td) {
  const int32 dims = Dims(td);
  return dims < 0 ? nullptr : Inside(td, kTDMembersOffset + 4 * dims);
}

// The member count of a cluster descriptor (-1 for anything else) and its member k.
int32 Members(const TypeDescriptor* td) {
  if (td == nullptr || td->code != kCodeCluster || uInt16(td->size) < kTDMembersOffset) return -1;
  return Word(td, kTDHeadSize);
}
const TypeDescriptor* Member(const TypeDescriptor* td, int32 k) {
  if (k < 0 || k >= Members(td)) return nullptr;
  int32 at = kTDMembersOffset;
  for (int32 i = 0;; ++i) {
    const TypeDescriptor* m = Inside(td, at);
    if (m == nullptr || i == k) return m;
    at += uInt16(m->size);
  }
}

bool PlotNumeric(const TypeDescriptor* td) { return td != nullptr && IsPlotNumericCode(td->code); }
bool ClusterOf(const TypeDescriptor* td, int32 n) { return Members(td) == n; }

// A cluster whose members are all plot numerics.
bool NumericCluster(const TypeDescriptor* td) {
  const int32 n = Members(td);
  return n >= 0 && AreMembersNumeric(td, n);
}

// {x0, dx, ...}: the unit check of the first two members. Both without a unit pass; both with
// one pass when they are the same unit.
bool UnitsAgree(const TypeDescriptor* x0, const TypeDescriptor* dx) {
  const auto hasUnit = [](const TypeDescriptor* t) { return t->code >= 25 && t->code <= 30; };
  if (hasUnit(x0) != hasUnit(dx)) return false;
  if (!hasUnit(x0)) return true;
  if (uInt16(dx->size) < kTDMembersOffset) return false;
  const int32 bytes = Word(dx, kTDHeadSize) * 4 + 2;
  if (bytes < 2 || kTDHeadSize + bytes > uInt16(x0->size) || kTDHeadSize + bytes > uInt16(dx->size)) return false;
  return std::memcmp(reinterpret_cast<const uInt8*>(x0) + kTDHeadSize, reinterpret_cast<const uInt8*>(dx) + kTDHeadSize,
                     size_t(bytes)) == 0;
}

// {x0, dx, Y} of plot numerics x0 and dx: the third member's layout (10, 12, 13) or 0.
uInt8 WaveformCluster(const TypeDescriptor* c) {
  if (!ClusterOf(c, 3)) return kPlotNone;
  const TypeDescriptor *x0 = Member(c, 0), *dx = Member(c, 1), *y = Member(c, 2);
  if (!PlotNumeric(x0) || !PlotNumeric(dx) || y == nullptr) return kPlotNone;
  uInt8 layout = kPlotNone;
  if (IsNumericArray1D(y)) layout = kPlotWaveform;
  else if (Dims(y) == 1 && ClusterOf(Element(y), 1) && IsNumericArray1D(Member(Element(y), 0)))
    layout = kPlotWaveformArrays;
  else if (IsNumericArray2D(y)) layout = kPlotWaveform2D;
  return layout != kPlotNone && UnitsAgree(x0, dx) ? layout : uInt8(kPlotNone);
}

}  // namespace

extern "C" {

int32 IsPlotNumericCode(int32 code) {
  const int32 c = code & 0xFF;
  return (c >= 1 && c <= 11) || (c >= 25 && c <= 27);
}

int32 IsNumericArray1D(const TypeDescriptor* td) { return Dims(td) == 1 && PlotNumeric(Element(td)); }
int32 IsNumericArray2D(const TypeDescriptor* td) { return Dims(td) == 2 && PlotNumeric(Element(td)); }

int32 AreMembersNumeric(const TypeDescriptor* cluster, int32 n) {
  if (n == 0) return 0;
  if (n < 0) return 1;
  for (int32 k = 0; k < n; ++k)
    if (!PlotNumeric(Member(cluster, k))) return 0;
  return 1;
}

uInt8 GetPlotDataInfo(ObjHeap heap, ObjID graph, const TypeDescriptor** desc) {
  if (desc == nullptr) {
    (void)MG_FAILURE("GetPlotDataInfo: no descriptor address");
    return kPlotNone;
  }
  const TypeDescriptor* d = *desc;
  if (d == nullptr || uInt16(d->size) < kTDHeadSize || !ObjIDInUse(heap, graph, kGraphObjectSize)) return kPlotNone;
  int16 kind;
  std::memcpy(&kind, reinterpret_cast<const uInt8*>(PanelObj<PanelObjHeader>(heap, graph)) + kGraphKindOffset, 2);
  const auto answer = [&](uInt8 layout, const TypeDescriptor* anchor) {
    *desc = layout != kPlotNone && anchor != nullptr ? anchor : d;
    return layout;
  };

  if (kind >= kGraphKindFirstIntensityChart && kind <= kGraphKindLastIntensityChart)
    return IsNumericArray2D(d) ? answer(kPlotIntensityChart, Element(d)) : answer(kPlotNone, nullptr);

  if (kind >= kGraphKindFirstChart && kind <= kGraphKindLastChart) {
    const bool array = Dims(d) == 1;
    const TypeDescriptor* e = array ? Element(d) : d;
    if (e == nullptr) return answer(kPlotNone, nullptr);
    if (PlotNumeric(e)) return answer(array ? kPlotChartArray : kPlotChartScalar, e);
    if (NumericCluster(e)) return answer(array ? kPlotChartClusters : kPlotChartCluster, e);
    if (IsNumericArray2D(e)) return answer(kPlotChart2D, Element(e));
    return answer(kPlotNone, nullptr);
  }

  if (kind == 0 || kind == 201) {
    if (Dims(d) == 1) {
      const TypeDescriptor* c = Element(d);
      const int32 n = Members(c);
      if (n < 0) return answer(kPlotNone, nullptr);
      if (AreMembersNumeric(c, n)) return answer(n == 2 ? kPlotXYPoints : kPlotNone, c);
      if (n == 1) {
        const TypeDescriptor* inner = Member(c, 0);
        const TypeDescriptor* xy = Dims(inner) == 1 ? Element(inner) : nullptr;
        if (ClusterOf(xy, 2) && AreMembersNumeric(xy, 2)) return answer(kPlotXYPlots, xy);
      } else if (n == 2 && IsNumericArray1D(Member(c, 0)) && IsNumericArray1D(Member(c, 1))) {
        return answer(kPlotXYArrayPlots, Member(c, 0));
      }
      return answer(kPlotNone, nullptr);
    }
    if (ClusterOf(d, 2) && IsNumericArray1D(Member(d, 0)) && IsNumericArray1D(Member(d, 1)))
      return answer(kPlotXYArrays, Member(d, 0));
    return answer(kPlotNone, nullptr);
  }

  if (kind == 3 || kind == 4)
    return IsNumericArray2D(d) ? answer(kPlotIntensity, Element(d)) : answer(kPlotNone, nullptr);

  // Waveform graphs.
  if (IsNumericArray2D(d)) return answer(kPlot2DArray, Element(d));
  if (Dims(d) == 1) {
    const TypeDescriptor* e = Element(d);
    if (PlotNumeric(e)) return answer(kPlotArray, e);
    if (NumericCluster(e)) return answer(kPlotNone, nullptr);
    if (ClusterOf(e, 1) && IsNumericArray1D(Member(e, 0))) return answer(kPlotArrayOfArrays, e);
    if (ClusterOf(e, 3) && WaveformCluster(e) == kPlotWaveform) return answer(kPlotWaveforms, e);
    return answer(kPlotNone, nullptr);
  }
  const uInt8 layout = WaveformCluster(d);
  return answer(layout, Member(d, 0));
}

}  // extern "C"
