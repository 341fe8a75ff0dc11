// Failure reporting, debug output and the texts of the manager and VI error codes.
#pragma once

#include "mgdefs.h"

extern "C" {
[[nodiscard]] MgErr DebugInit();
int32 DbgPrintf(const char* fmt, ...);
void DbgOutputLine(const char* text);
int32 DBError(const char* file, int32 line, MgErr code, const char* message);
int32 DBFailure(const char* file, int32 line, const char* message);
void DBSetMessageList(Handle strList);
void DBStopUnlessDebugging(ConstPStr message);
int32 DBShowAlert(ConstPStr message);
void DBStartHook();
void DBShutdownHook();
void DBRoutineNoOp();
void DBNoEffect();
int32 DBReturnZero();
int32 DBReturnZeroB();

// The debug-keys switch (configuration key QXdebugKeys): while on, failure reports return to
// their caller instead of ending the process.
void DBSetDebugKeys(Bool32 on);
Bool32 DBDebugKeys();
// The debug switch (configuration key "debugging"): DbgPrintf writes only while it is on.
void DBSetDebugging(Bool32 on);
Bool32 DBDebugging();
// The version text named by the failure messages (empty until the run-time's initialisation).
void DBSetVersionText(ConstPStr version);

// The display text of a code: "" for 0, list 10001 for 1..999, list 10002 for 1000 up, and
// "Unspecified error occurred." for a code without a text.
const char* DBErrorText(MgErr code);

// Entry `entry` (from 1) of the error-text list 10001 or 10002; null when it has none.
const char* DBErrorListEntry(int32 list, int32 entry);

// The routine that a failure report runs, once, before it ends the process (the run-time
// removes its temporary files as its normal shut-down does); null for none. Answers the previous.
using DBExitProc = void (*)();
DBExitProc DBSetExitProc(DBExitProc proc);

// Where debug lines go instead of the debugger output while set (tests); answers the previous.
using DbgOutputHook = void (*)(const char* text);
DbgOutputHook DbgSetOutputHook(DbgOutputHook hook);
}

// Reports an internal failure of the calling source file at the calling line.
#define MG_FAILURE(msg) DBFailure(MG_SOURCE_FILE, __LINE__, (msg))
#define MG_ERROR(code, msg) DBError(MG_SOURCE_FILE, __LINE__, (code), (msg))
