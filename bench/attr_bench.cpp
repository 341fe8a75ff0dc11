// Attribute requests of compiled code. On the user-interface thread: 100 000 reads of Visible
// through the entry against 100 000 command-27 sends down the same path from the top object.
// From the execution thread: 10 000 such reads, each handed to the user-interface thread,
// against as many bare SendMessage round trips to the main frame. Goal: within 2x each. The second case makes a window: run it on a
// display (QX_XVFB=1 ./tools/wine-run.sh build/qxbench.exe attributes).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "attrsupp.h"
#include "bench.h"
#include "datatype.h"
#include "device.h"
#include "kernel.h"
#include "memory.h"
#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "thread.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

namespace {

constexpr int32 kCalls = 100000;
// Round trips between threads cost far more under emulation: the cross-thread case makes fewer.
constexpr int32 kHandOffCalls = 10000;

struct Scene {
  ObjHeap heap = nullptr;
  ObjID numeric = 0;
  Handle types = nullptr;  // one Boolean descriptor
  HWND frame = nullptr;
  int32 slot = 0;
};

ObjID NewList(ObjHeap heap) {
  ObjID list = ObjNew(heap, 4, kClassList);
  if (list != 0) std::memset(ObjAddr(heap, list), 0, 4);
  return list;
}

intptr_t Nothing(intptr_t) { return 1; }

Scene& S() {
  static Scene s;
  if (s.heap != nullptr) return s;
  (void)MemInit();
  (void)TypeMgrInit();
  s.heap = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
  ObjID fp = ObjNew(s.heap, int32(sizeof(FrontPanelObject)), kClassFrontPanel);
  ObjID controllers = NewList(s.heap), items = NewList(s.heap), fpParts = NewList(s.heap);
  auto* f = PanelObj<FrontPanelObject>(s.heap, fp);
  f->cluster.elements = controllers;
  f->cluster.items = items;
  f->cluster.ddo.parts = fpParts;
  HeapRoot(s.heap)->top = fp;
  s.numeric = ObjNew(s.heap, int32(sizeof(NumericObject)), kClassNumeric);
  PanelObj<DataDisplayObject>(s.heap, s.numeric)->parts = NewList(s.heap);
  ObjHdr(s.heap, s.numeric)->bounds = Rect{10, 10, 30, 80};
  ObjID dco = ObjNew(s.heap, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
  PanelObj<FPDataControllerObject>(s.heap, dco)->control = s.numeric;
  ObjHdr(s.heap, s.numeric)->owner = dco;
  ObjHdr(s.heap, dco)->owner = fp;
  (void)OListInsert(s.heap, &controllers, dco, kOListAppend);
  (void)OListInsert(s.heap, &items, dco, 0);
  PanelObj<FrontPanelObject>(s.heap, fp)->cluster.elements = controllers;
  PanelObj<FrontPanelObject>(s.heap, fp)->cluster.items = items;
  s.types = AZNewHandleClear(4);
  const uInt8 boolean[4] = {4, 0, kTDBoolean, 0};
  std::memcpy(*s.types, boolean, 4);
  return s;
}

void Entry(int64_t iterations) {
  Scene& s = S();
  uInt16 v = 0;
  for (int64_t k = 0; k < iterations; ++k)
    for (int32 i = 0; i < kCalls; ++i) CtlAttrAccess(s.heap, s.numeric, s.types, 0, 1, 1, 0, reinterpret_cast<Ptr>(&v));
  bench::Sink(&v);
}

// The reference: the path built and command 27 sent down it from the top object, the walk the
// entry's request travels, without the entry's checks, port and bookkeeping.
void PathSend(int64_t iterations) {
  Scene& s = S();
  uInt16 v = 0;
  for (int64_t k = 0; k < iterations; ++k)
    for (int32 i = 0; i < kCalls; ++i) {
      ObjPathFrame* previous = PushObjectPath();
      uInt32 hidden = 0, greyed = 0;
      if (GetPanelObjRef(s.heap, s.numeric, &hidden, &greyed)) {
        ObjReply record{};
        auto& req = *reinterpret_cast<ObjAttrRequest*>(&record);
        req.typeBlock = s.types;
        req.get = 1;
        req.updateNow = 1;
        req.data = reinterpret_cast<Ptr>(&v);
        req.hiddenOnPath = hidden;
        req.greyedOnPath = greyed;
        (void)ODoit(s.heap, HeapRoot(s.heap)->top, gObjPathTop, kCmdAttribute, &record);
      }
      gObjPathTop = previous;
    }
  bench::Sink(&v);
}

// The execution thread's side: a thread of its own makes the calls while this (the
// user-interface) thread waits and answers them.
struct Worker {
  Scene* s;
  int64_t iterations;
  bool bare;
};
DWORD WINAPI WorkerMain(LPVOID arg) {
  auto* w = static_cast<Worker*>(arg);
  uInt16 v = 0;
  for (int64_t k = 0; k < w->iterations; ++k)
    for (int32 i = 0; i < kHandOffCalls; ++i) {
      if (w->bare) (void)SendMessageA(w->s->frame, kFrameMsgUICall, WPARAM(w->s->slot), 0);
      else CtlAttrAccess(w->s->heap, w->s->numeric, w->s->types, 0, 1, 1, 0, reinterpret_cast<Ptr>(&v));
    }
  // A served read of the shown control's Visible writes TRUE.
  if (!w->bare && v != 0x8000) std::printf("attr bench: the requests from the thread were not served\n");
  bench::Sink(&v);
  return 0;
}

void OffThread(int64_t iterations, bool bare) {
  Scene& s = S();
  if (s.frame == nullptr) {
    WNDCLASSA probe;
    if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kFrameClass, &probe)) WRegisterClasses();
    s.frame = CreateWindowExA(0, kFrameClass, "", WS_POPUP, -10000, -10000, 10, 10, nullptr, nullptr,
                              static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
    DeviceSetFrameWindow(s.frame);
    s.slot = WRegisterUICall(Nothing);
    ThreadSetAvailable(1);
    KernelSetDisableExecThreads(0);
    InitExec();
    if (s.frame == nullptr) std::printf("attr bench: no main frame could be made (this case needs a display)\n");
  }
  Worker w{&s, iterations, bare};
  HANDLE t = CreateThread(nullptr, 0, WorkerMain, &w, 0, nullptr);
  if (t == nullptr) return;
  while (KernelUIWait(t, 600000) == 0) {}
  CloseHandle(t);
}
void HandedOver(int64_t iterations) { OffThread(iterations, false); }
void BareSend(int64_t iterations) { OffThread(iterations, true); }

}  // namespace

QX_BENCH_CASE(attr_entry, "attributes: 100 000 Visible reads through the entry / command-27 sends down the path", Entry,
              PathSend, 1, 2.0);
QX_BENCH_CASE(attr_handoff, "attributes: 10 000 reads from the execution thread / bare SendMessage trips", HandedOver,
              BareSend, 1, 2.0);
