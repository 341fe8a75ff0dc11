// Graph data classified by layout: the descriptors of a VI made by the VI builder, loaded with
// its data-space type map, each classified for every family of graph kinds, with the anchor
// descriptor each layout hands back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "findvi.h"
#include "fixtures/load_fixtures.inc"
#include "instr.h"
#include "panelkit.h"
#include "panelobj.h"
#include "plotsupp.h"
#include "stdgraph.h"
#include "testkit.h"

namespace {

int32 Word(const TypeDescriptor* td, int32 at) {
  int16 v;
  std::memcpy(&v, reinterpret_cast<const uInt8*>(td) + at, 2);
  return v;
}
const TypeDescriptor* At(const TypeDescriptor* td, int32 at) {
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + at);
}
// A sub-descriptor by a path of steps: 'e' an array's element, '0'..'9' a cluster's member.
const TypeDescriptor* Walk(const TypeDescriptor* td, const char* path) {
  for (const char* p = path; *p != 0; ++p) {
    if (*p == 'e') {
      td = At(td, 6 + 4 * Word(td, 4));
    } else {
      int32 at = 6;
      for (int32 k = 0; k < *p - '0'; ++k) at += Word(At(td, at), 0);
      td = At(td, at);
    }
  }
  return td;
}

// The families of graph kinds, one kind each (and a second of some).
enum Family { kIntensityChart, kChart, kXY, kIntensity, kWaveform, kFamilies };
constexpr int16 kKinds[kFamilies] = {105, 150, 201, 4, 7};

class PlotDataTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    graph_ = b_.NewObject(kClassCosmetic, Rect{0, 0, 10, 10}, 100);
  }
  void TearDown() override { panelkit::EndWindowTest(); }
  void Kind(int16 kind) {
    std::memcpy(reinterpret_cast<uInt8*>(PanelObj<PanelObjHeader>(b_.heap(), graph_)) + kGraphKindOffset, &kind, 2);
  }
  uInt8 Classify(int16 kind, const TypeDescriptor** td) {
    Kind(kind);
    return GetPlotDataInfo(b_.heap(), graph_, td);
  }
  panelkit::PanelBuilder b_;
  ObjID graph_ = 0;
};

TEST_F(PlotDataTest, EveryShapeOnEveryFamily) {
  panelkit::WindowedVI vi(kLoadVI_plotdata, sizeof kLoadVI_plotdata, "qxplotdata");
  ASSERT_EQ(vi.Load(), kFindFoundNearby) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
  // The data items in order, the fillers between them passed over.
  Handle map = (*vi.vi())->dsTypeMap;
  ASSERT_NE(map, nullptr);
  const TypeDescriptor* all = reinterpret_cast<const TypeDescriptor*>(*map);
  std::vector<const TypeDescriptor*> items;
  for (int32 k = 0, at = 6; k < Word(all, 4); ++k, at += Word(At(all, at), 0))
    if (At(all, at)->code != 0x60) items.push_back(At(all, at));
  ASSERT_EQ(items.size(), 29u);
  // clang-format off
  static const struct {
    int32 item;
    const char* shape;
    uInt8 layout[kFamilies];  // intensity chart, chart, XY graph, intensity graph, waveform graph
    const char* anchor[kFamilies];
  } kCases[] = {
      {0, "a number", {0, 1, 0, 0, 0}, {"", "", "", "", ""}},
      {1, "a 1-D array", {0, 15, 0, 0, 3}, {"", "e", "", "", "e"}},
      {2, "a 2-D array", {14, 18, 0, 17, 5}, {"e", "e", "", "e", "e"}},
      {3, "a 3-D array", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {4, "a cluster of two numbers", {0, 2, 0, 0, 0}, {"", "", "", "", ""}},
      {5, "an array of {x, y}", {0, 16, 6, 0, 0}, {"", "e", "e", "", ""}},
      {6, "an array of clusters of three numbers", {0, 16, 0, 0, 0}, {"", "e", "", "", ""}},
      {7, "an array of clusters of an array of {x, y}", {0, 0, 7, 0, 0}, {"", "", "e0e", "", ""}},
      {8, "{x array, y array}", {0, 0, 8, 0, 0}, {"", "", "0", "", ""}},
      {9, "an array of {x array, y array}", {0, 0, 9, 0, 0}, {"", "", "e0", "", ""}},
      {10, "{x0, dx, Y}", {0, 0, 0, 0, 10}, {"", "", "", "", "0"}},
      {11, "an array of {x0, dx, Y}", {0, 0, 0, 0, 11}, {"", "", "", "", "e"}},
      {12, "{x0, dx, array of clusters of an array}", {0, 0, 0, 0, 12}, {"", "", "", "", "0"}},
      {13, "{x0, dx, 2-D array}", {0, 0, 0, 0, 13}, {"", "", "", "", "0"}},
      {14, "an array of clusters of an array", {0, 0, 0, 0, 4}, {"", "", "", "", "e"}},
      {15, "x0 in metres, dx in seconds", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {16, "x0 and dx in metres", {0, 0, 0, 0, 10}, {"", "", "", "", "0"}},
      {17, "x0 in metres, dx without a unit", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {18, "a complex array", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {19, "a Boolean array", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {20, "a cluster holding a string", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {21, "an empty cluster", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {22, "an integer", {0, 1, 0, 0, 0}, {"", "", "", "", ""}},
      {23, "an array of {i16, sgl}", {0, 16, 6, 0, 0}, {"", "e", "e", "", ""}},
      {24, "an array of waveforms of differing units", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {25, "a 64-bit integer array", {0, 15, 0, 0, 3}, {"", "e", "", "", "e"}},
      {26, "an array of a single float with a unit", {0, 15, 0, 0, 3}, {"", "e", "", "", "e"}},
      {27, "a 2-D extended array", {14, 18, 0, 17, 5}, {"e", "e", "", "e", "e"}},
      {28, "a cluster of three numbers", {0, 2, 0, 0, 0}, {"", "", "", "", ""}},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shape);
    for (int32 f = 0; f < kFamilies; ++f) {
      SCOPED_TRACE(kKinds[f]);
      const TypeDescriptor* td = items[size_t(c.item)];
      EXPECT_EQ(Classify(kKinds[f], &td), c.layout[f]);
      EXPECT_EQ(td, Walk(items[size_t(c.item)], c.anchor[f]));
    }
  }
  // The other kinds of each family: 0 is an XY graph, 1 and 2 waveform graphs, 3 an intensity
  // graph, 101 a chart, 104 an intensity chart.
  static const struct {
    int16 kind;
    int32 item;
    uInt8 layout;
  } kKindsToo[] = {{0, 5, 6}, {1, 2, 5}, {2, 13, 13}, {3, 2, 17}, {101, 0, 1}, {104, 2, 14}, {106, 1, 0}, {199, 4, 2}};
  for (const auto& k : kKindsToo) {
    SCOPED_TRACE(k.kind);
    const TypeDescriptor* td = items[size_t(k.item)];
    EXPECT_EQ(Classify(k.kind, &td), k.layout);
  }
  EXPECT_EQ(vi.Close(), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

TEST_F(PlotDataTest, TypeTestsAndRefusals) {
  // clang-format off
  static const struct {
    int32 code, numeric;
  } kCodes[] = {{1, 1}, {11, 1}, {12, 0}, {14, 0}, {24, 0}, {25, 1}, {27, 1}, {28, 0}, {0x20, 0},
                {0x150A, 1}, {0xFF0A, 1}, {0x0100, 0}, {0, 0}};
  // clang-format on
  for (const auto& c : kCodes) EXPECT_EQ(IsPlotNumericCode(c.code), c.numeric) << c.code;
  // A cluster {dbl, dbl} built in place: the count asked for decides.
  alignas(4) uInt8 cluster[14] = {};
  const int16 words[] = {14, 0x0050, 2, 4, 0x000A, 4, 0x000A};
  for (int i = 0; i < 7; ++i) {
    const int16 w = words[i];
    std::memcpy(cluster + 2 * i, &w, 2);
  }
  cluster[2] = 0x50, cluster[3] = 0;
  cluster[8] = 0x0A, cluster[9] = 0;
  cluster[12] = 0x0A, cluster[13] = 0;
  const TypeDescriptor* c = reinterpret_cast<const TypeDescriptor*>(cluster);
  EXPECT_FALSE(AreMembersNumeric(c, 0));
  EXPECT_TRUE(AreMembersNumeric(c, -1));
  EXPECT_TRUE(AreMembersNumeric(c, 2));
  EXPECT_FALSE(AreMembersNumeric(c, 3));  // a third member would lie past the cluster's size
  // A cluster whose stated size cuts its second member: not read past it.
  const int16 cut = 10;
  std::memcpy(cluster, &cut, 2);
  EXPECT_FALSE(AreMembersNumeric(c, 2));
  const TypeDescriptor* td = c;
  EXPECT_EQ(Classify(150, &td), 0);
  EXPECT_EQ(td, c);
  // No descriptor: 0; no address for it: an internal failure.
  td = nullptr;
  EXPECT_EQ(Classify(1, &td), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(GetPlotDataInfo(b_.heap(), graph_, nullptr), 0);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
}

}  // namespace
