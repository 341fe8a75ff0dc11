// The newest element of a chart's circular history, and the walk over a cluster's elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "arrays.h"
#include "panelobj.h"
#include "instr.h"
#include "memory.h"
#include "objheap.h"
#include "objmsg.h"
#include "osupport.h"
#include "stdgraph.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Desc(uint8_t code, Bytes body = {}) {
  Bytes b(4 + body.size());
  b[2] = code;
  std::copy(body.begin(), body.end(), b.begin() + 4);
  b[0] = uint8_t(b.size());
  b[1] = uint8_t(b.size() >> 8);
  return b;
}
Bytes Cluster(const std::vector<Bytes>& ms) {
  Bytes body{uint8_t(ms.size()), 0};
  for (const Bytes& m : ms) body.insert(body.end(), m.begin(), m.end());
  return Desc(kTDCluster, body);
}
Bytes Array(int dims, const Bytes& elem) {
  // The dimension count, then each dimension's size -1 (variable).
  Bytes body(2 + 4 * size_t(dims), 0xFF);
  body[0] = uint8_t(dims);
  body[1] = 0;
  body.insert(body.end(), elem.begin(), elem.end());
  return Desc(kTDArray, body);
}
const TypeDescriptor* TD(const Bytes& b) { return reinterpret_cast<const TypeDescriptor*>(b.data()); }

// A VI with a front-panel heap, a main data space holding a chart history record at offset 200,
// and one Graph/Chart object.
struct ChartVI {
  VIRecordHandle vi = nullptr;
  ObjHeap fp = nullptr;
  ObjID chart = 0;
  Handle history = nullptr;

  ChartVI(const Bytes& type, int16 kind) {
    vi = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(sizeof(VIRecord)));
    fp = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
    std::memcpy(ObjAddr(fp, ObjHeapHdr(fp)->root) + offsetof(ObjHeapHdrExtension, vi), &vi, 4);
    (*vi)->mainDS = DZNewHandleClear(200 + sizeof(ChartHistory));
    EXPECT_EQ(RegisterVI(reinterpret_cast<Handle>(vi)), kNoErr);
    TypeID id = 0;
    EXPECT_EQ(RegisterTypeID(reinterpret_cast<Handle>(vi), InternType(TD(type)), &id), kNoErr);
    chart = ObjNew(fp, 100, kClassGraphChart);
    UPtr o = ObjAddr(fp, chart);
    std::memcpy(o + 36, &id, 4);
    uInt32 at = 200;
    std::memcpy(o + kGraphHistoryOffset, &at, 4);
    std::memcpy(o + kGraphKindOffset, &kind, 2);
  }
  ~ChartVI() {
    if (history != nullptr) DZDisposeHandle(history);
    EXPECT_EQ(RemoveInstrTypeRec(reinterpret_cast<Handle>(vi)), kNoErr);
    DZDisposeHandle((*vi)->mainDS);
    ObjHeapDispose(fp);
    AZDisposeHandle(reinterpret_cast<Handle>(vi));
  }
  // The history array: its sizes, then count elements of size bytes numbered 0, 1, ... in
  // their first byte; written points so far.
  void SetHistory(std::vector<int32> sizes, int32 count, int32 size, int32 written) {
    int32 head = 4 * int32(sizes.size());
    history = DZNewHandleClear(head + count * size);
    std::memcpy(*history, sizes.data(), size_t(head));
    for (int32 i = 0; i < count; ++i) (*history)[head + i * size] = uInt8(i);
    ChartHistory rec{};
    rec.total = written;
    rec.buffer = history;
    std::memcpy(*(*vi)->mainDS + 200, &rec, sizeof rec);
  }
  // Index of the element at p (its first byte), -1 for null.
  int32 ElementAt(UPtr p) const { return p == nullptr ? -1 : *p; }
};

class ArraysChart : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  }
  void SetUp() override { testkit::ClearAlerts(); }
  void TearDown() override { testkit::ClearAlerts(); }
};

TEST_F(ArraysChart, NewestEntryOfAOneDimensionalHistory) {
  const Bytes dbl = Desc(kTDDbl);
  struct Case {
    int32 written;
    int32 newest;
  } cases[] = {{1, 0}, {4, 3}, {6, 1}, {8, 3}, {0, 3}, {-2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    ChartVI v(Array(1, dbl), 101);
    v.SetHistory({4}, 4, 8, c.written);
    uInt8 value[8] = {};
    UPtr p = ObjElemDataAddr(v.fp, v.chart, value, 0);
    EXPECT_EQ(p, *v.history + 4 + 8 * c.newest);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ArraysChart, TwoDimensionalHistoryTakesTheElementOfTheNewestRow) {
  ChartVI v(Array(2, Desc(kTDI32)), 102);
  v.SetHistory({3, 2}, 6, 4, 5);  // newest row 1
  uInt8 value[4] = {};
  EXPECT_EQ(v.ElementAt(ObjElemDataAddr(v.fp, v.chart, value, 0)), 2);
  EXPECT_EQ(v.ElementAt(ObjElemDataAddr(v.fp, v.chart, value, 1)), 3);
  EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, 2), nullptr);  // past the row
  EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, -1), nullptr);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ArraysChart, ClustersAnswerTheirMember) {
  const Bytes point = Cluster({Desc(kTDI16), Desc(kTDDbl)});
  {
    ChartVI v(Array(1, point), 103);
    v.SetHistory({2}, 2, 10, 2);  // newest entry 1 at 4 + 10
    uInt8 value[10] = {};
    EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, 1), *v.history + 4 + 10 + 2);
    EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, 0), *v.history + 4 + 10);
  }
  {
    // A chart whose value is a cluster, not an array: the member of the value itself.
    ChartVI v(point, 101);
    uInt8 value[10] = {};
    EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, 1), value + 2);
    EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, 0), value);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ArraysChart, MissingOrShortHistoriesAndOtherKinds) {
  uInt8 value[8] = {};
  {
    ChartVI v(Array(1, Desc(kTDDbl)), 101);
    EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, 0), nullptr);  // no history handle yet
    v.SetHistory({0}, 0, 8, 3);
    EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, 0), nullptr);  // no capacity
    EXPECT_TRUE(testkit::Alerts().empty());
  }
  {
    ChartVI v(Array(1, Desc(kTDDbl)), 101);
    v.SetHistory({9}, 2, 8, 9);  // sizes claim more than the handle holds
    EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, 0), nullptr);
    EXPECT_EQ(testkit::Alerts().size(), 1u);
    testkit::ClearAlerts();
  }
  for (int16 kind : {0, 1, 4, 100, 104, 105, 106, 200, 201}) {
    SCOPED_TRACE(kind);
    ChartVI v(Array(1, Desc(kTDDbl)), kind);
    v.SetHistory({4}, 4, 8, 1);
    EXPECT_EQ(ObjElemDataAddr(v.fp, v.chart, value, 0), nullptr);
    EXPECT_EQ(testkit::Alerts().size(), 1u);
    testkit::ClearAlerts();
  }
}

TEST(ClusterElemOffset, StepsOverEachElementAndNamesIt) {
  testkit::ClearAlerts();
  const Bytes inner = Cluster({Desc(kTDI8), Desc(kTDI32)});
  const Bytes c = Cluster({Desc(kTDI16), inner, Desc(kTDDbl)});
  struct Case {
    int32 n;
    int32 offset;
    uint8_t code;
  } cases[] = {{0, 10, kTDI16}, {1, 12, kTDCluster}, {2, 17, kTDDbl}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    const TypeDescriptor* td = TD(c);
    EXPECT_EQ(ClusterElemOffset(&td, 10, k.n), k.offset);
    EXPECT_EQ(td->code, k.code);
  }
  // Not a cluster: the offset and the descriptor unchanged.
  const Bytes d = Desc(kTDDbl);
  const TypeDescriptor* td = TD(d);
  EXPECT_EQ(ClusterElemOffset(&td, 6, 3), 6);
  EXPECT_EQ(td, TD(d));
  EXPECT_TRUE(testkit::Alerts().empty());
  // An element number outside the cluster is a failure that changes nothing.
  td = TD(c);
  EXPECT_EQ(ClusterElemOffset(&td, 10, 3), 10);
  EXPECT_EQ(td, TD(c));
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
}

}  // namespace
