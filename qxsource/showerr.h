// Alerts and error reports: every message to the user shows in an alert dialog of one, two or
// three buttons laid out around its text; the display texts of manager and VI error codes (string
// lists 10001 and 10002 of the run-time resource file); the check of new file names.
#pragma once

#include "dialog.h"
#include "filemgr.h"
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
// The alerts: message kind kAlertPStr, kAlertCStr or kAlertLStr (the address of an LStr handle),
// button texts (0: the stored "OK", "Cancel" / "Yes", "No", "Cancel"), the default button (outside
// 1..n: reported and taken as 1), the position of the content (kAlertCentred centres). Under the
// window manager's alert seam the seam answers instead (its answer is the button hit).
// True when button 1 ended it.
int32 TwoButtonAlert(int32 kind, const void* message, ConstPStr button1, ConstPStr button2, int32 defaultButton,
                     int32 left, int32 top);
void OneButtonAlert(int32 kind, const void* message, ConstPStr button, int32 left, int32 top);
// The button that ended it, 3 for a cancel (Escape or the close box).
int32 ThreeButtonAlert(int32 kind, const void* message, ConstPStr button1, ConstPStr button2, ConstPStr button3,
                       int32 defaultButton, int32 left, int32 top);
// The alerts' filter: the result (an int32 at the user data) becomes the button operated, or 3 on a
// cancel, and the run ends. Consumes nothing.
int32 AlertFilter(WEvent* event, DialogHandle dialog, uInt32 userData);
// Lays the alert of n buttons (items 1..n, the message item n + 1) out around the message.
void SizeAlertToText(DialogHandle dialog, int32 kind, const void* message, int32 n);
// 0 when the name is acceptable for a new file in the folder, else 1 with the reasons: copied
// into out when given, else shown (in a host message box while the native new-name dialog
// checks, in a one-button alert otherwise). The third word is not read.
int32 CheckFileName(ConstPStr name, Path folder, int32 unused, PStr out);
// Tells the user why a VI that is not runnable (execution state 0) cannot run: an entry of string
// list 14200 chosen by the VI's flags. Shows nothing for a VI in any other state.
void ShowVINotRunnable(VIRecord** vi);
}

constexpr int32 kAlertCStr = 52, kAlertPStr = 53, kAlertLStr = 48, kAlertLStrAlt = 55;
constexpr int32 kAlertCentred = -32768;
// The control id of the hidden child window that holds an alert's message as its text.
constexpr int32 kAlertTextId = 0x5158;

// The resource file whose lists GetErrorText reads: the run-time resource file, set by the
// run-time's initialisation once it has opened the file. Until then (0) the lists built into
// the program serve; both hold the same entries.
void SetErrorTextFile(RsrcRefnum refnum);
RsrcRefnum ErrorTextFile();

// The layout of an alert: the message's text rectangle (relative to its own top-left), the
// buttons' top and left edges, the text's left edge and the dialog's size.
struct AlertLayout {
  Rect text;
  int16 buttonTop;
  int16 buttonLeft[3];
  int16 textLeft;
  int16 width, height;
};
// A measure of the message: its bounds unwrapped (natural), or laid out in the frame *r with the
// bounds read back into *r (fit).
using AlertMeasureProc = void (*)(void* measure, Rect* r);
// The layout for n buttons of the sizes (v height, h width) on the screen, from the measures.
extern "C" AlertLayout AlertLayoutFor(int32 n, const Point* sizes, const Rect* screen, AlertMeasureProc natural,
                                      AlertMeasureProc fit, void* measure);
// Test hook: told every layout SizeAlertToText applies (0: none).
extern "C" void SetAlertLayoutProbe(void (*probe)(const AlertLayout& layout));
// The window of the native new-name dialog while it checks a name (then CheckFileName shows its
// reasons in a host message box over it), else 0.
void SetNativeNameParent(void* hwnd);
