// New panel objects from the run-time's own templates: every authored style made by class name
// at a point and laid out (main part centred on the point, parts inside their control, labels
// above), the failed ones leaving the heap as before; and the sheet of them all.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "color.h"
#include "drawmgr.h"
#include "image.h"
#include "FONTMGR.h"
#include "fpinit.h"
#include "gencode.h"
#include "instr.h"
#include "listbox.h"
#include "panelsup.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "qxinit.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"

namespace {

// The run-time executable's carried resource file as the run-time file for the test's scope.
class RunTimeTemplates {
 public:
  RunTimeTemplates() {
    EXPECT_EQ(RInit(), kNoErr);
    char self[MAX_PATH + 1];
    EXPECT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    std::string exe(self);
    exe = exe.substr(0, exe.find_last_of("\\/") + 1) + "quarvex.exe";
    RSetExecutablePath(exe.c_str());
    EXPECT_EQ(ROpenPath(nullptr, kRsrcReadOnly, &file_), kNoErr);
    RSetExecutablePath(nullptr);
    old_ = RunTimeState.runTimeRsrc;
    RunTimeState.runTimeRsrc = file_;
  }
  ~RunTimeTemplates() {
    RunTimeState.runTimeRsrc = old_;
    EXPECT_EQ(RCloseFile(file_), kNoErr);
  }

 private:
  RsrcRefnum file_ = 0;
  int32 old_ = 0;
};

struct Style {
  ResType family;
  const char* name;
  int32 classId, style;
  bool labelled;  // has a label part 16 above its main part
};
const Style kStyles[] = {
    {kKindDDO, "Numeric", kClassNumeric, 3000, true},
    {kKindDDO, "String", kClassString, 3010, true},
    {kKindDDO, "Ring", kClassRing, 3020, true},
    {kKindDDO, "Color Box", kClassColorBox, 3030, true},
    {kKindDDO, "Listbox", kClassListbox, 3040, false},
    {kKindDDO, "UserItem", kClassUserItem, 3050, false},
    {kKindDDO, "Boolean", kClassBoolean, 3130, true},
    {kKindCosmetic, "Cosmetic", kClassCosmetic, 1, false},
    {kKindCosmetic, "MultiCosmetic", kClassMultiCosmetic, 2, false},
    {kKindCosmetic, "BigMultiCosmetic", kClassBigMultiCosmetic, 3, false},
    {kKindCosmetic, "MultiLabel", kClassMultiLabel, 4, false},
    {kKindCosmetic, "BigMultiLabel", kClassBigMultiLabel, 5, false},
    {kKindCosmetic, "Label", kClassLabel, 128, false},
    {kKindCosmetic, "Label", kClassLabel, 133, false},
};

std::vector<uInt8> PStrOf(const char* s) {
  const size_t n = std::strlen(s);
  std::vector<uInt8> p(n + 1, uInt8(n));
  for (size_t i = 0; i < n; ++i) p[i + 1] = uInt8(s[i]);
  return p;
}

ObjID Make(ObjHeap heap, const Style& s, Point at) {
  std::vector<uInt8> name = PStrOf(s.name);
  return NewPanelObject(heap, at, s.family, name.data(), 0, s.style);
}

bool Inside(const Rect& in, const Rect& out) {
  return in.top >= out.top && in.left >= out.left && in.bottom <= out.bottom && in.right <= out.right;
}
std::string Str(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

// The parts of a control (its listbox label included), in list order.
std::vector<ObjID> PartsOf(ObjHeap heap, ObjID ctl) {
  std::vector<ObjID> out;
  ObjID parts = PanelObj<DataDisplayObject>(heap, ctl)->parts;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) out.push_back(OListAt(heap, parts, i));
  return out;
}

// Checks what a new object must be: its class, a clean heap, for a control its main part
// centred on the point, its shown parts inside its rectangle and its label above the main part.
void CheckLaidOut(ObjHeap heap, ObjID obj, const Style& s, Point at) {
  ASSERT_NE(obj, 0u);
  EXPECT_EQ(ObjClassOf(heap, obj), s.classId);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
  if (s.family != kKindDDO) {
    // A decoration is placed by the position: its template rectangle starts at 0, 0.
    const Rect& r = ObjHdr(heap, obj)->bounds;
    EXPECT_EQ(r.top, at.v);
    EXPECT_EQ(r.left, at.h);
    EXPECT_GT(r.bottom, r.top);
    EXPECT_GT(r.right, r.left);
    return;
  }
  Rect main{};
  (void)OGetBounds(heap, obj, &main, 2);
  EXPECT_LE(std::abs((main.left + main.right) / 2 - at.h), 0) << Str(main);
  EXPECT_LE(std::abs((main.top + main.bottom) / 2 - at.v), 0) << Str(main);
  const Rect& ctl = ObjHdr(heap, obj)->bounds;
  for (ObjID p : PartsOf(heap, obj)) {
    const PanelObjHeader* h = ObjHdr(heap, p);
    SCOPED_TRACE("part " + std::to_string(h->partId));
    EXPECT_EQ(h->owner, obj);
    if (h->flags & kObjHidden) continue;
    EXPECT_TRUE(Inside(h->bounds, ctl)) << Str(h->bounds) << " in " << Str(ctl);
    if (h->partId == kPartLabel) { EXPECT_LE(h->bounds.bottom, main.top) << Str(h->bounds) << " over " << Str(main); }
  }
  ObjID label = OFindPart(heap, obj, kPartLabel, 0);
  EXPECT_EQ(label != 0, s.labelled);
  EXPECT_NE(PanelObj<DataDisplayObject>(heap, obj)->typeId, 0u);
}

TEST(NewPanelObject, MakesAndLaysOutEveryAuthoredStyle) {
  RunTimeTemplates file;
  for (const Style& s : kStyles) {
    SCOPED_TRACE(std::string(s.name) + " " + std::to_string(s.style));
    panelkit::VIPanel b;
    const Point at{120, 200};
    ObjID obj = Make(b.heap(), s, at);
    CheckLaidOut(b.heap(), obj, s, at);
    if (obj != 0) DisposeInitialisedObj(b.heap(), obj);
    EXPECT_EQ(ObjHeapCheck(b.heap()), kNoErr);
  }
}

// Only the first Boolean of style 3130 with default colours becomes its panel's default button.
TEST(NewPanelObject, FirstDefaultStyleBooleanIsTheDefaultButton) {
  RunTimeTemplates file;
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  const Style& boolean = kStyles[6];
  ASSERT_EQ(boolean.style, 3130);
  ObjID first = Make(heap, boolean, Point{50, 50});
  ObjID second = Make(heap, boolean, Point{150, 50});
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ObjID roles = PanelObj<FrontPanelObject>(heap, p.top())->keyBindings;
  ASSERT_EQ(OListCount(heap, roles), 55);
  EXPECT_EQ(OListAt(heap, roles, 0), first);
  for (int32 i = 1; i < 55; ++i) EXPECT_EQ(OListAt(heap, roles, i), 0u) << i;
  EXPECT_TRUE(HasOnlyDefaultColors(heap, second));
}

// The free label of style 128 fits itself: with an empty text and both auto-size flags it is as
// large as the text "v" with its margins, and its text stays empty.
TEST(NewPanelObject, EmptyAutoSizeLabelMeasuresAV) {
  RunTimeTemplates file;
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  const Style& free = kStyles[12];
  ASSERT_EQ(free.style, 128);
  ObjID label = Make(heap, free, Point{40, 30});
  ASSERT_NE(label, 0u);
  (void)OSetBounds(heap, label, nullptr, 0);
  const LabelObject* o = PanelObj<LabelObject>(heap, label);
  const TextRecordData* t = reinterpret_cast<const TextRecordData*>(*o->text);
  Handle text = TGetText(o->text);
  uInt32 count = ~0u;
  std::memcpy(&count, *text, 4);
  EXPECT_EQ(count, 0u);
  const Rect r = o->cosm.hdr.bounds, f = t->frame;
  SCOPED_TRACE("label " + Str(r) + " frame " + Str(f));
  // The margins of the template (1, 2, 1, 2) around the frame.
  EXPECT_EQ(f.top - r.top, 1);
  EXPECT_EQ(f.left - r.left, 2);
  EXPECT_EQ(r.bottom - f.bottom, 1);
  EXPECT_EQ(r.right - f.right, 2);
  FontMetricsRec v{};
  TFontMetrics(reinterpret_cast<const uInt8*>("v"), 1, t->font, &v);
  ASSERT_GT(v.width, 0);
  EXPECT_EQ(f.right - f.left, v.width) << Str(f);
  EXPECT_EQ(f.bottom - f.top, v.height) << Str(f);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
}

// Wrapping a control in its panel's data controller: without an owner the value is the
// default initial data; wrapped again with the first controller as its owner, a set Boolean
// keeps its bit and a string's handle moves into the new place (the same handle).
TEST(NewPanelObject, WrappingCarriesTheValueOver) {
  RunTimeTemplates file;
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  auto wrap = [&](ObjID control) {
    ObjID dc = ObjNew(heap, int32(ClassRecordOf(kClassFPDataController)->instanceSize), kClassFPDataController);
    std::memset(ObjAddr(heap, dc), 0, ClassRecordOf(kClassFPDataController)->instanceSize);
    return ObjID(OInit(heap, dc, control, 0));
  };
  auto bitAt = [](Handle h, int32 b) -> uInt16* { return reinterpret_cast<uInt16*>(*h + (b & ~8) / 8); };
  ObjID boolean = Make(heap, kStyles[6], Point{60, 60});
  ASSERT_NE(boolean, 0u);
  ObjID first = wrap(boolean);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(ObjHdr(heap, boolean)->owner, first);
  Handle h = nullptr;
  int32 b = OGetData(heap, first, 0, 0, &h);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(*bitAt(h, b) & (0x8000 >> (b & 15)), 0);
  *bitAt(h, b) = uInt16(*bitAt(h, b) | (0x8000 >> (b & 15)));
  ObjID second = wrap(boolean);
  ASSERT_NE(second, 0u);
  Handle h2 = nullptr;
  int32 b2 = OGetData(heap, second, 0, 0, &h2);
  ASSERT_NE(h2, nullptr);
  EXPECT_NE(*bitAt(h2, b2) & (0x8000 >> (b2 & 15)), 0);

  ObjID string = Make(heap, kStyles[1], Point{160, 60});
  ASSERT_NE(string, 0u);
  ObjID s1 = wrap(string);
  ASSERT_NE(s1, 0u);
  Handle d = nullptr;
  int32 at = OGetData(heap, s1, 0, 0, &d);
  ASSERT_NE(d, nullptr);
  Handle value = nullptr;
  std::memcpy(&value, *d + at, 4);
  ASSERT_NE(value, nullptr);
  ObjID s2 = wrap(string);
  ASSERT_NE(s2, 0u);
  Handle d2 = nullptr;
  int32 at2 = OGetData(heap, s2, 0, 0, &d2);
  Handle moved = nullptr;
  std::memcpy(&moved, *d2 + at2, 4);
  EXPECT_EQ(moved, value);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
}

// Carrying values over from a copy-source heap: the wrapped copy of a String gets a deep copy
// of the original's value (an equal text in a handle of its own); a Boolean whose value lies at
// an odd byte of the data space keeps its bit when it is wrapped again.
TEST(NewPanelObject, CarryOverFromACopySourceAndAtAnOddByte) {
  RunTimeTemplates file;
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  auto wrap = [&](ObjID control) {
    ObjID dc = ObjNew(heap, int32(ClassRecordOf(kClassFPDataController)->instanceSize), kClassFPDataController);
    std::memset(ObjAddr(heap, dc), 0, ClassRecordOf(kClassFPDataController)->instanceSize);
    return ObjID(OInit(heap, dc, control, 0));
  };
  auto valueHandle = [&](ObjID dc) {
    Handle d = nullptr;
    int32 at = OGetData(heap, dc, 0, 0, &d);
    Handle v = nullptr;
    if (d != nullptr) std::memcpy(&v, *d + at, 4);
    return v;
  };
  ObjID string = Make(heap, kStyles[1], Point{60, 60});
  ASSERT_NE(string, 0u);
  ObjID dc = wrap(string);
  ASSERT_NE(dc, 0u);
  Handle original = valueHandle(dc);
  ASSERT_NE(original, nullptr);
  const uInt8 kText[] = {0, 0, 0, 3, 'a', 'b', 'c'};
  ASSERT_EQ(DZSetHandleSize(original, 7), kNoErr);
  std::memcpy(*original, kText, 7);
  int32 n = 3;
  std::memcpy(*original, &n, 4);
  // The copy knows its original through the copy link; it has no owner of its own.
  ObjID copy = ObjCopyToHeap(heap, string, heap);
  ASSERT_NE(copy, 0u);
  ObjBlockOf(heap, copy)->link = string;
  ObjHdr(heap, copy)->owner = 0;
  gCopySourceHeap = heap;
  ObjID dc2 = wrap(copy);
  gCopySourceHeap = nullptr;
  ObjBlockOf(heap, copy)->link = 0;
  ASSERT_NE(dc2, 0u);
  Handle copied = valueHandle(dc2);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, original);
  ASSERT_EQ(DZGetHandleSize(copied), 7);
  EXPECT_EQ(std::memcmp(*copied, *original, 7), 0);
  EXPECT_EQ(valueHandle(dc), original);  // the original keeps its value

  // A Boolean whose value lies at an odd byte of the data space (inside its own two bytes).
  ObjID odd = Make(heap, kStyles[6], Point{120, 60});
  ASSERT_NE(odd, 0u);
  ObjID oddDc = wrap(odd);
  ASSERT_NE(oddDc, 0u);
  PanelObj<FPDataControllerObject>(heap, oddDc)->itemOffset |= 1;
  Handle h = nullptr;
  int32 bit = OGetData(heap, oddDc, 0, 0, &h);
  ASSERT_NE(bit & 8, 0) << "not an odd byte";
  uInt16 word;
  std::memcpy(&word, *h + (bit & ~8) / 8, 2);
  word = uInt16(word | (0x8000 >> (bit & 15)));
  std::memcpy(*h + (bit & ~8) / 8, &word, 2);
  ObjID again = wrap(odd);
  ASSERT_NE(again, 0u);
  Handle h2 = nullptr;
  int32 bit2 = OGetData(heap, again, 0, 0, &h2);
  std::memcpy(&word, *h2 + (bit2 & ~8) / 8, 2);
  EXPECT_NE(word & (0x8000 >> (bit2 & 15)), 0);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
}

// A new listbox: its rows fitted to the item-text label's font (whole rows in part 26), the label
// over the rows (4 pixels in for a left-justified text, grown by 1), a top row kept inside the
// items; growing part 26 gives more visible rows.
TEST(NewPanelObject, ListboxRowsAndLabel) {
  RunTimeTemplates file;
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  ObjID lb = Make(heap, kStyles[4], Point{100, 100});
  ASSERT_NE(lb, 0u);
  Listbox* l = PanelObj<Listbox>(heap, lb);
  ObjID label = l->itemLabel, content = OFindPart(heap, lb, kListboxContentID, 0);
  ASSERT_NE(content, 0u);
  FontNumber f = TGetFontRef(PanelObj<LabelObject>(heap, label)->text);
  int16 a = 0, d = 0, g = 0;
  (void)TGetFontAttrs(f, &a, &d, &g);
  TDisposeFont(f);
  const int32 h = a + d + g;
  ASSERT_GT(h, 0);
  EXPECT_EQ(l->rowHeight, h);
  const Rect c = ObjHdr(heap, content)->bounds;
  EXPECT_EQ(l->visibleRows, (76 + h / 2) / h);  // the template's content is 76 high
  EXPECT_EQ(RectHeight(&c), l->visibleRows * h);
  const Rect lr = ObjHdr(heap, label)->bounds;
  EXPECT_EQ(Str(lr), Str(Rect{int16(c.top - 1), int16(c.left + 4 - 1), int16(c.bottom + 1), int16(c.right + 1)}));
  // The top row past the items comes back to 0.
  Handle ds = GetFPDataSpace(heap);
  ASSERT_NE(l->itemOffset, 0u);
  int16 top = 5;
  std::memcpy(*ds + l->itemOffset, &top, 2);
  EXPECT_EQ(LBClampTopRow(heap, lb), -5);
  std::memcpy(&top, *ds + l->itemOffset, 2);
  EXPECT_EQ(top, 0);
  // Part 26 grown by three rows: the re-layout counts them and the label follows.
  Rect grown = c;
  grown.bottom = int16(grown.bottom + 3 * h);
  (void)OSetBounds(heap, content, &grown, 0);
  (void)OSetBounds(heap, lb, nullptr, kListboxContentID);
  l = PanelObj<Listbox>(heap, lb);
  EXPECT_EQ(l->visibleRows, RectHeight(&grown) / h);
  EXPECT_EQ(ObjHdr(heap, label)->bounds.bottom, grown.bottom + 1);
  EXPECT_FALSE(LBPlaceLabel(heap, lb));  // already in place
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
}

int32 gBlocks;
int32 CountBlock(ObjHeap, ObjID) { return ++gBlocks, 0; }
int32 UsedBlocks(ObjHeap heap) {
  gBlocks = 0;
  EXPECT_EQ(ObjHeapForEach(heap, CountBlock), kNoErr);
  return gBlocks;
}

// Memory running out at every allocation in turn while a Numeric and a String are made and
// wrapped (their data placed, then a later step failing): each failure leaves the heap's
// objects, the VI's data space and type map and both zones as they were.
TEST(NewPanelObject, FailingHalfWayTakesItsDataBack) {
  RunTimeTemplates file;
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  auto wrap = [&](ObjID control) {
    ObjID dc = ObjNew(heap, int32(ClassRecordOf(kClassFPDataController)->instanceSize), kClassFPDataController);
    if (dc == 0) return ObjID(0);
    std::memset(ObjAddr(heap, dc), 0, ClassRecordOf(kClassFPDataController)->instanceSize);
    return ObjID(OInit(heap, dc, control, 0));
  };
  // Caches that a first object fills (fonts, type heap) are filled before counting.
  ASSERT_NE(Make(heap, kStyles[0], Point{40, 40}), 0u);
  ASSERT_NE(wrap(Make(heap, kStyles[1], Point{90, 40})), 0u);
  for (int which : {0, 1}) {
    SCOPED_TRACE(kStyles[which].name);
    int failures = 0;
    for (int32 n = 1; n < 400; ++n) {
      VIRecord* v = *p.vi();
      const int32 ds = DZGetHandleSize(v->mainDS), map = AZGetHandleSize(v->dsTypeMap);
      const int32 blocks = UsedBlocks(heap);
      ZoneCounts az0{}, dz0{}, az1{}, dz1{};
      AZGetZoneCounts(&az0);
      DZGetZoneCounts(&dz0);
      MemFailNthAllocation(n);
      ObjID obj = Make(heap, kStyles[which], Point{int16(140 + 50 * which), 40});
      ObjID made = obj != 0 && which == 1 ? wrap(obj) : obj;
      MemFailNthAllocation(0);
      if (made != 0) break;
      if (obj != 0) DisposeInitialisedObj(heap, obj);
      AZGetZoneCounts(&az1);
      DZGetZoneCounts(&dz1);
      EXPECT_EQ(az1.liveBlocks, az0.liveBlocks) << n;
      EXPECT_EQ(dz1.liveBlocks, dz0.liveBlocks) << n;
      ++failures;
      SCOPED_TRACE(n);
      v = *p.vi();
      EXPECT_EQ(UsedBlocks(heap), blocks);
      EXPECT_EQ(DZGetHandleSize(v->mainDS), ds);
      EXPECT_EQ(AZGetHandleSize(v->dsTypeMap), map);
      ASSERT_EQ(ObjHeapCheck(heap), kNoErr);
    }
    EXPECT_GT(failures, 3);
  }
}

// A panel of every authored style, each added to the Front Panel, converted to stored order
// and back: the same bytes.
TEST(NewPanelObject, NativePanelRoundTripsThroughStoredOrder) {
  RunTimeTemplates file;
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  int16 y = 40;
  for (const Style& s : kStyles) {
    ObjID obj = Make(heap, s, Point{y, 100});
    ASSERT_NE(obj, 0u) << s.name;
    ASSERT_EQ(OAddObject(heap, p.top(), obj, kOListAppend), kAddDone) << s.name;
    y = int16(y + 60);
  }
  ObjHeapHdr(heap)->flags &= ~(kObjHeapBusy | kObjHeapInOperation);
  const int32 n = AZGetHandleSize(heap);
  std::vector<uInt8> native(reinterpret_cast<uInt8*>(*heap), reinterpret_cast<uInt8*>(*heap) + n);
  ASSERT_EQ(ObjHeapSwap(heap, OStandardize, 1), kNoErr);
  EXPECT_NE(std::memcmp(*heap, native.data(), size_t(n)), 0);
  ASSERT_EQ(ObjHeapSwap(heap, OStandardize, 0), kNoErr);
  EXPECT_EQ(std::memcmp(*heap, native.data(), size_t(n)), 0);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
}

// The layout sheet: every authored style made at the centre of its own cell, each part framed
// (the control grey, parts green, the main part blue, the label red; decorations black).
class LayoutSheet : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    (void)DMgrInit();
    InitStandardPens();
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    DisposeStandardPens();
    DMgrFinish();
    ImageTableTest::TearDown();
  }
};

TEST_F(LayoutSheet, EveryAuthoredStyleAtItsPoint) {
  RunTimeTemplates file;
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  constexpr int32 kCellW = 170, kCellH = 120, kCols = 4;
  const int32 rows = (int32(std::size(kStyles)) + kCols - 1) / kCols;
  const int32 w = kCols * kCellW, h = rows * kCellH;
  constexpr RGBColor kGrey = 0x999999, kGreen = 0x00A000, kBlue = 0x0000FF, kRed = 0xFF0000;
  Rect all{0, 0, int16(h), int16(w)};
  ImageNumber port = 0;
  ASSERT_EQ(INewOffscreen(window_, &all, 24, &port), kNoErr);
  ISetPort(port, window_);
  RECT whole{0, 0, w, h};
  FillRect(static_cast<HDC>(gPort.dc), &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  struct Frame {
    Rect r;
    RGBColor c;
  };
  std::vector<Frame> drawn;
  auto frame = [&](Rect r, RGBColor c) {
    (void)DSelectNormPen(c, kBlack);
    (void)DFrameRect(&r);
    drawn.push_back({r, c});
  };
  for (size_t i = 0; i < std::size(kStyles); ++i) {
    const Style& s = kStyles[i];
    SCOPED_TRACE(std::string(s.name) + " " + std::to_string(s.style));
    const int32 col = int32(i) % kCols, row = int32(i) / kCols;
    const Rect cell{int16(row * kCellH), int16(col * kCellW), int16(row * kCellH + kCellH),
                    int16(col * kCellW + kCellW)};
    // Decorations are placed by their top-left corner, controls by their main part's centre.
    const Point at = s.family == kKindDDO ? Point{int16(cell.top + kCellH / 2 + 10), int16(cell.left + kCellW / 2)}
                                          : Point{int16(cell.top + 30), int16(cell.left + 30)};
    ObjID obj = Make(heap, s, at);
    ASSERT_NE(obj, 0u);
    CheckLaidOut(heap, obj, s, at);
    const Rect bounds = ObjHdr(heap, obj)->bounds;
    EXPECT_TRUE(Inside(bounds, cell)) << Str(bounds);
    if (s.family != kKindDDO) {
      frame(bounds, kBlack);
      continue;
    }
    frame(bounds, kGrey);
    ObjID main = OFindPart(heap, obj, kPartMain, 0), label = OFindPart(heap, obj, kPartLabel, 0);
    for (ObjID part : PartsOf(heap, obj))
      if (part != main && part != label && !(ObjHdr(heap, part)->flags & kObjHidden))
        frame(ObjHdr(heap, part)->bounds, kGreen);
    frame(ObjHdr(heap, main)->bounds, kBlue);
    if (label != 0) frame(ObjHdr(heap, label)->bounds, kRed);
  }
  const std::vector<uInt32> px = drawtest::ReadPort(w, h);
  panelkit::OffscreenDIB sheet(w, h);
  BitBlt(sheet.DC(), 0, 0, w, h, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  ISetPort(0, nullptr);
  (void)IDispose(port);
  EXPECT_TRUE(sheet.Save("templates"));
  // The last frame drawn over a corner shows there in its colour.
  for (size_t i = 0; i < drawn.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < drawn.size(); ++j)
      later |= drawn[j].r.top <= drawn[i].r.top && drawn[i].r.top < drawn[j].r.bottom &&
               drawn[j].r.left <= drawn[i].r.left && drawn[i].r.left < drawn[j].r.right;
    if (later) continue;
    EXPECT_EQ(px[size_t(drawn[i].r.top * w + drawn[i].r.left)], drawn[i].c) << Str(drawn[i].r);
  }
}

}  // namespace

// Switching made objects between control and indicator: the flag follows, the increment arrows
// (parts 2 and 3) of the numeric family show only on a control, and a switch to the state the
// object is already in answers 0.
TEST(NewPanelObject, SwitchedToIndicatorAndBack) {
  RunTimeTemplates file;
  struct Case {
    int32 style;  // index into kStyles
    bool arrows;  // the object has increment arrows
  };
  const Case kCases[] = {{0, true}, {2, false}, {3, false}, {1, false}, {6, false}};
  for (const Case& c : kCases) {
    const Style& s = kStyles[c.style];
    SCOPED_TRACE(s.name);
    panelkit::VIPanel b;
    ObjHeap heap = b.heap();
    ObjID obj = Make(heap, s, Point{120, 200});
    ASSERT_NE(obj, 0u);
    auto arrows = [&](bool shown) {
      int32 n = 0;
      for (ObjID p : PartsOf(heap, obj)) {
        const PanelObjHeader* h = ObjHdr(heap, p);
        if (h->partId != 2 && h->partId != 3) continue;
        ++n;
        EXPECT_EQ((h->flags & kObjHidden) == 0, shown) << "part " << h->partId;
      }
      return n;
    };
    EXPECT_EQ(arrows(true) > 0, c.arrows);
    EXPECT_NE(OSetIndicator(heap, obj, 1), 0);
    EXPECT_NE(ObjHdr(heap, obj)->flags & kObjIndicator, 0u);
    (void)arrows(false);
    EXPECT_EQ(OSetIndicator(heap, obj, 1), 0);
    EXPECT_NE(OSetIndicator(heap, obj, 0), 0);
    EXPECT_EQ(ObjHdr(heap, obj)->flags & kObjIndicator, 0u);
    (void)arrows(true);
    EXPECT_EQ(OSetIndicator(heap, obj, 0), 0);
    EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
    DisposeInitialisedObj(heap, obj);
  }
}
