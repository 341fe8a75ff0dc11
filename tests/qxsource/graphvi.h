// The graphs and charts of graphs.json (tools/vibuild.py), loaded with their panel: the tests of
// the graph class and of the point mapping work on their objects, scales and records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data.h"
#include "findvi.h"
#include "fixtures/load_fixtures.inc"
#include "memory.h"
#include "osupport.h"
#include "objlist.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "scale.h"
#include "stdgraph.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

// The controls of graphs.json in their order.
enum Control {
  kWaveCtl,
  kWaveformCtl,
  kXYCtl,
  kIntensityCtl,
  kChartCtl,
  kIChartCtl,
  kIWaveformCtl,
  kWaveformsCtl,
  kWaveArraysCtl,
  kWave2DCtl
};

// The graphs of a VI of graphs loaded with its panel: control n is the graph of data controller n.
class GraphVITest : public testing::Test {
 protected:
  GraphVITest(const unsigned char* bytes, size_t size, const char* stem, size_t controls)
      : vi_{bytes, size, stem}, controls_(controls) {}
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    BeforeLoad();
    ASSERT_EQ(vi_.Load(), kFindFoundNearby);
    {
      testkit::DebugCapture debug;
      const MgErr err = vi_.LoadPanel();
      std::string said;
      for (const std::string& line : debug.Lines()) said += line + "\n";
      ASSERT_EQ(err, kNoErr) << said;
    }
    heap_ = vi_.heap();
    const ObjHeapHdrExtension* root = HeapRoot(heap_);
    const ObjID list = PanelObj<FrontPanelObject>(heap_, root->top)->cluster.elements;
    for (int32 i = 0; i < OListCount(heap_, list); ++i) dcos_.push_back(OListAt(heap_, list, i));
    ASSERT_EQ(dcos_.size(), controls_);
  }
  // Runs in the window test before the VI loads (pictures its panel's parts name, say).
  virtual void BeforeLoad() {}
  void TearDown() override {
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    EXPECT_EQ(vi_.Close(), 0);
    panelkit::EndWindowTest();
  }
  ObjID G(int32 c) const { return PanelObj<FPDataControllerObject>(heap_, dcos_[c])->control; }
  GraphObject& Obj(int32 c) const { return *PanelObj<GraphObject>(heap_, G(c)); }
  UPtr Value(int32 c) const {
    return reinterpret_cast<UPtr>(*GetFPDataSpace(heap_)) +
           PanelObj<FPDataControllerObject>(heap_, dcos_[c])->itemOffset + 4;
  }
  // Frees every handle of the control's value (left 0, for new handles to be stored).
  void DisposeValue(int32 c) const {
    const TypeDescriptor* td = GetTypeDescByID(heap_, TypeID(Obj(c).ddo.typeId));
    (void)DisposeData(td, Value(c), Value(c) + TypeDataSize(td));
  }
  // Gives a waveform graph of an array of clusters of one double array the plots (new handles).
  void SetPlots(int32 c, const std::vector<std::vector<double>>& plots) const {
    Handle all = DZNewHandleClear(4 + 4 * int32(plots.size()));
    const int32 count = int32(plots.size());
    std::memcpy(*all, &count, 4);
    for (size_t k = 0; k < plots.size(); ++k) {
      const int32 n = int32(plots[k].size());
      Handle a = DZNewHandleClear(4 + 8 * n);
      std::memcpy(*a, &n, 4);
      if (n > 0) std::memcpy(*a + 4, plots[k].data(), 8 * size_t(n));
      std::memcpy(*all + 4 + 4 * k, &a, 4);
    }
    DisposeValue(c);
    std::memcpy(Value(c), &all, 4);
  }
  template <typename T> T* At(int32 offset) const { return reinterpret_cast<T*>(*GetFPDataSpace(heap_) + offset); }
  // The array handle at p sized to its dimensions, elements of size bytes, all 0.
  static void Fill(UPtr p, std::vector<int32> dims, int32 size) {
    Handle h;
    std::memcpy(&h, p, 4);
    int32 n = 1;
    for (int32 d : dims) n *= d;
    ASSERT_EQ(DZSetHandleSize(h, 4 * int32(dims.size()) + n * size), kNoErr);
    std::memcpy(*h, dims.data(), 4 * dims.size());
    std::memset(*h + 4 * dims.size(), 0, size_t(n * size));
  }
  static int32 Length(UPtr p, int32 dim = 0) {
    Handle h;
    std::memcpy(&h, p, 4);
    int32 n;
    std::memcpy(&n, *h + 4 * dim, 4);
    return n;
  }

  panelkit::WindowedVI vi_;
  size_t controls_;
  ObjHeap heap_ = nullptr;
  std::vector<ObjID> dcos_;
  // The graph's scale part (18 X, 19 Y) and plot record n.
  ObjID Scale(int32 c, int32 part, int32 ordinal = 0) const { return OFindPart(heap_, G(c), part, ordinal); }
  ScaleMap& Map(int32 c, int32 part, int32 ordinal = 0) const { return *ScaleMapOf(heap_, Scale(c, part, ordinal)); }
  PlotInfo* Info(int32 c) const { return At<PlotInfo>(Obj(c).plotInfoOffset); }
  PlotRecord& Record(int32 c, int32 n) const { return reinterpret_cast<PlotRecord*>(*Info(c)->plots + 4)[n]; }
};

class GraphPanelTest : public GraphVITest {
 protected:
  GraphPanelTest() : GraphVITest(kLoadVI_graphs, sizeof kLoadVI_graphs, "qxgraphs", 10) {}
};

}  // namespace
