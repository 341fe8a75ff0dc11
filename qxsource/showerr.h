// Error reports: the display texts of manager and VI error codes, from the string lists 10001
// and 10002 of the run-time resource file.
#pragma once

#include "mgdefs.h"
#include "resource.h"

struct VIRecord;

extern "C" {
// The text of a code as a PStr (at most 255 characters): empty for 0, entry code of string
// list 10001 for codes below 1000, entry code - 999 of list 10002 from 1000 up; a code without
// an entry gives entry 19 of list 10002, and failing that "Unspecified error occurred.".
void GetErrorText(MgErr code, PStr text);
// Shows the code's text, followed by a line feed and the extra line when given, in a one-button
// alert and returns the code once it is dismissed. Does nothing for 0, nor while an earlier
// call's alert is still up.
[[nodiscard]] MgErr ReportError(MgErr code, ConstPStr extra);
// A modal alert with two buttons: message kind kAlertCStr or kAlertPStr, button texts (0 for
// "OK" and "Cancel"), the default button 1 or 2, the position (kAlertCentred centres). True
// when button 1 ended it. Under the window manager's alert seam the seam's answer 1 is button 1.
int32 TwoButtonAlert(int32 kind, const void* message, ConstPStr button1, ConstPStr button2, int32 defaultButton,
                     int32 left, int32 top);
// A modal alert with one button (0 for "OK"), as TwoButtonAlert.
void OneButtonAlert(int32 kind, const void* message, ConstPStr button, int32 left, int32 top);
// Tells the user why a VI that is not runnable (execution state 0) cannot run: an entry of string
// list 14200 chosen by the VI's flags. Shows nothing for a VI in any other state.
void ShowVINotRunnable(VIRecord** vi);
}

constexpr int32 kAlertCStr = 52, kAlertPStr = 53;
constexpr int32 kAlertCentred = -32768;

// The resource file whose lists GetErrorText reads: the run-time resource file, set by the
// run-time's initialisation once it has opened the file. Until then (0) the lists built into
// the program serve; both hold the same entries.
void SetErrorTextFile(RsrcRefnum refnum);
RsrcRefnum ErrorTextFile();
