// Network connections.
#pragma once

#include "mgdefs.h"

extern "C" {
// Closes every network connection and ends Winsock when it was started.
void NCShutdown();
// The main frame's socket notification (socket, event word: the event bits in the low half, the
// error in the high half). A socket of no connection is ignored.
void NCSocketNotify(uInt32 socket, uInt32 event);
// The socket of a connection: 0, or 1 for a refnum that names no connection.
[[nodiscard]] MgErr NCGetSocket(uInt32 connection, uInt32* socket);
}
