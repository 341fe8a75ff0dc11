// Error texts for display: the texts of manager and VI error codes, from the string lists 10001
// and 10002 of the run-time resource file.
#pragma once

#include "mgdefs.h"
#include "resource.h"

constexpr int32 kMgrErrTextList = 10001;  // entry = code, for codes 1..999
constexpr int32 kVIErrTextList = 10002;   // entry = code - 999, for codes from 1000
constexpr int32 kVIErrTextUnspecified = 19;  // entry of list 10002 for a code without a text
constexpr MgErr kFirstVIErrorCode = 1000;

extern "C" {
// The display text of a code into text (a 256-byte PStr buffer): empty for 0, else the code's
// entry, else the unspecified-error entry, else "Unspecified error occurred.".
void GetErrorText(MgErr code, PStr text);
}

// The resource file whose lists GetErrorText reads: the run-time resource file, set by the
// run-time's initialisation once it has opened the file (0 until then: only the built-in text).
void SetErrorTextFile(RsrcRefnum refnum);
RsrcRefnum ErrorTextFile();
