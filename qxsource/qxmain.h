// The run-time's main program and the handler of the hidden root window.
#pragma once

#include "eventq.h"
#include "mgdefs.h"

extern "C" {
// Runs the run-time: initialisation, the user-interface loop until the user quits, shut-down.
// Answers the initialisation's error, else 0.
MgErr RunTimeMain();
// The root window's handler: launch, open-document, quit and run-time requests; always 0.
int32 RunTimeEventHandler(WEvent* event, uInt32 userData);
// Ends the user-interface loop when no front panel is open.
void QuitIfNoPanels();
// 1 when a VI other than the root VI has an open panel window.
int32 AnyPanelOpen();
}
