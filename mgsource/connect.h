// Network connections.
#pragma once

#include "mgdefs.h"

extern "C" {
// Closes every network connection and ends Winsock when it was started.
void NCShutdown();
// The socket of a connection: 0, or 1 for a refnum that names no connection.
[[nodiscard]] MgErr NCGetSocket(uInt32 connection, uInt32* socket);
}
