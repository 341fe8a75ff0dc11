// Cluster, refnum and array operation and the array's cell walk, driven by direct messages: a spy
// element class records the cell, the data and the mode of what reaches it. Arrays stand on a
// data space of their own (the value's handle and the private area with index origins, selection
// and default element); drawing goes to a 24-bit offscreen port read back pixel by pixel.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "blink.h"
#include "color.h"
#include "datatype.h"
#include "drawmgr.h"
#include "eventq.h"
#include "keytrans.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "panel2.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldisp.h"
#include "panldraw.h"
#include "testkit.h"
#include "transact.h"

namespace {

using panelkit::PanelBuilder;
using panelkit::SpyCall;
using panelkit::SpyCalls;
using panelkit::SpyClass;
using panelkit::SpyLog;

constexpr int32 kSpyElem = 160, kSpyElem2 = 161, kSpyIndex = 162, kSpyFrame = 163;
constexpr int32 kW = 240, kH = 120;
constexpr RGBColor kGround = 0x808080;
constexpr int32 kCellW = 30, kCellH = 20;
constexpr int16 kTop = 20, kLeft = 20;
// Data-space layout: the controller's item (status, then the array handle) and the array's
// private area (origins, selection start and end, the default element).
constexpr int32 kItemAt = 8, kValueAt = 12, kPrivateAt = 32, kDefaultAt = 44;

bool SameRect(Rect a, Rect b) { return RectEqual(&a, &b) != 0; }
ObjEvent Event(uInt32 mode, int16 v, int16 h) { return ObjEvent{mode, Point{v, h}, 0}; }
ObjReply Key(int16 key, uInt32 modifiers = 0) {
  ObjReply r{};
  r.key.event.code = weKey;
  r.key.event.data[2] = modifiers;
  r.key.event.data[4] = uInt32(uInt16(key));
  return r;
}
Handle Counted(const std::vector<int32>& words) {
  Handle h = DZNewHandleClear(int32(4 * words.size()));
  std::memcpy(*h, words.data(), 4 * words.size());
  return h;
}

// A spy object's oOffset moves its bounds, as every panel object's does.
int32 MoveBounds(const SpyCall& c) {
  Rect& b = ObjHdr(c.heap, c.object)->bounds;
  RectOffset(&b, int16(c.args[0] >> 16), int16(c.args[0] & 0xFFFF));
  return 0;
}

// The class record of a real class with one slot replaced, for its scope.
class SlotSeam {
 public:
  SlotSeam(int32 classId, int32 slot, ObjMethod m) : id_(classId), record_(*gObjClassTable[classId]) {
    record_.methods.slot[slot] = m;
    old_ = ObjSetClassRecordSeam(classId, &record_);
  }
  ~SlotSeam() { (void)ObjSetClassRecordSeam(id_, old_); }
  SlotSeam(const SlotSeam&) = delete;
  SlotSeam& operator=(const SlotSeam&) = delete;

 private:
  int32 id_;
  ObjClassRecord record_;
  const ObjClassRecord* old_;
};
std::vector<ObjID> gPopups;
int32 RecordPopup(ObjHeap, ObjID id, ...) {
  gPopups.push_back(id);
  return 0;
}

// ---- Arrays ----

class ArrayOpTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    SpyLog().clear();
    testkit::ClearAlerts();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    RECT all{0, 0, kW, kH};
    HBRUSH b = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    FillRect(static_cast<HDC>(gPort.dc), &all, b);
    DeleteObject(b);
    elem_spy_.Answer(oOffset, MoveBounds);
    index_spy_.Answer(oOffset, MoveBounds);
    // The cells the element object is drawn and displayed in, with the value it gets.
    elem_spy_.Answer(oDraw, [this](const SpyCall& c) {
      drawn_.push_back({Cell(), c.args[0] != 0 ? Read(c.args[0]) : -1});
      return 0;
    });
    elem_spy_.Answer(oDisplayVal, [this](const SpyCall& c) {
      shown_.push_back({Cell(), c.args[1] != 0 ? Read(c.args[1]) : -1});
      return 0;
    });
  }
  void TearDown() override {
    for (Handle h : handles_) DZDisposeHandle(h);
    if (saved_ds_set_) {
      DZDisposeHandle(PanelObj<FrontPanelObject>(h(), p_.top())->dataSpace);
      PanelObj<FrontPanelObject>(h(), p_.top())->dataSpace = saved_ds_;
    }
    ReleaseFocus();
    HeapRoot(h())->vi = nullptr;
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  ObjHeap h() const { return p_.heap(); }
  void ReleaseFocus() {
    HeapRoot(h())->keyFocus = 0;
    if (HeapRoot(h())->keyFocusPath != nullptr) AZDisposeHandle(HeapRoot(h())->keyFocusPath);
    HeapRoot(h())->keyFocusPath = nullptr;
  }
  int32 Read(uInt32 at) const {
    if (boolean_) {
      uInt16 w;
      std::memcpy(&w, reinterpret_cast<const void*>(uintptr_t(at)), 2);
      return w;
    }
    int32 v;
    std::memcpy(&v, reinterpret_cast<const void*>(uintptr_t(at)), 4);
    return v;
  }
  std::pair<int32, int32> Cell() const {
    const Rect b = ObjHdr(h(), elem_)->bounds;
    return {(b.top - kTop) / kCellH, (b.left - kLeft) / kCellW};
  }
  // An array of dims dimensions of i32 (or Boolean) in a grid of rows x cols cells, its element
  // at cell (row, col), with the given value and default element.
  void Make(int32 dims, int32 rows, int32 cols, int32 row, int32 col, bool boolean = false) {
    boolean_ = boolean;
    // The header, then each dimension's size -1 (variable), then the element.
    std::vector<uInt8> td(6 + 4 * size_t(dims), 0xFF);
    const uInt8 head[] = {uInt8(10 + 4 * dims), 0, kTDArray, 0, uInt8(dims), 0};
    std::copy(std::begin(head), std::end(head), td.begin());
    td.insert(td.end(), {4, 0, uInt8(boolean ? kTDBoolean : kTDI32), 0});
    // The panel takes the types of a VI of its own.
    HeapRoot(h())->vi = reinterpret_cast<Handle>(vp_.vi());
    const TypeID type = AddTypeDesc(h(), reinterpret_cast<const TypeDescriptor*>(td.data()));
    ASSERT_NE(type, 0);
    array_ = p_.AddControl(kClassArray, Rect{10, 10, int16(kTop + rows * kCellH + 10), int16(kLeft + cols * kCellW + 10)});
    auto* c = PanelObj<FPDataControllerObject>(h(), p_.ControllerOf(array_));
    c->dco.typeId = type;
    c->itemOffset = kItemAt;
    PanelObj<DataDisplayObject>(h(), array_)->typeId = type;
    content_ = p_.AddPart(array_, kClassCosmetic, kContentRectID, 0,
                          Rect{kTop, kLeft, int16(kTop + rows * kCellH), int16(kLeft + cols * kCellW)});
    PanelObj<CosmeticObject>(h(), content_)->background = kWhite;
    elem_ = p_.NewObject(kSpyElem, Cellrect(row, col), int32(sizeof(NumericObject)));
    ObjHdr(h(), elem_)->owner = array_;
    ArrayObject* a = PanelObj<ArrayObject>(h(), array_);
    a->element = elem_;
    a->visibleRows = int16(rows - 1);
    a->visibleCols = int16(cols - 1);
    a->elemRow = int16(row);
    a->elemCol = int16(col);
    a->itemOffset = kPrivateAt;
    Handle ds = DZNewHandleClear(64);
    saved_ds_ = PanelObj<FrontPanelObject>(h(), p_.top())->dataSpace;
    PanelObj<FrontPanelObject>(h(), p_.top())->dataSpace = ds;
    saved_ds_set_ = true;
    std::vector<int32> zeros(size_t(dims) + 1, 0);
    zeros[0] = dims;
    for (int32 k = 0; k < 3; ++k) PutHandle(kPrivateAt + 4 * k, Keep(Counted(zeros)));
    SetDefault(boolean ? 0 : 77);
  }
  static Rect Cellrect(int32 row, int32 col) {
    return Rect{int16(kTop + row * kCellH), int16(kLeft + col * kCellW), int16(kTop + (row + 1) * kCellH),
                int16(kLeft + (col + 1) * kCellW)};
  }
  Handle Keep(Handle x) {
    handles_.push_back(x);
    return x;
  }
  void PutHandle(int32 at, Handle x) { std::memcpy(*DS() + at, &x, sizeof x); }
  Handle GetHandle(int32 at) {
    Handle x;
    std::memcpy(&x, *DS() + at, sizeof x);
    return x;
  }
  Handle DS() { return GetFPDataSpace(h()); }
  void SetDefault(int32 v) { std::memcpy(*DS() + kDefaultAt, &v, boolean_ ? 2 : 4); }
  // A value handle {sizes per dimension, elements}; the array's own value when installed.
  Handle Value(const std::vector<int32>& sizes, const std::vector<int32>& elems) {
    std::vector<int32> words = sizes;
    words.insert(words.end(), elems.begin(), elems.end());
    return Keep(Counted(words));
  }
  void Install(Handle v) { PutHandle(kValueAt, v); }
  void* Slot() { return *DS() + kValueAt; }
  void SetOrigin(int32 d, int32 v) { std::memcpy(*GetHandle(kPrivateAt) + 4 + 4 * d, &v, 4); }
  void SetSelection(int32 d, int32 s, int32 e) {
    std::memcpy(*GetHandle(kPrivateAt + 4) + 4 + 4 * d, &s, 4);
    std::memcpy(*GetHandle(kPrivateAt + 8) + 4 + 4 * d, &e, 4);
  }
  ObjID AddIndexDisplay(int16 ordinal) {
    if (index_frame_ == 0)
      index_frame_ = p_.AddPart(array_, kClassCosmetic, kPartIndexFrame, 0, Rect{kTop, 0, int16(kTop + 40), kLeft});
    const ObjID d =
        p_.AddPart(array_, kSpyIndex, kPartIndexDisplay, ordinal, Rect{int16(kTop + 16 * ordinal), 2,
                                                                        int16(kTop + 16 * ordinal + 14), 18});
    return d;
  }
  std::vector<uInt32> Pixels() const { return drawtest::ReadPort(kW, kH); }
  static uInt32 At(const std::vector<uInt32>& px, int32 x, int32 y) { return px[size_t(y * kW + x)]; }

  SpyClass elem_spy_{kSpyElem, kClassNumeric, "QXCTDDO "};
  SpyClass index_spy_{kSpyIndex, kClassNumeric, "QXCTDDO "};
  SpyClass frame_spy_{kSpyFrame, kClassCosmetic};
  panelkit::VIPanel vp_;
  PanelBuilder p_;
  ImageNumber port_ = 0;
  int32 objects_ = 0;
  ObjID array_ = 0, content_ = 0, elem_ = 0, index_frame_ = 0;
  bool boolean_ = false;
  Handle saved_ds_ = nullptr;
  bool saved_ds_set_ = false;
  std::vector<Handle> handles_;
  std::vector<std::pair<std::pair<int32, int32>, int32>> drawn_, shown_;
};

using CellList = std::vector<std::pair<int32, int32>>;
CellList Cells(const std::vector<std::pair<std::pair<int32, int32>, int32>>& v) {
  CellList out;
  for (const auto& e : v) out.push_back(e.first);
  return out;
}
std::vector<int32> Values(const std::vector<std::pair<std::pair<int32, int32>, int32>>& v) {
  std::vector<int32> out;
  for (const auto& e : v) out.push_back(e.second);
  return out;
}

// The walk starts after the current cell, visits every cell once and ends on it; the element
// ends where it stood. A 2 x 2 value in 2 x 3 cells: column 2 lies past the data.
TEST_F(ArrayOpTest, TheCellWalkEndsOnTheCurrentCell) {
  ASSERT_NO_FATAL_FAILURE(Make(2, 2, 3, 0, 1));
  Install(Value({2, 2}, {10, 11, 12, 13}));
  (void)ODraw(h(), array_, Slot(), 0, kDrawNormal);
  EXPECT_EQ(Cells(drawn_), (CellList{{0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}}));
  EXPECT_EQ(Values(drawn_), (std::vector<int32>{77, 12, 13, 77, 10, 11}));
  EXPECT_EQ(PanelObj<ArrayObject>(h(), array_)->elemRow, 0);
  EXPECT_EQ(PanelObj<ArrayObject>(h(), array_)->elemCol, 1);
  EXPECT_TRUE(SameRect(ObjHdr(h(), elem_)->bounds, Cellrect(0, 1)));
}

// Only the last cell drawn, the element's own, sees the pressed record and the key-focus switch.
TEST_F(ArrayOpTest, OnlyTheCurrentCellSeesThePressAndTheFocusFrame) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 3, 0, 0));
  Install(Value({3}, {1, 2, 3}));
  std::vector<std::pair<bool, int32>> seen;
  elem_spy_.Answer(oDraw, [&](const SpyCall&) {
    seen.push_back({gCurrTrack.object == elem_, gShowKeyFocus});
    return 0;
  });
  gCurrTrack = CurrTrack{h(), elem_, 1};
  (void)ODraw(h(), array_, Slot(), 0, kDrawNormal);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, int32>>{{false, 0}, {false, 0}, {true, 1}}));
  EXPECT_EQ(gCurrTrack.object, elem_);
  EXPECT_EQ(gShowKeyFocus, 1);
  gCurrTrack = CurrTrack{nullptr, 0, 0};
}

// Stored grids larger than the content part holds, or of negative size, walk only the cells
// the content shows (at least one); a current cell outside the grid is brought back into it.
TEST_F(ArrayOpTest, StoredGridWordsAreClampedToTheContent) {
  const struct {
    const char* what;
    int16 lastRow, lastCol, row, col;
    size_t cells;
  } kCases[] = {
      {"32767 x 32767", 32767, 32767, 0, 0, 3},
      {"-5 x -5", -5, -5, 0, 0, 1},
      {"a current cell outside the grid", 0, 2, 40, -7, 3},
  };
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 3, 0, 0));
  Install(Value({3}, {1, 2, 3}));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    drawn_.clear();
    ArrayObject* a = PanelObj<ArrayObject>(h(), array_);
    a->visibleRows = c.lastRow;
    a->visibleCols = c.lastCol;
    a->elemRow = c.row;
    a->elemCol = c.col;
    (void)ODraw(h(), array_, Slot(), 0, kDrawNormal);
    EXPECT_EQ(drawn_.size(), c.cells);
    a = PanelObj<ArrayObject>(h(), array_);
    EXPECT_GE(a->elemCol, 0);
    EXPECT_LE(a->elemCol, 2);
    EXPECT_EQ(a->elemRow, 0);
    ObjHdr(h(), elem_)->bounds = Cellrect(0, 0);
  }
  // An element of empty bounds counts as a one-pixel cell: the content holds 90 of them.
  drawn_.clear();
  PanelObj<ArrayObject>(h(), array_)->visibleCols = 2;
  PanelObj<ArrayObject>(h(), array_)->elemCol = 0;
  ObjHdr(h(), elem_)->bounds = Rect{kTop, kLeft, kTop, kLeft};
  (void)ODraw(h(), array_, Slot(), 0, kDrawNormal);
  EXPECT_EQ(drawn_.size(), 3u);
}

// 0xB3B3B3 as the host's palette gives it back (one step of rounding per channel).
bool IsStippleGrey(uInt32 c) {
  for (int32 shift : {0, 8, 16})
    if (((c >> shift) & 0xFF) < 0xB2 || ((c >> shift) & 0xFF) > 0xB3) return false;
  return true;
}

// 4 elements in 6 cells: the last two show the default element, stippled 0xB3B3B3 on a
// transparent content (in the content's colour otherwise).
TEST_F(ArrayOpTest, CellsPastTheDataShowTheDefaultStippled) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 6, 0, 0));
  Install(Value({4}, {1, 2, 3, 4}));
  PanelObj<CosmeticObject>(h(), content_)->background = kTransparent;
  (void)ODraw(h(), array_, Slot(), 0, kDrawNormal);
  EXPECT_EQ(Values(drawn_), (std::vector<int32>{2, 3, 4, 77, 77, 1}));
  const auto px = Pixels();
  auto greyIn = [&](int32 col) {
    int32 grey = 0;
    for (int32 y = kTop; y < kTop + kCellH; ++y)
      for (int32 x = kLeft + col * kCellW; x < kLeft + (col + 1) * kCellW; ++x) {
        const bool g = IsStippleGrey(At(px, x, y));
        grey += g;
        // Alternate pixels: a grey pixel's right neighbour inside the cell keeps the ground.
        if (g && x + 1 < kLeft + (col + 1) * kCellW) {
          EXPECT_EQ(At(px, x + 1, y), kGround);
        }
      }
    return grey;
  };
  for (int32 col = 0; col < 4; ++col) EXPECT_EQ(greyIn(col), 0) << col;
  for (int32 col = 4; col < 6; ++col) EXPECT_EQ(greyIn(col), kCellW * kCellH / 2) << col;
}

// A value growing from 4 to 5 elements repaints the fifth cell with its element and no stipple;
// shrinking back stipples it again; cells that keep their element are displayed.
TEST_F(ArrayOpTest, DisplayedValuesGainAndLoseCells) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 6, 0, 0));
  Handle four = Value({4}, {1, 2, 3, 4}), five = Value({5}, {1, 2, 3, 4, 5});
  Install(five);
  EXPECT_EQ(ODisplayVal(h(), array_, &four, &five), 0);
  EXPECT_EQ(drawn_, (std::vector<std::pair<std::pair<int32, int32>, int32>>{{{0, 4}, 5}}));
  EXPECT_EQ(Cells(shown_), (CellList{{0, 1}, {0, 2}, {0, 3}, {0, 5}, {0, 0}}));
  EXPECT_EQ(Values(shown_), (std::vector<int32>{2, 3, 4, 77, 1}));
  auto px = Pixels();
  EXPECT_EQ(At(px, kLeft + 4 * kCellW + 1, kTop + 1), kWhite);  // painted in the content's colour
  EXPECT_EQ(At(px, kLeft + 4 * kCellW + 2, kTop + 1), kWhite);
  drawn_.clear();
  shown_.clear();
  Install(four);
  EXPECT_EQ(ODisplayVal(h(), array_, &five, &four), 0);
  EXPECT_EQ(drawn_, (std::vector<std::pair<std::pair<int32, int32>, int32>>{{{0, 4}, 77}}));
  px = Pixels();
  // Stippled in the content's own colour (white): alternate pixels white on white.
  EXPECT_EQ(At(px, kLeft + 4 * kCellW + 1, kTop + 1), kWhite);
  EXPECT_TRUE(SameRect(ObjHdr(h(), elem_)->bounds, Cellrect(0, 0)));
}

// A Boolean array's cell shows its bit as 0x8000; a greyed array invalidates instead of drawing.
TEST_F(ArrayOpTest, BooleanBitsAndAGreyedArray) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 2, 0, 0, true));
  Handle bits = Keep(DZNewHandleClear(6));
  const int32 one = 1;
  const uInt16 first = 0x8000;
  std::memcpy(*bits, &one, 4);
  std::memcpy(*bits + 4, &first, 2);
  Install(bits);
  EXPECT_EQ(ODisplayVal(h(), array_, nullptr, &bits), 0);
  // Without a previous value cell 0 gains its element (drawn); cell 1 shows the default.
  EXPECT_EQ(drawn_, (std::vector<std::pair<std::pair<int32, int32>, int32>>{{{0, 0}, 0x8000}}));
  EXPECT_EQ(shown_, (std::vector<std::pair<std::pair<int32, int32>, int32>>{{{0, 1}, 0}}));
  shown_.clear();
  drawn_.clear();
  ObjHdr(h(), array_)->flags |= kObjGreyed;
  std::vector<int32> invals;
  elem_spy_.Answer(oInval, [&](const SpyCall& c) {
    invals.push_back(int32(c.args[0]));
    return 0;
  });
  EXPECT_EQ(ODisplayVal(h(), array_, &bits, &bits), kDisplayInvalidated);
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(drawn_.empty());
  EXPECT_EQ(invals, (std::vector<int32>{1, 1}));
  EXPECT_EQ(gDeferDisplay, 0);
}

// A display of an array without a private area (no index origins, no default element) goes on
// as its draw does: its cells show no value, and nothing fails.
TEST_F(ArrayOpTest, ADisplayWithoutPrivateAreaShowsNoValue) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 3, 0, 0));
  Handle two = Value({2}, {5, 6});
  Install(two);
  PanelObj<ArrayObject>(h(), array_)->itemOffset = 0;
  testkit::DebugCapture debug;
  EXPECT_EQ(ODisplayVal(h(), array_, &two, &two), 0);
  EXPECT_TRUE(shown_.empty());
  (void)ODraw(h(), array_, Slot(), 0, kDrawNormal);
  EXPECT_EQ(Values(drawn_), (std::vector<int32>{-1, -1, -1}));
  EXPECT_TRUE(SameRect(ObjHdr(h(), elem_)->bounds, Cellrect(0, 0)));
}

// A click on a cell past the end: the element moves there, shows the default element and is
// greyed out in the content's colour; the path leads into the cell.
TEST_F(ArrayOpTest, AClickPastTheDataOperatesTheDefaultElement) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 6, 0, 0));
  Install(Value({4}, {1, 2, 3, 4}));
  elem_spy_.Answer(oEvent, [](const SpyCall&) { return int32(kCmdTrack); });
  ObjEvent e = Event(kObjEventClick, kTop + 5, int16(kLeft + 5 * kCellW + 5));
  ObjPathFrame frames[8]{};
  ObjReply reply{};
  EXPECT_EQ(OEvent(h(), array_, &e, frames, &reply), kCmdTrack);
  EXPECT_EQ(PanelObj<ArrayObject>(h(), array_)->elemCol, 5);
  EXPECT_EQ(Values(shown_), (std::vector<int32>{77}));
  EXPECT_EQ(frames[0].object, array_);
  EXPECT_EQ(frames[0].state, uInt32(kPathToTabEntry));
  EXPECT_EQ(frames[0].index, 5u << 16);
  const auto px = Pixels();
  int32 white = 0;
  for (int32 x = kLeft + 5 * kCellW; x < kLeft + 6 * kCellW; ++x) white += At(px, x, kTop + 3) == kWhite;
  EXPECT_EQ(white, kCellW / 2);
}

// Tab and Shift+Tab at the ends of the grid: to the index displays when the index area shows,
// else around to the other end; the key goes on to the new cell.
TEST_F(ArrayOpTest, TabAtTheEndsOfTheGrid) {
  const struct {
    const char* what;
    bool indexArea;
    int16 key;
    int32 row0, col0;
    int32 display;  // the index display that takes focus, -1: a cell takes it
    int32 row, col;
  } kCases[] = {
      {"Tab from the last cell to the first index display", true, kKeyNextControl, 1, 1, 0, 0, 0},
      {"Tab from the last cell around to cell 0", false, kKeyNextControl, 1, 1, -1, 0, 0},
      {"Shift+Tab from the first cell to the last index display", true, kKeyPreviousControl, 0, 0, 1, 0, 0},
      {"Shift+Tab from the first cell around to the last", false, kKeyPreviousControl, 0, 0, -1, 1, 1},
      {"Tab within a row", true, kKeyNextControl, 0, 0, -1, 0, 1},
      {"Tab to the next row", true, kKeyNextControl, 0, 1, -1, 1, 0},
      {"Shift+Tab to the previous row", true, kKeyPreviousControl, 1, 0, -1, 0, 1},
  };
  ASSERT_NO_FATAL_FAILURE(Make(2, 2, 2, 0, 0));
  Install(Value({2, 2}, {1, 2, 3, 4}));
  const ObjID displays[2] = {AddIndexDisplay(0), AddIndexDisplay(1)};
  int32 elemDoits = 0;
  elem_spy_.Answer(oDoit, [&](const SpyCall&) { return ++elemDoits == 1 ? int32(kResTabNext | kResGoOn) : 1; });
  std::vector<ObjID> displayDoits;
  index_spy_.Answer(oDoit, [&](const SpyCall& c) {
    displayDoits.push_back(c.object);
    return 1;
  });
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    elemDoits = 0;
    displayDoits.clear();
    ArrayObject* a = PanelObj<ArrayObject>(h(), array_);
    a->elemRow = int16(c.row0);
    a->elemCol = int16(c.col0);
    ObjHdr(h(), elem_)->bounds = Cellrect(c.row0, c.col0);
    if (c.indexArea) ObjHdr(h(), index_frame_)->flags &= ~kObjHidden;
    else ObjHdr(h(), index_frame_)->flags |= kObjHidden;
    ObjPathFrame frames[8]{};
    frames[0] = ObjPathFrame{array_, MakeResType("DDO "), kPathToTabEntry, uInt32(c.row0) | uInt32(c.col0) << 16};
    frames[1] = ObjPathFrame{elem_, MakeResType("DDO "), kPathEnd, 0};
    ObjReply key = Key(c.key, c.key == kKeyPreviousControl ? int32(wmShift) : 0);
    const uInt32 r = uInt32(ODoit(h(), array_, frames, int32(kCmdText), &key));
    EXPECT_EQ(r & kResTabNext, 0u);
    if (c.display >= 0) {
      EXPECT_EQ(displayDoits, (std::vector<ObjID>{displays[c.display]}));
      EXPECT_EQ(frames[0].state, uInt32(kPathToPart));
      EXPECT_EQ(frames[1].object, displays[c.display]);
      EXPECT_EQ(elemDoits, 1);
    } else {
      EXPECT_TRUE(displayDoits.empty());
      EXPECT_EQ(frames[0].state, uInt32(kPathToTabEntry));
      EXPECT_EQ(frames[0].index, uInt32(c.row) | uInt32(c.col) << 16);
      EXPECT_EQ(elemDoits, 2);
      EXPECT_EQ(PanelObj<ArrayObject>(h(), array_)->elemRow, c.row);
      EXPECT_EQ(PanelObj<ArrayObject>(h(), array_)->elemCol, c.col);
      EXPECT_TRUE(SameRect(ObjHdr(h(), elem_)->bounds, Cellrect(c.row, c.col)));
    }
    EXPECT_EQ(key.key.selEnd, 0x7FFFFFFFu);
  }
}

// Ctrl+Down on the array enters the first index display, or cell 0 without an index area; an
// array without element object lets focus go on.
TEST_F(ArrayOpTest, CtrlDownEntersTheArray) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 3, 0, 2));
  Install(Value({3}, {1, 2, 3}));
  const ObjID display = AddIndexDisplay(0);
  std::vector<std::pair<ObjID, int32>> doits;
  auto record = [&](const SpyCall& c) {
    doits.push_back({c.object, int32(reinterpret_cast<ObjReply*>(uintptr_t(c.args[2]))->key.event.data[4] & 0xFFFF)});
    return 1;
  };
  elem_spy_.Answer(oDoit, record);
  index_spy_.Answer(oDoit, record);
  for (bool indexArea : {true, false}) {
    SCOPED_TRACE(indexArea);
    doits.clear();
    if (indexArea) ObjHdr(h(), index_frame_)->flags &= ~kObjHidden;
    else ObjHdr(h(), index_frame_)->flags |= kObjHidden;
    ObjPathFrame frames[8]{};
    frames[0] = ObjPathFrame{array_, MakeResType("DDO "), kPathEnd, 0};
    ObjReply key = Key(kKeyCtrlDown);
    (void)ODoit(h(), array_, frames, int32(kCmdText), &key);
    ASSERT_EQ(doits.size(), 1u);
    EXPECT_EQ(doits[0], (std::pair<ObjID, int32>{indexArea ? display : elem_, kKeyNextControl}));
    if (!indexArea) {
      EXPECT_EQ(PanelObj<ArrayObject>(h(), array_)->elemCol, 0);
    }
  }
  doits.clear();
  PanelObj<ArrayObject>(h(), array_)->element = 0;
  ObjPathFrame frames[8]{};
  frames[0] = ObjPathFrame{array_, MakeResType("DDO "), kPathEnd, 0};
  ObjReply key = Key(kKeyCtrlDown);
  EXPECT_NE(uInt32(ODoit(h(), array_, frames, int32(kCmdText), &key)) & kResTabNext, 0u);
  EXPECT_TRUE(doits.empty());
}

// An index display that changes the first index redisplays the cells and reports no data change.
TEST_F(ArrayOpTest, AnIndexChangeRedisplaysWithoutADataChange) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 3, 0, 0));
  Install(Value({5}, {1, 2, 3, 4, 5}));
  const ObjID display = AddIndexDisplay(0);
  const int32 at = OListFind(h(), PanelObj<DataDisplayObject>(h(), array_)->parts, display);
  ASSERT_GE(at, 0);
  for (int32 origin : {2, 2}) {
    drawn_.clear();
    index_spy_.Answer(oDoit, [&, origin](const SpyCall&) {
      SetOrigin(0, origin);
      return int32(kResDataChanged | kResGoOn);
    });
    ObjPathFrame frames[8]{};
    frames[0] = ObjPathFrame{array_, MakeResType("DDO "), kPathToPart, uInt32(at)};
    frames[1] = ObjPathFrame{display, MakeResType("DDO "), kPathEnd, 0};
    ObjReply key = Key(vkAscii);
    const uInt32 r = uInt32(ODoit(h(), array_, frames, int32(kCmdText), &key));
    EXPECT_EQ(r & kResDataChanged, 0u);
    if (drawn_.empty() && (r & kResElementSize) == 0) continue;  // the second round: unchanged
    EXPECT_NE(r & kResElementSize, 0u);
    EXPECT_EQ(Values(drawn_), (std::vector<int32>{4, 5, 3}));
  }
}

// The element grown so that fewer cells fit: the grid shrinks and the element moves back inside.
TEST_F(ArrayOpTest, AGrownElementMovesBackIntoTheGrid) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 6, 0, 5));
  const ObjID frame = p_.AddPart(array_, kSpyFrame, kPartContainerFrame, 0, Rect{10, 10, 50, 210});
  frame_spy_.Answer(oDoit, [](const SpyCall&) { return int32(kResRelayout); });
  const int32 at = OListFind(h(), PanelObj<DataDisplayObject>(h(), array_)->parts, frame);
  // 100 pixels wide: one cell of the 180 fits; the element stood 150 pixels in.
  ObjHdr(h(), elem_)->bounds = Rect{kTop, int16(kLeft + 150), int16(kTop + kCellH), int16(kLeft + 250)};
  ObjPathFrame frames[8]{};
  frames[0] = ObjPathFrame{array_, MakeResType("DDO "), kPathToPart, uInt32(at)};
  frames[1] = ObjPathFrame{frame, MakeResType("COSM"), kPathEnd, 0};
  ObjReply rec{};
  (void)ODoit(h(), array_, frames, int32(kCmdTrack), &rec);
  const ArrayObject* a = PanelObj<ArrayObject>(h(), array_);
  EXPECT_EQ(a->visibleCols, 0);
  EXPECT_EQ(a->visibleRows, 0);
  EXPECT_EQ(a->elemCol, 0);
  EXPECT_EQ(ObjHdr(h(), elem_)->bounds.left, kLeft + 50);
}

// The selection sides of the current cell: a range marks every side, an insertion point at
// index 2 of a row marks the left edge of the cell showing 2 and the right edge of the one
// showing 1, drawn in 0x0000FF.
TEST_F(ArrayOpTest, SelectionSidesOfARow) {
  ASSERT_NO_FATAL_FAILURE(Make(1, 1, 4, 0, 0));
  Install(Value({4}, {1, 2, 3, 4}));
  ObjHdr(h(), array_)->flags |= kObjArraySelection;
  const struct {
    int32 s, e;
    uInt32 masks[4];
  } kCases[] = {
      {2, 2, {0, 2 | 8, 1 | 4, 0}},
      {1, 3, {0, 15, 15, 0}},
      {3, 1, {0, 15, 15, 0}},
      {0, 4, {15, 15, 15, 15}},
  };
  for (const auto& c : kCases) {
    SetSelection(0, c.s, c.e);
    for (int32 col = 0; col < 4; ++col) {
      PanelObj<ArrayObject>(h(), array_)->elemCol = int16(col);
      EXPECT_EQ(ArraySelectionEdges(h(), array_, DS()), c.masks[col]) << c.s << " " << c.e << " cell " << col;
    }
  }
  PanelObj<ArrayObject>(h(), array_)->elemCol = 0;
  SetSelection(0, 2, 2);
  (void)ODraw(h(), array_, Slot(), 0, kDrawNormal);
  const auto px = Pixels();
  for (int32 y = kTop; y < kTop + kCellH; ++y) {
    EXPECT_EQ(At(px, kLeft + 2 * kCellW, y), 0x0000FFu) << y;     // left edge of the cell of 2
    EXPECT_EQ(At(px, kLeft + 2 * kCellW - 1, y), 0x0000FFu) << y;  // right edge of the cell of 1
    EXPECT_NE(At(px, kLeft + kCellW, y), 0x0000FFu) << y;
    EXPECT_NE(At(px, kLeft + 3 * kCellW - 1, y), 0x0000FFu) << y;
  }
}

// DrawSelectionEdges: the exact pixels of every mask, right and bottom sides one pixel inside.
TEST_F(ArrayOpTest, SelectionEdgeMasksAsPixels) {
  const Rect r{10, 20, 16, 30};  // 10 wide, 6 high
  for (uInt32 mask = 0; mask < 16; ++mask) {
    SCOPED_TRACE(mask);
    RECT all{0, 0, kW, kH};
    FillRect(static_cast<HDC>(gPort.dc), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    (void)DSelectNormPen(kBlack, kBlack);
    DrawSelectionEdges(mask, &r);
    const auto px = Pixels();
    auto want = [&](int32 x, int32 y) {
      const bool top = y == 10, bottom = y == 15, left = x == 20, right = x == 29;
      if (x < 20 || x > 29 || y < 10 || y > 15) return false;
      switch (mask) {
        case 1: return top && left;
        case 2: return top && right;
        case 4: return bottom && left;
        case 8: return bottom && right;
        case 3: return top;
        case 5: return left;
        case 10: return right;
        case 12: return bottom;
        case 15: return top || bottom || left || right;
        default: return false;
      }
    };
    int32 wrong = 0;
    for (int32 y = 0; y < 30; ++y)
      for (int32 x = 0; x < 40; ++x) wrong += (At(px, x, y) == kBlack) != want(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

// ---- Clusters and refnums ----

class ClusterOpTest : public testing::Test {
 protected:
  void SetUp() override {
    SpyLog().clear();
    testkit::ClearAlerts();
    gPopups.clear();
    cluster_ = p_.AddControl(kClassCluster, Rect{10, 10, 110, 110});
    content_ = p_.AddPart(cluster_, kClassCosmetic, kContentRectID, 0, Rect{20, 20, 100, 100});
    PanelObj<CosmeticObject>(h(), content_)->background = 0x123456;
    // A container's background answers for the container: no pop-up or tracking of its own.
    ObjHdr(h(), content_)->flags |= kObjNoPopup | kObjIndicator;
    for (int32 i = 0; i < 3; ++i) {
      elems_[i] = p_.NewObject(kSpyElem, Rect{int16(30 + 20 * i), 30, int16(45 + 20 * i), 90},
                               int32(sizeof(NumericObject)));
      ObjHdr(h(), elems_[i])->owner = cluster_;
    }
    PanelObj<ClusterObject>(h(), cluster_)->items = p_.NewList({elems_[0], elems_[1], elems_[2]});
    PanelObj<ClusterObject>(h(), cluster_)->elements = p_.NewList({elems_[0], elems_[1], elems_[2]});
  }
  void TearDown() override {
    HeapRoot(h())->keyFocus = 0;
    if (HeapRoot(h())->keyFocusPath != nullptr) AZDisposeHandle(HeapRoot(h())->keyFocusPath);
    HeapRoot(h())->keyFocusPath = nullptr;
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  ObjHeap h() const { return p_.heap(); }
  SpyClass elem_spy_{kSpyElem, kClassNumeric, "QXCTDDO "};
  SpyClass elem2_spy_{kSpyElem2, kClassNumeric, "QXCTDDO "};
  PanelBuilder p_;
  ObjID cluster_ = 0, content_ = 0;
  ObjID elems_[3] = {};
};

// A right click on the background: no menu at the top level (3); inside another object's part
// (an array's element) the cluster's own menu (4). A drag answer becomes the content's colour.
TEST_F(ClusterOpTest, BackgroundClicks) {
  SlotSeam popups(kClassCluster, oPopup, RecordPopup);
  SlotSeam contentPopups(kClassCosmetic, oPopup, RecordPopup);
  for (int32 inPart : {0, 1}) {
    SCOPED_TRACE(inPart);
    gPopups.clear();
    const int32 saved = gInPartMessage;
    gInPartMessage = inPart;
    ObjEvent e = Event(kObjEventPopup, 95, 95);
    ObjPathFrame frames[8]{};
    ObjReply reply{};
    EXPECT_EQ(OEvent(h(), cluster_, &e, frames, &reply), inPart ? kCmdPopup : kCmdNewDecoration);
    gInPartMessage = saved;
    EXPECT_EQ(frames[0].state, uInt32(kPathEnd));
    EXPECT_EQ(frames[0].object, cluster_);
    if (inPart) {
      EXPECT_EQ(gPopups.back(), cluster_);
    }
    EXPECT_EQ(reply.partId, kContentRectID);
  }
  // The elements were asked in the order of the item list and answered nothing.
  EXPECT_EQ(SpyCalls(oEvent).size(), 6u);
}

// A greyed cluster swallows clicks on its elements outside edit mode.
TEST_F(ClusterOpTest, AGreyedClusterSwallowsClicks) {
  elem_spy_.Answer(oEvent, [](const SpyCall&) { return int32(kCmdTrack); });
  ObjEvent e = Event(kObjEventClick, 35, 40);
  ObjPathFrame frames[8]{};
  ObjReply reply{};
  EXPECT_EQ(OEvent(h(), cluster_, &e, frames, &reply), kCmdTrack);
  EXPECT_EQ(frames[0].state, uInt32(kPathToItem));
  EXPECT_EQ(frames[1].object, 0u);  // the spy writes no frame of its own
  ObjHdr(h(), cluster_)->flags |= kObjGreyed | kObjDisabled;
  SpyLog().clear();
  EXPECT_EQ(OEvent(h(), cluster_, &e, frames, &reply), kCmdHit);
  EXPECT_TRUE(SpyCalls(oEvent).empty());
}

// Tab from an element walks the cluster's Tab list and wraps inside it; when no element takes
// focus the walk runs once more, then 0x800 goes up.
TEST_F(ClusterOpTest, TabWrapsInsideTheCluster) {
  std::vector<ObjID> asked;
  bool anyTakes = true;
  elem_spy_.Answer(oDoit, [&](const SpyCall& c) {
    asked.push_back(c.object);
    if (asked.size() == 1) return int32(kResTabNext | kResGoOn);  // the element left by Tab
    return anyTakes ? 1 : int32(kResTabNext);
  });
  ObjPathFrame frames[8]{};
  frames[0] = ObjPathFrame{cluster_, MakeResType("DDO "), kPathToTabEntry, 2};
  frames[1] = ObjPathFrame{elems_[2], MakeResType("DDO "), kPathEnd, 0};
  ObjReply key = Key(kKeyNextControl);
  uInt32 r = uInt32(ODoit(h(), cluster_, frames, int32(kCmdText), &key));
  EXPECT_EQ(asked, (std::vector<ObjID>{elems_[2], elems_[0]}));
  EXPECT_EQ(r & kResTabNext, 0u);
  asked.clear();
  anyTakes = false;
  frames[0] = ObjPathFrame{cluster_, MakeResType("DDO "), kPathToTabEntry, 2};
  frames[1] = ObjPathFrame{elems_[2], MakeResType("DDO "), kPathEnd, 0};
  key = Key(kKeyNextControl);
  r = uInt32(ODoit(h(), cluster_, frames, int32(kCmdText), &key));
  // Two rounds over the two other elements, then the walk gives up.
  EXPECT_EQ(asked.size(), 5u);
  EXPECT_NE(r & kResTabNext, 0u);
  EXPECT_EQ(ObjHeapHdr(h())->flags & kHeapClipToContent, 0u);
}

// Ctrl+Down: an empty Tab list answers 0; else the first element takes focus with its text
// selected. Ctrl+Up in an element makes the cluster the key-focus object with its mark shown.
TEST_F(ClusterOpTest, CtrlDownAndCtrlUp) {
  std::vector<std::pair<ObjID, uInt32>> asked;
  elem_spy_.Answer(oDoit, [&](const SpyCall& c) {
    asked.push_back({c.object, uInt32(reinterpret_cast<ObjReply*>(uintptr_t(c.args[2]))->key.selEnd)});
    return 1;
  });
  ObjPathFrame frames[8]{};
  frames[0] = ObjPathFrame{cluster_, MakeResType("DDO "), kPathEnd, 0};
  ObjReply key = Key(kKeyCtrlDown);
  EXPECT_EQ(ODoit(h(), cluster_, frames, int32(kCmdText), &key), 1);
  EXPECT_EQ(asked, (std::vector<std::pair<ObjID, uInt32>>{{elems_[0], 0x7FFFFFFFu}}));
  EXPECT_EQ(frames[0].state, uInt32(kPathToTabEntry));
  EXPECT_EQ(frames[1].object, elems_[0]);

  const ObjID empty = p_.AddControl(kClassCluster, Rect{120, 10, 140, 60});
  PanelObj<ClusterObject>(h(), empty)->elements = p_.NewList({});
  frames[0] = ObjPathFrame{empty, MakeResType("DDO "), kPathEnd, 0};
  key = Key(kKeyCtrlDown);
  EXPECT_EQ(ODoit(h(), empty, frames, int32(kCmdText), &key), 0);

  elem_spy_.Answer(oDoit, [](const SpyCall&) { return int32(kResTabStays | kResTabNext | kResGoOn); });
  frames[0] = ObjPathFrame{cluster_, MakeResType("DDO "), kPathToTabEntry, 1};
  frames[1] = ObjPathFrame{elems_[1], MakeResType("DDO "), kPathEnd, 0};
  key = Key(kKeyCtrlUp);
  const uInt32 r = uInt32(ODoit(h(), cluster_, frames, int32(kCmdText), &key));
  EXPECT_EQ(r & (kResTabNext | kResTabStays), 0u);
  EXPECT_EQ(HeapRoot(h())->keyFocus, cluster_);
  EXPECT_NE(ObjHdr(h(), cluster_)->flags & kObjKeyFocusShown, 0u);
  EXPECT_EQ(frames[0].state, uInt32(kPathEnd));
}

// A refnum's inner object is neither tracked nor edited (1); its doit passes an out-of-memory
// answer on.
TEST_F(ClusterOpTest, ARefnumsInnerObject) {
  const ObjID refnum = p_.AddControl(kClassRefNum, Rect{120, 10, 160, 110});
  ObjHdr(h(), p_.AddPart(refnum, kClassCosmetic, kContentRectID, 0, Rect{125, 15, 155, 105}))->flags |=
      kObjNoPopup | kObjIndicator;
  const ObjID inner = p_.NewObject(kSpyElem2, Rect{130, 20, 150, 100}, int32(sizeof(NumericObject)));
  ObjHdr(h(), inner)->owner = refnum;
  PanelObj<RefNumObject>(h(), refnum)->inner = inner;
  for (int32 answer : {int32(kCmdTrack), int32(kCmdText)}) {
    elem2_spy_.Answer(oEvent, [answer](const SpyCall&) {
      EXPECT_EQ(gInRefNumInner, 1);
      return answer;
    });
    ObjEvent e = Event(kObjEventClick, 140, 50);
    ObjPathFrame frames[8]{};
    ObjReply reply{};
    EXPECT_EQ(OEvent(h(), refnum, &e, frames, &reply), kCmdHit) << answer;
    EXPECT_EQ(gInRefNumInner, 0);
  }
  // An inner object owned by someone else is not the refnum's.
  ObjHdr(h(), inner)->owner = cluster_;
  SpyLog().clear();
  ObjEvent e = Event(kObjEventClick, 140, 50);
  ObjPathFrame frames[8]{};
  ObjReply reply{};
  (void)OEvent(h(), refnum, &e, frames, &reply);
  EXPECT_TRUE(SpyCalls(oEvent).empty());
}

}  // namespace
