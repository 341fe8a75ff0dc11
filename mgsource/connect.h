// Network connections.
#pragma once

#include "mgdefs.h"

extern "C" {
// Closes every network connection and ends Winsock when it was started.
void NCShutdown();
}
