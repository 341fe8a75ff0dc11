/*
 * Runs print jobs on a Windows printer, with all job state in one record, gPrint. POpen gets the
 * printer's context, PValidate works out a print record's page geometry from it, POpenWind starts
 * the document, POpenPage and PClosePage bracket a page, PCloseWind ends the document and PClose
 * gives the context back. Pages are drawn straight to the printer, into an offscreen bitmap sent
 * at page end, or into a PostScript image, as the preferences say. The first error noted stays in
 * gPrint until POpen or PSetLastError resets it, and later steps hold back while it is set. System
 * printing calls go through a replaceable host table.
 */
#include "print.h"

#include <cmath>
#include <cstring>

#include "bigend.h"
#include "config.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "filedlgs.h"
#include "image.h"
#include "memory.h"
#include "path.h"
#include "qxinit.h"

namespace {

// These wrappers give the system calls the signatures of the PrintHost table, so a table set
// through PSetHost can stand in for them.
BOOL SysPrintDlg(PRINTDLGA* pd) { return PrintDlgA(pd); }
DWORD SysExtError() { return CommDlgExtendedError(); }
HDC SysCreateDC(const char* driver, const char* device, const char* output, const DEVMODEA* mode) {
  return CreateDCA(driver, device, output, mode);
}
BOOL SysDeleteDC(HDC dc) { return DeleteDC(dc); }
int SysCaps(HDC dc, int index) { return GetDeviceCaps(dc, index); }
int SysStartDoc(HDC dc, const DOCINFOA* info) { return StartDocA(dc, info); }
int SysEndDoc(HDC dc) { return EndDoc(dc); }
int SysStartPage(HDC dc) { return StartPage(dc); }
int SysEndPage(HDC dc) { return EndPage(dc); }
DWORD SysLastError() { return GetLastError(); }
int SysEscape(HDC dc, int function, int count, const char* in, void* out) {
  return Escape(dc, function, count, in, out);
}

constexpr uInt32 kJobWindowKind = 44;
constexpr uInt32 kPageWindowKind = wkUnlisted;
constexpr char kDocumentName[] = "Quarvex Document";
// Inches in one point: times the dots per inch it gives device pixels per point, so 600 dpi gives
// about 8.33.
constexpr float32 kPointsPerInch = 0.013888889f;  // 1/72
constexpr double kInchesPerMM = 0.03937007874015748;
constexpr int32 kDefaultBitmapScale = 4;

// Dialog flags.
constexpr DWORD kFlagsDefault = PD_RETURNDEFAULT | PD_RETURNDC | PD_NOSELECTION;  // 0x504
// PD_PRINTSETUP brings up the setup dialog instead of the print dialog, and no context is asked
// for.
constexpr DWORD kFlagsStyle = PD_PRINTSETUP | PD_NOSELECTION;                     // 0x44
constexpr DWORD kFlagsJob = PD_RETURNDC | PD_NOSELECTION;                         // 0x104

// The state of the one job that can be open at a time. The device-mode and device-names blocks in
// pd outlive a job and so remember the chosen printer.
struct PrintState {
  PRINTDLGA pd;
  // The first error since the last reset; Fail never replaces it with a later one.
  MgErr lastError;
  float32 bitmapScale;
  WindowRef jobWindow;
  WindowRef pageWindow;
  File spoolFile;
  ImageNumber psImage;
  // PostScript pages opened so far; PCloseWind uses it as the number of spool file names to
  // remove.
  int16 spooledPages;
  // Nonzero only between POpenPage and PClosePage of a bitmap page, which is how a nested open is
  // noticed.
  ImageNumber pageOffscreen;
  SavedPort savedPort;
  // The record's pageRect while a page is open: POpenPage puts another rectangle in its place and
  // PClosePage puts this one back.
  Rect savedPageRect;
  int32 depth;
  // The screen's context from GetDC, held only for bitmap jobs and released in PCloseWind.
  HDC screenDC;
};
PrintState gPrint;
// Never null: PSetHost turns a null table into the system one.
const PrintHost* gHost = &kSystemPrintHost;

bool Pref(int32 word) { return gQXPrefs[word] != 0; }
// The preference word holds the float's bits, so they are copied; a cast would convert the integer
// value instead.
float32 PrefFloat(int32 word) {
  float32 f;
  std::memcpy(&f, &gQXPrefs[word], 4);
  return f;
}
bool BitmapPrinting() { return Pref(kPrefPrintUsingBitmap); }
bool PSPrinting() { return Pref(kPrefPostScriptPrinting); }

// Passing kNoErr changes nothing, so the result of a call can be handed in without a test. The
// first failure wins, since later ones usually follow from it.
void Fail(MgErr err) {
  if (gPrint.lastError == kNoErr) gPrint.lastError = err;
}

int32 Caps(int index) { return gHost->getDeviceCaps(gPrint.pd.hDC, index); }

// The printer named by the device-names block with the device mode: 0 when either is missing or
// the driver refuses.
HDC CreatePrinterDC() {
  if (!gPrint.pd.hDevMode || !gPrint.pd.hDevNames) return nullptr;
  // DEVNAMES holds offsets from its own start to three strings. The block's size bounds them, and
  // an offset past the end gives an empty string.
  const SIZE_T namesSize = GlobalSize(gPrint.pd.hDevNames);
  const DEVNAMES* names = static_cast<const DEVNAMES*>(GlobalLock(gPrint.pd.hDevNames));
  const DEVMODEA* mode = static_cast<const DEVMODEA*>(GlobalLock(gPrint.pd.hDevMode));
  HDC dc = nullptr;
  if (names && mode && namesSize >= sizeof(DEVNAMES)) {
    const char* base = reinterpret_cast<const char*>(names);
    auto at = [&](WORD off) { return off < namesSize ? base + off : ""; };
    dc = gHost->createDC(at(names->wDriverOffset), at(names->wDeviceOffset), at(names->wOutputOffset), mode);
  }
  // Each block is unlocked only if its lock succeeded, since one may have locked and the other
  // not.
  if (mode) GlobalUnlock(gPrint.pd.hDevMode);
  if (names) GlobalUnlock(gPrint.pd.hDevNames);
  return dc;
}

// Clearing the handle makes a second call harmless; callers run this before they overwrite hDC so
// that the old context is not lost.
void DeletePrinterDC() {
  if (gPrint.pd.hDC) gHost->deleteDC(gPrint.pd.hDC);
  gPrint.pd.hDC = nullptr;
}

void FreeDevBlocks() {
  if (gPrint.pd.hDevMode) GlobalFree(gPrint.pd.hDevMode);
  if (gPrint.pd.hDevNames) GlobalFree(gPrint.pd.hDevNames);
  gPrint.pd.hDevMode = gPrint.pd.hDevNames = nullptr;
}

// The dialogs' guards: no dialog while an error is pending or without a record (error 30).
bool DialogMayRun(PrintRecordHandle rec, const char* who) {
  if (gPrint.lastError != kNoErr) return false;
  if (!rec) {
    DbgPrintf("No print record supplied to %s", who);
    Fail(kErrPrintRecord);
    return false;
  }
  return true;
}

// Whether the stored device blocks name a printer whose context cannot be made.
bool StoredPrinterUnusable() {
  // Missing blocks do not count as unusable: the dialog then has no stored printer to fail on.
  if (!gPrint.pd.hDevMode || !gPrint.pd.hDevNames) return false;
  HDC dc = CreatePrinterDC();
  // The context is only a trial and never reaches gPrint.
  if (dc) gHost->deleteDC(dc);
  return dc == nullptr;
}

// Whether a dialog that answered FALSE reported an error, given the extended error from before it.
// The host keeps the extended error of the thread's last failing dialog: some hosts leave it as it
// was when the user cancels, so an error equal to the one before counts only when the stored
// printer cannot be opened; otherwise a cancel would be taken for a failure.
bool DialogFailed(DWORD before) {
  const DWORD after = gHost->commDlgExtendedError();
  return after != 0 && (after != before || StoredPrinterUnusable());
}

// The print dialog with the given flags, the printer's context closed first, run once more without the stored printer when it fails
// with an extended error: whether it was confirmed; *extended whether an error was reported.
BOOL RunDialog(DWORD flags, bool* extended) {
  // The dialog may write a new context into the record, so the old one has to be deleted first.
  DeletePrinterDC();
  const DWORD before = gHost->commDlgExtendedError();
  gPrint.pd.Flags = flags;
  BOOL ok = PrintDlgModal(&gPrint.pd);
  *extended = false;
  if (!ok && DialogFailed(before)) {
    *extended = true;
    // Without the blocks the second run starts from the default printer instead of the one that
    // failed.
    FreeDevBlocks();
    // Flags carries results out of the dialog as well as options in, so it is set afresh for the
    // second run.
    gPrint.pd.Flags = flags;
    ok = PrintDlgModal(&gPrint.pd);
  }
  return ok;
}

// Turns a count into one of the depths 1, 4, 8 or 24. With limits 3, 16 and 256, a count of 2
// gives 1, 16 gives 4, 256 gives 8 and 257 gives 24; a negative count gives 1.
int32 DepthFromCount(int32 n, int32 one, int32 four, int32 eight) {
  if (n < one) return 1;
  if (n <= four) return 4;
  if (n <= eight) return 8;
  return 24;
}

// The depth of the document's windows.
int32 PortDepth() {
  // A PostScript page is not drawn by the device, so its capabilities are not asked for.
  if (PSPrinting()) return Pref(kPrefColorPrinting) ? 8 : 1;
  // NUMCOLORS is -1 on devices of more than 8 bits per pixel. That count alone would give depth 1,
  // so the bits per pixel are judged too and the larger depth is taken: -1 colours with 24 bits
  // gives 24.
  const int32 colours = int16(Caps(NUMCOLORS));
  const int32 bits = Caps(BITSPIXEL) * Caps(PLANES);
  int32 d = DepthFromCount(colours, 3, 16, 256);
  const int32 b = DepthFromCount(bits, 2, 4, 8);
  if (b > d) d = b;
  if (Pref(kPrefColorPrinting) && d < 8) d = 8;
  return d;
}

int32 ReadBitmapScale() {
  // A Pascal string: the first byte is the length, 17.
  static const uInt8 kKey[] = "\x11lbitmapPrintScale";
  int32 v = kDefaultBitmapScale;
  // The default is set again on failure so that the result does not depend on what a failed read
  // leaves in v.
  if (ReadConfigValue(kConfigInteger, kKey, &v) != kNoErr) v = kDefaultBitmapScale;
  return v;
}

PrintMargins* NewMargins() { return reinterpret_cast<PrintMargins*>(AZNewPtrClear(kPrintMarginsSize)); }

void HalfInchMargins(PrintMargins* m) {
  m->unit = kMarginUnitInch;
  for (int32 i = 0; i < 4; ++i) m->given[i] = 0.5f;
}

// Refuses NaN, infinities and negative lengths; zero is a valid margin.
bool UsableMargin(float32 f) { return std::isfinite(f) && f >= 0; }

// Words 0-8 of a stored margin block into a new block, or 0 when it is short or not usable.
PrintMargins* ReadMargins(Handle stored) {
  const int32 size = AZGetHandleSize(stored);
  if (size < kPrintMarginsStored) {
    DbgPrintf("LoadPrintInfo: margin block of %ld bytes", long(size));
    return nullptr;
  }
  uInt32 w[9];
  // The block is stored big-endian. The words are swapped as integers first and then copied over
  // the structure, so the floats among them get the right bits.
  for (int32 i = 0; i < 9; ++i) w[i] = BEGet32(*stored + 4 * i);
  PrintMargins m{};
  std::memcpy(&m, w, sizeof w);
  // Only the low four bits name the unit, and PValidate masks the word the same way; the higher
  // bits are kept but not judged.
  bool ok = (m.unit & 15) <= kMarginUnitMM;
  for (int32 i = 0; i < 4; ++i) ok = ok && UsableMargin(m.given[i]);
  if (!ok) {
    DbgPrintf("LoadPrintInfo: margin block not usable");
    return nullptr;
  }
  PrintMargins* block = NewMargins();
  // The whole structure is copied, so the fields after the nine stored words start at zero.
  if (block) std::memcpy(block, &m, sizeof m);
  return block;
}

// Translates the option bits of old records. Bits missing from the table are dropped and 0x200000
// is always set: old 0x21 gives 0x200000, 0x480000 and 0x400 together, which is 0x680400.
uInt32 OldOptions(uInt32 old) {
  static constexpr struct {
    uInt32 from, to;
  } kMap[] = {{0x1, 0x480000},  {0x2, 0x4000}, {0x4, 0x7},    {0x8, 0x8},      {0x10, 0x100000},
              {0x40, 0x100000}, {0x20, 0x400}, {0x80, 0x800}, {0x100, 0x1000}, {0x200, 0x10000}};
  uInt32 opts = 0x200000;
  for (const auto& m : kMap)
    if (old & m.from) opts |= m.to;
  return opts;
}

// Old records do not have their platform read from a field; their byte size tells it. An unknown
// size is logged and taken as 0, which leaves the orientation word as stored.
uInt32 PlatformOfSize(int32 size) {
  switch (size) {
    case 48: return 2;
    case 72: return 4;
    case 160:
    case 164: return 1;
    case 44: return 0;
    default: DbgPrintf("LoadPrintInfo: print record of %ld bytes", long(size)); return 0;
  }
}

uInt32 Word(Handle h, int32 i) {
  uInt32 v;
  std::memcpy(&v, *h + 4 * i, 4);
  return v;
}
void SetWord(Handle h, int32 i, uInt32 v) { std::memcpy(*h + 4 * i, &v, 4); }
// Turns a big-endian word into the machine's order in place, so it must run exactly once on a
// word.
void SwapWord(Handle h, int32 i) { SetWord(h, i, BEGet32(*h + 4 * i)); }

// The event procedure of both printing windows: they only carry drawing state and handle no
// events.
int32 NoEvents(WEvent*, uInt32) { return 0; }

}  // namespace

// The entries are matched by position, so their order has to follow the members of PrintHost.
const PrintHost kSystemPrintHost = {SysPrintDlg, SysExtError, SysCreateDC,  SysDeleteDC,  SysCaps,  SysStartDoc,
                                    SysEndDoc,   SysStartPage, SysEndPage, SysLastError, SysEscape};

// Answers the table in use before, so that a caller can put it back; null selects the system's.
const PrintHost* PSetHost(const PrintHost* host) {
  const PrintHost* old = gHost;
  gHost = host ? host : &kSystemPrintHost;
  return old;
}

MgErr PLastError() { return gPrint.lastError; }

// The PDriver functions let driver code act on the open printer's context through the same host
// table as the rest of the job.
int32 PDriverStartPage() { return gHost->startPage(gPrint.pd.hDC); }
int32 PDriverEndPage() { return gHost->endPage(gPrint.pd.hDC); }
uInt32 PDriverLastError() { return gHost->getLastError(); }
int32 PDriverPassThrough(const void* data, int32 count) {
  return gHost->escape(gPrint.pd.hDC, PASSTHROUGH, count, static_cast<const char*>(data), nullptr);
}
void* PDriverDC() { return gPrint.pd.hDC; }
int32 PDriverLevel2() { return gQXPrefs[kPrefPostScriptLevel2] ? 1 : 0; }
void PNoteError(MgErr err) { Fail(err); }
MgErr PNotedError() { return gPrint.lastError; }
// Unlike PNoteError this overwrites a pending error, and kNoErr clears it.
void PSetLastError(MgErr err) { gPrint.lastError = err; }
PRINTDLGA* PPrintDlgRecord() { return &gPrint.pd; }
HDC PPrinterDC() { return gPrint.pd.hDC; }
float32 PBitmapPrintScale() { return gPrint.bitmapScale; }
int32 PPageWindowDepth() { return gPrint.depth; }
int32 PSpooledPages() { return gPrint.spooledPages; }
ImageNumber PPageOffscreen() { return gPrint.pageOffscreen; }

// Run this while the record owns no context or device blocks, because the memset forgets handles
// without freeing them. PrintDlg needs lStructSize filled in.
MgErr InitPrinting() {
  std::memset(&gPrint.pd, 0, sizeof gPrint.pd);
  gPrint.pd.lStructSize = sizeof(PRINTDLGA);
  gPrint.pd.nMinPage = 1;
  gPrint.pd.nMaxPage = 65535;
  gPrint.pd.nCopies = 1;
  gPrint.pd.nFromPage = 1;
  gPrint.pd.nToPage = 1;
  return kNoErr;
}

// The modal state found on entry is put back, not just cleared, so a dialog opened inside another
// modal loop leaves that loop modal. The steps are undone in reverse order.
BOOL PrintDlgModal(PRINTDLGA* pd) {
  const int32 wasModal = WHostModalLoop();
  WSetHostModalLoop(1);
  const Bool32 up = NativeDlgBegin();
  const BOOL ok = gHost->printDlg(pd);
  NativeDlgEnd(up);
  WSetHostModalLoop(wasModal);
  return ok;
}

MgErr POpen() {
  gPrint.pd.hwndOwner = static_cast<HWND>(WGetMainFrameHost());
  gPrint.lastError = kNoErr;
  // With both blocks present the printer chosen earlier is reopened without a dialog; otherwise
  // the system default is asked for.
  if (gPrint.pd.hDevMode && gPrint.pd.hDevNames) {
    DeletePrinterDC();
    gPrint.pd.hDC = CreatePrinterDC();
    if (!gPrint.pd.hDC) Fail(kErrPrintDialog);
    return gPrint.lastError;
  }
  // PD_RETURNDEFAULT requires both handles to be null, and one of them may still be set here.
  FreeDevBlocks();
  gPrint.pd.Flags = kFlagsDefault;
  if (!PrintDlgModal(&gPrint.pd) || !gPrint.pd.hDC) Fail(kErrPrintDialog);
  return gPrint.lastError;
}

// The device blocks stay, so the next POpen opens the same printer again.
void PClose() {
  DeletePrinterDC();
  gPrint.pd.hwndOwner = nullptr;
}

// Direction 0 carries the record's orientation to the printer's device mode; any other value
// carries the device mode's to the record. Without both device blocks nothing changes on either
// side.
void SyncPrintOrientation(PrintRecordHandle rec, int32 direction) {
  if (!rec || !gPrint.pd.hDevMode || !gPrint.pd.hDevNames) return;
  DEVMODEA* mode = static_cast<DEVMODEA*>(GlobalLock(gPrint.pd.hDevMode));
  if (!mode) return;
  if (direction == 0) {
    const short want = (*rec)->orientation ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    const bool changed = mode->dmOrientation != want;
    mode->dmOrientation = want;
    mode->dmFields |= DM_ORIENTATION;
    GlobalUnlock(gPrint.pd.hDevMode);
    // An open context keeps the mode it was made with, so a changed orientation needs a new one.
    // If that fails hDC is null, which PValidate then reports.
    if (changed && gPrint.pd.hDC) {
      DeletePrinterDC();
      gPrint.pd.hDC = CreatePrinterDC();
    }
    return;
  }
  (*rec)->orientation = (mode->dmOrientation & 2) ? 1 : 0;
  GlobalUnlock(gPrint.pd.hDevMode);
}

PrintRecordHandle PDefault() {
  PrintRecordHandle rec = reinterpret_cast<PrintRecordHandle>(AZNewHandleClear(kPrintRecordSize));
  if (!rec) return nullptr;
  (*rec)->platform = kPrintPlatformHere;
  (*rec)->options = kPrintOptDefault;
  // The printer's orientation must be read before PValidate runs, because PValidate writes the
  // record's orientation to the printer.
  SyncPrintOrientation(rec, 1);
  // A record without a margin block is still valid: it prints on the whole page.
  if (PrintMargins* m = NewMargins()) {
    if (Pref(kPrefUseMargins)) {
      m->unit = Pref(kPrefMarginUnitInch) ? kMarginUnitInch : kMarginUnitMM;
      // The four margin preferences are consecutive words in the order top, left, bottom, right.
      for (int32 i = 0; i < 4; ++i) m->given[i] = PrefFloat(kPrefMarginT + i);
    }
    (*rec)->margins = m;
  }
  (void)PValidate(rec);
  // The record is returned even when validation failed; the failure is found in the last error.
  return rec;
}

// Recomputes the record's rectangles and scales from the open printer: 1 on success, 0 with an
// error pending. It has to run again after the printer or the orientation changes.
int32 PValidate(PrintRecordHandle rec) {
  if (gPrint.lastError != kNoErr) return 0;
  if (!rec) {
    DbgPrintf("print record not supplied to PValidate");
    Fail(kErrPrintRecord);
    return 0;
  }
  SyncPrintOrientation(rec, 0);
  PrintRecord* r = *rec;
  r->reserved0 = 0;
  r->allPages = 1;
  if (!gPrint.pd.hDC) {
    (void)DBFailure("print", __LINE__, "PValidate: no printer is open");
    Fail(kErrPrintGeneric);
    return 0;
  }
  const int32 dpiX = Caps(LOGPIXELSX), dpiY = Caps(LOGPIXELSY);
  const int32 width = Caps(HORZRES), height = Caps(VERTRES);
  // The resolutions are divisors below, and the page must fit the 16-bit coordinates of a Rect.
  if (dpiX <= 0 || dpiY <= 0 || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) {
    DbgPrintf("PValidate: the printer reports no usable page");
    Fail(kErrPrintDriver);
    return 0;
  }
  r->pageRect = {0, 0, int16(height), int16(width)};
  if (PrintMargins* m = r->margins) {
    const int32 offX = Caps(PHYSICALOFFSETX), offY = Caps(PHYSICALOFFSETY);
    // The border is the strip the printer cannot reach, in inches: an offset of 150 pixels at 600
    // dpi is 0.25. The far sides are what the paper has left beyond the offset and the printable
    // size.
    m->border[0] = float32(offY) / float32(dpiY);
    m->border[1] = float32(offX) / float32(dpiX);
    m->border[2] = float32(Caps(PHYSICALHEIGHT) - height - offY) / float32(dpiY);
    m->border[3] = float32(Caps(PHYSICALWIDTH) - width - offX) / float32(dpiX);
    Rect mr = r->pageRect;
    uInt32 unit = m->unit & 15;
    // Margins tied to the preferences are looked up at each validation. With the margin preference
    // off the unit stays as it is, the block below is skipped and the whole printable page is
    // used.
    if (unit == kMarginUnitPrefs) {
      if (Pref(kPrefUseMargins)) {
        unit = Pref(kPrefMarginUnitInch) ? kMarginUnitInch : kMarginUnitMM;
        for (int32 i = 0; i < 4; ++i) m->effective[i] = PrefFloat(kPrefMarginT + i);
      }
    } else {
      for (int32 i = 0; i < 4; ++i) m->effective[i] = m->given[i];
    }
    if (unit != kMarginUnitPrefs) {
      // Only the effective values are converted to inches; the given ones keep their own unit for
      // the next validation.
      if (unit == kMarginUnitMM)
        for (int32 i = 0; i < 4; ++i) m->effective[i] = float32(m->effective[i] * kInchesPerMM);
      // Margins that are no length, or that leave no page, cannot be laid out on (the panel's
      // layout divides by the page they leave).
      const int32 dpi[4] = {dpiY, dpiX, dpiY, dpiX};
      int32 move[4];
      bool usable = true;
      for (int32 i = 0; i < 4; ++i) {
        // Margins count from the paper's edge but pageRect starts at the printable edge, so only
        // the part beyond the border moves a side. A 0.5 inch margin over a 0.25 inch border at
        // 600 dpi moves it 150 pixels; a margin within the border moves nothing.
        const float32 d = m->effective[i] - m->border[i];
        const float32 px = d * float32(dpi[i]);
        // Once one side is unusable the remaining moves are zero too. The limit on px keeps the
        // conversion to an integer in range.
        usable = usable && UsableMargin(m->effective[i]) && px < 32768.0f;
        move[i] = usable && d > 0 ? int32(px) : 0;
      }
      const int32 top = mr.top + move[0], left = mr.left + move[1];
      const int32 bottom = mr.bottom - move[2], right = mr.right - move[3];
      if (!usable || bottom <= top || right <= left) {
        DbgPrintf("PValidate: margins leave no page");
        Fail(kErrPrintRecord);
        return 0;
      }
      mr = {int16(top), int16(left), int16(bottom), int16(right)};
    }
    // The margin rectangle is kept in points, cut to whole ones: 150 pixels at 600 dpi become 18.
    m->marginRect = {int16(mr.top * 72 / dpiY), int16(mr.left * 72 / dpiX), int16(mr.bottom * 72 / dpiY),
                     int16(mr.right * 72 / dpiX)};
  }
  r->pageRectPts = {0, 0, int16((r->pageRect.bottom - r->pageRect.top) * 72 / dpiY),
                    int16((r->pageRect.right - r->pageRect.left) * 72 / dpiX)};
  r->deviceScale = float32(dpiX) * kPointsPerInch;
  if (BitmapPrinting()) {
    const int32 s = ReadBitmapScale();
    // The bitmap is never finer than the device. With a setting of 4, a 600 dpi printer (8.33)
    // uses 4 and a 203 dpi printer (about 2.82) uses 2.82.
    gPrint.bitmapScale = float32(s) < r->deviceScale ? float32(s) : r->deviceScale;
    ISetPrintScale(gPrint.bitmapScale);
  }
  return 1;
}

// RunDialog has closed the printer's context and none is kept afterwards, so POpen must run again
// before validating or printing.
int32 PStyleDialog(PrintRecordHandle rec) {
  if (!DialogMayRun(rec, "PStyleDialog")) return 0;
  bool extended = false;
  const BOOL ok = RunDialog(kFlagsStyle, &extended);
  if (ok) SyncPrintOrientation(rec, 1);
  // Page setup hands back no device context; one it made anyway is not kept.
  DeletePrinterDC();
  return ok ? 1 : 0;
}

int32 PJobDialog(PrintRecordHandle rec) {
  if (!DialogMayRun(rec, "PJobDialog")) return 0;
  bool extended = false;
  const BOOL ok = RunDialog(kFlagsJob, &extended);
  if (!gPrint.pd.hDC) {
    // A confirmed dialog without a context, or a reported error, is a driver failure. A plain
    // cancel only answers 0 and leaves no error.
    if (ok || extended) Fail(kErrPrintDriver);
    return 0;
  }
  if (!ok) return 0;
  // The user may have picked another printer or orientation, so the record takes the new
  // orientation before its geometry is worked out again.
  SyncPrintOrientation(rec, 1);
  (void)PValidate(rec);
  const bool range = (gPrint.pd.Flags & PD_PAGENUMS) != 0;
  (*rec)->allPages = range ? 0 : 1;
  (*rec)->firstPage = gPrint.pd.nFromPage;
  (*rec)->lastPage = gPrint.pd.nToPage;
  return 1;
}

// The doubled percent sign survives the first formatting: page 3 gives the pattern "vipg%d.003",
// whose %d is left for MakeTempFilePath. Answers null when no path could be made.
Path MakePageFileName(int32 page, Path p) {
  char pattern[32];
  wsprintfA(pattern, "vipg%%d.%03ld", long(page));
  Path out = MakeTempFilePath(reinterpret_cast<ConstCStr>(pattern), p);
  if (!out) (void)DBFailure("print", __LINE__, "MakePageFileName: no path");
  return out;
}

WindowRef POpenWind(PrintRecordHandle rec, WindowRec*** saved) {
  gPrint.pageWindow = nullptr;
  DOCINFOA doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = kDocumentName;
  doc.lpszDatatype = "";
  doc.fwType = BitmapPrinting() ? DI_APPBANDING : 0;
  if (gPrint.lastError != kNoErr) return nullptr;
  if (!rec) {
    Fail(kErrPrintRecord);
    return nullptr;
  }
  if (gHost->startDoc(gPrint.pd.hDC, &doc) < 1) {
    DbgPrintf("STARTDOC failed.");
    Fail(kErrPrintDriver);
    return nullptr;
  }
  // The depth comes from the open context and is needed by both windows and by the PostScript
  // image.
  gPrint.depth = PortDepth();
  Rect jobBounds = {0, 0, 10000, 10000};
  static const uInt8 kEmpty[] = "";
  gPrint.jobWindow = WNew(kJobWindowKind, kEmpty, NoEvents, &jobBounds, 0, 0, 0);
  if (gPrint.jobWindow) (*gPrint.jobWindow)->depth = uInt16(gPrint.depth);
  gPrint.spooledPages = 0;
  static const uInt8 kTitle[] = "\x07Printer";
  Rect bounds = (*rec)->pageRect;
  WindowRef page = WNew(kPageWindowKind, kTitle, NoEvents, &bounds, 0, 0, 0);
  // The job window made above is left for PCloseWind to dispose of.
  if (!page) {
    Fail(kErrPrintMemory);
    return nullptr;
  }
  if (BitmapPrinting()) {
    // Bitmap pages are drawn offscreen, so the page window gets the screen's context instead of
    // the printer's.
    gPrint.screenDC = GetDC(nullptr);
    (*page)->paintDC = gPrint.screenDC;
  } else {
    (*page)->paintDC = gPrint.pd.hDC;
  }
  (*page)->depth = uInt16(gPrint.depth);
  gPrint.pageWindow = page;
  // The state saved here is restored by WDone in PCloseWind, which must be given the same saved
  // pointer.
  WSetup(page, saved);
  if (PSPrinting()) {
    DbgPrintf("POpenPage: Creating postscript image/file. . .");
    // Page number 0 names the spool file; PCloseWind builds the same name again to remove it.
    Path p = MakePageFileName(0, nullptr);
    if (p) {
      Fail(FCreateAlways(&gPrint.spoolFile, p, 0666, kAccessReadWrite, kDenyNone, nullptr));
      FDisposePath(p);
    }
    if (gPrint.lastError == kNoErr)
      Fail(INewPSImage(page, gPrint.depth, uInt32(uintptr_t(gPrint.spoolFile)), &gPrint.psImage,
                       uInt32(uintptr_t(rec))));
  }
  return page;
}

void POpenPage(PrintRecordHandle rec) {
  if (gPrint.lastError != kNoErr || !rec) return;
  if (PSPrinting()) {
    // A PostScript page is drawn into the job's one image, so no StartPage is sent. Until
    // PClosePage the record's pageRect is in points.
    ++gPrint.spooledPages;
    Fail(IOpen(gPrint.psImage, &gPrint.savedPort));
    gPrint.savedPageRect = (*rec)->pageRect;
    (*rec)->pageRect = (*rec)->pageRectPts;
    return;
  }
  if (gPrint.pageOffscreen) {
    DbgPrintf("Nested call to POpenPage!");
    Fail(kErrPrintGeneric);
    return;
  }
  // A result below 1 counts as a failure only when the system also reports an error; PClosePage
  // judges EndPage the same way.
  if (gHost->startPage(gPrint.pd.hDC) < 1 && gHost->getLastError() != 0) {
    Fail(kErrPrintDriver);
    return;
  }
  SetBkMode(gPrint.pd.hDC, TRANSPARENT);
  if (!BitmapPrinting()) return;
  Rect r = (*rec)->pageRectPts;
  // The bitmap's size is the page in points times the scale: 612 by 792 points at scale 4 gives
  // 2448 by 3168.
  r.bottom = int16(r.bottom * gPrint.bitmapScale);
  r.right = int16(r.right * gPrint.bitmapScale);
  ImageNumber img = 0;
  if (MgErr e = INewOffscreen(gPrint.pageWindow, &r, 0, &img); e != kNoErr) {
    Fail(e);
    return;
  }
  // The image is recorded in gPrint only once it is open, so a failure here has to dispose of it
  // on the spot.
  if (MgErr e = IOpen(img, &gPrint.savedPort); e != kNoErr) {
    (void)IDispose(img);
    Fail(e);
    return;
  }
  gPrint.pageOffscreen = img;
  if (gPrint.depth == 1) DSetBlackWhite(1);
  (void)DSelectNormPen(DStdBackColor(), DStdBackColor());
  (void)DPaintRect(&r);
  // While the page is open, drawing code sees the bitmap's bounds as the page; PClosePage puts the
  // device rectangle back.
  gPrint.savedPageRect = (*rec)->pageRect;
  (*rec)->pageRect = r;
}

// Closing goes on with an error pending, so that the port, the record's pageRect and the offscreen
// image are restored or freed; only the output is held back.
void PClosePage(PrintRecordHandle rec) {
  if (!rec) return;
  if (PSPrinting()) {
    if (gPrint.psImage) (void)IClose(gPrint.psImage, &gPrint.savedPort);
    (*rec)->pageRect = gPrint.savedPageRect;
    return;
  }
  if (BitmapPrinting()) {
    // Zero when POpenPage failed before the image was open; pageRect was then not replaced and
    // must not be restored.
    if (gPrint.pageOffscreen) {
      (*rec)->pageRect = gPrint.savedPageRect;
      (void)IClose(gPrint.pageOffscreen, &gPrint.savedPort);
      if (gPrint.lastError == kNoErr) Fail(IDrawToPrinter(gPrint.pageOffscreen, 0, gPrint.pd.hDC));
      (void)IDispose(gPrint.pageOffscreen);
      gPrint.pageOffscreen = 0;
    }
    // The band loop ends each page itself on NT.
    if (IsNT()) return;
  }
  if (gPrint.lastError != kNoErr) return;
  if (gHost->endPage(gPrint.pd.hDC) < 1 && gHost->getLastError() != 0) {
    DbgPrintf("EndPage error!");
    Fail(kErrPrintDriver);
  }
}

void PCloseWind(PrintRecordHandle, WindowRec** saved) {
  if (gPrint.psImage) {
    if (gPrint.spoolFile) (void)FClose(gPrint.spoolFile);
    gPrint.spoolFile = nullptr;
    (void)IDispose(gPrint.psImage);
    gPrint.psImage = 0;
    // However many pages were opened, they all went into the one image and its single file, so one
    // name is enough for the removal below.
    gPrint.spooledPages = 1;
  } else if (gPrint.spoolFile) {
    (void)FClose(gPrint.spoolFile);
    gPrint.spoolFile = nullptr;
  }
  if (gPrint.pageOffscreen) {
    // A page left open by a failure.
    (void)IClose(gPrint.pageOffscreen, &gPrint.savedPort);
    (void)IDispose(gPrint.pageOffscreen);
    gPrint.pageOffscreen = 0;
  }
  // The document is ended normally only if nothing failed.
  if (gPrint.lastError == kNoErr && gHost->endDoc(gPrint.pd.hDC) < 1) Fail(kErrPrintDriver);
  if (gPrint.jobWindow) WDispose(gPrint.jobWindow);
  gPrint.jobWindow = nullptr;
  if (PSPrinting()) {
    Path p = nullptr;
    // The loop runs at least once, so the name of page 0 is tried even when no page was spooled.
    for (int32 i = 0; i < gPrint.spooledPages || i == 0; ++i) {
      Path q = MakePageFileName(i, p);
      if (!q) break;
      // Each path is handed to the next MakePageFileName call, and only the last one is disposed
      // of after the loop.
      p = q;
      // A file that is not there is no error, since the spool file may never have been created.
      if (MgErr e = FRemove(p); e != kNoErr && e != kErrFileNotFound)
        DbgPrintf("PCloseWind: FRemove returned err = %ld  p=%z", long(e), p);
    }
    if (p) FDisposePath(p);
  }
  if (gPrint.pageWindow) {
    // The port saved by POpenWind is put back before the page window goes away.
    WDone(saved);
    // A context from GetDC must go back through ReleaseDC. The printer's context is not touched
    // here; PClose deletes it.
    if (gPrint.screenDC) ReleaseDC(nullptr, gPrint.screenDC);
    gPrint.screenDC = nullptr;
    (*gPrint.pageWindow)->paintDC = nullptr;
    WDispose(gPrint.pageWindow);
    gPrint.pageWindow = nullptr;
  }
}

// Reads a stored print record in any of its layouts and brings it to the current one. Null when
// the resource is missing, too short or cannot be resized. The caller owns the result and still
// has to validate it for the open printer.
PrintRecordHandle LoadPrintInfo(RsrcRefnum file, int32 id, uInt32 version) {
  Handle h = nullptr;
  if (RGet(file, kTypePrintRecord, id, &h) != kNoErr || !h) return nullptr;
  // Detaching takes the handle away from the file, so it can be resized, changed and kept.
  if (RDetachResource(h) != kNoErr) {
    (void)RReleaseResource(h);
    return nullptr;
  }
  const int32 size = AZGetHandleSize(h);
  const bool newLayout = version >= kPrintVersionNewLayout;
  // Older records hold at least the options and platform words; newer ones are whole.
  if (size < (newLayout ? kPrintRecordSize : 44)) {
    DbgPrintf("LoadPrintInfo: print record of %ld bytes refused", long(size));
    AZDisposeHandle(h);
    return nullptr;
  }
  SwapWord(h, 9);
  SwapWord(h, 10);
  if (version < kPrintVersionNewOptions) SetWord(h, 9, OldOptions(Word(h, 9)));
  uInt32 platform;
  if (!newLayout) {
    platform = PlatformOfSize(size);
    // Word 11 begins at byte 44, so a 44-byte record has none and counts as 0. It is read before
    // the resize.
    uInt32 orient = size >= 48 ? Word(h, 11) : 0;
    if (AZSetHandleSizeClear(h, kPrintRecordSize) != kNoErr) {
      AZDisposeHandle(h);
      DbgPrintf("LoadPrintInfo: Failed expanding print record.");
      return nullptr;
    }
    // Platforms differ in what word 11 means: for 1 it becomes 0, for 2 any nonzero value becomes
    // 1, and for 4 the sense is reversed, so a 72-byte record storing 0 ends with 1.
    SetWord(h, 11, size >= 48 ? orient : 0);
    SetWord(h, 12, 0);
    SetWord(h, 13, 0);
    // Only zero and nonzero of the stored word count: it is taken unswapped.
    if (platform == 1) SetWord(h, 11, 0);
    else if (platform == 2) SetWord(h, 11, Word(h, 11) ? 1 : 0);
    else if (platform != 0) SetWord(h, 11, Word(h, 11) ? 0 : 1);
  } else {
    platform = Word(h, 10);
    SwapWord(h, 11);
    SetWord(h, 12, 0);
    SwapWord(h, 13);
    // Longer records (of any platform) keep their first sixty bytes.
    if (size != kPrintRecordSize && AZSetHandleSize(h, kPrintRecordSize) != kNoErr) {
      AZDisposeHandle(h);
      DbgPrintf("LoadPrintInfo: Failed expanding print record.");
      return nullptr;
    }
  }
  PrintRecordHandle rec = reinterpret_cast<PrintRecordHandle>(h);
  Handle pmar = nullptr;
  PrintMargins* m = nullptr;
  // The margins are a separate resource under the same id. ReadMargins copies them, so the
  // resource can be released at once.
  if (RGet(file, kTypePrintMargins, id, &pmar) == kNoErr && pmar) {
    m = ReadMargins(pmar);
    (void)RReleaseResource(pmar);
  }
  // Missing or unusable margins become half an inch on each side. If even that block cannot be
  // allocated the record goes without margins, which PValidate accepts.
  if (!m && (m = NewMargins()) != nullptr) HalfInchMargins(m);
  (*rec)->margins = m;
  if (platform != kPrintPlatformHere) {
    (*rec)->reserved14 = 0;
    // Only new-layout records can hold 2 or 3 here, since the old layout set the word to 0 for
    // platform 1. They are reduced to the 0 and 1 used elsewhere.
    if (platform == 1 && (*rec)->orientation == 2) (*rec)->orientation = 0;
    else if (platform == 1 && (*rec)->orientation == 3) (*rec)->orientation = 1;
  }
  (*rec)->platform = kPrintPlatformHere;
  return rec;
}

// Frees only the margin block; the record's handle remains the caller's to dispose of. Clearing
// the pointer lets a second call do no harm.
void DisposeVIPrintInfo(PrintRecordHandle rec) {
  if (!rec || !*rec) return;
  if ((*rec)->margins) AZDisposePtr(reinterpret_cast<Ptr>((*rec)->margins));
  (*rec)->margins = nullptr;
}
