// A VI record and a data space of a test's own making that run a code block as a top-level run,
// under the data space's own call element. The data area after the header is cleared.
#pragma once

#include <gtest/gtest.h>

#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "memory.h"

namespace testkit {

struct CodeVI {
  VIRecordHandle vi;
  DataSpaceHandle ds;
  Handle code = nullptr;
  CodeVI(const uInt8* block, int32 blockSize, int32 dataBytes) {
    vi = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(sizeof(VIRecord)));
    ds = reinterpret_cast<DataSpaceHandle>(DZNewHandleClear(kDataSpaceHeaderSize + dataBytes));
    DataSpace* d = *ds;
    d->owner = vi;
    d->self = reinterpret_cast<Handle>(ds);
    d->tag = kDataSpaceTag;
    d->rtTable = QXRTTable;
    d->caller = &d->own;
    d->call.ds = d;
    d->call.priority = 1;
    d->requestedPriority = 1;
    EXPECT_EQ(AZPtrToHandle(block, &code, blockSize), kNoErr);
    InstallVICode(code, reinterpret_cast<Handle>(ds));
    auto dispatch = reinterpret_cast<uInt32 (*)(int32, DataSpace*)>((*ds)->dispatch);
    d->call.resume = reinterpret_cast<void*>(uintptr_t(dispatch(0, d)));
  }
  ~CodeVI() {
    AZDisposeHandle(code);
    DZDisposeHandle(reinterpret_cast<Handle>(ds));
    AZDisposeHandle(reinterpret_cast<Handle>(vi));
  }
  CodeVI(const CodeVI&) = delete;
  CodeVI& operator=(const CodeVI&) = delete;
  uInt8* Data() const { return reinterpret_cast<uInt8*>(*ds) + kDataSpaceHeaderSize; }
};

}  // namespace testkit
