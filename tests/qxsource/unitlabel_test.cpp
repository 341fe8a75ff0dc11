// An edited unit label on a numeric of metres: a text cleaned of "?", a text that does not parse
// or does not fit the data's units replaced by the data's own, and the saved text of the edit.
#include "units.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datatype.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "scale.h"
#include "panelobj.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"

namespace {

class UnitLabelEditTest : public testing::Test {
 protected:
  void SetUp() override {
    InitUnitTable();  // released after every test
    testkit::ClearAlerts();
    ObjHeap h = heap();
    // A double of metres: {size, code, count 1, (unit 3, exponent 1)}.
    const int16 words[] = {10, kTDUnitDbl, 1, 3, 1};
    const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(words));
    ASSERT_NE(id, 0);
    num_ = ObjNew(h, int32(gObjClassTable[kClassNumeric]->instanceSize), kClassNumeric);
    PanelObj<DataDisplayObject>(h, num_)->typeId = uInt32(id);
    ObjID parts = ObjNew(h, 4, kClassList);
    label_ = ObjNew(h, int32(gObjClassTable[kClassLabel]->instanceSize), kClassLabel);
    ObjHdr(h, label_)->owner = num_;
    ObjHdr(h, label_)->partId = kPartUnitLabel;
    ObjHdr(h, label_)->flags = kObjHidden;
    ASSERT_EQ(OListInsert(h, &parts, label_, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(h, num_)->parts = parts;
    const Rect fr{0, 0, 14, 60};
    PanelObj<LabelObject>(h, label_)->text = TNew(&fr, 0, nullptr, 0, 0, 0, 0xFFFFFF);
  }
  void TearDown() override {
    FreeSavedPartText();
    TDispose(PanelObj<LabelObject>(heap(), label_)->text);
    PanelObj<LabelObject>(heap(), label_)->text = nullptr;
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  ObjHeap heap() const { return vp_.heap(); }
  void SetLabel(const std::string& s) {
    ASSERT_EQ(TSetText(PanelObj<LabelObject>(heap(), label_)->text, reinterpret_cast<const uInt8*>(s.data()),
                       uInt32(s.size())),
              kNoErr);
  }
  std::string Label() {
    Handle t = TGetText(PanelObj<LabelObject>(heap(), label_)->text);
    uInt32 n;
    std::memcpy(&n, *t, 4);
    return std::string(reinterpret_cast<const char*>(*t) + 4, n);
  }

  panelkit::VIPanel vp_;
  ObjID num_ = 0, label_ = 0;
};

TEST_F(UnitLabelEditTest, EditedLabelsAreCleanedKeptOrReplaced) {
  static const struct Case {
    const char* typed;
    int32 answer;
    const char* shown;
    // clang-format off
  } kCases[] = {
      {"k?m", 0x10000, "km"},  // the question mark goes, the unit fits
      {"mm", 0x10000, "mm"},
      {"xyz", 0, "m"},         // does not parse: the data's own unit
      {"s", 0, "m"},           // another quantity
      {"", 0, "m"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    ObjHdr(heap(), label_)->flags |= kObjHidden;
    SetLabel(c.typed);
    EXPECT_EQ(ApplyUnitLabelText(heap(), num_), c.answer);
    EXPECT_EQ(Label(), c.shown);
    // A replaced label is shown.
    if (c.answer == 0) { EXPECT_EQ(ObjHdr(heap(), label_)->flags & kObjHidden, 0u); }
  }
}

// The text saved before an edit is what a compatible new unit rescales the scale's mapping
// from: a copy (a later change of the label does not touch it), replaced by a second save, and an
// empty text is not kept (the rescale then has no old unit).
TEST_F(UnitLabelEditTest, SavedTextIsACopyAndAnEmptyOneIsNotKept) {
  ObjHeap h = heap();
  // A scale part whose map lies in a data space of the test's own.
  Handle ds = DZNewHandleClear(256);
  ASSERT_NE(ds, nullptr);
  Handle savedDS = PanelObj<FrontPanelObject>(h, HeapRoot(h)->top)->dataSpace;
  PanelObj<FrontPanelObject>(h, HeapRoot(h)->top)->dataSpace = ds;
  const ObjID scale = ObjNew(h, int32(gObjClassTable[kClassScale]->instanceSize), kClassScale);
  ObjHdr(h, scale)->owner = num_;
  ObjHdr(h, scale)->partId = kPartScale;
  PanelObj<ScaleObject>(h, scale)->mapOffset = 16;
  ObjID parts = PanelObj<DataDisplayObject>(h, num_)->parts;
  ASSERT_EQ(OListInsert(h, &parts, scale, kOListAppend), kNoErr);
  PanelObj<DataDisplayObject>(h, num_)->parts = parts;
  // Saved "km", then typed "m": the mapping rescales from kilometres.
  ScaleMap* map = ScaleMapOf(h, scale);
  *map = ScaleMap{};
  map->multiplier = 1;
  SetLabel("km");
  SavePartText(h, label_);
  SetLabel("mm");  // the label changes after the save: the copy keeps "km"
  SetLabel("m");
  ASSERT_EQ(ApplyUnitLabelText(h, num_), 0x10000);
  const double fromKm = ScaleMapOf(h, scale)->multiplier;
  // The same edit after saving an empty text: nothing is kept, no old unit.
  map = ScaleMapOf(h, scale);
  *map = ScaleMap{};
  map->multiplier = 1;
  SetLabel("km");
  SavePartText(h, label_);
  SetLabel("");
  SavePartText(h, label_);  // the earlier copy goes first; the empty text is not kept
  SetLabel("m");
  ASSERT_EQ(ApplyUnitLabelText(h, num_), 0x10000);
  const double fromNothing = ScaleMapOf(h, scale)->multiplier;
  EXPECT_NE(fromKm, fromNothing);
  EXPECT_NE(fromKm, 1.0);
  // Saved "m" and typed "m": no change of unit, the mapping stays.
  map = ScaleMapOf(h, scale);
  *map = ScaleMap{};
  map->multiplier = 1;
  SetLabel("m");
  SavePartText(h, label_);
  ASSERT_EQ(ApplyUnitLabelText(h, num_), 0x10000);
  EXPECT_EQ(ScaleMapOf(h, scale)->multiplier, 1.0);
  PanelObj<FrontPanelObject>(h, HeapRoot(h)->top)->dataSpace = savedDS;
  DZDisposeHandle(ds);
}

}  // namespace
