// Run-time start-up and shut-down.
#pragma once

#include "mgdefs.h"

extern "C" {
// The run-time's start-up after the window manager's: 0, or the error that ended it.
[[nodiscard]] MgErr RunTimeInit();
// The run-time's shut-down before the window manager's.
void RunTimeShutdown();
}
