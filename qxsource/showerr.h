// Error reports: the display texts of manager and VI error codes.
#pragma once

#include "mgdefs.h"

extern "C" {
// The text of a code as a PStr (at most 255 characters): empty for 0, entry code of string
// list 10001 for codes below 1000, entry code - 999 of list 10002 from 1000 up; a code without
// an entry gives entry 19 of list 10002, and failing that "Unspecified error occurred.".
void GetErrorText(MgErr code, PStr text);
}
