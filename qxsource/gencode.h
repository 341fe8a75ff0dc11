// Compiled-code support: the routine table that compiled and external code call through, the
// absent-routine stub behind its unbound entries, and the run-time variables handed to code.
#pragma once

#include "mgdefs.h"

struct VIRecord;

// The routine table: kQXRTEntries addresses, a zero word, then one attribute byte per entry.
// Its rows are qxsource/rttable.txt; the build generates the table from them.
constexpr int32 kQXRTEntries = 1633;

enum QXRTStatus : uInt8 { kQXRTProvided, kQXRTPending, kQXRTAbsent };

// One row of qxsource/rttable.txt as the build saw it (linked into the tests only).
struct QXRTRowInfo {
  const char* routine;
  const char* source;
  QXRTStatus status;
};

// Compiled code block ('VICD'): a jump to the dispatch entry at byte 0, zeros, the offset of
// the relocation list (host order, 0 for none), the platform tag, then code and the list.
constexpr int32 kCodeBlockRelocOffset = 12;
constexpr int32 kCodeBlockTagOffset = 16;
constexpr int32 kCodeBlockHeaderSize = 20;

// Relocation indexes beside the routine-table entries.
constexpr int32 kRelocSliceWord = -2;
constexpr int32 kRelocTable = -4;
constexpr int32 kRelocCurrentElement = -5;
constexpr int32 kRelocRunTimeGlobals = -6;

// The entries that served 16-bit external code.
constexpr int32 kFirst16BitEntry = 626, kLast16BitEntry = 651;

// CompileStatus bits.
constexpr uInt32 kCompileLayoutMemFull = 2;
constexpr uInt32 kCompileItemDescFailed = 4;
constexpr uInt32 kCompileErrorShown = 8;

constexpr uInt32 kAppVersion = 0x04038000;

// The run-time's state record: filled by the run-time's start-up, read by compiled and
// external code through RunTimeGlobals.
struct MG_PACKED RunTimeStateRec {
  uInt16 reserved0;
  uInt16 reserved1;
  uInt32 appFont;
  int32 runTimeRsrc;
  int32 appLibrary;
  int32 tempRsrc;
  int32 tempSubrRsrc;
  uInt32 tempFilesOpen;
  uInt16 word28;
  uInt16 word30;
  uInt16 word32;
  uInt8 unused34[8];
  uInt32 word42;
  uInt32 runningCount;  // non-zero while any VI runs
};
static_assert(sizeof(RunTimeStateRec) == 50 && offsetof(RunTimeStateRec, runTimeRsrc) == 8 &&
              offsetof(RunTimeStateRec, word28) == 28 && offsetof(RunTimeStateRec, word42) == 42 &&
              offsetof(RunTimeStateRec, runningCount) == 46);

// The run-time variables compiled code reaches through relocation -6.
struct MG_PACKED RunTimeGlobalsRec {
  void* viList;          // address of the VI-list head word
  uInt32* readyQueue;    // the ready queue's table
  void* currentElement;  // address of the kernel's current-element variable
  RunTimeStateRec* runTimeState;
  uInt32 zero;
  uInt32 appVersion;
};
static_assert(sizeof(RunTimeGlobalsRec) == 24);

extern "C" {
// The program's one export (module qxnt).
extern void* const QXRTTable[kQXRTEntries + 1];
extern const uInt8 QXRTAttrTable[kQXRTEntries];
extern const QXRTRowInfo QXRTRows[kQXRTEntries];

extern RunTimeStateRec RunTimeState;
extern RunTimeGlobalsRec RunTimeGlobals;
extern uInt32 CompileStatus;

// Behind every entry without a routine: a debug line and a failure report.
void NonExistentRoutine();

// Enters compiled code at a resume address with the data-space header in EBP; answers the next
// resume address, 0 when the code finished.
void* CallCode(void* resume, void* ds);

// Binds a code block to this run-time: patches every site of its relocation list. 1 when
// anything was reported (bad site, bad index, list running out of the block), else 0.
int32 FixupCode(const void* list, void* block, int32 size);
// Makes the code block the data space's code: executable memory, dispatch entry, fix-up; a
// block that cannot be fixed up makes its VI unrunnable (flags 0x90000).
void InstallVICode(Handle code, Handle ds);
// 1 when the list names an entry that served 16-bit external code (626..651).
int32 UsesAbsentRoutines(const void* list);
// The same for a whole code block, with the list found and bounded through its header.
int32 CodeUsesAbsentRoutines(Handle code);
// Shows "Compiler error. ..." with the formatted message and sets bit 8 of CompileStatus.
void ReportCompilerError(const char* format, int32 value);

// Bracket of a layout of the VI's main data space (continuing it when it has one): the end
// finishes the layout. Beginning while one is under way, or a non-zero err, is a failure report.
void BeginDataSpaceAlloc(VIRecord** vi);
[[nodiscard]] MgErr EndDataSpaceAlloc(MgErr err);

void CodeNullEntry();
// x86 port input and output (entries 866..869): the instructions are privileged under Windows
// NT, so reads answer 0 and writes do nothing.
uInt8 PortInByte(uInt16 port);
uInt16 PortInWord(uInt16 port);
void PortOutByte(uInt16 port, uInt8 value);
void PortOutWord(uInt16 port, uInt16 value);
}
