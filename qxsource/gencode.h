// Compiled-code support: the routine table that compiled and external code call through, the
// absent-routine stub behind its unbound entries, and the run-time variables handed to code.
#pragma once

#include "mgdefs.h"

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

extern "C" {
// The program's one export (module qxnt).
extern void* const QXRTTable[kQXRTEntries + 1];
extern const uInt8 QXRTAttrTable[kQXRTEntries];
extern const QXRTRowInfo QXRTRows[kQXRTEntries];

// Behind every entry without a routine: a debug line and a failure report.
void NonExistentRoutine();
}
