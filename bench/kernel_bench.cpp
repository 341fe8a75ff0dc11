// Kernel throughput: queue elements that yield at once, scheduled and resumed through the
// ready queue, against a bare indirect call loop of the same count.
#include <windows.h>

#include <cstdio>

#include "bench.h"
#include "device.h"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"

extern "C" void* BenchYieldStub();

// Entered like compiled code (data space in EBP): counts down the word at +200 and yields
// with its own address until it reaches 0.
asm(".text\n"
    ".globl _BenchYieldStub\n"
    "_BenchYieldStub:\n"
    "  decl 200(%ebp)\n"
    "  jz 1f\n"
    "  movl $_BenchYieldStub, %eax\n"
    "  ret\n"
    "1: xorl %eax, %eax\n"
    "  ret\n");

namespace {

struct MG_PACKED Space {
  DataSpace hdr;
  uInt32 callsLeft;
};

// Work counted beside the time: the due-time reads and input polls the resumes make.
int64_t gDueReads, gInputPolls;
uInt32 Far() {
  ++gDueReads;
  return 0xFFFFFFFF;
}
int32 NoInputCounted() {
  ++gInputPolls;
  return 0;
}

// Two elements of one priority: every yield of one puts it behind the other, so each resume
// goes through the ready queue.
void KernelResumes(int64_t n) {
  static bool ready = false;
  if (!ready) {
    (void)DeviceInit();
    KernelSetDisableExecThreads(1);
    InitExec();
    KernelSetDueTimeProc(Far);
    KernelServices counting{};
    counting.inputPending = NoInputCounted;
    KernelSetServices(&counting);
    ready = true;
  }
  static Space s[2];
  for (Space& sp : s) {
    sp = Space{};
    sp.callsLeft = uInt32(n / 2 + 1);
    sp.hdr.call.ds = &sp.hdr;
    sp.hdr.call.priority = 1;
    sp.hdr.requestedPriority = 1;
    sp.hdr.call.resume = reinterpret_cast<void*>(&BenchYieldStub);
    EnqueueRunQ(&sp.hdr.call);
  }
  gDueReads = gInputPolls = 0;
  RunKernel();
  // Once, for the first full-size run: the work of each resume (the same under an emulator).
  static bool shown = false;
  if (n >= 1000000 && !shown) {
    shown = true;
    printf(
        "  kernel work per resume: %.2f due-time reads, %.2f input polls; each resume goes through the ready queue"
        " (two elements of one priority)\n",
        double(gDueReads) / double(n), double(gInputPolls) / double(n));
    fflush(stdout);
  }
}

void* Plain(void* p) { return p; }
void* (*volatile gIndirect)(void*) = Plain;

void IndirectCalls(int64_t n) {
  void* p = &n;
  for (int64_t i = 0; i < n; ++i) p = gIndirect(p);
  bench::Sink(p);
}

}  // namespace

// Goal: a resume within 15 indirect calls (natively under 50 ns).
QX_BENCH_CASE(kernel, "kernel resume (vs indirect call)", KernelResumes, IndirectCalls, 1000000, 15);
