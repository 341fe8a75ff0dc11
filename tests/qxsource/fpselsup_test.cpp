// Selection messages by direct sends over panels built in memory: what reaches which object,
// what a selected object does, and the text-style helper.
// Then cut, trim and paste of an array's or a table's selected block by direct oSelect messages on a
// small panel: values, sizes and selections after each, the refusals that change nothing, and
// damaged selection and table records.
#include "fpselsup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "data.h"
#include "datatype.h"
#include "findvi.h"
#include "fixtures/load_fixtures.inc"
#include "osupport.h"
#include "window.h"
#include "fpselect.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "table.h"
#include "testkit.h"
#include "typemgr.h"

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

// The text-style helper and the key-focus label, on real text records (fonts measured).
class TextStyleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
  }
  void TearDown() override {
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  static TextRecord Text(const char* chars) {
    const Rect frame{0, 0, 16, 80};
    return TNew(&frame, 0, reinterpret_cast<const uInt8*>(chars), uInt32(std::strlen(chars)), 0, kBlack, kWhite);
  }
};

// Each change flag applies its own part of the record (font 0x1 is the font manager's): 0x2 the
// justification bits only (0x40), 0x4 the colour (0x100); 0x8 applies them to the whole text and
// puts the selection back; no flag changes nothing.
TEST_F(TextStyleTest, ApplyTextStyleByFlag) {
  // clang-format off
  static constexpr struct { uInt32 flags, just, colour, wantJust, wantFore, result; } kCases[] = {
      {0x2, 0x20, 0xFF0000, 0x20, kBlack, 0x40},
      {0x2, 0x31, 0xFF0000, 0x30, kBlack, 0x40},          // only the bits 0x30 are taken
      {0x4, 0x20, 0xFF0000, 0x00, 0xFF0000, 0x100},
      {0xE, 0x10, 0x00FF00, 0x10, 0x00FF00, 0x140},
      {0x0, 0x20, 0xFF0000, 0x00, kBlack, 0},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    TextRecord t = Text("hello");
    ASSERT_NE(t, nullptr);
    TSetMode(t, 0x2, 0);
    TSetSelection(t, 1, 3);
    ObjReply r{};
    r.words[0] = c.flags;
    r.words[1] = c.just;
    r.words[2] = c.colour;
    EXPECT_EQ(ApplyTextStyle(t, &r), c.result);
    EXPECT_EQ(TGetMode(t) & 0x30, c.wantJust);
    EXPECT_EQ(TGetMode(t) & 0xF, 0x2u);  // the layout bits stay
    uInt32 fore = 0;
    TGetStyle(t, &fore, nullptr);
    EXPECT_EQ(fore, c.wantFore);
    uInt32 start = 0, end = 0;
    (void)TGetSelection(t, &start, &end);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 3u);
    TDispose(t);
  }
  EXPECT_EQ(ApplyTextStyle(nullptr, nullptr), 0u);
}

// A label holding the panel's key focus takes a style change only when the change flags ask for
// the key focus (0x20); neither selected nor owned by a selected object, it ignores the rest.
TEST_F(TextStyleTest, AKeyFocusLabelTakesTheStyleOnlyWhenAsked) {
  PanelBuilder p;
  ObjHeap heap = p.heap();
  const ObjID label = p.AddDecoration(kClassLabel, Rect{10, 10, 26, 90});
  TextRecord t = Text("focus");
  ASSERT_NE(t, nullptr);
  TSetBounds(t, &ObjHdr(heap, label)->bounds);
  PanelObj<LabelObject>(heap, label)->text = t;
  ClearSelection(heap);
  HeapRoot(heap)->keyFocus = label;
  for (const uInt32 flags : {0x2u, 0x22u}) {
    SCOPED_TRACE(flags);
    ObjReply r{};
    r.words[0] = flags;
    r.words[1] = 0x20;
    (void)OSelect(heap, label, 32, &r);
    EXPECT_EQ(TGetMode(t) & 0x30, flags & 0x20 ? 0x20u : 0u);
  }
  HeapRoot(heap)->keyFocus = 0;
  PanelObj<LabelObject>(heap, label)->text = nullptr;
  TDispose(t);
}

// A restyle that changes an unselected array's index display: the first index display that is
// selected, or holds the key focus when the flags ask for it (0x20), lends its text style (font,
// justification, colour) to the other index displays, which are stacked under it again inside
// their frame. Without such a display the others keep their style.
TEST_F(TextStyleTest, AnIndexDisplayLendsItsStyleToTheOthers) {
  const struct {
    const char* name;
    bool selected, focus;
    uInt32 flags;
    bool lends;
  } kCases[] = {
      {"selected", true, false, 0x5, true},
      {"key focus, asked", false, true, 0x25, true},
      {"key focus, not asked", false, true, 0x5, false},
  };
  const FontNumber big = TChangeFont(StandardFontNumbers[kStdAppFont], nullptr, 20, 0, 0, kFontMaskSize);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PanelBuilder p;
    ObjHeap heap = p.heap();
    const ObjID array = p.AddControl(kClassArray, Rect{10, 10, 120, 200});
    // The builder's order: the lower display first in the parts list, stacked from the last.
    const ObjID d1 = p.AddPart(array, kClassNumeric, kPartIndexDisplay, 1, Rect{60, 12, 76, 40});
    const ObjID d0 = p.AddPart(array, kClassNumeric, kPartIndexDisplay, 0, Rect{20, 12, 36, 40});
    const ObjID frame = p.AddPart(array, kClassCosmetic, kPartIndexFrame, 0, Rect{18, 10, 80, 42});
    std::vector<TextRecord> texts;
    for (const ObjID d : {d0, d1}) {
      const Rect b = ObjHdr(heap, d)->bounds;
      const ObjID part = p.AddPart(d, kClassLabel, kPartTextDisplay, 0, b);
      TextRecord t = Text("0");
      ASSERT_NE(t, nullptr);
      TSetBounds(t, &b);
      PanelObj<LabelObject>(heap, part)->text = t;
      texts.push_back(t);
    }
    ClearSelection(heap);
    if (c.selected) { ASSERT_EQ(AddToSelection(heap, d0), 0u); }
    if (c.focus) HeapRoot(heap)->keyFocus = OFindPart(heap, d0, kPartTextDisplay, 0);
    const FontNumber before = TGetFontRef(texts[1]);
    ObjReply r{};
    r.words[0] = c.flags;
    r.words[2] = 0xFF0000;
    r.words[3] = uInt32(big);
    r.words[4] = kFontMaskSize;
    (void)OSelect(heap, array, 32, &r);
    EXPECT_EQ(TGetFontRef(texts[0]) == big, c.lends) << "the display restyled";
    uInt32 fore = 0;
    TGetStyle(texts[1], &fore, nullptr);
    if (c.lends) {
      EXPECT_EQ(TGetFontRef(texts[1]), big);
      EXPECT_EQ(fore, 0xFF0000u);
      EXPECT_EQ(ObjHdr(heap, d1)->bounds.top, ObjHdr(heap, d0)->bounds.bottom) << "stacked under the first";
      EXPECT_EQ(ObjHdr(heap, frame)->bounds.bottom, ObjHdr(heap, d1)->bounds.bottom + 2);
    } else {
      EXPECT_EQ(TGetFontRef(texts[1]), before);
      EXPECT_EQ(fore, kBlack);
      EXPECT_EQ(ObjHdr(heap, d1)->bounds.top, 60);
    }
    HeapRoot(heap)->keyFocus = 0;
    ClearSelection(heap);
    for (const ObjID d : {d0, d1}) {
      const ObjID part = OFindPart(heap, d, kPartTextDisplay, 0);
      TDispose(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text));
      PanelObj<LabelObject>(heap, part)->text = nullptr;
    }
  }
}

// A panel whose stored fonts differ (heap flag 0x40000000) is refitted as its window opens: the
// numeric's display takes the height of its format's line, and the mark is cleared; a panel
// without the mark opens as stored.
TEST_F(TextStyleTest, OpeningAPanelWhoseFontsDifferRefitsIt) {
  panelkit::RunTimePictures pictures;
  pictures.Make();
  const Bool32 startup = WStartupComplete();
  WSetStartupComplete(1);
  for (const bool differ : {false, true}) {
    SCOPED_TRACE(differ);
    panelkit::WindowedVI vi(kLoadVI_popupvi, sizeof kLoadVI_popupvi, "qxrefitopen");
    ASSERT_EQ(vi.Load(), kFindFoundNearby);
    ASSERT_EQ(vi.LoadPanel(), kNoErr);
    const ObjHeap heap = vi.heap();
    if (differ) ObjHeapHdr(heap)->flags |= 0x40000000u;
    else ObjHeapHdr(heap)->flags &= ~0x40000000u;
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    const ObjID level = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0))->control;
    const ObjID display = OFindPart(heap, level, kPartTextDisplay, 0);
    ASSERT_NE(display, 0u);
    const Rect stored = ObjHdr(heap, display)->bounds;
    ASSERT_NE(vi.Show(), nullptr);
    const Rect shown = ObjHdr(heap, display)->bounds;
    EXPECT_EQ(RectHeight(&shown) != RectHeight(&stored), differ) << RectHeight(&stored) << " " << RectHeight(&shown);
    EXPECT_EQ(shown.top, stored.top);
    EXPECT_EQ(ObjHeapHdr(heap)->flags & 0x40000000u, 0u);
    EXPECT_EQ(vi.Close(), 0);
  }
  WSetStartupComplete(startup);
  pictures.Forget();
}

}  // namespace

namespace {

using Bytes = std::vector<uint8_t>;
using Ints = std::vector<int32>;

const Bytes kI32Array2D{18, 0, kTDArray, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDI32, 0};
const Bytes kI16Array2D{18, 0, kTDArray, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDI16, 0};
const Bytes kI32Array1D{14, 0, kTDArray, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDI32, 0};
const Bytes kStrArray2D{18, 0, kTDArray, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDString, 0};

class DataOpTest : public testing::Test {
 public:
  void SetUp() override {
    testkit::ClearAlerts();
    ASSERT_NE(vp_.vi(), nullptr);
    Handle ds = DZNewHandleClear(1024);
    ASSERT_NE(ds, nullptr);
    reinterpret_cast<DataSpace*>(*ds)->owner = vp_.vi();
    saved_ = Top()->dataSpace;
    Top()->dataSpace = ds;
  }
  void TearDown() override {
    ClearSelection(heap());
    for (Handle h : handles_) DZDisposeHandle(h);
    if (Handle v = ValueHandle()) DisposeValue(v);
    DZDisposeHandle(Top()->dataSpace);
    Top()->dataSpace = saved_;
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  ObjHeap heap() const { return vp_.heap(); }
  FrontPanelObject* Top() const { return PanelObj<FrontPanelObject>(heap(), vp_.top()); }
  uInt8* DS(int32 at) { return reinterpret_cast<uInt8*>(*GetFPDataSpace(heap())) + at; }
  TypeID AddType(const Bytes& type) {
    return AddTypeDesc(heap(), reinterpret_cast<const TypeDescriptor*>(type.data()));
  }

  // A control of the class behind a data controller, its value handle at kValueAt + 4.
  ObjID Control(int32 classId, const Bytes& type) {
    ObjHeap h = heap();
    type_ = type;
    const TypeID id = AddType(type);
    const ObjID dco = ObjNew(h, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    const ObjID ctl = ObjNew(h, int32(gObjClassTable[classId]->instanceSize), classId);
    PanelObj<DataDisplayObject>(h, ctl)->parts = ObjNew(h, 4, kClassList);
    auto* c = PanelObj<FPDataControllerObject>(h, dco);
    c->control = ctl;
    c->itemOffset = kValueAt;
    c->dco.typeId = uInt32(id);
    c->dco.owner = vp_.top();
    auto* d = PanelObj<DataDisplayObject>(h, ctl);
    d->hdr.owner = dco;
    d->typeId = uInt32(id);
    ObjID items = Top()->cluster.items;
    EXPECT_EQ(OListInsert(h, &items, dco, 0), kNoErr);
    Top()->cluster.items = items;
    return ctl;
  }
  Handle ValueHandle() {
    Handle v = nullptr;
    std::memcpy(&v, DS(kValueAt + 4), 4);
    return v;
  }
  void DisposeValue(Handle v) {
    if (elemCode_ == kTDString) {
      const Ints s = Sizes();
      for (int32 i = 0; i < s[0] * s[1]; ++i)
        if (Handle c = reinterpret_cast<Handle*>(*v + 8)[i]) DZDisposeHandle(c);
    }
    DZDisposeHandle(v);
  }

  // A 2-D i32 array of the sizes whose element (r, c) is 10 r + c, selected, with its selection
  // record at kSelAt: {current, starts, ends} handles, then the fill element -1.
  ObjID Array(Ints sizes, Ints starts, Ints ends) {
    const ObjID a = Control(kClassArray, sizes.size() == 1 ? kI32Array1D : kI32Array2D);
    elemCode_ = kTDI32;
    std::memcpy(DS(kValueAt + 4), &(value_ = I32Block(sizes)), 4);
    PanelObj<ArrayObject>(heap(), a)->itemOffset = kSelAt;
    const int32 n = int32(sizes.size());
    const Ints* words[3] = {&starts, &starts, &ends};
    for (int32 i = 0; i < 3; ++i) {
      Handle r = Held(DZNewHandleClear(4 + 4 * n));
      std::memcpy(*r, &n, 4);
      std::memcpy(*r + 4, words[i]->data(), 4 * size_t(n));
      std::memcpy(DS(kSelAt + 4 * i), &r, 4);
    }
    const int32 fill = -1;
    std::memcpy(DS(kSelAt + 12), &fill, 4);
    EXPECT_EQ(AddToSelection(heap(), a), 0u);
    return a;
  }
  Handle I32Block(const Ints& sizes, int32 base = 0) {
    int32 count = 1;
    for (int32 s : sizes) count *= s;
    Handle h = DZNewHandleClear(4 * int32(sizes.size()) + 4 * count);
    std::memcpy(*h, sizes.data(), 4 * sizes.size());
    const int32 cols = sizes.back();
    for (int32 i = 0; i < count; ++i)
      reinterpret_cast<int32*>(*h + 4 * sizes.size())[i] = base + 10 * (i / cols) + i % cols;
    return h;
  }
  Ints Selection(int32 which, int32 n) {
    Handle r = nullptr;
    std::memcpy(&r, DS(kSelAt + 4 * which), 4);
    return Ints(reinterpret_cast<int32*>(*r + 4), reinterpret_cast<int32*>(*r + 4) + n);
  }
  Ints Sizes() {
    Handle v = ValueHandle();
    const int32 n = type_[4];
    return Ints(reinterpret_cast<int32*>(*v), reinterpret_cast<int32*>(*v) + n);
  }
  Ints Elements() {
    Handle v = ValueHandle();
    const Ints s = Sizes();
    int32 count = 1;
    for (int32 x : s) count *= x;
    const int32* e = reinterpret_cast<int32*>(*v + 4 * s.size());
    return Ints(e, e + count);
  }

  // A table of rows x cols string cells "rc", selected, its state record at kSelAt.
  ObjID Table(int32 rows, int32 cols, Ints selection) {
    const ObjID t = Control(kClassTable, kStrArray2D);
    elemCode_ = kTDString;
    std::memcpy(DS(kValueAt + 4), &(value_ = Strings(rows, cols, "")), 4);
    PanelObj<TableObject>(heap(), t)->itemOffset = kSelAt;
    std::memcpy(DS(kSelAt + kTSSelection), selection.data(), 16);
    EXPECT_EQ(AddToSelection(heap(), t), 0u);
    return t;
  }
  Handle Strings(int32 rows, int32 cols, const std::string& prefix) {
    Handle h = DZNewHandleClear(8 + 4 * rows * cols);
    const int32 s[2] = {rows, cols};
    std::memcpy(*h, s, 8);
    for (int32 i = 0; i < rows * cols; ++i) {
      const std::string text = prefix + std::to_string(i / cols) + std::to_string(i % cols);
      Handle c = DZNewHandle(4 + int32(text.size()));
      const int32 len = int32(text.size());
      std::memcpy(*c, &len, 4);
      std::memcpy(*c + 4, text.data(), text.size());
      reinterpret_cast<Handle*>(*h + 8)[i] = c;
    }
    return h;
  }
  std::string Cells() {
    Handle v = ValueHandle();
    const Ints s = Sizes();
    std::string out;
    for (int32 r = 0; r < s[0]; ++r) {
      for (int32 c = 0; c < s[1]; ++c) {
        Handle cell = reinterpret_cast<Handle*>(*v + 8)[r * s[1] + c];
        int32 len = 0;
        if (cell != nullptr) std::memcpy(&len, *cell, 4);
        out.append(c != 0 ? " " : "").append(cell != nullptr ? reinterpret_cast<char*>(*cell + 4) : "", size_t(len));
      }
      out += "/";
    }
    return out;
  }
  Ints TableSelection() {
    Ints s(4);
    std::memcpy(s.data(), DS(kSelAt + kTSSelection), 16);
    return s;
  }

  uInt32 Send(ObjID obj, int32 sub, const Bytes* sourceType = nullptr, Handle source = nullptr) {
    ObjReply r{};
    if (sourceType != nullptr) {
      r.words[2] = uInt32(uintptr_t(heap()));
      r.words[3] = uInt32(AddType(*sourceType));
      r.words[4] = uInt32(uintptr_t(source));
    }
    return uInt32(OSelect(heap(), obj, sub, &r));
  }
  Handle Held(Handle h) {
    handles_.push_back(h);
    return h;
  }

  static constexpr int32 kValueAt = 100, kCopyAt = 200, kSelAt = 400;
  panelkit::RunTimeFile runTime_;
  panelkit::VIPanel vp_;
  Handle saved_ = nullptr, value_ = nullptr;
  Bytes type_;
  int32 elemCode_ = 0;
  std::vector<Handle> handles_;
};

TEST_F(DataOpTest, ArrayCutDeletesOnlyThePartlySelectedDimensions) {
  const struct {
    const char* what;
    Ints sizes, starts, ends;
    Ints afterSizes, afterStart, afterEnd;
    Ints elements;
  } kCases[] = {
      {"rows 1..3 of 4 x 3, every column", {4, 3}, {1, 0}, {3, 3}, {2, 3}, {1, 0}, {1, 0}, {0, 1, 2, 30, 31, 32}},
      {"the whole array", {2, 2}, {0, 0}, {2, 2}, {0, 0}, {0, 0}, {0, 0}, {}},
      {"a start past the size, reversed ends", {3, 2}, {9, 0}, {1, 2}, {1, 2}, {1, 0}, {1, 0}, {0, 1}},
      {"a block inside", {3, 3}, {1, 1}, {2, 2}, {2, 2}, {1, 1}, {1, 1}, {0, 2, 20, 22}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (Handle v = ValueHandle()) DZDisposeHandle(v);
    const ObjID a = Array(c.sizes, c.starts, c.ends);
    EXPECT_EQ(Send(a, 24), uInt32(kResDataChanged));
    EXPECT_EQ(Sizes(), c.afterSizes);
    EXPECT_EQ(Elements(), c.elements);
    EXPECT_EQ(Selection(1, 2), c.afterStart);
    EXPECT_EQ(Selection(2, 2), c.afterEnd);
  }
}

TEST_F(DataOpTest, ArrayTrimKeepsExactlyTheBlock) {
  const ObjID a = Array({3, 4}, {1, 1}, {3, 3});
  EXPECT_EQ(Send(a, 25), uInt32(kResDataChanged));
  EXPECT_EQ(Sizes(), (Ints{2, 2}));
  EXPECT_EQ(Elements(), (Ints{11, 12, 21, 22}));
  EXPECT_EQ(Selection(1, 2), (Ints{0, 0}));
  EXPECT_EQ(Selection(2, 2), (Ints{2, 2}));
}

TEST_F(DataOpTest, ArrayPasteGrowsOrShrinksTheBlockToTheSource) {
  const struct {
    const char* what;
    Ints sizes, starts, ends, source;
    Ints afterSizes, afterEnd, elements;
  } kCases[] = {
      // A column inserted first (filled by the record's element), then a row deleted.
      {"2 x 2 into 3 x 1", {3, 2}, {0, 0}, {3, 1}, {2, 2}, {2, 3}, {2, 2}, {100, 101, 11, 110, 111, 21}},
      {"1 x 2 over one element", {1, 3}, {0, 1}, {1, 2}, {1, 2}, {1, 4}, {1, 3}, {0, 100, 101, 2}},
      {"into an empty selection", {1, 2}, {0, 2}, {1, 2}, {1, 1}, {1, 3}, {1, 3}, {0, 1, 100}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (Handle v = ValueHandle()) DZDisposeHandle(v);
    const ObjID a = Array(c.sizes, c.starts, c.ends);
    Handle src = Held(I32Block(c.source, 100));
    EXPECT_EQ(Send(a, 26, &kI32Array2D, src), uInt32(kResDataChanged));
    EXPECT_EQ(Sizes(), c.afterSizes);
    EXPECT_EQ(Elements(), c.elements);
    EXPECT_EQ(Selection(1, 2), c.starts);
    EXPECT_EQ(Selection(2, 2), c.afterEnd);
  }
}

TEST_F(DataOpTest, ArrayPasteOfAnotherRepresentationIsConverted) {
  const ObjID a = Array({1, 2}, {0, 0}, {1, 1});
  Handle src = Held(DZNewHandleClear(8 + 4));
  const int32 sizes[2] = {1, 2};
  std::memcpy(*src, sizes, 8);
  const int16 values[2] = {-5, 7};
  std::memcpy(*src + 8, values, 4);
  EXPECT_EQ(Send(a, 26, &kI16Array2D, src), uInt32(kResDataChanged));
  EXPECT_EQ(Sizes(), (Ints{1, 3}));
  EXPECT_EQ(Elements(), (Ints{-5, 7, 1}));
}

// An incompatible source is refused before the block changes: value and selection stay.
TEST_F(DataOpTest, ArrayPasteOfAnIncompatibleTypeChangesNothing) {
  const ObjID a = Array({2, 2}, {0, 0}, {1, 1});
  // Of the same shape but strings (its sizes say 3 x 3), and of another dimension count.
  const struct {
    const char* what;
    const Bytes* type;
    Ints sizes;
  } kSources[] = {{"strings", &kStrArray2D, {3, 3}}, {"1-D", &kI32Array1D, {5}}};
  for (const auto& c : kSources) {
    SCOPED_TRACE(c.what);
    Handle src = Held(I32Block(c.sizes, 100));
    EXPECT_EQ(Send(a, 26, c.type, src), 0u);
    EXPECT_EQ(Sizes(), (Ints{2, 2}));
    EXPECT_EQ(Elements(), (Ints{0, 1, 10, 11}));
    EXPECT_EQ(Selection(2, 2), (Ints{1, 1}));
  }
}

TEST_F(DataOpTest, DamagedArraySelectionsAndUnselectedArraysAreLeftAlone) {
  const struct {
    const char* what;
    std::function<void(DataOpTest*, ObjID)> damage;
  } kCases[] = {
      {"not selected", [](DataOpTest* t, ObjID) { ClearSelection(t->heap()); }},
      {"a zero first word", [](DataOpTest* t, ObjID) { std::memset(t->DS(kSelAt), 0, 4); }},
      {"a count other than the dimensions",
       [](DataOpTest* t, ObjID) {
         Handle r = nullptr;
         std::memcpy(&r, t->DS(kSelAt + 4), 4);
         const int32 one = 1;
         std::memcpy(*r, &one, 4);
       }},
      {"no record offset", [](DataOpTest* t, ObjID a) { PanelObj<ArrayObject>(t->heap(), a)->itemOffset = 0; }},
      {"a record past the data space",
       [](DataOpTest* t, ObjID a) { PanelObj<ArrayObject>(t->heap(), a)->itemOffset = 1020; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (Handle v = ValueHandle()) DZDisposeHandle(v);
    const ObjID a = Array({2, 2}, {0, 0}, {1, 1});
    c.damage(this, a);
    EXPECT_EQ(Send(a, 24), 0u);
    EXPECT_EQ(Sizes(), (Ints{2, 2}));
  }
}

TEST_F(DataOpTest, TableCutAndTrim) {
  const struct {
    const char* what;
    int32 rows, cols;
    int32 sub;
    Ints selection, after;
    std::string cells;
  } kCases[] = {
      {"cut rows 1..3 of 5 x 4, all columns",
       5,
       4,
       24,
       {1, 0, 3, 4},
       {1, 0, 1, 4},
       "00 01 02 03/30 31 32 33/40 41 42 43/"},
      {"cut columns 1..2, all rows", 2, 3, 24, {0, 1, 2, 2}, {0, 1, 2, 1}, "00 02/10 12/"},
      {"cut a reversed block", 3, 3, 24, {2, 2, 1, 1}, {1, 1, 1, 1}, "00 02/20 22/"},
      {"trim to a block", 3, 3, 25, {1, 1, 3, 2}, {0, 0, 2, 1}, "11/21/"},
      {"trim of an empty selection keeps all", 2, 2, 25, {1, 0, 1, 2}, {1, 0, 1, 2}, "00 01/10 11/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (Handle v = ValueHandle()) DisposeValue(v);
    const ObjID t = Table(c.rows, c.cols, c.selection);
    EXPECT_EQ(Send(t, c.sub), uInt32(kResDataChanged));
    EXPECT_EQ(Cells(), c.cells);
    EXPECT_EQ(TableSelection(), c.after);
  }
}

TEST_F(DataOpTest, TablePasteChangesRowsFirstWhenTheSignsDiffer) {
  const struct {
    const char* what;
    int32 rows, cols;
    Ints selection;
    int32 srcRows, srcCols;
    std::string cells;
    Ints after;
  } kCases[] = {
      {"2 x 2 into 3 x 1", 3, 2, {0, 0, 3, 1}, 2, 2, "s00 s01 11/s10 s11 21/", {0, 0, 2, 2}},
      {"1 x 1 over 2 x 2", 2, 3, {0, 1, 2, 3}, 1, 1, "10 s00/", {0, 1, 1, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (Handle v = ValueHandle()) DisposeValue(v);
    const ObjID t = Table(c.rows, c.cols, c.selection);
    Handle src = Strings(c.srcRows, c.srcCols, "s");
    EXPECT_EQ(Send(t, 26, &kStrArray2D, src), uInt32(kResDataChanged));
    EXPECT_EQ(Cells(), c.cells);
    EXPECT_EQ(TableSelection(), c.after);
    for (int32 i = 0; i < c.srcRows * c.srcCols; ++i) DZDisposeHandle(reinterpret_cast<Handle*>(*src + 8)[i]);
    DZDisposeHandle(src);
  }
}

TEST_F(DataOpTest, TablePasteOfAnotherTypeAndATableWithoutItsRecordChangeNothing) {
  const ObjID t = Table(2, 2, {0, 0, 1, 1});
  Handle src = Held(I32Block({3, 3}));
  EXPECT_EQ(Send(t, 26, &kI32Array2D, src), 0u);
  EXPECT_EQ(Cells(), "00 01/10 11/");
  EXPECT_EQ(TableSelection(), (Ints{0, 0, 1, 1}));
  PanelObj<TableObject>(heap(), t)->itemOffset = 0;
  EXPECT_EQ(Send(t, 24), 0u);
  EXPECT_EQ(Cells(), "00 01/10 11/");
}

// A table saved by an older version, brought up to date by sub 30 according to the version: its
// header flags, a transparent selection colour, a new font list, the style handle's bytes 12..19
// and its entries grown from 36 to 40 bytes; a style handle too short for either is left alone.
TEST_F(DataOpTest, OldTablesAreConvertedByTheVersionThatSavedThem) {
  const struct {
    const char* name;
    uInt32 version, colour;
    int32 styleBytes;  // the handle's size: {count 2, two 36-byte entries} or a short one
    uInt32 flags;      // the header flags afterwards (0x4000 and 0x20000 before)
    uInt32 colourAfter;
    bool fonts, cleared, grown;
  } kCases[] = {
      {"before 3.1: every step, transparent", 0x03000000, kTransparent, 76, 0x4000 | 0x80000 | 0x200000, 0xFF, true,
       true, true},
      {"before 3.1: a colour keeps the header flag", 0x03000000, 0x123456, 76, 0x4000 | 0x20000 | 0x80000 | 0x200000,
       0x123456, true, true, true},
      {"a style handle of 8 bytes", 0x03000000, 0x123456, 8, 0x4000 | 0x20000 | 0x80000 | 0x200000, 0x123456, true,
       false, false},
      {"3.103: the flags and the growth", 0x03103000, kTransparent, 76, 0x4000 | 0x80000 | 0x200000, 0xFF, false, false,
       true},
      {"3.2: only the growth", 0x03200000, kTransparent, 76, 0x4000 | 0x20000, kTransparent, false, false, true},
      {"current", 0x03202019, kTransparent, 76, 0x4000 | 0x20000, kTransparent, false, false, false},
  };
  const ObjID t = Table(2, 2, {0, 0, 1, 1});
  const uInt32 savedVersion = (*vp_.vi())->savedVersion;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ObjHdr(heap(), t)->flags = (ObjHdr(heap(), t)->flags & ~0x2A4000u) | 0x4000 | 0x20000;
    PanelObj<TableObject>(heap(), t)->words48[5] = 0;
    std::memcpy(DS(kSelAt + kTSSelColor), &c.colour, 4);
    Handle styles = DZNewHandleClear(c.styleBytes);
    const int32 two = 2;
    std::memcpy(*styles, &two, 4);
    for (int32 i = 4; i < c.styleBytes; ++i) (*styles)[i] = uInt8(i);
    std::memcpy(DS(kSelAt + kTSStyles), &styles, 4);
    (*vp_.vi())->savedVersion = c.version;
    EXPECT_EQ(Send(t, 30) & kResNoMemory, 0u);
    EXPECT_EQ(ObjHdr(heap(), t)->flags & 0x2A4000u, c.flags);
    uInt32 colour = 0;
    std::memcpy(&colour, DS(kSelAt + kTSSelColor), 4);
    EXPECT_EQ(colour, c.colourAfter);
    Handle fonts = reinterpret_cast<Handle>(uintptr_t(PanelObj<TableObject>(heap(), t)->words48[5]));
    EXPECT_EQ(fonts != nullptr, c.fonts);
    if (fonts != nullptr) {
      int32 n = 0;
      std::memcpy(&n, *fonts, 4);
      EXPECT_EQ(n, 1);
      FontNumber f = 0;
      std::memcpy(&f, *fonts + 4, 4);
      TDisposeFont(f);
      AZDisposeHandle(fonts);
      PanelObj<TableObject>(heap(), t)->words48[5] = 0;
    }
    std::memcpy(&styles, DS(kSelAt + kTSStyles), 4);
    const uInt8* b = reinterpret_cast<uInt8*>(*styles);
    EXPECT_EQ(DZGetHandleSize(styles), c.grown ? 84 : c.styleBytes);
    if (c.styleBytes > 12) { EXPECT_EQ(b[12], c.cleared ? 0 : 12); }
    if (c.grown) {
      // Entry 1 came from byte 40 of the old layout; its word at 32 moved to 36.
      const int32 e1 = 4 + 40;
      EXPECT_EQ(b[e1 + 0], 40);
      EXPECT_EQ(b[e1 + 31], 71);
      EXPECT_EQ(b[e1 + 32], 0);
      EXPECT_EQ(b[e1 + 36], 72);
      EXPECT_EQ(b[4 + 36], 36);  // entry 0's moved word
    }
    DZDisposeHandle(styles);
    std::memset(DS(kSelAt + kTSStyles), 0, 4);
  }
  (*vp_.vi())->savedVersion = savedVersion;
}

// A pasted value (sub 26 on a selected control): a Boolean takes bit 15 of the source Boolean's
// word alone, a numeric converts the source's representation, a type of another kind (a number
// or a string into a Boolean) beeps and changes nothing, a record without a source answers 0x10.
TEST_F(DataOpTest, PasteValueByTypeAndTheBooleanBit) {
  const Bytes kBool{4, 0, kTDBoolean, 0}, kI16{4, 0, kTDI16, 0}, kI32{4, 0, kTDI32, 0}, kStr{4, 0, kTDString, 0};
  const ObjID flag = Control(kClassBoolean, kBool);
  Handle data = nullptr;
  const int32 bit = OGetData(heap(), flag, 0, kGetDataValue, &data);
  ASSERT_GE(bit, 0);
  ASSERT_EQ(data, GetFPDataSpace(heap()));
  auto flagBit = [&] {
    uInt16 w;
    std::memcpy(&w, DS((bit / 16) * 2), 2);
    return (w & (0x8000u >> (bit % 16))) != 0;
  };
  const TypeID boolean = AddType(kBool), i16 = AddType(kI16), str = AddType(kStr);
  // clang-format off
  static constexpr struct { uInt16 source; bool want; } kBits[] = {
      {0x8000, true}, {0x7FFF, false}, {0xFFFF, true}, {0x0001, false},
  };
  // clang-format on
  for (const auto& c : kBits) {
    SCOPED_TRACE(c.source);
    ObjReply r{};
    r.words[2] = uInt32(uintptr_t(heap()));
    r.words[3] = uInt32(boolean);
    r.words[4] = uInt32(uintptr_t(&c.source));
    EXPECT_EQ(PasteValue(heap(), flag, &r), 8u);
    EXPECT_EQ(flagBit(), c.want);
  }
  // Neither a string nor a number is pasted into a Boolean: a beep, the value stays.
  const uInt8 text[8] = {0, 0, 0, 1, 'x', 0, 0, 0};
  const uInt16 high = 0x8000;
  for (const auto& [type, from] : {std::pair<TypeID, const void*>{str, text}, {i16, &high}}) {
    ObjReply wrong{};
    wrong.words[2] = uInt32(uintptr_t(heap()));
    wrong.words[3] = uInt32(type);
    wrong.words[4] = uInt32(uintptr_t(from));
    const bool was = flagBit();
    EXPECT_EQ(PasteValue(heap(), flag, &wrong), 0u);
    EXPECT_EQ(flagBit(), was);
  }
  // No source at all.
  ObjReply none{};
  EXPECT_EQ(PasteValue(heap(), flag, &none), 0x10u);

  // An i16 pasted into an i32 numeric is converted.
  const ObjID number = Control(kClassNumeric, kI32);
  const int16 seven = 7;
  ObjReply r{};
  r.words[2] = uInt32(uintptr_t(heap()));
  r.words[3] = uInt32(i16);
  r.words[4] = uInt32(uintptr_t(&seven));
  EXPECT_EQ(PasteValue(heap(), number, &r), 8u);
  int32 v = 0;
  std::memcpy(&v, reinterpret_cast<const void*>(uintptr_t(uInt32(OGetData(heap(), number, 0, kGetDataValue, nullptr)))),
              4);
  EXPECT_EQ(v, 7);
  std::memset(DS(kValueAt + 4), 0, 4);  // no value handle there for the fixture to dispose
}

// After Copy Data a string copy whose text part shows a password (mode 0x20000) gets an empty
// default and the text as shown (one star a character) as its value: the secret is not copied.
// Without that mode the copy keeps both.
TEST_F(DataOpTest, StringTrimCopyTakesTheShownText) {
  panelkit::StartWindowManagers();
  const Bytes kStr{4, 0, kTDString, 0};
  auto lstr = [&](const std::string& t) {
    Handle h = DZNewHandle(int32(4 + t.size()));
    const int32 n = int32(t.size());
    std::memcpy(*h, &n, 4);
    std::memcpy(*h + 4, t.data(), t.size());
    return h;
  };
  auto str = [&](int32 at) {
    Handle h;
    std::memcpy(&h, DS(at), 4);
    int32 n;
    std::memcpy(&n, *h, 4);
    return std::string(*h + 4, *h + 4 + n);
  };
  for (const bool trim : {false, true}) {
    SCOPED_TRACE(trim);
    const ObjID copy = Control(kClassString, kStr);
    Handle value = lstr("stored"), def = Held(lstr("default"));
    std::memcpy(DS(kValueAt + 4), &value, 4);
    std::memcpy(DS(kValueAt + 8), &def, 4);
    const ObjID part = ObjNew(heap(), int32(gObjClassTable[kClassLabel]->instanceSize), kClassLabel);
    ObjHdr(heap(), part)->partId = kPartText;
    ObjHdr(heap(), part)->owner = copy;
    ObjID parts = PanelObj<DataDisplayObject>(heap(), copy)->parts;
    ASSERT_EQ(OListInsert(heap(), &parts, part, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(heap(), copy)->parts = parts;
    const Rect frame{0, 0, 16, 80};
    TextRecord t =
        TNew(&frame, trim ? kTModePassword : 0u, reinterpret_cast<const uInt8*>("secret!!"), 8, 0, kBlack, kWhite);
    ASSERT_NE(t, nullptr);
    PanelObj<LabelObject>(heap(), part)->text = t;
    StringTrimCopy(heap(), copy);
    EXPECT_EQ(str(kValueAt + 4), trim ? "********" : "stored");
    EXPECT_EQ(str(kValueAt + 8), trim ? "" : "default");
    PanelObj<LabelObject>(heap(), part)->text = nullptr;
    TDispose(t);
    if (!trim) DZDisposeHandle(value);
  }
}

// "Paste Data" of a copied array: the control takes the copy over its selected block while it is
// the panel's only selected object; the panel's own selection comes back on every path.
TEST_F(DataOpTest, PasteDataValuePastesTheCopyAndPutsTheSelectionBack) {
  const ObjID target = Array({1, 3}, {0, 1}, {1, 2});
  const ObjID copy = Control(kClassArray, kI32Array2D);
  const ObjID dco = ObjHdr(heap(), copy)->owner;
  PanelObj<FPDataControllerObject>(heap(), dco)->itemOffset = kCopyAt;
  Handle copied = Held(I32Block({1, 2}, 100));
  std::memcpy(DS(kCopyAt + 4), &copied, 4);
  ASSERT_EQ(AddToSelection(heap(), copy), 0u);
  EXPECT_EQ(PasteDataValue(heap(), target, heap(), dco, copy) & kResDataChanged, uInt32(kResDataChanged));
  EXPECT_EQ(Elements(), (Ints{0, 100, 101, 2}));
  EXPECT_TRUE(IsSelected(heap(), copy));
  EXPECT_FALSE(IsSelected(heap(), target));
  // The copy without its data: 0x10, nothing pasted, the selection still back.
  std::memset(DS(kCopyAt + 4), 0, 4);
  EXPECT_EQ(PasteDataValue(heap(), target, heap(), dco, copy), uInt32(kResNoMemory));
  EXPECT_EQ(Elements(), (Ints{0, 100, 101, 2}));
  EXPECT_TRUE(IsSelected(heap(), copy));
  EXPECT_EQ(OListCount(heap(), HeapRoot(heap())->selection), 1);
}

// The clipboard kinds against the Edit menu's Paste, and Paste Data of a kind it cannot paste.
TEST_F(DataOpTest, PasteIsOfferedByClipboardKindModeAndFocus) {
  const ObjID target = Array({1, 1}, {0, 0}, {1, 1});
  const int16 savedKind = gClipboardKind;
  const struct {
    int16 kind;
    bool editing, focus, paste;
  } kCases[] = {
      {4, false, true, true},  {4, false, false, false}, {1, false, true, false}, {6, false, true, false},
      {1, true, false, true},  {4, true, false, true},   {5, true, false, true},  {6, true, false, true},
      {7, true, false, false}, {0, true, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.editing ? " editing" : " running")
                                    << (c.focus ? " with focus" : ""));
    gClipboardKind = c.kind;
    if (c.editing) (*vp_.vi())->state |= 0x80000u;
    else (*vp_.vi())->state &= ~0x80000u;
    HeapRoot(heap())->keyFocus = c.focus ? target : 0;
    EXPECT_EQ(HasKeyFocus(heap()) != 0, c.paste);
  }
  HeapRoot(heap())->keyFocus = 0;
  (*vp_.vi())->state &= ~0x80000u;
  // Another program's change may turn the kind to one Paste Data cannot take: a beep, nothing.
  for (int16 kind : {0, 1, 4, 5, 7}) {
    gClipboardKind = kind;
    gPasteAsText = 0;
    EXPECT_EQ(PasteData(heap(), target), 0u);
  }
  EXPECT_EQ(Elements(), (Ints{0}));
  gClipboardKind = savedKind;
}

}  // namespace

namespace {

// Sub 12 from one panel into another (copies.vi's controls into Button.vi's panel).
class TransferTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    from_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_copies, sizeof kLoadVI_copies, "qxxferfrom");
    to_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_button, sizeof kLoadVI_button, "qxxferto");
    for (panelkit::WindowedVI* vi : {from_.get(), to_.get()}) {
      ASSERT_EQ(vi->Load(), kFindFoundNearby);
      ASSERT_EQ(vi->LoadPanel(), kNoErr);
    }
    src_ = from_->heap();
    dst_ = to_->heap();
  }
  void TearDown() override {
    MemFailNthAllocation(0);
    if (src_ != nullptr) ClearSelection(src_);
    if (dst_ != nullptr) ClearSelection(dst_);
    from_.reset();
    to_.reset();
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  static ObjID Elements(ObjHeap heap) {
    return PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  }
  static ObjID Items(ObjHeap heap) { return PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.items; }
  ObjID ControlOfClass(int32 cls) const {
    for (int32 i = 0; i < OListCount(src_, Elements(src_)); ++i) {
      const ObjID c = PanelObj<FPDataControllerObject>(src_, OListAt(src_, Elements(src_), i))->control;
      if (ObjClassOf(src_, c) == cls) return c;
    }
    return 0;
  }
  static int32 Objects(ObjHeap heap) {
    static int32 count;
    count = 0;
    (void)ObjHeapForEach(heap, [](ObjHeap, ObjID) -> int32 { return ++count, 0; });
    return count;
  }
  // The drop's record: a copy into the destination's panel, moved by (4, 6).
  ObjReply Record() const {
    ObjReply r{};
    r.words[0] = HeapRoot(dst_)->top;
    r.words[2] = 1;
    const Point offset{4, 6};
    std::memcpy(&r.words[3], &offset, sizeof offset);
    r.words[6] = uInt32(uintptr_t(dst_));
    return r;
  }
  uInt32 Drop(ObjReply* r) const { return uInt32(OSelect(src_, HeapRoot(src_)->top, 12, r)); }
  // A drop starts with no copy links in either heap (as the path message clears them).
  void ClearLinks() const {
    for (ObjHeap heap : {src_, dst_})
      (void)ObjHeapForEach(heap, [](ObjHeap h, ObjID id) -> int32 { return ObjBlockOf(h, id)->link = 0, 0; });
  }

  panelkit::RunTimeFile runTime_;
  std::unique_ptr<panelkit::WindowedVI> from_, to_;
  ObjHeap src_ = nullptr, dst_ = nullptr;
};

// The selected numeric is copied into the other panel once, however often the drop reaches it:
// its copy (moved by the offset, of its type in the destination) is the destination's only
// selected object, under a new data controller; the source keeps the original and its selection.
TEST_F(TransferTest, ACopyIntoAnotherPanelIsMadeOnceAndSelectedThere) {
  const ObjID numeric = ControlOfClass(kClassNumeric);
  ASSERT_NE(numeric, 0u);
  ASSERT_EQ(AddToSelection(src_, numeric), 0u);
  const int32 controls = OListCount(dst_, Elements(dst_)), sources = Objects(src_);
  ClearLinks();
  ObjReply r = Record();
  EXPECT_EQ(Drop(&r) & 0x490u, 0x480u);
  ASSERT_EQ(OListCount(dst_, Elements(dst_)), controls + 1);
  const ObjID copy = ObjBlockOf(src_, numeric)->link;
  ASSERT_TRUE(ObjIDInUse(dst_, copy, int32(sizeof(DataDisplayObject))));
  EXPECT_EQ(ObjClassOf(dst_, copy), kClassNumeric);
  EXPECT_TRUE(IsSelected(dst_, copy));
  EXPECT_EQ(OListCount(dst_, HeapRoot(dst_)->selection), 1);
  EXPECT_TRUE(IsSelected(src_, numeric));
  EXPECT_EQ(Objects(src_), sources);
  Rect moved = ObjHdr(src_, numeric)->bounds;
  RectOffset(&moved, 6, 4);
  EXPECT_EQ(std::memcmp(&ObjHdr(dst_, copy)->bounds, &moved, sizeof moved), 0);
  const TypeDescriptor* mine = GetTypeDescByID(src_, TypeID(PanelObj<DataDisplayObject>(src_, numeric)->typeId));
  const TypeDescriptor* theirs = GetTypeDescByID(dst_, TypeID(PanelObj<DataDisplayObject>(dst_, copy)->typeId));
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(theirs->code, mine->code);
  // Reached again in the same drop (a second path to it): nothing more is copied.
  const int32 after = Objects(dst_);
  ObjReply again = Record();
  EXPECT_EQ(Drop(&again) & 0x480u, 0u);
  EXPECT_EQ(OListCount(dst_, Elements(dst_)), controls + 1);
  EXPECT_EQ(Objects(dst_), after);
  EXPECT_EQ(ObjBlockOf(src_, numeric)->link, copy);
}

// Memory running out at any step of the transfer (the copy, its data controller, the panel's
// lists, the selection) answers 0x10 and leaves the destination's panel without a half-made
// control (its controller and item lists as they were), or the copy is there whole.
TEST_F(TransferTest, NoMemoryAnywhereLeavesNoHalfMadeControlInTheDestination) {
  const ObjID numeric = ControlOfClass(kClassNumeric);
  ASSERT_NE(numeric, 0u);
  ASSERT_EQ(AddToSelection(src_, numeric), 0u);
  int32 refused = 0, wholeInARow = 0;
  for (int32 n = 1; n < 400 && wholeInARow < 10; ++n) {
    SCOPED_TRACE(n);
    // A fresh destination each time.
    ClearSelection(dst_);
    to_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_button, sizeof kLoadVI_button, "qxxferto");
    ASSERT_EQ(to_->Load(), kFindFoundNearby);
    ASSERT_EQ(to_->LoadPanel(), kNoErr);
    dst_ = to_->heap();
    const int32 controls = OListCount(dst_, Elements(dst_)), items = OListCount(dst_, Items(dst_));
    ClearLinks();
    ObjReply r = Record();
    MemFailNthAllocation(n);
    const uInt32 result = Drop(&r);
    MemFailNthAllocation(0);
    testkit::ClearAlerts();  // the memory alert of a failed step
    const ObjID copy = ObjBlockOf(src_, numeric)->link;
    if (OListCount(dst_, Elements(dst_)) == controls) {
      ++refused;
      wholeInARow = 0;
      EXPECT_EQ(result & 0x10u, 0x10u);
      EXPECT_EQ(OListCount(dst_, Items(dst_)), items);
      EXPECT_FALSE(copy != 0 && IsSelected(dst_, copy));
      continue;
    }
    ++wholeInARow;
    EXPECT_EQ(OListCount(dst_, Elements(dst_)), controls + 1);
    EXPECT_EQ(OListCount(dst_, Items(dst_)), items + 1);
    ASSERT_TRUE(ObjIDInUse(dst_, copy, int32(sizeof(DataDisplayObject))));
    EXPECT_EQ(ObjClassOf(dst_, copy), kClassNumeric);
    EXPECT_EQ(result & 0x480u, 0x480u);
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(wholeInARow, 10);
}

}  // namespace
