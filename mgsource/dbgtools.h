// Failure reporting, debug output and the texts of the manager and VI error codes.
#pragma once

#include "mgdefs.h"

extern "C" {
MgErr DebugInit();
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
}

// Reports an internal failure of the calling source file at the calling line.
#define MG_FAILURE(msg) DBFailure(MG_SOURCE_FILE, __LINE__, (msg))
#define MG_ERROR(code, msg) DBError(MG_SOURCE_FILE, __LINE__, (code), (msg))
