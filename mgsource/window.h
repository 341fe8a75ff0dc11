// Window manager: the modal alert of the failure reports and of the loader and linker.
#pragma once

#include "mgdefs.h"

extern "C" {
// Shows the message in a modal message box owned by the main frame (exclamation icon, empty
// caption), waits for the user and repaints every window; answers the box's result.
int32 WAlert(ConstPStr message);

// The host window of the main frame (an HWND), null until it exists; the owner of alerts.
void WSetMainFrameHost(void* hwnd);
void* WGetMainFrameHost();
// True while a host message box or dialog is up / while WAlert shows its box; window messages
// then get default processing.
Bool32 WHostDialogUp();
Bool32 WAlertUp();

// Test seam: while set, WAlert hands the message (as a C string) to the procedure, whose answer
// it returns, instead of showing a box. Answers the previous procedure.
using WAlertSeam = int32 (*)(const char* text);
WAlertSeam WSetAlertSeam(WAlertSeam seam);
}
