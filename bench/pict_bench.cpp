// Pictures: a recorded picture of 10 000 mixed primitives replayed into a 24-bit offscreen at its
// own size, against the same drawing calls made directly on that offscreen; and recording
// 100 000 calls against recording 10 000 (the stream and the pen definitions must not grow
// quadratically).
#include <windows.h>

#include <cstdio>
#include <initializer_list>

#include "bench.h"
#include "drawmgr.h"
#include "drawport.h"
#include "image.h"
#include "memory.h"
#include "qxpict.h"
#include "resource.h"

namespace {

constexpr int16 kWidth = 400, kHeight = 300;
constexpr int32 kReplayCalls = 10000;
ImageNumber gPortImage;
WindowRec** gWindow;
ImageNumber gReplayPicture;

// The i-th call of the mixed sequence: pens of a few colours, lines, rectangles, ovals, arcs,
// rounded rectangles, polylines and pixels, spread over the port.
void DrawCall(int32 i) {
  const int32 h = (i * 37) % (kWidth - 40), v = (i * 53) % (kHeight - 40);
  Rect r{int16(v), int16(h), int16(v + 10 + i % 23), int16(h + 12 + i % 29)};
  switch (i % 10) {
    case 0: (void)DSelectNormPen(RGBColor(0x102030 * (1 + i % 7)) & 0xFFFFFF, kBlack); break;
    case 1:
      (void)DMoveTo(h, v);
      (void)DLineTo(h + 30, v + 17);
      break;
    case 2: (void)DFrameRect(&r); break;
    case 3: (void)DPaintRect(&r); break;
    case 4: (void)DFrameOval(&r); break;
    case 5: (void)DPaintArc(&r, (i * 7) % 360, 90); break;
    case 6: (void)DFrameRoundRect(&r, 6, 6); break;
    case 7: {
      Point p[4] = {
          {int16(v), int16(h)}, {int16(v + 20), int16(h + 5)}, {int16(v + 8), int16(h + 30)}, {int16(v), int16(h)}};
      (void)DPolyLine(p, 3);
      break;
    }
    case 8: (void)DSetPixel(h + 3, v + 3); break;
    default: (void)DMHLineTo(h + 25, v + 25, i & 1); break;
  }
}

ImageNumber NewRecordingPicture() {
  Handle stream = AZNewHandleClear(4);
  Handle rec = AZNewHandleClear(sizeof(PictRec));
  ImageNumber pict = 0;
  if (!stream || !rec || INewImageOfKind(ImgPict, uInt32(uintptr_t(stream)), &pict) != kNoErr) return 0;
  reinterpret_cast<PictRec*>(*rec)->bounds = Rect{0, 0, kHeight, kWidth};
  reinterpret_cast<PictRec*>(*rec)->depth = 24;
  ImageEntry e;
  (void)IGetEntry(pict, &e);
  e.flags = uInt16(e.flags | ImgOwnsData);
  e.data2 = uInt32(uintptr_t(rec));
  (void)ISetEntry(pict, &e);
  return pict;
}

// Records calls into a new picture and makes the offscreen the port again.
ImageNumber Record(int32 calls) {
  ImageNumber pict = NewRecordingPicture();
  if (!pict) return 0;
  ISetPort(pict, gWindow);
  for (int32 i = 0; i < calls; ++i) DrawCall(i);
  ISetPort(gPortImage, gWindow);
  return pict;
}

void Setup() {
  if (gPortImage) return;
  (void)MemInit();
  (void)RInit();
  IMgrInit(64);
  (void)DMgrInit();
  gWindow = reinterpret_cast<WindowRec**>(AZNewHandleClear(sizeof(WindowRec)));
  (*gWindow)->depth = 24;
  Rect r{0, 0, kHeight, kWidth};
  if (INewOffscreen(gWindow, &r, 24, &gPortImage) != kNoErr) return;
  ISetPort(gPortImage, gWindow);
  gReplayPicture = Record(kReplayCalls);
}

void Replay(int64_t iterations) {
  Setup();
  Rect dst{0, 0, kHeight, kWidth};
  for (int64_t i = 0; i < iterations; ++i) IDrawPicture(gReplayPicture, 0, &dst, 0);
  GdiFlush();
}

void DrawDirectly(int64_t iterations) {
  Setup();
  for (int64_t i = 0; i < iterations; ++i) {
    // The replay starts with the normal pen in black at the destination's top-left.
    (void)DSelectNormPen(kBlack, kBlack);
    (void)DMoveTo(0, 0);
    for (int32 c = 0; c < kReplayCalls; ++c) DrawCall(c);
  }
  GdiFlush();
}

void RecordCalls(int64_t iterations, int32 calls) {
  Setup();
  for (int64_t i = 0; i < iterations; ++i) {
    ImageNumber pict = Record(calls);
    bench::Sink(&pict);
    (void)IDispose(pict);
  }
}
// Work counted beside the time, once: how often the stream's handle grows while the calls are
// recorded, and the bytes each call adds (the same under an emulator).
void CountRecordingWork() {
  static bool shown = false;
  if (shown) return;
  shown = true;
  for (int32 calls : {10000, 100000}) {
    ImageNumber pict = NewRecordingPicture();
    if (!pict) return;
    ImageEntry e{};
    (void)IGetEntry(pict, &e);
    Handle stream = reinterpret_cast<Handle>(uintptr_t(e.data1));
    ISetPort(pict, gWindow);
    int32 grows = 0, size = AZGetHandleSize(stream);
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    int64_t growTicks = 0, allTicks = 0;
    for (int32 i = 0; i < calls; ++i) {
      QueryPerformanceCounter(&t0);
      DrawCall(i);
      QueryPerformanceCounter(&t1);
      allTicks += t1.QuadPart - t0.QuadPart;
      if (int32 now = AZGetHandleSize(stream); now != size) {
        ++grows;
        size = now;
        growTicks += t1.QuadPart - t0.QuadPart;
      }
    }
    ISetPort(gPortImage, gWindow);
    const uInt32 used = *reinterpret_cast<uInt32*>(*stream);
    printf("  recording work, %ld calls: %ld grows of the stream, %lu bytes (%.1f a call), handle %ld bytes;"
           " the calls that grew it took %.2f of %.2f ms\n",
           long(calls), long(grows), (unsigned long)used, double(used) / calls, long(size),
           1e3 * double(growTicks) / double(freq.QuadPart), 1e3 * double(allTicks) / double(freq.QuadPart));
    (void)IDispose(pict);
  }
  fflush(stdout);
}
void Record100000(int64_t iterations) {
  Setup();
  CountRecordingWork();
  RecordCalls(iterations, 100000);
}
void Record10000(int64_t iterations) { RecordCalls(iterations, 10000); }

}  // namespace

QX_BENCH_CASE(pict_replay, "pict: 10 000 primitives replayed / drawn", Replay, DrawDirectly, 5, 1.3);
QX_BENCH_CASE(pict_record, "pict: recording 100 000 / 10 000 calls", Record100000, Record10000, 3, 12.0);
