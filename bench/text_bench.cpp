// Text records: a 10 000-line record (wrapping mode, DejaVu Sans, mixed word lengths) laid out
// from scratch and drawn page by page, against ExtTextOut of the same lines at the same positions
// with the same font on the same offscreen; and one character inserted in the middle, re-laid
// out and its page redrawn, in a 10 000-line record against a 10-line one.
#include <windows.h>

#include <string>
#include <vector>

#include "FONTMGR.h"
#include "bench.h"
#include "drawport.h"
#include "memory.h"
#include "resource.h"
#include "textmgr.h"

namespace {

constexpr int32 kLines = 10000;
constexpr int32 kSmallLines = 10;
constexpr int16 kWidth = 640, kHeight = 480;
ImageNumber gPortImage;
WindowRec** gWindow;
FontNumber gFont;
std::string gText, gSmallText;
// Where the record put each line: its start, length and top within its page, and the page's
// first line.
struct PlacedLine {
  int32 start, count, top, ascent;
};
std::vector<PlacedLine> gPlaced;

std::string MakeText(int32 lines) {
  std::string s;
  uInt32 seed = 4711;
  for (int32 l = 0; l < lines; ++l) {
    const int32 words = 4 + int32(seed >> 28) % 6;
    for (int32 w = 0; w < words; ++w) {
      seed = seed * 1103515245u + 12345u;
      const int32 n = 1 + int32(seed >> 16) % 9;
      for (int32 i = 0; i < n; ++i) s += char('a' + (seed >> (i + 3)) % 26);
      s += w + 1 < words ? ' ' : '\r';
    }
  }
  return s;
}

TextRecord NewRecord(const std::string& text, int16 height = kHeight) {
  Rect frame{0, 0, height, kWidth};
  return TNew(&frame, 4, reinterpret_cast<const uInt8*>(text.data()), uInt32(text.size()), gFont, 0, kTransparent);
}

const TextLine* LinesOf(TextRecord r, int32* count) {
  const Handle layout = reinterpret_cast<TextRecordData*>(*r)->layout;
  *count = int32(reinterpret_cast<TLineTableHdr*>(*layout)->count);
  return reinterpret_cast<const TextLine*>(*layout + sizeof(TLineTableHdr));
}

void Setup() {
  if (gPortImage) return;
  (void)MemInit();
  (void)RInit();
  TFontMgrInit();
  IMgrInit(64);
  (void)DMgrInit();
  const uInt8 sans[] =
      "\x0B"
      "DejaVu Sans";
  gFont = TNewFont(sans, 12, 0, 0);
  gWindow = reinterpret_cast<WindowRec**>(AZNewHandleClear(sizeof(WindowRec)));
  (*gWindow)->depth = 24;
  Rect r{0, 0, kHeight, kWidth};
  if (INewOffscreen(gWindow, &r, 24, &gPortImage) != kNoErr) return;
  ISetPort(gPortImage, gWindow);
  gText = MakeText(kLines);
  gSmallText = MakeText(kSmallLines);
  // The reference draws what the record laid out, page by page as the record pages.
  TextRecord rec = NewRecord(gText);
  TUpdateTextLayout(rec);
  int32 count = 0;
  const TextLine* lines = LinesOf(rec, &count);
  int32 top = 0;
  for (int32 i = 0; i < count; ++i) {
    const int32 end = i + 1 < count ? int32(lines[i + 1].start) : int32(gText.size());
    if (top + lines[i].height > kHeight) top = 0;
    gPlaced.push_back({int32(lines[i].start), end - int32(lines[i].start), top, lines[i].ascent});
    top += lines[i].height;
  }
  TDispose(rec);
}

// Scrolls the record a page at a time and draws it, until every line was drawn once.
void DrawPages(TextRecord rec) {
  int32 count = 0;
  const TextLine* lines = LinesOf(rec, &count);
  for (int32 first = 0; first < count;) {
    (void)TScrollToLine(rec, first, 1, 0);
    (void)TDraw(rec);
    lines = LinesOf(rec, &count);
    int32 used = 0, next = first;
    while (next < count && used + lines[next].height <= kHeight) used += lines[next++].height;
    first = next > first ? next : first + 1;
  }
}

void LayOutAndDraw(int64_t iterations) {
  Setup();
  for (int64_t i = 0; i < iterations; ++i) {
    TextRecord rec = NewRecord(gText);
    TUpdateTextLayout(rec);
    DrawPages(rec);
    TDispose(rec);
  }
  GdiFlush();
}

void HostTextOut(int64_t iterations) {
  Setup();
  HDC dc = static_cast<HDC>(gPort.dc);
  SelectObject(dc, TFontEntry(gFont)->hostFont);
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  for (int64_t i = 0; i < iterations; ++i)
    for (const PlacedLine& l : gPlaced) {
      int32 n = l.count;
      while (n > 0 && (gText[size_t(l.start + n - 1)] == '\r' || gText[size_t(l.start + n - 1)] == ' ')) --n;
      ExtTextOutA(dc, 0, l.top + l.ascent, 0, nullptr, gText.data() + l.start, UINT(n), nullptr);
    }
  GdiFlush();
}

// One character typed in the middle of a laid-out record: the text grows, the change is
// reported, the layout is brought up to date and the page holding the change is drawn. Both
// records show a page of the small record's height, so that the figure compares the cost of the
// line count, not of the page size.
constexpr int16 kInsertPage = 150;
TextRecord gBig, gSmall;
void InsertOne(TextRecord rec) {
  Handle t = TGetText(rec);
  const int32 n = int32(*reinterpret_cast<uInt32*>(*t));
  const int32 at = n / 2;
  if (AZSetHandleSize(t, 4 + n + 1) != kNoErr) return;
  memmove(*t + 4 + at + 1, *t + 4 + at, size_t(n - at));
  (*t)[4 + at] = 'x';
  *reinterpret_cast<uInt32*>(*t) = uInt32(n + 1);
  TMarkChanged(rec, at, 0, 1);
  TUpdateTextLayout(rec);
  int32 count = 0;
  const TextLine* lines = LinesOf(rec, &count);
  int32 line = 0;
  while (line + 1 < count && int32(lines[line + 1].start) <= at) ++line;
  (void)TScrollToLine(rec, line, 1, 0);
  (void)TDraw(rec);
}

void InsertIntoBig(int64_t iterations) {
  Setup();
  if (!gBig) {
    gBig = NewRecord(gText, kInsertPage);
    TUpdateTextLayout(gBig);
  }
  for (int64_t i = 0; i < iterations; ++i) InsertOne(gBig);
  GdiFlush();
}

void InsertIntoSmall(int64_t iterations) {
  Setup();
  if (!gSmall) {
    gSmall = NewRecord(gSmallText, kInsertPage);
    TUpdateTextLayout(gSmall);
  }
  for (int64_t i = 0; i < iterations; ++i) InsertOne(gSmall);
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(text_pages, "text: 10 000 lines laid out and drawn / ExtTextOut", LayOutAndDraw, HostTextOut, 2, 2.0);
QX_BENCH_CASE(text_insert, "text: a character typed, 10 000 / 10 lines", InsertIntoBig, InsertIntoSmall, 200, 2.0);
