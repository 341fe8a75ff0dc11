// The PostScript port: the exact statements each drawing call writes into a page's spool, the
// prolog and its page matrix, and the page's transfer to the driver in pass-through chunks, with
// a printer of the test's own behind the print host (its pass-through calls recorded).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "drawmgr.h"
#include "drawport.h"
#include "image.h"
#include "memory.h"
#include "postscpt.h"
#include "print.h"
#include "support.h"
#include "testkit.h"
#include "window.h"

namespace {

struct Spy {
  std::vector<std::string> chunks;  // each pass-through call's bytes
  int startPages = 0, endPages = 0;
  bool refuseEscape = false;
} gSpy;

int SpyStartPage(HDC) { return ++gSpy.startPages, 1; }
int SpyEndPage(HDC) { return ++gSpy.endPages, 1; }
DWORD SpyLastError() { return ERROR_INVALID_HANDLE; }
int SpyEscape(HDC, int function, int count, const char* in, void*) {
  if (function != PASSTHROUGH) return -1;
  gSpy.chunks.emplace_back(in, size_t(count));
  return gSpy.refuseEscape ? 0 : count;
}

int32 NoEvents(WEvent*, uInt32) { return 0; }

constexpr Rect kA4Points = {0, 0, 805, 558};

class PSPortTest : public testing::Test {
 protected:
  void SetUp() override {
    gSpy = Spy{};
    host_ = kSystemPrintHost;
    host_.startPage = SpyStartPage;
    host_.endPage = SpyEndPage;
    host_.getLastError = SpyLastError;
    host_.escape = SpyEscape;
    (void)PSetHost(&host_);
    savedPoint_ = NumDecimalPoint();
    ISetPort(0, nullptr);
    IMgrInit(350);
    (void)DMgrInit();
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    Rect bounds = kA4Points;
    static const uInt8 kTitle[] = "\x04Page";
    window_ = WNew(wkUnlisted, kTitle, NoEvents, &bounds, 0, 0, 0);
    ASSERT_NE(window_, nullptr);
    WSetup(window_, &savedWindow_);
    record_ = reinterpret_cast<PrintRecordHandle>(AZNewHandleClear(kPrintRecordSize));
    ASSERT_NE(record_, nullptr);
    (*record_)->pageRectPts = kA4Points;
    (*record_)->deviceScale = 300 * 0.013888889f;
    auto* m = reinterpret_cast<PrintMargins*>(AZNewPtrClear(kPrintMarginsSize));
    m->border[0] = m->border[1] = 0.25f;
    (*record_)->margins = m;
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    path_ = std::string(tmp) + "qxps" + testkit::RunTag() + ".ps";
    spool_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(spool_, INVALID_HANDLE_VALUE);
    MakeImage(8);
  }
  void TearDown() override {
    Close();
    if (image_) (void)IDispose(image_);
    CloseHandle(spool_);
    DeleteFileA(path_.c_str());
    WDone(savedWindow_);
    WDispose(window_);
    if ((*record_)->margins) AZDisposePtr(reinterpret_cast<Ptr>((*record_)->margins));
    AZDisposeHandle(reinterpret_cast<Handle>(record_));
    (void)PSetHost(nullptr);
    PSetLastError(kNoErr);
    ISetForceNonNT(0);
    NumSetDecimalPoint(savedPoint_);
    ISetPort(0, nullptr);
    gCurDrawTable = nullptr;
    DMgrFinish();
    IMgrFinish();
  }

  void MakeImage(int32 depth) {
    if (image_) (void)IDispose(image_);
    image_ = 0;
    ASSERT_EQ(INewPSImage(window_, depth, uInt32(uintptr_t(spool_)), &image_, uInt32(uintptr_t(record_))), kNoErr);
  }
  PSPortRec* PortRec() {
    ImageEntry e{};
    EXPECT_TRUE(IGetEntry(image_, &e));
    return reinterpret_cast<PSPortRec*>(*reinterpret_cast<Handle>(uintptr_t(e.data1)));
  }
  // Starts a page with the page clip written, so that what follows is the call's own text.
  void Open() {
    ASSERT_EQ(IOpen(image_, &port_), kNoErr);
    open_ = true;
    PSEmitClip();
    Mark();
  }
  void Close() {
    if (open_) (void)IClose(image_, &port_);
    open_ = false;
  }
  std::string Spool() const {
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    std::string s;
    if (h == INVALID_HANDLE_VALUE) return s;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
    CloseHandle(h);
    return s;
  }
  void Mark() { mark_ = Spool().size(); }
  std::string Since() const { return Spool().substr(mark_); }
  // The payload of the pass-through calls, each without its count.
  std::string Sent() const {
    std::string s;
    for (const std::string& c : gSpy.chunks) s += c.substr(2);
    return s;
  }

  PrintHost host_{};
  WindowRec** window_ = nullptr;
  WindowRec** savedWindow_ = nullptr;
  PrintRecordHandle record_ = nullptr;
  std::string path_;
  HANDLE spool_ = INVALID_HANDLE_VALUE;
  ImageNumber image_ = 0;
  SavedPort port_{};
  bool open_ = false;
  size_t mark_ = 0;
  uInt8 savedPoint_ = '.';
};

int32 Pen(uInt32 mask, PenState s) { return DNewPen(-1, mask, &s); }
PenState Width(uInt16 w) { return PenState{0, kWhite, {}, w, 0, 0, 0}; }
PenState Styled(uInt32 style) { return PenState{0, kWhite, {}, 1, 0, style, 0}; }
PenState Patterned(std::initializer_list<uInt8> bytes, uInt16 mode) {
  PenState s{kBlack, kWhite, {}, 1, mode, 0, 0};
  std::copy(bytes.begin(), bytes.end(), s.pattern);
  return s;
}
const std::initializer_list<uInt8> kGray = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

void Black() { (void)DSelectNormPen(kBlack, kBlack); }
Point Pt(int16 h, int16 v) { return Point{v, h}; }

// ---- What each call writes ----

TEST_F(PSPortTest, CallsWriteTheirStatements) {
  struct Case {
    const char* what;
    void (*before)();  // not part of the text
    void (*call)();
    const char* text;
  };
  static const Case kCases[] = {
      // Pens: only what the spool does not hold yet.
      {"normal pen on a fresh page", [] {}, [] { (void)DSelectNormPen(0x336699, kBlack); },
       "0.2000 0.4000 0.6000 setrgbcolor [] 0 setdash 1 setlinecap 1 setlinewidth \r"},
      {"the same normal pen again", [] { (void)DSelectNormPen(0x336699, kBlack); },
       [] { (void)DSelectNormPen(0x336699, kBlack); }, ""},
      {"black and white are grey levels", [] {},
       [] {
         Black();
         (void)DSelectNormPen(kWhite, kWhite);
       },
       "0 setgray [] 0 setdash 1 setlinecap 1 setlinewidth \r1 setgray \r"},
      {"a pen of width 0", [] {}, [] { (void)DSelectPen(Pen(kPenWidth, Width(0)), kBlack, kWhite); },
       "0 setgray [] 0 setdash 1 setlinecap .2 setlinewidth \r"},
      {"a dashed pen after the normal one", Black, [] { (void)DSelectPen(Pen(kPenStyle, Styled(3)), kBlack, kWhite); },
       "[8 4 2 4] 0 setdash 0 setlinecap \r"},
      {"the same pen twice", [] {},
       [] {
         const int32 p = Pen(kPenWidth, Width(2));
         (void)DSelectPen(p, kBlack, kWhite);
         (void)DSelectPen(p, kBlack, kWhite);
       },
       "0 setgray [] 0 setdash 1 setlinecap 2 setlinewidth \r"},
      {"a current pen changed", [] {},
       [] {
         const int32 p = Pen(kPenWidth | kPenFore, PenState{0xFF0000, kWhite, {}, 2, 0, 0, 0});
         (void)DSelectPen(p, kBlack, kWhite);
         PenState wider = Width(3);
         (void)DSetPenState(p, kPenWidth, &wider);
       },
       "1.0000 0.0000 0.0000 setrgbcolor [] 0 setdash 1 setlinecap 2 setlinewidth \r3 setlinewidth \r"},
      // Pixels, lines and rectangles.
      {"a pixel", Black, [] { (void)DSetPixel(5, 7); }, "5.48 7.48 5.52 7.52 rect stroke  %SetPixel\r"},
      {"pixels left of and above the origin", Black,
       [] {
         (void)DSetPixel(-3, 0);
         (void)DSetPixel(-1, -1);
       },
       "-2.52 0.48 -2.48 0.52 rect stroke  %SetPixel\r-0.52 -0.52 -0.48 -0.48 rect stroke  %SetPixel\r"},
      {"lines from the pen", Black,
       [] {
         (void)DMoveTo(3, 4);
         (void)DLine(10, 0);
         (void)DMHLineTo(20, 30, 1);
         (void)DMHLine(-5, -5, 0);
       },
       "newpath 3 4 moveto 13 4 lineto stroke\rnewpath 13 4 moveto 13 30 lineto stroke\r"
       "newpath 13 30 moveto 20 30 lineto stroke\rnewpath 20 30 moveto 15 30 lineto stroke\r"
       "newpath 15 30 moveto 15 25 lineto stroke\r"},
      {"a transparent pen only moves", Black,
       [] {
         (void)DMoveTo(0, 0);
         (void)DSelectNormPen(kTransparent, kTransparent);
         (void)DLineTo(10, 10);
         (void)DPaintRect(nullptr);
         Black();
         (void)DLineTo(20, 30);
       },
       "newpath 10 10 moveto 20 30 lineto stroke\r"},
      {"a frame at width 1", Black,
       [] {
         Rect r = {10, 20, 50, 80};
         (void)DFrameRect(&r);
       },
       "20.50 10.50 79.50 49.50 rect stroke\r"},
      {"a frame at width 3", [] { (void)DSelectPen(Pen(kPenWidth, Width(3)), kBlack, kWhite); },
       [] {
         Rect r = {10, 20, 50, 80};
         (void)DFrameRect(&r);
       },
       "21.50 11.50 78.50 48.50 rect stroke\r"},
      {"a solid fill", Black,
       [] {
         Rect r = {10, 20, 50, 80};
         (void)DPaintRect(&r);
       },
       "20 10 80 50 rect fill\r"},
      {"a grey pattern fill", [] { (void)DSelectPen(Pen(kPenPattern, Patterned(kGray, kModeCopy)), kBlack, kWhite); },
       [] {
         Rect r = {10, 20, 50, 80};
         (void)DPaintRect(&r);
       },
       "20 10 80 50 [0.00 0.00 0.00][1.00 1.00 1.00] true graypatd fillpat\r"},
      {"an unnamed pattern without background",
       [] {
         (void)DSelectPen(Pen(kPenPattern | kPenMode, Patterned({1, 2, 4, 8, 0x10, 0x2A, 0xC0, 0xFE}, kModeOr)), kBlack,
                          kWhite);
       },
       [] {
         Rect r = {10, 20, 50, 80};
         (void)DPaintRect(&r);
       },
       "20 10 80 50 [0.00 0.00 0.00][1.00 1.00 1.00] false <01020408102AC0FE> fillpat\r"},
      {"a patterned line fills the rectangle it spans",
       [] { (void)DSelectPen(Pen(kPenPattern, Patterned(kGray, kModeCopy)), kBlack, kWhite); },
       [] {
         (void)DMoveTo(0, 5);
         (void)DLineTo(40, 5);
       },
       "0 5 40 5 [0.00 0.00 0.00][1.00 1.00 1.00] true graypatd fillpat\r"},
      // Polygons: the middle of a straight run is left out.
      {"a polyline", Black,
       [] {
         Point p[] = {Pt(0, 0), Pt(10, 0), Pt(20, 0), Pt(20, 10)};
         (void)DPolyLine(p, 3);
         (void)DLineTo(0, 0);
       },
       "0 0[[20 0][20 10]] polyLine\rnewpath 20 10 moveto 0 0 lineto stroke\r"},
      {"a vertical run and a turn back", Black,
       [] {
         Point p[] = {Pt(5, 0), Pt(5, 10), Pt(5, 20), Pt(5, 15), Pt(9, 15)};
         (void)DPaintPoly(p, 4, 0);
       },
       "5 0[[5 20][5 15][9 15]] paintPoly\r"},
      {"a polygon of two points is a line", Black,
       [] {
         Point p[] = {Pt(1, 2), Pt(3, 4)};
         (void)DPaintPoly(p, 1, 0);
       },
       "newpath 1 2 moveto 3 4 lineto stroke\r"},
      {"a patterned polygon", [] { (void)DSelectPen(Pen(kPenPattern, Patterned(kGray, kModeCopy)), kBlack, kWhite); },
       [] {
         Point p[] = {Pt(0, 0), Pt(10, 0), Pt(20, 0), Pt(20, 10)};
         (void)DPaintPoly(p, 3, 0);
       },
       "gsave 0 0[[20 0][20 10]] clipPoly\r0 0 20 10 [0.00 0.00 0.00][1.00 1.00 1.00] true graypatd fillpat grestore\r"},
      // Round rectangles, ovals and arcs.
      {"a round rectangle whose oval is wider", Black,
       [] {
         Rect r = {0, 0, 20, 40};
         (void)DFrameRoundRect(&r, 100, 10);
       },
       "newpath 0.50 5.50 moveto\r0.50 2.50 8.30 0.50 20.00 0.50 curveto 20.00 0.50 lineto\r"
       "31.70 0.50 39.50 2.50 39.50 5.50 curveto 39.50 14.50 lineto\r"
       "39.50 17.50 31.70 19.50 20.00 19.50 curveto 20.00 19.50 lineto\r"
       "8.30 19.50 0.50 17.50 0.50 14.50 curveto\rclosepath stroke\r"},
      {"a patterned round rectangle",
       [] { (void)DSelectPen(Pen(kPenPattern, Patterned(kGray, kModeCopy)), kBlack, kWhite); },
       [] {
         Rect r = {0, 0, 11, 11};
         (void)DPaintRoundRect(&r, 5, 5);
       },
       "gsave newpath 0.50 3.00 moveto\r0.50 1.50 1.50 0.50 3.00 0.50 curveto 8.00 0.50 lineto\r"
       "9.50 0.50 10.50 1.50 10.50 3.00 curveto 10.50 8.00 lineto\r"
       "10.50 9.50 9.50 10.50 8.00 10.50 curveto 3.00 10.50 lineto\r"
       "1.50 10.50 0.50 9.50 0.50 8.00 curveto\r"
       "closepath clip 0 0 11 11 [0.00 0.00 0.00][1.00 1.00 1.00] true graypatd fillpat grestore\r"},
      {"ovals", Black,
       [] {
         Rect r = {0, 0, 20, 40};
         (void)DPaintOval(&r);
         (void)DFrameOval(&r);
       },
       "20.00 10.00 20.00 10.00 0 360 ovalFill\r20.00 10.00 19.50 9.50 0 360 arcStroke\r"},
      {"a patterned oval", [] { (void)DSelectPen(Pen(kPenPattern, Patterned(kGray, kModeCopy)), kBlack, kWhite); },
       [] {
         Rect r = {0, 0, 20, 40};
         (void)DPaintOval(&r);
       },
       "gsave 20.00 10.00 20.00 10.00 0 360 ovalClip\r0 0 40 20 [0.00 0.00 0.00][1.00 1.00 1.00] true graypatd "
       "fillpat grestore\r"},
      {"arcs both ways", Black,
       [] {
         Rect r = {0, 0, 100, 200};
         (void)DFrameArc(&r, 90, -90);
         (void)DFrameArc(&r, 0, 45);
         (void)DPaintArc(&r, 180, 90);
         (void)DPaintArc(&r, 180, -30);
       },
       "100.00 50.00 99.50 49.50 0 -90 arcnStroke\r100.00 50.00 99.50 49.50 -90 -45 arcStroke\r"
       "100.00 50.00 2 copy 100.00 50.00 90 180 arcFill\r100.00 50.00 2 copy 100.00 50.00 90 60 arcnFill\r"},
      {"patterned arcs", [] { (void)DSelectPen(Pen(kPenPattern, Patterned(kGray, kModeCopy)), kBlack, kWhite); },
       [] {
         Rect r = {0, 0, 100, 200};
         (void)DFrameArc(&r, 0, -90);
         (void)DPaintArc(&r, 0, 90);
       },
       "gsave 100.00 50.00 99.50 49.50 -90 -180 0.50 true arcStrokeClip\r"
       "0 0 200 100 [0.00 0.00 0.00][1.00 1.00 1.00] true graypatd fillpat\rgrestore\r"
       "gsave 100.00 50.00 2 copy 100.00 50.00 -90 0 arcFillClip\r"
       "0 0 200 100 [0.00 0.00 0.00][1.00 1.00 1.00] true graypatd fillpat\rgrestore\r"},
      {"grey-out", Black,
       [] {
         Rect r = {0, 0, 10, 10};
         (void)DGrayOutRect(&r, 0xFF0000);
       },
       "%GrayOutRect\r1.0000 0.0000 0.0000 setrgbcolor \r"
       "0 0 10 10 [1.00 0.00 0.00][0.00 0.00 0.00] false graypatd fillpat\r0 setgray \r"},
      // The clip is written before the next statement, and only when it changed.
      {"a clip inside the last one", Black,
       [] {
         Rect outer = {10, 10, 100, 100}, inner = {20, 20, 50, 50}, fill = {0, 0, 30, 30};
         (void)DSetClip(&outer);
         (void)DPaintRect(&fill);
         (void)DSetClip(&inner);
         (void)DPaintRect(&fill);
         (void)DPaintRect(&fill);
         (void)DSetClip(&outer);
         (void)DSetPixel(0, 0);
       },
       "10 10 100 100 rect clip\r0 0 30 30 rect fill\r20 20 50 50 rect clip\r0 0 30 30 rect fill\r"
       "0 0 30 30 rect fill\rinitclip 10 10 100 100 rect clip\r0.48 0.48 0.52 0.52 rect stroke  %SetPixel\r"},
      // Sections.
      {"a section", Black,
       [] {
         PSBeginSection(0.5f, 20, 10);
         Rect r = {0, 0, 10, 10};
         (void)DPaintRect(&r);
         PSEndSection();
         (void)DPaintRect(&r);
       },
       "gsave 5.0 10.0 translate 0.5000 0.5000 scale  % scale this section\r"
       "initclip -10 -20 1106 1590 rect clip\r0 0 10 10 rect fill\rgrestore   % reset the section scale\r"
       "initclip 0 0 558 805 rect clip\r0 0 10 10 rect fill\r"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Open();
    c.before();
    Mark();
    c.call();
    EXPECT_EQ(Since(), c.text);
    Close();
    EXPECT_EQ(PLastError(), kNoErr);
  }
}

TEST_F(PSPortTest, LongPolygonsAreOneStatement) {
  std::vector<Point> zigzag;
  std::string expected = "0 0[";
  for (int16 i = 0; i < 200; ++i) {
    zigzag.push_back(Pt(int16(i * 3), int16(i % 2 ? 7 : 0)));
    if (i > 0) expected += "[" + std::to_string(i * 3) + " " + std::to_string(i % 2 ? 7 : 0) + "]";
  }
  expected += "] polyLine\r";
  Open();
  Black();
  Mark();
  (void)DPolyLine(zigzag.data(), 199);
  EXPECT_EQ(Since(), expected);
}

TEST_F(PSPortTest, DepthAndBounds) {
  for (int32 depth : {1, 8}) {
    SCOPED_TRACE(depth);
    MakeImage(depth);
    Open();
    EXPECT_EQ(DGetDepth(), depth);
    EXPECT_EQ(DIsBlackWhite(), depth == 1 ? 1 : 0);
    EXPECT_EQ(DIsOnScreen(), 0);
    Rect r{};
    EXPECT_EQ(gCurDrawTable->procs.portBounds(&r), 0);
    EXPECT_TRUE(RectEqual(&r, &kA4Points));
    Close();
  }
}

// On a black-and-white port a pen takes the colours it is selected with, and gets its own back
// on a colour port.
TEST_F(PSPortTest, BlackAndWhiteSubstitution) {
  const int32 pen = Pen(kPenFore, PenState{0x336699, kWhite, {}, 1, 0, 0, 0});
  MakeImage(1);
  Open();
  Mark();
  (void)DSelectNormPen(0x336699, kWhite);
  (void)DSelectPen(pen, kBlack, kWhite);
  (void)DSelectPen(pen, kBlack, kWhite);
  EXPECT_EQ(Since(), "1 setgray [] 0 setdash 1 setlinecap 1 setlinewidth \r0 setgray \r");
  PenState s{};
  ASSERT_EQ(DGetPenState(pen, kPenFore, &s), kNoErr);
  EXPECT_EQ(s.fore, kBlack);
  Close();
  MakeImage(8);
  Open();
  Mark();
  (void)DSelectPen(pen, kBlack, kWhite);
  EXPECT_EQ(Since(), "0.2000 0.4000 0.6000 setrgbcolor [] 0 setdash 1 setlinecap 1 setlinewidth \r");
  Close();
}

TEST_F(PSPortTest, MissingPensAreRefused) {
  Open();
  Black();
  Mark();
  testkit::DebugCapture debug;
  (void)DSelectPen(DPenCount() + 3, kBlack, kWhite);
  (void)DSelectPen(0, kBlack, kWhite);
  EXPECT_EQ(Since(), "");
  EXPECT_EQ(DCurrentPen(), 0);
  ASSERT_EQ(debug.Lines().size(), 2u);
  EXPECT_EQ(debug.Lines()[0].rfind("DSelectPen: pen", 0), 0u);
  // The spool still holds black: selecting it again writes nothing.
  Black();
  EXPECT_EQ(Since(), "");
  EXPECT_EQ(DCurrentPen(), kNormalPen);
}

// ---- The prolog ----

std::string Between(const std::string& s, const std::string& from, const std::string& to) {
  const size_t a = s.find(from);
  if (a == std::string::npos) return "";
  const size_t b = s.find(to, a);
  return b == std::string::npos ? "" : s.substr(a, b - a);
}

TEST_F(PSPortTest, PrologInItsOrder) {
  Open();
  const std::string p = Spool();
  Close();
  const char* const kInOrder[] = {
      "%!PS-Adobe-3.0\r/mydict 250 dict def mydict begin\rsave\r/mat_df [0 0 0 0 0 0] defaultmatrix def\r"
      "/mat_cur [0 0 0 0 0 0] currentmatrix def\r/matrixequal true def\r"
      "0 1 5 {/ctr exch def mat_df ctr get mat_cur ctr get ne{/matrixequal false def exit}if}for\r"
      "mat_df setmatrix [1 0 0 -1 18 823] concat\r/bdf{bind def}bind def\r/xdf{exch def}bdf\r/rect{",
      "\r/polyLine{", "\r/clipPoly{", "\r/paintPoly{", "\r/arcguts{", "\r/ovalFill{", "\r/ovalClip{", "\r/arcPath{",
      "\r/arcnPath{", "\r/arcFill{", "\r/arcStroke{", "\r/arcnFill{", "\r/arcnStroke{", "\r/arcFillClip{",
      "\r/arcnFillClip{", "\r/arcStrokeClip{",
      "\r/graypatd <aa55aa55aa55aa55> def\r/ltgraypatd <8822882288228822> def\r/dkgraypatd <77dd77dd77dd77dd> def\r"
      "/diag44patd <f0e1c3870f1e3c78> def\r/diag22patd <cc993366cc993366> def\r/diag53patd <F1E3C78F1F3E7CF8> def\r"
      "/diagX53patd <0912244890214284> def\r/selectpatd <3355aacc3355aacc> def\r/fillpat{",
      "\r/tLeft 0 def\r/tRight 16 def\r/tCenter 32 def\r/tOutline 8 def\r/tUnderline 4 def\r/tStrikeout 1 def\r"
      "/gUnique 0 def\r/gCurFont 0 def\r/gFontIsOutline false def\r"
      "/|/def load def /,/load load | /@/dup , | /b{bind |}bind | /!/pop , |\r/ANSIEncoding [",
      "\r/ReencodeFont{", "\r/CheckFontEncoding{", "\r/makeoutlinedict 7 dict def\r/MakeOutlineFont{",
      "\r/OutlineFont{", "\r/AssignFont{", "\r/drawText{",
      "}bdf\r2 setmiterlimit 1 setlinejoin\r"
      "systemdict /languagelevel known {languagelevel 2 ge {true setstrokeadjust}if }if\r"};
  size_t at = 0;
  for (const char* piece : kInOrder) {
    SCOPED_TRACE(piece);
    const size_t found = p.find(piece, at);
    ASSERT_NE(found, std::string::npos);
    EXPECT_TRUE(at == 0 ? found == 0 : true);
    at = found + std::strlen(piece);
  }
  // The page clip is all that follows the prolog, and every line ends with CR alone.
  EXPECT_EQ(p.substr(at), "initclip 0 0 558 805 rect clip\r");
  EXPECT_EQ(p.find('\n'), std::string::npos);
  // Procedures end with "}bdf" on their line.
  for (const char* name : {"/rect{", "/fillpat{", "/arcStrokeClip{", "/drawText{"}) {
    SCOPED_TRACE(name);
    const std::string body = Between(p, name, "bdf\r");
    EXPECT_EQ(body.back(), '}');
  }
  EXPECT_EQ(gSpy.startPages, 1);
}

TEST_F(PSPortTest, PageMatrixOfEachShape) {
  struct Case {
    const char* what;
    Rect page;
    bool margins, nt;
    const char* line;
  };
  static const Case kCases[] = {
      {"portrait", {0, 0, 805, 558}, true, true, "mat_df setmatrix [1 0 0 -1 18 823] concat\r"},
      {"landscape", {0, 0, 558, 805}, true, true, "mat_df setmatrix [0 -1 -1 0 576 823] concat\r"},
      {"a square page is landscape", {0, 0, 500, 500}, true, true, "mat_df setmatrix [0 -1 -1 0 518 518] concat\r"},
      {"no margin block: half an inch", {0, 0, 805, 558}, false, true, "mat_df setmatrix [1 0 0 -1 36 841] concat\r"},
      {"Windows 95", {0, 0, 805, 558}, true, false, "save\r[4.17 0 0 4.17 0 0] concat\r/bdf"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    (*record_)->pageRectPts = c.page;
    PrintMargins* m = (*record_)->margins;
    if (!c.margins) (*record_)->margins = nullptr;
    ISetForceNonNT(c.nt ? 0 : 1);
    Open();
    const std::string p = Spool();
    EXPECT_NE(p.find(c.line), std::string::npos) << p.substr(0, 400);
    EXPECT_EQ(p.find("mat_df") != std::string::npos, c.nt);
    Close();
    EXPECT_EQ(Sent().find("matrixequal{showpage}if") != std::string::npos, c.nt);
    gSpy.chunks.clear();
    (*record_)->margins = m;
  }
}

// ---- Sending the page ----

TEST_F(PSPortTest, PagesGoInChunksWithTheirCounts) {
  const std::string kEnd = "matrixequal{showpage}if\rrestore\rend\r";
  Open();
  const std::string prolog = Spool();
  const size_t filler = 70000 - prolog.size() - kEnd.size();
  std::string line(99, 'x');
  line[0] = '%';
  line += '\r';
  for (size_t n = 0; n < filler; n += line.size()) PSWriteString(line.substr(0, std::min(line.size(), filler - n)).c_str());
  Close();
  ASSERT_EQ(gSpy.chunks.size(), 3u);
  const size_t kSizes[] = {32002, 32002, 6002};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(gSpy.chunks[i].size(), kSizes[i]);
    const auto* b = reinterpret_cast<const uInt8*>(gSpy.chunks[i].data());
    EXPECT_EQ(size_t(b[0] | b[1] << 8), kSizes[i] - 2);
  }
  EXPECT_EQ(Sent(), Spool());
  EXPECT_EQ(Sent().substr(Sent().size() - kEnd.size()), kEnd);
  EXPECT_EQ(gSpy.endPages, 1);
  EXPECT_EQ(PLastError(), kNoErr);
}

TEST_F(PSPortTest, EachPageHasItsOwnProlog) {
  Open();
  const std::string prolog = Spool();
  Close();
  ASSERT_EQ(gSpy.chunks.size(), 1u);
  EXPECT_EQ(Sent(), prolog + "matrixequal{showpage}if\rrestore\rend\r");
  Open();
  Black();
  Close();
  ASSERT_EQ(gSpy.chunks.size(), 2u);
  EXPECT_EQ(gSpy.chunks[1].substr(2), prolog + "0 setgray [] 0 setdash 1 setlinecap 1 setlinewidth \r"
                                                   "matrixequal{showpage}if\rrestore\rend\r");
  EXPECT_EQ(gSpy.startPages, 2);
  EXPECT_EQ(gSpy.endPages, 2);
}

TEST_F(PSPortTest, ARefusedPassThroughStopsThePage) {
  gSpy.refuseEscape = true;
  testkit::DebugCapture debug;
  Open();
  for (int i = 0; i < 800; ++i) PSWriteString("% a line of some length to fill the spool beyond one chunk\r");
  Close();
  EXPECT_EQ(gSpy.chunks.size(), 1u);
  EXPECT_EQ(PLastError(), kErrPrintDriver);
  EXPECT_EQ(gSpy.endPages, 1);
  bool reported = false;
  for (const std::string& l : debug.Lines()) reported = reported || l.rfind("PSClose: Escape return pc err=0", 0) == 0;
  EXPECT_TRUE(reported);
}

// A page continued after its segment is sent starts a new prolog, opens its section again and
// writes its clip and pen again.
TEST_F(PSPortTest, AContinuedPageStartsANewSegment) {
  Open();
  Black();
  PSBeginSection(0.5f, 20, 10);
  Rect r = {0, 0, 10, 10};
  (void)DPaintRect(&r);
  PSClose(reinterpret_cast<File>(spool_), 1);
  ASSERT_EQ(gSpy.chunks.size(), 1u);
  EXPECT_NE(gSpy.chunks[0].find("rect fill\rgrestore   % reset the section scale\rmatrixequal{showpage}if\rrestore\r"),
            std::string::npos);
  Black();
  (void)DPaintRect(&r);
  const std::string s = Spool();
  EXPECT_EQ(s.rfind("%!PS-Adobe-3.0\r", 0), 0u);
  const std::string tail = s.substr(s.find("setstrokeadjust}if }if\r") + 23);
  EXPECT_EQ(tail,
            "gsave 5.0 10.0 translate 0.5000 0.5000 scale  % scale this section\r"
            "0 setgray [] 0 setdash 1 setlinecap 1 setlinewidth \rinitclip -10 -20 1106 1590 rect clip\r"
            "0 0 10 10 rect fill\r");
  EXPECT_EQ(gSpy.startPages, 2);
  PSEndSection();
  Close();
  EXPECT_EQ(gSpy.endPages, 1);
}

// The decimal comma of the support manager and of the C run-time changes no byte, and the
// support manager's comma is back after the page, a spool error included.
TEST_F(PSPortTest, DecimalCommaChangesNothing) {
  auto draw = [] {
    (void)DSelectNormPen(0x336699, kBlack);
    Rect r = {0, 0, 20, 40};
    (void)DFrameRect(&r);
    (void)DPaintRoundRect(&r, 8, 8);
    (void)DFrameArc(&r, 0, 90);
    PSBeginSection(0.75f, 20, 10);
    PSEndSection();
  };
  Open();
  draw();
  const std::string dotted = Since();
  Close();
  NumSetDecimalPoint(',');
  const std::string before = setlocale(LC_NUMERIC, nullptr);
  const char* comma = setlocale(LC_NUMERIC, "German_Germany.1252");
  if (!comma) comma = setlocale(LC_NUMERIC, "de-DE");
  if (!comma) comma = setlocale(LC_NUMERIC, "German");
  ASSERT_NE(comma, nullptr);
  ASSERT_STREQ(localeconv()->decimal_point, ",");
  gSpy.chunks.clear();
  Open();
  draw();
  EXPECT_EQ(Since(), dotted);
  EXPECT_NE(Spool().find("[1 0 0 -1 18 823]"), std::string::npos);
  Close();
  EXPECT_EQ(NumDecimalPoint(), ',');
  EXPECT_EQ(PLastError(), kNoErr);
  // An unreadable spool at the page end and at the next page's start: error 35.
  testkit::DebugCapture debug;
  Open();
  PortRec()->spoolFile = 0;
  Close();
  EXPECT_EQ(PLastError(), kErrPrintGeneric);
  EXPECT_EQ(NumDecimalPoint(), ',');
  PSetLastError(kNoErr);
  const int starts = gSpy.startPages;
  ASSERT_EQ(IOpen(image_, &port_), kNoErr);
  open_ = true;
  EXPECT_EQ(PLastError(), kErrPrintGeneric);
  EXPECT_EQ(gSpy.startPages, starts);
  EXPECT_EQ(NumDecimalPoint(), ',');
  Close();
  setlocale(LC_NUMERIC, before.c_str());
  std::vector<std::string> want = {"PSFlushFileToPrinter: FGetEOF &/or FMSeek error", "PSFlushFileToPrinter: FGetEOF error"};
  size_t seen = 0;
  for (const std::string& l : debug.Lines())
    if (seen < want.size() && l.rfind(want[seen], 0) == 0) ++seen;
  EXPECT_EQ(seen, want.size());
}

}  // namespace
