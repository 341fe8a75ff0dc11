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
#include "qxinit.h"
#include "textmgr.h"
#include "FONTMGR.h"
#include "pixmap.h"
#include "support.h"
#include "testkit.h"
#include "window.h"

namespace {

// One shared recorder stands behind the print host. SetUp replaces it with a fresh value, so
// counts and chunks start from zero in each test. A test that loops over several pages clears the
// chunks itself, because they pile up from page to page.
struct Spy {
  std::vector<std::string> chunks;  // each pass-through call's bytes
  int startPages = 0, endPages = 0;
  // Makes SpyEscape answer 0. The chunk is stored before the answer is given, so a refused chunk
  // still counts in `chunks`.
  bool refuseEscape = false;
} gSpy;

// The comma operator counts the call and then returns 1, a positive result, which GDI callers take
// as success.
int SpyStartPage(HDC) { return ++gSpy.startPages, 1; }
int SpyEndPage(HDC) { return ++gSpy.endPages, 1; }
DWORD SpyLastError() { return ERROR_INVALID_HANDLE; }
// Records a pass-through call and reports its full count as written. The bytes are copied by
// length and not as a C string, because a chunk starts with a binary count: 32000 is 0x7D00, whose
// low byte, stored first, is zero and would end a C string at once.
int SpyEscape(HDC, int function, int count, const char* in, void*) {
  if (function != PASSTHROUGH) return -1;
  gSpy.chunks.emplace_back(in, size_t(count));
  return gSpy.refuseEscape ? 0 : count;
}

// The window needs an event procedure to be created; this one answers 0 to whatever it is sent.
int32 NoEvents(WEvent*, uInt32) { return 0; }

// A Rect lists top, left, bottom, right, so this page is 558 wide and 805 high. The statements in
// the spool give left and top first, which is why the page clip reads `0 0 558 805`.
constexpr Rect kA4Points = {0, 0, 805, 558};

// Fixture that gives each test a window, a print record, a spool file and a PostScript image bound
// to the three. A test opens a page, marks the spool's length, makes its calls and compares the
// text added since. The spool is read back from disk, so the comparison covers the bytes really
// written.
class PSPortTest : public testing::Test {
 protected:
  void SetUp() override {
    gSpy = Spy{};
    // Starts from the system's host and replaces four entries, so the remaining ones keep their
    // system behaviour. The struct is a member, so its address stays good until TearDown takes the
    // host away again.
    host_ = kSystemPrintHost;
    host_.startPage = SpyStartPage;
    host_.endPage = SpyEndPage;
    host_.getLastError = SpyLastError;
    host_.escape = SpyEscape;
    (void)PSetHost(&host_);
    // Kept because the decimal comma test changes this setting for the whole process; TearDown
    // puts it back.
    savedPoint_ = NumDecimalPoint();
    ISetPort(0, nullptr);
    IMgrInit(350);
    (void)DMgrInit();
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    Rect bounds = kA4Points;
    // A length-prefixed string: the byte 4, then the four letters of the title.
    static const uInt8 kTitle[] = "\x04Page";
    window_ = WNew(wkUnlisted, kTitle, NoEvents, &bounds, 0, 0, 0);
    ASSERT_NE(window_, nullptr);
    WSetup(window_, &savedWindow_);
    // The record starts zeroed and gets the page size, the scale and the margins. The scale is 300
    // * 0.013888889, about 4.1667, and comes out as 4.17 in the Windows 95 page matrix.
    record_ = reinterpret_cast<PrintRecordHandle>(AZNewHandleClear(kPrintRecordSize));
    ASSERT_NE(record_, nullptr);
    (*record_)->pageRectPts = kA4Points;
    (*record_)->deviceScale = 300 * 0.013888889f;
    // A quarter inch on both borders is 0.25 * 72 = 18 points. That is the 18 in the portrait
    // matrix, and 805 + 18 gives its 823.
    auto* m = reinterpret_cast<PrintMargins*>(AZNewPtrClear(kPrintMarginsSize));
    m->border[0] = m->border[1] = 0.25f;
    (*record_)->margins = m;
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    path_ = std::string(tmp) + "qxps" + testkit::RunTag() + ".ps";
    // Reading and writing are shared so that Spool() can open the same file through a second
    // handle while the port is still writing to this one.
    spool_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(spool_, INVALID_HANDLE_VALUE);
    // Comes last because the image is built from the window, the spool handle and the print record
    // made above.
    MakeImage(8);
  }
  void TearDown() override {
    // The page is closed first, while its image, spool and print record still exist: closing
    // writes the trailer and sends the spool.
    Close();
    if (image_) (void)IDispose(image_);
    // The handle goes before the delete. It was opened without delete sharing, so DeleteFileA
    // would fail while it is open.
    CloseHandle(spool_);
    DeleteFileA(path_.c_str());
    WDone(savedWindow_);
    WDispose(window_);
    // The record holds the pointer to the margin block, so the block is freed before the record. A
    // test that sets the pointer to null for a while must put it back, or the block is lost here.
    if ((*record_)->margins) AZDisposePtr(reinterpret_cast<Ptr>((*record_)->margins));
    AZDisposeHandle(reinterpret_cast<Handle>(record_));
    (void)PSetHost(nullptr);
    // The last print error, the platform override and the decimal point are process-wide.
    // Resetting them keeps one test's settings from reaching the next.
    PSetLastError(kNoErr);
    ISetForceNonNT(0);
    NumSetDecimalPoint(savedPoint_);
    ISetPort(0, nullptr);
    gCurDrawTable = nullptr;
    DMgrFinish();
    IMgrFinish();
  }

  // Replaces the current image with one of another depth on the same spool. Call it with no page
  // open, since the old image is disposed. The number is zeroed before the new image is made, so
  // that after a failure TearDown does not dispose the old one twice.
  void MakeImage(int32 depth) {
    if (image_) (void)IDispose(image_);
    image_ = 0;
    ASSERT_EQ(INewPSImage(window_, depth, uInt32(uintptr_t(spool_)), &image_, uInt32(uintptr_t(record_))), kNoErr);
  }
  // Reaches the port's private record through the image entry, whose first data word holds a
  // handle to it. The decimal comma test uses this to take the spool away from an open page.
  PSPortRec* PortRec() {
    ImageEntry e{};
    EXPECT_TRUE(IGetEntry(image_, &e));
    return reinterpret_cast<PSPortRec*>(*reinterpret_cast<Handle>(uintptr_t(e.data1)));
  }
  // Starts a page with the page clip written, so that what follows is the call's own text.
  void Open() {
    ASSERT_EQ(IOpen(image_, &port_), kNoErr);
    // Set only after IOpen succeeded, so Close() does not close a page that was not opened.
    open_ = true;
    // The clip is otherwise held back until the first drawing statement. Writing it here keeps
    // `initclip 0 0 558 805 rect clip` out of the text that a test compares.
    PSEmitClip();
    Mark();
  }
  // A page with the black normal pen written, so that what follows is the call's own text.
  void OpenWithBlack() {
    Open();
    (void)DSelectNormPen(kBlack, kBlack);
    // Moves the mark past the pen line, so a following call that needs black at width 1 shows no
    // pen text of its own.
    Mark();
  }
  void Close() {
    // Does nothing when no page is open. Tests can therefore close early to inspect the sent data,
    // and TearDown can call this again.
    if (open_) (void)IClose(image_, &port_);
    open_ = false;
  }
  std::string Spool() const {
    // Opens the file anew at each call, so the file position of the port's own handle is not
    // moved. A file that cannot be opened gives an empty string, which then fails the caller's
    // comparison.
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
  // The mark must not lie beyond the end of the file, or substr throws. A new page or segment
  // starts the spool again from the beginning, so tests that cross such a border look at Spool()
  // or take a new mark.
  std::string Since() const { return Spool().substr(mark_); }
  // The payload of the pass-through calls, each without its count.
  std::string Sent() const {
    std::string s;
    // The first two bytes of a chunk are its length, so dropping them and joining the rest gives
    // back the page as the spool held it.
    for (const std::string& c : gSpy.chunks) s += c.substr(2);
    return s;
  }

  // Member rather than local, because the print code calls through it during the whole test.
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

// Takes the state by value, so a case can pass a temporary and its address can still be handed on.
// The mask names the fields that belong to the pen; the colours given later to DSelectPen serve
// for those left out, as the cases with a width-only pen show.
int32 Pen(uInt32 mask, PenState s) { return DNewPen(-1, mask, &s); }
// The initialisers are positional: foreground, background, pattern, width, mode, style and one
// more. If fields of PenState are reordered, these helpers must follow.
PenState Width(uInt16 w) { return PenState{0, kWhite, {}, w, 0, 0, 0}; }
PenState Styled(uInt32 style) { return PenState{0, kWhite, {}, 1, 0, style, 0}; }
PenState Patterned(std::initializer_list<uInt8> bytes, uInt16 mode) {
  PenState s{kBlack, kWhite, {}, 1, mode, 0, 0};
  // No bound is checked here. The callers pass eight bytes, one for each row of the pattern.
  std::copy(bytes.begin(), bytes.end(), s.pattern);
  return s;
}
// The same bytes as `graypatd` in the prolog, so a fill with this pattern is expected by that name
// and not as hex digits.
const std::initializer_list<uInt8> kGray = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

void Black() { (void)DSelectNormPen(kBlack, kBlack); }
// Takes the horizontal coordinate first, as PostScript text does, while Point stores the vertical
// one first. The swap lets the points in the cases read like the expected output.
Point Pt(int16 h, int16 v) { return Point{v, h}; }

// ---- What each call writes ----

TEST_F(PSPortTest, CallsWriteTheirStatements) {
  // A case is a pair of lambdas without captures, which convert to plain function pointers. What
  // `before` writes falls ahead of the mark, so `text` holds just what `call` adds.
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
         // Black writes the colour, dash, cap and width. White then differs in colour alone, so
         // the second line is just `1 setgray`.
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
         // Selects one pen number twice: the second selection finds the spool already holding this
         // pen and adds nothing.
         const int32 p = Pen(kPenWidth, Width(2));
         (void)DSelectPen(p, kBlack, kWhite);
         (void)DSelectPen(p, kBlack, kWhite);
       },
       "0 setgray [] 0 setdash 1 setlinecap 2 setlinewidth \r"},
      {"a current pen changed", [] {},
       [] {
         // The pen brings its own red, which wins over the black passed to DSelectPen.
         const int32 p = Pen(kPenWidth | kPenFore, PenState{0xFF0000, kWhite, {}, 2, 0, 0, 0});
         (void)DSelectPen(p, kBlack, kWhite);
         // Changing the current pen is written at once and not at the next drawing call. Only the
         // width differs, so the text is `3 setlinewidth`.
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
         // The stroke runs along the middle of the pen, so the frame is pulled in by half the
         // width: top 10, left 20, bottom 50, right 80 become 20.50 10.50 79.50 49.50.
         Rect r = {10, 20, 50, 80};
         (void)DFrameRect(&r);
       },
       "20.50 10.50 79.50 49.50 rect stroke\r"},
      {"a frame at width 3", [] { (void)DSelectPen(Pen(kPenWidth, Width(3)), kBlack, kWhite); },
       [] {
         // The same rectangle with a pen of 3 is pulled in by 1.5, which keeps the thick stroke
         // inside the rectangle's edges.
         Rect r = {10, 20, 50, 80};
         (void)DFrameRect(&r);
       },
       "21.50 11.50 78.50 48.50 rect stroke\r"},
      {"a solid fill", Black,
       [] {
         // A fill takes the edges as they are, without the half-width inset of a frame.
         Rect r = {10, 20, 50, 80};
         (void)DPaintRect(&r);
       },
       "20 10 80 50 rect fill\r"},
      {"a grey pattern fill", [] { (void)DSelectPen(Pen(kPenPattern, Patterned(kGray, kModeCopy)), kBlack, kWhite); },
       [] {
         // A pattern fill carries both colours as values from 0 to 1. The flag after them is true
         // here, in copy mode, so the background is painted too.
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
         // These eight bytes match none of the patterns the prolog names, so they are written as
         // hex. The mode is kModeOr, and the flag turns false: the gaps stay unpainted.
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
         // The count is that of the segments, one less than the points. (10,0) lies inside the
         // straight run to (20,0) and is dropped. The line that follows starts at 20 10, which
         // shows that the polyline leaves the pen on its last point.
         Point p[] = {Pt(0, 0), Pt(10, 0), Pt(20, 0), Pt(20, 10)};
         (void)DPolyLine(p, 3);
         (void)DLineTo(0, 0);
       },
       "0 0[[20 0][20 10]] polyLine\rnewpath 20 10 moveto 0 0 lineto stroke\r"},
      {"a vertical run and a turn back", Black,
       [] {
         // (5,10) is dropped as the middle of a run, but (5,20) stays although it has the same
         // horizontal coordinate as its neighbours: the path turns back there, and without it the
         // outline would reach only down to 15.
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
         // PostScript has no patterned polygon here, so the shape becomes a clip and its bounding
         // box, 0 0 20 10, is filled. The gsave and grestore pair takes the clip away again.
         Point p[] = {Pt(0, 0), Pt(10, 0), Pt(20, 0), Pt(20, 10)};
         (void)DPaintPoly(p, 3, 0);
       },
       "gsave 0 0[[20 0][20 10]] clipPoly\r0 0 20 10 [0.00 0.00 0.00][1.00 1.00 1.00] true graypatd fillpat grestore\r"},
      // Round rectangles, ovals and arcs.
      {"a round rectangle whose oval is wider", Black,
       [] {
         // The oval is wider than the rectangle, so its horizontal radius is limited to half the
         // inset width: 39 / 2 = 19.5. Both top corners then meet at 20.00 and the straight part
         // has no length. Control points lie 0.6 of the radius from the corner's end: 20 - 0.6 *
         // 19.5 = 8.30, and 5.5 - 0.6 * 5 = 2.50.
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
         // An oval of 5 gives a radius of 2.5, so the curve runs from 3.00 to 0.50. The clip path
         // is inset by half a pixel, while the fill behind it covers the whole box, 0 0 11 11.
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
         // Centre and radii come from the box, 40 wide and 20 high: 20 and 10. The fill uses the
         // full radii, the frame takes off half a pen width and gets 19.50 and 9.50.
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
         // Angles arrive counted from the top, so 90 is subtracted for PostScript, which counts
         // from the right: start 90 with extent -90 runs from 0 to -90. A negative extent picks
         // the `arcn` procedures. Painted arcs use the full radii 100 and 50, framed ones 99.50
         // and 49.50.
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
         // As with polygons, the arc becomes a clip and the box of the whole oval is filled with
         // the pattern. A frame passes half its pen width, 0.50, so that the clip can be a band
         // around the arc.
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
         // Grey-out brings its own colour and must not disturb the pen, so the text ends by
         // setting the earlier black again.
         Rect r = {0, 0, 10, 10};
         (void)DGrayOutRect(&r, 0xFF0000);
       },
       "%GrayOutRect\r1.0000 0.0000 0.0000 setrgbcolor \r"
       "0 0 10 10 [1.00 0.00 0.00][0.00 0.00 0.00] false graypatd fillpat\r0 setgray \r"},
      // The clip is written before the next statement, and only when it changed.
      {"a clip inside the last one", Black,
       [] {
         // In PostScript `clip` can only shrink the current region. Going from outer to inner
         // needs one more `rect clip`, but going back to outer has to begin with `initclip`. The
         // repeated fill shows that an unchanged clip is not written again.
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
         // The offset is scaled: 10 * 0.5 = 5.0 across and 20 * 0.5 = 10.0 down. The page clip is
         // then given in section units: left -10, top -20, right 558 / 0.5 - 10 = 1106, bottom 805
         // / 0.5 - 20 = 1590.
         PSBeginSection(0.5f, 20, 10);
         Rect r = {0, 0, 10, 10};
         (void)DPaintRect(&r);
         // The section's grestore changes the coordinate system again, so the next fill first
         // writes the page clip in plain page units.
         PSEndSection();
         (void)DPaintRect(&r);
       },
       "gsave 5.0 10.0 translate 0.5000 0.5000 scale  % scale this section\r"
       "initclip -10 -20 1106 1590 rect clip\r0 0 10 10 rect fill\rgrestore   % reset the section scale\r"
       "initclip 0 0 558 805 rect clip\r0 0 10 10 rect fill\r"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A page for each case: a fresh page has no pen, font or clip written yet, so no case depends
    // on the one before it.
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
  // The height alternates between 0 and 7, so no point lies on a straight run and none may be
  // dropped. The 199 points after the first, up to 597 across, must come out in one statement
  // without a break.
  for (int16 i = 0; i < 200; ++i) {
    zigzag.push_back(Pt(int16(i * 3), int16(i % 2 ? 7 : 0)));
    if (i > 0) expected.append("[").append(std::to_string(i * 3)).append(i % 2 ? " 7]" : " 0]");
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
    // Asked through the current drawing table, as the draw manager does it. The answer must be the
    // print record's page in points, whatever the depth.
    EXPECT_EQ(gCurDrawTable->procs.portBounds(&r), 0);
    EXPECT_TRUE(RectEqual(&r, &kA4Points));
    Close();
  }
}

// On a black-and-white port a pen takes the colours it is selected with, and gets its own back
// on a colour port.
TEST_F(PSPortTest, BlackAndWhiteSubstitution) {
  // Owns a colour, 0x336699, that a one-bit page cannot show. The test follows what happens to it
  // on both kinds of port.
  const int32 pen = Pen(kPenFore, PenState{0x336699, kWhite, {}, 1, 0, 0, 0});
  MakeImage(1);
  Open();
  Mark();
  (void)DSelectNormPen(0x336699, kWhite);
  (void)DSelectPen(pen, kBlack, kWhite);
  (void)DSelectPen(pen, kBlack, kWhite);
  // The normal pen becomes white, its second argument, and the coloured pen black, the first
  // colour passed to DSelectPen. The repeated selection adds nothing, so the replaced colour also
  // counts as already written.
  EXPECT_EQ(Since(), "1 setgray [] 0 setdash 1 setlinecap 1 setlinewidth \r0 setgray \r");
  PenState s{};
  ASSERT_EQ(DGetPenState(pen, kPenFore, &s), kNoErr);
  // The substitution is visible in the pen's own state and not just in the output. Selecting the
  // pen on the colour port below must therefore bring 0x336699 back.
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
  // Created after Black(), so the two lines it is expected to hold come from the two refused
  // selections.
  testkit::DebugCapture debug;
  (void)DSelectPen(DPenCount() + 3, kBlack, kWhite);
  (void)DSelectPen(0, kBlack, kWhite);
  EXPECT_EQ(Since(), "");
  // A refused selection leaves no current pen, while the record of what the spool holds is kept
  // apart from it. The two must not be merged, as the check that follows relies on the difference.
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
  // Gives the text from `from` up to, but not including, `to`, and an empty string when one of
  // them is missing.
  const size_t a = s.find(from);
  if (a == std::string::npos) return "";
  const size_t b = s.find(to, a);
  return b == std::string::npos ? "" : s.substr(a, b - a);
}

TEST_F(PSPortTest, PrologInItsOrder) {
  Open();
  // Read before the page is closed, so the trailer is not yet part of the text and the clip can be
  // checked as its end.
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
    // The search starts where the last piece ended, so a piece that exists but stands too early
    // counts as missing. This checks the order and still leaves the procedure bodies between the
    // pieces free to change.
    const size_t found = p.find(piece, at);
    ASSERT_NE(found, std::string::npos);
    // The first piece must sit at the very start: a printer recognises the job by its `%!` bytes.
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
  // With margins, the border is added to the page edges. Landscape 805 by 558 gives 558 + 18 = 576
  // and 805 + 18 = 823. Without a margin block the border is 36 points, so portrait gives 36 and
  // 805 + 36 = 841.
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
    // Taken away for this page and put back at the end of the loop, because the record owns the
    // block and TearDown frees it from there.
    if (!c.margins) (*record_)->margins = nullptr;
    ISetForceNonNT(c.nt ? 0 : 1);
    // The matrix is written while the page opens, so the page size, margins and platform override
    // must be set before this call.
    Open();
    const std::string p = Spool();
    EXPECT_NE(p.find(c.line), std::string::npos) << p.substr(0, 400);
    EXPECT_EQ(p.find("mat_df") != std::string::npos, c.nt);
    Close();
    // The trailer uses `matrixequal`, which the prolog defines in its NT form only, so both must
    // appear or be absent together.
    EXPECT_EQ(Sent().find("matrixequal{showpage}if") != std::string::npos, c.nt);
    // Sent() joins what was recorded so far. Without this, the trailer of an NT page would still
    // be found in the Windows 95 case.
    gSpy.chunks.clear();
    (*record_)->margins = m;
  }
}

// ---- Sending the page ----

TEST_F(PSPortTest, PagesGoInChunksWithTheirCounts) {
  const std::string kEnd = "matrixequal{showpage}if\rrestore\rend\r";
  Open();
  const std::string prolog = Spool();
  // Fills the page to exactly 70000 bytes, the trailer included. Split at 32000 this gives 32000,
  // 32000 and 6000, and two count bytes make each chunk 32002, 32002 and 6002 long.
  const size_t filler = 70000 - prolog.size() - kEnd.size();
  // A line of 100 bytes: a percent sign, 98 letters and CR. It is a PostScript comment, so the
  // filler would draw nothing. The last line is cut to hit the exact size.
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
    // The count is stored low byte first and leaves out its own two bytes: 32000 is 0x7D00, so the
    // chunk begins 00 7D.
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
  // A page with nothing drawn is still a whole program: prolog, clip and trailer, small enough for
  // one chunk.
  EXPECT_EQ(Sent(), prolog + "matrixequal{showpage}if\rrestore\rend\r");
  Open();
  Black();
  Close();
  ASSERT_EQ(gSpy.chunks.size(), 2u);
  // The second page repeats the prolog byte for byte and then the full pen line. Nothing may be
  // carried over from the first page, since its trailer ran `restore` and `end`.
  EXPECT_EQ(gSpy.chunks[1].substr(2), prolog + "0 setgray [] 0 setdash 1 setlinecap 1 setlinewidth \r"
                                                   "matrixequal{showpage}if\rrestore\rend\r");
  EXPECT_EQ(gSpy.startPages, 2);
  EXPECT_EQ(gSpy.endPages, 2);
}

TEST_F(PSPortTest, ARefusedPassThroughStopsThePage) {
  gSpy.refuseEscape = true;
  testkit::DebugCapture debug;
  Open();
  // 800 lines of 59 bytes are 47200, more than the 32000 of one chunk, so at least a second chunk
  // would follow if the first were accepted.
  for (int i = 0; i < 800; ++i) PSWriteString("% a line of some length to fill the spool beyond one chunk\r");
  Close();
  // The loop stops at the first refusal, but the page is still ended, as the end-page count below
  // shows.
  EXPECT_EQ(gSpy.chunks.size(), 1u);
  EXPECT_EQ(PLastError(), kErrPrintDriver);
  EXPECT_EQ(gSpy.endPages, 1);
  bool reported = false;
  // `rfind` with position 0 looks at the start of the line alone, so this is a prefix test.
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
  // The second argument asks for the segment to be sent with the page carried on. The section is
  // still open at this point and has to be closed inside the first segment.
  PSClose(reinterpret_cast<File>(spool_), 1);
  ASSERT_EQ(gSpy.chunks.size(), 1u);
  // The open section's grestore comes before `restore`, so the sent segment is balanced. The clip
  // and pen it had set are lost with it.
  EXPECT_NE(gSpy.chunks[0].find("rect fill\rgrestore   % reset the section scale\rmatrixequal{showpage}if\rrestore\r"),
            std::string::npos);
  Black();
  (void)DPaintRect(&r);
  const std::string s = Spool();
  EXPECT_EQ(s.rfind("%!PS-Adobe-3.0\r", 0), 0u);
  // Skips the 23 bytes of the searched text itself, the last line of the prolog.
  const std::string tail = s.substr(s.find("setstrokeadjust}if }if\r") + 23);
  EXPECT_EQ(tail,
            "gsave 5.0 10.0 translate 0.5000 0.5000 scale  % scale this section\r"
            "0 setgray [] 0 setdash 1 setlinecap 1 setlinewidth \rinitclip -10 -20 1106 1590 rect clip\r"
            "0 0 10 10 rect fill\r");
  // Carrying on started a second page at the driver without ending the first through the end-page
  // call. That call is made once, when the page is finally closed.
  EXPECT_EQ(gSpy.startPages, 2);
  PSEndSection();
  Close();
  EXPECT_EQ(gSpy.endPages, 1);
}

// The decimal comma of the support manager and of the C run-time changes no byte, and the
// support manager's comma is back after the page, a spool error included.
TEST_F(PSPortTest, DecimalCommaChangesNothing) {
  // Picks calls that write fractions: colour parts, half-pixel insets, curve points, arc radii and
  // the section scale. A comma in one of them would be a PostScript syntax error.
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
  // Copied into a string at once, because a later setlocale call may overwrite the buffer that its
  // pointer refers to.
  const std::string before = setlocale(LC_NUMERIC, nullptr);
  // Locale names differ between C run-times, so three are tried. A name that is not known gives
  // null and leaves the locale as it was.
  const char* comma = setlocale(LC_NUMERIC, "German_Germany.1252");
  if (!comma) comma = setlocale(LC_NUMERIC, "de-DE");
  if (!comma) comma = setlocale(LC_NUMERIC, "German");
  ASSERT_NE(comma, nullptr);
  // Proves that the C run-time really prints a comma now. Without it the comparison below would
  // pass even if the locale had not changed.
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
  // With no spool file in the record, the flush at the page end cannot find the file's size or
  // position. The page must still be closed in order and give the comma back.
  PortRec()->spoolFile = 0;
  Close();
  EXPECT_EQ(PLastError(), kErrPrintGeneric);
  EXPECT_EQ(NumDecimalPoint(), ',');
  PSetLastError(kNoErr);
  const int starts = gSpy.startPages;
  // Opened directly, not through Open(), which would also write the clip. IOpen itself reports no
  // error here; the failure shows in the print error, and no page is started at the driver.
  ASSERT_EQ(IOpen(image_, &port_), kNoErr);
  open_ = true;
  EXPECT_EQ(PLastError(), kErrPrintGeneric);
  EXPECT_EQ(gSpy.startPages, starts);
  EXPECT_EQ(NumDecimalPoint(), ',');
  Close();
  setlocale(LC_NUMERIC, before.c_str());
  // The messages must turn up in this order: the first from the page end, the second from the next
  // page's start. Other lines in between are ignored.
  std::vector<std::string> want = {"PSFlushFileToPrinter: FGetEOF &/or FMSeek error", "PSFlushFileToPrinter: FGetEOF error"};
  size_t seen = 0;
  for (const std::string& l : debug.Lines())
    if (seen < want.size() && l.rfind(want[seen], 0) == 0) ++seen;
  EXPECT_EQ(seen, want.size());
}

// ---- Text and images ----

std::vector<uInt8> PName(const std::string& s) {
  // One length byte, then the characters without a closing zero. The length must fit in a byte, so
  // names are limited to 255 characters.
  std::vector<uInt8> v(s.size() + 1);
  v[0] = uInt8(s.size());
  std::copy(s.begin(), s.end(), v.begin() + 1);
  return v;
}

// Fonts made by a test, released at its end.
class Fonts {
 public:
  ~Fonts() {
    for (FontNumber f : made_) TDisposeFont(f);
  }
  FontNumber Make(const std::string& face, int32 size, int32 style = 0, int32 weight = 0) {
    // The temporary name lives until the end of this statement, which covers the call.
    const FontNumber f = TNewFont(PName(face).data(), size, style, weight);
    EXPECT_NE(TFontEntry(f), nullptr) << face;
    made_.push_back(f);
    return f;
  }

 private:
  std::vector<FontNumber> made_;
};

// The width the screen gives the characters in the font: what the port stretches a run to.
int32 ScreenExtent(FontNumber font, const std::string& text) {
  const FontEntry* e = TFontEntry(font);
  // Measures on the main window's screen device and not on the printer, since the run is stretched
  // on paper to the width it has on screen.
  HWND frame = static_cast<HWND>(WGetMainFrameHost());
  HDC dc = GetDC(frame);
  HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(e->hostFont));
  SIZE sz{};
  GetTextExtentPoint32A(dc, text.data(), int(text.size()), &sz);
  // The old font is selected back before the device context is released, so the context does not
  // keep hold of a font that the test disposes later.
  SelectObject(dc, old);
  ReleaseDC(frame, dc);
  return sz.cx;
}

// The drawText statement of a run: text already escaped; the numbers after the box.
std::string DrawText(const std::string& text, FontNumber font, int32 width, int32 left, int32 top, int32 right,
                     int32 bottom, int32 clip, int32 just) {
  const FontEntry* e = TFontEntry(font);
  // The line height is ascent plus descent. It is written twice, without and with the leading, and
  // the ascent follows on its own.
  const int32 hs = e->ascent + e->descent;
  // The width is multiplied by the point size: a run 10 pixels wide at size 12 gives 120. The last
  // numbers are the box, the clip flag, five style bits and the alignment.
  return "(" + text + ") " + std::to_string(width * e->size) + " " + std::to_string(e->size) + " " +
         std::to_string(hs) + " " + std::to_string(hs + e->leading) + " " + std::to_string(e->ascent) + " " +
         std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " + std::to_string(bottom) +
         " " + std::to_string(clip) + " " + std::to_string(e->style & 0x1F) + " " + std::to_string(just) +
         " drawText\r";
}
const uInt8* U(const char* s) { return reinterpret_cast<const uInt8*>(s); }
// The text calls take a pointer to writable text. This is sound for a literal only while the
// callee does not write into it.
uInt8* MU(const char* s) { return const_cast<uInt8*>(U(s)); }

TEST_F(PSPortTest, FontsAreDefinedByTheirPostScriptNames) {
  Fonts fonts;
  // The expected line shows how a name is built: base face, then bold and slant, then `-ISO` for a
  // re-encoded font. The parentheses hold a suffix for outline fonts, `-Outline14` at size 14, and
  // are empty otherwise. System and MS Serif give bold names even with weight 0.
  static const struct Case {
    const char* face;
    int32 size, style, weight;
    bool notReencoded;
    const char* line;
  } kCases[] = {
      {"Arial", 12, kStyleItalic, 1000, false, "/Helvetica-BoldOblique-ISO () 12 AssignFont\r"},
      {"Quarvex Nonesuch", 12, 0, 0, false, "/Helvetica-ISO () 12 AssignFont\r"},
      {"Times New Roman", 12, 0, 0, false, "/Times-Roman-ISO () 12 AssignFont\r"},
      {"Courier New", 12, 0, 1000, false, "/Courier-Bold-ISO () 12 AssignFont\r"},
      {"System", 12, kStyleItalic, 0, false, "/Helvetica-BoldOblique-ISO () 12 AssignFont\r"},
      {"MS Serif", 12, 0, 0, false, "/Times-Bold-ISO () 12 AssignFont\r"},
      {"Monaco", 10, kStyleItalic, 1000, false, "/Courier-BoldOblique-ISO () 10 AssignFont\r"},
      {"Zapf Chancery", 12, 0, 1000, false, "/ZapfChancery-MediumItalic-ISO () 12 AssignFont\r"},
      {"Arial", 14, kStyleOutline, 0, false, "/Helvetica-ISO (-Outline14) 14 AssignFont\r"},
      {"Arial", 12, 0, 0, true, "/Helvetica () 12 AssignFont\r"},
      // A face name never reaches the page: only the table's names do.
      {"Arial) pop (", 12, 0, 0, false, "/Helvetica-ISO () 12 AssignFont\r"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.face);
    const FontNumber f = fonts.Make(c.face, c.size, c.style, c.weight);
    FontEntry* e = TFontEntry(f);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->size, c.size);
    // The flag is set in the shared font entry, so it is put back after the line is compared.
    const uInt8 savedFlags = e->measureFlags;
    if (c.notReencoded) e->measureFlags |= kMeasureNotAnsi;
    Open();
    PSAssignFont(f);
    EXPECT_EQ(Since(), c.line);
    e->measureFlags = savedFlags;
    Close();
  }
}

TEST_F(PSPortTest, StandardFontsGoByTheirRealFaces) {
  Fonts fonts;
  for (int32 k : {kStdAppFont, kStdSystemFont, kStdDialogFont}) {
    SCOPED_TRACE(k);
    const FontNumber f = StandardFontNumbers[k];
    const FontEntry* e = TFontEntry(f);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ((*e->name)[0], 1);
    // A standard font is stored under a single digit instead of a face name. Looking up that digit
    // as a face would miss, so the port has to ask for the real name first.
    ASSERT_EQ((*e->name)[1], '0' + k);
    // Large enough for the longest length-prefixed string: one length byte and 255 characters.
    uInt8 real[256];
    GetRealName(f, real);
    // A second font with the real face and the same size, style and weight. It gets a page of its
    // own, or the font cache would suppress the second line.
    const FontNumber named =
        fonts.Make(std::string(reinterpret_cast<char*>(real + 1), real[0]), e->size, e->style & 0x1F, e->weight);
    Open();
    PSAssignFont(named);
    const std::string want = Since();
    Close();
    Open();
    PSAssignFont(f);
    EXPECT_EQ(Since(), want);
    Close();
  }
}

// A font is written once while the page holds it; another font or a new page writes it again.
TEST_F(PSPortTest, TheFontCacheWritesAFontOnce) {
  Fonts fonts;
  const FontNumber a = fonts.Make("Arial", 12), t = fonts.Make("Times New Roman", 12);
  Open();
  PSAssignFont(a);
  PSAssignFont(a);
  PSAssignFont(t);
  PSAssignFont(a);
  // The cache remembers the last font alone: the repeated one is left out, but going back to Arial
  // after Times writes it again.
  EXPECT_EQ(Since(),
            "/Helvetica-ISO () 12 AssignFont\r/Times-Roman-ISO () 12 AssignFont\r"
            "/Helvetica-ISO () 12 AssignFont\r");
  Close();
  Open();
  PSAssignFont(a);
  EXPECT_EQ(Since(), "/Helvetica-ISO () 12 AssignFont\r");
}

TEST_F(PSPortTest, EscapedTextIsAStringOperand) {
  // Parentheses and backslashes get a backslash, a tab becomes a space, and bytes from 0x80 up
  // turn into three octal digits: 0xE9 is 351. CR and LF pass unchanged. The long case shows that
  // text cannot close its string and run as PostScript.
  static const struct Case {
    std::string in, out;
  } kCases[] = {
      {"(a)", "\\(a\\)"},
      {"\\", "\\\\"},
      {"a\tb", "a b"},
      {"\xE9t\xE9", "\\351t\\351"},
      {"\x80\xFF", "\\200\\377"},
      {") show 1 0 0 setrgbcolor clippath fill (", "\\) show 1 0 0 setrgbcolor clippath fill \\("},
      {"%!PS\r\n", "%!PS\r\n"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    int32 n = int32(c.in.size());
    // The length goes in and comes back through the same variable. Empty text still gives a block,
    // of length 0, and the caller frees the result in each case.
    char* out = PSEscapeText(U(c.in.c_str()), &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, size_t(n)), c.out);
    EXPECT_EQ(n, int32(c.out.size()));
    AZDisposePtr(reinterpret_cast<Ptr>(out));
  }
}

TEST_F(PSPortTest, TextBoxesWriteDrawText) {
  Fonts fonts;
  const FontNumber arial = fonts.Make("Arial", 12), italic = fonts.Make("Arial", 12, kStyleItalic);
  Rect box = {10, 20, 30, 120};
  const std::string fontLine = "/Helvetica-ISO () 12 AssignFont\r";
  // Measured at run time, because the width depends on the fonts of the machine. This is why the
  // table below is not static.
  const int32 hi = ScreenExtent(arial, "Hi");
  struct Case {
    const char* what;
    uInt32 mode;
    const char* text;
    FontNumber font;
    RGBColor fore, back;
    std::string want;
  };
  // The box is 100 wide, so the long label sets the clip flag, and italic sets it even for a short
  // text. The alignment numbers 0, 16 and 32 are the `tLeft`, `tRight` and `tCenter` of the
  // prolog.
  const Case kCases[] = {
      {"left", 0, "Hi", arial, kBlack, kTransparent, fontLine + DrawText("Hi", arial, hi, 20, 10, 120, 30, 0, 0)},
      {"kind 8 left gets a pixel more", 8, "Hi", arial, kBlack, kTransparent,
       fontLine + DrawText("Hi", arial, hi + 1, 20, 10, 120, 30, 0, 0)},
      {"kind 8 right does not", 8 | kTModeRight, "Hi", arial, kBlack, kTransparent,
       fontLine + DrawText("Hi", arial, hi, 20, 10, 120, 30, 0, 16)},
      {"centred", kTModeCenter, "Hi", arial, kBlack, kTransparent,
       fontLine + DrawText("Hi", arial, hi, 20, 10, 120, 30, 0, 32)},
      {"the background first", 0, "Hi", arial, kBlack, 0x336699,
       "0.2000 0.4000 0.6000 setrgbcolor \r20 10 120 30 rect fill\r0 setgray \r" + fontLine +
           DrawText("Hi", arial, hi, 20, 10, 120, 30, 0, 0)},
      {"disabled on 0xCCCCCC is black", kTModeDisabled, "Hi", arial, 0x336699, 0xCCCCCC,
       "0.8000 0.8000 0.8000 setrgbcolor \r20 10 120 30 rect fill\r0 setgray \r" + fontLine +
           DrawText("Hi", arial, hi, 20, 10, 120, 30, 0, 0)},
      {"disabled over nothing is black", kTModeDisabled, "Hi", arial, 0x336699, kTransparent,
       fontLine + DrawText("Hi", arial, hi, 20, 10, 120, 30, 0, 0)},
      {"disabled on white is grey", kTModeDisabled, "Hi", arial, 0x336699, kWhite,
       "1 setgray \r20 10 120 30 rect fill\r0.8000 0.8000 0.8000 setrgbcolor \r" + fontLine +
           DrawText("Hi", arial, hi, 20, 10, 120, 30, 0, 0)},
      {"italic clips", 0, "Hi", italic, kBlack, kTransparent,
       "/Helvetica-Oblique-ISO () 12 AssignFont\r" +
           DrawText("Hi", italic, ScreenExtent(italic, "Hi"), 20, 10, 120, 30, 1, 0)},
      {"wider than the box clips", 0, "Hi there, a long label", arial, kBlack, kTransparent,
       fontLine + DrawText("Hi there, a long label", arial, ScreenExtent(arial, "Hi there, a long label"), 20, 10, 120,
                           30, 1, 0)},
      {"escaped", 0, "(\xE9)", arial, kBlack, kTransparent,
       fontLine + DrawText("\\(\\351\\)", arial, ScreenExtent(arial, "(\xE9)"), 20, 10, 120, 30, 0, 0)},
      {"a transparent text writes nothing", 0, "Hi", arial, kTransparent, kTransparent, ""},
      {"length 0 paints only the background", 0, "", arial, kBlack, kWhite,
       "1 setgray \r20 10 120 30 rect fill\r0 setgray \r"},
      {"one zero character likewise", 0, "\0", arial, kBlack, kTransparent, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Black is already in the spool, so the cases show a colour line only where the background or
    // the disabled grey changes it.
    OpenWithBlack();
    // strlen gives 0 for both empty texts, so the case with one zero character is picked out by
    // its name and gets the length 1.
    const uInt32 n =
        c.text[0] == 0 && std::strcmp(c.what, "one zero character likewise") == 0 ? 1 : uInt32(std::strlen(c.text));
    (void)TBox(&box, c.mode, MU(c.text), n, c.font, c.fore, c.back, kBlack, kWhite);
    EXPECT_EQ(Since(), c.want);
    Close();
  }
}

// Converted text (a password) is escaped after the conversion; a long text comes in pieces of
// at most 200 characters that never split an escape.
TEST_F(PSPortTest, LongAndConvertedTextsStayOneString) {
  Fonts fonts;
  const FontNumber arial = fonts.Make("Arial", 12);
  Rect box = {10, 20, 30, 120};
  OpenWithBlack();
  (void)TBox(&box, kTModePassword, MU("(x)"), 3, arial, kBlack, kTransparent, kBlack, kWhite);
  // The parentheses are gone before escaping starts, so three stars come out and no backslash.
  EXPECT_EQ(Since(), "/Helvetica-ISO () 12 AssignFont\r" +
                         DrawText("***", arial, ScreenExtent(arial, "***"), 20, 10, 120, 30, 0, 0));
  Mark();
  // Escaped, this is 199 + 8 + 600 = 807 characters. The first piece has to stop at 199, because a
  // four-character escape would reach 203. The remaining 608 do not fit in three pieces of 200, so
  // five pieces are expected.
  std::string text(199, 'a');
  text += "\xE9\xE9";  // the first escape would end past 200
  text += std::string(300, ')');
  (void)TBox(&box, 0, MU(text.c_str()), uInt32(text.size()), arial, kBlack, kTransparent, kBlack, kWhite);
  const std::string s = Since();
  ASSERT_EQ(s.rfind("(", 0), 0u);
  // Searches near the end of the statement, so that the closing parenthesis of the string is found
  // after all the escaped ones.
  const std::string body = s.substr(1, s.find(") ", s.size() - 80) - 1);
  std::vector<std::string> pieces;
  for (size_t at = 0;;) {
    // A backslash followed by CR continues a PostScript string on the next line and adds no
    // character, so the pieces are joined here without it.
    const size_t cut = body.find("\\\r", at);
    pieces.push_back(body.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    if (cut == std::string::npos) break;
    at = cut + 2;
  }
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], std::string(199, 'a'));
  EXPECT_EQ(pieces[1].substr(0, 8), "\\351\\351");
  std::string joined;
  for (const std::string& p : pieces) {
    EXPECT_LE(p.size(), 200u);
    joined += p;
  }
  EXPECT_EQ(
      joined, std::string(199, 'a') + "\\351\\351" + [] {
        std::string r;
        for (int i = 0; i < 300; ++i) r += "\\)";
        return r;
      }());
}

// Memory short while escaping: that run is left out and the page's print error is 33.
TEST_F(PSPortTest, NoMemoryToEscapeLeavesTheRunOut) {
  Fonts fonts;
  const FontNumber arial = fonts.Make("Arial", 12);
  Rect box = {10, 20, 30, 120};
  bool failed = false;
  // The failing allocation is moved from the first to the fourth, so the test need not know which
  // one the escaping makes. At least one of them must hit it.
  for (int32 n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    PSetLastError(kNoErr);
    Open();
    Black();
    // The font is written ahead of the mark, so the compared text is the run alone or nothing.
    PSAssignFont(arial);
    Mark();
    MemFailNthAllocation(n);
    (void)TBox(&box, 0, MU("(Hi)"), 4, arial, kBlack, kTransparent, kBlack, kWhite);
    // Switched off before the spool is read, so the failure stays with the text call.
    MemFailNthAllocation(0);
    const std::string s = Since();
    if (PNotedError() == kErrPrintMemory) {
      failed = true;
      EXPECT_EQ(s, "");
    } else {
      // When the failure does not reach the escaping, the run must be complete: a partly written
      // string would break the rest of the page.
      EXPECT_EQ(s, DrawText("\\(Hi\\)", arial, ScreenExtent(arial, "(Hi)"), 20, 10, 120, 30, 0, 0));
    }
    PSetLastError(kNoErr);
    Close();
  }
  EXPECT_TRUE(failed);
}

TextRecord NewText(const char* text, Rect frame, uInt32 mode, FontNumber font) {
  return TNew(&frame, mode, U(text), uInt32(std::strlen(text)), font, kBlack, kTransparent);
}

TEST_F(PSPortTest, TextRecordsDrawLineByLine) {
  Fonts fonts;
  const FontNumber arial = fonts.Make("Arial", 12), bold = fonts.Make("Arial", 12, 0, 1000);
  const FontEntry* e = TFontEntry(arial);
  Rect frame = {10, 20, 60, 220};
  // A single line is one text box.
  TextRecord one = NewText("Single", frame, 0, arial);
  OpenWithBlack();
  (void)TDraw(one);
  const std::string viaDraw = Since();
  Close();
  OpenWithBlack();
  (void)TBox(&frame, 8, MU("Single"), 6, arial, kBlack, kTransparent, kBlack, kWhite);
  // Drawing the record gives the same bytes as a box of kind 8, including the extra pixel of width
  // that kind gives left-aligned text.
  EXPECT_EQ(viaDraw, Since());
  EXPECT_NE(viaDraw.find("(Single) "), std::string::npos);
  Close();
  TDispose(one);

  // Two style runs: two statements, the second where the first one's screen width ends.
  TextRecord two = NewText("abcdef", frame, 1, arial);
  // Makes the last three characters bold and then collapses the selection, leaving two style runs:
  // `abc` and `def`.
  TSetSelection(two, 3, 6);
  TSetFont(two, bold, kFontMaskWeight, 0);
  TSetSelection(two, 0, 0);
  ASSERT_EQ(reinterpret_cast<TextRecordData*>(*two)->runCount, 2u);
  OpenWithBlack();
  (void)TDraw(two);
  // Read after the draw, so that the positions are those of the layout that was printed.
  const TextRecordData* d = reinterpret_cast<TextRecordData*>(*two);
  const int32 left = d->bounds.left, top = d->bounds.top;
  // The line table starts behind its own header in the layout block, and the runs start behind the
  // record's header; both are reached by offset.
  const int32 lineAscent = reinterpret_cast<TextLine*>(*d->layout + sizeof(TLineTableHdr))[0].ascent;
  const FontEntry* b = TFontEntry(reinterpret_cast<TextRun*>(*two + kTextHeaderSize)[1].font);
  const int32 w1 = ScreenExtent(arial, "abc");
  // Both runs stand on one baseline: the top of each is moved down by the line's ascent less the
  // ascent of its own font.
  const std::string want =
      "/Helvetica-ISO () 12 AssignFont\r" +
      DrawText("abc", arial, w1, left, top + lineAscent - e->ascent, d->bounds.right, d->bounds.bottom, 0, 0) +
      "/Helvetica-Bold-ISO () 12 AssignFont\r" +
      DrawText("def", reinterpret_cast<TextRun*>(*two + kTextHeaderSize)[1].font,
               ScreenExtent(reinterpret_cast<TextRun*>(*two + kTextHeaderSize)[1].font, "def"), left + w1,
               top + lineAscent - b->ascent, d->bounds.right, d->bounds.bottom, 0, 0);
  EXPECT_EQ(Since(), want);
  Close();
  TDispose(two);

  // Scrolled text: each line in its band's clip, the pen written again after it.
  TextRecord lines = NewText("one\rtwo\rthree\rfour", Rect{10, 20, 30, 220}, 1, arial);
  // The lines must be laid out before the text area is moved, since the draw and the checks below
  // use their heights.
  TUpdateTextLayout(lines);
  // Scrolled down by 5 pixels: the text area moves up.
  reinterpret_cast<TextRecordData*>(*lines)->bounds.top -= 5;
  // Both edges move by the same 5 pixels, so the text area keeps its height while the frame stays
  // where it was.
  reinterpret_cast<TextRecordData*>(*lines)->bounds.bottom -= 5;
  OpenWithBlack();
  (void)TDraw(lines);
  // Lines 11 pixels high from 5: the first cut at the frame's top, the second inside, the third
  // cut at its bottom, the fourth below it.
  const TextLine* l =
      reinterpret_cast<TextLine*>(*reinterpret_cast<TextRecordData*>(*lines)->layout + sizeof(TLineTableHdr));
  // With lines of 11 pixels the second starts at 16 and the third at 27, ending at 38, beyond the
  // frame's bottom at 30. The two assertions below stop the test if the font's height does not
  // give this picture.
  const int32 second = 5 + l[0].height, third = second + l[1].height;
  ASSERT_LT(third, 30);
  ASSERT_GE(third + l[2].height, 30);
  const std::string s = Since();
  const std::string first =
      "gsave 20 10 220 " + std::to_string(second) + " rect clip\r/Helvetica-ISO () 12 AssignFont\r(one) ";
  EXPECT_EQ(s.rfind(first, 0), 0u) << s;
  // The second line lies wholly inside the frame and gets no clip. The grestore before it brought
  // back an older graphics state, so the pen is written again, but the font line is not.
  EXPECT_NE(s.find("grestore\r0 setgray [] 0 setdash 1 setlinecap 1 setlinewidth \r(two) "), std::string::npos) << s;
  EXPECT_NE(s.find("gsave 20 " + std::to_string(third) + " 220 30 rect clip\r(three) "), std::string::npos) << s;
  EXPECT_EQ(s.find("(four)"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 9), "grestore\r");
  Close();
  TDispose(lines);
}

// A wrapping text box goes through a temporary text record, line by line.
TEST_F(PSPortTest, AWrappingTextBoxDrawsItsLines) {
  Fonts fonts;
  const FontNumber arial = fonts.Make("Arial", 12);
  // Only 50 pixels wide, too narrow for the three words on one line.
  Rect box = {10, 20, 100, 70};
  OpenWithBlack();
  (void)TBox(&box, 1, MU("alpha beta gamma"), 16, arial, kBlack, kTransparent, kBlack, kWhite);
  const std::string s = Since();
  // Two lines or more, one below the other, holding the whole text.
  std::string joined;
  std::vector<int32> tops;
  for (size_t at = 0; (at = s.find("\r(", at)) != std::string::npos; ++at) {
    const size_t close = s.find(") ", at);
    joined += s.substr(at + 2, close - at - 2);
    std::vector<int32> numbers;
    // Reads the first seven numbers behind the string: scaled width, size, two heights, ascent,
    // left and top. Index 6 is therefore the top of the line.
    for (size_t k = close + 2; numbers.size() < 7; ++k) {
      numbers.push_back(std::atoi(s.c_str() + k));
      k = s.find(' ', k);
    }
    tops.push_back(numbers[6]);
  }
  // The blanks at the line breaks must be there too: a wrapped line keeps its trailing blank in
  // its string.
  EXPECT_EQ(joined, "alpha beta gamma") << s;
  ASSERT_GE(tops.size(), 2u) << s;
  for (size_t i = 1; i < tops.size(); ++i) EXPECT_GT(tops[i], tops[i - 1]);
  Close();
  // Modes it cannot draw and an absent record are internal failures, and write nothing.
  const struct {
    const char* what;
    void (*call)(Rect*, FontNumber);
  } kRefused[] = {
      {"layout kind 3",
       [](Rect* r, FontNumber f) { (void)TBox(r, 3, MU("x"), 1, f, kBlack, kTransparent, kBlack, kWhite); }},
      {"a low byte of 64",
       [](Rect* r, FontNumber f) { (void)TBox(r, 0x40, MU("x"), 1, f, kBlack, kTransparent, kBlack, kWhite); }},
      {"no record", [](Rect*, FontNumber) { (void)TDraw(nullptr); }},
  };
  Open();
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that exactly one alert can be expected from each call.
    testkit::ClearAlerts();
    Mark();
    c.call(&box, arial);
    EXPECT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_EQ(Since(), "");
  }
  testkit::ClearAlerts();
}

// A bit-copy record over the pixels, with a run-time colour table.
struct BitCopy {
  CopyBitsRec rec{};
  std::vector<RTColorEntry> table;
  std::vector<uInt8> pixels;
  BitCopy(int16 w, int16 h, uInt16 depth, Rect dst, std::vector<uInt8> px, std::vector<RGBColor> colors = {})
      : pixels(std::move(px)) {
    rec.byteCount = uInt32(pixels.size());
    // The source covers the whole bitmap, in the order top, left, bottom, right, so the height
    // comes before the width.
    rec.src = {0, 0, h, w};
    rec.dst = dst;
    rec.depth = depth;
    rec.fore = kBlack;
    rec.back = kWhite;
    rec.colorCount = uInt16(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) {
      // Widens a channel from 8 to 16 bits by repeating the byte: 0x33 becomes 0x3333 and 0xFF
      // becomes 0xFFFF, so full intensity stays full.
      const auto channel = [&](int shift) { return uInt16(((colors[i] >> shift) & 0xFF) * 0x101); };
      table.push_back({uInt16(i), channel(16), channel(8), channel(0)});
    }
  }
  // Without colours a null table is passed, which is how the one-bit and 24-bit copies here are
  // made.
  void Draw() { (void)DCopyBits(&rec, table.empty() ? nullptr : table.data(), pixels.data()); }
};

class PrefScope {
 public:
  // The old value is read in the initialiser list, before the body overwrites it, and the
  // destructor puts it back when the block ends.
  PrefScope(int32 word, uInt32 value) : word_(word), saved_(gQXPrefs[word]) { gQXPrefs[word] = value; }
  ~PrefScope() { gQXPrefs[word_] = saved_; }

 private:
  int32 word_;
  uInt32 saved_;
};

TEST_F(PSPortTest, BitCopiesBecomeImageData) {
  const std::vector<RGBColor> colors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  BitCopy quad(2, 2, 8, Rect{10, 20, 30, 40}, {0, 1, 2, 3}, colors);
  const std::string head = "gsave\r/pictstr ";
  const std::string matrix =
      " string def\r20 10 translate 20 20 scale\r2 2 8 [2 0 0 2 0 0] "
      "{currentfile pictstr readhexstring pop} ";
  Open();
  quad.Draw();
  // Grey = red/8 + green/2 + blue/8 + red/4 of each entry.
  EXPECT_EQ(Since(), head + "2" + matrix + "image\r5E7F\r1FFC\rgrestore\r");
  {
    // With the level 2 preference a row carries three bytes for each pixel, so the read string
    // grows from 2 to 6 bytes and the hex shows the colours unmixed.
    PrefScope level2(kPrefPostScriptLevel2, 1);
    Mark();
    quad.Draw();
    EXPECT_EQ(Since(), head + "6" + matrix + "false 3 colorimage\rFF000000FF00\r0000FFFFFFFF\rgrestore\r");
  }
  // 24-bit pixels and a 4-bit row: high nibble first, rows padded to two bytes.
  BitCopy deep(1, 2, 24, Rect{0, 0, 2, 1}, {0xFF, 0x00, 0x00, 0xAA, 0x80, 0x10, 0x40, 0x20});
  Mark();
  deep.Draw();
  EXPECT_NE(Since().find("image\r5E\r40\rgrestore\r"), std::string::npos) << Since();
  // The nibbles 0, 1 and 2 are looked up as black, red and green, giving 00, 5E and 7F. The fourth
  // nibble lies outside the width of 3.
  BitCopy nibbles(3, 1, 4, Rect{0, 0, 1, 3}, {0x01, 0x20}, {kBlack, 0xFF0000, 0x00FF00});
  Mark();
  nibbles.Draw();
  EXPECT_NE(Since().find("image\r005E7F\rgrestore\r"), std::string::npos) << Since();
  // One bit: the background square, then the set bits in the foreground.
  BitCopy bits(9, 1, 1, Rect{0, 0, 1, 9}, {0xA5, 0x80});
  bits.rec.fore = 0xFF0000;
  bits.rec.back = kTransparent;
  Mark();
  bits.Draw();
  EXPECT_EQ(Since(),
            "gsave\r/pictstr 2 string def\r0 0 translate 9 1 scale\r1.0000 0.0000 0.0000 setrgbcolor "
            "9 1 true [9 0 0 1 0 0]\r{currentfile pictstr readhexstring pop} imagemask\rA580\rgrestore\r");
  // With both colours transparent there is nothing to paint, so not even the gsave is written.
  bits.rec.fore = kTransparent;
  Mark();
  bits.Draw();
  EXPECT_EQ(Since(), "");
  // A record that does not hold together and a row too long for a string print nothing.
  testkit::DebugCapture debug;
  // Four rows of four bytes need 16 bytes, and the record brings 3. It must be refused before a
  // row is read beyond the data.
  BitCopy short_(4, 4, 8, Rect{0, 0, 4, 4}, {1, 2, 3});
  Mark();
  short_.Draw();
  EXPECT_EQ(Since(), "");
  PrefScope level2(kPrefPostScriptLevel2, 1);
  // In colour the row takes 30000 * 3 = 90000 bytes, more than the 65535 a PostScript string can
  // hold. In grey it would be 30000 and fit, so the test needs the level 2 preference.
  BitCopy wide(30000, 1, 24, Rect{0, 0, 1, 300}, std::vector<uInt8>(90000, 0x40));
  Mark();
  wide.Draw();
  EXPECT_EQ(Since(), "");
  bool reported = false;
  for (const std::string& l : debug.Lines()) reported = reported || l.find("too long to print") != std::string::npos;
  EXPECT_TRUE(reported);
}

// Icons: one-bit members as imagemask rows gathered into lines of 56 characters at least.
class PSIconTest : public PSPortTest {
 protected:
  ImageNumber Member(uInt16 kind, const std::vector<uInt8>& bytes) {
    // The member's bytes go into a handle, which the image then refers to by number.
    Handle h = AZNewHandle(int32(bytes.size()));
    EXPECT_NE(h, nullptr);
    std::memcpy(*h, bytes.data(), bytes.size());
    ImageNumber n = 0;
    EXPECT_EQ(INewImageOfKind(kind, uInt32(uintptr_t(h)), &n), kNoErr);
    return n;
  }
  ImageNumber Family(ImageNumber one, ImageNumber eight, ImageNumber mask) {
    ImageNumber f = 0;
    EXPECT_EQ(INewImageOfKind(ImgIconFamily, uInt32(one), &f), kNoErr);
    ImageEntry e{};
    EXPECT_TRUE(IGetEntry(f, &e));
    e.flags = 0;
    // The second data word packs two image numbers: the eight-bit member in the low half, the mask
    // in the high half. The one-bit member was given when the family was made.
    e.data2 = uInt32(eight) | uInt32(mask) << 16;
    EXPECT_TRUE(ISetEntry(f, &e));
    return f;
  }
  // 32 rows of the same four bytes.
  static std::vector<uInt8> Rows(std::initializer_list<uInt8> row) {
    std::vector<uInt8> v;
    for (int i = 0; i < 32; ++i) v.insert(v.end(), row);
    return v;
  }
  // The hex lines of 32 equal rows: seven rows a line, the last four on their own.
  static std::string HexLines(const std::string& row) {
    // A row of four bytes is eight digits, so seven rows make a line of 56. Four such lines hold
    // 28 rows, and the remaining 4 end the image.
    std::string line, out;
    for (int i = 0; i < 7; ++i) line += row;
    for (int i = 0; i < 4; ++i) out += line + "\r";
    return out + row + row + row + row + "\r";
  }
  static std::string Imagemask() {
    return "32 32 true [32 0 0 32 0 0]\r{currentfile pictstr readhexstring pop} imagemask\r";
  }
};

TEST_F(PSIconTest, IconsPrintTheirBits) {
  const ImageNumber icon = Member(ImgIcon1, Rows({0x80, 0, 0, 1}));
  // The set bits of each row are columns 4 to 27. This mask decides the clip of the eight-bit
  // member further down.
  const ImageNumber mask = Member(ImgIconMask, Rows({0x0F, 0xFF, 0xFF, 0xF0}));
  std::vector<uInt8> eightBits(1024, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 4; x < 28; ++x) eightBits[size_t(y * 32 + x)] = 0xFF;
  const ImageNumber eight = Member(ImgIcon8, eightBits);
  const ImageNumber family = Family(icon, eight, mask);
  // The target starts at left 10, top 20 and is 64 on each side, so the unit square is moved to 10
  // 20 and scaled by 64.
  const std::string head = "gsave\r/pictstr 4 string def\r10 20 translate 64 64 scale\r";
  Rect dst = {20, 10, 84, 74};
  Open();
  Mark();
  (void)IDraw(icon, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  EXPECT_EQ(Since(),
            head + "1 setgray 0 0 1 1 rect fill\r0 setgray " + Imagemask() + HexLines("80000001") + "grestore\r");
  // A mask icon exchanges the colours: its set bits in the background colour.
  Mark();
  (void)IDraw(mask, nullptr, &dst, kTransparent, 0x336699, kBlack, kWhite);
  EXPECT_EQ(Since(), head + "0.2000 0.4000 0.6000 setrgbcolor " + Imagemask() + HexLines("0FFFFFF0") + "grestore\r");
  // On an eight-bit port a family prints its eight-bit member clipped to the mask's box.
  Mark();
  (void)IDraw(family, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  std::string s = Since();
  // The mask's box covers columns 4 to 28 of 32, at double size 8 to 56, and the full height. The
  // clip comes before the scale, so its numbers are in page units.
  const std::string want8 =
      "gsave\r/pictstr 32 string def\r10 20 translate 8 0 56 64 rect clip 64 64 scale\r"
      "32 32 8 [32 0 0 32 0 0] {currentfile pictstr readhexstring pop} image\r";
  EXPECT_EQ(s.substr(0, want8.size()), want8);
  auto grey = [](uInt8 index) {
    const RGBColor c = DIndexToPaletteColor(index, 8);
    const uInt32 r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    char hex[3];
    // The same weights as for a bit copy, applied to the colour that the eight-bit palette gives
    // for the index.
    std::snprintf(hex, sizeof hex, "%02X", unsigned((r >> 3) + (g >> 1) + (b >> 3) + (r >> 2)));
    return std::string(hex);
  };
  std::string row;
  for (int x = 0; x < 32; ++x) row += grey(x >= 4 && x < 28 ? 0xFF : 0);
  std::string rows;
  // A row of 32 pixels is 64 digits, already above the 56 at which a line ends, so here each row
  // has a line of its own.
  for (int y = 0; y < 32; ++y) rows += row + "\r";
  EXPECT_EQ(s, want8 + rows + "grestore\r");
  Close();
  // On a one-bit port the family prints its one-bit member: the mask in the background first.
  MakeImage(1);
  Open();
  Mark();
  (void)IDraw(family, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  EXPECT_EQ(Since(), head + "1 setgray " + Imagemask() + HexLines("0FFFFFF0") + "0 setgray " + Imagemask() +
                         HexLines("80000001") + "grestore\r");
  // A part of the icon: rows and columns from the source's corner.
  Mark();
  // Takes columns 28 to 31 of the first eight rows. The last byte of a row is 0x01, so these
  // columns are 0001; moved to the left edge of a byte they give 0x10, eight times.
  Rect src = {0, 28, 8, 32}, small = {0, 0, 8, 4};
  (void)IDraw(icon, &src, &small, kBlack, kTransparent, kBlack, kWhite);
  EXPECT_EQ(Since(),
            "gsave\r/pictstr 1 string def\r0 0 translate 4 8 scale\r0 setgray "
            "4 8 true [4 0 0 8 0 0]\r{currentfile pictstr readhexstring pop} imagemask\r1010101010101010\r"
            "grestore\r");
  // A sub-image prints the same part of its parent.
  const std::string part = Since();
  ImageNumber sub = 0;
  ASSERT_EQ(INewSubImage(icon, &src, &sub), kNoErr);
  // The sub-image already carries the source rectangle, so no source is passed and the same bytes
  // must come out.
  Mark();
  (void)IDraw(sub, nullptr, &small, kBlack, kTransparent, kBlack, kWhite);
  EXPECT_EQ(Since(), part);
  // Bad image numbers are internal failures.
  testkit::ClearAlerts();
  Mark();
  (void)IDraw(ImageNumber(IEntryCount() + 5), nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  EXPECT_FALSE(testkit::Alerts().empty());
  EXPECT_EQ(Since(), "");
  testkit::ClearAlerts();
}

// A picture is replayed by the host's image drawing, whose drawing calls come back to the page.
TEST_F(PSPortTest, PicturesDrawThroughThePage) {
  ImageNumber pict = 0;
  // Paints in the first colour it is handed and answers 0 to selectors other than 0. Its calls go
  // to the current port, which is the page.
  const ImageProc paint = [](int32 selector, Rect* r, RGBColor c1, RGBColor, uInt32, uInt32) -> int32 {
    if (selector != 0) return 0;
    (void)DSelectNormPen(c1, c1);
    (void)DPaintRect(r);
    return 0;
  };
  ASSERT_EQ(INewProcPict(paint, 0, &pict), kNoErr);
  OpenWithBlack();
  Rect dst = {10, 20, 30, 40};
  (void)IDraw(pict, nullptr, &dst, 0xFF0000, kWhite, kBlack, kWhite);
  // The picture's red differs from the black in the spool by colour alone, so the port's pen
  // record holds for replayed calls as well.
  EXPECT_EQ(Since(), "1.0000 0.0000 0.0000 setrgbcolor \r20 10 40 30 rect fill\r");
  ASSERT_EQ(IDispose(pict), kNoErr);
}

// An enhanced metafile ends the page's PostScript segment: what came before is sent, and a new
// segment with its own prolog carries on.
TEST_F(PSPortTest, AMetafileSplitsThePage) {
  // A metafile with one rectangle, recorded in memory without a file name or a reference device.
  HDC rec = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(rec, nullptr);
  Rectangle(rec, 0, 0, 50, 50);
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  ASSERT_NE(emf, nullptr);
  ImageNumber meta = 0;
  ASSERT_EQ(INewMetaFileImage(window_, 8, emf, &meta, nullptr), kNoErr);
  Open();
  Black();
  Rect r = {0, 0, 10, 10};
  (void)DPaintRect(&r);
  Rect dst = {20, 20, 70, 70};
  (void)IDraw(meta, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  // Sent by the draw call itself, while the page is still open: the PostScript so far has to reach
  // the printer before the metafile does.
  ASSERT_EQ(gSpy.chunks.size(), 1u);
  const std::string first = Sent();
  EXPECT_EQ(first.rfind("%!PS-Adobe-3.0\r", 0), 0u);
  EXPECT_NE(first.find("0 0 10 10 rect fill\rmatrixequal{showpage}if\rrestore\rend\r"), std::string::npos);
  EXPECT_EQ(gSpy.startPages, 2);
  (void)DPaintRect(&r);
  const std::string second = Spool();
  // The spool has started afresh, so it holds the new segment alone.
  EXPECT_EQ(second.rfind("%!PS-Adobe-3.0\r", 0), 0u);
  // The pen of the first segment is written again, then the clip.
  EXPECT_NE(second.find("}if }if\r0 setgray [] 0 setdash 1 setlinecap 1 setlinewidth \rinitclip 0 0 558 805 rect clip\r"
                        "0 0 10 10 rect fill\r"),
            std::string::npos);
  Close();
  // One chunk from the split and one from closing, with a single end-page call: the page is ended
  // once, however many segments it had.
  EXPECT_EQ(gSpy.chunks.size(), 2u);
  EXPECT_EQ(gSpy.endPages, 1);
  // Disposed after the page is closed, as the last user of the image.
  ASSERT_EQ(IDispose(meta), kNoErr);
}

}  // namespace
