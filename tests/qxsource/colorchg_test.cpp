// Set-colours methods: a cosmetic takes colours and keeps the panel's transparency marks; owners
// pass a part's change on to the parts they keep alike. Each row: a change sent to a part and
// then to its owner, and the colours of every part afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "color.h"
#include "colorchg.h"
#include "fpinval.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "testkit.h"

namespace {

using panelkit::PanelBuilder;

constexpr uInt32 kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kWhite = 0xFFFFFF, kClear = 0x1000000;
Rect R(int t, int l, int b, int r) { return Rect{int16(t), int16(l), int16(b), int16(r)}; }

struct Colors {
  uInt32 fore, back;
  bool operator==(const Colors& o) const { return fore == o.fore && back == o.back; }
};
std::ostream& operator<<(std::ostream& os, const Colors& c) {
  return os << std::hex << "{" << c.fore << ", " << c.back << "}";
}
Colors Of(ObjHeap h, ObjID part) {
  const CosmeticObject* c = PanelObj<CosmeticObject>(h, part);
  return {c->foreground, c->background};
}
void Paint(ObjHeap h, ObjID part, Colors c) {
  PanelObj<CosmeticObject>(h, part)->foreground = c.fore;
  PanelObj<CosmeticObject>(h, part)->background = c.back;
}

// A part of `count` entries (a BigMultiCosmetic), each {white, white}.
ObjID AddMulti(PanelBuilder& b, ObjID owner, int16 partId, int16 ordinal, int16 count, int16 current) {
  ObjHeap h = b.heap();
  const int32 size = int32(offsetof(BigMultiCosmeticObject, items) + sizeof(BigMultiItem) * size_t(count));
  const ObjID m = b.NewObject(kClassBigMultiCosmetic, R(0, 0, 10, 10), size);
  PanelObjHeader* hd = ObjHdr(h, m);
  hd->owner = owner;
  hd->partId = partId;
  hd->ordinal = ordinal;
  auto* o = PanelObj<BigMultiCosmeticObject>(h, m);
  o->count = count;
  o->current = current;
  for (int16 i = 0; i < count; ++i) o->items[i].foreground = o->items[i].background = kWhite;
  o->cosm.foreground = o->cosm.background = kWhite;
  ObjID parts = PanelObj<DataDisplayObject>(h, owner)->parts;
  EXPECT_EQ(OListInsert(h, &parts, m, kOListAppend), kNoErr);
  PanelObj<DataDisplayObject>(h, owner)->parts = parts;
  return m;
}

// The change of a part as its setters make it: the part, then its owner.
uInt32 Change(ObjHeap h, ObjID owner, ObjID part, uInt32 fore, uInt32 back, uInt32 flags) {
  uInt32 r = uInt32(OSetColors(h, part, 0, 0, fore, back, flags));
  return r | uInt32(OSetColors(h, owner, ObjHdr(h, part)->partId, ObjHdr(h, part)->ordinal, fore, back, flags));
}

TEST(SetColors, OwnersPassChangesToTheirLinkedParts) {
  testkit::ZoneBalance zones;
  static const struct Row {
    const char* what;
    int32 cls;
    int16 changed;
    uInt32 flags;
    std::vector<std::pair<int16, Colors>> after;  // every part's colours (parts 2, 3, 9, 15, 30, 44)
    // clang-format off
  } kRows[] = {
      {"numeric increment to decrement", kClassNumeric, 2, 0x300, {{2, {kRed, kBlue}}, {3, {kRed, kBlue}}, {9, {kWhite, kWhite}}, {15, {kWhite, kWhite}}}},
      {"numeric decrement foreground only", kClassNumeric, 3, 0x100, {{2, {kRed, kWhite}}, {3, {kRed, kWhite}}, {9, {kWhite, kWhite}}, {15, {kWhite, kWhite}}}},
      {"numeric frame: the display's background only", kClassNumeric, 9, 0x300, {{2, {kWhite, kWhite}}, {3, {kWhite, kWhite}}, {9, {kRed, kBlue}}, {15, {kWhite, kBlue}}}},
      {"numeric display background: the frame in both", kClassNumeric, 15, 0x200, {{2, {kWhite, kWhite}}, {3, {kWhite, kWhite}}, {9, {kBlue, kBlue}}, {15, {kWhite, kBlue}}}},
      {"numeric display foreground: nothing passed", kClassNumeric, 15, 0x100, {{2, {kWhite, kWhite}}, {9, {kWhite, kWhite}}, {15, {kRed, kWhite}}}},
      {"ring as numeric", kClassRing, 2, 0x300, {{2, {kRed, kBlue}}, {3, {kRed, kBlue}}}},
      {"array index to frame", kClassArray, 30, 0x300, {{9, {kRed, kBlue}}, {30, {kRed, kBlue}}}},
      {"array frame to index", kClassArray, 9, 0x200, {{9, {kWhite, kBlue}}, {30, {kWhite, kBlue}}}},
      {"slide frame to housing", kClassSlide, 9, 0x300, {{9, {kRed, kBlue}}, {44, {kRed, kBlue}}}},
      {"string keeps nothing alike", kClassString, 9, 0x300, {{9, {kRed, kBlue}}, {30, {kWhite, kWhite}}}},
  };
  // clang-format on
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    PanelBuilder b;
    ObjHeap h = b.heap();
    const ObjID ctl = b.AddControl(row.cls, R(10, 10, 40, 100));
    ObjID changed = 0;
    std::vector<std::pair<int16, ObjID>> parts;
    for (int16 id : {2, 3, 9, 15, 30, 44}) {
      const ObjID p = b.AddPart(ctl, kClassCosmetic, id, 0, R(12, 12, 20, 20));
      Paint(h, p, {kWhite, kWhite});
      parts.emplace_back(id, p);
      if (id == row.changed) changed = p;
    }
    ASSERT_NE(changed, 0u);
    EXPECT_EQ(Change(h, ctl, changed, kRed, kBlue, row.flags), kSetColorsChanged);
    for (const auto& [id, want] : row.after) {
      for (const auto& [pid, p] : parts) {
        if (pid == id) { EXPECT_EQ(Of(h, p), want) << "part " << id; }
      }
    }
  }
}

// A cosmetic: equal colours change nothing; a transparent colour after the change marks the
// panel and the re-check; one before the change (flag 0x40000) marks it too.
TEST(SetColors, CosmeticsAndTheTransparencyMarks) {
  testkit::ZoneBalance zones;
  static const struct Row {
    const char* what;
    Colors before;
    Colors sent;
    uInt32 flags;
    uInt32 result;
    Colors after;
    uInt32 marks;
    // clang-format off
  } kRows[] = {
      {"same colours", {kRed, kBlue}, {kRed, kBlue}, 0x300, 0, {kRed, kBlue}, 0},
      {"foreground only", {kRed, kBlue}, {kGreen, kGreen}, 0x100, 0x100, {kGreen, kBlue}, 0},
      {"transparent after, marked", {kRed, kBlue}, {kClear, kBlue}, 0x10100, 0x100, {kClear, kBlue},
       kFPMarksStale2 | kFPMarksStale},
      {"transparent after, no mark asked", {kRed, kBlue}, {kClear, kBlue}, 0x100, 0x100, {kClear, kBlue}, 0},
      {"transparent before", {kClear, kBlue}, {kRed, kBlue}, 0x40100, 0x100, {kRed, kBlue}, kFPMarksStale2},
      {"flags 0", {kRed, kBlue}, {kGreen, kGreen}, 0, 0, {kRed, kBlue}, 0},
  };
  // clang-format on
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    PanelBuilder b;
    ObjHeap h = b.heap();
    const ObjID deco = b.AddDecoration(kClassCosmetic, R(10, 10, 30, 30));
    Paint(h, deco, row.before);
    ObjHdr(h, b.top())->flags &= ~(kFPMarksStale | kFPMarksStale2);
    EXPECT_EQ(uInt32(OSetColors(h, deco, 0, 0, row.sent.fore, row.sent.back, row.flags)), row.result);
    EXPECT_EQ(Of(h, deco), row.after);
    EXPECT_EQ(ObjHdr(h, b.top())->flags & (kFPMarksStale | kFPMarksStale2), row.marks);
  }
  // A label of part id 80 ignores the message; another label's text follows its background.
  PanelBuilder b;
  ObjHeap h = b.heap();
  const ObjID ctl = b.AddControl(kClassNumeric, R(10, 10, 40, 100));
  const ObjID l80 = b.AddPart(ctl, kClassLabel, 80, 0, R(0, 0, 10, 10));
  Paint(h, l80, {kRed, kBlue});
  EXPECT_EQ(uInt32(OSetColors(h, l80, 0, 0, kGreen, kGreen, 0x300)), 0u);
  EXPECT_EQ(Of(h, l80), (Colors{kRed, kBlue}));
}

// Boolean, slide and picture owners; SetPartColors' choice of part.
TEST(SetColors, EntriesCompanionsAndPictures) {
  testkit::ZoneBalance zones;
  PanelBuilder b;
  ObjHeap h = b.heap();
  // A four-state button showing state 1: the change of its colours gives entry 3 the dark
  // companions; entries 0 and 2 keep theirs.
  const ObjID boolean = b.AddControl(kClassBoolean, R(10, 10, 40, 60));
  const ObjID button = AddMulti(b, boolean, 21, 0, 4, 1);
  EXPECT_EQ(Change(h, boolean, button, kRed, kBlue, 0x300), kSetColorsChanged);
  RGBColor light, darkRed, darkBlue;
  DCalc3DColors(kRed, &light, &darkRed);
  DCalc3DColors(kBlue, &light, &darkBlue);
  const auto* m = PanelObj<BigMultiCosmeticObject>(h, button);
  EXPECT_EQ(m->items[1].foreground, kRed);
  EXPECT_EQ(m->items[1].background, kBlue);
  EXPECT_EQ(m->cosm.foreground, kRed);  // the object's words follow the current entry
  EXPECT_EQ(m->items[3].foreground, darkRed);
  EXPECT_EQ(m->items[3].background, darkBlue);
  EXPECT_EQ(m->items[0].foreground, kWhite);
  EXPECT_EQ(m->items[2].foreground, kWhite);
  // Entries past the count change nothing.
  EXPECT_EQ(BigMultiCosmSetEntryColors(h, button, kGreen, kGreen, 0x300, 4), 0u);
  EXPECT_EQ(BigMultiCosmSetEntryColors(h, button, kGreen, kGreen, 0x300, -1), 0u);

  // A slide's slider (part 23) takes the colours in every entry, without comparison.
  const ObjID slide = b.AddControl(kClassSlide, R(50, 10, 200, 40));
  const ObjID slider = AddMulti(b, slide, 23, 0, 3, 0);
  EXPECT_EQ(uInt32(OSetColors(h, slide, 23, 0, kRed, kBlue, 0x200)), kSetColorsChanged);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PanelObj<BigMultiCosmeticObject>(h, slider)->items[i].foreground, kWhite);
    EXPECT_EQ(PanelObj<BigMultiCosmeticObject>(h, slider)->items[i].background, kBlue);
  }
  // Filling between sliders: the fill modes of parts 23 name the sliders A (mode 2) and B (mode 1).
  ObjHdr(h, slide)->flags |= 0x800000;
  const ObjID second = AddMulti(b, slide, 23, 1, 1, 0);
  ObjHdr(h, slider)->flags |= 0x400000;  // mode 2
  const ObjID fill0 = b.AddPart(slide, kClassCosmetic, 31, 0, R(0, 0, 5, 5));
  const ObjID fill1 = b.AddPart(slide, kClassCosmetic, 31, 1, R(0, 0, 5, 5));
  (void)second;
  int32 a = 9, bb = 9;
  SlideFillSliderOrdinals(h, slide, &a, &bb);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(bb, 1);
  const ObjID low = b.AddPart(slide, kClassCosmetic, 6, 0, R(0, 0, 5, 5));
  const ObjID high = b.AddPart(slide, kClassCosmetic, 7, 0, R(0, 0, 5, 5));
  const ObjID mid = b.AddPart(slide, kClassCosmetic, 8, 0, R(0, 0, 5, 5));
  for (ObjID p : {fill0, fill1, low, high, mid}) Paint(h, p, {kWhite, kWhite});
  // A background given to part 6 reaches the slider fill A alone; its foreground reaches 7 and 8.
  (void)Change(h, slide, low, kRed, kBlue, 0x300);
  EXPECT_EQ(Of(h, fill0), (Colors{kBlue, kBlue}));
  EXPECT_EQ(Of(h, fill1), (Colors{kWhite, kWhite}));
  EXPECT_EQ(Of(h, mid), (Colors{kRed, kWhite}));
  EXPECT_EQ(Of(h, high), (Colors{kRed, kWhite}));

  // SetPartColors: flags 0 does nothing; a negative ordinal takes the first part of the id.
  const ObjID num = b.AddControl(kClassNumeric, R(210, 10, 230, 60));
  const ObjID p0 = b.AddPart(num, kClassCosmetic, 2, 0, R(0, 0, 5, 5));
  const ObjID p1 = b.AddPart(num, kClassCosmetic, 2, 1, R(0, 0, 5, 5));
  Paint(h, p0, {kWhite, kWhite});
  Paint(h, p1, {kWhite, kWhite});
  EXPECT_EQ(SetPartColors(h, num, 2, 1, kRed, kRed, 0), 0u);
  EXPECT_EQ(SetPartColors(h, num, 2, -1, kRed, kRed, 0x300), kSetColorsChanged);
  EXPECT_EQ(Of(h, p0), (Colors{kRed, kRed}));
  EXPECT_EQ(Of(h, p1), (Colors{kWhite, kWhite}));
  EXPECT_EQ(SetPartColors(h, num, 2, 1, kBlue, kBlue, 0x300), kSetColorsChanged);
  EXPECT_EQ(Of(h, p1), (Colors{kBlue, kBlue}));
  EXPECT_EQ(SetPartColors(h, num, 77, -1, kBlue, kBlue, 0x300), 0u);
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace
