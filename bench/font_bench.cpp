// Text width of 10 000 strings of 40 characters in each pinned face: TFontMetrics (width table
// or fixed width) against GetTextExtentPoint32 of the same strings on a memory DC with the same
// host font selected.
#include <windows.h>

#include <cstdio>

#include "FONTMGR.h"
#include "bench.h"
#include "memory.h"

namespace {

constexpr int32 kStrings = 10000;
constexpr int32 kLength = 40;
char gText[kStrings][kLength];
FontNumber gFonts[2];
HDC gDC;

void Setup() {
  if (gDC) return;
  (void)MemInit();
  TFontMgrInit();
  const uInt8 sans[] =
      "\x0B"
      "DejaVu Sans";
  const uInt8 mono[] =
      "\x10"
      "DejaVu Sans Mono";
  gFonts[0] = TNewFont(sans, 12, 0, 0);
  gFonts[1] = TNewFont(mono, 12, 0, 0);
  uInt32 seed = 12345;
  for (auto& s : gText)
    for (char& c : s) {
      seed = seed * 1103515245u + 12345u;
      c = char(32 + (seed >> 16) % 95);
    }
  gDC = CreateCompatibleDC(nullptr);
}

void Metrics(int64_t iterations) {
  Setup();
  int32 sum = 0;
  for (int64_t i = 0; i < iterations; ++i) {
    FontMetricsRec m;
    TFontMetrics(reinterpret_cast<const uInt8*>(gText[i % kStrings]), kLength, gFonts[(i / kStrings) & 1], &m);
    sum += m.width;
  }
  bench::Sink(&sum);
}

void HostExtent(int64_t iterations) {
  Setup();
  int32 sum = 0;
  FontNumber current = -1;
  for (int64_t i = 0; i < iterations; ++i) {
    FontNumber f = gFonts[(i / kStrings) & 1];
    if (f != current) {
      SelectObject(gDC, TFontEntry(f)->hostFont);
      current = f;
    }
    SIZE sz;
    GetTextExtentPoint32A(gDC, gText[i % kStrings], kLength, &sz);
    sum += sz.cx;
  }
  bench::Sink(&sum);
}

}  // namespace

QX_BENCH_CASE(font_metrics, "fonts: TFontMetrics / GetTextExtentPoint32, 40 characters", Metrics, HostExtent,
              2 * kStrings, 0.5);
