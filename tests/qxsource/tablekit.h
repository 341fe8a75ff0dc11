// The table fixture of the table tests: a table on a VI's panel behind a data controller, drawn
// into a 24-bit offscreen port, with its state record, value and parts.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "datatype.h"
#include "drawport.h"
#include "instr.h"
#include "drawmgr.h"
#include "fpinit.h"
#include "image.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldraw.h"
#include "qxinit.h"
#include "resource.h"
#include "scroll.h"
#include "table.h"
#include "testkit.h"
#include "typemgr.h"

// Each test file has its own copy (and its own fixture class names derived from TableTest).
namespace {

using Bytes = std::vector<uint8_t>;
// Rect fields run top, left, bottom, right throughout the fixture, so a rectangle over the whole
// port is {0, 0, kH, kW}.
constexpr int32 kW = 400, kH = 300;
// Byte offsets into the 512-byte data space that SetUp allocates. The state record must stay
// within the 100 bytes before kValueAt.
constexpr int32 kState = 200, kValueAt = 300;
// kClear has a bit above the 24 colour bits, so no RGB colour can equal it.
constexpr uInt32 kWhite24 = 0xFFFFFF, kRed = 0xFF0000, kGrid = 0x0000FF, kClear = 0x1000000;
// A 2-D array of strings.
const Bytes kCellsType{18, 0, kTDArray, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDString, 0};
constexpr ResType kTagCOSM = MakeResType("COSM");

// The table reads this clock instead of real time; a test moves time on by assigning gNow, and
// SetUp puts it back to 1000.
uInt32 gNow = 1000;
uInt32 TestClock() { return gNow; }

// Builds a style record for the given key. Font and text colour stay 0 and the background is
// kClear, and flags decides which of the fields count. A key of -2, -2 stands for all cells.
CellStyle Line(int32 row, int32 col, uInt32 flags, int32 width, int32 height) {
  CellStyle s{};
  s.row = row;
  s.col = col;
  s.width = width;
  s.height = height;
  s.backColor = kClear;
  s.flags = flags;
  return s;
}

// A table on a panel behind a data controller, its state record at kState and its value (the
// array handle) at kValueAt + 4, with a cell area, a frame and two scroll bars.
class TableTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
    // The type heap is global to the process, so a suite that runs later must not initialise it
    // again.
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    // Counted before the port and pens exist, so that TearDown can compare once they are gone.
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    InitStandardPens();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    Fill(kWhite24);
    gNow = 1000;
    SetTableClockSeam(TestClock);
    heap_ = panel_.heap();
    ds_ = DZNewHandleClear(512);
    reinterpret_cast<DataSpace*>(*ds_)->owner = panel_.vi();
    // The panel's own data space is set aside here and must be put back before the panel is
    // destroyed.
    saved_ = PanelObj<FrontPanelObject>(heap_, panel_.top())->dataSpace;
    PanelObj<FrontPanelObject>(heap_, panel_.top())->dataSpace = ds_;
    const TypeID id = AddTypeDesc(heap_, reinterpret_cast<const TypeDescriptor*>(kCellsType.data()));
    ASSERT_NE(id, 0);
    dco_ = ObjNew(heap_, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    table_ = New(kClassTable, Rect{10, 10, 290, 390});
    // The pointer is fetched after both objects are allocated, and nothing is allocated until its
    // last use.
    auto* c = PanelObj<FPDataControllerObject>(heap_, dco_);
    c->control = table_;
    c->itemOffset = kValueAt;
    c->dco.typeId = uInt32(id);
    c->dco.owner = panel_.top();
    PanelObj<DataDisplayObject>(heap_, table_)->hdr.owner = dco_;
    PanelObj<DataDisplayObject>(heap_, table_)->typeId = uInt32(id);
    PanelObj<TableObject>(heap_, table_)->itemOffset = kState;
    // OListInsert takes the list's id by address and may change it, so a local copy is passed and
    // then stored back.
    ObjID items = PanelObj<FrontPanelObject>(heap_, panel_.top())->cluster.items;
    ASSERT_EQ(OListInsert(heap_, &items, dco_, 0), kNoErr);
    PanelObj<FrontPanelObject>(heap_, panel_.top())->cluster.items = items;
    // The parts are hit from the first: the frame, under the others, comes last.
    area_ = Part(kTablePartCells, Rect{20, 20, 260, 360}, kGrid, kWhite24);
    vbar_ = Part(kTablePartVScroll, Rect{20, 360, 260, 376}, 0, 0xC0C0C0);
    hbar_ = Part(kTablePartHScroll, Rect{260, 20, 276, 360}, 0, 0xC0C0C0);
    frame_ = Part(kTablePartFrame, Rect{10, 10, 290, 390}, 0, 0xC0C0C0);
    const uInt32 sel = kRed;
    std::memcpy(*ds_ + kState + kTSSelColor, &sel, 4);
    // One record gives all cells every field. At 12 high, the 20 rows of the value make 240, the
    // height of the cell area; at 20 wide, its 8 columns make 160 of 340.
    SetStyles({Line(-2, -2, 0x7F, 20, 12)});
    SetValue(20, 8);
  }
  // Undoes SetUp. The value's handle is read out of the data space, so it must go before ds_ does,
  // and the port is deselected before it is disposed of.
  void TearDown() override {
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    SetTableClockSeam(nullptr);
    Handle value = nullptr;
    std::memcpy(&value, *ds_ + kValueAt + 4, sizeof value);
    if (value != nullptr) DZDisposeHandle(value);
    if (styles_ != nullptr) DZDisposeHandle(styles_);
    PanelObj<FrontPanelObject>(heap_, panel_.top())->dataSpace = saved_;
    DZDisposeHandle(ds_);
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DisposeStandardPens();
    DMgrFinish();
    // The streamed message is evaluated only on failure, so element 0 is never read from an empty
    // list.
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
    EXPECT_EQ(DHostObjectCount(), objects_);
  }

  ObjID New(int32 classId, Rect bounds) {
    const ObjID o = ObjNew(heap_, int32(gObjClassTable[classId]->instanceSize), classId);
    ObjHdr(heap_, o)->bounds = bounds;
    // Classes with "DDO " as the second four characters of their tag get a parts list of their
    // own, which Part relies on for the table.
    if (std::memcmp(gObjClassTable[classId]->tag + 4, "DDO ", 4) == 0)
      PanelObj<DataDisplayObject>(heap_, o)->parts = ObjNew(heap_, 4, kClassList);
    return o;
  }
  // Appends a cosmetic to the table's parts, so the order of calls is the order of hit testing.
  // EXPECT is used because ASSERT cannot return from a function with a result.
  ObjID Part(int16 id, Rect bounds, uInt32 fore, uInt32 back) {
    const ObjID p = New(kClassCosmetic, bounds);
    ObjHdr(heap_, p)->owner = table_;
    ObjHdr(heap_, p)->partId = id;
    PanelObj<CosmeticObject>(heap_, p)->foreground = fore;
    PanelObj<CosmeticObject>(heap_, p)->background = back;
    ObjID parts = PanelObj<DataDisplayObject>(heap_, table_)->parts;
    EXPECT_EQ(OListInsert(heap_, &parts, p, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(heap_, table_)->parts = parts;
    return p;
  }
  // Replaces the style list: a four-byte count, then the records from byte 4. The state record
  // holds the same handle as styles_, and TearDown frees it through styles_.
  void SetStyles(const std::vector<CellStyle>& records) {
    if (styles_ != nullptr) DZDisposeHandle(styles_);
    styles_ = DZNewHandle(int32(4 + records.size() * sizeof(CellStyle)));
    const int32 n = int32(records.size());
    std::memcpy(*styles_, &n, 4);
    std::memcpy(*styles_ + 4, records.data(), records.size() * sizeof(CellStyle));
    std::memcpy(*ds_ + kState + kTSStyles, &styles_, sizeof styles_);
  }
  // An array of rows x cols empty cells (no string handles).
  void SetValue(int32 rows, int32 cols) {
    // Null on the first call, since the data space starts out cleared.
    Handle old = nullptr;
    std::memcpy(&old, *ds_ + kValueAt + 4, sizeof old);
    if (old != nullptr) DZDisposeHandle(old);
    // Two dimension words, then four bytes a cell: 20 x 8 takes 648 bytes.
    Handle v = DZNewHandleClear(8 + 4 * rows * cols);
    std::memcpy(*v, &rows, 4);
    std::memcpy(*v + 4, &cols, 4);
    std::memcpy(*ds_ + kValueAt + 4, &v, sizeof v);
  }
  // The address of the slot holding the array handle, not the handle itself.
  void* Value() { return *ds_ + kValueAt + 4; }
  int32 Word(int32 field) {
    int32 v;
    std::memcpy(&v, *ds_ + kState + field, 4);
    return v;
  }
  void SetWord(int32 field, int32 v) { std::memcpy(*ds_ + kState + field, &v, 4); }
  // The selection as row, column, row, column of its two ends.
  std::vector<int32> Sel() {
    return {Word(kTSSelection), Word(kTSSelection + 4), Word(kTSSelection + 8), Word(kTSSelection + 12)};
  }
  void SetSel(std::vector<int32> s) {
    for (int32 k = 0; k < 4; ++k) SetWord(kTSSelection + 4 * k, s[size_t(k)]);
  }
  // Bits are cleared before others are set, so a bit given in both arguments ends up set.
  void Flags(uInt32 set, uInt32 clear = 0) {
    ObjHdr(heap_, table_)->flags = (ObjHdr(heap_, table_)->flags & ~clear) | set;
  }
  void Draw() { (void)TableDrawCells(heap_, table_, nullptr, Value(), kTableDrawAll, kDrawNormal); }
  void Fill(uInt32 c) {
    Rect all{0, 0, kH, kW};
    (void)DSelectNormPen(c, c);
    (void)DPaintRect(&all);
  }
  std::vector<uInt32> Pixels() { return drawtest::ReadPort(kW, kH); }
  // Pixels lie row by row, kW to a row: h 30, v 2 is index 830.
  static uInt32 At(const std::vector<uInt32>& px, int32 h, int32 v) { return px[size_t(v * kW + h)]; }
  Rect AreaRect() { return ObjHdr(heap_, area_)->bounds; }

  // One operate step of the table's own tracking (the path ends at the table).
  uInt32 Step(ObjReply* r, int32 code, Point p, uInt32 mods = 0) {
    // The caller keeps the reply between steps, so only the event's fields are written here.
    r->key.event.code = code;
    std::memcpy(&r->key.event.data[0], &p, 4);
    r->key.event.data[2] = mods;
    ObjPathFrame f[2] = {{table_, kKindDDO, kPathEnd, 0}, {}};
    const uInt32 result = TableODoitMethod(heap_, table_, f, kCmdTrack, r);
    // The method is called directly, so the end of a track is cleared here, and the next press
    // starts with none.
    if (code == weMouseUp || code == weTrackEnd) gCurrTrack = CurrTrack{nullptr, 0, 0};
    return result;
  }
  // One operate step on a part of the table (a scroll bar).
  uInt32 PartStep(ObjReply* r, ObjID part, int32 code, Point p) {
    r->key.event.code = code;
    std::memcpy(&r->key.event.data[0], &p, 4);
    r->partId = ObjHdr(heap_, part)->partId;
    // The table's frame carries the part's index in the parts list, and the part's own frame ends
    // the path.
    const uInt32 index = uInt32(OListFind(heap_, PanelObj<DataDisplayObject>(heap_, table_)->parts, part));
    ObjPathFrame f[3] = {{table_, kKindDDO, kPathToPart, index}, {part, kTagCOSM, kPathEnd, 0}, {}};
    const uInt32 result = TableODoitMethod(heap_, table_, f, kCmdTrack, r);
    if (code == weMouseUp || code == weTrackEnd) gCurrTrack = CurrTrack{nullptr, 0, 0};
    return result;
  }
  // The event method at the point: its command, with the reply.
  int32 Event(uInt32 mode, Point p, ObjReply* r, uInt32 mods = 0) {
    *r = ObjReply{};
    r->where = p;
    r->idle.rect = Rect{p.v, p.h, int16(p.v + 1), int16(p.h + 1)};
    // A preset value that shows whether the method set a cursor.
    r->idle.cursor = -7;
    ObjEvent e{mode, p, mods};
    ObjPathFrame f[4] = {};
    return TableOEventMethod(heap_, table_, &e, f, r);
  }

  // Declared before panel_, so it is constructed first and destroyed last.
  panelkit::RunTimeFile file_;
  panelkit::VIPanel panel_;
  ObjHeap heap_ = nullptr;
  Handle ds_ = nullptr, saved_ = nullptr, styles_ = nullptr;
  ObjID dco_ = 0, table_ = 0, frame_ = 0, area_ = 0, vbar_ = 0, hbar_ = 0;
  ImageNumber port_ = 0;
  int32 objects_ = 0;
};

}  // namespace
