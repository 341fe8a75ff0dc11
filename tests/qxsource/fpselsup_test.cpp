// Selection messages by direct sends over panels built in memory: what reaches which object,
// what a selected object does, and the text-style helper.
#include "fpselsup.h"

#include <gtest/gtest.h>

#include <vector>

#include "fpselect.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "testkit.h"

namespace {

using panelkit::PanelBuilder;
using panelkit::SpyClass;

constexpr int32 kSpyLabel = 150, kSpyNumeric = 151, kSpyPart = 152;

// The objects that got oSelect with the sub.
std::vector<ObjID> Reached(int32 sub) {
  std::vector<ObjID> v;
  for (const auto& c : panelkit::SpyCalls(oSelect))
    if (int32(c.args[0]) == sub) v.push_back(c.object);
  return v;
}
bool Has(const std::vector<ObjID>& v, ObjID o) { return std::find(v.begin(), v.end(), o) != v.end(); }

class SelectTest : public testing::Test {
 protected:
  void SetUp() override { testkit::ClearAlerts(); }
  void TearDown() override { EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0]; }
  PanelBuilder p_;
};

// A refit sent to the Front Panel after clearing the selection reaches every label and numeric,
// a cluster's elements too; a selected control keeps data subs from its parts.
TEST_F(SelectTest, RefitReachesEveryObjectAndSelectedOnesKeepDataSubsFromTheirParts) {
  SpyClass label(kSpyLabel, kClassLabel), numeric(kSpyNumeric, kClassNumeric), part(kSpyPart, kClassCosmetic);
  ObjHeap heap = p_.heap();
  const ObjID free = p_.AddDecoration(kSpyLabel, Rect{5, 5, 15, 40});
  const ObjID num = p_.AddControl(kSpyNumeric, Rect{20, 10, 40, 60});
  const ObjID cluster = p_.AddControl(kClassCluster, Rect{50, 10, 120, 150});
  const ObjID clusterLabel = p_.AddPart(cluster, kSpyLabel, kPartLabel, 0, Rect{40, 10, 50, 60});
  const ObjID inner = p_.NewObject(kSpyNumeric, Rect{60, 20, 80, 80});
  ObjHdr(heap, inner)->owner = cluster;
  const ObjID items = p_.NewList({inner});
  PanelObj<ClusterObject>(heap, cluster)->items = items;
  ClearSelection(heap);
  panelkit::SpyLog().clear();
  ObjReply r{};
  (void)OSelect(heap, p_.top(), 21, &r);
  const auto reached = Reached(21);
  for (ObjID o : {free, num, clusterLabel, inner}) EXPECT_TRUE(Has(reached, o)) << o;

  // A selected control passes none of 21, 24, 25, 26 to its parts; unselected it passes each.
  const ObjID ctl = p_.AddControl(kClassDataDisplayObject, Rect{130, 10, 150, 60});
  const ObjID ctlPart = p_.AddPart(ctl, kSpyPart, kPartFrame, 0, Rect{130, 10, 150, 60});
  for (const bool selected : {false, true}) {
    ClearSelection(heap);
    if (selected) { ASSERT_EQ(AddToSelection(heap, ctl), 0u); }
    for (const int32 sub : {21, 24, 25, 26}) {
      SCOPED_TRACE(sub);
      panelkit::SpyLog().clear();
      ObjReply rec{};
      (void)OSelect(heap, ctl, sub, &rec);
      EXPECT_EQ(Has(Reached(sub), ctlPart), !selected);
      if (selected) { EXPECT_EQ(rec.partId, ObjHdr(heap, ctl)->partId); }
    }
  }
  // A style change with change flags goes down even to a selected control's parts.
  panelkit::SpyLog().clear();
  ObjReply style{};
  style.words[0] = 0x4;
  (void)OSelect(heap, ctl, 32, &style);
  EXPECT_TRUE(Has(Reached(32), ctlPart));
  EXPECT_EQ(style.words[0], 0x4u);  // the owner's 0x10 is taken back
}

}  // namespace
