// A 512 x 512 24-bit offscreen image printed into a PostScript page's spool at level 2, against
// the same bytes made into upper-case hexadecimal lines by a bare loop and written to the same
// file.
#include <windows.h>

#include <vector>

#include "bench.h"
#include "drawport.h"
#include "filemgr.h"
#include "memory.h"
#include "pixmap.h"
#include "postscpt.h"
#include "print.h"
#include "qxinit.h"

namespace {

constexpr int16 kSide = 512;
ImageNumber gPage, gImage;
WindowRec** gWindow;
HANDLE gSpool = INVALID_HANDLE_VALUE;
std::vector<uInt8> gBits;
PrintHost gHost;

int NoPage(HDC) { return 1; }

void Setup() {
  if (gPage) return;
  (void)MemInit();
  IMgrInit(64);
  (void)DMgrInit();
  gHost = kSystemPrintHost;
  gHost.startPage = NoPage;
  gHost.endPage = NoPage;
  (void)PSetHost(&gHost);
  gQXPrefs[kPrefPostScriptLevel2] = 1;
  gWindow = reinterpret_cast<WindowRec**>(AZNewHandleClear(sizeof(WindowRec)));
  (*gWindow)->depth = 24;
  Rect r{0, 0, kSide, kSide};
  if (INewOffscreen(gWindow, &r, 24, &gImage) != kNoErr) return;
  SavedPort saved;
  if (IOpen(gImage, &saved) == kNoErr) {
    for (int16 y = 0; y < kSide; y += 16) {
      Rect band{y, 0, int16(y + 16), kSide};
      const RGBColor c = RGBColor(y / 2) << 16 | RGBColor(255 - y / 2) << 8 | RGBColor(y % 256);
      (void)DSelectNormPen(c, c);
      (void)DPaintRect(&band);
    }
    (void)IClose(gImage, &saved);
  }
  int32 depth = 24, rowBytes = 0, size = 0;
  Rect whole{};
  if (IGetBits(gImage, 0, &depth, &whole, &rowBytes, &size, nullptr, nullptr) != kNoErr) return;
  gBits.resize(size_t(size));
  if (IGetBits(gImage, 0, &depth, &whole, &rowBytes, &size, gBits.data(), nullptr) != kNoErr) return;
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  gSpool = CreateFileA((std::string(tmp) + "qxpsbench.ps").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  Handle record = AZNewHandleClear(kPrintRecordSize);
  if (gSpool == INVALID_HANDLE_VALUE || !record) return;
  (*reinterpret_cast<PrintRecordHandle>(record))->pageRectPts = Rect{0, 0, 805, 558};
  if (INewPSImage(gWindow, 24, uInt32(uintptr_t(gSpool)), &gPage, uInt32(uintptr_t(record))) != kNoErr) return;
  SavedPort page;
  (void)IOpen(gPage, &page);  // stays the port for the run
}

void Rewind() {
  (void)FSetFilePos(gSpool, 0, kFromStart);
  (void)FSetEOF(gSpool, 0);
}

void Project(int64_t iterations) {
  Setup();
  Rect dst{0, 0, kSide, kSide};
  for (int64_t i = 0; i < iterations; ++i) {
    Rewind();
    (void)IDraw(gImage, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  }
}

void Reference(int64_t iterations) {
  Setup();
  static const char kHex[] = "0123456789ABCDEF";
  std::vector<char> line(256);
  const int32 rowBytes = RTRowBytes(kSide, 24);
  for (int64_t i = 0; i < iterations; ++i) {
    Rewind();
    for (int32 y = 0; y < kSide; ++y) {
      const uInt8* row = gBits.data() + size_t(y) * size_t(rowBytes);
      size_t n = 0;
      for (int32 k = 0; k < 3 * kSide; ++k) {
        line[n++] = kHex[row[k] >> 4];
        line[n++] = kHex[row[k] & 15];
        if (n >= 248 || k == 3 * kSide - 1) {
          line[n++] = '\r';
          int32 put = 0;
          (void)FWrite(gSpool, int32(n), &put, line.data());
          n = 0;
        }
      }
    }
  }
}

}  // namespace

QX_BENCH_CASE(postscript_image,
              "PostScript: a 512 x 512 24-bit image into the spool at level 2 / bare hex loop + FWrite", Project,
              Reference, 20, 2.0);
