// Printing to the tests' real printer: the prefix's PostScript driver with a file as its port
// (tools/setup.sh adds it as the default printer). What it wrote is rendered by Ghostscript and
// read back by its pixels.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FONTMGR.h"
#include "drawmgr.h"
#include "drawport.h"
#include "fixtures/load_fixtures.inc"
#include "image.h"
#include "panelkit.h"
#include "memory.h"
#include "postscpt.h"
#include "pixmap.h"
#include "print.h"
#include "printvi.h"
#include "qxinit.h"
#include "textmgr.h"
#include "testkit.h"
#include "panelobj.h"
#include "window.h"

namespace {

const char kPrinter[] = "Quarvex File Printer";
const char kPortFile[] = "C:\\qxprint\\Quarvex File Printer.ps";

std::string BuildDir() {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe, n);
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

// Runs the printer helper that the set-up built: its exit code, -1 when it did not run.
int Printers(const std::string& args) {
  std::string command = std::string("\"").append(BuildDir()).append("qxprinters.exe\" ").append(args);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(code);
}

// A 24-bit BMP as rows top-down.
struct Picture {
  int w = 0, h = 0;
  std::vector<uInt8> rgb;  // 3 bytes a pixel, blue first
  bool Dark(int x, int y) const {
    const uInt8* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
    return p[0] < 128 && p[1] < 128 && p[2] < 128;
  }
};
bool ReadBMP(const std::string& path, Picture* out) {
  const std::string b = testkit::ReadAll(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  auto u32 = [&](size_t at) {
    uInt32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uInt16 v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
  };
  const uInt32 off = u32(10);
  const int32 w = int32(u32(18)), h = int32(u32(22));
  if (u16(28) != 24 || w <= 0 || h == 0) return false;
  const int rows = h < 0 ? -h : h;
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  if (off > b.size() || stride * size_t(rows) > b.size() - off) return false;
  out->w = w;
  out->h = rows;
  out->rgb.resize(size_t(w) * size_t(rows) * 3);
  for (int y = 0; y < rows; ++y) {
    const int src = h < 0 ? y : rows - 1 - y;
    std::memcpy(&out->rgb[size_t(y) * size_t(w) * 3], b.data() + off + size_t(src) * stride, size_t(w) * 3);
  }
  return true;
}

class PrinterLiveTest : public testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(savedPrefs_, gQXPrefs, sizeof savedPrefs_);
    gQXPrefs[kPrefPrintUsingBitmap] = gQXPrefs[kPrefPostScriptPrinting] = 0;
    gQXPrefs[kPrefUseMargins] = gQXPrefs[kPrefColorPrinting] = 0;
    DropPrinterChoice();
    ISetPort(0, nullptr);
    IMgrInit(350);
    (void)DMgrInit();
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    gCurDrawTable = nullptr;
    DMgrFinish();
    IMgrFinish();
    PClose();
    DropPrinterChoice();
    PSetLastError(kNoErr);
    std::memcpy(gQXPrefs, savedPrefs_, sizeof savedPrefs_);
  }
  static void DropPrinterChoice() {
    PRINTDLGA* pd = PPrintDlgRecord();
    if (pd->hDevMode) GlobalFree(pd->hDevMode);
    if (pd->hDevNames) GlobalFree(pd->hDevNames);
    (void)InitPrinting();
  }
  uInt32 savedPrefs_[kPrefWords];
};

TEST_F(PrinterLiveTest, ValidatesAgainstTheDefaultPrinter) {
  ASSERT_EQ(POpen(), kNoErr);
  PrintRecordHandle rec = PDefault();
  ASSERT_NE(rec, nullptr);
  PrintMargins* m = (*rec)->margins;
  m->unit = kMarginUnitInch;
  for (int32 i = 0; i < 4; ++i) m->given[i] = 0.5f;
  ASSERT_EQ(PValidate(rec), 1);
  const PrintRecord& r = **rec;
  EXPECT_EQ(r.pageRect.bottom, 3358);
  EXPECT_EQ(r.pageRect.right, 2329);
  EXPECT_EQ(r.pageRectPts.bottom, 805);
  EXPECT_EQ(r.pageRectPts.right, 558);
  EXPECT_FLOAT_EQ(r.deviceScale, 300 * 0.013888889f);
  EXPECT_EQ(m->marginRect.top, 18);
  EXPECT_EQ(m->marginRect.left, 18);
  EXPECT_EQ(m->marginRect.bottom, 787);
  EXPECT_EQ(m->marginRect.right, 540);
  DisposeVIPrintInfo(rec);
  AZDisposeHandle(reinterpret_cast<Handle>(rec));
}

// The printed pages with a black rectangle at page points (100, 100)-(200, 150), rendered at 72
// dpi: the printable area starts a quarter inch (18 points) into the sheet.
TEST_F(PrinterLiveTest, DirectAndBitmapPagesRender) {
  for (bool bitmap : {false, true}) {
    SCOPED_TRACE(bitmap ? "bitmap" : "direct");
    gQXPrefs[kPrefPrintUsingBitmap] = bitmap;
    DeleteFileA(kPortFile);
    ASSERT_EQ(POpen(), kNoErr);
    PrintRecordHandle rec = PDefault();
    ASSERT_NE(rec, nullptr);
    WindowRec** saved = nullptr;
    ASSERT_NE(POpenWind(rec, &saved), nullptr) << PLastError();
    for (int page = 0; page < 2; ++page) {
      POpenPage(rec);
      ASSERT_EQ(PLastError(), kNoErr);
      // The page's own units: printer pixels directly, bitmap pixels through the bitmap.
      const double s = bitmap ? PBitmapPrintScale() : (*rec)->deviceScale;
      Rect r = {int16(100 * s), int16(100 * s), int16(150 * s), int16(200 * s)};
      (void)DSelectNormPen(DStdForeColor(), DStdForeColor());
      (void)DPaintRect(&r);
      PClosePage(rec);
    }
    PCloseWind(rec, saved);
    EXPECT_EQ(PLastError(), kNoErr);
    DisposeVIPrintInfo(rec);
    AZDisposeHandle(reinterpret_cast<Handle>(rec));
    PClose();
    const std::string ps = testkit::ReadAll(kPortFile);
    ASSERT_FALSE(ps.empty());
    size_t pages = 0;
    for (size_t at = ps.find("%%Page:"); at != std::string::npos; at = ps.find("%%Page:", at + 1)) ++pages;
    EXPECT_EQ(pages, 2u);
    CreateDirectoryA((BuildDir() + "screenshots").c_str(), nullptr);
    const std::string bmp = BuildDir() + "screenshots\\" + (bitmap ? "print-bitmap.bmp" : "print-direct.bmp");
    // Both pages render; the file holds them one after the other, the first is looked at.
    ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
    Picture pic;
    ASSERT_TRUE(ReadBMP(bmp, &pic));
    int minX = pic.w, minY = pic.h, maxX = -1, maxY = -1;
    for (int y = 0; y < pic.h; ++y)
      for (int x = 0; x < pic.w; ++x)
        if (pic.Dark(x, y)) {
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    EXPECT_NEAR(minX, 118, 1);
    EXPECT_NEAR(maxX, 217, 1);
    EXPECT_NEAR(minY, 118, 1);
    EXPECT_NEAR(maxY, 168, 1);
  }
}

// A visible dialog box of the thread other than owner is answered with its default button.
BOOL CALLBACK AnswerBoxOver(HWND w, LPARAM owner) {
  char cls[16] = "";
  GetClassNameA(w, cls, sizeof cls);
  if (w != HWND(owner) && IsWindowVisible(w) && std::strcmp(cls, "#32770") == 0) {
    PostMessageA(w, WM_COMMAND, IDOK, 0);
    PostMessageA(w, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

// Answers the system's "Print" dialog from a second thread while a call shows it: picks the
// printer in its printer box (control 0x473, 0x470 in the setup dialog) when one is named, then
// presses OK, or Cancel without a printer. Every such dialog shown before the call returns is
// answered and counted, so a dialog shown a second time is answered and seen as such. It watches
// at most two minutes: a dialog that comes late on a loaded machine is still answered, and the
// call never waits on one forever.
class PrintDialogAnswer {
 public:
  // title: the dialog answered ("Print", or "Print Setup" for page setup); button: one clicked
  // before OK (0 none).
  explicit PrintDialogAnswer(const char* printer, const char* title = "Print", int button = 0)
      : printer_(printer), title_(title), button_(button), thread_([this] { Run(); }) {}
  ~PrintDialogAnswer() { (void)Finish(); }
  // The call has returned: the watching ends. The number of dialogs answered.
  int Finish() {
    over_ = true;
    if (thread_.joinable()) thread_.join();
    return answered_;
  }
  bool shotTaken() const { return shotTaken_; }

 private:
  void Run() {
    for (const DWORD start = GetTickCount(); !over_ && GetTickCount() - start < 120000;) {
      HWND dlg = FindWindowA("#32770", title_);
      HWND combo = dlg && IsWindowVisible(dlg) ? GetDlgItem(dlg, 0x473) : nullptr;
      if (dlg && !combo && IsWindowVisible(dlg)) combo = GetDlgItem(dlg, 0x470);  // the setup dialog's
      if (!combo) {
        Sleep(50);
        continue;
      }
      if (printer_) {
        const LRESULT at = SendMessageA(combo, CB_SELECTSTRING, WPARAM(-1), LPARAM(printer_));
        if (at == CB_ERR) {  // the printer list may still be filling: looked at again
          Sleep(50);
          continue;
        }
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), LPARAM(combo));
        if (HWND b = button_ ? GetDlgItem(dlg, button_) : nullptr) SendMessageA(b, BM_CLICK, 0, 0);
        if (answered_ == 0 && !shotTaken_) shotTaken_ = Shoot(dlg);
      }
      // A button posted while the dialog still sets itself up can be lost: posted again each
      // second until the dialog is gone. A box the dialog put up over itself (its own question or
      // error) holds its buttons: it is answered with its default button.
      for (int k = 0; k < 60 && IsWindow(dlg) && IsWindowVisible(dlg); ++k) {
        if (k % 20 == 0) PostMessageA(dlg, WM_COMMAND, printer_ ? IDOK : IDCANCEL, 0);
        if (k % 20 == 19) EnumThreadWindows(GetWindowThreadProcessId(dlg, nullptr), AnswerBoxOver, LPARAM(dlg));
        Sleep(50);
      }
      if (!IsWindow(dlg) || !IsWindowVisible(dlg)) ++answered_;
    }
    // Time ran out with the call still waiting: a dialog still up is cancelled, so the call
    // returns and the test fails on its checks.
    for (int k = 0; k < 100 && !over_; ++k) {
      HWND dlg = FindWindowA("#32770", title_);
      if (dlg && IsWindowVisible(dlg)) PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
      Sleep(50);
    }
  }
  // What the user sees, taken from the screen once the dialog has painted: whether it shows text
  // on a light face (both dark and light pixels in numbers).
  static bool Shoot(HWND dlg) {
    RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT r{};
    GetWindowRect(dlg, &r);
    if (r.right <= r.left || r.bottom <= r.top) return false;
    panelkit::OffscreenDIB shot(r.right - r.left, r.bottom - r.top);
    HDC screen = GetDC(nullptr);
    BitBlt(shot.DC(), 0, 0, shot.width(), shot.height(), screen, r.left, r.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    shot.Save("print-job-dialog");
    int dark = 0, light = 0;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2) {
        const COLORREF c = shot.Pixel(x, y);
        const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
        dark += sum < 150;
        light += sum > 600;
      }
    return dark > 200 && light > 200;
  }

  const char* printer_;
  const char* title_;
  const int button_;
  std::atomic<bool> over_{false};
  std::atomic<int> answered_{0};
  std::atomic<bool> shotTaken_{false};
  std::thread thread_;  // last: it starts once the rest is set
};

// The job dialog: a printer chosen there holds for later printouts; a cancel is no error.
TEST_F(PrinterLiveTest, JobDialogChoosesThePrinter) {
  const char kSecond[] = "Quarvex Second Printer";
  const char kSecondPort[] = "C:\\qxprint\\Quarvex Second Printer.ps";
  ASSERT_EQ(Printers(std::string("add \"") + kSecond + "\" \"" + kSecondPort + "\""), 0);
  ASSERT_EQ(POpen(), kNoErr);
  PrintRecordHandle rec = PDefault();
  ASSERT_NE(rec, nullptr);
  for (const char* choice : {static_cast<const char*>(nullptr), kSecond}) {
    SCOPED_TRACE(choice ? "OK" : "Cancel");
    PrintDialogAnswer answer(choice);
    const int32 confirmed = PJobDialog(rec);
    EXPECT_EQ(answer.Finish(), 1);
    if (choice) { EXPECT_TRUE(answer.shotTaken()) << "the dialog's screenshot is blank"; }
    EXPECT_EQ(confirmed != 0, choice != nullptr);
    EXPECT_EQ(PLastError(), kNoErr);
  }
  PClose();
  // The next printout goes to the chosen printer's file, without a dialog.
  DeleteFileA(kSecondPort);
  ASSERT_EQ(POpen(), kNoErr);
  WindowRec** saved = nullptr;
  ASSERT_NE(POpenWind(rec, &saved), nullptr);
  POpenPage(rec);
  PClosePage(rec);
  PCloseWind(rec, saved);
  EXPECT_EQ(PLastError(), kNoErr);
  PClose();
  EXPECT_NE(testkit::ReadAll(kSecondPort).find("%%Page:"), std::string::npos);
  DisposeVIPrintInfo(rec);
  AZDisposeHandle(reinterpret_cast<Handle>(rec));
  DropPrinterChoice();
  EXPECT_EQ(Printers(std::string("remove \"") + kSecond + "\""), 0);
}

TEST_F(PrinterLiveTest, WithoutAPrinterOpenFails) {
  ASSERT_EQ(Printers(std::string("remove \"") + kPrinter + "\""), 0);
  const MgErr opened = POpen();
  // Put back before anything is checked.
  const int added = Printers(std::string("add \"") + kPrinter + "\" \"" + kPortFile + "\"");
  const int defaulted = Printers(std::string("default \"") + kPrinter + "\"");
  EXPECT_EQ(opened, kErrPrintDialog);
  EXPECT_EQ(PPrinterDC(), nullptr);
  ASSERT_EQ(added, 0);
  ASSERT_EQ(defaulted, 0);
  DropPrinterChoice();
  EXPECT_EQ(POpen(), kNoErr);
}

// ---- PostScript pages ----

std::string gPassedThrough;  // what the page sent, without the chunk counts
int RecordingEscape(HDC dc, int function, int count, const char* in, void* out) {
  if (function == PASSTHROUGH && count >= 2) gPassedThrough.append(in + 2, size_t(count - 2));
  return Escape(dc, function, count, in, out);
}

uInt32 ColorAt(const Picture& p, int x, int y) {
  const uInt8* b = &p.rgb[(size_t(y) * size_t(p.w) + size_t(x)) * 3];
  return uInt32(b[2]) << 16 | uInt32(b[1]) << 8 | b[0];
}
bool Near(uInt32 a, uInt32 b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 4) return false;
  return true;
}

// The shapes page in page points; the printable corner is at (18, 19) of the rendered sheet.
constexpr int kOffX = 18, kOffY = 19;
constexpr uInt32 kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kMagenta = 0xFF00FF, kCyan = 0x00FFFF,
                 kYellow = 0xFFFF00, kOrange = 0xFF8000, kTeal = 0x008080, kPurple = 0x800080, kOlive = 0x808000,
                 kDash = 0x804000, kClipFill = 0x40A0FF;

void DrawShapes() {
  auto fill = [](uInt32 c, Rect r) {
    (void)DSelectNormPen(c, c);
    (void)DPaintRect(&r);
  };
  fill(kRed, {40, 40, 80, 100});
  PenState wide{kGreen, kWhite, {}, 3, 0, 0, 0};
  (void)DSelectPen(DNewPen(-1, kPenFore | kPenWidth, &wide), kBlack, kWhite);
  Rect frame = {40, 140, 80, 200};
  (void)DFrameRect(&frame);
  (void)DSelectNormPen(kBlue, kBlue);
  Rect oval = {40, 240, 100, 320};
  (void)DPaintOval(&oval);
  (void)DSelectNormPen(kMagenta, kMagenta);
  Rect round = {120, 40, 180, 120};
  (void)DPaintRoundRect(&round, 30, 30);
  Rect wedges = {120, 160, 200, 240};
  const struct {
    uInt32 color;
    int32 start, extent;
  } kWedges[] = {{kOrange, 0, 90}, {kTeal, 90, 90}, {kPurple, 270, -90}, {kOlive, 0, -90}};
  for (const auto& w : kWedges) {
    (void)DSelectNormPen(w.color, w.color);
    (void)DPaintArc(&wedges, w.start, w.extent);
  }
  (void)DSelectNormPen(kCyan, kCyan);
  Point triangle[] = {{40, 330}, {40, 410}, {100, 330}};
  (void)DPaintPoly(triangle, 2, 0);
  PenState gray{kBlack, kYellow, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, 1, 0, 0, 0};
  const int32 patterned = DNewPen(-1, kPenFore | kPenBack | kPenPattern, &gray);
  (void)DSelectPen(patterned, kBlack, kWhite);
  Point square[] = {{40, 430}, {40, 510}, {100, 510}, {100, 430}};
  (void)DPaintPoly(square, 3, 0);
  // A patterned line along one axis spans an empty rectangle: nothing.
  (void)DMoveTo(40, 280);
  (void)DLineTo(240, 280);
  PenState dashed{kDash, kWhite, {}, 1, 0, 1, 0};
  (void)DSelectPen(DNewPen(-1, kPenFore | kPenStyle, &dashed), kBlack, kWhite);
  (void)DMoveTo(40, 250);
  (void)DLineTo(240, 250);
  fill(kBlack, {360, 40, 400, 120});
  Rect gray_out = {360, 40, 400, 120};
  (void)DGrayOutRect(&gray_out, kRed);
  // The prolog's text procedures run too (their own slots come later).
  PSWriteString("/Helvetica-ISO () 12 AssignFont\r(Quarvex) 600 12 12 14 10 40 700 200 720 0 0 0 drawText\r");
  PSWriteString(
      "/Helvetica-ISO (-Outline14) 14 AssignFont\r(Outline) 700 14 14 16 11 40 730 200 750 1 5 16 drawText\r");
  PSWriteString(
      "ANSIEncoding length 256 ne ANSIEncoding 39 get /quotesingle ne or ANSIEncoding 96 get /grave ne or"
      " ANSIEncoding 159 get /Ydieresis ne or ANSIEncoding 255 get /ydieresis ne or {qxBadEncoding}if\r");
  Rect clip = {300, 300, 340, 400};
  (void)DSetClip(&clip);
  Rect page = {0, 0, 805, 558};
  fill(kClipFill, page);
  (void)DSetClip(nullptr);
}

// Counts the pixels of a colour in a box of page points (right and bottom exclusive).
int Count(const Picture& p, uInt32 c, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += Near(ColorAt(p, x + kOffX, y + kOffY), c);
  return n;
}

// Prints one PostScript page drawn by draw through the real printer; gPassedThrough holds what
// the page sent.
void PrintPostScriptPage(void (*draw)(), bool landscape = false, bool colour = true) {
  gQXPrefs[kPrefPostScriptPrinting] = 1;
  gQXPrefs[kPrefColorPrinting] = colour;
  PrintHost host = kSystemPrintHost;
  host.escape = RecordingEscape;
  (void)PSetHost(&host);
  gPassedThrough.clear();
  DeleteFileA(kPortFile);
  ASSERT_EQ(POpen(), kNoErr);
  PrintRecordHandle rec = PDefault();
  ASSERT_NE(rec, nullptr);
  if (landscape) {
    (*rec)->orientation = 1;
    (void)PValidate(rec);
  }
  WindowRec** saved = nullptr;
  ASSERT_NE(POpenWind(rec, &saved), nullptr) << PLastError();
  POpenPage(rec);
  ASSERT_EQ(PLastError(), kNoErr);
  draw();
  PClosePage(rec);
  PCloseWind(rec, saved);
  EXPECT_EQ(PLastError(), kNoErr);
  DisposeVIPrintInfo(rec);
  AZDisposeHandle(reinterpret_cast<Handle>(rec));
  PClose();
  (void)PSetHost(nullptr);
}

TEST_F(PrinterLiveTest, PostScriptShapesRender) {
  PrintPostScriptPage(DrawShapes);
  if (HasFatalFailure()) return;
  ASSERT_NE(gPassedThrough.find("[1 0 0 -1 18 823] concat"), std::string::npos);
  // The spool alone on the printer's paper, and the port file of the printer.
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  const std::string alone = std::string(tmp) + "qxspool" + testkit::RunTag(), aloneBmp = alone + ".bmp";
  {
    std::ofstream out(alone + ".ps", std::ios::binary);
    out << gPassedThrough;
  }
  ASSERT_EQ(testkit::RenderPostScript(alone + ".ps", aloneBmp, "-sPAPERSIZE=a4"), "");
  CreateDirectoryA((BuildDir() + "screenshots").c_str(), nullptr);
  const std::string bmp = BuildDir() + "screenshots\\postscript-shapes.bmp";
  ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
  Picture pic, spool;
  ASSERT_TRUE(ReadBMP(bmp, &pic));
  ASSERT_TRUE(ReadBMP(aloneBmp, &spool));
  DeleteFileA((alone + ".ps").c_str());
  DeleteFileA(aloneBmp.c_str());
  ASSERT_EQ(pic.w, spool.w);
  ASSERT_EQ(pic.h, spool.h);
  int differ = 0;
  for (size_t i = 0; i < pic.rgb.size(); ++i) differ += pic.rgb[i] != spool.rgb[i];
  EXPECT_EQ(differ, 0);

  // The rectangle exactly; the width-3 frame a ring of three pixels.
  EXPECT_EQ(Count(pic, kRed, 30, 30, 110, 90), 60 * 40);
  EXPECT_EQ(Count(pic, kRed, 40, 40, 100, 80), 60 * 40);
  // The frame's sides are 3 points wide; Ghostscript paints every pixel a stroke touches, so an
  // edge on a pixel boundary takes the next pixel too: 4 pixels a side, the same on each.
  std::string sides;
  for (int y = 50; y < 70; ++y)
    for (int x = 130; x < 210; ++x)
      if (Near(ColorAt(pic, x + kOffX, y + kOffY), kGreen) != ((x >= 140 && x < 144) || (x >= 197 && x < 201)))
        sides += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
  for (int x = 150; x < 190; ++x)
    for (int y = 30; y < 90; ++y)
      if (Near(ColorAt(pic, x + kOffX, y + kOffY), kGreen) != ((y >= 40 && y < 44) || (y >= 77 && y < 81)))
        sides += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
  EXPECT_EQ(sides, "");
  // The oval fills its centre and not the corners of its box, within the box.
  EXPECT_TRUE(Near(ColorAt(pic, 280 + kOffX, 70 + kOffY), kBlue));
  EXPECT_EQ(Count(pic, kBlue, 230, 30, 330, 110), Count(pic, kBlue, 240, 40, 320, 100));
  EXPECT_EQ(Count(pic, kBlue, 240, 40, 248, 48), 0);
  EXPECT_EQ(Count(pic, kBlue, 312, 92, 320, 100), 0);
  // The round rectangle's corners stay empty.
  EXPECT_EQ(Count(pic, kMagenta, 40, 120, 44, 124), 0);
  EXPECT_EQ(Count(pic, kMagenta, 116, 176, 120, 180), 0);
  EXPECT_EQ(Count(pic, kMagenta, 60, 130, 100, 170), 40 * 40);
  // One wedge a quadrant, clockwise and back.
  EXPECT_TRUE(Near(ColorAt(pic, 214 + kOffX, 146 + kOffY), kOrange));
  EXPECT_TRUE(Near(ColorAt(pic, 214 + kOffX, 174 + kOffY), kTeal));
  EXPECT_TRUE(Near(ColorAt(pic, 186 + kOffX, 174 + kOffY), kPurple));
  EXPECT_TRUE(Near(ColorAt(pic, 186 + kOffX, 146 + kOffY), kOlive));
  EXPECT_EQ(ColorAt(pic, 164 + kOffX, 124 + kOffY), 0xFFFFFFu);
  // The filled triangle keeps to its side of the slope.
  EXPECT_TRUE(Near(ColorAt(pic, 340 + kOffX, 50 + kOffY), kCyan));
  EXPECT_EQ(Count(pic, kCyan, 390, 80, 410, 100), 0);
  // The grey pattern alternates pixels from the cells' corners, its background painted.
  int wrong = 0;
  for (int y = 42; y < 98; ++y)
    for (int x = 432; x < 508; ++x)
      wrong += !Near(ColorAt(pic, x + kOffX, y + kOffY), (x + y) % 2 == 0 ? kBlack : kYellow);
  EXPECT_EQ(wrong, 0);
  // Nothing from the patterned line.
  EXPECT_EQ(Count(pic, kBlack, 30, 270, 250, 290) + Count(pic, kYellow, 30, 270, 250, 290), 0);
  // Dashes of 12 points with gaps of 4.
  int row = -1, best = 0;
  for (int y = 246; y < 255; ++y)
    if (int n = Count(pic, kDash, 30, y, 250, y + 1); n > best) best = n, row = y;
  ASSERT_GE(row, 0);
  std::vector<int> runs;
  bool on = false;
  for (int x = 40; x < 240; ++x) {
    const bool dash = Near(ColorAt(pic, x + kOffX, row + kOffY), kDash);
    if (runs.empty() || dash != on) runs.push_back(0), on = dash;
    ++runs.back();
  }
  ASSERT_GE(runs.size(), 20u);
  EXPECT_TRUE(Near(ColorAt(pic, 40 + kOffX, row + kOffY), kDash));
  for (size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], i % 2 ? 4 : 12) << "run " << i;
  // Grey-out colours the set bits over what was there.
  wrong = 0;
  for (int y = 362; y < 398; ++y)
    for (int x = 42; x < 118; ++x) wrong += !Near(ColorAt(pic, x + kOffX, y + kOffY), (x + y) % 2 == 0 ? kRed : kBlack);
  EXPECT_EQ(wrong, 0);
  // The page fill reached only the clip.
  EXPECT_EQ(Count(pic, kClipFill, 0, 0, 558, 805), 100 * 40);
  EXPECT_EQ(Count(pic, kClipFill, 300, 300, 400, 340), 100 * 40);
  // The text runs left ink in their boxes.
  int ink = 0;
  for (int y = 700; y < 750; ++y)
    for (int x = 40; x < 200; ++x) ink += pic.Dark(x + kOffX, y + kOffY);
  EXPECT_GT(ink, 50);
}

// ---- PostScript text and images ----

FontNumber gFonts[7];  // the text page's fonts, made and released by its test
enum { kHelv, kTimes, kCourier, kOutline, kUnderline, kStrike, kSmall };
const char kUnderlined[] = "Underlined to its screen width";

Rect Box(int16 top, int16 left, int16 bottom, int16 right) { return Rect{top, left, bottom, right}; }
void Text(Rect r, uInt32 mode, const std::string& text, FontNumber font, RGBColor fore = kBlack) {
  (void)TBox(&r, mode, reinterpret_cast<uInt8*>(const_cast<char*>(text.data())), uInt32(text.size()), font, fore,
             kTransparent, kBlack, kWhite);
}
void Fill(uInt32 c, Rect r) {
  (void)DSelectNormPen(c, c);
  (void)DPaintRect(&r);
}

// A 2 x 2 eight-bit bit copy: red, green / blue, white.
void Quad(Rect dst) {
  CopyBitsRec rec{};
  rec.byteCount = 4;
  rec.src = {0, 0, 2, 2};
  rec.dst = dst;
  rec.depth = 8;
  rec.fore = kBlack;
  rec.back = kWhite;
  rec.colorCount = 4;
  const RTColorEntry table[] = {{0, 0xFFFF, 0, 0}, {1, 0, 0xFFFF, 0}, {2, 0, 0, 0xFFFF}, {3, 0xFFFF, 0xFFFF, 0xFFFF}};
  uInt8 pixels[] = {0, 1, 2, 3};
  (void)DCopyBits(&rec, const_cast<RTColorEntry*>(table), pixels);
}

ImageNumber gMaskedIcon, gMetafile;

void DrawTextPage() {
  Text(Box(40, 40, 70, 500), 0, "Helvetica runs stretched", gFonts[kHelv]);
  Text(Box(80, 40, 110, 500), 0, "Times runs stretched", gFonts[kTimes]);
  Text(Box(120, 40, 150, 500), 0, "Courier runs stretched", gFonts[kCourier]);
  Text(Box(160, 40, 190, 500), 0, "Outline", gFonts[kOutline]);
  Text(Box(200, 40, 220, 500), 0, kUnderlined, gFonts[kUnderline]);
  Text(Box(230, 40, 250, 500), 0, "Struck out", gFonts[kStrike]);
  Text(Box(260, 40, 280, 500), kTModeRight, "Right", gFonts[kSmall]);
  Text(Box(290, 40, 310, 500), kTModeCenter, "Centre", gFonts[kSmall]);
  Text(Box(320, 40, 340, 500), 0, "(Paren) caf\xE9 \\ done", gFonts[kSmall]);
  Quad(Box(360, 40, 400, 80));
  gQXPrefs[kPrefPostScriptLevel2] = 1;
  Quad(Box(360, 100, 400, 140));
  gQXPrefs[kPrefPostScriptLevel2] = 0;
  Rect icon = Box(360, 200, 392, 232);
  gQXPrefs[kPrefPostScriptLevel2] = 1;
  (void)IDraw(gMaskedIcon, nullptr, &icon, kBlack, kWhite, kBlack, kWhite);
  gQXPrefs[kPrefPostScriptLevel2] = 0;
  Fill(kRed, Box(420, 40, 460, 100));
  Rect meta = Box(420, 120, 460, 180);
  (void)IDraw(gMetafile, nullptr, &meta, kBlack, kWhite, kBlack, kWhite);
  Fill(kBlue, Box(420, 200, 460, 260));
}

// The leftmost and rightmost dark column of a box of page points, -1 when there is none.
std::pair<int, int> InkColumns(const Picture& p, int left, int top, int right, int bottom) {
  int lo = -1, hi = -1;
  for (int x = left; x < right; ++x)
    for (int y = top; y < bottom; ++y)
      if (p.Dark(x + kOffX, y + kOffY)) {
        if (lo < 0) lo = x;
        hi = x;
        break;
      }
  return {lo, hi};
}
// The box of the pixels of a colour inside a box of page points.
Rect ColorBox(const Picture& p, uInt32 c, int left, int top, int right, int bottom) {
  Rect r{int16(bottom), int16(right), int16(top), int16(left)};
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (Near(ColorAt(p, x + kOffX, y + kOffY), c)) {
        r.top = int16(std::min<int>(r.top, y));
        r.left = int16(std::min<int>(r.left, x));
        r.bottom = int16(std::max<int>(r.bottom, y + 1));
        r.right = int16(std::max<int>(r.right, x + 1));
      }
  return r;
}

TEST_F(PrinterLiveTest, PostScriptTextAndImagesRender) {
  static const struct {
    const char* face;
    int32 size, style, weight;
  } kFaces[] = {{"Arial", 24, 0, 0},
                {"Times New Roman", 24, 0, 0},
                {"Courier New", 24, 0, 1000},
                {"Arial", 24, kStyleOutline, 0},
                {"Arial", 12, kStyleUnderline, 0},
                {"Arial", 12, kStyleStrikeout, 0},
                {"Arial", 12, 0, 0}};
  for (size_t i = 0; i < 7; ++i) {
    std::vector<uInt8> name(std::strlen(kFaces[i].face) + 1);
    name[0] = uInt8(name.size() - 1);
    std::memcpy(name.data() + 1, kFaces[i].face, name[0]);
    gFonts[i] = TNewFont(name.data(), kFaces[i].size, kFaces[i].style, kFaces[i].weight);
  }
  // A four-bit icon all red, masked to a 16 x 16 square in its middle.
  int32 redIndex = 0;
  while (redIndex < 15 && DIndexToPaletteColor(redIndex, 4) != kRed) ++redIndex;
  ASSERT_EQ(DIndexToPaletteColor(redIndex, 4), kRed);
  Handle four = AZNewHandle(512), mask = AZNewHandleClear(128);
  std::memset(*four, redIndex * 0x11, 512);
  for (int y = 8; y < 24; ++y) (*mask)[y * 4 + 1] = (*mask)[y * 4 + 2] = uInt8(0xFF);
  ImageNumber fourIcon = 0, maskIcon = 0;
  ASSERT_EQ(INewImageOfKind(ImgIcon4, uInt32(uintptr_t(four)), &fourIcon), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIconMask, uInt32(uintptr_t(mask)), &maskIcon), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIconFamily, uInt32(fourIcon) << 16, &gMaskedIcon), kNoErr);
  ImageEntry fe{};
  ASSERT_TRUE(IGetEntry(gMaskedIcon, &fe));
  fe.flags = 0;
  fe.data2 = uInt32(maskIcon) << 16;
  ASSERT_TRUE(ISetEntry(gMaskedIcon, &fe));
  // A metafile of one green square.
  HDC recorder = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(recorder, nullptr);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT square = {0, 0, 600, 400};
  FillRect(recorder, &square, green);
  DeleteObject(green);
  ASSERT_EQ(INewMetaFileImage(nullptr, 24, CloseEnhMetaFile(recorder), &gMetafile, nullptr), kNoErr);
  const DWORD objects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);

  PrintPostScriptPage(DrawTextPage);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), objects);
  const int32 underlineWidth = [] {
    HWND frame = static_cast<HWND>(WGetMainFrameHost());
    HDC dc = GetDC(frame);
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(TFontEntry(gFonts[kUnderline])->hostFont));
    SIZE sz{};
    GetTextExtentPoint32A(dc, kUnderlined, int(std::strlen(kUnderlined)), &sz);
    SelectObject(dc, old);
    ReleaseDC(frame, dc);
    return int32(sz.cx);
  }();
  const int16 underlineAscent = TFontEntry(gFonts[kUnderline])->ascent;
  for (FontNumber f : gFonts) TDisposeFont(f);
  if (HasFatalFailure()) return;
  // Two segments, each with its prolog, around the metafile.
  size_t prologs = 0;
  for (size_t at = gPassedThrough.find("%!PS-Adobe-3.0"); at != std::string::npos;
       at = gPassedThrough.find("%!PS-Adobe-3.0", at + 1))
    ++prologs;
  EXPECT_EQ(prologs, 2u);
  CreateDirectoryA((BuildDir() + "screenshots").c_str(), nullptr);
  const std::string bmp = BuildDir() + "screenshots\\postscript-text.bmp";
  ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
  Picture pic;
  ASSERT_TRUE(ReadBMP(bmp, &pic));

  // Every face left ink, each run about as long as on the screen.
  for (int row : {40, 80, 120, 160}) {
    SCOPED_TRACE(row);
    const auto ink = InkColumns(pic, 30, row, 520, row + 30);
    EXPECT_GE(ink.first, 40);
    EXPECT_LE(ink.first, 44);
  }
  // The underline runs from the start to the current point: the screen width within a pixel.
  int best = 0;
  for (int y = 200 + underlineAscent - 1; y <= 200 + underlineAscent + 3; ++y) {
    int run = 0, longest = 0;
    for (int x = 30; x < 520; ++x) {
      run = pic.Dark(x + kOffX, y + kOffY) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    best = std::max(best, longest);
  }
  EXPECT_LE(std::abs(best - underlineWidth), 1) << best << " against " << underlineWidth;
  // Right and centre justification.
  const auto right = InkColumns(pic, 30, 260, 520, 280), centre = InkColumns(pic, 30, 290, 520, 310);
  EXPECT_GE(right.second, 490);
  EXPECT_LE(right.second, 500);
  EXPECT_LE(std::abs((centre.first + centre.second) / 2 - 270), 3);
  // The escaped characters print.
  EXPECT_GE(InkColumns(pic, 30, 320, 520, 340).second, 100);
  // Level 1 greys and level 2 colours at the pixel centres.
  const struct {
    int x, y;
    uInt32 grey, color;
  } kPixels[] = {{50, 370, 94, kRed}, {70, 370, 127, kGreen}, {50, 390, 31, kBlue}, {70, 390, 252, kWhite}};
  for (const auto& p : kPixels) {
    SCOPED_TRACE(p.x * 1000 + p.y);
    EXPECT_EQ(ColorAt(pic, p.x + kOffX, p.y + kOffY), p.grey * 0x010101u);
    EXPECT_EQ(ColorAt(pic, p.x + 60 + kOffX, p.y + kOffY), p.color);
  }
  // The masked icon is clipped to its mask's box.
  EXPECT_EQ(Count(pic, kRed, 195, 355, 240, 400), 16 * 16);
  EXPECT_EQ(Count(pic, kRed, 208, 368, 224, 384), 16 * 16);
  // The metafile lies where its rectangle was asked for, between the two drawn around it.
  const Rect red = ColorBox(pic, kRed, 30, 410, 110, 470), greenBox = ColorBox(pic, kGreen, 110, 410, 190, 470),
             blue = ColorBox(pic, kBlue, 190, 410, 270, 470);
  EXPECT_EQ(red.left, 40);
  EXPECT_EQ(red.top, 420);
  EXPECT_EQ(blue.left, 200);
  SCOPED_TRACE("green " + std::to_string(greenBox.left) + " " + std::to_string(greenBox.top) + " " +
               std::to_string(greenBox.right) + " " + std::to_string(greenBox.bottom));
  EXPECT_LE(std::abs(greenBox.left - 120), 1);
  EXPECT_LE(std::abs(greenBox.top - 420), 1);
  EXPECT_LE(std::abs(greenBox.right - 180), 1);
  EXPECT_LE(std::abs(greenBox.bottom - 460), 1);
}

// The bounding box of a colour over the whole render (empty when it is absent).
Rect WholeColorBox(const Picture& p, uInt32 c) { return ColorBox(p, c, -kOffX, -kOffY, p.w - kOffX, p.h - kOffY); }

void DrawMetafileRow() {
  Fill(kRed, Box(100, 40, 140, 100));
  Rect meta = Box(100, 120, 140, 180);
  (void)IDraw(gMetafile, nullptr, &meta, kBlack, kWhite, kBlack, kWhite);
  Fill(kBlue, Box(100, 200, 140, 260));
}

// On a landscape page the metafile, played into the printer between two segments, still lies
// where the PostScript around it puts its rectangle: the three boxes are of one size, evenly
// spaced in a row, whichever way the render turns the page.
TEST_F(PrinterLiveTest, AMetafileOnALandscapePageLiesBetweenItsNeighbours) {
  HDC recorder = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(recorder, nullptr);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT square = {0, 0, 600, 400};
  FillRect(recorder, &square, green);
  DeleteObject(green);
  ASSERT_EQ(INewMetaFileImage(nullptr, 24, CloseEnhMetaFile(recorder), &gMetafile, nullptr), kNoErr);
  PrintPostScriptPage(DrawMetafileRow, true);
  (void)IDispose(gMetafile);
  if (HasFatalFailure()) return;
  EXPECT_NE(gPassedThrough.find("%!PS-Adobe-3.0", gPassedThrough.find("%!PS-Adobe-3.0") + 1), std::string::npos);
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  const std::string bmp = std::string(tmp) + "qxlandscape" + testkit::RunTag() + ".bmp";
  ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
  Picture pic;
  ASSERT_TRUE(ReadBMP(bmp, &pic));
  DeleteFileA(bmp.c_str());
  const Rect red = WholeColorBox(pic, kRed), greenBox = WholeColorBox(pic, kGreen), blue = WholeColorBox(pic, kBlue);
  for (const Rect* r : {&red, &greenBox, &blue}) {
    ASSERT_GT(r->right, r->left);
    ASSERT_GT(r->bottom, r->top);
  }
  SCOPED_TRACE("red " + std::to_string(red.left) + "," + std::to_string(red.top) + " green " +
               std::to_string(greenBox.left) + "," + std::to_string(greenBox.top) + "-" + std::to_string(greenBox.right) +
               "," + std::to_string(greenBox.bottom) + " blue " + std::to_string(blue.left) + "," + std::to_string(blue.top));
  // Turned or not, the page shows the row as it was drawn: one size, the green box in the middle.
  for (const Rect* r : {&greenBox, &blue}) {
    EXPECT_LE(std::abs((r->right - r->left) - (red.right - red.left)), 1);
    EXPECT_LE(std::abs((r->bottom - r->top) - (red.bottom - red.top)), 1);
  }
  // Within two pixels: the half turn is made in the printable area, whose borders differ a little.
  EXPECT_LE(std::abs(2 * greenBox.left - (red.left + blue.left)), 4);
  EXPECT_LE(std::abs(2 * greenBox.top - (red.top + blue.top)), 4);
}

ImageNumber gFamily;
void DrawFamily() {
  Rect r = Box(100, 100, 132, 132);
  (void)IDraw(gFamily, nullptr, &r, kBlack, kWhite, kBlack, kWhite);
}

// An icon family on a one-bit page ("colorPrinting" off) prints its one-bit member: its set
// pixels (the left half) black, the rest white, nothing of the all-red eight-bit member.
TEST_F(PrinterLiveTest, AnIconFamilyOnAOneBitPagePrintsItsOneBitMember) {
  int32 redIndex = 0;
  while (redIndex < 255 && DIndexToPaletteColor(redIndex, 8) != kRed) ++redIndex;
  Handle one = AZNewHandleClear(256), eight = AZNewHandle(1024), mask = AZNewHandle(128);
  ASSERT_TRUE(one != nullptr && eight != nullptr && mask != nullptr);
  for (int y = 0; y < 32; ++y) (*one)[y * 4] = (*one)[y * 4 + 1] = uInt8(0xFF);  // the left half
  std::memset(*eight, redIndex, 1024);
  std::memset(*mask, 0xFF, 128);
  ImageNumber oneIcon = 0, eightIcon = 0, maskIcon = 0;
  ASSERT_EQ(INewImageOfKind(ImgIcon1, uInt32(uintptr_t(one)), &oneIcon), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIcon8, uInt32(uintptr_t(eight)), &eightIcon), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIconMask, uInt32(uintptr_t(mask)), &maskIcon), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIconFamily, uInt32(oneIcon), &gFamily), kNoErr);
  ImageEntry fe{};
  ASSERT_TRUE(IGetEntry(gFamily, &fe));
  fe.flags = 0;
  fe.data2 = (uInt32(maskIcon) << 16) | uInt32(eightIcon);
  ASSERT_TRUE(ISetEntry(gFamily, &fe));
  PrintPostScriptPage(DrawFamily, false, false);
  if (HasFatalFailure()) return;
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  const std::string bmp = std::string(tmp) + "qxfamily" + testkit::RunTag() + ".bmp";
  ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
  Picture pic;
  ASSERT_TRUE(ReadBMP(bmp, &pic));
  DeleteFileA(bmp.c_str());
  EXPECT_EQ(Count(pic, kRed, 90, 90, 142, 142), 0);
  EXPECT_EQ(Count(pic, kBlack, 100, 100, 116, 132), 16 * 32);
  EXPECT_EQ(Count(pic, kBlack, 116, 100, 132, 132), 0);
  EXPECT_EQ(Count(pic, kWhite, 117, 101, 131, 131), 14 * 30);
}

// Stored texts and images that would break the page: each prints, Ghostscript runs the page,
// and nothing of the injected statements paints.
void DrawHostileTexts() {
  std::vector<uInt8> face = {12};
  for (char c : std::string("Arial) pop (")) face.push_back(uInt8(c));
  const FontNumber font = TNewFont(face.data(), 12, 0, 0);
  const FontNumber arial = TNewFont(reinterpret_cast<const uInt8*>("\x05"
                                                                   "Arial"),
                                    12, 0, 0);
  Text(Box(40, 40, 60, 500), 0, ") show 1 0 0 setrgbcolor clippath fill (", font);
  Text(Box(70, 40, 90, 500), 0, "%!PS-Adobe-3.0 \\ ( \x80\xA0\xFF\t tab\rCR\nLF", arial);
  std::string huge(70000, 'x');
  for (size_t i = 0; i < huge.size(); i += 7) huge[i] = "()\\\xE9\t\r\n"[i / 7 % 7];
  Text(Box(100, 40, 120, 500), 0, huge, arial);
  Text(Box(130, 40, 200, 300), 1, huge.substr(0, 3000) + ") show 1 0 0 setrgbcolor clippath fill (", arial);
  // An image wider than a PostScript string at level 2 is left out; at level 1 it prints.
  std::vector<uInt8> pixels(30000 * 3, 0x80);
  CopyBitsRec rec{};
  rec.byteCount = uInt32(pixels.size());
  rec.src = {0, 0, 1, 30000};
  rec.dst = {220, 40, 240, 500};
  rec.depth = 24;
  rec.fore = kBlack;
  rec.back = kWhite;
  gQXPrefs[kPrefPostScriptLevel2] = 1;
  (void)DCopyBits(&rec, nullptr, pixels.data());
  gQXPrefs[kPrefPostScriptLevel2] = 0;
  rec.dst = {250, 40, 270, 500};
  (void)DCopyBits(&rec, nullptr, pixels.data());
  TDisposeFont(font);
  TDisposeFont(arial);
}

TEST_F(PrinterLiveTest, PostScriptHostileTextsInjectNothing) {
  PrintPostScriptPage(DrawHostileTexts);
  if (HasFatalFailure()) return;
  EXPECT_NE(gPassedThrough.find("\\) show 1 0 0 setrgbcolor clippath fill \\("), std::string::npos);
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  const std::string bmp = std::string(tmp) + "qxhostile" + testkit::RunTag() + ".bmp";
  ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
  Picture pic;
  ASSERT_TRUE(ReadBMP(bmp, &pic));
  DeleteFileA(bmp.c_str());
  int red = 0;
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x) {
      const uInt32 c = ColorAt(pic, x, y);
      red += ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80;
    }
  EXPECT_EQ(red, 0);
  // The grey band of the level 1 image printed; the level 2 one did not.
  EXPECT_EQ(ColorAt(pic, 300 + kOffX, 260 + kOffY), 0x808080u);
  EXPECT_EQ(ColorAt(pic, 300 + kOffX, 230 + kOffY), 0xFFFFFFu);
}

// ---- A panel printed on the real printer ----

// The colour boxes of the print test's panel, told apart by their dominant channel.
enum class ColourBox { kRed, kGreen, kBlue, kNone };
ColourBox BoxOfColour(int r, int g, int b) {
  if (r > 200 && g < 80 && b < 80) return ColourBox::kRed;
  if (r < 80 && g > 120 && g < 200 && b < 80) return ColourBox::kGreen;
  if (r < 80 && g < 80 && b > 200) return ColourBox::kBlue;
  return ColourBox::kNone;
}
// The bounding boxes of the three colours, from a reader of (r, g, b).
template <typename Px> std::vector<Rect> ColourBoxes(int w, int h, Px px) {
  std::vector<Rect> out(3, Rect{32767, 32767, -32768, -32768});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int r, g, b;
      px(x, y, &r, &g, &b);
      const ColourBox k = BoxOfColour(r, g, b);
      if (k == ColourBox::kNone) continue;
      Rect& box = out[size_t(k)];
      box.top = std::min<int16>(box.top, int16(y)), box.left = std::min<int16>(box.left, int16(x));
      box.bottom = std::max<int16>(box.bottom, int16(y + 1)), box.right = std::max<int16>(box.right, int16(x + 1));
    }
  return out;
}
// The colour boxes of a panel's window as the screen shows it once settled (saved as name).
std::vector<Rect> ShownBoxes(HWND host, const char* name) {
  panelkit::Settle(host, 200, 100);
  const auto shot = panelkit::ShootClient(host, name);
  return ColourBoxes(shot->width(), shot->height(), [&](int x, int y, int* r, int* g, int* b) {
    const COLORREF c = shot->Pixel(x, y);
    *r = GetRValue(c), *g = GetGValue(c), *b = GetBValue(c);
  });
}
// The colour boxes of a render.
std::vector<Rect> PrintedBoxes(const Picture& pic) {
  return ColourBoxes(pic.w, pic.h, [&](int x, int y, int* r, int* g, int* b) {
    const uInt8* p = &pic.rgb[(size_t(y) * size_t(pic.w) + size_t(x)) * 3];
    *b = p[0], *g = p[1], *r = p[2];
  });
}

class PrintedPanelLiveTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(window_.Begin());
    std::memcpy(savedPrefs_, gQXPrefs, sizeof savedPrefs_);
    gQXPrefs[kPrefPrintUsingBitmap] = gQXPrefs[kPrefPostScriptPrinting] = 0;
    gQXPrefs[kPrefUseMargins] = 0;
    gQXPrefs[kPrefColorPrinting] = 1;
    DropPrinterChoice();
    testkit::ClearAlerts();
  }
  void TearDown() override {
    PClose();
    DropPrinterChoice();
    PSetLastError(kNoErr);
    std::memcpy(gQXPrefs, savedPrefs_, sizeof savedPrefs_);
    window_.End();
  }
  static void DropPrinterChoice() {
    PRINTDLGA* pd = PPrintDlgRecord();
    if (pd->hDevMode) GlobalFree(pd->hDevMode);
    if (pd->hDevNames) GlobalFree(pd->hDevNames);
    (void)InitPrinting();
  }
  panelkit::PicturedWindowTest window_;
  uInt32 savedPrefs_[kPrefWords];
};

// Printed directly and through a bitmap, the page rendered at 72 dpi has each colour box where the
// panel's window shows it, relative to the red one, within a pixel.
TEST_F(PrintedPanelLiveTest, EveryPathPrintsThePanelAsItsWindowShowsIt) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintlive");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  const std::vector<Rect> shown = ShownBoxes(win.host(), "print-live-window");
  ASSERT_GT(shown[0].right, shown[0].left);
  const struct Case {
    const char* what;
    bool bitmap, postScript;
    const char* render;
  } kCases[] = {{"direct", false, false, "printed-panel-direct.bmp"},
                {"bitmap", true, false, "printed-panel-bitmap.bmp"},
                {"PostScript", false, true, "printed-panel-postscript.bmp"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gQXPrefs[kPrefPrintUsingBitmap] = c.bitmap;
    gQXPrefs[kPrefPostScriptPrinting] = c.postScript;
    DeleteFileA(kPortFile);
    ASSERT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
    CreateDirectoryA((BuildDir() + "screenshots").c_str(), nullptr);
    const std::string bmp = BuildDir() + "screenshots\\" + c.render;
    ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
    Picture pic;
    ASSERT_TRUE(ReadBMP(bmp, &pic));
    const std::vector<Rect> printed = PrintedBoxes(pic);
    ASSERT_GT(printed[0].right, printed[0].left);
    EXPECT_NEAR(printed[0].right - printed[0].left, shown[0].right - shown[0].left, 1);
    for (size_t k = 1; k < 3; ++k) {
      SCOPED_TRACE(k);
      ASSERT_GT(printed[k].right, printed[k].left);
      EXPECT_NEAR(printed[k].top - printed[0].top, shown[k].top - shown[0].top, 1);
      EXPECT_NEAR(printed[k].left - printed[0].left, shown[k].left - shown[0].left, 1);
    }
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EXPECT_EQ(win.Close(), 0);
}

// With "colorPrinting" off a PostScript page is drawn at depth 1: at both levels the render has
// ink where the panel has its boxes and no coloured pixel anywhere.
TEST_F(PrintedPanelLiveTest, PostScriptWithoutColourPrintingHasNoColour) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintgrey");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  gQXPrefs[kPrefPostScriptPrinting] = 1;
  gQXPrefs[kPrefColorPrinting] = 0;
  for (uInt32 level2 : {0u, 1u}) {
    SCOPED_TRACE(level2);
    gQXPrefs[kPrefPostScriptLevel2] = level2;
    DeleteFileA(kPortFile);
    ASSERT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    const std::string bmp = std::string(tmp) + "qxprintgrey" + testkit::RunTag() + ".bmp";
    ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
    Picture pic;
    ASSERT_TRUE(ReadBMP(bmp, &pic));
    DeleteFileA(bmp.c_str());
    int coloured = 0, dark = 0;
    for (int y = 0; y < pic.h; ++y)
      for (int x = 0; x < pic.w; ++x) {
        const uInt8* p = &pic.rgb[(size_t(y) * size_t(pic.w) + size_t(x)) * 3];
        coloured += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 16;
        dark += pic.Dark(x, y);
      }
    EXPECT_EQ(coloured, 0);
    EXPECT_GT(dark, 3 * 32 * 32);  // at least the three boxes' area
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EXPECT_EQ(win.Close(), 0);
}

// File > Print Window... through the system's Print dialog: OK prints the panel to the chosen
// printer's file, Cancel prints nothing and answers 1; neither shows an alert, and the dialog shows
// once each time, also when an earlier dialog failed (no printer) and left its error behind.
TEST_F(PrintedPanelLiveTest, PrintWindowGoesThroughTheSystemsPrintDialog) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintdialog");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::RunTimeFile texts;
  const struct Case {
    const char* what;
    const char* printer;  // chosen in the dialog; none: Cancel
    int32 result;
    bool page;
  } kCases[] = {
      {"OK", kPrinter, 0, true},
      {"Cancel", nullptr, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DropPrinterChoice();
    testkit::ClearAlerts();
    DeleteFileA(kPortFile);
    // An earlier dialog of this thread failed: its error stays the thread's last one.
    PRINTDLGA refused{};
    ASSERT_FALSE(PrintDlgA(&refused));
    ASSERT_NE(CommDlgExtendedError(), 0u);
    PrintDialogAnswer answer(c.printer);
    const int32 result = PrintWindowVI(win.vi(), win.heap(), 0);
    EXPECT_EQ(answer.Finish(), 1);  // one dialog: a cancel does not show it again
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(testkit::ReadAll(kPortFile).find("%%Page:") != std::string::npos, c.page);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  DropPrinterChoice();
  EXPECT_EQ(win.Close(), 0);
}

// File > Page Setup... through the system's Print Setup dialog with landscape chosen there (its
// button 0x421): the next print of the VI is a landscape job of the driver. The render keeps the
// sheet upright and turns the page on it, so the colour boxes lie a quarter turn from where the
// window shows them, relative to the red one, within a pixel.
TEST_F(PrintedPanelLiveTest, PageSetupToLandscapeMakesTheNextPrintALandscapePage) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintsetup");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  const std::vector<Rect> shown = ShownBoxes(win.host(), "print-setup-window");
  {
    PrintDialogAnswer answer(kPrinter, "Print Setup", 0x421);
    EXPECT_EQ(VIPageSetup(win.vi(), win.heap()), kNoErr);
    EXPECT_EQ(answer.Finish(), 1);
  }
  DeleteFileA(kPortFile);
  ASSERT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
  const std::string ps = testkit::ReadAll(kPortFile);
  EXPECT_NE(ps.find("%%Orientation: Landscape"), std::string::npos) << ps.substr(0, 400);
  CreateDirectoryA((BuildDir() + "screenshots").c_str(), nullptr);
  const std::string bmp = BuildDir() + "screenshots\\printed-panel-landscape.bmp";
  ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
  Picture pic;
  ASSERT_TRUE(ReadBMP(bmp, &pic));
  const std::vector<Rect> printed = PrintedBoxes(pic);
  for (size_t k = 0; k < 3; ++k) {
    ASSERT_GT(shown[k].right, shown[k].left) << k;
    ASSERT_GT(printed[k].right, printed[k].left) << k;
  }
  // The red box turned: its width and height swapped.
  EXPECT_NEAR(printed[0].bottom - printed[0].top, shown[0].right - shown[0].left, 1);
  EXPECT_NEAR(printed[0].right - printed[0].left, shown[0].bottom - shown[0].top, 1);
  // A quarter turn either way: a box's offset (dx, dy) from the red one becomes (dy, -dx) turned
  // one way (taken at the boxes' left and bottom edges) or (-dy, dx) the other (right and top).
  const auto offsets = [&](size_t k, int turn) {
    return turn > 0 ? POINT{printed[k].left - printed[0].left, printed[k].bottom - printed[0].bottom}
                    : POINT{printed[k].right - printed[0].right, printed[k].top - printed[0].top};
  };
  const auto miss = [&](int turn) {
    int sum = 0;
    for (size_t k = 1; k < 3; ++k) {
      const int dx = shown[k].left - shown[0].left, dy = shown[k].top - shown[0].top;
      const POINT p = offsets(k, turn);
      sum += std::abs(p.x - turn * dy) + std::abs(p.y + turn * dx);
    }
    return sum;
  };
  const int turn = miss(1) <= miss(-1) ? 1 : -1;
  for (size_t k = 1; k < 3; ++k) {
    SCOPED_TRACE(k);
    const POINT p = offsets(k, turn);
    EXPECT_NEAR(p.x, turn * (shown[k].top - shown[0].top), 1);
    EXPECT_NEAR(p.y, -turn * (shown[k].left - shown[0].left), 1);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EXPECT_EQ(win.Close(), 0);
}

// A printer of the test driver whose port is a file in a folder that does not exist: the driver
// takes the pages and refuses the document at its end.
class LostPrinter {
 public:
  static constexpr char kName[] = "Quarvex Lost Printer";
  static constexpr char kFolder[] = "C:\\qxprint-missing";
  LostPrinter() {
    RemoveDirectoryA((std::string(kFolder) + "\\lost").c_str());
    RemoveDirectoryA(kFolder);
    // Two folders down: the helper makes only the last one, which cannot be made.
    added_ = Printers(std::string("add \"") + kName + "\" \"" + kFolder + "\\lost\\lost.ps\"") == 0;
  }
  ~LostPrinter() { (void)Printers(std::string("remove \"") + kName + "\""); }
  bool added() const { return added_ && GetFileAttributesA(kFolder) == INVALID_FILE_ATTRIBUTES; }
  // Makes it the run-time's printer, as the job dialog leaves its choice: the device names and a
  // device mode of the driver's defaults.
  static bool Choose() {
    HGLOBAL mode = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODEA));
    if (mode == nullptr) return false;
    auto* m = static_cast<DEVMODEA*>(GlobalLock(mode));
    std::memcpy(m->dmDeviceName, kName, sizeof kName);
    m->dmSpecVersion = DM_SPECVERSION;
    m->dmSize = sizeof(DEVMODEA);
    GlobalUnlock(mode);
    const std::string driver = "winspool", port = std::string(kFolder) + "\\lost\\lost.ps";
    const size_t at = sizeof(DEVNAMES), total = at + driver.size() + sizeof kName + port.size() + 2;
    HGLOBAL names = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, total);
    if (names == nullptr) {
      GlobalFree(mode);
      return false;
    }
    auto* n = static_cast<DEVNAMES*>(GlobalLock(names));
    char* base = reinterpret_cast<char*>(n);
    n->wDriverOffset = WORD(at);
    n->wDeviceOffset = WORD(at + driver.size() + 1);
    n->wOutputOffset = WORD(n->wDeviceOffset + sizeof kName);
    std::memcpy(base + n->wDriverOffset, driver.c_str(), driver.size() + 1);
    std::memcpy(base + n->wDeviceOffset, kName, sizeof kName);
    std::memcpy(base + n->wOutputOffset, port.c_str(), port.size() + 1);
    GlobalUnlock(names);
    PRINTDLGA* pd = PPrintDlgRecord();
    if (pd->hDevMode) GlobalFree(pd->hDevMode);
    if (pd->hDevNames) GlobalFree(pd->hDevNames);
    pd->hDevMode = mode;
    pd->hDevNames = names;
    return true;
  }

 private:
  bool added_ = false;
};

// The panel printed to a printer whose port lies in a missing folder: printed at completion (the
// programmatic path) the print answers the driver's error; File > Print Window... through the
// system's Print dialog, confirmed with that printer chosen, shows "Print driver error occurred."
// and "Unable to print.". The test printer prints again afterwards.
TEST_F(PrintedPanelLiveTest, APortInAMissingFolderIsReportedAsTheDriversError) {
  LostPrinter lost;
  ASSERT_TRUE(lost.added());
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxprintlost");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  panelkit::RunTimeFile texts;
  ASSERT_TRUE(LostPrinter::Choose());
  EXPECT_EQ(PrintVI(win.vi(), win.window(), 0), kErrPrintDriver);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  ASSERT_TRUE(LostPrinter::Choose());
  PrintDialogAnswer answer(LostPrinter::kName);
  EXPECT_EQ(PrintWindowVI(win.vi(), win.heap(), 0), 0);
  EXPECT_EQ(answer.Finish(), 1);
  std::string all;
  for (const std::string& a : testkit::Alerts()) all += a + "\n";
  EXPECT_NE(all.find("Print driver error occurred."), std::string::npos) << all;
  EXPECT_NE(all.find("Unable to print."), std::string::npos) << all;
  EXPECT_EQ(GetFileAttributesA(LostPrinter::kFolder), INVALID_FILE_ATTRIBUTES);
  testkit::ClearAlerts();
  DropPrinterChoice();
  DeleteFileA(kPortFile);
  EXPECT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
  EXPECT_NE(testkit::ReadAll(kPortFile).find("%%Page:"), std::string::npos);
  EXPECT_EQ(win.Close(), 0);
}

// A stored panel whose texts would end the page's strings (statements after ") show", backslashes,
// bytes above 0x7F, line ends, a 3000-character text), whose font's face closes a string and which
// shows a stored magenta bitmap: printed as PostScript, the page renders, the bitmap prints, and
// nothing injected paints or reaches the page unescaped.
TEST_F(PrintedPanelLiveTest, HostileStoredTextsPrintAsPostScriptInjectingNothing) {
  panelkit::WindowedVI win(kLoadVI_printhostile, sizeof kLoadVI_printhostile, "qxprinthostile");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  gQXPrefs[kPrefPostScriptPrinting] = gQXPrefs[kPrefPostScriptLevel2] = 1;
  DeleteFileA(kPortFile);
  ASSERT_EQ(PrintVI(win.vi(), win.window(), 0), kNoErr);
  const std::string ps = testkit::ReadAll(kPortFile);
  const std::string inject = ") show 1 0 0 setrgbcolor clippath fill";
  size_t seen = 0;
  for (size_t at = ps.find(inject); at != std::string::npos; at = ps.find(inject, at + 1), ++seen) {
    ASSERT_GT(at, 0u);
    EXPECT_EQ(ps[at - 1], '\\') << ps.substr(at > 40 ? at - 40 : 0, 120);
  }
  EXPECT_GE(seen, 3u);  // the string's value, its label and the Boolean's text
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  const std::string bmp = std::string(tmp) + "qxprinthostile" + testkit::RunTag() + ".bmp";
  ASSERT_EQ(testkit::RenderPostScript(kPortFile, bmp), "");
  Picture pic;
  ASSERT_TRUE(ReadBMP(bmp, &pic));
  DeleteFileA(bmp.c_str());
  int red = 0, magenta = 0;
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x) {
      const uInt32 c = ColorAt(pic, x, y);
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      red += r > 200 && g < 80 && b < 80;
      magenta += r > 200 && g < 80 && b > 200;
    }
  EXPECT_EQ(red, 0);
  EXPECT_GE(magenta, 6 * 6);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EXPECT_EQ(win.Close(), 0);
}

}  // namespace
