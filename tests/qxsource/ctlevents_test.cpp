// The events and commands of rings, slides, paths, user items and type definitions, by direct
// messages on panels built in memory: the ring's clipped hit rectangle, its keyed item menu and
// wrapping arrows, the second needle of a slide stepped alone, the path's validity choices, a user
// item inside and outside a dialog, and a hidden type definition's keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datatype.h"
#include "dialog.h"
#include "eventq.h"
#include "filemgr.h"
#include "keytrans.h"
#include "listmenu.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panldraw.h"
#include "panel.h"
#include "panel2.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "rangebox.h"
#include "scale.h"
#include "support2.h"
#include "testkit.h"
#include "typemgr.h"
#include "window.h"

namespace {

using Bytes = std::vector<uint8_t>;

int32 gPopUps = 0, gAnswer = 0;
Rect gWhere{};
int32 Scripted(MenuHandle, const Rect* where, int32) {
  ++gPopUps;
  gWhere = *where;
  return gAnswer;
}

class CtlEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    gPopUps = gAnswer = 0;
    old_ = MSetPopUpSeam(Scripted);
    Handle ds = DZNewHandleClear(512);
    ASSERT_NE(ds, nullptr);
    saved_ = PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace;
    PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace = ds;
  }
  void TearDown() override {
    (void)MSetPopUpSeam(old_);
    // The presses drive the doits directly: the track they began is ended as the track loop would.
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    HeapRoot(heap())->keyFocus = 0;
    DZDisposeHandle(PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace);
    PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace = saved_;
    for (Handle h : lists_) AZDisposeHandle(h);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  ObjHeap heap() const { return vp_.heap(); }
  uInt8* Value() { return reinterpret_cast<uInt8*>(*GetFPDataSpace(heap()) + kValueAt + 4); }

  // A control of the class and type behind a data controller; its value at kValueAt + 4.
  ObjID Control(int32 classId, const Bytes& type, Rect bounds = Rect{10, 10, 40, 110}) {
    ObjHeap h = heap();
    const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(type.data()));
    EXPECT_NE(id, 0);
    ObjID dco = ObjNew(h, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    ObjID parts = ObjNew(h, 4, kClassList);
    ObjID ctl = ObjNew(h, int32(gObjClassTable[classId]->instanceSize), classId);
    auto* c = PanelObj<FPDataControllerObject>(h, dco);
    c->control = ctl;
    c->itemOffset = kValueAt;
    c->dco.typeId = uInt32(id);
    c->dco.owner = vp_.top();
    auto* d = PanelObj<DataDisplayObject>(h, ctl);
    d->hdr.owner = dco;
    d->hdr.bounds = bounds;
    d->parts = parts;
    d->typeId = uInt32(id);
    d->rangeWord = kRangeNoMinimum | kRangeNoMaximum | kRangeNoIncrement;
    return ctl;
  }
  ObjID Part(ObjID owner, int32 classId, int16 partId, Rect bounds, int16 ordinal = 0, int32 size = 0) {
    ObjHeap h = heap();
    ObjID p = ObjNew(h, size != 0 ? size : int32(gObjClassTable[classId]->instanceSize), classId);
    PanelObjHeader* hdr = ObjHdr(h, p);
    hdr->owner = owner;
    hdr->partId = partId;
    hdr->ordinal = ordinal;
    hdr->bounds = bounds;
    ObjID parts = PanelObj<DataDisplayObject>(h, owner)->parts;
    EXPECT_EQ(OListInsert(h, &parts, p, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(h, owner)->parts = parts;
    return p;
  }
  ObjID TextRing(int32 items) {
    const ObjID ring = Control(kClassRing, Bytes{4, 0, kTDU16, 0});
    const ObjID texts = Part(ring, kClassMultiLabel, kPartItemTexts, Rect{12, 12, 38, 90});
    Handle list = AZNewHandleClear(4);
    for (int32 i = 0; i < items; ++i) {
      const uInt8 s[] = {1, uInt8('a' + i)};
      EXPECT_EQ(StrListInsert(list, s, 1000), kNoErr);
    }
    PanelObj<MultiLabelObject>(heap(), texts)->itemTexts = list;
    lists_.push_back(list);
    (void)Part(ring, kClassCosmetic, kContentRectID, Rect{10, 10, 40, 90});
    return ring;
  }
  uInt16 U16() {
    uInt16 v;
    std::memcpy(&v, Value(), 2);
    return v;
  }
  // A key reaching the object as its path's end.
  static ObjReply Key(int32 code, int32 ch = 0) {
    ObjReply r{};
    r.key.event.code = weKey;
    r.key.event.data[3] = uInt32(ch);
    r.key.event.data[4] = uInt32(code);
    return r;
  }
  uInt32 KeyTo(ObjID obj, ObjReply* r, int32 command = kCmdText) {
    ObjPathFrame f[4] = {};
    f[0] = ObjPathFrame{obj, kKindDDO, kPathEnd, 0};
    return uInt32(ODoit(heap(), obj, f, command, r));
  }
  // A mouse-down step of a press on the part (command 14 through the part).
  uInt32 PressOn(ObjID obj, ObjID part, ObjReply* r) {
    ObjPathFrame f[4] = {};
    const int32 index = OListFind(heap(), PanelObj<DataDisplayObject>(heap(), obj)->parts, part);
    f[0] = ObjPathFrame{obj, kKindDDO, kPathToPart, uInt32(index)};
    f[1] = ObjPathFrame{part, MakeResType("COSM"), kPathEnd, 0};
    r->key.event.code = weMouseDown;
    return uInt32(ODoit(heap(), obj, f, kCmdTrack, r));
  }

  static constexpr int32 kValueAt = 100, kMapAt = 256;
  panelkit::VIPanel vp_;
  Handle saved_ = nullptr;
  std::vector<Handle> lists_;
  MPopUpSeam old_ = nullptr;
};

// Item pictures that hang out of the content part are hit only where the two overlap, and keep
// their full rectangle afterwards.
TEST_F(CtlEventsTest, RingHitsItsPicturesInsideItsContentOnly) {
  const ObjID ring = Control(kClassRing, Bytes{4, 0, kTDU16, 0});
  const Rect full{10, 10, 40, 200};
  const ObjID pict = Part(ring, kClassBigMultiCosmetic, kPartItemPictures, full, 0,
                          int32(offsetof(BigMultiCosmeticObject, items) + sizeof(BigMultiItem)));
  PanelObj<BigMultiCosmeticObject>(heap(), pict)->count = 1;
  (void)Part(ring, kClassCosmetic, kContentRectID, Rect{10, 10, 40, 90});
  ObjHdr(heap(), ring)->bounds = Rect{0, 0, 50, 250};
  const struct {
    Point at;
    int32 part;
  } kCases[] = {{{20, 50}, kPartItemPictures}, {{20, 150}, 0}, {{20, 89}, kPartItemPictures}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.at.h);
    ObjEvent e{kObjEventClick, c.at, 0};
    ObjPathFrame f[4] = {};
    ObjReply r{};
    (void)OEvent(heap(), ring, &e, f, &r);
    EXPECT_EQ(r.partId, c.part);
    EXPECT_EQ(std::memcmp(&ObjHdr(heap(), pict)->bounds, &full, sizeof full), 0);
  }
}

// A ring with key focus pops its menu up on space and Ctrl+Down; the choice n stores n - 1; the
// arrow keys wrap.
TEST_F(CtlEventsTest, RingKeysPopUpItsMenuAndWrap) {
  const ObjID ring = TextRing(3);
  HeapRoot(heap())->keyFocus = ring;
  const struct {
    int32 key, ch, answer;
    uInt16 before, after;
    int32 popUps;
  } kCases[] = {
      {vkAscii, ' ', 2, 0, 1, 1},      // space: "b"
      {kKeyCtrlDown, 0, 3, 0, 2, 1},   // Ctrl+Down: "c"
      {kKeyCtrlDown, 0, 0, 1, 1, 1},   // closed without a choice: unchanged
      {vkAscii, 'x', 2, 0, 0, 0},      // another character: no menu
      {vkUp, 0, 0, 2, 0, 0},           // Up from the last wraps to the first
      {vkDown, 0, 0, 0, 2, 0},         // Down from the first wraps to the last
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.ch);
    std::memcpy(Value(), &c.before, 2);
    gPopUps = 0;
    gAnswer = c.answer;
    ObjReply r = Key(c.key, c.ch);
    const uInt32 bits = KeyTo(ring, &r);
    EXPECT_EQ(gPopUps, c.popUps);
    EXPECT_EQ(U16(), c.after);
    EXPECT_EQ((bits & kResDataChanged) != 0, c.after != c.before);
  }
  // Without key focus space pops up nothing.
  HeapRoot(heap())->keyFocus = 0;
  gPopUps = 0;
  ObjReply r = Key(vkAscii, ' ');
  (void)KeyTo(ring, &r);
  EXPECT_EQ(gPopUps, 0);
}

// A click on the item texts pops the menu up beside the ring and ends the press.
TEST_F(CtlEventsTest, RingClickOnItsTextsPopsUpTheMenu) {
  const ObjID ring = TextRing(3);
  gAnswer = 3;
  ObjReply r{};
  const uInt32 bits = PressOn(ring, OFindPart(heap(), ring, kPartItemTexts, 0), &r);
  EXPECT_EQ(gPopUps, 1);
  EXPECT_EQ(U16(), 2);
  EXPECT_EQ(bits & kResGoOn, 0u);
  EXPECT_NE(bits & kResDataChanged, 0u);
  // A ring without items offers nothing and reports nothing.
  const ObjID bare = Control(kClassRing, Bytes{4, 0, kTDU16, 0});
  const ObjID content = Part(bare, kClassCosmetic, kContentRectID, Rect{10, 10, 40, 90});
  gPopUps = 0;
  ObjReply r2{};
  EXPECT_EQ(PressOn(bare, content, &r2), 0u);
  EXPECT_EQ(gPopUps, 0);
}

// A slide with two needles and the second current: the increment arrow steps that needle only.
TEST_F(CtlEventsTest, SlideArrowStepsTheCurrentNeedleOnly) {
  const ObjID slide = Control(kClassSlide, Bytes{14, 0, kTDCluster, 0, 2, 0, 4, 0, kTDDbl, 0, 4, 0, kTDDbl, 0});
  const ObjID scale = Part(slide, kClassScale, kPartScale, Rect{10, 10, 110, 20});
  PanelObj<ScaleObject>(heap(), scale)->mapOffset = kMapAt;
  ScaleMap map{};
  map.firstValue = 0;
  map.lastValue = 10;
  map.firstPixel = 100;
  map.lastPixel = 0;
  std::memcpy(*GetFPDataSpace(heap()) + kMapAt, &map, sizeof map);
  const ObjID up = Part(slide, kClassCosmetic, 6, Rect{0, 30, 8, 40});
  const double v[2] = {3, 5};
  std::memcpy(Value(), v, sizeof v);
  PanelObj<SlideObject>(heap(), slide)->needleIndex = 1;
  // As the press's event left it: the arrow pressed and its part.
  ObjReply r{};
  r.partId = 6;
  r.incdec.state.arrow = kIncDecUp;
  const uInt32 bits = PressOn(slide, up, &r);
  EXPECT_NE(bits & kResDataChanged, 0u);
  double now[2];
  std::memcpy(now, Value(), sizeof now);
  EXPECT_EQ(now[0], 3);
  EXPECT_GT(now[1], 5);
  // A needle of a type that is no number is refused, nothing reported.
  const ObjID odd = Control(kClassSlide, Bytes{14, 0, kTDCluster, 0, 2, 0, 4, 0, kTDDbl, 0, 4, 0, 0x30, 0});
  const ObjID up2 = Part(odd, kClassCosmetic, 6, Rect{0, 30, 8, 40});
  PanelObj<SlideObject>(heap(), odd)->needleIndex = 1;
  ObjReply r2{};
  r2.partId = 6;
  r2.incdec.state.arrow = kIncDecUp;
  EXPECT_EQ(PressOn(odd, up2, &r2), 0u);
}

// The path's validity: the glyph's menu shows the value's state checked; "Valid Path" makes a
// not-a-path empty, "Not a Path" again changes nothing.
TEST_F(CtlEventsTest, PathValidityChoices) {
  MenuHandle menu = nullptr;
  static const uInt8 kTitle[] = "\x12Path Validity Base";
  ASSERT_EQ(LMNewListMenu(&menu, kTitle, 77), kNoErr);
  ASSERT_EQ(LMInsertItem(menu, reinterpret_cast<ConstPStr>("\x0aValid Path"), 0, nullptr, 0, -1, 1), kNoErr);
  ASSERT_EQ(LMInsertItem(menu, reinterpret_cast<ConstPStr>("\x0aNot a Path"), 0, nullptr, 0, -1, 2), kNoErr);
  const MenuHandle oldMenu = GetMenuByID(77);
  SetMenuByID(77, menu);
  const ObjID path = Control(kClassPath, Bytes{4, 0, kTDPath, 0});
  const ObjID glyph = Part(path, kClassCosmetic, kPartPath, Rect{12, 12, 28, 28});
  (void)Part(path, kClassLabel, kPartText, Rect{12, 30, 28, 100});
  Path p = FNotAPath(nullptr);
  ASSERT_NE(p, nullptr);
  std::memcpy(Value(), &p, sizeof p);
  const struct {
    int32 item;
    bool validBefore, validAfter;
    int32 command;
    uInt32 bits;
  } kCases[] = {
      {1, false, true, kCmdOwnChange, 0x10008},  // "Valid Path": an empty path
      {1, true, true, kCmdOwnChange, 0},         // already valid: nothing
      {2, true, false, kCmdOwnChange, 0x10008},  // "Not a Path"
      {2, false, false, kCmdOwnChange, 0},       // again: nothing
      {0, false, false, kCmdHit, 0},             // closed without a choice
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(FIsPath(p) != 0, c.validBefore);
    gAnswer = c.item;
    ObjEvent e{kObjEventClick, Point{20, 20}, 0};
    ObjPathFrame f[4] = {};
    ObjReply r{};
    EXPECT_EQ(OEvent(heap(), path, &e, f, &r), c.command);
    EXPECT_EQ(MCountItems(menu), 2);
    MenuItemInfo info{};
    MGetItemInfo(menu, c.validBefore ? 1 : 2, &info);
    EXPECT_EQ(info.checked, 1) << "the value's state is checked";
    if (c.command == kCmdOwnChange) {
      EXPECT_EQ(ODoit(heap(), path, f, kCmdOwnChange, &r), int32(c.bits));
    }
    EXPECT_EQ(FIsPath(p) != 0, c.validAfter);
  }
  (void)glyph;
  SetMenuByID(77, oldMenu);
  MDisposeMenu(menu);
  FDisposePath(p);
  // A value whose path handle is 0 is refused.
  const Path none = nullptr;
  std::memcpy(Value(), &none, sizeof none);
  ObjPathFrame f[4] = {};
  f[0] = ObjPathFrame{path, kKindDDO, kPathEnd, 0};
  ObjReply r{};
  r.color.foreground = 1;
  EXPECT_EQ(ODoit(heap(), path, f, kCmdOwnChange, &r), 0);
}

// A type definition that is hidden refuses keys; Tab on it passes on (0x800).
TEST_F(CtlEventsTest, HiddenTypeDefinitionRefusesKeys) {
  const ObjID td = Control(kClassTypeDefinition, Bytes{4, 0, kTDI32, 0});
  (void)Part(td, kClassNumeric, kPartTypeDefInner, Rect{12, 12, 30, 60});
  ObjHdr(heap(), td)->flags |= kObjHidden;
  EXPECT_FALSE(ContainerPassesKey(heap(), td, kCmdText));
  EXPECT_TRUE(ContainerPassesKey(heap(), td, kCmdTrack));
  ObjReply tab = Key(kKeyNextControl);
  EXPECT_EQ(KeyTo(td, &tab), kResTabNext);
  ObjReply a = Key(vkAscii, 'a');
  EXPECT_EQ(KeyTo(td, &a), 0u);
  // Greyed: refused unless the VI's state word has 0x80000.
  ObjHdr(heap(), td)->flags = (ObjHdr(heap(), td)->flags & ~uInt32(kObjHidden)) | kObjGreyed | kObjDisabled;
  EXPECT_FALSE(ContainerPassesKey(heap(), td, kCmdText));
  VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap())->vi);
  const uInt32 state = (*vi)->state;
  (*vi)->state |= 0x80000;
  EXPECT_TRUE(ContainerPassesKey(heap(), td, kCmdText));
  (*vi)->state = state;
}

// Outside a dialog a user item answers exactly what the data display object's methods answer.
TEST_F(CtlEventsTest, UserItemOutsideADialogAnswersAsTheDisplayObject) {
  const ObjID item = Control(kClassUserItem, Bytes{4, 0, kTDI32, 0});
  (void)Part(item, kClassCosmetic, kPartFrame, Rect{10, 10, 40, 110});
  const Point points[] = {{20, 20}, {5, 5}};
  for (const Point& at : points) {
    ObjEvent e{kObjEventClick, at, 0};
    ObjPathFrame f1[4] = {}, f2[4] = {};
    ObjReply r1{}, r2{};
    EXPECT_EQ(UserItemOEventMethod(heap(), item, &e, f1, &r1), DDOOEventMethod(heap(), item, &e, f2, &r2));
  }
  for (int32 key : {int32(kKeyNextControl), int32(vkEnter)}) {
    ObjReply k1 = Key(key), k2 = Key(key);
    ObjPathFrame f1[4] = {{item, kKindDDO, kPathEnd, 0}}, f2[4] = {{item, kKindDDO, kPathEnd, 0}};
    const uInt32 a = UserItemODoitMethod(heap(), item, f1, kCmdText, &k1);
    // Each call starts from the same state: no key focus.
    HeapRoot(heap())->keyFocus = 0;
    ObjHdr(heap(), item)->flags &= ~uInt32(kObjKeyFocusShown);
    EXPECT_EQ(a, DDOODoitMethod(heap(), item, f2, kCmdText, &k2));
    HeapRoot(heap())->keyFocus = 0;
    ObjHdr(heap(), item)->flags &= ~uInt32(kObjKeyFocusShown);
  }
}

// ---- A user item in a dialog ----

struct Seen {
  int32 code;
  uInt32 item, result, last;
  Rect bounds;
};
std::vector<Seen> gSeen;
int32 RecordItemEvents(WEvent* e, DialogHandle, uInt32) {
  if (e->code != kDlgUserItemEvent && e->code != kDlgUserItemDoit) return 0;
  Seen s{e->code, e->data[0], e->data[3], e->data[6], {}};
  std::memcpy(&s.bounds, &e->data[1], sizeof s.bounds);
  gSeen.push_back(s);
  e->data[3] = e->code == kDlgUserItemEvent ? uInt32(kCmdHit) : 0x77u;
  return 1;
}

TEST(UserItemDialogTest, TheDialogSeesEachTransactionAndMayChangeTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
  testkit::ClearAlerts();
  gSeen.clear();
  const Rect b{100, 100, 200, 300};
  DialogHandle d = DlgNew(&b, nullptr, 2, RecordItemEvents, 0);
  ASSERT_NE(d, nullptr);
  ObjHeap h = d;
  const ObjID top = HeapRoot(h)->top;
  const Bytes type{4, 0, kTDI32, 0};
  const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(type.data()));
  // Two controllers on the panel: the user item is the second item of the dialog.
  ObjID controllers[2] = {};
  ObjID item = 0;
  for (ObjID& dco : controllers) {
    dco = ObjNew(h, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    PanelObj<FPDataControllerObject>(h, dco)->dco.owner = top;
    ObjID list = PanelObj<FrontPanelObject>(h, top)->cluster.elements;
    ASSERT_EQ(OListInsert(h, &list, dco, kOListAppend), kNoErr);
    PanelObj<FrontPanelObject>(h, top)->cluster.elements = list;
  }
  item = ObjNew(h, int32(gObjClassTable[kClassUserItem]->instanceSize), kClassUserItem);
  PanelObj<FPDataControllerObject>(h, controllers[1])->control = item;
  PanelObj<FPDataControllerObject>(h, controllers[1])->dco.typeId = uInt32(id);
  auto* ddo = PanelObj<DataDisplayObject>(h, item);
  ddo->hdr.owner = controllers[1];
  ddo->hdr.bounds = Rect{10, 20, 30, 60};
  ddo->typeId = uInt32(id);
  ObjEvent e{kObjEventClick, Point{15, 25}, 0};
  ObjPathFrame f[4] = {};
  ObjReply r{};
  EXPECT_EQ(UserItemOEventMethod(h, item, &e, f, &r), kCmdHit);
  ObjPathFrame g[4] = {{item, kKindDDO, kPathEnd, 0}};
  EXPECT_EQ(UserItemODoitMethod(h, item, g, kCmdTrack, &r), 0x77u);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].code, kDlgUserItemEvent);
  EXPECT_EQ(gSeen[0].item, 2u);
  EXPECT_EQ(gSeen[0].last, uInt32(uintptr_t(&e)));
  EXPECT_EQ(gSeen[0].bounds.left, 20);
  EXPECT_EQ(gSeen[0].bounds.bottom, 30);
  EXPECT_EQ(gSeen[1].code, kDlgUserItemDoit);
  EXPECT_EQ(gSeen[1].last, uInt32(kCmdTrack));
  DlgDispose(d);
  WDisposeEventQueue();
  for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
}

}  // namespace
