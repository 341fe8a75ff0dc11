// Pop-up menus of controls by direct messages: the items each class level adds to the run-time
// menu (text, command, level tag, enabled, checked, read back through the item table), the
// choices carried out by the level that added them (oDoit 4 along the control's path, and whole
// transactions through the menu seam), stored words of damaged panels, and online help through
// the help engine's seam.
#include "fppopup.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "datatype.h"
#include "filemgr.h"
#include "fpselect.h"
#include "help.h"
#include "instr.h"
#include "listmenu.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "panel2.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "rangebox.h"
#include "testkit.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testkit::PName;

// Each descriptor here starts with its own length in bytes, so the first number must change
// whenever bytes are added: 14 for the one-dimensional array, and 18 for the two-dimensional one,
// whose second dimension adds four more 0xFF bytes.
const Bytes kI32{4, 0, kTDI32, 0};
const Bytes kU16{4, 0, kTDU16, 0};
const Bytes kArray1D{14, 0, kTDArray, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDI32, 0};
const Bytes kArray2D{18, 0, kTDArray, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDI32, 0};
// The kind is split low byte first: Refnum(6) ends in the bytes 6, 0.
Bytes Refnum(uInt16 kind) { return Bytes{6, 0, kTDRefnum, 0, uint8_t(kind), uint8_t(kind >> 8)}; }

// The menu seam: what the shown menu held, and the item to answer (by text; none when empty).
std::string gShown, gChoose;
// Counts calls of the seam, so a test can tell a menu that opened and was left without a choice
// from one that did not open.
int32 gPopUps = 0;
std::string Describe(MenuHandle menu);
// Plays the user: it records the menu while the item table still holds its records, then answers
// the 1-based row whose text equals gChoose. An empty gChoose, or a text that the menu lacks,
// answers 0, which stands for no choice.
int32 Chooser(MenuHandle menu, const Rect*, int32) {
  ++gPopUps;
  gShown = Describe(menu);
  for (int32 k = 1; k <= MCountItems(menu); ++k) {
    uInt8 t[256];
    MGetItemText(menu, k, t);
    if (!gChoose.empty() && testkit::TextOfP(t) == gChoose) return k;
  }
  return 0;
}

// The menu as "text@tag" words: "-" before a disabled item, "*" before a checked one, "|" for a
// separator; the tag and command come from the item table, and the command must be the index of
// the item's text in string list 300.
std::string Describe(MenuHandle menu) {
  std::string out;
  for (int32 k = 1; k <= MCountItems(menu); ++k) {
    uInt8 t[256];
    MGetItemText(menu, k, t);
    MenuItemInfo info{};
    MGetItemInfo(menu, k, &info);
    // The lookup works in place: id and item go in as the menu's ID and the row, and item comes
    // back as the command that was recorded for that row.
    uInt32 owner = 0;
    int32 id = MGetMenuID(menu), item = k;
    const bool found = LookupMenuItemRecord(&owner, &id, &item) != 0;
    std::string word;
    // Texts are Pascal strings with the length in t[0], so a separator is either an empty text or
    // the single character "-".
    if (t[0] == 0 || (t[0] == 1 && t[1] == '-')) {
      word = "|";
    } else {
      uInt8 listed[256];
      GetPopupString(item, listed);
      // A "?" marks a row that has no record or whose command names another text. The expected
      // strings hold no "?", so such a row fails the comparison and shows up in its message.
      if (!found || testkit::TextOfP(listed) != testkit::TextOfP(t)) word += "?";
      // The disabled mark comes before the checked mark, so an item that is both reads
      // "-*text@tag". Expected strings must keep this order.
      word += std::string(info.enabled ? "" : "-") + (info.checked ? "*" : "") + testkit::TextOfP(t) + "@" +
              std::to_string(owner);
    }
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// The range check of the panel's code: selector 10 answers the status it is given.
uInt32 gRangeStatus = 0;
// The entry is variadic because the selectors may pass different arguments. None of them is read,
// and a selector other than 10 answers 0.
uInt32 RangeEntry(int32 selector, DataSpace*, ...) { return selector == 10 ? gRangeStatus : 0; }

// Fixture with one panel, a data space of its own and a menu seam that answers in place of the
// user. Control, Part and Array build panel objects; Build, Choose and Click then drive them at
// three depths: the menu alone, one choice alone, and the whole click. The members are public
// because the case tables reach them through a PopupTest&, which protected access would not allow
// from a derived test class.
class PopupTest : public testing::Test {
 public:
  void SetUp() override {
    testkit::ClearAlerts();
    gShown.clear();
    gChoose.clear();
    gPopUps = 0;
    gRangeStatus = 0;
    ASSERT_NE(vp_.vi(), nullptr);
    ASSERT_EQ(MenuItemTableInit(), kNoErr);
    ClearMenuItemTable();
    // The menus already registered under both IDs are kept and put back in TearDown, so the test's
    // own menus are registered only while a test runs.
    for (int32 i = 0; i < 2; ++i) {
      saved_[i] = GetMenuByID(kIds[i]);
      ASSERT_EQ(LMNewListMenu(&menus_[i], PName(""), kIds[i]), kNoErr);
      SetMenuByID(kIds[i], menus_[i]);
    }
    oldSeam_ = MSetPopUpSeam(Chooser);
    // One cleared block of 1024 bytes stands in for the panel's data. The fixed offsets used by
    // the tests (100, 400 and, for the table, 500) must stay apart and inside it. Being zeroed, it
    // starts with null handles in all its slots.
    Handle ds = DZNewHandleClear(1024);
    ASSERT_NE(ds, nullptr);
    reinterpret_cast<DataSpace*>(*ds)->owner = vp_.vi();
    // Range checks made through the data space land in RangeEntry, so a test sets their outcome
    // through gRangeStatus.
    reinterpret_cast<DataSpace*>(*ds)->dispatch = reinterpret_cast<void*>(&RangeEntry);
    savedDS_ = PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace;
    PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace = ds;
    (*vp_.vi())->state &= ~(kVIStateRetrieval | 0x80000u);
  }
  void TearDown() override {
    (void)MSetPopUpSeam(oldSeam_);
    ClearMenuItemTable();
    for (int32 i = 0; i < 2; ++i) {
      SetMenuByID(kIds[i], saved_[i]);
      MDisposeMenu(menus_[i]);
    }
    // The selection is dropped while the test's data space is still in place; the handles and the
    // data space itself go afterwards, and the panel then gets its old data space back.
    ClearSelection(heap());
    Handle ds = PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace;
    for (Handle h : handles_) DZDisposeHandle(h);
    DZDisposeHandle(ds);
    PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace = savedDS_;
    // These two are globals that some cases set, so they are cleared here to keep them from
    // changing the menus of the next test.
    gInRefNumInner = 0;
    gTypeDefContext = 0;
    // An alert raised during a test is only recorded. Reporting it here makes the test fail even
    // when its own checks passed.
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  ObjHeap heap() const { return vp_.heap(); }
  // The address is worked out from the handle on each call. Callers use it within the same
  // statement and do not keep it, since a stored address would go stale if the block moved.
  uInt8* DS(int32 at) { return reinterpret_cast<uInt8*>(*GetFPDataSpace(heap())) + at; }
  ObjID New(int32 classId, Rect bounds, int32 size = 0) {
    ObjHeap h = heap();
    // A size of 0 asks for the class's own instance size.
    const ObjID o = ObjNew(h, size != 0 ? size : int32(gObjClassTable[classId]->instanceSize), classId);
    ObjHdr(h, o)->bounds = bounds;
    // Classes whose tag has "DDO " from its fifth character on get an empty parts list. Part
    // inserts into that list, so it needs an owner of such a class.
    if (std::memcmp(gObjClassTable[classId]->tag + 4, "DDO ", 4) == 0)
      PanelObj<DataDisplayObject>(h, o)->parts = ObjNew(h, 4, kClassList);
    return o;
  }
  // A control of the class and type on the panel behind a data controller; its value at
  // kValueAt + 4 (a default of the same size follows it).
  ObjID Control(int32 classId, const Bytes& type, Rect bounds = Rect{10, 10, 40, 110}) {
    ObjHeap h = heap();
    const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(type.data()));
    EXPECT_NE(id, 0);
    // Both objects are created before a pointer to either is taken, so no allocation comes between
    // taking the pointers and using them.
    const ObjID dco = ObjNew(h, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    const ObjID ctl = New(classId, bounds);
    auto* c = PanelObj<FPDataControllerObject>(h, dco);
    c->control = ctl;
    c->itemOffset = kValueAt;
    c->dco.typeId = uInt32(id);
    c->dco.owner = vp_.top();
    auto* d = PanelObj<DataDisplayObject>(h, ctl);
    d->hdr.owner = dco;
    d->typeId = uInt32(id);
    // The control starts without minimum, maximum or increment, so a test that wants range
    // checking has to replace this word.
    d->rangeWord = kRangeNoMinimum | kRangeNoMaximum | kRangeNoIncrement;
    // The insertion takes the list's ID by address and may change it, so the ID is held in a local
    // and written back. The new controller goes to the front of the list.
    ObjID items = PanelObj<FrontPanelObject>(h, vp_.top())->cluster.items;
    EXPECT_EQ(OListInsert(h, &items, dco, 0), kNoErr);
    PanelObj<FrontPanelObject>(h, vp_.top())->cluster.items = items;
    return ctl;
  }
  // Adds a part at the end of the owner's list. It gets no type of its own; a test that needs one
  // copies it from the owner afterwards.
  ObjID Part(ObjID owner, int32 classId, int16 partId, Rect bounds, int32 size = 0) {
    ObjHeap h = heap();
    const ObjID p = New(classId, bounds, size);
    ObjHdr(h, p)->owner = owner;
    ObjHdr(h, p)->partId = partId;
    ObjID parts = PanelObj<DataDisplayObject>(h, owner)->parts;
    EXPECT_EQ(OListInsert(h, &parts, p, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(h, owner)->parts = parts;
    return p;
  }
  // Hands the handle to the fixture, which disposes it in TearDown. A test must not dispose a held
  // handle itself.
  Handle Held(Handle h) {
    handles_.push_back(h);
    return h;
  }
  // The array's value (dimension sizes, then zeroed elements) and its three index records, each
  // {count, one i32 per dimension}, at kIndexAt.
  ObjID Array(const std::vector<int32>& sizes, bool indexRecords = true) {
    const int32 n = int32(sizes.size());
    const ObjID a = Control(kClassArray, n == 1 ? kArray1D : kArray2D);
    // The element count is the product of the sizes: {3, 4} gives 12 elements and a block of 8 +
    // 48 = 56 bytes, while {0, 4} gives none and leaves just the 8 bytes of sizes.
    int32 count = 1;
    for (int32 s : sizes) count *= s;
    Handle value = Held(DZNewHandleClear(4 * n + 4 * count));
    std::memcpy(*value, sizes.data(), 4 * size_t(n));
    // What is stored is the handle itself, not the data. Copying 4 bytes moves a whole handle only
    // where pointers are 4 bytes wide, and the other handle copies in this fixture rely on the
    // same width.
    std::memcpy(DS(kValueAt + 4), &value, 4);
    PanelObj<ArrayObject>(heap(), a)->itemOffset = kIndexAt;
    const ObjID element = New(kClassNumeric, Rect{12, 12, 30, 60});
    ObjHdr(heap(), element)->owner = a;
    PanelObj<ArrayObject>(heap(), a)->element = element;
    // Without index records the three slots at 400, 404 and 408 are set to null explicitly,
    // because an earlier array in the same test may have left its handles there.
    for (int32 i = 0; i < 3; ++i) {
      Handle r = indexRecords ? Held(DZNewHandleClear(4 + 4 * n)) : nullptr;
      if (r != nullptr) std::memcpy(*r, &n, 4);
      std::memcpy(DS(kIndexAt + 4 * i), &r, 4);
    }
    return a;
  }
  // Record 0 holds the array's current index, 1 the start of the selection and 2 its end. The copy
  // starts 4 bytes in, past the count. The record must exist: a null slot would be dereferenced.
  std::vector<int32> Index(int32 which, int32 n) {
    Handle r = nullptr;
    std::memcpy(&r, DS(kIndexAt + 4 * which), 4);
    std::vector<int32> v(static_cast<size_t>(n));
    std::memcpy(v.data(), *r + 4, 4 * size_t(n));
    return v;
  }
  // Writes the indexes only and leaves the count in front of them as it is, so v must not hold
  // more entries than the record has dimensions.
  void SetIndex(int32 which, const std::vector<int32>& v) {
    Handle r = nullptr;
    std::memcpy(&r, DS(kIndexAt + 4 * which), 4);
    std::memcpy(*r + 4, v.data(), 4 * v.size());
  }
  // The menu the object's levels build (selector 1), and the level counter after them.
  std::string Build(ObjID obj, int32 part = 0, int32* level = nullptr) {
    // The table is emptied first, since otherwise the items of an earlier build would still be in
    // the menu. The reply is zeroed, so the level counter starts at 0, and each level that takes
    // part raises it.
    ClearMenuItemTable();
    ObjReply r{};
    r.partId = part;
    r.popup.selector = 1;
    (void)OPopup(heap(), obj, &r);
    if (level != nullptr) *level = r.popup.level;
    return Describe(menus_[1]);
  }
  // The choice of the command carried out along the path that ends at the control: the answer.
  uInt32 Choose(ObjID obj, int32 command, int32 tag = 1) {
    ObjReply r{};
    r.popup.selector = 3;
    // The level that should act is named by its negated tag: tag 2 is sent as -2. The chosen item
    // is the command, not the row in the menu, so no menu has to be built before a choice is
    // tried.
    r.popup.level = -tag;
    r.popup.chosenMenu = kRunPopupMenuID;
    r.popup.chosenItem = command;
    ObjPathFrame f[4] = {};
    // A path of one frame, ended by kPathEnd, makes the control itself the target.
    f[0] = ObjPathFrame{obj, kKindDDO, kPathEnd, 0};
    return uInt32(ODoit(heap(), obj, f, kCmdPopup, &r));
  }
  // A whole pop-up click at the point: the menu shown, and the item of that text chosen.
  void Click(Point at, const std::string& choose = "") {
    gChoose = choose;
    // Cleared so that a click that opens no menu leaves an empty text here instead of the menu of
    // the click before.
    gShown.clear();
    WEvent e{};
    e.code = wePopupClick;
    // The point travels in the event's first data word as its 4 raw bytes.
    std::memcpy(&e.data[0], &at, 4);
    DoMouseTransaction(&e, heap());
  }

  // The order matters: index 1 is the run-time menu, the one that Build describes. Menu 64 serves
  // as a menu whose choices the array must not carry out.
  static constexpr int32 kIds[2] = {64, kRunPopupMenuID};
  static constexpr int32 kValueAt = 100, kIndexAt = 400;
  panelkit::RunTimeFile runTime_;
  panelkit::VIPanel vp_;
  MenuHandle menus_[2] = {}, saved_[2] = {};
  MPopUpSeam oldSeam_ = nullptr;
  Handle savedDS_ = nullptr;
  std::vector<Handle> handles_;
};

// Online Help is disabled here because these tests give the VI no help file; the help tests below
// show it enabled once there is one.
constexpr const char* kCommon =
    "Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1";
// Differs from kCommon only in that Cut Data is enabled.
constexpr const char* kArrayCommon =
    "Reinitialize to Default@1 Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1";

// Every control, decoration and data-controller class has a pop-up method, or ignores the
// message where it has no level of its own.
TEST(PopupMethods, NoDisplayDecorationOrControllerClassFailsOnAPopup) {
  // Looks straight at the class table, so neither a panel nor a call is needed, and a class that
  // still has ErrorMethod in its pop-up slot is named by its number in the trace.
  for (int32 id : {kClassCosmetic,
                   kClassLabel,
                   kClassMultiCosmetic,
                   kClassBigMultiCosmetic,
                   kClassMultiLabel,
                   kClassBigMultiLabel,
                   kClassDataDisplayObject,
                   kClassBoolean,
                   kClassNumeric,
                   kClassString,
                   kClassArray,
                   kClassCluster,
                   kClassRefNum,
                   kClassColorBox,
                   kClassRing,
                   kClassSlide,
                   kClassKnob,
                   kClassPath,
                   kClassTable,
                   kClassGraphChart,
                   kClassPicture,
                   kClassUserItem,
                   kClassTypeDefinition,
                   kClassColorRamp,
                   kClassListbox,
                   kClassFrontPanel,
                   kClassDataController,
                   kClassFPDataController}) {
    SCOPED_TRACE(id);
    EXPECT_NE(gObjClassTable[id]->methods.slot[oPopup], &ErrorMethod);
  }
}

// The items and tags of each class's levels, and the level counter they leave.
TEST_F(PopupTest, EachClassAddsItsItemsUnderItsLevel) {
  // The level is checked apart from the text because a class can take a level without adding
  // items. A ring leaves the counter at 3 although its items are all tagged 1, and a decoration
  // leaves 1 with an empty menu.
  const struct {
    const char* what;
    std::function<ObjID(PopupTest&)> make;
    const char* menu;
    int32 level;
    int32 part = 0;
  } kCases[] = {
      {"numeric", [](PopupTest& t) { return t.Control(kClassNumeric, kI32); }, kCommon, 2},
      {"running in retrieve mode: no reset, no cut, copy stays",
       [](PopupTest& t) {
         (*t.vp_.vi())->state |= kVIStateRetrieval;
         return t.Control(kClassNumeric, kI32);
       },
       "-Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1", 2},
      {"ring: the common items are the first level's", [](PopupTest& t) { return t.Control(kClassRing, kU16); },
       kCommon, 3},
      {"listbox: the common items, and a level of its own",
       [](PopupTest& t) { return t.Control(kClassListbox, kI32, Rect{10, 10, 80, 110}); }, kCommon, 2},
      {"boolean, string, path, colour box: one level above the control's",
       [](PopupTest& t) { return t.Control(kClassString, kI32); }, kCommon, 2},
      {"a dialog panel's VI (kind word 1): no description, no help",
       [](PopupTest& t) {
         (*t.vp_.vi())->kind = 1;
         return t.Control(kClassNumeric, kI32);
       },
       "Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1", 2},
      {"inside a refnum's inner object: nothing, the levels still count",
       [](PopupTest& t) {
         // The count must go on even where nothing is added, since choices find their level by its
         // number.
         gInRefNumInner = 1;
         return t.Control(kClassNumeric, kI32);
       },
       "", 2},
      {"a refnum of kind 6 takes a level", [](PopupTest& t) { return t.Control(kClassRefNum, Refnum(6)); }, kCommon, 2},
      {"a refnum of another kind does not", [](PopupTest& t) { return t.Control(kClassRefNum, Refnum(1)); }, kCommon,
       1},
      {"a refnum's content area", [](PopupTest& t) { return t.Control(kClassRefNum, Refnum(6)); }, "", 0,
       kContentRectID},
      {"a cluster's content area", [](PopupTest& t) { return t.Control(kClassCluster, kI32); }, "", 0, kContentRectID},
      {"an array with data and index records", [](PopupTest& t) { return t.Array({5}); },
       "Reinitialize to Default@1 Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1 | "
       "Empty Array@2 Show Last Element@2 Show Selection@2 Start Selection@2 End Selection@2 Select All@2",
       2},
      {"an array showing its selection: checked",
       [](PopupTest& t) {
         const ObjID a = t.Array({5});
         ObjHdr(t.heap(), a)->flags |= kObjArraySelection;
         return a;
       },
       "Reinitialize to Default@1 Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1 | "
       "Empty Array@2 Show Last Element@2 *Show Selection@2 Start Selection@2 End Selection@2 Select All@2",
       2},
      {"an array in retrieve mode: Empty Array disabled",
       [](PopupTest& t) {
         (*t.vp_.vi())->state |= kVIStateRetrieval;
         return t.Array({5});
       },
       "-Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1 | "
       "-Empty Array@2 Show Last Element@2 Show Selection@2 Start Selection@2 End Selection@2 Select All@2",
       2},
      {"an array's content area: nothing, no level", [](PopupTest& t) { return t.Array({5}); }, "", 0, kContentRectID},
      {"an array without index records: its own items left out", [](PopupTest& t) { return t.Array({5}, false); },
       kArrayCommon, 2},
      {"an array without data",
       [](PopupTest& t) {
         // The data space is shared by all cases, so the handle left by the array cases above has
         // to be cleared for this array to have no data.
         std::memset(t.DS(kValueAt + 4), 0, 4);
         return t.Control(kClassArray, kArray1D);
       },
       kArrayCommon, 2},
      {"a picture whose content cannot update smoothly",
       [](PopupTest& t) {
         const ObjID p = t.Control(kClassPicture, kI32);
         (void)t.Part(p, kClassCosmetic, kContentRectID, Rect{10, 10, 40, 110});
         return p;
       },
       "Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1 | "
       "-Smooth Updates@2",
       2},
      {"a picture updating smoothly",
       [](PopupTest& t) {
         const ObjID p = t.Control(kClassPicture, kI32);
         // Two flags on two objects work together: 0x2 on the content part enables the item, and
         // 0x10000 on the picture itself checks it.
         ObjHdr(t.heap(), t.Part(p, kClassCosmetic, kContentRectID, Rect{10, 10, 40, 110}))->flags |= 0x2;
         ObjHdr(t.heap(), p)->flags |= 0x10000;
         return p;
       },
       "Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1 | "
       "*Smooth Updates@2",
       2},
      {"a picture inside a type definition: no Smooth Updates",
       [](PopupTest& t) {
         const ObjID p = t.Control(kClassPicture, kI32);
         (void)t.Part(p, kClassCosmetic, kContentRectID, Rect{10, 10, 40, 110});
         gTypeDefContext = p;
         return p;
       },
       kCommon, 2},
      {"a picture without its content part", [](PopupTest& t) { return t.Control(kClassPicture, kI32); }, kCommon, 2},
      {"a decoration",
       [](PopupTest& t) {
         // Made with New and not Control, because a decoration has no data controller and no
         // value.
         return t.New(kClassCosmetic, Rect{0, 0, 5, 5});
       },
       "", 1},
      {"a multi-label",
       [](PopupTest& t) {
         return t.New(kClassMultiLabel, Rect{0, 0, 5, 5});
       },
       "", 2},
      {"a big multi-cosmetic",
       [](PopupTest& t) {
         return t.New(kClassBigMultiCosmetic, Rect{0, 0, 5, 5});
       },
       "", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    (*vp_.vi())->state &= ~kVIStateRetrieval;
    (*vp_.vi())->kind = 2;
    // The reset of state, kind and these globals comes before make, so whatever a case sets there
    // lasts through its Build and is gone for the next case.
    gInRefNumInner = 0;
    gTypeDefContext = 0;
    const ObjID obj = c.make(*this);
    // Starts at -1, a value no case expects, so a level that was not written cannot pass for 0.
    int32 level = -1;
    EXPECT_EQ(Build(obj, c.part, &level), c.menu);
    EXPECT_EQ(level, c.level);
  }
}

TEST_F(PopupTest, AHeapThatIsNoFrontPanelOffersNoReset) {
  const ObjID n = Control(kClassNumeric, kI32);
  // The kind is changed only around the build and put back before the comparison, so the rest of
  // the test and TearDown work on a front panel heap again. The reset item is missing altogether
  // here, not just disabled.
  ObjHeapHdr(heap())->kind = MakeResType("XXHP");
  const std::string menu = Build(n);
  ObjHeapHdr(heap())->kind = kObjHeapFrontPanel;
  EXPECT_EQ(menu, "-Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 -Online Help@1");
}

// The type definition's content adds the common items without a description; the type definition
// then puts its own "Description..." first (before the first separator) and "Online Help" last,
// unless the menu holds them already.
TEST_F(PopupTest, TypeDefinitionAddsItsDescriptionOnce) {
  const ObjID td = Control(kClassTypeDefinition, kI32);
  const ObjID content = Part(td, kClassNumeric, kPartTypeDefInner, Rect{10, 10, 40, 110});
  PanelObj<DataDisplayObject>(heap(), content)->typeId = PanelObj<DataDisplayObject>(heap(), td)->typeId;
  ClearMenuItemTable();
  // One reply goes through both calls, so the counter runs on: the numeric content takes levels 1
  // and 2, and the type definition takes 3. This is why its two items carry the tag 3 while the
  // content's carry 1.
  ObjReply r{};
  r.popup.selector = 1;
  (void)OPopup(heap(), content, &r);
  (void)OPopup(heap(), td, &r);
  EXPECT_EQ(Describe(menus_[1]),
            "Description...@3 Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1 -Online Help@3");
  EXPECT_EQ(r.popup.level, 3);
  // A menu that has them: nothing more, the level still taken.
  (void)OPopup(heap(), td, &r);
  EXPECT_EQ(Describe(menus_[1]),
            "Description...@3 Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1 -Online Help@3");
  EXPECT_EQ(r.popup.level, 4);
  // With a separator the description goes just before it.
  ClearMenuItemTable();
  (void)AddMenuItemRecord(9, menus_[1], PName("x"), 0, -1);
  (void)AddMenuItemRecord(9, menus_[1], nullptr, 0, -1);
  // The counter starts over for the hand-made menu of "x" and a separator. The description lands
  // in row 2, between the two, and pushes the separator to row 3.
  r.popup.level = 0;
  (void)OPopup(heap(), td, &r);
  uInt8 t[256];
  MGetItemText(menus_[1], 2, t);
  EXPECT_EQ(testkit::TextOfP(t), "Description...");
  // Without its content part the type definition adds nothing.
  ClearMenuItemTable();
  const ObjID bare = Control(kClassTypeDefinition, kI32);
  int32 level = 0;
  // The menu stays empty but the level is still counted.
  EXPECT_EQ(Build(bare, 0, &level), "");
  EXPECT_EQ(level, 1);
}

// ---- Choices ----

TEST_F(PopupTest, ReinitializePutsTheDefaultBackAndReportsItsRange) {
  const ObjID n = Control(kClassNumeric, kI32);
  // The extra 0x1000 in the answer needs both conditions: kRangeChecked in the control's word and
  // an out-of-range status. With just one of them the answer stays 0x8, and the default is put
  // back in all four cases.
  const struct {
    const char* what;
    uInt16 rangeWord;
    uInt32 status;
    uInt32 answer;
  } kCases[] = {
      {"no range check", 0, 0, 0x8},
      {"checked, in range", kRangeChecked, 0, 0x8},
      {"checked, the default out of range", kRangeChecked, kRangeOutOfRange, 0x1008},
      {"status out of range but not checked", 0, kRangeOutOfRange, 0x8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Value and default are written again for each case, because the case before has already
    // turned the 7 into a 3.
    const int32 value = 7, deflt = 3;
    std::memcpy(DS(kValueAt + 4), &value, 4);
    std::memcpy(DS(kValueAt + 8), &deflt, 4);
    PanelObj<DataDisplayObject>(heap(), n)->rangeCheck = 1;
    PanelObj<DataDisplayObject>(heap(), n)->rangeWord = c.rangeWord;
    gRangeStatus = c.status;
    EXPECT_EQ(Choose(n, kPopReinitialize), c.answer);
    int32 now = 0;
    std::memcpy(&now, DS(kValueAt + 4), 4);
    EXPECT_EQ(now, deflt);
  }
  // The item belongs to the first level: a choice tagged for another level is not carried out.
  const int32 value = 7;
  std::memcpy(DS(kValueAt + 4), &value, 4);
  EXPECT_EQ(Choose(n, kPopReinitialize, 2), 0u);
  int32 now = 0;
  std::memcpy(&now, DS(kValueAt + 4), 4);
  EXPECT_EQ(now, 7);
}

TEST_F(PopupTest, CopyDataSelectsTheControlOnlyForTheCopy) {
  const ObjID n = Control(kClassNumeric, kI32);
  const ObjID other = Control(kClassNumeric, kI32);
  // Another control is selected beforehand to show that the copy does not restore the old
  // selection: afterwards neither control is selected and the list is empty.
  ASSERT_EQ(AddToSelection(heap(), other), 0u);
  EXPECT_EQ(Choose(n, kPopCopyData), 0u);
  EXPECT_FALSE(IsSelected(heap(), n));
  EXPECT_FALSE(IsSelected(heap(), other));
  EXPECT_EQ(OListCount(heap(), HeapRoot(heap())->selection), 0);
}

TEST_F(PopupTest, AddToSelectionLeavesOneSelected) {
  ObjID ids[3];
  for (ObjID& id : ids) id = Control(kClassNumeric, kI32);
  // The three-entry selection is put into the heap's root directly, since AddToSelection itself
  // leaves just one object selected and could not build it.
  ObjID list = ObjNew(heap(), 4, kClassList);
  for (ObjID id : ids) ASSERT_EQ(OListInsert(heap(), &list, id, kOListAppend), kNoErr);
  HeapRoot(heap())->selection = list;
  const ObjID n = Control(kClassNumeric, kI32);
  EXPECT_EQ(AddToSelection(heap(), n), 0u);
  EXPECT_EQ(OListCount(heap(), HeapRoot(heap())->selection), 1);
  EXPECT_TRUE(IsSelected(heap(), n));
  for (ObjID id : ids) EXPECT_FALSE(IsSelected(heap(), id));
}

TEST_F(PopupTest, ArrayChoicesMoveItsIndexesAndSelection) {
  // Show Last Element: each index the last of its dimension, lowered by the stored visible
  // counts (words 44 and 46), none below 0; a negative stored count lowers nothing.
  const struct {
    const char* what;
    std::vector<int32> sizes;
    int16 rows, cols;
    std::vector<int32> index;
  } kLast[] = {
      {"1-D", {5}, 0, 2, {2}},
      {"1-D, more visible than held", {5}, 0, 9, {0}},
      {"2-D", {3, 4}, 1, 2, {1, 1}},
      {"2-D, negative counts", {3, 4}, -5, -5, {2, 3}},
      {"2-D, huge counts", {3, 4}, 32767, 32767, {0, 0}},
      {"2-D, an empty dimension", {0, 4}, 0, 0, {0, 3}},
  };
  for (const auto& c : kLast) {
    SCOPED_TRACE(c.what);
    const ObjID a = Array(c.sizes);
    PanelObj<ArrayObject>(heap(), a)->visibleRows = c.rows;
    PanelObj<ArrayObject>(heap(), a)->visibleCols = c.cols;
    EXPECT_EQ(Choose(a, kPopShowLastElement, 2), 0u);
    EXPECT_EQ(Index(0, int32(c.sizes.size())), c.index);
  }
  const ObjID a = Array({3, 4});
  // Start and End Selection copy the current index into their own record, so the index is changed
  // between the two choices to tell the copies apart.
  SetIndex(0, {2, 1});
  EXPECT_EQ(Choose(a, kPopStartSelection, 2), 0u);
  EXPECT_EQ(Index(1, 2), (std::vector<int32>{2, 1}));
  SetIndex(0, {1, 3});
  EXPECT_EQ(Choose(a, kPopEndSelection, 2), 0u);
  EXPECT_EQ(Index(2, 2), (std::vector<int32>{1, 3}));
  EXPECT_EQ(Choose(a, kPopSelectAll, 2), 0u);
  EXPECT_EQ(Index(1, 2), (std::vector<int32>{0, 0}));
  // The end that Select All stores equals the sizes {3, 4}, one past the last index {2, 3} in each
  // dimension.
  EXPECT_EQ(Index(2, 2), (std::vector<int32>{3, 4}));
  EXPECT_EQ(Choose(a, kPopShowSelection, 2), 0u);
  EXPECT_TRUE(ObjHdr(heap(), a)->flags & kObjArraySelection);
  EXPECT_EQ(Choose(a, kPopShowSelection, 2), 0u);
  EXPECT_FALSE(ObjHdr(heap(), a)->flags & kObjArraySelection);
  // Empty Array: no elements, every index 0.
  EXPECT_EQ(Choose(a, kPopEmptyArray, 2), uInt32(kResDataChanged));
  Handle value = nullptr;
  std::memcpy(&value, DS(kValueAt + 4), 4);
  // Starting from -1 makes the product 1 if nothing is read. Only the product is checked, so it
  // does not matter which of the two dimensions becomes 0.
  int32 dims[2] = {-1, -1};
  std::memcpy(dims, *value, 8);
  EXPECT_EQ(dims[0] * dims[1], 0);
  EXPECT_EQ(Index(0, 2), (std::vector<int32>{0, 0}));
  // The array's items are carried out only when chosen from the run-time menu.
  ObjReply r{};
  // Level -2 is the array's own, so only the selector and the menu ID differ from a valid choice.
  // The flag is clear at this point, and carrying out the choice would set it.
  r.popup.selector = 2;
  r.popup.level = -2;
  r.popup.chosenMenu = 64;
  r.popup.chosenItem = kPopShowSelection;
  ObjPathFrame f[4] = {};
  f[0] = ObjPathFrame{a, kKindDDO, kPathEnd, 0};
  (void)ODoit(heap(), a, f, kCmdPopup, &r);
  EXPECT_FALSE(ObjHdr(heap(), a)->flags & kObjArraySelection);
}

// Damaged arrays: a choice that needs what is missing answers 0 and changes nothing.
TEST_F(PopupTest, ArrayChoicesWithoutTheirRecordsChangeNothing) {
  const ObjID bare = Array({5}, false);
  for (int32 command : {kPopShowLastElement, kPopEmptyArray, kPopSelectAll, kPopStartSelection}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Choose(bare, command, 2), 0u);
  }
  Handle value = nullptr;
  std::memcpy(&value, DS(kValueAt + 4), 4);
  int32 size = 0;
  std::memcpy(&size, *value, 4);
  // The size is still 5, so Empty Array did not touch the value even though the value itself was
  // intact.
  EXPECT_EQ(size, 5);
  // An index record whose count names other dimensions than the type's.
  const ObjID a = Array({5});
  Handle r = nullptr;
  std::memcpy(&r, DS(kIndexAt), 4);
  // The record claims 3 dimensions for a one-dimensional array. That alone is enough for the
  // choice to do nothing and for the array's own items to be left out of the menu.
  const int32 wrong = 3;
  std::memcpy(*r, &wrong, 4);
  EXPECT_EQ(Choose(a, kPopShowLastElement, 2), 0u);
  EXPECT_EQ(Build(a), kArrayCommon);
}

// A table adds "Selection Scrolling", then "Empty Table" (disabled while retrieving) and "Show
// Selection", checked by its flags; "Empty Table" empties the value and puts the origin at (0, 0),
// keeping the selection, headers and styles; the switches toggle and report a display change.
TEST_F(PopupTest, TableItemsSwitchItsOptionsAndEmptyIt) {
  const Bytes strings2D{18, 0, kTDArray, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDString, 0};
  const ObjID t = Control(kClassTable, strings2D);
  // The table's state lies behind the array's index slots, and its furthest field used here, at
  // 500 + 52, is still well inside the 1024 bytes.
  constexpr int32 kState = 500;
  PanelObj<TableObject>(heap(), t)->itemOffset = kState;
  // Room for two sizes and 2 x 3 = 6 null elements, 32 bytes. This handle is not given to Held,
  // because the test disposes whatever it finds in the slot after Empty Table.
  Handle value = DZNewHandleClear(8 + 4 * 6);
  const int32 dims[2] = {2, 3};
  std::memcpy(*value, dims, 8);
  std::memcpy(DS(kValueAt + 4), &value, 4);
  // Eight words in a row: the first two are the origin, which Empty Table must set to 0, and the
  // last four are the selection, which it must keep.
  const int32 state[8] = {4, 5, 2, 2, 1, 1, 2, 2};
  std::memcpy(DS(kState), state, sizeof state);
  Handle styles = Held(DZNewHandleClear(4 + 40)), headers = Held(DZNewHandleClear(4));
  std::memcpy(DS(kState + 52), &styles, 4);
  std::memcpy(DS(kState + 36), &headers, 4);

  ObjHdr(heap(), t)->flags |= 0x20000;
  EXPECT_EQ(Build(t), std::string(kArrayCommon) + " | Selection Scrolling@2 | Empty Table@2 *Show Selection@2");
  // Flag 0x20000 checks Show Selection and 0x200000 checks Selection Scrolling. Swapping them here
  // shows that each item follows its own flag, and leaves the state that the two choices below
  // start from.
  ObjHdr(heap(), t)->flags = (ObjHdr(heap(), t)->flags & ~0x20000u) | 0x200000u;
  (*vp_.vi())->state |= kVIStateRetrieval;
  const std::string retrieving = Build(t);
  EXPECT_NE(retrieving.find("*Selection Scrolling@2 | -Empty Table@2 Show Selection@2"), std::string::npos)
      << retrieving;
  (*vp_.vi())->state &= ~kVIStateRetrieval;

  // Only the bit that reports the display change is compared, so other bits in the answer do not
  // matter. Command 159 sets 0x20000, which was clear, and 247 clears 0x200000, which was set.
  EXPECT_EQ(Choose(t, 159, 2) & 0x10000u, 0x10000u);
  EXPECT_TRUE(ObjHdr(heap(), t)->flags & 0x20000);
  EXPECT_EQ(Choose(t, 247, 2) & 0x10000u, 0x10000u);
  EXPECT_FALSE(ObjHdr(heap(), t)->flags & 0x200000);
  EXPECT_EQ(Choose(t, 159, 1), 0u) << "another level's choice";
  EXPECT_TRUE(ObjHdr(heap(), t)->flags & 0x20000);

  EXPECT_EQ(Choose(t, 170, 2) & 8u, 8u);
  std::memcpy(&value, DS(kValueAt + 4), 4);
  // Both results count as empty: no value handle at all, or one whose sizes are 0.
  if (value != nullptr) {
    EXPECT_EQ(reinterpret_cast<const int32*>(*value)[0], 0);
    EXPECT_EQ(reinterpret_cast<const int32*>(*value)[1], 0);
    DZDisposeHandle(value);
  }
  int32 after[8];
  std::memcpy(after, DS(kState), sizeof after);
  EXPECT_EQ(after[0], 0);
  EXPECT_EQ(after[1], 0);
  EXPECT_EQ(std::vector<int32>(after + 4, after + 8), (std::vector<int32>{1, 1, 2, 2})) << "the selection stays";
  Handle kept = nullptr;
  std::memcpy(&kept, DS(kState + 52), 4);
  EXPECT_EQ(kept, styles);
  std::memcpy(&kept, DS(kState + 36), 4);
  EXPECT_EQ(kept, headers);
}

TEST_F(PopupTest, SmoothUpdatesToggles) {
  const ObjID p = Control(kClassPicture, kI32);
  ObjHdr(heap(), Part(p, kClassCosmetic, kContentRectID, Rect{10, 10, 40, 110}))->flags |= 0x2;
  EXPECT_EQ(Choose(p, kPopSmoothUpdates, 2), 0u);
  EXPECT_TRUE(ObjHdr(heap(), p)->flags & 0x10000);
  EXPECT_EQ(Choose(p, kPopSmoothUpdates, 2), 0u);
  EXPECT_FALSE(ObjHdr(heap(), p)->flags & 0x10000);
}

// ---- Whole transactions ----

// A pop-up click on an array shows its menu; "Show Selection" is checked the next time, and not
// after the second choice. A click that chooses nothing changes nothing.
TEST_F(PopupTest, ShowSelectionIsCheckedTheNextTime) {
  const ObjID a = Array({5});
  // The point lies inside the array's rectangle, which runs from 10 to 40 down and from 10 to 110
  // across.
  const Point at{20, 20};
  Click(at, "Show Selection");
  // The leading space is part of the check: a checked item would read "*Show" and a disabled one
  // "-Show", and neither would match. The menu is recorded before the choice is carried out, so
  // each click shows the state left by the one before.
  EXPECT_NE(gShown.find(" Show Selection@2"), std::string::npos) << gShown;
  EXPECT_TRUE(ObjHdr(heap(), a)->flags & kObjArraySelection);
  Click(at, "Show Selection");
  EXPECT_NE(gShown.find("*Show Selection@2"), std::string::npos) << gShown;
  EXPECT_FALSE(ObjHdr(heap(), a)->flags & kObjArraySelection);
  Click(at);
  EXPECT_NE(gShown.find(" Show Selection@2"), std::string::npos) << gShown;
  EXPECT_FALSE(ObjHdr(heap(), a)->flags & kObjArraySelection);
  // The last click opened the menu too; it just chose nothing.
  EXPECT_EQ(gPopUps, 3);
}

TEST_F(PopupTest, ARingsChoiceComesBackToItsFirstLevel) {
  const ObjID ring = Control(kClassRing, kU16);
  // The value is 2 bytes wide, so its default lies at offset 106 and not at 108 as for an int32.
  const uInt16 value = 2, deflt = 1;
  std::memcpy(DS(kValueAt + 4), &value, 2);
  std::memcpy(DS(kValueAt + 6), &deflt, 2);
  // The ring raises the counter to 3, yet this item is tagged 1, so the click must carry the
  // choice back to that level for the default to be restored.
  Click(Point{20, 20}, "Reinitialize to Default");
  EXPECT_EQ(gShown, kCommon);
  uInt16 now = 0;
  std::memcpy(&now, DS(kValueAt + 4), 2);
  EXPECT_EQ(now, deflt);
  (void)ring;
}

// ---- Online help ----

struct HelpCall {
  std::string file;
  uInt32 command;
  std::string keyword;
};
std::vector<HelpCall> gHelpCalls;
int32 RecordHelp(const char* file, uInt32 command, uInt32 data) {
  // The data is a pointer to text only for the keyword command, and only then is it read. The text
  // is copied during the call, so the record stays valid after the caller has released its string.
  gHelpCalls.push_back({file, command, command == kHelpKeyword ? reinterpret_cast<const char*>(uintptr_t(data)) : ""});
  return 0;
}

// Adds a real file on disk and a recording help seam to the fixture. The base SetUp runs first and
// the base TearDown last, so the panel and its VI exist for as long as the help fields are in use.
class PopupHelpTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    gHelpCalls.clear();
    old_ = WSetHelpSeam(RecordHelp);
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    // The run's tag in the name keeps test runs that share the temporary folder from using each
    // other's file.
    file_ = std::string(dir) + "qxpopup-" + testkit::RunTag() + ".hlp";
    std::ofstream(file_) << "help";
  }
  void TearDown() override {
    (void)WSetHelpSeam(old_);
    DeleteFileA(file_.c_str());
    VIRecord* v = *vp_.vi();
    // The path and tag made by SetHelp are disposed here, each by its own kind of call, and the
    // VI's fields are then set to null so that nothing later meets a disposed handle. A test that
    // did not call SetHelp has nothing to dispose.
    if (v->helpPath != nullptr) FDisposePath(static_cast<Path>(v->helpPath));
    if (v->helpTag != nullptr) AZDisposeHandle(v->helpTag);
    (*vp_.vi())->helpPath = nullptr;
    (*vp_.vi())->helpTag = nullptr;
    PopupTest::TearDown();
  }
  // The VI keeps both new objects until TearDown. Call it once per test, as a second call would
  // overwrite the first pair without disposing it. The tag is stored as a 4-byte length followed
  // by the characters: "Levels" takes 10 bytes and an empty tag 4.
  void SetHelp(const std::string& file, const std::string& tag) {
    Path p = nullptr;
    ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(file.data()), int32(file.size()), &p), kNoErr);
    (*vp_.vi())->helpPath = p;
    Handle t = AZNewHandle(int32(4 + tag.size()));
    const int32 n = int32(tag.size());
    std::memcpy(*t, &n, 4);
    std::memcpy(*t + 4, tag.data(), tag.size());
    (*vp_.vi())->helpTag = t;
  }
  WHelpSeam old_ = nullptr;
  std::string file_;
};

TEST_F(PopupHelpTest, OnlineHelpOpensTheVIsFileAtItsTag) {
  const ObjID n = Control(kClassNumeric, kI32);
  SetHelp(file_, "Levels");
  EXPECT_EQ(Build(n), "Reinitialize to Default@1 -Cut Data@1 Copy Data@1 -Paste Data@1 Description...@1 Online Help@1");
  EXPECT_EQ(Choose(n, kPopOnlineHelp), 0u);
  ASSERT_EQ(gHelpCalls.size(), 1u);
  EXPECT_EQ(gHelpCalls[0].file, file_);
  EXPECT_EQ(gHelpCalls[0].command, kHelpKeyword);
  EXPECT_EQ(gHelpCalls[0].keyword, "Levels");
}

TEST_F(PopupHelpTest, AnEmptyTagOpensTheContentsAndAMissingFileNothing) {
  const ObjID n = Control(kClassNumeric, kI32);
  SetHelp(file_, "");
  EXPECT_EQ(Choose(n, kPopOnlineHelp), 0u);
  ASSERT_EQ(gHelpCalls.size(), 1u);
  EXPECT_EQ(gHelpCalls[0].command, kHelpContents);
  // With the file gone the item is disabled, and a choice sent anyway does not reach the help
  // engine: the count of calls stays at 1.
  DeleteFileA(file_.c_str());
  EXPECT_EQ(Build(n), kCommon);
  EXPECT_EQ(Choose(n, kPopOnlineHelp), 0u);
  EXPECT_EQ(gHelpCalls.size(), 1u);
}

}  // namespace
