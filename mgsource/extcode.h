// External code.
#pragma once

#include "mgdefs.h"

extern "C" {
// The external-code start hook, the last step of the window manager's start-up: 0.
MgErr ExtCodeInit();
}
