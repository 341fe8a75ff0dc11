// Network connections: shut-down. Winsock is started with the first connection, so a run-time
// that made none has nothing to stop.
#include "connect.h"

#include <winsock2.h>

namespace {
bool gWinsockStarted;

// The connection that owns a socket; none is open yet, so every socket is unknown.
bool FindSocketConnection(uInt32) { return false; }
}  // namespace

extern "C" void NCSocketNotify(uInt32 socket, uInt32) {
  // Notifications may still arrive for a socket closed since it was posted.
  if (!FindSocketConnection(socket)) return;
}

extern "C" void NCShutdown() {
  if (gWinsockStarted) WSACleanup();
  gWinsockStarted = false;
}

// No connection is open in this run-time yet, so no refnum names one.
extern "C" MgErr NCGetSocket(uInt32, uInt32*) { return kErrBadArg; }
