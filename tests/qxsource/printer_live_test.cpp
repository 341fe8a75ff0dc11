// Printing to the tests' real printer: the prefix's PostScript driver with a file as its port
// (tools/setup.sh adds it as the default printer). What it wrote is rendered by Ghostscript and
// read back by its pixels.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drawmgr.h"
#include "drawport.h"
#include "image.h"
#include "panelkit.h"
#include "memory.h"
#include "print.h"
#include "qxinit.h"
#include "testkit.h"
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
  std::string command = "\"" + BuildDir() + "qxprinters.exe\" " + args;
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

// Answers the system's "Print" dialog from a second thread: picks the printer in its printer box
// (control 0x473) when one is named, then presses OK, or Cancel without a printer. Bounded.
void AnswerPrintDialog(const char* printer, bool* answered, bool* shotTaken) {
  for (int i = 0; i < 300 && !*answered; ++i) {
    HWND dlg = FindWindowA("#32770", "Print");
    HWND combo = dlg ? GetDlgItem(dlg, 0x473) : nullptr;
    if (!combo) {
      Sleep(50);
      continue;
    }
    if (printer) {
      const LRESULT at = SendMessageA(combo, CB_SELECTSTRING, WPARAM(-1), LPARAM(printer));
      if (at == CB_ERR) {
        SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(0x473, CBN_SELCHANGE), LPARAM(combo));
      // What the user sees, taken from the screen once the dialog has painted.
      RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      RECT r{};
      GetWindowRect(dlg, &r);
      if (r.right > r.left && r.bottom > r.top) {
        panelkit::OffscreenDIB shot(r.right - r.left, r.bottom - r.top);
        HDC screen = GetDC(nullptr);
        BitBlt(shot.DC(), 0, 0, shot.width(), shot.height(), screen, r.left, r.top, SRCCOPY);
        ReleaseDC(nullptr, screen);
        shot.Save("print-job-dialog");
        // Text on a light face: both dark and light pixels in numbers.
        int dark = 0, light = 0;
        for (int y = 0; y < shot.height(); y += 2)
          for (int x = 0; x < shot.width(); x += 2) {
            const COLORREF c = shot.Pixel(x, y);
            const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
            dark += sum < 150;
            light += sum > 600;
          }
        *shotTaken = dark > 200 && light > 200;
      }
    }
    PostMessageA(dlg, WM_COMMAND, printer ? IDOK : IDCANCEL, 0);
    *answered = true;
  }
}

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
    bool answered = false, shot = false;
    std::thread answer(AnswerPrintDialog, choice, &answered, &shot);
    const int32 confirmed = PJobDialog(rec);
    answer.join();
    EXPECT_TRUE(answered);
    if (choice) { EXPECT_TRUE(shot) << "the dialog's screenshot is blank"; }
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

}  // namespace
