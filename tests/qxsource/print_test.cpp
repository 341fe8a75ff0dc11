// The printing manager against a printer of the test's own (a table of capabilities, a memory
// device context as its page, steps that can be made to refuse): page and margin fields, the
// dialogs' effects, the last print error of a whole sequence, pages drawn directly and through a
// bitmap; and the stored print records of every layout, good and corrupt.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bigend.h"
#include "config.h"
#include "drawmgr.h"
#include "drawport.h"
#include "filemgr.h"
#include "image.h"
#include "memory.h"
#include "path.h"
#include "print.h"
#include "qxinit.h"
#include "resource.h"
#include "testkit.h"
#include "window.h"

#include "fakeprinter.h"

namespace {

using namespace fakeprinter;

// The preference words are integers that hold a float's bits. A plain assignment would convert the
// number instead and turn 0.5 into 0.
void SetFloat(int32 word, float32 f) { std::memcpy(&gQXPrefs[word], &f, 4); }

class PrintTest : public testing::Test {
 protected:
  // The fake host is set before InitPrinting, so that the manager talks to it from its first call.
  // The four preferences are switched off so that a test turns on only what it examines.
  void SetUp() override {
    std::memcpy(savedPrefs_, gQXPrefs, sizeof savedPrefs_);
    gFake = FakePrinter{};
    (void)PSetHost(&kFakeHost);
    ASSERT_EQ(InitPrinting(), kNoErr);
    ISetPort(0, nullptr);
    IMgrInit(350);
    (void)DMgrInit();
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    gQXPrefs[kPrefPrintUsingBitmap] = gQXPrefs[kPrefPostScriptPrinting] = 0;
    gQXPrefs[kPrefUseMargins] = gQXPrefs[kPrefColorPrinting] = 0;
  }
  // PClose runs while the fake host is still in place, so the device contexts go back to the
  // printer that made them, and liveDCs can then be checked against 0. The stored printer blocks
  // are freed and set to null, so the next test starts with no printer chosen.
  void TearDown() override {
    PClose();
    PRINTDLGA* pd = PPrintDlgRecord();
    if (pd->hDevMode) GlobalFree(pd->hDevMode);
    if (pd->hDevNames) GlobalFree(pd->hDevNames);
    pd->hDevMode = pd->hDevNames = nullptr;
    (void)PSetHost(nullptr);
    PSetLastError(kNoErr);
    ISetPort(0, nullptr);
    gCurDrawTable = nullptr;
    DMgrFinish();
    IMgrFinish();
    std::memcpy(gQXPrefs, savedPrefs_, sizeof savedPrefs_);
    EXPECT_EQ(gFake.liveDCs, 0);
    if (gFake.page) DeleteObject(gFake.page);
  }

  // A record made by PDefault with the given margins (unit, four values).
  static PrintRecordHandle Record(uInt32 unit, float32 t, float32 l, float32 b, float32 r) {
    // The margins are given in the order top, left, bottom, right. A failure is recorded with
    // EXPECT and returned as null, because ASSERT cannot be used in a function that returns a
    // value.
    PrintRecordHandle rec = PDefault();
    EXPECT_NE(rec, nullptr);
    if (rec == nullptr) return nullptr;
    PrintMargins* m = (*rec)->margins;
    m->unit = unit;
    m->given[0] = t;
    m->given[1] = l;
    m->given[2] = b;
    m->given[3] = r;
    return rec;
  }
  // The margin block is released first, then the record. Null is accepted, and so is a record
  // whose margin block is already gone.
  static void Free(PrintRecordHandle rec) {
    if (!rec) return;
    DisposeVIPrintInfo(rec);
    AZDisposeHandle(reinterpret_cast<Handle>(rec));
  }

  uInt32 savedPrefs_[kPrefWords];
};

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
std::string Str(const Rect& r) {
  return "{" + std::to_string(r.top) + ", " + std::to_string(r.left) + ", " + std::to_string(r.bottom) + ", " +
         std::to_string(r.right) + "}";
}

// ---- Page and margin fields ----

TEST_F(PrintTest, ValidateComputesPageAndMarginRectangles) {
  const float32 nan = std::numeric_limits<float32>::quiet_NaN(), inf = std::numeric_limits<float32>::infinity();
  struct Case {
    const char* what;
    Caps caps;
    uInt32 unit;
    float32 t, l, b, r;
    // Matters only for unit 0, which leaves the margins to the preferences.
    bool prefMargins;  // "useMargins" on with half-inch preference margins
    int32 valid;
    Rect page, points, margins;
  };
  // Points are pixels * 72 / resolution, cut to whole numbers: 3358 * 72 / 300 = 805.92 gives 805.
  // Margins count from the paper's edge, so half an inch less the quarter-inch border leaves 18
  // points, and the bottom is 805 - 18 = 787. A margin smaller than the border gives 0. Two side
  // margins of 4.135 inches make 8.27, which leaves no width on A4 paper.
  static const Case kCases[] = {
      {"half inch",
       kA4at300,
       1,
       0.5f,
       0.5f,
       0.5f,
       0.5f,
       false,
       1,
       {0, 0, 3358, 2329},
       {0, 0, 805, 558},
       {18, 18, 787, 540}},
      // 10 mm is 0.3937 inches: 43 pixels inside the quarter-inch border.
      {"ten millimetres",
       kA4at300,
       2,
       10,
       10,
       10,
       10,
       false,
       1,
       {0, 0, 3358, 2329},
       {0, 0, 805, 558},
       {10, 10, 795, 548}},
      {"from the preferences, not used",
       kA4at300,
       0,
       3,
       3,
       3,
       3,
       false,
       1,
       {0, 0, 3358, 2329},
       {0, 0, 805, 558},
       {0, 0, 805, 558}},
      {"from the preferences, used",
       kA4at300,
       0,
       3,
       3,
       3,
       3,
       true,
       1,
       {0, 0, 3358, 2329},
       {0, 0, 805, 558},
       {18, 18, 787, 540}},
      {"under the border",
       kA4at300,
       1,
       0.1f,
       0.25f,
       0,
       0.2f,
       false,
       1,
       {0, 0, 3358, 2329},
       {0, 0, 805, 558},
       {0, 0, 805, 558}},
      {"one side only", kA4at300, 1, 1.25f, 0, 0, 0, false, 1, {0, 0, 3358, 2329}, {0, 0, 805, 558}, {72, 0, 805, 558}},
      {"unequal resolutions",
       {300, 150, 2400, 1600, 2550, 1750, 75, 75},
       1,
       1,
       1,
       1,
       1,
       false,
       1,
       {0, 0, 1600, 2400},
       {0, 0, 768, 576},
       {36, 54, 732, 522}},
      // The unit's upper bits are not the unit.
      {"unit with flags",
       kA4at300,
       0x31,
       0.5f,
       0.5f,
       0.5f,
       0.5f,
       false,
       1,
       {0, 0, 3358, 2329},
       {0, 0, 805, 558},
       {18, 18, 787, 540}},
      // Margins that are no length or leave no page.
      {"NaN", kA4at300, 1, nan, 0.5f, 0.5f, 0.5f, false, 0, {}, {}, {}},
      {"infinite", kA4at300, 1, 0.5f, inf, 0.5f, 0.5f, false, 0, {}, {}, {}},
      {"negative", kA4at300, 2, 10, 10, -1, 10, false, 0, {}, {}, {}},
      {"wider than the page", kA4at300, 1, 0.5f, 4.5f, 0.5f, 4.5f, false, 0, {}, {}, {}},
      {"exactly the page", kA4at300, 1, 0.5f, 4.135f, 0.5f, 4.135f, false, 0, {}, {}, {}},
      {"huge", kA4at300, 1, 1e30f, 0.5f, 0.5f, 0.5f, false, 0, {}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gFake.caps = c.caps;
    // The last error stays until it is cleared, and the cases that are refused leave one behind.
    PSetLastError(kNoErr);
    ASSERT_EQ(POpen(), kNoErr);
    gQXPrefs[kPrefUseMargins] = c.prefMargins;
    // The preference margins are half an inch, while the records with unit 0 hold 3. An outcome of
    // 18 points shows that the preferences were used and the record's own numbers ignored.
    gQXPrefs[kPrefMarginUnitInch] = 1;
    // The four margin words lie one after another, starting with the top one.
    for (int32 i = 0; i < 4; ++i) SetFloat(kPrefMarginT + i, 0.5f);
    PrintRecordHandle rec = Record(c.unit, c.t, c.l, c.b, c.r);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(PValidate(rec), c.valid);
    if (c.valid) {
      EXPECT_EQ(PLastError(), kNoErr);
      EXPECT_TRUE(SameRect((*rec)->pageRect, c.page)) << Str((*rec)->pageRect);
      EXPECT_TRUE(SameRect((*rec)->pageRectPts, c.points)) << Str((*rec)->pageRectPts);
      EXPECT_TRUE(SameRect((*rec)->margins->marginRect, c.margins)) << Str((*rec)->margins->marginRect);
      // The factor is 1/72, so the scale is device pixels per point: 300 / 72 = 4.17.
      EXPECT_FLOAT_EQ((*rec)->deviceScale, float32(c.caps.dpiX) * 0.013888889f);
      EXPECT_EQ((*rec)->allPages, 1u);
    } else {
      EXPECT_EQ(PLastError(), kErrPrintRecord);
    }
    Free(rec);
    PClose();
  }
}

TEST_F(PrintTest, ValidateBordersAndScale) {
  ASSERT_EQ(POpen(), kNoErr);
  PrintRecordHandle rec = Record(1, 0.5f, 0.5f, 0.5f, 0.5f);
  ASSERT_EQ(PValidate(rec), 1);
  // The strip along each edge that the device cannot print on, in inches. Validation takes it off
  // the given margins.
  for (int32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ((*rec)->margins->border[i], 0.25f) << i;
  EXPECT_FLOAT_EQ((*rec)->deviceScale, 300 * 0.013888889f);
  // A record without a margin block is laid out on the whole page.
  DisposeVIPrintInfo(rec);
  EXPECT_EQ(PValidate(rec), 1);
  EXPECT_TRUE(SameRect((*rec)->pageRectPts, {0, 0, 805, 558}));
  Free(rec);
  // No record: error 30, and every later validation does nothing until POpen clears it.
  EXPECT_EQ(PValidate(nullptr), 0);
  EXPECT_EQ(PLastError(), kErrPrintRecord);
  rec = Record(1, 0.5f, 0.5f, 0.5f, 0.5f);
  (*rec)->pageRect = {1, 2, 3, 4};
  // The rectangle set above must survive, which shows that validation stops at the standing error
  // before it writes to the record.
  EXPECT_EQ(PValidate(rec), 0);
  EXPECT_TRUE(SameRect((*rec)->pageRect, {1, 2, 3, 4}));
  Free(rec);
}

TEST_F(PrintTest, BitmapPrintScaleIsLimitedByTheDevice) {
  constexpr Caps k600 = {600, 600, 4658, 6716, 4958, 7016, 150, 150};
  struct Case {
    Caps caps;
    int32 setting;  // 0: not in the configuration
    float32 scale;
  };
  // The result is the smaller of the setting, or 4 without one, and the device's resolution / 72.
  // At 600 dpi the device allows 8.33, so a setting of 6 is taken as it is; at 300 dpi it allows
  // 4.17, so a setting of 5 is cut to that.
  static const Case kCases[] = {
      {k600, 0, 4},                                         // 8.33 limited by the default 4
      {kA4at300, 0, 4},                                     // 4 < 4.17
      {kA4at300, 4, 4}, {kA4at300, 5, 300 * 0.013888889f},  // the device's own
      {k600, 6, 6},
  };
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  std::string ini = std::string(tmp) + "qxprint" + testkit::RunTag() + ".ini";
  gQXPrefs[kPrefPrintUsingBitmap] = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.setting);
    gFake.caps = c.caps;
    // The cases without a setting open no configuration, so the default applies.
    if (c.setting) {
      const std::string text = "[qxrt]\r\nlbitmapPrintScale=" + std::to_string(c.setting) + "\r\n";
      HANDLE f = CreateFileA(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(f, INVALID_HANDLE_VALUE);
      DWORD put = 0;
      WriteFile(f, text.data(), DWORD(text.size()), &put, nullptr);
      // The file was opened without sharing, so it must be closed before ConfigOpen can read it.
      CloseHandle(f);
      // An array and not a literal, because argv needs characters that may be written to.
      char a0[] = "-pref";
      char* argv[] = {a0, ini.data()};
      ConfigOpen(2, argv);
    }
    ASSERT_EQ(POpen(), kNoErr);
    PrintRecordHandle rec = PDefault();
    EXPECT_FLOAT_EQ(PBitmapPrintScale(), c.scale);
    Free(rec);
    PClose();
    // Drops this case's setting, so that the next case does not inherit it.
    ConfigClose();
  }
  DeleteFileA(ini.c_str());
}

// ---- Opening the printer and the dialogs ----

TEST_F(PrintTest, OpenUsesTheDefaultPrinterThenTheChosenOne) {
  // No printer chosen yet: the default one, without a dialog shown.
  ASSERT_EQ(POpen(), kNoErr);
  ASSERT_EQ(gFake.dlgFlags.size(), 1u);
  EXPECT_EQ(gFake.dlgFlags[0], 0x504u);
  EXPECT_NE(PPrinterDC(), nullptr);
  PClose();
  EXPECT_EQ(PPrinterDC(), nullptr);
  // Another printer chosen: later opens make its context without a dialog.
  PRINTDLGA* pd = PPrintDlgRecord();
  // The dialog record owns this block, so the old one is freed before another takes its place.
  GlobalFree(pd->hDevNames);
  pd->hDevNames = NewDevNames("Second Printer");
  ASSERT_EQ(POpen(), kNoErr);
  // Still the one entry from the first open: the second open ran no dialog, and lastDevice shows
  // that it used the stored name.
  EXPECT_EQ(gFake.dlgFlags.size(), 1u);
  EXPECT_EQ(gFake.lastDevice, "Second Printer");
  PClose();
}

TEST_F(PrintTest, NoPrinterIsError34AndOnlyOpenClearsIt) {
  gFake.dlgAnswer = FALSE;
  EXPECT_EQ(POpen(), kErrPrintDialog);
  EXPECT_EQ(PLastError(), kErrPrintDialog);
  // Made by hand and zeroed, because no printer is open. It has no margin block, so disposing the
  // handle is enough at the end.
  PrintRecordHandle rec = reinterpret_cast<PrintRecordHandle>(AZNewHandleClear(kPrintRecordSize));
  EXPECT_EQ(PJobDialog(rec), 0);
  EXPECT_EQ(PStyleDialog(rec), 0);
  // The single entry comes from the failed POpen. Both dialogs return at once while the error
  // stands.
  EXPECT_EQ(gFake.dlgFlags.size(), 1u);  // neither ran
  EXPECT_EQ(PLastError(), kErrPrintDialog);
  gFake.dlgAnswer = TRUE;
  EXPECT_EQ(POpen(), kNoErr);
  EXPECT_EQ(PLastError(), kNoErr);
  AZDisposeHandle(reinterpret_cast<Handle>(rec));
}

TEST_F(PrintTest, JobDialog) {
  ASSERT_EQ(POpen(), kNoErr);
  PrintRecordHandle rec = PDefault();
  // Cancelled: 0, no error.
  gFake.dlgAnswer = FALSE;
  EXPECT_EQ(PJobDialog(rec), 0);
  // A cancel and a failure both return 0, so the last error is what tells them apart.
  EXPECT_EQ(PLastError(), kNoErr);
  EXPECT_EQ(gFake.dlgFlags.back(), 0x104u);
  // Confirmed with a page range.
  gFake.dlgAnswer = TRUE;
  gFake.choosePages = true;
  EXPECT_NE(PJobDialog(rec), 0);
  // The fake printer answers with pages 2 to 3. The range counts only while allPages is 0.
  EXPECT_EQ((*rec)->allPages, 0u);
  EXPECT_EQ((*rec)->firstPage, 2u);
  EXPECT_EQ((*rec)->lastPage, 3u);
  EXPECT_TRUE(SameRect((*rec)->pageRect, {0, 0, 3358, 2329}));
  // Every page.
  gFake.choosePages = false;
  EXPECT_NE(PJobDialog(rec), 0);
  // The range from the previous run must not linger once every page is chosen again.
  EXPECT_EQ((*rec)->allPages, 1u);
  Free(rec);
}

TEST_F(PrintTest, DialogRetriesOnceWithoutTheStoredPrinter) {
  ASSERT_EQ(POpen(), kNoErr);
  PrintRecordHandle rec = PDefault();
  // Removes the entry made by POpen, so that the sizes below count only runs of the job dialog.
  gFake.dlgFlags.clear();
  gFake.failFirstWith = 0x1008;
  // Only the first run fails. The second succeeds, and its success must also leave no error
  // behind.
  EXPECT_NE(PJobDialog(rec), 0);
  ASSERT_EQ(gFake.dlgFlags.size(), 2u);
  EXPECT_EQ(PLastError(), kNoErr);
  // Confirmed without a device context: error 31.
  PClose();
  gFake.dlgFlags.clear();
  gFake.failFirstWith = 0;
  gFake.dlgAnswer = FALSE;
  gFake.failFirstWith = 0x1008;  // fails, and the retry is cancelled
  // Returns 0 like an ordinary cancel, but with the printer closed there is no device context to
  // fall back on, so an error is set.
  EXPECT_EQ(PJobDialog(rec), 0);
  EXPECT_EQ(PLastError(), kErrPrintDriver);
  Free(rec);
}

// A host that keeps the extended error of the thread's last failing dialog, a cancel leaving it as
// it was: after an earlier failure a cancel is neither retried nor an error; a failure with another
// error, or with the same one while the stored printer cannot be opened, is retried.
TEST_F(PrintTest, AKeptExtendedErrorIsNoFailureOfTheNextDialog) {
  constexpr DWORD kKept = 0x1008;  // left by an earlier failure (no default printer)
  const struct Case {
    const char* what;
    const char* stored;  // the printer the stored blocks name
    DWORD fails;         // the job dialog's first run fails with this error; 0 it runs
    BOOL answer;
    size_t dialogs;
    int32 confirmed;
    MgErr error;
  } kCases[] = {
      {"cancelled", "Fake Printer", 0, FALSE, 1, 0, kNoErr},
      {"another error", "Fake Printer", 0x100B, TRUE, 2, 1, kNoErr},
      {"the same error, the stored printer gone", "Gone Printer", kKept, TRUE, 2, 1, kNoErr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(POpen(), kNoErr);
    PrintRecordHandle rec = PDefault();
    PRINTDLGA* pd = PPrintDlgRecord();
    GlobalFree(pd->hDevNames);
    pd->hDevNames = NewDevNames(c.stored);
    // Refused in every case, but only the last one stores this name.
    gFake.refuseDevice = "Gone Printer";
    gFake.keepsError = true;
    // Planted after POpen and before the dialog, as if an earlier dialog had failed.
    gFake.extError = kKept;
    gFake.dlgFlags.clear();
    gFake.failFirstWith = c.fails;
    gFake.dlgAnswer = c.answer;
    EXPECT_EQ(PJobDialog(rec) != 0, c.confirmed != 0);
    EXPECT_EQ(gFake.dlgFlags.size(), c.dialogs);
    EXPECT_EQ(PLastError(), c.error);
    PClose();
    Free(rec);
    // The fake printer is not rebuilt between cases, and the next POpen must not be refused or
    // made to fail.
    gFake.failFirstWith = 0;
    gFake.dlgAnswer = TRUE;
  }
}

TEST_F(PrintTest, PageSetupToLandscapeSwapsThePage) {
  ASSERT_EQ(POpen(), kNoErr);
  PrintRecordHandle rec = PDefault();
  EXPECT_EQ((*rec)->orientation, 0u);
  gFake.chooseLandscape = true;
  EXPECT_NE(PStyleDialog(rec), 0);
  EXPECT_EQ(gFake.dlgFlags.back(), 0x44u);
  EXPECT_EQ((*rec)->orientation, 1u);
  EXPECT_EQ(PPrinterDC(), nullptr);  // left closed
  // Opened again because the page setup dialog leaves the printer closed and validation needs its
  // measurements.
  ASSERT_EQ(POpen(), kNoErr);
  ASSERT_EQ(PValidate(rec), 1);
  EXPECT_TRUE(SameRect((*rec)->pageRect, {0, 0, 2329, 3358})) << Str((*rec)->pageRect);
  // Back to portrait through the record: the context is made anew for it.
  (*rec)->orientation = 0;
  // Height and width change places again: 2329 by 3358 becomes 3358 by 2329. No dialog and no new
  // POpen is needed for it.
  ASSERT_EQ(PValidate(rec), 1);
  EXPECT_TRUE(SameRect((*rec)->pageRect, {0, 0, 3358, 2329})) << Str((*rec)->pageRect);
  Free(rec);
}

// ---- Documents and pages ----

TEST_F(PrintTest, WindowDepths) {
  struct Case {
    const char* what;
    int colours, bits, planes;
    bool ps, colour;
    int32 depth;
  };
  // A known number of colours comes first: 16 gives depth 4 even with one bit per pixel. With -1
  // the depth is bits times planes, so 1 * 4 gives 4, while 32 is brought down to 24. Colour
  // printing raises a one-bit device to 8. PostScript pages look only at the colour preference: 1
  // without it, 8 with it.
  static const Case kCases[] = {
      {"direct, 32 bits", -1, 32, 1, false, false, 24},
      {"direct, two colours", 2, 1, 1, false, false, 1},
      {"direct, 16 colours", 16, 1, 1, false, false, 4},
      {"direct, one bit with colour printing", 2, 1, 1, false, true, 8},
      {"direct, 4 planes", -1, 1, 4, false, false, 4},
      {"PostScript", -1, 32, 1, true, false, 1},
      {"PostScript in colour", -1, 32, 1, true, true, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gFake.caps.colours = c.colours;
    gFake.caps.bits = c.bits;
    gFake.caps.planes = c.planes;
    gQXPrefs[kPrefPostScriptPrinting] = c.ps;
    gQXPrefs[kPrefColorPrinting] = c.colour;
    ASSERT_EQ(POpen(), kNoErr);
    PrintRecordHandle rec = PDefault();
    WindowRec** saved = nullptr;
    WindowRef page = POpenWind(rec, &saved);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(PPageWindowDepth(), c.depth);
    // The window must agree with the depth that the printing manager reports.
    EXPECT_EQ((*page)->depth, c.depth);
    EXPECT_EQ(PLastError(), kNoErr);
    PCloseWind(rec, saved);
    EXPECT_EQ(PLastError(), kNoErr);
    Free(rec);
    PClose();
  }
}

// Whether a spool file of this process is left in the temporary folder.
bool SpoolFilesLeft() {
  Path p = MakePageFileName(0, nullptr);
  if (!p) return true;
  struct {
    int32 count;
    char text[MAX_PATH + 1];
  } buf{};
  // On the way in the count is the room in the buffer, and afterwards it is the length of the
  // text.
  buf.count = MAX_PATH;
  bool left = false;
  if (FPathToText(p, &buf) == kNoErr && buf.count > 3) {
    std::string name(buf.text, size_t(buf.count));
    name = name.substr(0, name.size() - 3) + "*";
    WIN32_FIND_DATAA found;
    HANDLE f = FindFirstFileA(name.c_str(), &found);
    left = f != INVALID_HANDLE_VALUE;
    if (left) FindClose(f);
  }
  FDisposePath(p);
  return left;
}

TEST_F(PrintTest, LastErrorStopsTheRestOfASequence) {
  struct Case {
    const char* what;
    // Names the one step of the fake printer that is made to refuse.
    int FakePrinter::*refuse;
    bool bitmap, ps;
    MgErr err;
    int docs, pages, endPages, endDocs;  // calls made
  };
  // Once a step is refused, no further printer call is made. With a refused first page, the second
  // POpenPage does not reach the driver, so the count stays 1. A refusal at the end of the
  // document comes after two full pages, hence 2, 2 and 1.
  static const Case kCases[] = {
      {"start of the document", &FakePrinter::startDoc, false, false, kErrPrintDriver, 1, 0, 0, 0},
      {"start of the page", &FakePrinter::startPage, false, false, kErrPrintDriver, 1, 1, 0, 0},
      {"end of the page", &FakePrinter::endPage, false, false, kErrPrintDriver, 1, 1, 1, 0},
      {"end of the document", &FakePrinter::endDoc, false, false, kErrPrintDriver, 1, 2, 2, 1},
      {"start of a bitmap page", &FakePrinter::startPage, true, false, kErrPrintDriver, 1, 1, 0, 0},
      // A PostScript page the driver refused is not sent and not ended.
      {"start of a PostScript page", &FakePrinter::startPage, false, true, kErrPrintDriver, 1, 1, 0, 0},
      {"end of a PostScript page", &FakePrinter::endPage, false, true, kErrPrintDriver, 1, 1, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Also sets the call counters back to 0 for this case.
    gFake = FakePrinter{};
    gFake.caps = {72, 72, 200, 300, 220, 320, 10, 10};
    // A step that returns 0 has failed, as with the Windows printing calls.
    if (c.refuse) gFake.*c.refuse = 0;
    gQXPrefs[kPrefPrintUsingBitmap] = c.bitmap;
    gQXPrefs[kPrefPostScriptPrinting] = c.ps;
    // Taken before the printer is opened and compared after it is closed, so a pen, bitmap or font
    // left behind on an error path would show.
    const int32 objects = DHostObjectCount();
    ASSERT_EQ(POpen(), kNoErr);
    PrintRecordHandle rec = PDefault();
    WindowRec** saved = nullptr;
    WindowRec** before = WCurrentWindow();
    WindowRef page = POpenWind(rec, &saved);
    // Only a refused document yields no window. The later steps are refused after the window
    // exists.
    EXPECT_EQ(page == nullptr, c.refuse == &FakePrinter::startDoc);
    // Both pages are gone through without looking at the error, as a caller may do. The manager
    // itself has to hold back the remaining steps.
    for (int32 i = 0; i < 2; ++i) {
      POpenPage(rec);
      PClosePage(rec);
    }
    PCloseWind(rec, saved);
    EXPECT_EQ(PLastError(), c.err);
    EXPECT_EQ(gFake.startDocs, c.docs);
    EXPECT_EQ(gFake.startPages, c.pages);
    EXPECT_EQ(gFake.endPages, c.endPages);
    EXPECT_EQ(gFake.endDocs, c.endDocs);
    EXPECT_EQ(PPageOffscreen(), 0);
    // The window that was current before must be current again, even when POpenWind failed and
    // returned none.
    EXPECT_EQ(WCurrentWindow(), before);
    EXPECT_FALSE(SpoolFilesLeft());
    Free(rec);
    PClose();
    EXPECT_EQ(DHostObjectCount(), objects);
  }
}

TEST_F(PrintTest, NestedBitmapPageKeepsTheFirst) {
  gFake.caps = {72, 72, 200, 300, 220, 320, 10, 10};
  gQXPrefs[kPrefPrintUsingBitmap] = 1;
  ASSERT_EQ(POpen(), kNoErr);
  PrintRecordHandle rec = PDefault();
  WindowRec** saved = nullptr;
  ASSERT_NE(POpenWind(rec, &saved), nullptr);
  POpenPage(rec);
  const ImageNumber first = PPageOffscreen();
  ASSERT_NE(first, 0);
  EXPECT_TRUE(SameRect((*rec)->pageRect, {0, 0, 300, 200}));
  // A second page is opened while the first is still open. It must fail without touching the first
  // page's image or starting another page at the printer.
  POpenPage(rec);
  EXPECT_EQ(PLastError(), kErrPrintGeneric);
  EXPECT_EQ(PPageOffscreen(), first);
  EXPECT_EQ(gFake.startPages, 1);
  PClosePage(rec);
  PCloseWind(rec, saved);
  EXPECT_EQ(PPageOffscreen(), 0);
  // The error from the nested page still stands, so the document is not ended at the printer,
  // although the image has been released.
  EXPECT_EQ(gFake.endDocs, 0);
  Free(rec);
}

// A page with a black rectangle at (100, 100)-(200, 150) drawn through the drawing layer on the
// fake printer's page surface (72 dpi: points are pixels).
TEST_F(PrintTest, DirectPagesReachThePrinter) {
  // Bitmap pages are scaled by the real device's resolution: the live printer test has them.
  {
    gFake.caps = {72, 72, 200, 300, 220, 320, 10, 10};
    // Gives the fake printer a real page bitmap whose pixels can be read below.
    gFake.surface = true;
    ASSERT_EQ(POpen(), kNoErr);
    PrintRecordHandle rec = PDefault();
    WindowRec** saved = nullptr;
    ASSERT_NE(POpenWind(rec, &saved), nullptr);
    POpenPage(rec);
    EXPECT_TRUE(SameRect((*rec)->pageRect, {0, 0, 300, 200})) << Str((*rec)->pageRect);
    // The order is top, left, bottom, right: 50 rows of 100 pixels.
    Rect r = {100, 100, 150, 200};
    (void)DSelectNormPen(DStdForeColor(), DStdForeColor());
    (void)DPaintRect(&r);
    PClosePage(rec);
    EXPECT_EQ(PLastError(), kNoErr);
    EXPECT_EQ(gFake.endPages, 1);
    // GDI may hold drawing calls back in a batch, so they must be carried out before the bitmap's
    // memory is read directly.
    GdiFlush();
    // Three bytes per pixel, with rows padded to a multiple of 4: 200 pixels take 600 bytes, which
    // needs no padding.
    const int stride = (gFake.caps.width * 3 + 3) & ~3;
    auto black = [&](int x, int y) {
      const uInt8* p = static_cast<const uInt8*>(gFake.bits) + y * stride + x * 3;
      return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    int count = 0;
    for (int y = 0; y < gFake.caps.height; ++y)
      for (int x = 0; x < gFake.caps.width; ++x) count += black(x, y);
    // The whole page is counted, so a stray black pixel elsewhere fails the test too.
    EXPECT_EQ(count, 100 * 50);
    EXPECT_TRUE(black(100, 100) && black(199, 149));
    // The right and bottom edges are outside the rectangle: column 199 and row 149 are black,
    // column 200 and row 150 are not.
    EXPECT_FALSE(black(99, 100) || black(200, 149) || black(100, 150));
    PCloseWind(rec, saved);
    EXPECT_EQ(gFake.endDocs, 1);
    Free(rec);
    PClose();
  }
}

TEST_F(PrintTest, PageFileNames) {
  Path p = MakePageFileName(7, nullptr);
  ASSERT_NE(p, nullptr);
  uInt8 last[256];
  ASSERT_EQ(FPathLastName(p, last), kNoErr);
  const std::string name = testkit::TextOfP(last);
  // The page number is padded to three digits, so page 7 ends in ".007". The process id keeps
  // programs printing at the same time apart.
  EXPECT_EQ(name, "vipg" + std::to_string(GetCurrentProcessId()) + ".007");
  FDisposePath(p);
}

// ---- Stored records ----

using Bytes = std::vector<uInt8>;

// Writes the words big-endian and fills the rest with zeros: Words({1}, 8) gives 00 00 00 01 00 00
// 00 00. A word that does not fit whole into the size is dropped.
Bytes Words(std::initializer_list<uInt32> words, size_t size) {
  Bytes b(size, 0);
  size_t i = 0;
  for (uInt32 w : words) {
    if (4 * i + 4 <= size) BEPut32(b.data() + 4 * i, w);
    ++i;
  }
  return b;
}
// The float's bits as a word, so that Words can store it: 1.0 gives 0x3F800000.
uInt32 F(float32 f) {
  uInt32 u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A resource file in the temporary folder holding the given 'PRT ' and 'PMAR' of id 5.
class RecordFile {
 public:
  // A null argument leaves that resource out, whereas an empty vector adds one of no bytes. The
  // checks are EXPECT because ASSERT cannot be used in a constructor.
  RecordFile(const Bytes* prt, const Bytes* pmar) {
    static int serial = 0;
    const std::string name = "qxprt%ld_" + std::to_string(serial++) + ".rsrc";
    path_ = MakeTempFilePath(name.c_str(), nullptr);
    EXPECT_NE(path_, nullptr);
    EXPECT_EQ(RCreateFile(path_, 1, 0, 0, 0666), kNoErr);
    EXPECT_EQ(ROpenFile(path_, kRsrcReadWrite, &file_, nullptr, nullptr), kNoErr);
    Add(kTypePrintRecord, prt);
    Add(kTypePrintMargins, pmar);
    // Read back from the file, as a VI's resources are.
    EXPECT_EQ(RCloseFile(file_), kNoErr);
    EXPECT_EQ(ROpenFile(path_, kRsrcReadOnly, &file_, nullptr, nullptr), kNoErr);
  }
  // The file is closed before it is removed, and the path is needed until then.
  ~RecordFile() {
    (void)RCloseFile(file_);
    (void)FRemove(path_);
    FDisposePath(path_);
  }
  RsrcRefnum file() const { return file_; }

 private:
  void Add(ResType t, const Bytes* b) {
    if (!b) return;
    Handle h = AZNewHandle(int32(b->size()));
    ASSERT_NE(h, nullptr);
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!b->empty()) std::memcpy(*h, b->data(), b->size());
    static const uInt8 kNoName[] = "";
    // The handle is not disposed here after it has been added.
    EXPECT_EQ(RAdd(h, file_, t, 5, kNoName), kNoErr);
  }
  Path path_ = nullptr;
  RsrcRefnum file_ = 0;
};

TEST_F(PrintTest, LoadPrintInfoConvertsEveryLayout) {
  constexpr uInt32 kNew = 0x04000000, kOld = 0x03110000, kOlder = 0x03000000;
  // Words 9-13 of a newer record, each big-endian in the file.
  const Bytes newer = Words({1, 2, 3, 4, 5, 6, 7, 8, 9, 0x8, 2, 1, 0xDEADBEEF, 0x1234, 0x99}, 60);
  struct Case {
    const char* what;
    Bytes prt;
    uInt32 version;
    uInt32 options, orientation, reserved13, reserved14;
  };
  // Platform 1 stores the orientation as 2 or 3, which become 0 and 1. For older versions the
  // length decides: 48 bytes keep the stored orientation, 72 bytes invert it, and 44, 160 and 164
  // bytes give 0. The oldest version also has its option bits moved, so 0x10 alone becomes
  // 0x300000.
  const Case kCases[] = {
      // Word 14 is kept as stored, its bytes unswapped.
      {"newer, this platform", newer, kNew, 0x8, 1, 0x1234, 0x99000000},
      {"newer, longer",
       [&] {
         Bytes b = newer;
         // The added bytes must not show up in the loaded record.
         b.resize(80, 0xAB);
         return b;
       }(),
       kNew, 0x8, 1, 0x1234, 0x99000000},
      {"newer, platform 1, orientation 3", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8, 1, 3, 0, 7, 0x99}, 60), kNew, 0x8, 1,
       7, 0},
      {"newer, platform 1, orientation 2", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8, 1, 2, 0, 7, 0x99}, 60), kNew, 0x8, 0,
       7, 0},
      {"48 bytes keeps the orientation", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8, 0, 0x01000000}, 48), kOld, 0x8, 1, 0,
       0},
      {"72 bytes inverts it", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8, 0, 0x01000000}, 72), kOld, 0x8, 0, 0, 0},
      {"72 bytes, portrait stored", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8, 0, 0}, 72), kOld, 0x8, 1, 0, 0},
      {"160 bytes is portrait", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8, 0, 1}, 160), kOld, 0x8, 0, 0, 0},
      {"164 bytes", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8, 0, 1}, 164), kOld, 0x8, 0, 0, 0},
      {"44 bytes", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8, 0}, 44), kOld, 0x8, 0, 0, 0},
      {"old options", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3FF, 0}, 48), kOlder,
       0x480000 | 0x4000 | 0x7 | 0x8 | 0x100000 | 0x400 | 0x800 | 0x1000 | 0x10000 | 0x200000, 0, 0, 0},
      {"old option 0x10 alone", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}, 48), kOlder, 0x300000, 0, 0, 0},
  };
  {
    // The resource manager's tables grow with the first file and stay.
    RecordFile warm(&newer, nullptr);
    Free(LoadPrintInfo(warm.file(), 5, kNew));
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Set up after the warm-up above, so that the tables that stay allocated are not counted as a
    // leak.
    testkit::ZoneBalance balance;
    RecordFile file(&c.prt, nullptr);
    PrintRecordHandle rec = LoadPrintInfo(file.file(), 5, c.version);
    ASSERT_NE(rec, nullptr);
    // The loaded record has one fixed size, whatever the length of the stored one.
    EXPECT_EQ(AZGetHandleSize(reinterpret_cast<Handle>(rec)), kPrintRecordSize);
    EXPECT_EQ((*rec)->options, c.options);
    // Every loaded record is marked as platform 2, also where the file holds 0 or 1, since its
    // fields have been converted.
    EXPECT_EQ((*rec)->platform, 2u);
    EXPECT_EQ((*rec)->orientation, c.orientation);
    EXPECT_EQ((*rec)->reserved13, c.reserved13);
    EXPECT_EQ((*rec)->reserved14, c.reserved14);
    // Without 'PMAR': half-inch margins.
    ASSERT_NE((*rec)->margins, nullptr);
    EXPECT_EQ((*rec)->margins->unit, 1u);
    for (int32 i = 0; i < 4; ++i) EXPECT_EQ((*rec)->margins->given[i], 0.5f);
    Free(rec);
  }
}

TEST_F(PrintTest, LoadPrintInfoRefusesCorruptRecords) {
  const Bytes good = Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8, 2, 0, 0, 0, 0}, 60);
  const Bytes goodMargins = Words({2, F(10), F(11), F(12), F(13), F(1), F(2), F(3), F(4)}, 36);
  // Records: refused whole (the VI gets a new one when it prints).
  struct Bad {
    const char* what;
    Bytes prt;
    uInt32 version;
  };
  // The limits are exact: a newer record needs 60 bytes, so 59 are refused, and an older one of 40
  // bytes is refused while the test above accepts 44.
  const Bad kBad[] = {
      {"empty", Bytes{}, 0x03110000},
      {"8 bytes", Bytes(8, 0), 0x03110000},
      {"40 bytes", Bytes(40, 0), 0x03110000},
      {"40 bytes, newer", Bytes(40, 0), 0x04000000},
      {"newer, 56 bytes", Bytes(56, 0), 0x04000000},
      {"newer, 59 bytes", Bytes(59, 0), 0x04000000},
  };
  {
    RecordFile warm(&good, &goodMargins);
    Free(LoadPrintInfo(warm.file(), 5, 0x04000000));
  }
  for (const Bad& c : kBad) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    // The margins given here are good, so a refusal can only come from the record.
    RecordFile file(&c.prt, &goodMargins);
    // The balance around this call also shows that a refused record leaves nothing allocated.
    EXPECT_EQ(LoadPrintInfo(file.file(), 5, c.version), nullptr);
  }
  // Margin blocks: not taken; the record gets half-inch margins.
  const float32 nan = std::numeric_limits<float32>::quiet_NaN(), inf = std::numeric_limits<float32>::infinity();
  struct BadMargins {
    const char* what;
    Bytes pmar;
  };
  // The first block is one byte short of the 36 that nine words take. The others have the full
  // length but hold a unit that is not known or a margin that is no length.
  const BadMargins kBadMargins[] = {
      {"35 bytes", Bytes(goodMargins.begin(), goodMargins.end() - 1)},
      {"empty", Bytes{}},
      {"unit 7", Words({7, F(1), F(1), F(1), F(1)}, 36)},
      {"NaN", Words({1, F(nan), F(1), F(1), F(1)}, 36)},
      {"infinite", Words({1, F(1), F(1), F(inf), F(1)}, 36)},
      {"negative", Words({2, F(1), F(-3), F(1), F(1)}, 36)},
  };
  for (const BadMargins& c : kBadMargins) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    // Bad margins must not cost the VI its record: only the block is replaced by the default.
    RecordFile file(&good, &c.pmar);
    PrintRecordHandle rec = LoadPrintInfo(file.file(), 5, 0x04000000);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE((*rec)->margins, nullptr);
    EXPECT_EQ((*rec)->margins->unit, 1u);
    for (int32 i = 0; i < 4; ++i) EXPECT_EQ((*rec)->margins->given[i], 0.5f);
    Free(rec);
  }
  // A good block: its nine words, longer blocks read no further.
  for (size_t extra : {size_t(0), size_t(40)}) {
    Bytes pmar = goodMargins;
    // The longer block is 76 bytes, its tail filled with 0x7F so that reading too far would show.
    pmar.resize(36 + extra, 0x7F);
    RecordFile file(&good, &pmar);
    PrintRecordHandle rec = LoadPrintInfo(file.file(), 5, 0x04000000);
    ASSERT_NE(rec, nullptr);
    const PrintMargins* m = (*rec)->margins;
    EXPECT_EQ(m->unit, 2u);
    EXPECT_EQ(m->given[0], 10.0f);
    EXPECT_EQ(m->given[3], 13.0f);
    // The ninth and last word: the unit, four margins and four further values make 36 bytes.
    EXPECT_EQ(m->reserved[3], 4.0f);
    // Not taken from the file. It must be 0 even when filler bytes follow the ninth word.
    EXPECT_EQ(m->effective[0], 0.0f);
    Free(rec);
  }
  // No record at all.
  RecordFile none(nullptr, &goodMargins);
  EXPECT_EQ(LoadPrintInfo(none.file(), 5, 0x04000000), nullptr);
}

}  // namespace
