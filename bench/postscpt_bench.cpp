// A 512 x 512 24-bit offscreen image printed into a PostScript page's spool at level 2, against
// the same bytes made into upper-case hexadecimal lines by a bare loop and written to the same
// file.
#include <windows.h>

#include <cstdio>
#include <string>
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
// gPage is the last of these to be made and doubles as the mark that set-up is complete.
ImageNumber gPage, gImage;
WindowRec** gWindow;
HANDLE gSpool = INVALID_HANDLE_VALUE;
std::vector<uInt8> gBits;
PrintHost gHost;

// Takes the place of both page calls of the print host. It returns 1 because StartPage and EndPage
// report success with a value above zero.
int NoPage(HDC) { return 1; }

void Setup() {
  if (gPage) return;
  (void)MemInit();
  IMgrInit(64);
  (void)DMgrInit();
  // Starts from the system's host and replaces only the two page calls. The copy has static
  // lifetime because PSetHost is given its address.
  gHost = kSystemPrintHost;
  gHost.startPage = NoPage;
  gHost.endPage = NoPage;
  (void)PSetHost(&gHost);
  gQXPrefs[kPrefPostScriptLevel2] = 1;
  gWindow = reinterpret_cast<WindowRec**>(AZNewHandleClear(sizeof(WindowRec)));
  (*gWindow)->depth = 24;
  Rect r{0, 0, kSide, kSide};
  if (INewOffscreen(gWindow, &r, 24, &gImage) != kNoErr) return;
  // Bands of colour, set as 24-bit rows.
  std::vector<uInt8> rows(size_t(RTRowBytes(kSide, 24)) * kSide);
  // Each byte stays in range over the whole image: at x = 100, y = 200 the pixel is 100, 205, 44,
  // the last being 300 modulo 256.
  for (int32 y = 0; y < kSide; ++y)
    for (int32 x = 0; x < kSide; ++x) {
      uInt8* p = &rows[size_t(y) * size_t(RTRowBytes(kSide, 24)) + size_t(3 * x)];
      p[0] = uInt8(y / 2);
      p[1] = uInt8(255 - x / 2);
      p[2] = uInt8((x + y) % 256);
    }
  if (ISetBits(gImage, 0, 24, &r, RTRowBytes(kSide, 24), rows.data(), 0) != kNoErr) return;
  // Two calls read the image back: the first, without a buffer, yields the size, and the second
  // fills gBits. Reference thus encodes the bytes IGetBits returns rather than the rows made
  // above.
  int32 depth = 24, rowBytes = 0, size = 0;
  Rect whole{};
  if (IGetBits(gImage, 0, &depth, &whole, &rowBytes, &size, nullptr, nullptr) != kNoErr) return;
  gBits.resize(size_t(size));
  if (IGetBits(gImage, 0, &depth, &whole, &rowBytes, &size, gBits.data(), nullptr) != kNoErr) return;
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  // Share mode 0 keeps other programs from opening the file while it is in use, and the flag
  // removes it once its handle closes, at the latest when the process ends.
  gSpool = CreateFileA((std::string(tmp) + "qxpsbench.ps").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  Handle record = AZNewHandleClear(kPrintRecordSize);
  if (gSpool == INVALID_HANDLE_VALUE || !record) return;
  (*reinterpret_cast<PrintRecordHandle>(record))->pageRectPts = Rect{0, 0, 805, 558};
  if (INewPSImage(gWindow, 24, uInt32(uintptr_t(gSpool)), &gPage, uInt32(uintptr_t(record))) != kNoErr) return;
  // The page stays the port for the run.
  ISetPort(gPage, gWindow);
  PSFlushFileToPrinter(gPage);
}

// Empties the spool so that each pass writes from the start and the file does not grow with the
// iteration count.
void Rewind() {
  (void)FSetFilePos(gSpool, 0, kFromStart);
  (void)FSetEOF(gSpool, 0);
}

// The size check after the loop sees the last pass only, because of the rewind. Its threshold is 2
// x 3 x 512 x 512 = 1572864 bytes.
void Project(int64_t iterations) {
  Setup();
  Rect dst{0, 0, kSide, kSide};
  for (int64_t i = 0; i < iterations; ++i) {
    Rewind();
    (void)IDraw(gImage, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  }
  // Two hex digits a byte: anything less means the image was not printed and nothing was timed.
  if (GetFileSize(gSpool, nullptr) < 2u * 3 * kSide * kSide) fprintf(stderr, "postscript_image: no image written\n");
}

void Reference(int64_t iterations) {
  Setup();
  static const char kHex[] = "0123456789ABCDEF";
  // Room for the longest line: 248 digits and the carriage return make 249 characters.
  std::vector<char> line(256);
  const int32 rowBytes = RTRowBytes(kSide, 24);
  for (int64_t i = 0; i < iterations; ++i) {
    Rewind();
    for (int32 y = 0; y < kSide; ++y) {
      const uInt8* row = gBits.data() + size_t(y) * size_t(rowBytes);
      size_t n = 0;
      // Counts the 1536 pixel bytes of a row, not its stride. A line is written after 124 bytes,
      // so a row gives twelve full lines and a last one of 48 bytes, 97 characters with its
      // return.
      for (int32 k = 0; k < 3 * kSide; ++k) {
        // High half first: 0xA7 becomes A, then 7.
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
