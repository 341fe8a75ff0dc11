// Listboxes: the value in both directions, the scroll amounts, the rows' pixels, the mouse and
// keys through the class's doit on a test clock, and the attributes of compiled code.
#include "listbox.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "attrsupp.h"
#include "blink.h"
#include "datatype.h"
#include "drawmgr.h"
#include "fpinit.h"
#include "image.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelsup.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldraw.h"
#include "qxinit.h"
#include "resource.h"
#include "scroll.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"

namespace {

constexpr int32 kW = 200, kH = 260;
constexpr uInt32 kFill = 0x808080;
constexpr ResType kTagCOSM = MakeResType("COSM");

struct Row {
  const char* text;
  int32 symbol;
  uInt32 flags;
};

uInt32 gNow = 1000;
uInt32 TestClock() { return gNow; }

class ListboxTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    InitStandardPens();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    Fill(kFill);
    gNow = 1000;
    SetListboxClockSeam(TestClock);
    LBEndTypeahead();
    heap_ = panel_.heap();
    const uInt8 name[] = "\x07Listbox";
    lb_ = NewPanelObject(heap_, Point{100, 100}, kKindDDO, name, 0, 3040);
    ASSERT_NE(lb_, 0u);
    ASSERT_EQ(OAddObject(heap_, panel_.top(), lb_, kOListAppend), kAddDone);
    content_ = OFindPart(heap_, lb_, kListboxContentID, 0);
    ASSERT_NE(content_, 0u);
    ASSERT_NE(LBGetData(heap_, lb_), nullptr);
    h_ = LB()->rowHeight;
    ASSERT_GT(h_, 0);
  }
  void TearDown() override {
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    SetListboxClockSeam(nullptr);
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DisposeStandardPens();
    DMgrFinish();
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();  // pictures keep their host bitmaps until the image table goes
    EXPECT_EQ(DHostObjectCount(), objects_);
  }

  Listbox* LB() { return PanelObj<Listbox>(heap_, lb_); }
  ListboxData* Data() { return LBGetData(heap_, lb_); }
  ListboxItem* Items() {
    int32 n = 0;
    return LBItems(Data(), &n);
  }
  int32* Value() { return reinterpret_cast<int32*>(uintptr_t(uInt32(OGetData(heap_, lb_, 0, 0, nullptr)))); }
  void SetMode(uInt32 mode) { LB()->listFlags = (LB()->listFlags & ~kListboxSelectMode) | mode; }
  void SetRows(const std::vector<Row>& rows, int32 visible = 8) {
    ASSERT_EQ(LBCheckItemArray(heap_, lb_, int32(rows.size())), kNoErr);
    for (size_t i = 0; i < rows.size(); ++i) {
      const int32 n = int32(std::strlen(rows[i].text));
      Handle t = DZNewHandle(4 + n);
      std::memcpy(*t, &n, 4);
      std::memcpy(*t + 4, rows[i].text, size_t(n));
      ListboxItem& it = Items()[i];
      if (it.text != nullptr) DZDisposeHandle(it.text);
      it = ListboxItem{rows[i].flags, rows[i].symbol, t};
      LBNormalizeItemFlags(&it);
    }
    if (visible != LB()->visibleRows) (void)LBSetVisibleRows(heap_, lb_, visible);
    Data()->topRow = 0;
  }
  void Plain(int32 n, int32 visible = 8) {
    std::vector<Row> rows;
    static const char* kNames[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
    for (int32 i = 0; i < n; ++i) rows.push_back({kNames[i % 10], 0, 0});
    SetRows(rows, visible);
  }
  std::string Selected() {
    std::string s;
    int32 n = 0;
    const ListboxItem* it = LBItems(Data(), &n);
    for (int32 i = 0; i < n; ++i) s += (it[i].flags & kLBItemSelected) ? '1' : '0';
    return s;
  }
  Rect Rows() {
    Rect r;
    (void)LBGetRects(heap_, lb_, &r, nullptr);
    return r;
  }
  Point RowPoint(int32 visibleRow) {
    const Rect r = Rows();
    return Point{int16(r.top + visibleRow * h_ + h_ / 2), int16(r.left + 8)};
  }
  uInt32 Track(int32 code, Point p, uInt32 mods = 0) {
    ObjReply r{};
    r.key.event.code = code;
    std::memcpy(&r.key.event.data[0], &p, 4);
    r.key.event.data[2] = mods;
    const uInt32 index = uInt32(OListFind(heap_, PanelObj<DataDisplayObject>(heap_, lb_)->parts, content_));
    ObjPathFrame f[3] = {{lb_, kKindDDO, kPathToPart, index}, {content_, kTagCOSM, kPathEnd, 0}, {}};
    const uInt32 result = uInt32(ODoit(heap_, lb_, f, kCmdTrack, &r));
    // The track ends with its release: the tracked record goes, as the track loop clears it.
    if (code == weMouseUp || code == weTrackEnd) gCurrTrack = CurrTrack{nullptr, 0, 0};
    return result;
  }
  uInt32 Key(int16 vk, uInt8 ch = 0) {
    ObjReply r{};
    r.key.event.code = weKey;
    r.key.event.data[3] = ch;
    r.key.event.data[4] = uInt16(vk);
    ObjPathFrame f[2] = {{lb_, kKindDDO, kPathEnd, 0}, {}};
    return uInt32(ODoit(heap_, lb_, f, kCmdText, &r));
  }
  void Fill(uInt32 c) {
    Rect all{0, 0, kH, kW};
    (void)DSelectNormPen(c, c);
    (void)DPaintRect(&all);
  }
  std::vector<uInt32> Pixels() { return drawtest::ReadPort(kW, kH); }
  uInt32 At(const std::vector<uInt32>& px, int32 x, int32 y) { return px[size_t(y * kW + x)]; }
  Rect RowRectOf(int32 row) {
    Rect r = Rows();
    r.top = int16(r.top + (row - Data()->topRow) * h_);
    r.bottom = int16(r.top + h_);
    return r;
  }

  panelkit::RunTimeFile file_;
  panelkit::VIPanel panel_;
  ObjHeap heap_ = nullptr;
  ObjID lb_ = 0, content_ = 0;
  int32 h_ = 0;
  ImageNumber port_ = 0;
  int32 objects_ = 0;
};

// ---- Value and flags ----

TEST_F(ListboxTest, ValueSelectsRowsAndReadsBack) {
  Plain(4);
  // A single-row listbox: a row outside the items selects none; no value selects row 0.
  int32 five = 5;
  Plain(3);
  EXPECT_EQ(LBSetValue(heap_, lb_, &five, 0), 0);
  EXPECT_EQ(Selected(), "000");
  EXPECT_EQ(LBSetValue(heap_, lb_, nullptr, 0), 1);
  EXPECT_EQ(Selected(), "100");
  // A disabled row is never selected by a value.
  Items()[2].flags = kLBItemDisabled | kLBItemUnselectable;
  int32 two = 2;
  EXPECT_EQ(LBSetValue(heap_, lb_, &two, 0), 1);
  EXPECT_EQ(Selected(), "000");
  // Rows 1 and 3 selected (an array write can leave them) read as the last one.
  Plain(4);
  Items()[1].flags |= kLBItemSelected;
  Items()[3].flags |= kLBItemSelected;
  int32 v = -7;
  EXPECT_EQ(LBGetValue(heap_, lb_, &v, Data()), 8);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(LBGetValue(heap_, lb_, &v, Data()), 0);  // unchanged: not written
}

TEST_F(ListboxTest, ArrayValueMarksEachGivenRowOnce) {
  LB()->listFlags |= kListboxArrayValue | kListboxMultiple;
  LB()->ddo.typeId = AddBuiltinType(heap_, 42);
  Plain(4);
  Handle a = DZNewHandle(16);
  const int32 words[4] = {3, 2, 2, 7};
  std::memcpy(*a, words, 16);
  EXPECT_EQ(LBSetValue(heap_, lb_, &a, 0), 1);
  EXPECT_EQ(Selected(), "0010");
  Items()[0].flags |= kLBItemSelected;
  EXPECT_EQ(LBGetValue(heap_, lb_, &a, Data()), 8);
  int32 back[3];
  std::memcpy(back, *a, 12);
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(back[1], 0);
  EXPECT_EQ(back[2], 2);
  DZDisposeHandle(a);
}

TEST_F(ListboxTest, ItemFlagsNormalise) {
  const struct {
    uInt32 flags;
    int32 symbol;
    uInt32 want;
  } kCases[] = {
      {0, -1, 0x14}, {0x1, -1, 0x15}, {0x14, 3, 0}, {0x15, 0, 0x5}, {0x2, 0, 0x2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    ListboxItem it{c.flags, c.symbol, nullptr};
    LBNormalizeItemFlags(&it);
    EXPECT_EQ(it.flags, c.want);
  }
}

// ---- Geometry ----

TEST_F(ListboxTest, ScrollAmountsByPlacementMode) {
  Plain(10, 4);
  ASSERT_EQ(LB()->visibleRows, 4);
  const struct {
    int32 row, mode, delta;
  } kCases[] = {
      {2, 0, 0}, {8, 0, 5}, {8, 1, 6}, {0, 5, 0}, {3, 0, 0}, {4, 0, 1}, {9, 2, 6}, {20, 4, 6}, {-3, 4, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.row << " mode " << c.mode);
    EXPECT_EQ(LBScrollToRowDelta(heap_, lb_, c.row, c.mode, Data()), c.delta);
  }
  Data()->topRow = 5;
  EXPECT_EQ(LBScrollToRowDelta(heap_, lb_, 1, 0, Data()), -4);
  EXPECT_EQ(LBScrollToRowDelta(heap_, lb_, 6, 6, Data()), -2);
}

TEST_F(ListboxTest, VisibleRowsEndAbove16000) {
  Plain(3, 4);
  Rect c = ObjHdr(heap_, content_)->bounds;
  RectOffset(&c, 0, int16(kListboxMaxBottom - h_ / 2 - c.top));
  ObjHdr(heap_, content_)->bounds = c;
  EXPECT_EQ(LBSetVisibleRows(heap_, lb_, 6), 1);
  EXPECT_EQ(LB()->visibleRows, 0);
}

// ---- Drawing ----

// The selected row inverse (white on the text colour), margins by justification, a disabled
// selected row in the disabled set, a separator's line, the keyboard mark's frame.
TEST_F(ListboxTest, RowsDrawInTheirColourSets) {
  SetRows({{"alpha", 0, kLBItemSelected},
           {"beta", 0, 0},
           {"gamma", 0, kLBItemSelected | kLBItemDisabled},
           {"", -1, 0},
           {"delta", 0, kLBItemMarked}},
          5);
  LB()->listFlags |= kListboxNoScrollBar;
  const Rect rows = Rows();
  ListboxDrawContents(heap_, lb_, nullptr, 0, 9, &rows, kDrawNormal);
  auto px = Pixels();
  // Row 0: the 5-pixel left margin in black (the back colour of inverse video), and black
  // wherever the text leaves the row's band.
  const Rect r0 = RowRectOf(0);
  for (int32 x = r0.left; x < r0.left + kListboxTextMargin; ++x)
    for (int32 y = r0.top; y < r0.bottom; ++y) ASSERT_EQ(At(px, x, y), 0x000000u) << x << "," << y;
  EXPECT_EQ(At(px, r0.right - 1, r0.top), 0x000000u);
  // Row 1 normal: white margin; row 2 disabled though selected: white back.
  EXPECT_EQ(At(px, r0.left, r0.top + h_), 0xFFFFFFu);
  EXPECT_EQ(At(px, r0.left + 2, r0.top + 2 * h_ + 1), 0xFFFFFFu);
  // Row 3 separator: the line through the middle in grey from left to right - 2, all else white.
  const Rect r3 = RowRectOf(3);
  const int32 mid = (r3.top + r3.bottom) / 2;
  for (int32 y = r3.top; y < r3.bottom; ++y)
    for (int32 x = r3.left; x < r3.right; ++x) {
      const bool line = y == mid && x <= r3.right - 2;
      ASSERT_EQ(At(px, x, y), line ? 0xCCCCCCu : 0xFFFFFFu) << x << "," << y;
    }
  // Row 4: the mark frames the whole row in the stippled pen: black and white alternating.
  const Rect r4 = RowRectOf(4);
  int32 blacks = 0;
  for (int32 x = r4.left; x < r4.right; ++x) {
    const uInt32 c = At(px, x, r4.top);
    ASSERT_TRUE(c == 0 || c == 0xFFFFFF);
    blacks += c == 0;
  }
  EXPECT_NEAR(blacks, RectWidth(&r4) / 2, 1);
  EXPECT_EQ(At(px, r4.left + 2, r4.top + 2), 0xFFFFFFu);
  // Nothing outside the rows.
  EXPECT_EQ(At(px, rows.left, rows.top + 5 * h_ + 1), kFill);

  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("listbox_rows"));
}

TEST_F(ListboxTest, MarginsFollowTheJustification) {
  SetRows({{"x", 0, kLBItemSelected}}, 2);
  TextRecord t = PanelObj<LabelObject>(heap_, LB()->itemLabel)->text;
  const uInt32 mode = TGetMode(t) & ~0x30u;
  const struct {
    uInt32 justify;
    bool leftMargin, rightMargin;
  } kCases[] = {{0, true, false}, {0x10, false, true}, {0x20, false, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.justify);
    TSetMode(t, mode | c.justify, 0);
    Fill(kFill);
    const Rect rows = Rows();
    ListboxDrawContents(heap_, lb_, nullptr, 0, 0, &rows, kDrawNormal);
    auto px = Pixels();
    const Rect r = RowRectOf(0);
    // Margins are painted whole in the back colour (black, inverse video); the text box
    // starts with its own inset, so the margin's inner column tells them apart only by
    // being part of a full black band.
    bool left = true, right = true;
    for (int32 y = r.top; y < r.bottom; ++y) {
      for (int32 x = r.left; x < r.left + kListboxTextMargin; ++x) left = left && At(px, x, y) == 0;
      for (int32 x = r.right - kListboxTextMargin; x < r.right; ++x) right = right && At(px, x, y) == 0;
    }
    if (c.leftMargin) { EXPECT_TRUE(left); }
    if (c.rightMargin) { EXPECT_TRUE(right); }
  }
}

TEST_F(ListboxTest, OnlyTheLabelWhileItEditsAndOverlappedRowsAreNotDrawn) {
  SetRows({{"one", 0, kLBItemSelected}, {"two", 0, 0}}, 2);
  const Rect r = RowRectOf(0);
  HeapRoot(heap_)->keyFocus = LB()->itemLabel;
  LBDrawVisibleRows(heap_, lb_, kDrawNormal, 0);
  HeapRoot(heap_)->keyFocus = 0;
  auto px = Pixels();
  EXPECT_NE(At(px, r.left + 1, r.top + 1), 0x000000u);  // no inverse row
  Fill(kFill);
  ObjHdr(heap_, content_)->flags |= kObjOverlapped;
  LBDrawRow(heap_, lb_, Data(), 0);
  px = Pixels();
  EXPECT_EQ(At(px, r.left + 1, r.top + 1), kFill);
  ObjHdr(heap_, content_)->flags &= ~uInt32(kObjOverlapped);
  LBDrawRow(heap_, lb_, Data(), 0);
  px = Pixels();
  EXPECT_EQ(At(px, r.left + 1, r.top + 1), 0x000000u);
}

// The blink method draws the rows in the blink phase: the selected row's back is the blink
// background (or the content's own where that is transparent); the normal phase is inverse video.
TEST_F(ListboxTest, BlinkDrawsTheSelectedRowInTheBlinkColours) {
  SetMode(1);
  Plain(3, 3);
  *Value() = 1;
  const Rect r = RowRectOf(1);
  const uInt32 blinkBack = BlinkBackColor() == kTransparent ? 0xFFFFFFu : BlinkBackColor();
  const struct {
    int32 event;
    uInt32 back;
  } kCases[] = {{kBlinkEventBlink, blinkBack}, {kBlinkEventNormal, 0x000000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.event);
    Fill(kFill);
    EXPECT_EQ(ListboxOBlinkMethod(heap_, lb_, Value(), c.event), 0);
    auto px = Pixels();
    EXPECT_EQ(At(px, r.left + 1, r.top + 1), c.back);
    EXPECT_EQ(At(px, r.left + 1, r.top + 1 + h_), 0xFFFFFFu);  // row 2 in its normal set
  }
}

TEST_F(ListboxTest, SymbolsNameTheirPictures) {
  const struct { int32 k, code; } kCases[] = {{1, 2019}, {14, 2008}, {26, 2010}, {30, 2071}};
  for (const auto& c : kCases) EXPECT_EQ(LBSymbolImage(c.k), LookupPictCode(c.code)) << c.k;
  EXPECT_EQ(LBSymbolImage(0), 0);
  EXPECT_EQ(LBSymbolImage(31), 0);
  EXPECT_EQ(LBSymbolImage(-1), 0);
}

TEST_F(ListboxTest, OldContentIdIsMutated) {
  ObjHdr(heap_, content_)->partId = kListboxOldContentID;
  Plain(2, 2);
  (void)ODraw(heap_, lb_, nullptr, 0, kDrawNormal);
  EXPECT_EQ(ObjHdr(heap_, content_)->partId, kListboxContentID);
}

// ---- Mouse and keys ----

// A press below the last item: mode 0 deselects, mode 1 selects the last row.
TEST_F(ListboxTest, PressBelowTheItemsBySelectionMode) {
  const struct {
    uInt32 mode;
    int32 value;
  } kCases[] = {{0, -1}, {1, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    SetMode(c.mode);
    Plain(3, 6);
    *Value() = 1;
    (void)LBSetValue(heap_, lb_, Value(), 0);
    const uInt32 r = Track(weMouseDown, RowPoint(4));
    EXPECT_TRUE(r & kResGoOn);
    EXPECT_EQ(*Value(), c.value);
    EXPECT_EQ(Track(weMouseUp, RowPoint(4)) & kResGoOn, 0u);
  }
}

TEST_F(ListboxTest, ShiftDragSelectsAndDeselectsRanges) {
  SetMode(2);
  Plain(8, 8);
  Items()[0].flags |= kLBItemSelected;
  const uInt32 step = gQXPrefs[kPrefTrackTimeout] > 0 ? gQXPrefs[kPrefTrackTimeout] : 100;
  auto drag = [&](int32 from, int32 to) {
    (void)Track(weMouseDown, RowPoint(from), wmShift);
    for (int32 r = from + 1; r <= to; ++r) {
      gNow += step;
      (void)Track(weMouseMove, RowPoint(r), wmShift);
    }
    (void)Track(weMouseUp, RowPoint(to), wmShift);
  };
  drag(2, 5);
  EXPECT_EQ(Selected(), "10111100");
  drag(3, 4);
  EXPECT_EQ(Selected(), "10100100");
  // Mode 3 never leaves no row: deselecting the last selected rows stops at one.
  SetMode(3);
  Plain(4, 4);
  Items()[1].flags |= kLBItemSelected;
  Items()[2].flags |= kLBItemSelected;
  drag(1, 2);
  EXPECT_EQ(Selected(), "0010");
}

TEST_F(ListboxTest, DraggingBelowScrollsOneRowPerTimeout) {
  SetMode(1);
  Plain(10);
  Plain(20, 5);
  ASSERT_EQ(LB()->visibleRows, 5);
  const uInt32 step = gQXPrefs[kPrefTrackTimeout] > 0 ? gQXPrefs[kPrefTrackTimeout] : 100;
  (void)Track(weMouseDown, RowPoint(0));
  const Point below = RowPoint(5);
  EXPECT_EQ(Track(weMouseMove, below) & 0x10000, 0u);  // too soon
  EXPECT_EQ(Data()->topRow, 0);
  gNow += step;
  EXPECT_NE(Track(weMouseIdle, below) & 0x10000, 0u);
  EXPECT_EQ(Data()->topRow, 1);
  gNow += step;
  (void)Track(weMouseIdle, below);
  EXPECT_EQ(Data()->topRow, 2);
  EXPECT_EQ(*Value(), 6);
  (void)Track(weMouseUp, below);
}

// The scroll bar scrolls the rows and leaves the selection: its down arrow by one row, its page
// area by the visible rows less one, its thumb dragged to the end of its track to the last page.
TEST_F(ListboxTest, TheScrollBarScrollsTheRows) {
  SetMode(1);
  Plain(20, 5);
  *Value() = 2;
  (void)LBSetValue(heap_, lb_, Value(), 0);
  Rect bar, first, second, track, thumb;
  ASSERT_TRUE(LBGetRects(heap_, lb_, nullptr, &bar));
  auto parts = [&] { (void)ScrollThumbRects(&bar, Data()->topRow, 5, 20, &first, &second, &track, &thumb, 1); };
  auto mid = [](const Rect& r) { return Point{int16((r.top + r.bottom) / 2), int16((r.left + r.right) / 2)}; };
  const uInt32 step = gQXPrefs[kPrefTrackTimeout] > 0 ? gQXPrefs[kPrefTrackTimeout] : 100;
  parts();
  EXPECT_EQ(Track(weMouseDown, mid(second)), kResGoOn | 0x10000u);
  EXPECT_EQ(Data()->topRow, 1);
  (void)Track(weMouseUp, mid(second));
  parts();
  (void)Track(weMouseDown, Point{int16(thumb.bottom + 2), int16((track.left + track.right) / 2)});
  (void)Track(weMouseUp, Point{int16(thumb.bottom + 2), int16((track.left + track.right) / 2)});
  EXPECT_EQ(Data()->topRow, 5);
  parts();
  (void)Track(weMouseDown, mid(thumb));
  gNow += step;
  (void)Track(weMouseMove, Point{int16(track.bottom + 20), mid(thumb).h});
  (void)Track(weMouseUp, Point{int16(track.bottom + 20), mid(thumb).h});
  EXPECT_EQ(Data()->topRow, 15);
  // Dragged back above the track within the repeat interval: the thumb follows the move at once
  // (a release right after it keeps the place).
  parts();
  (void)Track(weMouseDown, mid(thumb));
  (void)Track(weMouseMove, Point{int16(track.top - 20), mid(thumb).h});
  (void)Track(weMouseUp, Point{int16(track.top - 20), mid(thumb).h});
  EXPECT_EQ(Data()->topRow, 0);
  EXPECT_EQ(*Value(), 2);
  EXPECT_EQ(Selected().find('1'), 2u);
}

TEST_F(ListboxTest, DoubleClickChoosesTheRowOnce) {
  SetMode(1);
  Plain(4, 4);
  (void)Track(weMouseDown, RowPoint(2), wmDoubleClick);
  EXPECT_NE(Track(weMouseUp, RowPoint(2), wmDoubleClick) & 0x10000, 0u);
  EXPECT_EQ(Data()->chosenRow, 2);
  // Read through its attribute twice: the row, then none.
  std::vector<uInt8> td = {4, 0, kTDI32, 0};
  Handle block = AZNewHandle(4);
  std::memcpy(*block, td.data(), 4);
  int32 v = 0;
  CtlAttrAccess(heap_, lb_, block, 0, 1, 1, 10 + 7, reinterpret_cast<Ptr>(&v));
  EXPECT_EQ(v, 2);
  CtlAttrAccess(heap_, lb_, block, 0, 1, 1, 10 + 7, reinterpret_cast<Ptr>(&v));
  EXPECT_EQ(v, -1);
  AZDisposeHandle(block);
}

TEST_F(ListboxTest, TypeaheadFindsRowsWithinASecond) {
  SetMode(1);
  SetRows({{"apple", 0, 0}, {"Banana", 0, 0}, {"bread", 0, 0}, {"brown", 0, 0}, {"cherry", 0, 0}}, 5);
  EXPECT_EQ(Key(vkAscii, 'b'), kResGoOn | kResDataChanged);
  EXPECT_EQ(*Value(), 1);  // case-insensitive by default
  gNow += 500;
  (void)Key(vkAscii, 'r');
  EXPECT_EQ(*Value(), 2);
  gNow += 500;
  (void)Key(vkAscii, 'z');  // "brz": the smallest text after it
  EXPECT_EQ(*Value(), 4);
  gNow += 1100;
  (void)Key(vkAscii, 'a');  // a new search
  EXPECT_EQ(*Value(), 0);
  // Case-sensitive: "B" sorts before "b", "Banana" is found only with a capital.
  LB()->listFlags |= kListboxCaseSensitive;
  gNow += 1100;
  (void)Key(vkAscii, 'b');
  EXPECT_EQ(*Value(), 2);
  int32 after = -1;
  const uInt8 zz[] = "zz";
  EXPECT_EQ(LBTextMatch(2, zz, Items()[0].text, 0, &after), 0);
  EXPECT_EQ(after, 1);
}

TEST_F(ListboxTest, ArrowAndPageKeys) {
  SetMode(0);
  SetRows({{"a", 0, kLBItemDisabled},
           {"b", 0, 0},
           {"c", 0, 0},
           {"d", 0, 0},
           {"e", 0, 0},
           {"f", 0, 0},
           {"g", 0, 0},
           {"h", 0, 0}},
          3);
  *Value() = -1;
  (void)LBSetValue(heap_, lb_, Value(), 0);
  EXPECT_EQ(Key(vkUp) & kResDataChanged, 0u);  // nothing selected: up does nothing
  EXPECT_EQ(Selected(), "00000000");
  EXPECT_NE(Key(vkDown) & kResDataChanged, 0u);  // the first selectable row
  EXPECT_EQ(*Value(), 1);
  EXPECT_EQ(Key(vkPageDown) & kResDataChanged, 0u);
  EXPECT_EQ(Data()->topRow, 2);  // visible - 1
  EXPECT_EQ(*Value(), 1);
  (void)Key(vkEnd);
  EXPECT_EQ(Data()->topRow, 5);
  (void)Key(vkHome);
  EXPECT_EQ(Data()->topRow, 0);
}

TEST_F(ListboxTest, KeyboardMarkMovesAndSpaceToggles) {
  LB()->listFlags = (LB()->listFlags & ~kListboxSelectMode) | kListboxKeyMark;
  LB()->ddo.typeId = AddBuiltinType(heap_, 42);
  Handle* slot = reinterpret_cast<Handle*>(Value());
  Plain(4, 4);
  Items()[0].flags |= kLBItemMarked;
  (void)Key(vkDown);
  EXPECT_EQ(Items()[1].flags & (kLBItemMarked | kLBItemSelected), kLBItemMarked);
  EXPECT_EQ(Items()[0].flags & kLBItemMarked, 0u);
  EXPECT_NE(Key(vkAscii, ' ') & kResDataChanged, 0u);
  EXPECT_EQ(Selected(), "0100");
  (void)Key(vkUp);  // the mark moves, the selection stays
  EXPECT_EQ(Items()[0].flags & (kLBItemMarked | kLBItemSelected), kLBItemMarked);
  EXPECT_EQ(Selected(), "0100");
  ASSERT_NE(*slot, nullptr);
  int32 back[2];
  std::memcpy(back, **slot, 8);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 1);
  DZDisposeHandle(*slot);  // the test's own array in the i32 value's place
  *slot = nullptr;
}

// ---- Attributes ----

struct Types {
  Handle h;
  Types() {
    const uInt8 d[] = {4,   0,   kTDI32, 0,   4, 0, kTDBoolean, 0, 14,  0,   kTDArray, 0,  1, 0,
                       255, 255, 255,    255, 4, 0, kTDI32,     0, 18,  0,   kTDArray, 0,  1, 0,
                       255, 255, 255,    255, 8, 0, kTDString,  0, 255, 255, 255,      255};
    h = AZNewHandle(sizeof d);
    std::memcpy(*h, d, sizeof d);
  }
  ~Types() { AZDisposeHandle(h); }
};
constexpr int32 kTI32 = 0, kTBool = 4, kTI32s = 8, kTStrings = 22;

Handle I32s(const std::vector<int32>& v) {
  Handle h = DZNewHandle(int32(4 + 4 * v.size()));
  const int32 n = int32(v.size());
  std::memcpy(*h, &n, 4);
  if (n) std::memcpy(*h + 4, v.data(), 4 * v.size());
  return h;
}
Handle Strings(const std::vector<std::string>& v) {
  Handle h = DZNewHandle(int32(4 + sizeof(Handle) * v.size()));
  const int32 n = int32(v.size());
  std::memcpy(*h, &n, 4);
  for (size_t i = 0; i < v.size(); ++i) {
    const int32 len = int32(v[i].size());
    Handle s = DZNewHandle(4 + len);
    std::memcpy(*s, &len, 4);
    std::memcpy(*s + 4, v[i].data(), size_t(len));
    std::memcpy(*h + 4 + i * sizeof(Handle), &s, sizeof s);
  }
  return h;
}
void DisposeStrings(Handle h) {
  int32 n;
  std::memcpy(&n, *h, 4);
  for (int32 i = 0; i < n; ++i) {
    Handle s;
    std::memcpy(&s, *h + 4 + i * sizeof(Handle), sizeof s);
    if (s) DZDisposeHandle(s);
  }
  DZDisposeHandle(h);
}

TEST_F(ListboxTest, AttributesClampIgnoreAndReadBack) {
  Types t;
  Plain(4, 4);
  auto put = [&](int32 index, int32 v) {
    CtlAttrAccess(heap_, lb_, t.h, kTI32, 0, 1, 10 + index, reinterpret_cast<Ptr>(&v));
  };
  auto get = [&](int32 index) {
    int32 v = -99;
    CtlAttrAccess(heap_, lb_, t.h, kTI32, 1, 1, 10 + index, reinterpret_cast<Ptr>(&v));
    return v;
  };
  put(0, 0);
  EXPECT_EQ(get(0), 1);
  put(0, 3);
  EXPECT_EQ(get(0), 3);
  put(1, 10);
  EXPECT_EQ(get(1), 64);
  put(2, 2);
  put(2, 4);
  put(2, -1);
  EXPECT_EQ(get(2), 2);
  put(3, 1);
  EXPECT_EQ(get(3), 1);
  EXPECT_EQ(LB()->listFlags & kListboxKeyMode, kListboxCaseSensitive);
  put(3, 7);
  EXPECT_EQ(get(3), 0);
  put(6, 9);
  EXPECT_EQ(get(6), 1);  // 4 items, 3 visible
  uInt16 f = 0;
  CtlAttrAccess(heap_, lb_, t.h, kTBool, 0, 1, 10 + 4, reinterpret_cast<Ptr>(&f));
  EXPECT_NE(LB()->listFlags & kListboxNoScrollBar, 0u);
}

TEST_F(ListboxTest, ItemArraysThroughAttributes) {
  Types t;
  Plain(3, 3);
  // Texts: the same again keeps the top row, a changed one moves it to 0.
  Handle s = Strings({"r0", "r1", "r2"});
  Data()->topRow = 0;
  LB()->visibleRows = 2;
  Data()->topRow = 1;
  CtlAttrAccess(heap_, lb_, t.h, kTStrings, 0, 1, 10 + 8, reinterpret_cast<Ptr>(&s));
  EXPECT_EQ(Data()->topRow, 1);
  DisposeStrings(s);
  s = Strings({"r0", "xx", "r2", "r3"});
  CtlAttrAccess(heap_, lb_, t.h, kTStrings, 0, 1, 10 + 8, reinterpret_cast<Ptr>(&s));
  EXPECT_EQ(Data()->topRow, 0);
  DisposeStrings(s);
  s = Strings({"old"});
  CtlAttrAccess(heap_, lb_, t.h, kTStrings, 1, 1, 10 + 8, reinterpret_cast<Ptr>(&s));
  int32 n;
  std::memcpy(&n, *s, 4);
  ASSERT_EQ(n, 4);
  Handle second;
  std::memcpy(&second, *s + 4 + sizeof(Handle), sizeof second);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*second) + 4, 2), "xx");
  DisposeStrings(s);
  // Symbols {1, -1}: row 1 a separator, the rows past the array symbol 0.
  Items()[2].symbol = 7;
  Handle a = I32s({1, -1});
  CtlAttrAccess(heap_, lb_, t.h, kTI32s, 0, 1, 10 + 9, reinterpret_cast<Ptr>(&a));
  EXPECT_EQ(Items()[0].symbol, 1);
  EXPECT_EQ(Items()[1].flags & 0x14, 0x14u);
  EXPECT_EQ(Items()[2].symbol, 0);
  DZDisposeHandle(a);
  // Disabled rows {5, 1, 5, 99}: only row 1; read back {1}.
  Items()[1].symbol = 0;
  LBNormalizeItemFlags(&Items()[1]);
  Items()[1].flags |= kLBItemSelected;
  a = I32s({5, 1, 5, 99});
  CtlAttrAccess(heap_, lb_, t.h, kTI32s, 0, 1, 10 + 10, reinterpret_cast<Ptr>(&a));
  EXPECT_EQ(Items()[1].flags, kLBItemDisabled | kLBItemUnselectable);
  DZDisposeHandle(a);
  a = I32s({});
  CtlAttrAccess(heap_, lb_, t.h, kTI32s, 1, 1, 10 + 10, reinterpret_cast<Ptr>(&a));
  int32 back[2];
  std::memcpy(back, *a, 8);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 1);
  DZDisposeHandle(a);
}

}  // namespace

namespace {

// The whole control as a person sees it: symbols, a selected row, a grey disabled row, a
// separator and the scroll bar part-way down; each row where the geometry puts it.
TEST_F(ListboxTest, ScreenshotOfAWholeListbox) {
  panelkit::RunTimePictures pictures;
  pictures.Make();
  LB()->listFlags |= kListboxSymbols;
  if (LBFitRowHeight(heap_, lb_) & kListboxRefit) (void)OSetBounds(heap_, lb_, nullptr, int32(kListboxContentID));
  (void)LBPlaceLabel(heap_, lb_);
  h_ = LB()->rowHeight;
  ASSERT_GE(h_, kListboxSymbolRowHeight);
  SetRows({{"Mercury", 1, 0},
           {"Venus", 4, 0},
           {"Earth", 5, 0},
           {"Mars", 6, 0},
           {"Jupiter", 14, 0},
           {"Saturn", 15, kLBItemDisabled},
           {"", -1, 0},
           {"Uranus", 16, 0},
           {"Neptune", 17, 0},
           {"Pluto", 0, 0},
           {"Ceres", 18, 0},
           {"Eris", 19, 0}},
          LB()->visibleRows);
  const int32 visible = LB()->visibleRows;
  ASSERT_GE(visible, 4);
  Data()->topRow = 3;
  *Value() = 4;
  Fill(0xB3B3B3);
  (void)ODraw(heap_, lb_, Value(), 0, kDrawNormal);
  auto px = Pixels();
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("listbox"));
  Rect rows, bar;
  ASSERT_TRUE(LBGetRects(heap_, lb_, &rows, &bar));
  // Row 4 (the second shown) is selected: its symbol column's first pixel column is black
  // over exactly its row height; the rows around it are white there.
  for (int32 y = rows.top; y < rows.top + visible * h_; ++y) {
    const int32 row = 3 + (y - rows.top) / h_;
    const bool line = row == 6 && y == rows.top + (6 - 3) * h_ + h_ / 2;
    const uInt32 want = row == 4 ? 0x000000u : line ? 0xCCCCCCu : 0xFFFFFFu;
    ASSERT_EQ(At(px, rows.left, y), want) << y;
  }
  // The thumb is where the bar's geometry puts it: its middle differs from the track beside it.
  Rect first, second, track, thumb;
  (void)ScrollThumbRects(&bar, 3, visible, 12, &first, &second, &track, &thumb, 1);
  ASSERT_GT(thumb.top, track.top);
  const uInt32 inThumb = At(px, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
  const uInt32 inTrack = At(px, (track.left + track.right) / 2, track.top + 1);
  EXPECT_NE(inThumb, inTrack);
  pictures.Forget();
}

}  // namespace

namespace {

// Damaged stored state: counts and records are read only inside the items handle, a short
// text is an empty row, heights and row counts below their floor are taken at the floor. Each
// row is drawn, clicked, keyed and read through its attributes without a failure.
TEST_F(ListboxTest, DamagedStateIsDrawnAndOperatedWithoutFailing) {
  Types t;
  const struct {
    const char* what;
    std::function<void()> damage;
  } kCases[] = {
      {"count 1000 in a 3-item handle",
       [this] {
         int32 n = 1000;
         std::memcpy(*Data()->items, &n, 4);
       }},
      {"count -1",
       [this] {
         int32 n = -1;
         std::memcpy(*Data()->items, &n, 4);
       }},
      {"row height 0", [this] { LB()->rowHeight = 0; }},
      {"visible rows -5", [this] { LB()->visibleRows = -5; }},
      {"a 2-byte text handle", [this] { (void)DZSetHandleSize(Items()[1].text, 2); }},
      {"a top row past the items", [this] { Data()->topRow = 50; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Plain(3, 3);
    const int16 h = LB()->rowHeight, visible = LB()->visibleRows;
    c.damage();
    const Rect rows = Rows();
    ListboxDrawContents(heap_, lb_, nullptr, 0, 999, &rows, kDrawNormal);
    LBDrawVisibleRows(heap_, lb_, kDrawNormal, 1);
    (void)Track(weMouseDown, RowPoint(1));
    (void)Track(weMouseUp, RowPoint(1));
    (void)Key(vkDown);
    (void)Key(vkPageDown);
    (void)Key(vkAscii, 'r');
    Handle s = Strings({});
    CtlAttrAccess(heap_, lb_, t.h, kTStrings, 1, 1, 10 + 8, reinterpret_cast<Ptr>(&s));
    DisposeStrings(s);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
    // Put the geometry back for the next row; a handle cut short grows again.
    LB()->rowHeight = h;
    LB()->visibleRows = visible;
    ASSERT_EQ(DZSetHandleSize(Data()->items, 4 + 3 * int32(sizeof(ListboxItem))), kNoErr);
    int32 n = 3;
    std::memcpy(*Data()->items, &n, 4);
    if (DZGetHandleSize(Items()[1].text) < 4) {
      ASSERT_EQ(DZSetHandleSize(Items()[1].text, 4), kNoErr);
      std::memset(*Items()[1].text, 0, 4);
    }
  }
}

// Stored listboxes that cannot work are refused when they load: no rows part, or a value type
// that disagrees with flag 0x2000. The old id of the rows part is accepted.
TEST_F(ListboxTest, StoredListboxesWithoutRowsOrWithTheWrongValueAreRefused) {
  EXPECT_EQ(LBCheckStored(heap_, lb_), kNoErr);
  LB()->listFlags |= kListboxArrayValue;
  EXPECT_EQ(LBCheckStored(heap_, lb_), kErrBadArg);
  LB()->listFlags &= ~kListboxArrayValue;
  ObjHdr(heap_, content_)->partId = kListboxOldContentID;
  EXPECT_EQ(LBCheckStored(heap_, lb_), kNoErr);
  ObjHdr(heap_, content_)->partId = 77;
  EXPECT_EQ(LBCheckStored(heap_, lb_), kErrBadArg);
  ObjHdr(heap_, content_)->partId = kListboxContentID;
}

}  // namespace
