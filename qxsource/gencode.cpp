// Compiled-code support: the fix-up of code blocks against the routine table, their
// installation, the compiler-error report, the absent-routine stub and the run-time variables
// handed to compiled code.
#include "gencode.h"

#include <windows.h>

#include "allocate.h"
#include "dbgtools.h"
#include "device.h"
#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "numkernel.h"
#include "support.h"
#include "window.h"

extern "C" {

RunTimeStateRec RunTimeState = {};
RunTimeGlobalsRec RunTimeGlobals = {&gVIList, nullptr, &gCurrentElement, &RunTimeState, 0, kAppVersion};
uInt32 CompileStatus = 0;

}  // extern "C"

namespace {

uInt32 ReadWord(const uInt8* p) {
  uInt32 v;
  MoveBlock(p, &v, 4);
  return v;
}

void WriteWord(uInt8* p, uInt32 v) { MoveBlock(&v, p, 4); }

// Tells the processor that code changed; x86 keeps its caches coherent, but the call is the
// documented way to publish new code.
void FlushCodeCache(void* block, int32 size) { (void)FlushInstructionCache(GetCurrentProcess(), block, SIZE_T(size)); }

// The value a relocation index stands for; false for an index without one.
bool RelocValue(int32 index, uInt32* value) {
  switch (index) {
    case kRelocSliceWord: {
      volatile uInt32* slice = FunnyQSliceWord();
      *value = uInt32(uintptr_t(slice));
      return slice != nullptr;
    }
    case kRelocTable: *value = uInt32(uintptr_t(QXRTTable)); return true;
    case kRelocCurrentElement: *value = uInt32(uintptr_t(&gCurrentElement)); return true;
    case kRelocRunTimeGlobals: *value = uInt32(uintptr_t(&RunTimeGlobals)); return true;
    default:
      if (index < 0 || index >= kQXRTEntries) return false;
      *value = uInt32(uintptr_t(QXRTTable[index]));
      return true;
  }
}

// Bytes of the block from p to its end; 0 when p lies outside it.
uInt32 BytesLeft(const void* p, const void* block, int32 size) {
  uintptr_t off = uintptr_t(p) - uintptr_t(block);
  return off < uintptr_t(size) ? uInt32(uintptr_t(size) - off) : 0;
}

}  // namespace

extern "C" {

void NonExistentRoutine() {
  DbgOutputLine("Call to non existant Quarvex routine!!!");
  // The report names the run-time's main source, where the stub has always been reported from.
  (void)DBFailure("qxsource/qxmain", __LINE__, nullptr);
}

void ReportCompilerError(const char* format, int32 value) {
  uInt8 message[256];
  uInt8 alert[256];
  (void)FormatToPasStr(message, format, long(value));
  (void)FormatToPasStr(alert, "Compiler error.  Report this problem to Korvanet Tech Support.\\n\\n%p", message);
  (void)WAlert(alert);
  CompileStatus |= kCompileErrorShown;
}

// Each pair is {site offset, index}; a site offset of 0 ends the list. A list inside the block
// must end inside it: one that runs out of the block is reported and ends the walk, so nothing
// outside the block is read or written.
int32 FixupCode(const void* list, void* block, int32 size) {
  auto* base = static_cast<uInt8*>(block);
  auto* p = static_cast<const uInt8*>(list);
  bool inside = size > 0 && BytesLeft(p, block, size) > 0;
  int32 reported = 0;
  for (;;) {
    if (inside && BytesLeft(p, block, size) < 4) {
      ReportCompilerError("qxrt relocation list out of range: ofst=0x%lx", int32(p - base));
      reported = 1;
      break;
    }
    uInt32 site = ReadWord(p);
    if (site == 0) break;
    if (inside && BytesLeft(p, block, size) < 8) {
      ReportCompilerError("qxrt relocation list out of range: ofst=0x%lx", int32(p - base));
      reported = 1;
      break;
    }
    int32 index = int32(ReadWord(p + 4));
    p += 8;
    // offset + 4 > size without the wrap of the sum for offsets near 2^32.
    if (size < 4 || site > uInt32(size) - 4) {
      ReportCompilerError("qxrt patch out of range: ofst=0x%lx", int32(site));
      reported = 1;
      continue;
    }
    uInt32 value;
    if (!RelocValue(index, &value)) {
      ReportCompilerError("qxrt index out of range: idx=%ld", index);
      reported = 1;
      continue;
    }
    uInt8* at = base + site;
    // Routine addresses are absolute after a move of a constant into a register, else relative
    // to the end of the site (call and jump operands).
    if (index >= 0 && (at[-1] & 0xF8) != 0xB8) value -= uInt32(uintptr_t(at + 4));
    WriteWord(at, value);
  }
  FlushCodeCache(block, size);
  return reported;
}

int32 UsesAbsentRoutines(const void* list) {
  for (auto* p = static_cast<const uInt8*>(list); ReadWord(p) != 0; p += 8) {
    int32 index = int32(ReadWord(p + 4));
    if (index >= kFirst16BitEntry && index <= kLast16BitEntry) return 1;
  }
  return 0;
}

int32 CodeUsesAbsentRoutines(Handle code) {
  int32 size = AZGetHandleSize(code);
  if (size < kCodeBlockHeaderSize) return 0;
  const uInt8* base = *code;
  uInt32 off = ReadWord(base + kCodeBlockRelocOffset);
  if (off == 0 || off > uInt32(size) - 4) return 0;
  for (const uInt8* p = base + off; BytesLeft(p, base, size) >= 4 && ReadWord(p) != 0; p += 8) {
    if (BytesLeft(p, base, size) < 8) break;
    int32 index = int32(ReadWord(p + 4));
    if (index >= kFirst16BitEntry && index <= kLast16BitEntry) return 1;
  }
  return 0;
}

void InstallVICode(Handle code, Handle dsHandle) {
  auto ds = reinterpret_cast<DataSpaceHandle>(dsHandle);
  VIRecordHandle vi = (*ds)->owner;
  bool broken = false;
  if (AZMoveToCodePool(code) != kNoErr) {
    DbgPrintf("InstallVICode: no executable memory for the code of \"%p\"", vi ? (*vi)->name : nullptr);
    broken = true;
  }
  (*ds)->dispatch = *code;
  if (!broken && (vi == nullptr || ((*vi)->flags & kVIFlagNoCode) == 0)) {
    int32 size = AZGetHandleSize(code);
    if (size < kCodeBlockHeaderSize) {
      ReportCompilerError("qxrt patch out of range: ofst=0x%lx", size);
      broken = true;
    } else {
      uInt32 off = ReadWord(*code + kCodeBlockRelocOffset);
      if (off != 0) {
        if (off > uInt32(size) - 4) {
          ReportCompilerError("qxrt relocation list out of range: ofst=0x%lx", int32(off));
          broken = true;
        } else {
          broken = FixupCode(*code + off, *code, size) != 0;
        }
      }
    }
  }
  if (broken && vi != nullptr) (*vi)->flags |= kVIFlagsBadCode;
}

void BeginDataSpaceAlloc(VIRecordHandle vi) {
  if (DSAllocInProgress()) {
    (void)MG_FAILURE("data-space layout already under way");
    return;
  }
  DSAllocStart(vi, 0);
}

MgErr EndDataSpaceAlloc(MgErr err) {
  if (!DSAllocInProgress()) {
    (void)MG_FAILURE("no data-space layout under way");
  } else {
    DSAllocFinish(DSAllocState.vi);
  }
  if (err != kNoErr) (void)MG_ERROR(err, "data-space layout failed");
  return kNoErr;
}

void CodeNullEntry() {}

uInt8 PortInByte(uInt16) { return 0; }
uInt16 PortInWord(uInt16) { return 0; }
void PortOutByte(uInt16, uInt8) {}
void PortOutWord(uInt16, uInt16) {}

}  // extern "C"
