// Posted events taken by one-pass event loops (WPostEvent then WEventLoop (0) per event) against
// PostMessage/PeekMessage of as many host messages, in batches of 1 000 and of 10 000: the cost
// per event must not grow with the queue's length.
#include <windows.h>

#include "bench.h"
#include "device.h"
#include "eventq.h"
#include "memory.h"
#include "window.h"

namespace {

WindowRec** gWindow;
HWND gHost;
int32 gHandled;

int32 Count(WEvent*, uInt32) {
  ++gHandled;
  return 0;
}

void Setup() {
  if (gWindow) return;
  (void)MemInit();
  (void)DeviceInit();
  (void)WMakeEventQueue();
  WSetStartupComplete(1);
  WInitInternalWindows();
  Rect none{};
  static const uInt8 kNoTitle[] = {0};
  gWindow = WNew(wkInternal, kNoTitle, Count, &none, 0, 0, 0);
  gHost = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

template <int32 Batch> void Events(int64_t iterations) {
  Setup();
  WEvent ev{weTimer, gWindow, {}};
  for (int64_t done = 0; done < iterations; done += Batch) {
    for (int32 i = 0; i < Batch; ++i) {
      ev.window = gWindow;
      ev.data[0] = uInt32(i);
      (void)WPostEvent(&ev, 0, kWPostAnyLoop);
    }
    for (int32 i = 0; i < Batch; ++i) (void)WEventLoop(0, 0);
  }
  bench::Sink(&gHandled);
}

template <int32 Batch> void HostMessages(int64_t iterations) {
  Setup();
  MSG m;
  int32 taken = 0;
  for (int64_t done = 0; done < iterations; done += Batch) {
    for (int32 i = 0; i < Batch; ++i) PostMessageA(gHost, WM_APP + 1, WPARAM(i), 0);
    for (int32 i = 0; i < Batch; ++i) taken += PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) ? 1 : 0;
  }
  bench::Sink(&taken);
}

}  // namespace

QX_BENCH_CASE(events_1000, "events: 1 000 posted / host messages", Events<1000>, HostMessages<1000>, 20000, 3.0);
QX_BENCH_CASE(events_10000, "events: 10 000 posted / host messages", Events<10000>, HostMessages<10000>, 20000, 3.0);
QX_BENCH_CASE(events_growth, "events: per event at 10 000 / at 1 000", Events<10000>, Events<1000>, 20000, 1.5);
