// VIs built in memory for the run-command and VI-state suites: a VI record with its panel heap,
// a main data space laid out with a plain data area, and the runvi code block installed.
#pragma once

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "allocate.h"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "support2.h"
#include "typemgr.h"

#include "codeblocks/runvi.inc"

namespace runvi {

// Words of the code block's data area (see codeblocks/runvi.c).
enum Word : int {
  kDone = 0,
  kWanted = 1,
  kResult = 2,
  kSuspendAt = 3,
  kAborts = 4,
  kEnds = 5,
  kSub = 6,
  kSubCalls = 7,
  kSubResult = 8,
  kCBProc = 9,
  kCBData = 10,
  kCBKind = 11,
  kCBResult = 12,
  kSubMode = 13,
  kStarts = 14,
  kAgain = 15,
  kWords = 16,
};

// VI records register with the type heap.
inline void EnsureTypeHeap() {
  if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
}

class TestVI {
 public:
  explicit TestVI(const char* name, uInt32 wanted = 1, bool withCode = true) {
    uInt8 pname[64];
    pname[0] = uInt8(strlen(name));
    memcpy(pname + 1, name, pname[0]);
    vi_ = NewVICore(kVIKindVI, pname, kNoIcon);
    EXPECT_NE(vi_, nullptr);
    (*vi_)->priority = 1;
    BeginDataSpaceAlloc(vi_);
    data_ = DSAllocPad(kWords * 4, 0, 0, 4);
    EXPECT_EQ(EndDataSpaceAlloc(kNoErr), kNoErr);
    EXPECT_EQ(data_, kDataSpaceHeaderSize);
    InitDataSpace(MainDS());
    if (withCode) {
      Handle code = nullptr;
      EXPECT_EQ(AZPtrToHandle(kCodeBlock_runvi, &code, sizeof kCodeBlock_runvi), kNoErr);
      (*vi_)->code = code;
      InstallVICode(code, (*vi_)->mainDS);
    } else {
      (*vi_)->flags |= kVIFlagNoCode;
    }
    D()[kWanted] = wanted;
  }
  ~TestVI() {
    if (vi_ != nullptr) DisposeInstrParts(vi_, 0);
  }
  // For a VI that the test has disposed of.
  void Forget() { vi_ = nullptr; }
  TestVI(const TestVI&) = delete;
  TestVI& operator=(const TestVI&) = delete;

  VIRecordHandle vi() const { return vi_; }
  VIRecord* R() const { return *vi_; }
  DataSpaceHandle MainDS() const { return reinterpret_cast<DataSpaceHandle>((*vi_)->mainDS); }
  DataSpace* DS() const { return *MainDS(); }
  uInt32* D() const { return reinterpret_cast<uInt32*>(reinterpret_cast<uInt8*>(DS()) + data_); }
  uInt32 State() const { return (*vi_)->state & kVIStateExecMask; }
  void SetState(uInt32 n) { (*vi_)->state = ((*vi_)->state & ~kVIStateExecMask) | n; }

  // caller calls sub: the lists of both and the sub-VI's data space in the caller's data.
  static void Link(TestVI& caller, TestVI& sub, uInt32 calleeMode = 0) {
    EXPECT_EQ(HObjListInsert(caller.R()->subVIs, uInt32(uintptr_t(sub.vi())), kQueueAppend), kNoErr);
    EXPECT_EQ(HObjListInsert(sub.R()->callers, uInt32(uintptr_t(caller.vi())), kQueueAppend), kNoErr);
    caller.D()[kSub] = uInt32(uintptr_t(sub.DS()));
    caller.D()[kSubMode] = calleeMode;
  }
  // Only the lists (for VIs that do not run).
  static void LinkLists(TestVI& caller, TestVI& sub) {
    EXPECT_EQ(HObjListInsert(caller.R()->subVIs, uInt32(uintptr_t(sub.vi())), kQueueAppend), kNoErr);
    EXPECT_EQ(HObjListInsert(sub.R()->callers, uInt32(uintptr_t(caller.vi())), kQueueAppend), kNoErr);
  }

 private:
  static constexpr int32 kQueueAppend = 0x7FFFFFFF;
  VIRecordHandle vi_ = nullptr;
  int32 data_ = 0;
};

// True when no element waits in the ready queue and none is current.
inline bool KernelIdle() {
  PriorityQueue q = KernelReadyQueue();
  return gCurrentElement == nullptr && (q == nullptr || q[0] == 0);
}

}  // namespace runvi
