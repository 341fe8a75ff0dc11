// Attributes of graphs, charts and scales on the loaded graphs of graphs.json and the slides and
// colour ramp of scaleops.json: the numbering of every kind, each attribute read and written
// with its result flags and reply part, the scale edge cases, the active plot, the chart history
// in both directions, the colour scales, and requests that must change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "attrsupp.h"
#include "grafattr.h"
#include "graphcr2.h"
#include "graphvi.h"
#include "oheapmgr.h"
#include "plotsup2.h"
#include "plotsup3.h"
#include "scalesup.h"
#include "support.h"

namespace {

using Bytes = std::vector<uInt8>;

Bytes Num(uInt8 code) { return {4, 0, code, 0}; }
Bytes Cluster(const std::vector<Bytes>& members) {
  Bytes d{0, 0, kTDCluster, 0, uInt8(members.size()), 0};
  for (const Bytes& m : members) d.insert(d.end(), m.begin(), m.end());
  d[0] = uInt8(d.size());
  d[1] = uInt8(d.size() >> 8);
  return d;
}
Bytes Array(const Bytes& elem, int32 dims = 1) {
  // The header, then each dimension's size -1 (variable), then the element.
  Bytes d(6 + 4 * size_t(dims), 0xFF);
  const uInt8 head[] = {0, 0, kTDArray, 0, uInt8(dims), 0};
  std::copy(std::begin(head), std::end(head), d.begin());
  d.insert(d.end(), elem.begin(), elem.end());
  d[0] = uInt8(d.size());
  return d;
}
const Bytes kStr{8, 0, kTDString, 0, 0xFF, 0xFF, 0xFF, 0xFF};
// A cursor's attributes: name, colour, cursor style, point style, show name, allow drag, lock
// style, plot, data index, position {x, y}.
Bytes CursorInfo() {
  const Bytes u8 = Num(kTDU8), dbl = Num(kTDDbl), b = Num(kTDBoolean);
  return Cluster({kStr, Num(kTDU32), u8, u8, b, b, Num(kTDU32), Num(kTDU32), Num(kTDI32), Cluster({dbl, dbl})});
}
struct MG_PACKED CursorInfoValue {
  Handle name;
  uInt32 colour;
  uInt8 style, point;
  uInt16 show, allowDrag;
  uInt32 lock, plot;
  int32 index;
  double x, y;
};
static_assert(sizeof(CursorInfoValue) == 42);

// The caller's descriptors, each at its offset in one block.
enum D {
  dBool,
  dU8,
  dI8,
  dI16,
  dI32,
  dU32,
  dDbl,
  dExt,
  dPairU32,
  dPairDbl,
  dString,
  dArrU32,
  dArrDbl,
  dMarkers,
  dScale,
  dGScale,
  dPlot,
  dRange,
  dFmt,
  dPoints,
  dPoints2D,
  dArrI32,
  dI64,
  dU16,
  dU64,
  dSgl,
  dCursorInfo,
  dCursorList,
  dCursorInfo9,  // one member short
  dCursorBadName,
  dDescCount
};
std::vector<Bytes> Descs() {
  const Bytes u8 = Num(kTDU8), dbl = Num(kTDDbl), b = Num(kTDBoolean);
  const Bytes scale = Cluster({u8, Cluster({u8, u8}), Cluster({dbl, dbl, dbl}), b, u8, b});
  return {b,
          u8,
          Num(kTDI8),
          Num(kTDI16),
          Num(kTDI32),
          Num(kTDU32),
          dbl,
          Num(kTDExt),
          Cluster({Num(kTDU32), Num(kTDU32)}),
          Cluster({dbl, dbl}),
          kStr,
          Array(Num(kTDU32)),
          Array(dbl),
          Array(Cluster({dbl, Num(kTDU32)})),
          scale,
          Cluster({u8, Cluster({dbl, dbl}), u8, Cluster({u8, u8}), Cluster({dbl, dbl, dbl}), b, u8, b}),
          Cluster({Num(kTDU32), u8, u8, u8, Num(kTDU32), u8, u8, Num(kTDI16)}),
          Cluster({dbl, dbl, dbl}),
          Cluster({u8, u8}),
          Array(Cluster({dbl, dbl})),
          Array(dbl, 2),
          Array(Num(kTDI32)),
          Num(kTDI64),
          Num(kTDU16),
          Num(kTDU64),
          Num(kTDSgl),
          CursorInfo(),
          Array(CursorInfo()),
          Cluster({kStr, Num(kTDU32), u8, u8, b, b, Num(kTDU32), Num(kTDU32), Num(kTDI32)}),
          Cluster({Num(kTDU32), Num(kTDU32), u8, u8, b, b, Num(kTDU32), Num(kTDU32), Num(kTDI32),
                   Cluster({dbl, dbl})})};
}

struct TypeBlock {
  Handle h = nullptr;
  std::vector<int32> at;
  TypeBlock() {
    Bytes all;
    for (const Bytes& d : Descs()) {
      at.push_back(int32(all.size()));
      all.insert(all.end(), d.begin(), d.end());
    }
    h = AZNewHandleClear(int32(all.size()));
    std::memcpy(*h, all.data(), all.size());
  }
  ~TypeBlock() { AZDisposeHandle(h); }
};

// Handles the tests give as array and string values, freed at the end.
struct Values {
  std::vector<Handle> owned;
  ~Values() {
    for (Handle h : owned) DZDisposeHandle(h);
  }
  template <typename T> Handle Array1(const std::vector<T>& v) {
    Handle h = DZNewHandle(int32(4 + v.size() * sizeof(T)));
    const int32 n = int32(v.size());
    std::memcpy(*h, &n, 4);
    if (!v.empty()) std::memcpy(*h + 4, v.data(), v.size() * sizeof(T));
    owned.push_back(h);
    return h;
  }
  Handle Text(const std::string& s) {
    Handle h = DZNewHandle(int32(4 + s.size()));
    const int32 n = int32(s.size());
    std::memcpy(*h, &n, 4);
    std::memcpy(*h + 4, s.data(), s.size());
    owned.push_back(h);
    return h;
  }
  Handle Empty() {
    owned.push_back(nullptr);
    return nullptr;
  }
};

template <typename T> std::vector<T> Elements(Handle h, int32 header = 4) {
  int32 n;
  std::memcpy(&n, *h, 4);
  if (header == 8) {
    int32 m;
    std::memcpy(&m, *h + 4, 4);
    n *= m;
  }
  std::vector<T> out(static_cast<size_t>(n));
  if (n > 0) std::memcpy(out.data(), *h + header, size_t(n) * sizeof(T));
  return out;
}

struct Point2 {
  double a, b;
};

uInt16 Bool(bool v) { return v ? 0x8000 : 0; }

// A number read by ask into a value of descriptor d, as a double; a double written as one.
template <typename Ask> double ReadAs(D d, Ask ask) {
  uInt8 buf[16] = {};
  ask(buf);
  double v;
  NumConvert(Descs()[d][2], buf, kTDDbl, &v);
  return v;
}
template <typename Ask> void WriteAs(D d, double v, Ask ask) {
  uInt8 buf[16] = {};
  NumConvert(kTDDbl, &v, Descs()[d][2], buf);
  ask(buf);
}

bool Said(const testkit::DebugCapture& c, const std::string& text) {
  for (const std::string& l : c.Lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class GraphAttrTest : public GraphPanelTest {
 protected:
  // A request of the graph's own numbering (after the ten control attributes) through the
  // class's oAttr method; the request as served in *out.
  uInt32 Ask(Control c, int32 index, D d, bool get, void* data, ObjAttrRequest* out = nullptr, int32 now = 1) {
    ObjAttrRequest req{};
    req.typeBlock = types_.h;
    req.typeOffset = types_.at[d];
    req.get = get ? 1 : 0;
    req.updateNow = now;
    req.index = 10 + index;
    req.data = static_cast<Ptr>(data);
    const uInt32 r = GraphOAttrMethod(heap_, G(c), &req, 1);
    if (out != nullptr) *out = req;
    return r;
  }
  double Read(Control c, int32 index, D d = dDbl) {
    return ReadAs(d, [&](void* buf) { (void)Ask(c, index, d, true, buf); });
  }
  uInt32 Write(Control c, int32 index, double v, D d = dDbl, ObjAttrRequest* out = nullptr) {
    uInt32 r = 0;
    WriteAs(d, v, [&](void* buf) { r = Ask(c, index, d, false, buf, out); });
    return r;
  }
  bool ReadBool(Control c, int32 index) {
    uInt16 v = 0x1234;
    (void)Ask(c, index, dBool, true, &v);
    return v == 0x8000;
  }
  uInt32 WriteBool(Control c, int32 index, bool v) {
    uInt16 w = Bool(v);
    return Ask(c, index, dBool, false, &w);
  }
  uInt32 Flags(Control c) const { return ObjHdr(heap_, G(c))->flags; }
  void ClearFlag(Control c, uInt32 f) { ObjHdr(heap_, G(c))->flags &= ~f; }
  double Lo(Control c, int32 part) {
    double lo;
    GetScaleDisplayRange(&Map(c, part), &lo, nullptr);
    return lo;
  }
  double Hi(Control c, int32 part) {
    double hi;
    GetScaleDisplayRange(&Map(c, part), nullptr, &hi);
    return hi;
  }
  ChartHistory& History(Control c) const { return *At<ChartHistory>(Obj(c).historyOffset); }

  TypeBlock types_;
  Values values_;
};

// Where each kind's attributes begin: the graph (kind 1), chart (103), intensity graph (3) and
// intensity chart (104) read their own plot area, grid and scales at their own numbers.
TEST_F(GraphAttrTest, EveryKindNumbersItsAttributes) {
  struct Row {
    Control c;
    int32 width, xGrid, xMax, yMin, active;
  };
  static constexpr Row kRows[] = {
      {kWaveCtl, 1, 11, 13 + 11, 29 + 10, 45},
      {kChartCtl, 1, 12, 14 + 11, 30 + 10, 46},
      {kIntensityCtl, 1, 11, 13 + 11, 29 + 10, -1},
      {kIChartCtl, 1, 11, 13 + 11, 29 + 10, -1},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.c);
    const Rect area = ObjHdr(heap_, OFindPart(heap_, G(r.c), kContentRectID, 0))->bounds;
    EXPECT_EQ(Read(r.c, r.width, dI32), area.right - area.left);
    EXPECT_EQ(Read(r.c, r.width + 1, dI32), area.bottom - area.top);
    Obj(r.c).xGridColor = 0x123456;
    EXPECT_EQ(Read(r.c, r.xGrid, dU32), 0x123456);
    EXPECT_EQ(Read(r.c, r.xMax), Hi(r.c, kPartXScale));
    EXPECT_EQ(Read(r.c, r.yMin), Lo(r.c, kPartYScale));
    if (r.active >= 0) {
      Obj(r.c).blinkPlot = 7;
      EXPECT_EQ(Read(r.c, r.active, dI32), 7);
      Obj(r.c).blinkPlot = 0;
    }
  }
  // The intensity kinds' Z block starts at 45 (its scale block at 49), the update modes at 57
  // and 67.
  EXPECT_EQ(Read(kIntensityCtl, 49 + 11), Hi(kIntensityCtl, kPartZScale));
  EXPECT_EQ(Read(kIChartCtl, 49 + 10), Lo(kIChartCtl, kPartZScale));
  EXPECT_EQ(Read(kChartCtl, 57, dU8), 0);    // kind 103: strip
  EXPECT_EQ(Read(kIChartCtl, 67, dI32), 2);  // kind 104: wrap
}

// Every numeric representation a caller may declare reaches the attribute's own one and back.
TEST_F(GraphAttrTest, EveryCallerTypeConvertsBothWays) {
  for (D d : {dI8, dI16, dI32, dI64, dU8, dU16, dU32, dU64, dSgl, dDbl, dExt}) {
    SCOPED_TRACE(int32(d));
    // A scale end (f64), a plot's line width (u8), a grid colour (u32) and the active plot (i32).
    (void)SetScaleRange(heap_, Scale(kWaveCtl, kPartYScale), 0, 10, 1, 0);
    EXPECT_NE(Write(kWaveCtl, 29 + 11, 100, d) & 0x200, 0u);
    EXPECT_EQ(Read(kWaveCtl, 29 + 11, d), 100);
    EXPECT_EQ(Write(kWaveCtl, 45 + 8, 4, d), 0x30000u);
    EXPECT_EQ(Read(kWaveCtl, 45 + 8, d), 4);
    (void)Write(kWaveCtl, 45 + 8, 1, d);
    EXPECT_EQ(Write(kWaveCtl, 11, 120, d), 0x30100u);
    EXPECT_EQ(Obj(kWaveCtl).xGridColor, 120u);
    EXPECT_EQ(Read(kWaveCtl, 11, d), 120);
    (void)Write(kWaveCtl, 11, 0, d);
    EXPECT_EQ(Write(kWaveCtl, 45, 1, d), 0u);
    EXPECT_EQ(Read(kWaveCtl, 45, d), 1);
    (void)Write(kWaveCtl, 45, 0, d);
  }
}

// A graph that is hidden, or has a hidden owner, is not redrawn; otherwise its plots are
// invalidated for the next update.
TEST_F(GraphAttrTest, RedrawLeavesHiddenGraphsAlone) {
  EXPECT_EQ(RedrawGraphPlots(heap_, G(kWaveCtl), 1, 1, 0), 0x10000u);
  EXPECT_EQ(RedrawGraphPlots(heap_, G(kWaveCtl), 1, 0, 0), 0x30000u);
  EXPECT_EQ(RedrawGraphPlots(heap_, G(kWaveCtl), 0, 0, 1), 0x30000u);
  ObjHdr(heap_, G(kWaveCtl))->flags |= kObjHidden;
  EXPECT_EQ(RedrawGraphPlots(heap_, G(kWaveCtl), 1, 0, 0), 0x10000u);
  // A plot look written to the hidden graph is stored all the same.
  EXPECT_EQ(Write(kWaveCtl, 45 + 8, 4), 0x10000u);
  EXPECT_EQ(Record(kWaveCtl, 0).lineWidth, 4);
  ObjHdr(heap_, G(kWaveCtl))->flags &= ~kObjHidden;
}

// Past its own attributes a graph of kind up to 100 reaches the cursor level; kind 201 has none,
// so the request leaves the walk unserved, rebased past the graph level.
TEST_F(GraphAttrTest, IndexesPastTheLevelGoToCursorsOnlyBelowKind100) {
  uInt8 buf[16] = {};
  ObjAttrRequest req{};
  // The active cursor, the cursor level's first attribute, is served there.
  (void)Ask(kWaveCtl, 56, dI32, true, buf, &req);
  EXPECT_EQ(req.index, -1);
  Obj(kXYCtl).kind = kGraphKindXYPlain;
  (void)Ask(kXYCtl, 56 + 3, dI32, true, buf, &req);
  EXPECT_EQ(req.index, 3);
  (void)Ask(kChartCtl, 59, dI32, true, buf, &req);
  EXPECT_EQ(req.index, 0);
  Obj(kXYCtl).kind = kGraphKindXY;
}

// An index outside a dispatcher's range (the walk never sends one) logs its line and reports an
// internal failure; nothing changes.
TEST_F(GraphAttrTest, ABadIndexIsReportedByEachDispatcher) {
  struct Row {
    Control c;
    uInt32 (*handler)(ObjHeap, ObjID, ObjAttrRequest*);
    int32 index;
    const char* line;
  };
  const Row rows[] = {{kWaveCtl, graphattr, 56, "bad index in graphattr 56"},
                      {kChartCtl, chartattr, 59, "bad index in chartattr 59"},
                      {kIntensityCtl, igraphattr, 67, "bad index in igraphattr 67"},
                      {kIChartCtl, ichartattr, -1, "bad index in ichartattr -1"}};
  for (const Row& r : rows) {
    testkit::DebugCapture debug;
    testkit::ClearAlerts();
    uInt8 buf[16] = {};
    ObjAttrRequest req{};
    req.typeBlock = types_.h;
    req.typeOffset = types_.at[dI32];
    req.index = r.index;
    req.data = reinterpret_cast<Ptr>(buf);
    EXPECT_EQ(r.handler(heap_, G(r.c), &req), 0u);
    EXPECT_TRUE(Said(debug, r.line)) << r.line;
    EXPECT_EQ(testkit::Alerts().size(), 1u) << r.line;
  }
  testkit::ClearAlerts();
}

// Shown parts, colours and flags: a change answers its flags, the same value again answers 0
// and invalidates nothing.
TEST_F(GraphAttrTest, VisibilityColoursAndFlagsAnswerOnlyChanges) {
  // Legend.
  EXPECT_TRUE(ReadBool(kWaveCtl, 3));
  EXPECT_EQ(WriteBool(kWaveCtl, 3, false), 0x30080u);
  EXPECT_FALSE(ReadBool(kWaveCtl, 3));
  EXPECT_EQ(WriteBool(kWaveCtl, 3, false), 0u);
  EXPECT_EQ(WriteBool(kWaveCtl, 3, true), 0x30080u);
  // Palette, all its parts at once.
  EXPECT_TRUE(ReadBool(kChartCtl, 4));
  EXPECT_EQ(WriteBool(kChartCtl, 4, false) & 0x80, 0x80u);
  EXPECT_EQ(PartsAllHidden(heap_, G(kChartCtl), kPartAutoscaleYLock), 1);
  EXPECT_EQ(WriteBool(kChartCtl, 4, false), 0u);
  // Chart scroll bar and digital displays.
  EXPECT_TRUE(ReadBool(kChartCtl, 5));
  EXPECT_EQ(WriteBool(kChartCtl, 5, false), 0x30080u);
  EXPECT_FALSE(ReadBool(kChartCtl, 5));
  // Smooth updates: flag 0x10000, never a redraw.
  EXPECT_FALSE(ReadBool(kWaveCtl, 6));
  EXPECT_EQ(WriteBool(kWaveCtl, 6, true), 0u);
  EXPECT_TRUE(Flags(kWaveCtl) & kGraphSmoothUpdates);
  EXPECT_TRUE(ReadBool(kWaveCtl, 6));

  // Grid colours: both, one, a colour beyond transparent ignored.
  ClearFlag(kWaveCtl, kGraphFullChartDraw);
  const uInt32 both[2] = {0xFF0000, 0x00FF00};
  ObjAttrRequest req{};
  req.replyPartId = 99;
  EXPECT_EQ(Ask(kWaveCtl, 10, dPairU32, false, const_cast<uInt32*>(both), &req), 0x30100u);
  EXPECT_EQ(req.replyPartId, 0);
  EXPECT_EQ(Obj(kWaveCtl).xGridColor, 0xFF0000u);
  EXPECT_EQ(Obj(kWaveCtl).yGridColor, 0x00FF00u);
  EXPECT_TRUE(Flags(kWaveCtl) & kGraphFullChartDraw);
  EXPECT_EQ(Ask(kWaveCtl, 10, dPairU32, false, const_cast<uInt32*>(both)), 0u);
  EXPECT_EQ(Write(kWaveCtl, 12, 0x2000000, dU32), 0u);
  EXPECT_EQ(Write(kWaveCtl, 12, 0x1000000, dU32), 0x30100u);
  uInt32 read[2] = {};
  (void)Ask(kWaveCtl, 10, dPairU32, true, read);
  EXPECT_EQ(read[0], 0xFF0000u);
  EXPECT_EQ(read[1], 0x1000000u);

  // Plot area colours: part 28 in the reply.
  const uInt32 colours[2] = {0x112233, 0x445566};
  EXPECT_EQ(Ask(kWaveCtl, 7, dPairU32, false, const_cast<uInt32*>(colours), &req), 0x20100u);
  EXPECT_EQ(req.replyPartId, kContentRectID);
  EXPECT_EQ(Read(kWaveCtl, 9, dU32), 0x445566);
  EXPECT_EQ(Ask(kWaveCtl, 7, dPairU32, false, const_cast<uInt32*>(colours)), 0u);
}

// Data transposed lives only on two-dimensional data: kind 1 with 1-D data reads FALSE and
// keeps its kind; kind 2 with a 2-D waveform switches to 1 and redraws.
TEST_F(GraphAttrTest, DataTransposedFollowsTheDataLayout) {
  EXPECT_FALSE(ReadBool(kWaveCtl, 5));
  EXPECT_EQ(WriteBool(kWaveCtl, 5, true), 0u);
  EXPECT_EQ(Obj(kWaveCtl).kind, kGraphKindWaveformRows);
  EXPECT_TRUE(ReadBool(kWave2DCtl, 5));
  EXPECT_EQ(WriteBool(kWave2DCtl, 5, true), 0u);
  EXPECT_EQ(WriteBool(kWave2DCtl, 5, false), 0x30000u);
  EXPECT_EQ(Obj(kWave2DCtl).kind, kGraphKindWaveformRows);
  // Intensity graphs switch 3 and 4.
  EXPECT_FALSE(ReadBool(kIntensityCtl, 5));
  EXPECT_EQ(WriteBool(kIntensityCtl, 5, true), 0x30000u);
  EXPECT_EQ(Obj(kIntensityCtl).kind, kGraphKindIntensityTransposed);
}

// Update mode 0..2 maps to strip, page and wrap; 3 is ignored. The chart's transpose flag reads
// TRUE while its bit is clear and clears the history when it changes.
TEST_F(GraphAttrTest, UpdateModeAndTransposeFlag) {
  EXPECT_EQ(Write(kChartCtl, 57, 3, dI32), 0u);
  EXPECT_EQ(Obj(kChartCtl).kind, kGraphKindChartStrip);
  EXPECT_NE(Write(kChartCtl, 57, 1, dI32), 0u);
  EXPECT_EQ(Obj(kChartCtl).kind, kGraphKindChartPage);
  EXPECT_EQ(Read(kChartCtl, 57, dExt), 1);
  EXPECT_EQ(Write(kChartCtl, 57, 1, dI32), 0u);

  History(kChartCtl).total = 5;
  EXPECT_TRUE(ReadBool(kChartCtl, 7));
  EXPECT_EQ(WriteBool(kChartCtl, 7, true), 0u);
  EXPECT_EQ(History(kChartCtl).total, 5);
  EXPECT_EQ(WriteBool(kChartCtl, 7, false), 0u);
  EXPECT_EQ(Info(kChartCtl)->options & 1, 1u);
  EXPECT_EQ(History(kChartCtl).total, 0);
  // The intensity chart reads the bit the other way round.
  EXPECT_FALSE(ReadBool(kIChartCtl, 6));
  EXPECT_EQ(WriteBool(kIChartCtl, 6, true), 0u);
  EXPECT_EQ(Info(kIChartCtl)->options & 1, 1u);
}

// The Y scale block of the graph (29..44): range, the one-end fix-ups, reply part and flags.
TEST_F(GraphAttrTest, ScaleRangeWithOneEndGiven) {
  constexpr int32 kY = 29, kRangeCluster = kY + 4 + 5, kMin = kRangeCluster + 1, kMax = kRangeCluster + 2;
  struct Row {
    double lo, hi;  // the range before
    int32 index;    // the member written
    double v;       // its value
    double wantLo, wantHi;
  };
  static constexpr Row kRows[] = {
      {0, 3, kMin, 5, 5, 5.5}, {2, 10, kMax, 0, -1, 0}, {2, 10, kMax, -20, -22, -20}, {0, 3, kMin, 0, 0, 3},
      {-4, -1, kMin, 0, 0, 1}, {0, 3, kMin, NAN, 0, 3}, {0, 3, kMax, INFINITY, 0, 3},
  };
  const ObjID ys = Scale(kWaveCtl, kPartYScale);
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.index == kMin ? "minimum" : "maximum");
    (void)SetScaleRange(heap_, ys, r.lo, r.hi, 1, 0);
    ObjAttrRequest req{};
    const uInt32 res = Write(kWaveCtl, r.index, r.v, dDbl, &req);
    EXPECT_EQ(Lo(kWaveCtl, kPartYScale), r.wantLo);
    EXPECT_EQ(Hi(kWaveCtl, kPartYScale), r.wantHi);
    const bool moved = r.wantLo != r.lo || r.wantHi != r.hi;
    EXPECT_EQ((res & 0x200) != 0, moved);
    EXPECT_EQ(req.replyPartId, moved ? kPartYScale : 0);
    // The range change takes no relayout flag from a graph's X or Y scale.
    EXPECT_EQ(res & 0x80, 0u);
  }
  // The whole range cluster {5, 5} reaches the range setter as it is.
  (void)SetScaleRange(heap_, ys, 0, 3, 1, 0);
  const double five[3] = {5, 5, NAN};
  (void)Ask(kWaveCtl, kRangeCluster, dRange, false, const_cast<double*>(five));
  const double lo = Lo(kWaveCtl, kPartYScale), hi = Hi(kWaveCtl, kPartYScale);
  (void)SetScaleRange(heap_, ys, 0, 3, 1, 0);
  (void)SetScaleRange(heap_, ys, 5, 5, 1, 0);
  EXPECT_EQ(lo, Lo(kWaveCtl, kPartYScale));
  EXPECT_EQ(hi, Hi(kWaveCtl, kPartYScale));
  // Without draw-now a range change invalidates the plots and marks them for a full draw.
  ClearFlag(kWaveCtl, kGraphFullChartDraw);
  double eight = 8;
  EXPECT_EQ(Ask(kWaveCtl, kMax, dDbl, false, &eight, nullptr, 0) & 0x20200, 0x20200u);
  EXPECT_TRUE(Flags(kWaveCtl) & kGraphFullChartDraw);
}

// Offset, multiplier, inverted, mapping, increment, style, format and operable through the X
// and Y blocks of graph and chart.
TEST_F(GraphAttrTest, ScaleMembersEachWrittenAndReadBack) {
  constexpr int32 kY = 29, kOffset = kY + 3, kMult = kY + 4, kStyle = kY + 5, kFormat = kY + 7, kPrec = kY + 8,
                  kIncr = kY + 12, kInverted = kY + 13, kMapping = kY + 14, kOperable = kY + 15;
  const ObjID ys = Scale(kWaveCtl, kPartYScale);
  (void)SetScaleRange(heap_, ys, 1, 100, 1, 0);
  // Offset and multiplier: not finite and 0 are ignored.
  EXPECT_EQ(Write(kWaveCtl, kMult, 0), 0u);
  EXPECT_EQ(Write(kWaveCtl, kOffset, NAN), 0u);
  EXPECT_EQ(Write(kWaveCtl, kMult, 2) & 0x20280, 0x20280u);
  EXPECT_EQ(Map(kWaveCtl, kPartYScale).multiplier, 2);
  EXPECT_EQ(Read(kWaveCtl, kMult), 2);
  EXPECT_EQ(Hi(kWaveCtl, kPartYScale), 200);
  // Inverted reads the opposite with a negative multiplier.
  const bool inverted = ReadBool(kWaveCtl, kInverted);
  EXPECT_NE(Write(kWaveCtl, kMult, -2), 0u);
  EXPECT_EQ(ReadBool(kWaveCtl, kInverted), !inverted);
  EXPECT_NE(WriteBool(kWaveCtl, kInverted, inverted), 0u);
  EXPECT_EQ(ReadBool(kWaveCtl, kInverted), inverted);
  EXPECT_EQ(WriteBool(kWaveCtl, kInverted, inverted), 0u);
  EXPECT_NE(Write(kWaveCtl, kMult, 1), 0u);
  // Mapping: the Y scale of a graph takes logarithmic, the X scale of a chart does not.
  EXPECT_EQ(Write(kWaveCtl, kMapping, 2, dU8), 0u);
  EXPECT_NE(Write(kWaveCtl, kMapping, 1, dU8), 0u);
  EXPECT_EQ(Map(kWaveCtl, kPartYScale).kind, 1);
  EXPECT_EQ(Read(kWaveCtl, kMapping, dU8), 1);
  EXPECT_NE(Write(kWaveCtl, kMapping, 0, dU8), 0u);
  EXPECT_EQ(Write(kChartCtl, 14 + 14, 1, dU8), 0u);
  EXPECT_EQ(Map(kChartCtl, kPartXScale).kind, 0);
  // Increment, in displayed units.
  (void)SetScaleRange(heap_, ys, 0, 100, 1, 0);
  EXPECT_NE(Write(kWaveCtl, kIncr, 25), 0u);
  EXPECT_EQ(Read(kWaveCtl, kIncr), 25);
  EXPECT_EQ(Write(kWaveCtl, kIncr, 25), 0u);
  // Style: the attribute is the style number less one.
  EXPECT_EQ(Write(kWaveCtl, kStyle, 3, dU8), 0x20000u);  // no relayout flag from a graph's Y scale
  int32 style = 0;
  (void)GetScaleStyle(heap_, ys, &style, nullptr);
  EXPECT_EQ(style, 4);
  EXPECT_EQ(Read(kWaveCtl, kStyle, dU8), 3);
  EXPECT_EQ(Write(kWaveCtl, kStyle, 9, dU8), 0u);
  // Format and precision: joined into the scale's code and split back.
  EXPECT_NE(Write(kWaveCtl, kFormat, 1, dU8), 0u);
  EXPECT_NE(Write(kWaveCtl, kPrec, 4, dU8), 0u);
  EXPECT_EQ(Read(kWaveCtl, kFormat, dU8), 1);
  EXPECT_EQ(Read(kWaveCtl, kPrec, dU8), 4);
  const int16 exponent = PanelObj<ScaleObject>(heap_, ys)->words36[7];
  // Hexadecimal does not fit a scale of doubles.
  EXPECT_EQ(Write(kWaveCtl, kFormat, 5, dU8), 0u);
  EXPECT_EQ(PanelObj<ScaleObject>(heap_, ys)->words36[7], exponent);
  // Operable: bit 0 marks an indicator scale.
  const bool operable = ReadBool(kWaveCtl, kOperable);
  EXPECT_EQ(WriteBool(kWaveCtl, kOperable, !operable), 0u);
  EXPECT_EQ((ObjHdr(heap_, ys)->flags & 1) != 0, operable);
  EXPECT_EQ(ReadBool(kWaveCtl, kOperable), !operable);
}

// The whole block reads what its members read one by one, in the caller's own representation.
TEST_F(GraphAttrTest, TheWholeScaleBlockIsItsMembersInOrder) {
  struct MG_PACKED Block {
    uInt8 autoscale;
    double offset, mult;
    uInt8 style, format, prec;
    double lo, hi, incr;
    uInt16 inverted;
    uInt8 mapping;
    uInt16 operable;
  } b{};
  static_assert(sizeof(Block) == 1 + 16 + 3 + 24 + 2 + 1 + 2);
  EXPECT_EQ(Ask(kWaveCtl, 13, dGScale, true, &b), 0u);
  EXPECT_EQ(b.autoscale, Read(kWaveCtl, 14, dU8));
  EXPECT_EQ(b.mult, 1);
  EXPECT_EQ(b.lo, Lo(kWaveCtl, kPartXScale));
  EXPECT_EQ(b.hi, 9999);
  EXPECT_EQ(b.incr, Read(kWaveCtl, 13 + 12));
  EXPECT_EQ(b.inverted, ReadBool(kWaveCtl, 13 + 13) ? 0x8000 : 0);
  EXPECT_EQ(b.operable, ReadBool(kWaveCtl, 13 + 15) ? 0x8000 : 0);
  // Written back whole with a new maximum: only the range moves.
  b.hi = 500;
  EXPECT_NE(Ask(kWaveCtl, 13, dGScale, false, &b) & 0x200, 0u);
  EXPECT_EQ(Hi(kWaveCtl, kPartXScale), 500);
  (void)Ask(kWaveCtl, 13, dGScale, true, &b);
  EXPECT_EQ(Ask(kWaveCtl, 13, dGScale, false, &b), 0u);
  // The scale cluster alone, as slides use it, on the Y scale.
  uInt8 scale[1 + 2 + 24 + 2 + 1 + 2] = {};
  const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(*types_.h + types_.at[dScale]);
  EXPECT_EQ(GetScaleAttr(heap_, G(kWaveCtl), kPartYScale, 0, 0, td, reinterpret_cast<Ptr>(scale)), 0u);
  double hi;
  std::memcpy(&hi, scale + 3 + 8, 8);
  EXPECT_EQ(hi, 2);
}

// Autoscale: continuous sets the graph's bit, once leaves the flag word as it was.
TEST_F(GraphAttrTest, AutoscaleOnceLeavesTheModesAsTheyWere) {
  constexpr int32 kYAuto = 29 + 1, kXAuto = 13 + 1;
  for (bool continuous : {false, true}) {
    SCOPED_TRACE(continuous);
    EXPECT_EQ(Write(kWaveCtl, kYAuto, continuous ? 2 : 0, dU8) & 0x10000, continuous ? 0x10000u : 0u);
    const uInt32 before = Flags(kWaveCtl);
    EXPECT_EQ(Read(kWaveCtl, kYAuto, dU8), continuous ? 2 : 0);
    EXPECT_NE(Write(kWaveCtl, kYAuto, 1, dU8), 0u);
    EXPECT_EQ(Flags(kWaveCtl), before);
    EXPECT_EQ(Read(kWaveCtl, kYAuto, dU8), continuous ? 2 : 0);
  }
  EXPECT_EQ(Write(kWaveCtl, kYAuto, 3, dU8), 0u);
  EXPECT_EQ(Write(kWaveCtl, kYAuto, 0, dU8), 0u);
  EXPECT_EQ(Flags(kWaveCtl) & kGraphAutoscaleY, 0u);
  EXPECT_NE(Write(kWaveCtl, kXAuto, 2, dI32), 0u);
  EXPECT_NE(Flags(kWaveCtl) & kGraphAutoscaleX, 0u);
}

// The active plot block (45..55 on a graph): each look stored when accepted, redraw flags,
// refusals left as they were.
TEST_F(GraphAttrTest, ActivePlotLooks) {
  constexpr int32 kA = 45;
  struct Row {
    Control c;
    int32 member;
    double v;
    bool accepted;
    double readBack;
  };
  static constexpr Row kRows[] = {
      {kWaveCtl, 3, 0xFF0000, true, 0xFF0000},
      {kWaveCtl, 3, 0x1000001, false, 0},
      {kWaveCtl, 4, 3, true, 3},
      {kWaveCtl, 4, 4, false, 0},
      {kWaveCtl, 5, 1, true, 1},
      {kWaveCtl, 5, 17, false, 0},
      {kWaveCtl, 5, 16, true, 16},
      {kWaveCtl, 6, 4, true, 4},
      {kWaveCtl, 6, 5, false, 0},
      {kWaveCtl, 7, 0x00FF00, true, 0x00FF00},
      {kWaveCtl, 8, 5, true, 5},
      {kWaveCtl, 8, 6, false, 0},
      {kWaveCtl, 9, 3, true, 3},
      {kWaveCtl, 9, 4, false, 0},
      {kXYCtl, 9, 6, true, 6},
      {kWaveCtl, 10, 0, false, 0},
      {kWaveCtl, 10, 1, true, 1},
      {kWaveCtl, 10, 2, false, 0},
      {kWaveCtl, 10, -3, true, -3},
      {kWaveCtl, 10, -5, false, 0},
      {kXYCtl, 10, 1, false, 0},
      {kXYCtl, 10, -4, true, -4},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << "member " << r.member << " value " << r.v);
    const double before = Read(r.c, kA + r.member);
    ClearFlag(r.c, kGraphFullChartDraw);
    const uInt32 res = Write(r.c, kA + r.member, r.v);
    if (r.accepted) {
      EXPECT_EQ(res, 0x30000u);
      EXPECT_EQ(Read(r.c, kA + r.member), r.readBack);
      EXPECT_TRUE(Flags(r.c) & kGraphFullChartDraw);
      EXPECT_EQ(Write(r.c, kA + r.member, r.v), 0u);
    } else {
      EXPECT_EQ(res, 0u);
      EXPECT_EQ(Read(r.c, kA + r.member), before);
    }
  }
  // Point style 1 is stored as marker code 4.
  EXPECT_EQ(Record(kWaveCtl, 0).pointStyle, 16 + 3);
  (void)Write(kWaveCtl, kA + 5, 1);
  EXPECT_EQ(Record(kWaveCtl, 0).pointStyle, 4);
  EXPECT_EQ(Record(kWaveCtl, 0).lineColor, 0xFF0000u);
  // The index (stored as given) chooses the record the looks go to.
  EXPECT_EQ(Write(kWaveCtl, kA, 1, dI32), 0u);
  EXPECT_EQ(Obj(kWaveCtl).blinkPlot, 1);
  (void)Write(kWaveCtl, kA + 8, 2);
  EXPECT_EQ(Record(kWaveCtl, 1).lineWidth, 2);
  EXPECT_EQ(Record(kWaveCtl, 0).lineWidth, 5);
  EXPECT_EQ(Write(kWaveCtl, kA, 9, dI32), 0u);  // clamped to the last record
  (void)Write(kWaveCtl, kA + 8, 0);
  EXPECT_EQ(Record(kWaveCtl, 1).lineWidth, 0);
}

TEST_F(GraphAttrTest, ActivePlotNameAndWholeLooks) {
  Handle name = values_.Text("Volts");
  EXPECT_EQ(Ask(kWaveCtl, 46, dString, false, &name), 0x10000u);
  Handle back = values_.Empty();
  (void)Ask(kWaveCtl, 46, dString, true, &back);
  values_.owned.back() = back;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(*back + 4, *back + 4 + 5), "Volts");
  EXPECT_EQ(Ask(kWaveCtl, 46, dString, false, &name), 0u);

  struct MG_PACKED Looks {
    uInt32 colour;
    uInt8 interpolation, point, line;
    uInt32 fill;
    uInt8 width, bars;
    int16 base;
  } looks{0x0000FF, 1, 0, 2, 0x808080, 3, 0, -2};
  EXPECT_EQ(Ask(kWaveCtl, 47, dPlot, false, &looks), 0x30000u);
  const PlotRecord& p = Record(kWaveCtl, 0);
  EXPECT_EQ(p.lineColor, 0x0000FFu);
  EXPECT_EQ(p.interpolation, 1);
  EXPECT_EQ(p.lineStyle, 2);
  EXPECT_EQ(p.fillColor, 0x808080u);
  EXPECT_EQ(p.lineWidth, 3);
  Looks read{};
  (void)Ask(kWaveCtl, 47, dPlot, true, &read);
  EXPECT_EQ(std::memcmp(&read, &looks, sizeof looks), 0);
}

// A history longer than the capacity keeps the last capacity points in slot g mod c and moves
// the X scale to end at total - 1; a read gives them back oldest first.
TEST_F(GraphAttrTest, ChartHistoryWrittenAndReadBack) {
  const int32 c = 64;
  for (int32 n : {10, 100, 64, 130}) {
    SCOPED_TRACE(n);
    (void)SetScaleRange(heap_, Scale(kChartCtl, kPartXScale), 0, 63, 1, 0);
    std::vector<Point2> pts;
    for (int32 i = 0; i < n; ++i) pts.push_back({double(i), -double(i)});
    Handle given = values_.Array1(pts);
    EXPECT_EQ(Ask(kChartCtl, 58, dPoints, false, &given) & 0x10000, 0x10000u);
    ChartHistory& h = History(kChartCtl);
    EXPECT_EQ(h.total, n);
    EXPECT_EQ(h.next, n % c);
    const Point2* ring = reinterpret_cast<const Point2*>(*h.buffer + 4);
    for (int32 g = std::max(0, n - c); g < n; ++g) ASSERT_EQ(ring[g % c].a, g);
    if (n > c) {
      EXPECT_EQ(Hi(kChartCtl, kPartXScale), n - 1);
      EXPECT_EQ(Lo(kChartCtl, kPartXScale), n - 1 - 63);
    } else {
      EXPECT_EQ(Hi(kChartCtl, kPartXScale), 63);
    }
    Handle back = values_.Empty();
    EXPECT_EQ(Ask(kChartCtl, 58, dPoints, true, &back), 0u);
    values_.owned.back() = back;
    const std::vector<Point2> got = Elements<Point2>(back);
    ASSERT_EQ(int32(got.size()), std::min(n, c));
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].a, std::max(0, n - c) + int32(k));
      EXPECT_EQ(got[k].b, -got[k].a);
    }
  }
}

// A two-dimensional history (the intensity chart) reads rows oldest first, transposed when the
// flag says so.
TEST_F(GraphAttrTest, TwoDimensionalHistoryReadsRowsOldestFirst) {
  ChartHistory& h = History(kIChartCtl);
  int32 cap, row;
  std::memcpy(&cap, *h.buffer, 4);
  std::memcpy(&row, *h.buffer + 4, 4);
  ASSERT_EQ(cap, 8);
  ASSERT_EQ(row, 4);
  double* ring = reinterpret_cast<double*>(*h.buffer + 8);
  // Rows 0..10 written: slots hold rows 8, 9, 10, 3 .. 7.
  for (int32 g = 0; g < 11; ++g)
    for (int32 k = 0; k < row; ++k) ring[(g % cap) * row + k] = g * 10 + k;
  h.total = 11;
  Handle back = values_.Empty();
  EXPECT_EQ(Ask(kIChartCtl, 68, dPoints2D, true, &back), 0u);
  values_.owned.back() = back;
  EXPECT_EQ(Length(reinterpret_cast<UPtr>(&back), 0), 8);
  EXPECT_EQ(Length(reinterpret_cast<UPtr>(&back), 1), 4);
  std::vector<double> got = Elements<double>(back, 8);
  for (int32 r = 0; r < 8; ++r)
    for (int32 k = 0; k < 4; ++k) EXPECT_EQ(got[size_t(r * 4 + k)], (r + 3) * 10 + k);
  Info(kIChartCtl)->options |= 1;
  EXPECT_EQ(Ask(kIChartCtl, 68, dPoints2D, true, &back), 0u);
  EXPECT_EQ(Length(reinterpret_cast<UPtr>(&back), 0), 4);
  got = Elements<double>(back, 8);
  EXPECT_EQ(got[1], 40);  // row 0 of the transpose: the first column of rows 3..10
  EXPECT_EQ(got[8], 31);
}

// A two-dimensional history written whole keeps the newest rows of the ring's capacity, read
// back oldest first; an empty value leaves the history empty.
TEST_F(GraphAttrTest, TwoDimensionalHistoryWritesTheNewestRows) {
  std::vector<double> cells;
  for (int32 g = 0; g < 11; ++g)
    for (int32 k = 0; k < 4; ++k) cells.push_back(g * 10 + k);
  Handle given = values_.Array1(cells);  // a count word, then made 11 x 4 below
  ASSERT_EQ(DZSetHandleSize(given, int32(8 + cells.size() * 8)), kNoErr);
  const int32 dims[2] = {11, 4};
  std::memcpy(*given, dims, 8);
  std::memcpy(*given + 8, cells.data(), cells.size() * 8);
  EXPECT_EQ(Ask(kIChartCtl, 68, dPoints2D, false, &given), 0x20000u);
  EXPECT_EQ(History(kIChartCtl).total, 11);
  Handle back = values_.Empty();
  EXPECT_EQ(Ask(kIChartCtl, 68, dPoints2D, true, &back), 0u);
  values_.owned.back() = back;
  ASSERT_EQ(Length(reinterpret_cast<UPtr>(&back), 0), 8);
  ASSERT_EQ(Length(reinterpret_cast<UPtr>(&back), 1), 4);
  const std::vector<double> got = Elements<double>(back, 8);
  for (int32 r = 0; r < 8; ++r)
    for (int32 k = 0; k < 4; ++k) EXPECT_EQ(got[size_t(r * 4 + k)], (r + 3) * 10 + k);
  Handle none = values_.Empty();
  EXPECT_EQ(Ask(kIChartCtl, 68, dPoints2D, false, &none), 0x20000u);
  EXPECT_EQ(History(kIChartCtl).total, 0);
}

// Turning colour-array mode off builds the colour table from the markers again.
TEST_F(GraphAttrTest, ColourArrayModeOffRebuildsTheTable) {
  std::vector<uInt32> table(256, 0x123456u);
  Handle given = values_.Array1(table);
  ASSERT_EQ(Ask(kIntensityCtl, 66, dArrU32, false, &given), 0x30000u);
  ASSERT_EQ(WriteBool(kIntensityCtl, 65, false), 0x30000u);
  Handle back = values_.Empty();
  ASSERT_EQ(Ask(kIntensityCtl, 66, dArrI32, true, &back), 0u);
  values_.owned.back() = back;
  const std::vector<int32> off = Elements<int32>(back);
  ASSERT_EQ(off.size(), 256u);
  EXPECT_NE(off[128], 0x123456);
  // What the table's own builder makes of the scale now.
  ASSERT_EQ(BuildIntensityColorTable(heap_, int32(Obj(kIntensityCtl).intensityOffset), Scale(kIntensityCtl, kPartZScale)),
            kNoErr);
  ASSERT_EQ(Ask(kIntensityCtl, 66, dArrI32, true, &back), 0u);
  EXPECT_EQ(Elements<int32>(back), off);
}

// The intensity record's colour array and the Z scale's colour block.
TEST_F(GraphAttrTest, ColourArrayAndColourScale) {
  std::vector<uInt32> table(300);
  for (size_t i = 0; i < table.size(); ++i) table[i] = uInt32(i % 256) * 0x010101u;
  Handle given = values_.Array1(table);
  ObjAttrRequest req{};
  req.replyPartId = 5;
  EXPECT_EQ(Ask(kIntensityCtl, 66, dArrU32, false, &given, &req), 0x30000u);
  EXPECT_EQ(req.replyPartId, 0);
  EXPECT_TRUE(ReadBool(kIntensityCtl, 65));
  EXPECT_EQ(Ask(kIntensityCtl, 66, dArrU32, false, &given), 0u);
  Handle back = values_.Empty();
  EXPECT_EQ(Ask(kIntensityCtl, 66, dArrI32, true, &back), 0u);
  values_.owned.back() = back;
  const std::vector<int32> got = Elements<int32>(back);
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got[1], 0x010101);
  EXPECT_EQ(got[255], 0xFFFFFF);
  // Low colour is entry 0, high colour entry 255.
  constexpr int32 kZ = 45;
  EXPECT_EQ(Read(kIntensityCtl, kZ + 3, dU32), 0xFFFFFF);
  EXPECT_EQ(Write(kIntensityCtl, kZ + 2, 0xFF123456u, dU32), 0u);
  EXPECT_EQ(Read(kIntensityCtl, kZ + 2, dU32), 0x123456);
  // Colour-array mode off: the range follows the markers again.
  (void)SetScaleRange(heap_, Scale(kIntensityCtl, kPartZScale), 20, 30, 1, 0);
  EXPECT_EQ(WriteBool(kIntensityCtl, 65, false), 0x30000u);
  EXPECT_EQ(Lo(kIntensityCtl, kPartZScale), 0);
  EXPECT_EQ(Hi(kIntensityCtl, kPartZScale), 100);
  EXPECT_EQ(WriteBool(kIntensityCtl, 65, false), 0u);
  // Interpolation is TRUE while flag 0x80000 is clear.
  EXPECT_TRUE(ReadBool(kIntensityCtl, kZ + 1));
  (void)WriteBool(kIntensityCtl, kZ + 1, false);
  EXPECT_TRUE(ObjHdr(heap_, Scale(kIntensityCtl, kPartZScale))->flags & kScaleNoInterpolation);
}

// In colour-array mode the Z scale's colour boxes show entries 0 and 255 of the table written.
TEST_F(GraphAttrTest, ColourBoxesTakeTheWrittenTable) {
  std::vector<uInt32> table(256);
  for (size_t i = 0; i < table.size(); ++i) table[i] = uInt32(i) << 8;
  Handle given = values_.Array1(table);
  ASSERT_EQ(Ask(kIntensityCtl, 66, dArrU32, false, &given), 0x30000u);
  const ObjID z = Scale(kIntensityCtl, kPartZScale);
  ObjID boxes[2];
  for (int i = 0; i < 2; ++i) {
    boxes[i] = ObjNew(heap_, int32(sizeof(CosmeticObject)), kClassCosmetic);
    ASSERT_NE(boxes[i], 0u);
    ObjHdr(heap_, boxes[i])->partId = int16(kPartLowColorBox + i);
  }
  uInt32 colours[2];
  for (int i = 0; i < 2; ++i) {
    const uInt32* at = reinterpret_cast<const uInt32*>(uintptr_t(uInt32(OGetData(heap_, z, boxes[i], 0, nullptr))));
    ASSERT_NE(at, nullptr);
    colours[i] = *at;
  }
  EXPECT_EQ(std::min(colours[0], colours[1]), 0u);
  EXPECT_EQ(std::max(colours[0], colours[1]), 255u << 8);
  for (ObjID b : boxes) DisposeObj(heap_, b);
}

// The table grows only when colours go into it; a record without a table reads zeros.
TEST_F(GraphAttrTest, AColourTableIsMadeOnlyForColours) {
  Handle* slot = At<Handle>(Obj(kIntensityCtl).intensityOffset);
  const int32 size = *slot != nullptr ? DZGetHandleSize(*slot) : 0;
  EXPECT_EQ(Write(kIntensityCtl, 49 + 11, 500), 0u);  // the Z scale's maximum: the block answers 0
  EXPECT_EQ(Hi(kIntensityCtl, kPartZScale), 500);
  EXPECT_EQ(*slot != nullptr ? DZGetHandleSize(*slot) : 0, size);
  Handle saved = *slot;
  *slot = nullptr;
  EXPECT_EQ(Read(kIntensityCtl, 45 + 2, dU32), 0);
  Handle back = values_.Empty();
  EXPECT_EQ(Ask(kIntensityCtl, 66, dArrU32, true, &back), 0u);
  values_.owned.back() = back;
  EXPECT_EQ(Elements<uInt32>(back), std::vector<uInt32>(256, 0));
  EXPECT_EQ(Write(kIntensityCtl, 45 + 3, 0x00FF00, dU32), 0u);
  ASSERT_NE(*slot, nullptr);
  EXPECT_EQ(Read(kIntensityCtl, 45 + 3, dU32), 0x00FF00);
  DZDisposeHandle(*slot);
  *slot = saved;
}

// One marker written over two leaves two: the given one and the old second, sorted; markers
// read back with their colours.
TEST_F(GraphAttrTest, MarkersWrittenKeepAtLeastTwo) {
  constexpr int32 kMarkers = 45 + 4;
  struct MG_PACKED M {
    double v;
    uInt32 c;
  };
  Handle one = values_.Array1(std::vector<M>{{150, 0xFF00FF00u}});
  EXPECT_EQ(Ask(kIntensityCtl, kMarkers, dMarkers, false, &one), 0u);
  Handle back = values_.Empty();
  EXPECT_EQ(Ask(kIntensityCtl, kMarkers, dMarkers, true, &back), 0u);
  values_.owned.back() = back;
  const std::vector<M> got = Elements<M>(back);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].v, 100);
  EXPECT_EQ(got[0].c, 0xFF0000u);  // the builder's red at the scale's top
  EXPECT_EQ(got[1].v, 150);
  EXPECT_EQ(got[1].c, 0x00FF00u);
  // The range follows the markers (colour-array mode is off).
  EXPECT_EQ(Lo(kIntensityCtl, kPartZScale), 100);
  EXPECT_EQ(Hi(kIntensityCtl, kPartZScale), 150);
}

// Requests that must change nothing and report no failure: the faults of stored data and
// values that do not fit.
TEST_F(GraphAttrTest, RequestsThatChangeNothing) {
  testkit::ClearAlerts();
  testkit::DebugCapture debug;
  // A history of capacity 0: refused both ways.
  ChartHistory& h = History(kChartCtl);
  int32 cap;
  std::memcpy(&cap, *h.buffer, 4);
  const int32 zero = 0;
  std::memcpy(*h.buffer, &zero, 4);
  Handle pts = values_.Array1(std::vector<Point2>{{1, 2}, {3, 4}});
  EXPECT_EQ(Ask(kChartCtl, 58, dPoints, false, &pts), 0u);
  Handle back = values_.Empty();
  EXPECT_EQ(Ask(kChartCtl, 58, dPoints, true, &back), 0u);
  EXPECT_EQ(back, nullptr);
  std::memcpy(*h.buffer, &cap, 4);
  // A history of another element type, and one whose count passes its handle.
  Handle dbls = values_.Array1(std::vector<double>{1, 2, 3});
  EXPECT_EQ(Ask(kChartCtl, 58, dArrDbl, false, &dbls), 0u);
  const int32 big = 1000;
  std::memcpy(*pts, &big, 4);
  EXPECT_EQ(Ask(kChartCtl, 58, dPoints, false, &pts), 0u);
  EXPECT_EQ(h.total, 0);
  // No plot records: the looks are refused, the index still answers.
  Handle plots = Info(kWaveCtl)->plots;
  int32 count;
  std::memcpy(&count, *plots, 4);
  std::memcpy(*plots, &zero, 4);
  EXPECT_EQ(Write(kWaveCtl, 45 + 3, 0xFF), 0u);
  EXPECT_EQ(Write(kWaveCtl, 45 + 8, 2), 0u);
  EXPECT_EQ(Write(kWaveCtl, 45, 1, dI32), 0u);
  EXPECT_EQ(Obj(kWaveCtl).blinkPlot, 1);
  std::memcpy(*plots, &count, 4);
  EXPECT_NE(Record(kWaveCtl, 0).lineColor, 0xFFu);
  Obj(kWaveCtl).blinkPlot = 0;
  // A stacked chart whose active plot is past its plot areas, without that part.
  ObjHdr(heap_, G(kChartCtl))->flags |= kGraphStackPlots;
  Obj(kChartCtl).blinkPlot = 1;
  const Rect area = ObjHdr(heap_, OFindPart(heap_, G(kChartCtl), kContentRectID, 0))->bounds;
  EXPECT_EQ(Write(kChartCtl, 1, 50, dI32), 0u);
  EXPECT_EQ(ObjHdr(heap_, OFindPart(heap_, G(kChartCtl), kContentRectID, 0))->bounds.right, area.right);
  ObjHdr(heap_, G(kChartCtl))->flags &= ~kGraphStackPlots;
  Obj(kChartCtl).blinkPlot = 0;
  // Engineering precision past 62 joins to a code the split cannot read back.
  const ObjID ys = Scale(kWaveCtl, kPartYScale);
  const int16 code = PanelObj<ScaleObject>(heap_, ys)->words36[7];
  const uInt8 eng[2] = {2, 70};
  EXPECT_EQ(Ask(kWaveCtl, 29 + 6, dFmt, false, const_cast<uInt8*>(eng)), 0u);
  EXPECT_EQ(PanelObj<ScaleObject>(heap_, ys)->words36[7], code);
  // A whole block with one member of the wrong type writes nothing.
  const uInt32 badGrid[2] = {0xFF, 0xFF};
  EXPECT_EQ(Ask(kWaveCtl, 29 + 4, dPairU32, false, const_cast<uInt32*>(badGrid)), 0u);
  EXPECT_EQ(Ask(kWaveCtl, 29, dScale, false, const_cast<uInt32*>(badGrid)), 0u);
  EXPECT_EQ(Ask(kWaveCtl, 3, dDbl, false, const_cast<uInt32*>(badGrid)), 0u);
  EXPECT_TRUE(Said(debug, "does not fit"));
  // A two-dimensional history whose dimensions pass its handle writes nothing.
  Handle rows = values_.Array1(std::vector<double>{1, 2});
  const int32 dims[2] = {1000, 4};
  ASSERT_EQ(DZSetHandleSize(rows, 8 + 2 * 8), kNoErr);
  std::memcpy(*rows, dims, 8);
  EXPECT_EQ(Ask(kIChartCtl, 68, dPoints2D, false, &rows), 0u);
  EXPECT_EQ(History(kIChartCtl).total, 0);
  EXPECT_TRUE(Said(debug, "does not fit the chart's history"));
  EXPECT_TRUE(testkit::Alerts().empty());
}

// Slides, knobs and colour ramps read and write their scale (part 17) through the same blocks:
// slide 7..18 the scale cluster, colour ramp 11..26 the colour-scale block.
class ScaleAttrTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    ASSERT_EQ(vi_.Load(), kFindFoundNearby);
    ASSERT_EQ(vi_.LoadPanel(), kNoErr);
    heap_ = vi_.heap();
  }
  void TearDown() override {
    EXPECT_TRUE(testkit::Alerts().empty());
    EXPECT_EQ(vi_.Close(), 0);
    panelkit::EndWindowTest();
  }
  ObjID Control(int32 i) const {
    const ObjID elements = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    return PanelObj<FPDataControllerObject>(heap_, OListAt(heap_, elements, i))->control;
  }
  uInt32 Ask(int32 ctl, int32 index, D d, bool get, void* data) {
    CtlAttrAccess(heap_, Control(ctl), types_.h, types_.at[d], get ? 1 : 0, 1, index, static_cast<Ptr>(data));
    return 0;
  }
  double Read(int32 ctl, int32 index, D d = dDbl) {
    return ReadAs(d, [&](void* buf) { (void)Ask(ctl, index, d, true, buf); });
  }
  void Write(int32 ctl, int32 index, double v, D d = dDbl) {
    WriteAs(d, v, [&](void* buf) { (void)Ask(ctl, index, d, false, buf); });
  }
  const ScaleMap& Map(int32 ctl) const { return *ScaleMapOf(heap_, OFindPart(heap_, Control(ctl), kPartScale, 0)); }

  panelkit::WindowedVI vi_{kLoadVI_scaleops, sizeof kLoadVI_scaleops, "qxscaleops"};
  ObjHeap heap_ = nullptr;
  TypeBlock types_;
  Values values_;
};

enum { kLevel, kDial, kMarks, kRamp, kWide };

TEST_F(ScaleAttrTest, SlideKnobAndRampScales) {
  // Slide: 10 + 7 is the scale cluster; its maximum is member 7, the increment member 8.
  constexpr int32 kSlide = 10 + 7;
  EXPECT_EQ(Read(kLevel, kSlide + 7), 10);
  Write(kLevel, kSlide + 7, 20);
  double lo, hi;
  GetScaleDisplayRange(&Map(kLevel), &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 20);
  Write(kLevel, kSlide + 8, 5);
  EXPECT_EQ(Read(kLevel, kSlide + 8), 5);
  EXPECT_EQ(Map(kLevel).increment, 5);
  // The knob shares the level.
  Write(kDial, kSlide + 6, -50, dI16);
  EXPECT_EQ(Read(kDial, kSlide + 6, dI32), -50);
  // Colour ramp: 10 + 11 is the colour block; low colour, then the scale cluster from member 5.
  constexpr int32 kColour = 10 + 11;
  Write(kRamp, kColour + 2, 0x0000FF, dU32);
  EXPECT_EQ(Map(kRamp).lowColor, 0x0000FFu);
  EXPECT_EQ(Read(kRamp, kColour + 4 + 7), 10);
  Write(kRamp, kColour + 4 + 7, 20);
  EXPECT_EQ(Read(kRamp, kColour + 4 + 7), 20);
  // The markers were stretched onto the new range.
  const ScaleMarker* m = reinterpret_cast<const ScaleMarker*>(*Map(kRamp).markers + 4);
  EXPECT_EQ(m[2].value, 20);
  EXPECT_EQ(m[1].value, 10);
}

// ---- Cursor attributes ----

class CursorAttrTest : public GraphAttrTest {
 protected:
  static constexpr int32 kCur = 56;  // the cursor block of graph kinds 0 to 2
  static constexpr Control kG = kXYCtl;
  GraphCursor& C(int32 k) {
    int32 n = 0;
    return GetGraphCursors(heap_, G(kG), &n)[k];
  }
  int32 Count() {
    int32 n = 0;
    (void)GetGraphCursors(heap_, G(kG), &n);
    return n;
  }
  void WriteList(const std::vector<CursorInfoValue>& in) {
    Handle list = values_.Array1(in);
    EXPECT_EQ(Ask(kG, kCur + 14, dCursorList, false, &list), 0u);
  }
  static std::string Text(Handle h) {
    int32 n = 0;
    if (h == nullptr) return "";
    std::memcpy(&n, *h, 4);
    return std::string(reinterpret_cast<const char*>(*h + 4), size_t(n));
  }
  void Activate(int32 k) {
    int32 a = k;
    (void)Ask(kG, kCur, dI32, false, &a);
  }
};

TEST_F(CursorAttrTest, TheCursorListAndEachAttributeRoundTripThroughTheirEncodings) {
  WriteList({{values_.Text("A"), 0xFF0000, 5, 1, Bool(true), Bool(true), 0, 0, 0, 10, 2},
             {values_.Text("B"), 0x0000FF, 2, 16, Bool(false), Bool(false), 0, 0, 0, 30, 4}});
  ASSERT_EQ(Count(), 2);
  // Style 5 (short horizontal, full vertical) is kept as 6; point styles 1 and 16 as 4 and 19.
  EXPECT_EQ(C(0).flags & 0x1F, 6u | kCursorShowName);
  EXPECT_EQ(C(0).pointStyle, 4u);
  EXPECT_EQ(C(1).pointStyle, 19u);
  EXPECT_EQ(C(1).flags & (kCursorNoDrag | kCursorShowName), uInt32(kCursorNoDrag));
  EXPECT_EQ(C(0).selected, 0);
  // Its point is computed from its values.
  double x = 0, y = 0;
  CursorPointToValues(heap_, G(kG), Point{C(0).v, C(0).h}, 0, &x, 0, &y);
  EXPECT_NEAR(x, 10, 0.5);
  EXPECT_NEAR(y, 2, 0.1);
  // Read back as written.
  Handle out = nullptr;
  EXPECT_EQ(Ask(kG, kCur + 14, dCursorList, true, &out), 0u);
  ASSERT_NE(out, nullptr);
  const std::vector<CursorInfoValue> back = Elements<CursorInfoValue>(out);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(Text(back[0].name), "A");
  EXPECT_EQ(Text(back[1].name), "B");
  EXPECT_EQ(back[0].style, 5);
  EXPECT_EQ(back[1].point, 16);
  EXPECT_EQ(back[0].show, 0x8000);
  EXPECT_EQ(back[1].allowDrag, 0);
  EXPECT_DOUBLE_EQ(back[1].x, 30);
  for (const CursorInfoValue& v : back) DZDisposeHandle(v.name);
  DZDisposeHandle(out);

  // One cursor's attributes, the active one (1).
  Activate(1);
  EXPECT_EQ(Read(kG, kCur, dI32), 1);
  EXPECT_EQ(Read(kG, kCur + 4, dU8), 2);  // a full vertical line only
  EXPECT_EQ(Write(kG, kCur + 4, 5, dU8), 0u);
  EXPECT_EQ(C(1).flags & 15, 6u);
  EXPECT_EQ(Read(kG, kCur + 4, dU8), 5);
  EXPECT_EQ(Write(kG, kCur + 4, 9, dU8), 0u);  // 11: no style
  EXPECT_EQ(C(1).flags & 15, 6u);
  EXPECT_EQ(Write(kG, kCur + 5, 17, dU8), 0u);  // 20 is above the last style
  EXPECT_EQ(C(1).pointStyle, 19u);
  C(1).pointStyle = 2;  // the styles that draw nothing read as none
  EXPECT_EQ(Read(kG, kCur + 5, dU8), 0);
  EXPECT_EQ(Write(kG, kCur + 3, 0x1000001, dU32), 0u);
  EXPECT_EQ(C(1).colour, 0x0000FFu);
  EXPECT_EQ(Write(kG, kCur + 3, 0x1000000, dU32), 0u);
  EXPECT_EQ(C(1).colour, 0x1000000u);
  EXPECT_FALSE(ReadBool(kG, kCur + 7));
  EXPECT_EQ(WriteBool(kG, kCur + 7, true), 0u);
  EXPECT_EQ(C(1).flags & kCursorNoDrag, 0u);
  Handle name = values_.Text("Beta");
  EXPECT_EQ(Ask(kG, kCur + 2, dString, false, &name), 0u);
  Handle read = nullptr;
  (void)Ask(kG, kCur + 2, dString, true, &read);
  EXPECT_EQ(Text(read), "Beta");
  DZDisposeHandle(read);
  // Snap to point; other lock styles are ignored; a locked cursor's x does not move it.
  EXPECT_EQ(Write(kG, kCur + 8, 1, dU32), 0u);
  EXPECT_EQ(C(1).flags & (kCursorLocked | kCursorLockToPlot), uInt32(kCursorLocked));
  EXPECT_EQ(C(1).lockIndicator, kCursorTrue);
  EXPECT_EQ(Write(kG, kCur + 8, 3, dU32), 0u);
  EXPECT_EQ(Read(kG, kCur + 8, dU32), 1);
  EXPECT_EQ(Write(kG, kCur + 12, 50), 0u);
  EXPECT_DOUBLE_EQ(C(1).x, 30);
  // The position of the free cursor 0 as one pair.
  Activate(0);
  Point2 pos{40, 6};
  EXPECT_EQ(Ask(kG, kCur + 11, dPairDbl, false, &pos), 0u);
  EXPECT_DOUBLE_EQ(C(0).x, 40);
  EXPECT_DOUBLE_EQ(C(0).y, 6);
  // The whole info of cursor 0.
  CursorInfoValue info{};
  EXPECT_EQ(Ask(kG, kCur + 1, dCursorInfo, true, &info), 0u);
  EXPECT_EQ(Text(info.name), "A");
  EXPECT_EQ(info.colour, 0xFF0000u);
  EXPECT_DOUBLE_EQ(info.y, 6);
  DZDisposeHandle(info.name);
}

TEST_F(CursorAttrTest, ListsAndSelectionsOfOtherLengths) {
  WriteList({{values_.Text("A"), 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {values_.Text("B"), 0, 0, 0, 0, 0, 0, 0, 0, 2, 2}});
  // Longer: the new cursor starts zero-filled, its values from the attribute.
  WriteList({{values_.Text("A"), 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
             {values_.Text("B"), 0, 0, 0, 0, 0, 0, 0, 0, 2, 2},
             {values_.Text("C"), 0x00FF00, 8, 0, Bool(false), Bool(true), 0, 0, 0, 50, 5}});
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(C(2).selected, 0);
  EXPECT_EQ(C(2).flags, 10u);
  EXPECT_EQ(C(2).colour, 0x00FF00u);
  EXPECT_DOUBLE_EQ(C(2).x, 50);
  // Duplicate, negative and too large indexes: each valid one once.
  Handle sel = values_.Array1<int32>({2, -1, 0, 2, 7});
  EXPECT_EQ(Ask(kG, kCur + 15, dArrI32, false, &sel), 0u);
  EXPECT_EQ(C(0).selected, kCursorTrue);
  EXPECT_EQ(C(1).selected, 0);
  EXPECT_EQ(C(2).selected, kCursorTrue);
  Handle read = nullptr;
  EXPECT_EQ(Ask(kG, kCur + 15, dArrU32, true, &read), 0u);
  EXPECT_EQ(Elements<uInt32>(read), (std::vector<uInt32>{0, 2}));
  DZDisposeHandle(read);
  // Shorter: the cursors past the list go.
  WriteList({{values_.Text("A"), 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}});
  EXPECT_EQ(Count(), 1);
  WriteList({});
  EXPECT_EQ(Count(), 0);
}

TEST_F(CursorAttrTest, RequestsThatNameNoCursorOrAreOfAnotherFormChangeNothing) {
  testkit::DebugCapture debug;
  WriteList({{values_.Text("A"), 0xFF0000, 0, 0, 0, 0, 0, 0, 0, 1, 1}});
  // Active -1 without a cursor list: reads write nothing, writes change nothing.
  Activate(-1);
  uInt32 poison = 0xDEADBEEF;
  EXPECT_EQ(Ask(kG, kCur + 3, dU32, true, &poison), 0u);
  EXPECT_EQ(poison, 0xDEADBEEFu);
  EXPECT_EQ(Write(kG, kCur + 3, 0x00FF00, dU32), 0u);
  EXPECT_EQ(C(0).colour, 0xFF0000u);
  // Descriptors not of the block's form: nothing read or written, a debug line.
  Activate(0);
  for (const D d : {dCursorInfo9, dCursorBadName}) {
    uInt8 buf[64];
    std::memset(buf, 0xAB, sizeof buf);
    EXPECT_EQ(Ask(kG, kCur + 1, d, true, buf), 0u);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(Ask(kG, kCur + 1, d, false, buf), 0u);
    EXPECT_EQ(C(0).colour, 0xFF0000u);
  }
  EXPECT_TRUE(Said(debug, "not of its form"));
  Handle list = values_.Array1<uInt32>({1, 2});
  EXPECT_EQ(Ask(kG, kCur + 14, dArrU32, false, &list), 0u);
  EXPECT_EQ(Count(), 1);
}

}  // namespace

