// A printer of the tests' own behind the print host: a table of capabilities, a memory device
// context as its page (a 24-bit surface of the physical size when asked), dialogs that answer as
// scripted and document and page steps that can be made to refuse, each counted.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "print.h"

namespace fakeprinter {

// The capabilities the fake printer answers, portrait; landscape swaps the axes.
struct Caps {
  int dpiX, dpiY, width, height, physW, physH, offX, offY;
  int colours = -1, bits = 32, planes = 1;
};
constexpr Caps kA4at300 = {300, 300, 2329, 3358, 2479, 3508, 75, 75};

struct FakePrinter {
  Caps caps = kA4at300;
  int landscape = 0;  // of the last device context made
  // Dialog behaviour.
  BOOL dlgAnswer = TRUE;
  DWORD failFirstWith = 0;  // the first dialog fails with this extended error
  DWORD extError = 0;
  bool keepsError = false;   // the extended error stays from the last failure (a cancel leaves it)
  std::string refuseDevice;  // a printer whose device context cannot be made
  bool chooseLandscape = false, choosePages = false;
  std::vector<DWORD> dlgFlags;
  std::string lastDevice;
  // Steps: their answers and how often each ran.
  int startDoc = 1, endDoc = 1, startPage = 1, endPage = 1;
  int startDocs = 0, endDocs = 0, startPages = 0, endPages = 0;
  int liveDCs = 0;
  // A page surface of the physical size for the drawing tests.
  bool surface = false;
  HBITMAP page = nullptr;
  void* bits = nullptr;
};
inline FakePrinter gFake;

inline HDC FakeCreateDC(const char*, const char* device, const char*, const DEVMODEA* mode) {
  gFake.lastDevice = device ? device : "";
  if (!gFake.refuseDevice.empty() && gFake.lastDevice == gFake.refuseDevice) return nullptr;
  gFake.landscape = mode && mode->dmOrientation == DMORIENT_LANDSCAPE;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc && gFake.surface) {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), gFake.caps.width, -gFake.caps.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    if (!gFake.page) gFake.page = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &gFake.bits, nullptr, 0);
    std::memset(gFake.bits, 0xFF, size_t((gFake.caps.width * 3 + 3) & ~3) * size_t(gFake.caps.height));
    SelectObject(dc, gFake.page);
  }
  if (dc) ++gFake.liveDCs;
  return dc;
}
inline BOOL FakeDeleteDC(HDC dc) {
  --gFake.liveDCs;
  return DeleteDC(dc);
}
inline int FakeCaps(HDC, int index) {
  const Caps& c = gFake.caps;
  const bool l = gFake.landscape;
  switch (index) {
    case LOGPIXELSX: return l ? c.dpiY : c.dpiX;
    case LOGPIXELSY: return l ? c.dpiX : c.dpiY;
    case HORZRES: return l ? c.height : c.width;
    case VERTRES: return l ? c.width : c.height;
    case PHYSICALWIDTH: return l ? c.physH : c.physW;
    case PHYSICALHEIGHT: return l ? c.physW : c.physH;
    case PHYSICALOFFSETX: return l ? c.offY : c.offX;
    case PHYSICALOFFSETY: return l ? c.offX : c.offY;
    case NUMCOLORS: return c.colours;
    case BITSPIXEL: return c.bits;
    case PLANES: return c.planes;
    default: return 0;
  }
}

inline HGLOBAL NewDevMode() {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODEA));
  auto* m = static_cast<DEVMODEA*>(GlobalLock(h));
  m->dmSize = sizeof(DEVMODEA);
  m->dmFields = DM_ORIENTATION;
  m->dmOrientation = DMORIENT_PORTRAIT;
  GlobalUnlock(h);
  return h;
}
inline HGLOBAL NewDevNames(const char* device) {
  const std::string drv = "fake.drv", out = "FILE:";
  const size_t size = sizeof(DEVNAMES) + drv.size() + strlen(device) + out.size() + 3;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* n = static_cast<DEVNAMES*>(GlobalLock(h));
  char* base = reinterpret_cast<char*>(n);
  WORD at = sizeof(DEVNAMES);
  n->wDriverOffset = at;
  strcpy(base + at, drv.c_str());
  at = WORD(at + drv.size() + 1);
  n->wDeviceOffset = at;
  strcpy(base + at, device);
  at = WORD(at + strlen(device) + 1);
  n->wOutputOffset = at;
  strcpy(base + at, out.c_str());
  GlobalUnlock(h);
  return h;
}

inline BOOL FakeDialog(PRINTDLGA* pd) {
  gFake.dlgFlags.push_back(pd->Flags);
  if (!gFake.keepsError) gFake.extError = 0;
  if (gFake.failFirstWith && gFake.dlgFlags.size() == 1) {
    gFake.extError = gFake.failFirstWith;
    return FALSE;
  }
  if (!gFake.dlgAnswer) return FALSE;
  if (!pd->hDevMode) pd->hDevMode = NewDevMode();
  if (!pd->hDevNames) pd->hDevNames = NewDevNames("Fake Printer");
  auto* m = static_cast<DEVMODEA*>(GlobalLock(pd->hDevMode));
  if (gFake.chooseLandscape) m->dmOrientation = DMORIENT_LANDSCAPE;
  if (pd->Flags & PD_RETURNDC) pd->hDC = FakeCreateDC("fake.drv", "Fake Printer", "FILE:", m);
  GlobalUnlock(pd->hDevMode);
  if (gFake.choosePages) {
    pd->Flags |= PD_PAGENUMS;
    pd->nFromPage = 2;
    pd->nToPage = 3;
  }
  return TRUE;
}
inline DWORD FakeExtError() { return gFake.extError; }
inline int FakeStartDoc(HDC, const DOCINFOA*) { return ++gFake.startDocs, gFake.startDoc; }
inline int FakeEndDoc(HDC) { return ++gFake.endDocs, gFake.endDoc; }
inline int FakeStartPage(HDC) { return ++gFake.startPages, gFake.startPage; }
inline int FakeEndPage(HDC) { return ++gFake.endPages, gFake.endPage; }
inline DWORD FakeLastError() { return ERROR_INVALID_HANDLE; }
inline int FakeEscape(HDC, int, int count, const char*, void*) { return count; }

inline const PrintHost kFakeHost = {FakeDialog, FakeExtError,  FakeCreateDC, FakeDeleteDC,  FakeCaps,  FakeStartDoc,
                                    FakeEndDoc, FakeStartPage, FakeEndPage,  FakeLastError, FakeEscape};

}  // namespace fakeprinter
