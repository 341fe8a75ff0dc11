// The printing manager: the process's one printer device context, a VI's print settings
// (PrintRecord with its PrintMargins block, stored as 'PRT ' and 'PMAR'), the page-setup and
// print-job dialogs, and the document and page brackets a printout is drawn inside. Every step
// consults one last print error; only POpen clears it, so a caller runs the whole sequence and
// tests the error once.
// Errors: kErrPrintRecord (30) no record, or margins that are not usable; kErrPrintDriver (31) a
// document, page or dialog step the driver refused; kErrPrintMemory (33) no page window;
// kErrPrintDialog (34) no printer; kErrPrintGeneric (35) a nested page; file and image errors
// pass through as their own codes.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <cstddef>

#include "filemgr.h"
#include "image.h"
#include "mgdefs.h"
#include "postscpt.h"
#include "resource.h"
#include "support2.h"
#include "window.h"

constexpr ResType kTypePrintRecord = MakeResType("PRT ");
constexpr ResType kTypePrintMargins = MakeResType("PMAR");

// Stored and in-memory sizes.
constexpr int32 kPrintRecordSize = 60;
constexpr int32 kPrintMarginsSize = 76;
constexpr int32 kPrintMarginsStored = 36;  // words 0-8 of a margin block

// Versions at which the stored record changed its layout.
constexpr uInt32 kPrintVersionNewOptions = 0x03104001;
constexpr uInt32 kPrintVersionNewLayout = 0x03202005;

constexpr uInt32 kPrintPlatformHere = 2;

// Print options (word 9).
enum : uInt32 {
  kPrintOptFrontPanel = 0x8,
  kPrintOptCurrentOnly = 0x400,  // cleared whenever a record is made current
  kPrintOptScaleToFit = 0x20000,
  kPrintOptNewPage = 0x100000,
  kPrintOptHeader = 0x200000,
  kPrintOptFrame = 0x400000,
  kPrintOptDefault = 0x6E0DCF,
};

// Margin units (word 0 of PrintMargins, low four bits).
enum : uInt32 { kMarginUnitPrefs = 0, kMarginUnitInch = 1, kMarginUnitMM = 2 };

struct MG_PACKED PrintMargins {
  uInt32 unit;
  float32 given[4];  // top, left, bottom, right, in the unit
  float32 reserved[4];
  float32 effective[4];  // inches
  float32 border[4];     // the printer's unprintable border, inches
  Rect marginRect;       // printable area inside the margins, points
};
static_assert(sizeof(PrintMargins) == kPrintMarginsSize);
static_assert(offsetof(PrintMargins, given) == 4 && offsetof(PrintMargins, reserved) == 20 &&
              offsetof(PrintMargins, effective) == 36 && offsetof(PrintMargins, border) == 52 &&
              offsetof(PrintMargins, marginRect) == 68);

struct MG_PACKED PrintRecord {
  uInt32 reserved0;
  uInt32 allPages;
  uInt32 firstPage;
  uInt32 lastPage;
  Rect pageRect;     // printer pixels; the current page port's rectangle while a page is open
  Rect pageRectPts;  // points
  float32 deviceScale;
  uInt32 options;
  uInt32 platform;
  uInt32 orientation;  // 1 landscape, 0 portrait
  PrintMargins* margins;
  uInt32 reserved13;
  uInt32 reserved14;
};
static_assert(sizeof(PrintRecord) == kPrintRecordSize);
static_assert(offsetof(PrintRecord, pageRect) == 16 && offsetof(PrintRecord, pageRectPts) == 24 &&
              offsetof(PrintRecord, deviceScale) == 32 && offsetof(PrintRecord, options) == 36 &&
              offsetof(PrintRecord, platform) == 40 && offsetof(PrintRecord, orientation) == 44 &&
              offsetof(PrintRecord, margins) == 48 && offsetof(PrintRecord, reserved13) == 52 &&
              offsetof(PrintRecord, reserved14) == 56);
// The PostScript port reads these fields by their words.
static_assert(offsetof(PrintRecord, pageRectPts) == 4 * kPSRecordPageWord &&
              offsetof(PrintRecord, deviceScale) == 4 * kPSRecordScaleWord &&
              offsetof(PrintRecord, margins) == 4 * kPSRecordMarginsWord &&
              offsetof(PrintMargins, border) == 4 * kPSMarginsBorderWord);
using PrintRecordHandle = PrintRecord**;

static_assert(sizeof(PRINTDLGA) == 66);

// The printer services the manager uses. The default calls the system; tests put in their own
// (a device with a table of capabilities, steps that refuse).
struct PrintHost {
  BOOL (*printDlg)(PRINTDLGA* pd);
  DWORD (*commDlgExtendedError)();
  HDC (*createDC)(const char* driver, const char* device, const char* output, const DEVMODEA* mode);
  BOOL (*deleteDC)(HDC dc);
  int (*getDeviceCaps)(HDC dc, int index);
  int (*startDoc)(HDC dc, const DOCINFOA* info);
  int (*endDoc)(HDC dc);
  int (*startPage)(HDC dc);
  int (*endPage)(HDC dc);
  DWORD (*getLastError)();
  int (*escape)(HDC dc, int function, int count, const char* in, void* out);
};
extern const PrintHost kSystemPrintHost;
// Puts in a host (null: the system's); the previous one.
const PrintHost* PSetHost(const PrintHost* host);

// Start-up: the print-dialog record cleared and given its defaults; 0.
[[nodiscard]] MgErr InitPrinting();
// The printer device context for a printing sequence; clears the last error. 34 no printer.
[[nodiscard]] MgErr POpen();
void PClose();
// A new record for the current printer (validated; returned even when that fails); 0 when memory
// is full.
PrintRecordHandle PDefault();
// Recomputes the page and margin fields for the current printer: 1 valid, 0 not.
int32 PValidate(PrintRecordHandle rec);
// Page setup and print job: nonzero when the user confirmed.
int32 PStyleDialog(PrintRecordHandle rec);
int32 PJobDialog(PrintRecordHandle rec);
// PrintDlgA with the floating windows hidden and the host-modal flag set.
BOOL PrintDlgModal(PRINTDLGA* pd);
// Direction 0 record to device, 1 device to record.
void SyncPrintOrientation(PrintRecordHandle rec, int32 direction);
// Starts a document: the page window, or 0 (the last error says why).
WindowRef POpenWind(PrintRecordHandle rec, WindowRec*** saved);
void PCloseWind(PrintRecordHandle rec, WindowRec** saved);
void POpenPage(PrintRecordHandle rec);
void PClosePage(PrintRecordHandle rec);
// The spool file path of a page ("vipg<process>.NNN" in the temporary folder), in p or a new path.
Path MakePageFileName(int32 page, Path p);
// The stored record of a VI, converted to this platform; 0 when there is none or it is unreadable.
PrintRecordHandle LoadPrintInfo(RsrcRefnum file, int32 id, uInt32 version);
// Frees the record's margin block (the record itself is the caller's).
void DisposeVIPrintInfo(PrintRecordHandle rec);

// The state a caller and tests look at.
[[nodiscard]] MgErr PLastError();
void PSetLastError(MgErr err);
PRINTDLGA* PPrintDlgRecord();
HDC PPrinterDC();
float32 PBitmapPrintScale();
int32 PPageWindowDepth();  // the depth the document windows got
int32 PSpooledPages();
ImageNumber PPageOffscreen();
