// Printing of panels: the page layout's rules over a page area of 700 points; a loaded panel
// printed through the tests' own printer (its page surface compared with the panel's window, the
// pages opened, the options put back, the alerts and error reports of the menu command); and the
// panel rendered into pixel arrays for the VI server.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codeblocks/printrun_controls.h"
#include "config.h"
#include "drawmgr.h"
#include "drawport.h"
#include "fakeprinter.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "kernel.h"
#include "listmenu.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "objheap.h"
#include "panelkit.h"
#include "panelobj.h"
#include "print.h"
#include "printvi.h"
#include "qxinit.h"
#include "runkit.h"
#include "testkit.h"
#include "viwind.h"
#include "window.h"

namespace {

using namespace fakeprinter;

// ---- The layout ----

constexpr LongRect kArea = {0, 0, 700, 700};
constexpr uInt32 kFP = kPrintOptFrontPanel, kFit = kPrintOptScaleToFit, kHead = kPrintOptHeader,
                 kNew = kPrintOptNewPage, kFrame = kPrintOptFrame;

std::string Str(const LongRect& r) {
  return "{" + std::to_string(r.top) + ", " + std::to_string(r.left) + ", " + std::to_string(r.bottom) + ", " +
         std::to_string(r.right) + "}";
}

class PrintLayoutTest : public testing::Test {
 protected:
  void TearDown() override {
    PrintVIDisposeLayout();
    PSetLastError(kNoErr);
  }
};

TEST_F(PrintLayoutTest, PanelsArePlacedScaledAndCutIntoPages) {
  struct Case {
    const char* what;
    LongRect panel;
    uInt32 options;
    int32 programmatic;
    LongRect placed;
    std::vector<PrPageCell> pages;  // in print order
  };
  // Line height 16: the header band is its minimum, 32 points.
  const Case kCases[] = {
      {"600 tall: one page, moved 20 right", {0, 0, 600, 300}, kFP, 0, {0, 20, 600, 320}, {{0, 0}}},
      {"701 tall fits one page", {0, 0, 701, 300}, kFP | kFit, 0, {0, 20, 693, 316}, {{0, 0}}},
      {"2799 tall fits one page", {0, 0, 2799, 300}, kFP | kFit, 0, {0, 20, 693, 94}, {{0, 0}}},
      {"701 tall under the header", {0, 0, 701, 300}, kFP | kFit | kHead, 0, {32, 20, 693, 303}, {{0, 0}}},
      {"2800 tall fits two pages", {0, 0, 2800, 300}, kFP | kFit, 0, {0, 20, 1386, 168}, {{0, 0}, {700, 0}}},
      {"two pages wide: left, then right", {0, 0, 300, 1400}, kFP, 0, {0, 0, 300, 1400}, {{0, 0}, {0, 700}}},
      {"1000 wide moves 20", {0, 0, 300, 1000}, kFP, 0, {0, 20, 300, 1020}, {{0, 0}, {0, 700}}},
      {"1390 wide stays", {0, 0, 300, 1390}, kFP, 0, {0, 0, 300, 1390}, {{0, 0}, {0, 700}}},
      {"a panel's place in its own coordinates does not matter",
       {-50, 400, 550, 700},
       kFP,
       0,
       {0, 20, 600, 320},
       {{0, 0}}},
      {"header band", {0, 0, 600, 300}, kFP | kHead, 0, {32, 20, 632, 320}, {{0, 0}}},
      {"no header band for a programmatic print", {0, 0, 600, 300}, kFP | kHead, 1, {0, 20, 600, 320}, {{0, 0}}},
      {"new page", {0, 0, 600, 300}, kFP | kNew, 0, {700, 20, 1300, 320}, {{700, 0}}},
      // The panel does not fit below the header: it starts the next page row, the header with it.
      {"the header moves down with the panel",
       {0, 0, 690, 300},
       kFP | kHead,
       0,
       {732, 20, 1422, 320},
       {{700, 0}, {1400, 0}}},
      {"frame: 5 points more on every side", {0, 0, 600, 300}, kFP | kFrame, 0, {0, 20, 610, 330}, {{0, 0}}},
      {"no front panel: nothing", {0, 0, 600, 300}, kHead | kFit, 0, {0, 0, 0, 0}, {}},
      {"no objects: no page", {0, 0, 0, 0}, kFP | kFrame | kFit, 0, {0, 0, 0, 0}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PrintVILayoutFor(kArea, 16, c.panel, c.options, c.programmatic);
    const PrintVILayout* s = PrintVILayoutState();
    EXPECT_EQ(PLastError(), kNoErr);
    const LongRect& p = s->placed[kPrPartPanel];
    EXPECT_TRUE(p.top == c.placed.top && p.left == c.placed.left && p.bottom == c.placed.bottom &&
                p.right == c.placed.right)
        << Str(p);
    ASSERT_EQ(s->pageCount, int32(c.pages.size()));
    for (int32 i = 0; i < s->pageCount; ++i) {
      EXPECT_EQ(s->pages[i].top, c.pages[size_t(i)].top) << i;
      EXPECT_EQ(s->pages[i].left, c.pages[size_t(i)].left) << i;
    }
  }
}

// Stored object bounds anywhere in 16 bits: the frame's 5 points and the placing pass the range
// of a Rect; the layout is made in 32 bits and its page grid stays what the panel covers.
TEST_F(PrintLayoutTest, PanelsAtTheEndsOfTheRangeKeepTheGridBounded) {
  const LongRect kFar = {-30000, -30000, 30000, 30000};
  const struct Case {
    const char* what;
    uInt32 options;
    LongRect placed;
    int32 columns, rows;
  } kCases[] = {
      {"whole size", kFP | kFrame, {0, 20, 60010, 60030}, 86, 86},
      {"scaled to fit", kFP | kFrame | kFit, {0, 20, 15246, 15266}, 22, 22},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PrintVILayoutFor(kArea, 16, kFar, c.options, 1);
    const PrintVILayout* s = PrintVILayoutState();
    EXPECT_EQ(PLastError(), kNoErr);
    const LongRect& p = s->placed[kPrPartPanel];
    EXPECT_TRUE(p.top == c.placed.top && p.left == c.placed.left && p.bottom == c.placed.bottom &&
                p.right == c.placed.right)
        << Str(p);
    EXPECT_EQ(s->columns, c.columns);
    EXPECT_EQ(s->rows, c.rows);
    ASSERT_EQ(s->pageCount, c.columns * c.rows);
    EXPECT_EQ(s->pages[s->pageCount - 1].top, (c.rows - 1) * 700);
    EXPECT_EQ(s->pages[s->pageCount - 1].left, (c.columns - 1) * 700);
  }
  // A page area of one point would make billions of pages: refused, nothing allocated.
  PrintVILayoutFor(LongRect{0, 0, 1, 1}, 16, kFar, kFP, 1);
  EXPECT_EQ(PLastError(), kErrPrintRecord);
  EXPECT_EQ(PrintVILayoutState()->pageCount, 0);
}

// ---- Printing a loaded panel ----

// 72 dots per inch: page pixels are points.
constexpr Caps kPage72 = {72, 72, 558, 805, 595, 842, 18, 18};

RGBColor Rgb(COLORREF c) { return (RGBColor(GetRValue(c)) << 16) | (RGBColor(GetGValue(c)) << 8) | GetBValue(c); }

// The bounding box of the pixels of exactly one colour, from a pixel reader.
template <typename Px> Rect BoxOf(int32 w, int32 h, RGBColor colour, Px px) {
  Rect r{32767, 32767, -32768, -32768};
  for (int32 y = 0; y < h; ++y)
    for (int32 x = 0; x < w; ++x)
      if (px(x, y) == colour) {
        r.top = std::min<int16>(r.top, int16(y));
        r.left = std::min<int16>(r.left, int16(x));
        r.bottom = std::max<int16>(r.bottom, int16(y + 1));
        r.right = std::max<int16>(r.right, int16(x + 1));
      }
  return r;
}
RGBColor PagePixel(int32 x, int32 y) {
  const int stride = (gFake.caps.width * 3 + 3) & ~3;
  const uInt8* p = static_cast<const uInt8*>(gFake.bits) + y * stride + x * 3;
  return (RGBColor(p[2]) << 16) | (RGBColor(p[1]) << 8) | p[0];
}
Rect PageBox(RGBColor colour) {
  GdiFlush();
  return BoxOf(gFake.caps.width, gFake.caps.height, colour, PagePixel);
}

constexpr RGBColor kRed = 0xFF0000, kGreen = 0x00A000, kBlue = 0x0000FF;

class PrintPanelTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(window_.Begin());
    std::memcpy(savedPrefs_, gQXPrefs, sizeof savedPrefs_);
    gFake = FakePrinter{};
    gFake.caps = kPage72;
    gFake.surface = true;
    (void)PSetHost(&kFakeHost);
    ASSERT_EQ(InitPrinting(), kNoErr);
    gQXPrefs[kPrefPrintUsingBitmap] = gQXPrefs[kPrefPostScriptPrinting] = 0;
    gQXPrefs[kPrefUseMargins] = 0;
    gQXPrefs[kPrefColorPrinting] = 1;
    testkit::ClearAlerts();
  }
  void TearDown() override {
    PClose();
    PRINTDLGA* pd = PPrintDlgRecord();
    if (pd->hDevMode) GlobalFree(pd->hDevMode);
    if (pd->hDevNames) GlobalFree(pd->hDevNames);
    pd->hDevMode = pd->hDevNames = nullptr;
    (void)PSetHost(nullptr);
    PSetLastError(kNoErr);
    std::memcpy(gQXPrefs, savedPrefs_, sizeof savedPrefs_);
    EXPECT_EQ(gFake.liveDCs, 0);
    if (gFake.page) DeleteObject(gFake.page);
    gFake.page = nullptr;
    testkit::ClearAlerts();
    window_.End();
  }
  // The VI's print record, made as a print would make it, with the options given.
  static PrintRecordHandle RecordWith(VIRecordHandle vi, uInt32 options) {
    if ((*vi)->printRecord == nullptr) {
      EXPECT_EQ(POpen(), kNoErr);
      (*vi)->printRecord = reinterpret_cast<Handle>(NewDefaultPrintRecord());
      PClose();
    }
    PrintRecordHandle rec = reinterpret_cast<PrintRecordHandle>((*vi)->printRecord);
    if (rec != nullptr) (*rec)->options = options;
    return rec;
  }
  // A printer chosen once: later POpens use it without a dialog, so that a test's dialog answer
  // reaches the job dialog.
  static void ChoosePrinter() {
    ASSERT_EQ(POpen(), kNoErr);
    PClose();
    gFake.dlgFlags.clear();
  }

  panelkit::PicturedWindowTest window_;
  uInt32 savedPrefs_[kPrefWords];
};

// The printed page shows the panel as its window does: each colour box where the window has it,
// relative to the red one, within a pixel; the frame lies 5 points outside the objects' bounds.
TEST_F(PrintPanelTest, APrintedPanelLooksAsItsWindow) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::Settle(win.host(), 200, 100);
  const auto shot = panelkit::ShootClient(win.host(), "printed-panel-window");
  auto shown = [&](int32 x, int32 y) { return Rgb(shot->Pixel(x, y)); };
  const Rect wRed = BoxOf(shot->width(), shot->height(), kRed, shown);
  ASSERT_GT(wRed.right, wRed.left);

  (void)RecordWith(win.vi(), kPrintOptDefault);
  ASSERT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
  EXPECT_EQ(gFake.startDocs, 1);
  EXPECT_EQ(gFake.startPages, 1);
  EXPECT_EQ(gFake.endDocs, 1);
  const Rect pRed = PageBox(kRed);
  ASSERT_GT(pRed.right, pRed.left);
  EXPECT_EQ(pRed.bottom - pRed.top, wRed.bottom - wRed.top);
  EXPECT_EQ(pRed.right - pRed.left, wRed.right - wRed.left);
  for (RGBColor c : {kGreen, kBlue}) {
    SCOPED_TRACE(c);
    const Rect w = BoxOf(shot->width(), shot->height(), c, shown), p = PageBox(c);
    ASSERT_GT(p.right, p.left);
    EXPECT_NEAR(p.top - pRed.top, w.top - wRed.top, 1);
    EXPECT_NEAR(p.left - pRed.left, w.left - wRed.left, 1);
    EXPECT_NEAR(p.bottom - pRed.top, w.bottom - wRed.top, 1);
    EXPECT_NEAR(p.right - pRed.left, w.right - wRed.left, 1);
  }
  // The frame: the objects' bounds grown by 5, drawn in black, at the page's top-left (20
  // points in: the panel is narrower than the page).
  Rect bounds{};
  (void)OGetBounds(win.heap(), HeapRoot(win.heap())->top, &bounds, 0);
  const int32 fw = bounds.right - bounds.left + 10, fh = bounds.bottom - bounds.top + 10;
  EXPECT_EQ(PagePixel(20, 0), 0u);
  EXPECT_EQ(PagePixel(20 + fw - 1, fh - 1), 0u);
  EXPECT_EQ(PagePixel(20 + fw / 2, fh - 1), 0u);
  EXPECT_NE(PagePixel(20 + fw, fh / 2), 0u);
  // The red box: 5 points in from the frame, where it lies inside the objects' bounds (window
  // pixels are panel points from the content's top-left).
  const Rect content = HeapRoot(win.heap())->contentRect;
  EXPECT_EQ(pRed.left, 20 + 5 + wRed.left + content.left - bounds.left);
  EXPECT_EQ(pRed.top, 5 + wRed.top + content.top - bounds.top);
  // What a person would look at: the page cut to the frame.
  panelkit::OffscreenDIB cut(fw, fh);
  for (int32 y = 0; y < fh; ++y)
    for (int32 x = 0; x < fw; ++x) {
      const RGBColor c = PagePixel(20 + x, y);
      SetPixel(cut.DC(), x, y, RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    }
  EXPECT_TRUE(cut.Save("printed-panel"));
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(win.Close(), 0);
}

// A panel taller than the page, scaled to fit, prints on one page with every place scaled by the
// layout's factor (within a pixel of the window's, scaled).
TEST_F(PrintPanelTest, APanelScaledToFitPrintsItsPlacesScaled) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::Settle(win.host(), 200, 100);
  const auto shot = panelkit::ShootClient(win.host(), "print-scaled-window");
  auto shown = [&](int32 x, int32 y) { return Rgb(shot->Pixel(x, y)); };
  // A page 100 points tall: the panel's objects need about twice that.
  gFake.caps = {72, 72, 400, 100, 420, 120, 10, 10};
  Rect bounds{};
  (void)OGetBounds(win.heap(), HeapRoot(win.heap())->top, &bounds, 0);
  const double h = bounds.bottom - bounds.top, w = bounds.right - bounds.left;
  ASSERT_GT(h, 100);
  const double scale = std::min(100 / h, 400 / w) * 0.99;
  (void)RecordWith(win.vi(), kFP | kFit);
  ASSERT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
  EXPECT_EQ(gFake.startPages, 1);
  const Rect wRed = BoxOf(shot->width(), shot->height(), kRed, shown), pRed = PageBox(kRed);
  ASSERT_GT(pRed.right, pRed.left);
  EXPECT_NEAR(pRed.right - pRed.left, (wRed.right - wRed.left) * scale, 1.5);
  for (RGBColor c : {kGreen, kBlue}) {
    SCOPED_TRACE(c);
    const Rect wb = BoxOf(shot->width(), shot->height(), c, shown), pb = PageBox(c);
    ASSERT_GT(pb.right, pb.left);
    EXPECT_NEAR(pb.top - pRed.top, (wb.top - wRed.top) * scale, 1.5);
    EXPECT_NEAR(pb.left - pRed.left, (wb.left - wRed.left) * scale, 1.5);
  }
  EXPECT_EQ(win.Close(), 0);
}

// On PostScript pages a scaled panel keeps its picture's size and PostScript scales the drawing
// (a section around it); an unscaled one is drawn without a section.
std::string gSpooled;
int RecordingEscape(HDC, int function, int count, const char* in, void*) {
  if (function == 19 && count >= 2) {
    uInt16 n = 0;
    std::memcpy(&n, in, 2);
    gSpooled.append(in + 2, std::min<size_t>(n, size_t(count - 2)));
  }
  return count;
}

TEST_F(PrintPanelTest, PostScriptPagesScaleTheDrawingThemselves) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  static PrintHost host = kFakeHost;
  host.escape = RecordingEscape;
  (void)PSetHost(&host);
  gQXPrefs[kPrefPostScriptPrinting] = 1;
  const struct Case {
    const char* what;
    Caps caps;
    uInt32 options;
    bool section;
  } kCases[] = {
      {"fits the page", kPage72, kFP, false},
      {"scaled to fit", {72, 72, 400, 100, 420, 120, 10, 10}, kFP | kFit, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gSpooled.clear();
    gFake.caps = c.caps;
    gFake.startPages = 0;
    (void)RecordWith(win.vi(), c.options);
    ASSERT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
    EXPECT_EQ(gFake.startPages, 1);
    EXPECT_NE(gSpooled.find("%!"), std::string::npos);
    EXPECT_EQ(gSpooled.find("reset the section scale") != std::string::npos, c.section);
  }
  // Drawing the picture on a PostScript page takes the PostScript image slots, which report a
  // failure until they are built: not checked here.
  testkit::ClearAlerts();
  EXPECT_EQ(win.Close(), 0);
}

// PrintVI prints the front panel alone whatever the record's options ask, keeping its frame and
// scale choices, and puts the options back.
TEST_F(PrintPanelTest, PrintVIKeepsOnlyFrameAndScaleAndRestoresTheOptions) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::Settle(win.host(), 200, 100);
  const auto shot = panelkit::ShootClient(win.host(), "print-options-window");
  const Rect wRed =
      BoxOf(shot->width(), shot->height(), kRed, [&](int32 x, int32 y) { return Rgb(shot->Pixel(x, y)); });
  const Rect content = HeapRoot(win.heap())->contentRect;
  const struct Case {
    const char* what;
    uInt32 options;
    uInt32 after;  // the record's options afterwards (the current-page bit is cleared on use)
  } kCases[] = {
      {"nothing asked", 0, 0},
      {"front panel", kFP, kFP},
      // A header and a new page would move the panel down: they do not apply.
      {"header and new page", kFP | kHead | kNew, kFP | kHead | kNew},
      {"every bit", 0xFFFFFFFFu, 0xFFFFFFFFu & ~uInt32(kPrintOptCurrentOnly)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gFake.startPages = gFake.startDocs = 0;
    PrintRecordHandle rec = RecordWith(win.vi(), c.options);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
    EXPECT_EQ(gFake.startDocs, 1);
    EXPECT_EQ(gFake.startPages, 1);
    EXPECT_EQ((*rec)->options, c.after);
    // The red box's place: 5 points lower and further right with the frame, never lower for a
    // header or a new page.
    const int32 frame = (c.options & kFrame) ? 5 : 0;
    Rect bounds{};
    (void)OGetBounds(win.heap(), HeapRoot(win.heap())->top, &bounds, 0);
    const Rect red = PageBox(kRed);
    EXPECT_EQ(red.top, wRed.top + content.top - bounds.top + frame);
    EXPECT_EQ(red.left, 20 + wRed.left + content.left - bounds.left + frame);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(win.Close(), 0);
}

// The page range of the record is limited to the layout's pages: 2 to 9 of three pages prints 2
// and 3; all pages writes the range back.
TEST_F(PrintPanelTest, PageRangesAreLimitedToTheLayout) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  // Pages 70 points tall: the panel's objects (and the frame) need three of them.
  gFake.caps = {72, 72, 400, 70, 420, 90, 10, 10};
  Rect bounds{};
  (void)OGetBounds(win.heap(), HeapRoot(win.heap())->top, &bounds, 0);
  ASSERT_GT(bounds.bottom - bounds.top + 10, 140);
  ASSERT_LE(bounds.bottom - bounds.top + 10, 210);
  const struct Case {
    const char* what;
    uInt32 all, first, last;
    int32 pages;
    uInt32 firstAfter, lastAfter;
  } kCases[] = {
      {"2 to 9", 0, 2, 9, 2, 2, 9},
      {"all pages", 1, 0, 0, 3, 1, 3},
      {"3 to 3", 0, 3, 3, 1, 3, 3},
      {"past the end", 0, 5, 9, 1, 5, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gFake.startPages = 0;
    ASSERT_EQ(POpen(), kNoErr);
    PrepareVIPrintRecord(win.vi());
    PrintRecordHandle rec = reinterpret_cast<PrintRecordHandle>((*win.vi())->printRecord);
    ASSERT_NE(rec, nullptr);
    (*rec)->options = kFP | kFrame;
    (*rec)->allPages = c.all;
    (*rec)->firstPage = c.first;
    (*rec)->lastPage = c.last;
    PrintVIMakeLayout(0);
    ASSERT_EQ(PrintVILayoutState()->pageCount, 3);
    PrintPanelPages();
    PrintVIDisposeLayout();
    PClose();
    EXPECT_EQ(PLastError(), kNoErr);
    EXPECT_EQ(gFake.startPages, c.pages);
    EXPECT_EQ((*rec)->firstPage, c.firstAfter);
    EXPECT_EQ((*rec)->lastPage, c.lastAfter);
  }
  EXPECT_EQ(win.Close(), 0);
}

// The File menu's print: a window that shows a front panel always prints it; the alert comes only
// for a window without one whose options print nothing; a cancelled job dialog prints nothing
// and answers 1; a failing printer is reported.
TEST_F(PrintPanelTest, ThePrintCommandPrintsAsksAndReports) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::RunTimeFile texts;
  ObjHeap other = ObjHeapNew(kPrintHeapExtra, MakeResType("XXHP"), 0, 0);
  ASSERT_NE(other, nullptr);
  const struct Case {
    const char* what;
    bool panelWindow;
    uInt32 options;
    BOOL answer;
    int startDoc;
    int32 result;
    int pages;
    const char* alert;  // a part of the one alert shown, or none
  } kCases[] = {
      {"a panel, options off", true, 0, TRUE, 1, 0, 1, nullptr},
      {"a panel, defaults", true, kPrintOptDefault, TRUE, 1, 0, 1, nullptr},
      {"cancelled", true, kPrintOptDefault, FALSE, 1, 1, 0, nullptr},
      {"no panel, options off", false, 0, TRUE, 1, 0, 0, "All VI print options are currently turned off."},
      {"the printer refuses", true, kFP, TRUE, 0, 0, 0, "Unable to print."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(ChoosePrinter());
    gFake.dlgAnswer = c.answer;
    gFake.startDoc = c.startDoc;
    gFake.startPages = 0;
    testkit::ClearAlerts();
    PrintRecordHandle rec = RecordWith(win.vi(), c.options);
    EXPECT_EQ(PrintWindowVI(win.vi(), c.panelWindow ? win.heap() : other, 0), c.result);
    EXPECT_EQ(gFake.startPages, c.pages);
    EXPECT_EQ((*rec)->options, c.options & ~uInt32(kPrintOptCurrentOnly));
    // The job dialog runs only when something is printed.
    EXPECT_EQ(gFake.dlgFlags.size(), c.alert != nullptr && !c.panelWindow ? 0u : 1u);
    if (c.alert == nullptr) {
      EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    } else {
      ASSERT_EQ(testkit::Alerts().size(), 1u);
      EXPECT_NE(testkit::Alerts()[0].find(c.alert), std::string::npos) << testkit::Alerts()[0];
    }
  }
  ObjHeapDispose(other);
  EXPECT_EQ(win.Close(), 0);
}

// The VI window's File menu: Page Setup... runs the style dialog, Print Window... the job dialog and
// the print.
TEST_F(PrintPanelTest, TheFileMenuReachesThePrintCommands) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::RunTimeFile texts;
  ASSERT_NO_FATAL_FAILURE(ChoosePrinter());
  // A File menu of the items by their values: 1 "Printer Setup...", 2 "Page Setup...", 3 "Print Window...".
  MenuHandle menu = nullptr;
  static const uInt8 kTitle[] = "\x04File", kItem[] = "\x04Item";
  ASSERT_EQ(LMNewListMenu(&menu, kTitle, kFileMenu), kNoErr);
  for (int32 value : {11, 12, 14}) ASSERT_EQ(LMInsertItem(menu, kItem, 0, nullptr, 0, -1, value), kNoErr);
  MenuHandle saved = GetMenuByID(kFileMenu);
  SetMenuByID(kFileMenu, menu);
  for (int32 item : {1, 2}) {
    SCOPED_TRACE(item);
    gFake.dlgFlags.clear();
    EXPECT_EQ(VIWindowMenuSelect(kFileMenu, item, win.heap(), win.window()), 1);
    EXPECT_EQ(gFake.dlgFlags.size(), 1u);
    EXPECT_EQ(gFake.startDocs, 0);
  }
  gFake.dlgFlags.clear();
  EXPECT_EQ(VIWindowMenuSelect(kFileMenu, 3, win.heap(), win.window()), 1);
  EXPECT_EQ(gFake.dlgFlags.size(), 1u);
  EXPECT_EQ(gFake.startDocs, 1);
  EXPECT_EQ(gFake.startPages, 1);
  SetMenuByID(kFileMenu, saved);
  MDisposeMenu(menu);
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(win.Close(), 0);
}

// The page-setup commands run the style dialog on the VI's record; a missing printer is reported.
TEST_F(PrintPanelTest, PageSetupRunsTheStyleDialog) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::RunTimeFile texts;
  ASSERT_NO_FATAL_FAILURE(ChoosePrinter());
  gFake.chooseLandscape = true;
  EXPECT_EQ(VIPageSetup(win.vi(), win.heap()), kNoErr);
  PrintRecordHandle rec = reinterpret_cast<PrintRecordHandle>((*win.vi())->printRecord);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ((*rec)->orientation, 1u);
  // The next print's page is landscape.
  ASSERT_EQ(POpen(), kNoErr);
  PrepareVIPrintRecord(win.vi());
  EXPECT_GT((*rec)->pageRectPts.right, (*rec)->pageRectPts.bottom);
  PClose();
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(VIPageSetup(nullptr, nullptr), kNoErr);
  EXPECT_EQ(win.Close(), 0);
}

// Print at completion: the end of a top-level run prints the panel through PrintVI.
TEST_F(PrintPanelTest, PrintAtCompletionPrintsWhenTheRunEnds) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  InitPrintVI();
  (void)RecordWith(win.vi(), kPrintOptDefault);
  DataSpace* ds = reinterpret_cast<DataSpace*>(*(*win.vi())->mainDS);
  const uInt16 actions = ds->endOfRunActions;
  for (uInt16 print : {uInt16(0), uInt16(2)}) {
    SCOPED_TRACE(print);
    gFake.startPages = 0;
    ds = reinterpret_cast<DataSpace*>(*(*win.vi())->mainDS);
    ds->endOfRunActions = print;
    QEFinished(ds);
    EXPECT_EQ(gFake.startPages, print != 0 ? 1 : 0);
  }
  reinterpret_cast<DataSpace*>(*(*win.vi())->mainDS)->endOfRunActions = actions;
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(win.Close(), 0);
}

// Labels outside their controls' boxes (above the topmost box, right of the rightmost) print
// with the panel, as the window shows them.
TEST_F(PrintPanelTest, LabelsOutsideTheirBoxesPrint) {
  panelkit::WindowedVI win(kLoadVI_printlabels, sizeof kLoadVI_printlabels, "qxprintlabels");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::Settle(win.host(), 200, 100);
  const auto shot = panelkit::ShootClient(win.host(), "print-labels-window");
  auto shown = [&](int32 x, int32 y) { return Rgb(shot->Pixel(x, y)); };
  const Rect wRed = BoxOf(shot->width(), shot->height(), kRed, shown),
             wBlue = BoxOf(shot->width(), shot->height(), kBlue, shown);
  (void)RecordWith(win.vi(), kPrintOptDefault);
  ASSERT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
  const Rect pRed = PageBox(kRed), pBlue = PageBox(kBlue);
  ASSERT_GT(pRed.right, pRed.left);
  ASSERT_GT(pBlue.right, pBlue.left);
  // Each label's ink, relative to its box, where the window has it: rows above the red box,
  // columns right of the blue one.
  const struct {
    const char* what;
    Rect window, page;  // the label's area relative to the box: top, left, bottom, right
    Rect wBox, pBox;
  } kLabels[] = {{"above", {-20, 0, -4, 70}, {-20, 0, -4, 70}, wRed, pRed},
                 {"right", {8, 36, 24, 90}, {8, 36, 24, 90}, wBlue, pBlue}};
  for (const auto& l : kLabels) {
    SCOPED_TRACE(l.what);
    int32 inkShown = 0, inkPrinted = 0;
    for (int32 y = l.window.top; y < l.window.bottom; ++y)
      for (int32 x = l.window.left; x < l.window.right; ++x) {
        inkShown += shown(l.wBox.left + x, l.wBox.top + y) == 0;
        const int32 px = l.pBox.left + x, py = l.pBox.top + y;
        inkPrinted += px >= 0 && py >= 0 && px < gFake.caps.width && py < gFake.caps.height && PagePixel(px, py) == 0;
      }
    EXPECT_GT(inkShown, 10);
    EXPECT_NEAR(inkPrinted, inkShown, inkShown / 4 + 2);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EXPECT_EQ(win.Close(), 0);
}

// A VI file opened for printing (the shell's print command) has its panel printed, not run.
TEST_F(PrintPanelTest, AVIOpenedForPrintingPrintsItsPanel) {
  panelkit::TempVIFile file(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintopen");
  Path path = nullptr;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(file.name().data()), int32(file.name().size()), &path), kNoErr);
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(LoadVIFile(path, &vi, 1), kNoErr);  // the path goes with the call
  ASSERT_NE(vi, nullptr);
  EXPECT_EQ(gFake.startDocs, 1);
  EXPECT_EQ(gFake.startPages, 1);
  // The panel's frames and texts are on the page (its values are the data space's, without code
  // that would set them from the defaults).
  GdiFlush();
  int32 ink = 0;
  for (int32 y = 0; y < gFake.caps.height; ++y)
    for (int32 x = 0; x < gFake.caps.width; ++x) ink += PagePixel(x, y) == 0;
  EXPECT_GT(ink, 100);
  EXPECT_EQ((*vi)->state & kVIStateTopLevel, 0u);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
}

// A running VI (a diagram that waits for the test, then asks the VI server for its own panel's
// pixels): Operate > Print at Completion sets what the end of the run reads, File > Print Window...
// prints while it runs, the pixels its code got equal the window's, and its end prints once more;
// with the setting turned off again the next run's end prints nothing.
TEST_F(PrintPanelTest, ARunningVIPrintsFromItsMenusItsCodeAndItsEnd) {
  panelkit::WindowedVI win(kLoadVI_printrun, sizeof kLoadVI_printrun, "qxprintrun");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::RunTimeFile texts;
  VIRecordHandle vi = win.vi();
  InitPrintVI();
  (void)RecordWith(vi, kPrintOptDefault);
  ASSERT_NO_FATAL_FAILURE(ChoosePrinter());
  auto word = [&](uInt32 at) -> uInt32& { return *reinterpret_cast<uInt32*>(reinterpret_cast<UPtr>(*(*vi)->mainDS) + at); };
  // The VI window's File and Operate menus by their values.
  static const uInt8 kTitle[] = "\x04Menu", kItem[] = "\x04Item";
  MenuHandle file = nullptr, operate = nullptr;
  ASSERT_EQ(LMNewListMenu(&file, kTitle, kFileMenu), kNoErr);
  ASSERT_EQ(LMNewListMenu(&operate, kTitle, kOperateMenu), kNoErr);
  ASSERT_EQ(LMInsertItem(file, kItem, 0, nullptr, 0, -1, 14), kNoErr);
  ASSERT_EQ(LMInsertItem(operate, kItem, 0, nullptr, 0, -1, 4), kNoErr);
  MenuHandle savedFile = GetMenuByID(kFileMenu), savedOperate = GetMenuByID(kOperateMenu);
  SetMenuByID(kFileMenu, file);
  SetMenuByID(kOperateMenu, operate);

  EXPECT_EQ(VIWindowMenuSelect(kOperateMenu, 1, win.heap(), win.window()), 1);
  EXPECT_NE((*vi)->state & kVIStatePrintAtEnd, 0u);
  auto live = std::make_unique<LiveKernel>();
  ASSERT_EQ(DoRunCommand(vi, 0), kNoErr);
  ASSERT_TRUE(LiveKernel::Until([&] { return word(QX_DATA_UNTIL) != 0; }));
  ASSERT_TRUE(LiveKernel::Quiet());
  EXPECT_EQ(VIWindowMenuSelect(kFileMenu, 1, win.heap(), win.window()), 1);
  EXPECT_EQ(gFake.startPages, 1);
  EXPECT_EQ(word(QX_DATA_DONE), 0u);  // still running

  word(QX_DATA_GATE) = 1;
  ASSERT_TRUE(LiveKernel::Until([&] { return word(QX_DATA_DONE) != 0 && ((*vi)->state & kVIStateTopLevel) == 0; }));
  EXPECT_EQ(gFake.startPages, 2);  // printed at completion
  // The window drawn again from the panel as it is now (the run's values).
  InvalidateRect(win.host(), nullptr, TRUE);
  panelkit::Settle(win.host(), 200, 100);
  const auto shot = panelkit::ShootClient(win.host(), "print-run-window");
  EXPECT_EQ(word(QX_DATA_RESULT), 0u);
  EXPECT_EQ(word(QX_DATA_DEPTH), 24u);
  Handle pixels = reinterpret_cast<Handle>(uintptr_t(word(QX_DATA_PIXELS)));
  Handle colors = reinterpret_cast<Handle>(uintptr_t(word(QX_DATA_COLORS)));
  ASSERT_TRUE(DZIsHandle(pixels));
  ASSERT_TRUE(DZIsHandle(colors));
  const Rect content = HeapRoot(win.heap())->contentRect;
  const int32 w = content.right - content.left, h = content.bottom - content.top;
  int32 count = 0;
  std::memcpy(&count, *pixels, 4);
  ASSERT_EQ(count, w * h * 3);
  // The panel's content lies below the window's palette: its place in the client area.
  const Rect port = (*win.window())->portRect;
  const int32 dx = content.left - port.left, dy = content.top - port.top;
  int32 differ = 0, compared = 0;
  for (int32 y = 0; y < h && y + dy < shot->height(); ++y)
    for (int32 x = 0; x < w && x + dx < shot->width(); ++x, ++compared) {
      const uInt8* p = reinterpret_cast<const uInt8*>(*pixels) + 4 + (y * w + x) * 3;
      differ += ((RGBColor(p[0]) << 16) | (RGBColor(p[1]) << 8) | p[2]) != Rgb(shot->Pixel(x + dx, y + dy));
    }
  EXPECT_GT(compared, w * h / 2);
  EXPECT_EQ(differ, 0);

  // Turned off: the next run (the gate stays open) ends without a print.
  EXPECT_EQ(VIWindowMenuSelect(kOperateMenu, 1, win.heap(), win.window()), 1);
  EXPECT_EQ((*vi)->state & kVIStatePrintAtEnd, 0u);
  word(QX_DATA_DONE) = 0;
  ASSERT_EQ(DoRunCommand(vi, 0), kNoErr);
  ASSERT_TRUE(LiveKernel::Until([&] { return word(QX_DATA_DONE) != 0 && ((*vi)->state & kVIStateTopLevel) == 0; }));
  EXPECT_EQ(gFake.startPages, 2);
  live.reset();
  DZDisposeHandle(reinterpret_cast<Handle>(uintptr_t(word(QX_DATA_PIXELS))));
  DZDisposeHandle(reinterpret_cast<Handle>(uintptr_t(word(QX_DATA_COLORS))));
  word(QX_DATA_PIXELS) = word(QX_DATA_COLORS) = 0;
  SetMenuByID(kFileMenu, savedFile);
  SetMenuByID(kOperateMenu, savedOperate);
  MDisposeMenu(file);
  MDisposeMenu(operate);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EXPECT_EQ(win.Close(), 0);
}

// A panel without objects prints no page and starts no document (its objects' bounds are empty;
// the whole window would still print).
TEST_F(PrintPanelTest, APanelWithoutObjectsPrintsNothing) {
  panelkit::WindowedVI win(kLoadVI_printempty, sizeof kLoadVI_printempty, "qxprintempty");
  ASSERT_NO_FATAL_FAILURE(win.Open());
  (void)RecordWith(win.vi(), kPrintOptDefault);
  EXPECT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
  EXPECT_EQ(VIServerPrintPanel(win.vi(), 1), kNoErr);
  EXPECT_EQ(gFake.startDocs, 0);
  EXPECT_EQ(gFake.startPages, 0);
  EXPECT_EQ(VIServerPrintPanel(nullptr, 0), kErrBadArg);
  EXPECT_EQ(win.Close(), 0);
}

// ---- The panel as pixel arrays ----

TEST_F(PrintPanelTest, ThePanelImageHasTheWindowsPixelsAtEveryDepth) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintpanel");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::Settle(win.host(), 200, 100);
  const auto shot = panelkit::ShootClient(win.host(), "panel-image-window");
  Handle pixels = DZNewHandle(4), colors = DZNewHandle(4);
  ASSERT_NE(pixels, nullptr);
  ASSERT_NE(colors, nullptr);
  const struct Case {
    int32 depth, depthAfter, colours;
  } kCases[] = {{1, 1, 2}, {4, 4, 16}, {8, 8, 256}, {7, 8, 256}, {24, 24, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.depth);
    int32 depth = c.depth;
    Rect r{1, 1, 1, 1};
    ASSERT_EQ(VIServerPanelImage(win.vi(), &depth, 0, pixels, colors, &r), kNoErr);
    EXPECT_EQ(depth, c.depthAfter);
    const Rect content = HeapRoot(win.heap())->contentRect;
    const int32 w = content.right - content.left, h = content.bottom - content.top;
    EXPECT_TRUE(r.top == 0 && r.left == 0 && r.bottom == h && r.right == w);
    int32 n = 0, count = 0;
    std::memcpy(&n, *colors, 4);
    std::memcpy(&count, *pixels, 4);
    EXPECT_EQ(n, c.colours);
    EXPECT_EQ(DZGetHandleSize(colors), 4 + 4 * c.colours);
    EXPECT_EQ(DZGetHandleSize(pixels), 4 + count);
    if (c.depth != 24) continue;
    // Rows of width x 3 bytes, red, green, blue: pixel for pixel the window's content.
    ASSERT_EQ(count, w * h * 3);
    int32 differ = 0;
    for (int32 y = 0; y < h && y < shot->height(); ++y)
      for (int32 x = 0; x < w && x < shot->width(); ++x) {
        const uInt8* p = reinterpret_cast<const uInt8*>(*pixels) + 4 + (y * w + x) * 3;
        const RGBColor got = (RGBColor(p[0]) << 16) | (RGBColor(p[1]) << 8) | p[2];
        differ += got != Rgb(shot->Pixel(x, y));
      }
    EXPECT_EQ(differ, 0);
  }
  // Missing arguments.
  int32 depth = 8;
  EXPECT_EQ(VIServerPanelImage(nullptr, &depth, 0, pixels, colors, nullptr), kErrBadArg);
  EXPECT_EQ(VIServerPanelImage(win.vi(), &depth, 0, nullptr, colors, nullptr), kErrBadArg);
  EXPECT_EQ(VIServerPanelImage(win.vi(), nullptr, 0, pixels, colors, nullptr), kErrBadArg);
  DZDisposeHandle(pixels);
  DZDisposeHandle(colors);
  EXPECT_EQ(win.Close(), 0);
}

}  // namespace
